# shellcheck shell=bash
# The letters of the monitor's list at qvga and vga, in Russian: drawn as the list
# draws them (the memory DC's default font), "м" and "н", "и" and "п" must not be
# confused, and no two letters of an alphabet may come out alike.
. "$(dirname "$0")/common.sh"

declare -A glyph

# glyphs TEXT: the cells of TEXT's characters as the probe draws them, into glyph[]
# by code point (the first cell of each).
glyphs() {
    glyph=()
    local cp rows
    while read -r cp _ rows; do
        [ -n "${glyph[$cp]:-}" ] || glyph[$cp]="$rows"
    done < <(exec_again "$bin/hhprobe.exe" glyphs "$1" | tr -d '\r')
}
code() { printf '%04x' "'$1"; }

# differing A B -> "D INK": the pixels in which the two cells differ, laid over each
# other at their left edges, and the pixels inked in either.
differing() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, A, "/"); split(b, B, "/"); d = 0; ink = 0
        for (y = 1; y <= n; y++) {
            w = length(A[y]) > length(B[y]) ? length(A[y]) : length(B[y])
            for (x = 1; x <= w; x++) {
                p = substr(A[y], x, 1); q = substr(B[y], x, 1)
                if (p == "") p = "."
                if (q == "") q = "."
                if (p != q) d++
                if (p == "#" || q == "#") ink++
            }
        }
        print d, ink }'
}
# side_by_side A B: the two cells as a picture, for a failure's message.
side_by_side() { paste -d' ' <(tr '/' '\n' <<<"$1") <(tr '/' '\n' <<<"$2") | sed 's/^/    /'; }

for profile in qvga vga; do
    setup --profile $profile --lang 1049
    check "setup $profile" "$?" 0

    # Told apart: at least a fifth of their ink differs. Today's fault, a crossbar one
    # row higher in "м" than in "н", is 2 pixels of 18.
    glyphs "Дом Нина миг пи"
    for pair in "м н" "и п"; do
        read -r a b <<<"$pair"
        read -r d ink < <(differing "${glyph[$(code "$a")]:-}" "${glyph[$(code "$b")]:-}")
        if [ "${ink:-0}" -eq 0 ] || [ $((d * 5)) -lt "$ink" ]; then
            printf 'FAIL %s: "%s" and "%s" differ in %s of %s pixels\n%s\n' "$profile" "$a" "$b" \
                "${d:-0}" "${ink:-0}" "$(side_by_side "${glyph[$(code "$a")]:-}" "${glyph[$(code "$b")]:-}")"
            failures=$((failures + 1))
        fi
    done

    # Each letter of an alphabet, spaced apart, has a cell of its own.
    for alphabet in абвгдеёжзийклмнопрстуфхцчшщъыьэюя АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ \
        abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ; do
        # shellcheck disable=SC2001 # a space after every letter: no expansion does that
        glyphs "$(sed 's/./& /g' <<<"$alphabet")"
        declare -A seen=()
        alike=""
        for ((i = 0; i < ${#alphabet}; i++)); do
            letter="${alphabet:i:1}"
            cell="${glyph[$(code "$letter")]:-}"
            [ -n "$cell" ] || { alike+=" $letter(none)"; continue; }
            [ -z "${seen[$cell]:-}" ] || alike+=" ${seen[$cell]}=$letter"
            seen[$cell]="$letter"
        done
        unset seen
        check "$profile: letters drawn alike in $alphabet" "${alike# }" ""
    done
done

finish
