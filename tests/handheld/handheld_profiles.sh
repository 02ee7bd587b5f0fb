# shellcheck shell=bash
# Each profile and language as a program on the handheld sees it, its screen size and
# the shell's bars on it;
# one handheld set up anew and reconfigured in turn, and set up again unchanged. The
# default font scales with the density: at 192 dpi twice as high and twice as wide.
. "$(dirname "$0")/common.sh"

declare -A font
while read -r args screen metrics; do
    args="${args//_/ }" && [ "$args" = - ] && args=""
    # shellcheck disable=SC2086 # the words are the arguments
    setup $args
    check "setup $args" "$?" 0
    check "metrics with setup $args" "$(exec_again "$bin/hhprobe.exe")" "screen $screen $metrics"
    font[${args:--}]="$(exec_again "$bin/hhprobe.exe" font)"
    "$hh" shot "$work/screen.png"
    check "shot with setup $args" "$(identify -format '%wx%h' "$work/screen.png")" "$screen"
    # The Start menu's entries as the device names them in its language.
    menu="Harnel.lnk Notes.lnk skarn.lnk"
    [ "${metrics##* }" = 1049 ] && menu="Harnel.lnk skarn.lnk Заметки.lnk"
    check "Start menu with setup $args" \
        "$(cd "$("$hh" path root)/windows/Start Menu/Programs" && printf '%s\n' * | LC_ALL=C sort | paste -sd' ')" \
        "$menu"
    # The shell's bar, the work area below it and message boxes within the screen.
    out="$(exec_again "$bin/ce_deviceshell_test.exe" \
        --gtest_filter='*WorkArea*:MessageBoxes.*' 2>&1)"
    check "the device's screen with setup $args" "$?" 0
    grep -q '^\[  PASSED  \] 2 tests' <<<"$out" || sed 's/^/  /' <<<"$out"
done <<'EOF_'
--profile_vga 480x640 vscroll 26 caption 52 dpi 192 lang 1033
--profile_landscape 320x240 vscroll 13 caption 26 dpi 96 lang 1033
--profile_square 240x240 vscroll 13 caption 26 dpi 96 lang 1033
--profile_qvga_--lang_1049 240x320 vscroll 13 caption 26 dpi 96 lang 1049
- 240x320 vscroll 13 caption 26 dpi 96 lang 1049
EOF_

# The 96 dpi profiles, also those set up after vga, draw one and the same font.
qvga="${font[-]}"
check_match "font at qvga" "$qvga" '^memory 16 [0-9]+ button 16 [0-9]+$'
for args in "--profile landscape" "--profile square" "--profile qvga --lang 1049"; do
    check "font with setup $args" "${font[$args]}" "$qvga"
done
# twice: HEIGHT EXTENT AT-QVGA AT-VGA -> whether both are about twice the qvga ones
twice() {
    awk -v q="$1 $2" -v v="$3 $4" 'BEGIN {
        split(q, a); split(v, b)
        for (i = 1; i <= 2; i++) if (b[i] < 1.9 * a[i] || b[i] > 2.1 * a[i]) exit 1 }'
}
read -r _ qmh qmw _ qbh qbw <<<"$qvga"
read -r _ vmh vmw _ vbh vbw <<<"${font[--profile vga]}"
twice "$qmh" "$qmw" "$vmh" "$vmw"
check "memory DC font at vga twice qvga's ($qvga | ${font[--profile vga]})" "$?" 0
twice "$qbh" "$qbw" "$vbh" "$vbw"
check "button font at vga twice qvga's ($qvga | ${font[--profile vga]})" "$?" 0

# Nor does a failed start of the registry's writer leave the handheld on the profile
# it had while setup says it set up another.
flaky "wine regedit" setup --profile vga
check "setup --profile vga with a failed start of regedit" "$?:$(flaky_came)" 0:yes
check "metrics with it" "$(exec_again "$bin/hhprobe.exe")" "screen 480x640 vscroll 26 caption 52 dpi 192 lang 1049"

finish
