# shellcheck shell=bash
# Stylus and keys for the handheld: X input into its desktop window. Sourced by
# `handheld` after device.sh, with DISPLAY and WINEPREFIX set.

# hh_focus WIN: keys go to the X focus. Wine keeps it on the window of its active
# program, inside the desktop window WIN; when it is elsewhere (the user's own
# terminal on a real display), give it to the topmost program window of the handheld.
# Nor may it stay on the desktop's own windows (its taskbar takes it when a program
# hides its window, and keeps it when another process brings that window back), on
# the shell's bars, or on a window no longer shown.
hh_focus() {
    local win="$1" focus line id
    focus="$(xdotool getwindowfocus 2>/dev/null)" || focus=0
    line="$(xwininfo -tree -id "$win" 2>/dev/null | grep "^ *$(printf '0x%x' "$focus") ")"
    if [ -n "$line" ] && [[ "$line" != *'("explorer.exe"'* && "$line" != *'("hhshell.exe"'* ]] &&
        xwininfo -id "$focus" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        return 0
    fi
    while read -r line; do
        # "0xa00001 "echo": ("echo.exe" "echo.exe")  240x320+0+0  +0+0", topmost first
        [[ "$line" == *'("explorer.exe"'* || "$line" == *'("hhshell.exe"'* ]] && continue
        id="${line%% *}"
        [[ "$line" =~ \ ([0-9]+)x([0-9]+)\+ ]] || continue
        [ "${BASH_REMATCH[1]}" -gt 1 ] && [ "${BASH_REMATCH[2]}" -gt 1 ] || continue
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        xdotool windowfocus --sync "$id" 2>/dev/null && return 0
    done < <(xwininfo -children -id "$win" 2>/dev/null | grep -E '^ +0x[0-9a-f]+ ')
    xdotool windowfocus --sync "$win" 2>/dev/null
    return 0
}

# hh_tap WIN X Y: a stylus tap at the handheld's screen coordinates.
#
# No --sync: it waits for the pointer to move, which it never does when it is at the
# point already, and then it waits 15 s. The server takes the move and the press in
# the order they were sent, so the press lands at the point without it.
hh_tap() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# hh_panel_taps LABEL...: the points ("X Y", one a line) that type the labels on the
# input panel, read from the panel's layout on standard input (`hhtool panel`, made
# from ce/sip.cpp's: "up KEYBOARD SHIFTED" or "down", then "KEYBOARD X Y LABEL" for each
# key). Shift is a tap, as on the panel, and a capital has one tapped before it unless
# Shift is down already (Shift д and Д both type Д); a key of the other keyboard has
# the layout key tapped first; Рус and Eng bring that keyboard (nothing when it
# shows); " " is Space. Fails, saying why on standard error, for a label that no key
# has (exit 3) or when the panel is not up (exit 4); nothing is tapped then.
hh_panel_taps() {
    local LC_ALL=C.UTF-8 # characters, not bytes, whatever the handheld's language
    local state shown shifted board x y label
    local -A at=()
    read -r state shown shifted || return 4
    while read -r board x y label; do
        at[$board:$label]="$x $y"
    done
    local -a taps=() labels=()
    local c lo up want
    for label in "$@"; do
        [ "$label" = " " ] && label=Space
        labels+=("$label")
    done
    set -- "${labels[@]}"
    for label in "$@"; do
        if [ -z "${at[0:$label]:-}${at[1:$label]:-}" ]; then
            lo="${label,,}"
            [ ${#label} -eq 1 ] && [ -n "${at[0:$lo]:-}${at[1:$lo]:-}" ] || {
                echo "handheld: no panel key '$label' (handheld help panel)" >&2
                return 3
            }
        fi
    done
    [ "$state" = up ] || {
        echo "handheld: the input panel is not up (it comes up with an edit box, as the place editor's)" >&2
        return 4
    }
    for label in "$@"; do
        case "$label" in
            Рус | Eng)
                want=0
                [ "$label" = Рус ] && want=1
                if [ "$shown" != "$want" ]; then
                    taps+=("${at[$shown:$label]}")
                    shown=$want
                fi
                continue
                ;;
            Shift)
                taps+=("${at[$shown:Shift]}")
                shifted=$((1 - shifted))
                continue
                ;;
        esac
        c="$label" lo="${label,,}" up="${label^^}"
        [ ${#label} -eq 1 ] || lo="$label"
        if [ -z "${at[$shown:$lo]:-}" ]; then
            # On the other keyboard only: its layout key first.
            taps+=("${at[$shown:$([ "$shown" = 0 ] && echo Рус || echo Eng)]}")
            shown=$((1 - shown))
        fi
        # A capital with Shift down: tapped first when it is not.
        if [ ${#c} -eq 1 ] && [ "$lo" != "$up" ] && [ "$c" = "$up" ] && [ "$shifted" = 0 ]; then
            taps+=("${at[$shown:Shift]}")
        fi
        taps+=("${at[$shown:$lo]}")
        shifted=0
    done
    printf '%s\n' "${taps[@]}"
}

# hh_drag WIN X1 Y1 X2 Y2: the stylus pressed at one point, moved in steps (as a
# hand moves it, so that a dragged thumb follows) and lifted at the other.
hh_drag() {
    local win="$1" x1="$2" y1="$3" x2="$4" y2="$5" i steps=8
    xdotool mousemove --window "$win" "$x1" "$y1" mousedown 1 || return 1
    for ((i = 1; i <= steps; i++)); do
        sleep 0.03
        xdotool mousemove --window "$win" "$((x1 + (x2 - x1) * i / steps))" \
            "$((y1 + (y2 - y1) * i / steps))" || break
    done
    sleep 0.05
    xdotool mouseup 1
}

# hh_key_known KEY: true for a key that xdotool can press: keysym names joined by
# "+", with its own modifier words.
hh_key_known() {
    local part
    local -a parts
    IFS=+ read -r -a parts <<<"$1"
    [ ${#parts[@]} -gt 0 ] && [[ "$1" != *+ ]] || return 1
    for part in "${parts[@]}"; do
        case "${part,,}" in
            ctrl | control | alt | shift | super | meta) continue ;;
        esac
        [ -n "$part" ] || return 1
        # xmodmap parses the name as X does and says when it is none.
        xmodmap -n -e "keycode 200 = $part" 2>&1 >/dev/null | grep -q . && return 1
    done
    return 0
}

# hh_key WIN KEY...: keys by their X keysym names (Return, Up, F6, ctrl+q), in turn.
hh_key() {
    local win="$1"
    shift
    hh_focus "$win"
    xdotool key --delay 30 "$@"
}

# hh_type WIN TEXT: UTF-8 text, Cyrillic included.
#
# Wine makes characters only of keys of the keyboard's main block, and looks a key's
# character up when the program reads the key, not when it was pressed. xdotool's own
# way, one spare key rebound for each character in turn, loses characters: the spare
# key lies outside the main block and is rebound before the program has read it. So
# each character that the keymap lacks is put, in both cases, on a letter or digit key
# that the text does not use, for as long as the text is typed; the keys are given
# back after, also when the typing fails or the command is ended (the display may be
# the user's own).
hh_type() {
    local LC_ALL=C.UTF-8 # characters, not bytes, whatever the handheld's language
    local win="$1" text="$2"
    local -A have=() orig=()
    local kc syms s
    while read -r _ kc _ syms; do
        orig[$kc]="$syms"
        for s in $syms; do have[$s]=1; done
    done < <(xmodmap -pke)

    # Letter and digit keys whose characters the text does not contain.
    local -a pool=()
    for kc in "${!orig[@]}"; do
        read -r s _ <<<"${orig[$kc]}"
        [[ "$s" =~ ^[a-z0-9]$ ]] || continue
        for s in ${orig[$kc]}; do
            [ ${#s} -eq 1 ] && [[ "$text" == *"$s"* ]] && continue 2
        done
        pool+=("$kc")
    done
    hh_focus "$win"

    local i c lo up kl ku chunk="" used=0
    local -a binds=()
    local -A bound=() touched=()
    hh_type_back=()
    trap hh_type_give_back EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    for ((i = 0; i < ${#text}; i++)); do
        c="${text:i:1}"
        if [[ "$c" == [[:print:]] && "$(printf '%d' "'$c")" -ge 128 ]]; then
            lo="${c,,}" up="${c^^}"
            printf -v kl 'U%04X' "'$lo"
            printf -v ku 'U%04X' "'$up"
            if [ -z "${have[$kl]:-}" ] && [ -z "${bound[$kl]:-}" ]; then
                # Nothing is typed yet then.
                if [ "${#pool[@]}" -eq 0 ]; then
                    echo "handheld: no key is left for '$c': the text uses every letter and digit" >&2
                    return 1
                fi
                if [ "$used" -ge "${#pool[@]}" ]; then
                    hh_type_chunk "$chunk" "${binds[@]}" || return 1
                    chunk="" used=0 binds=() bound=()
                fi
                binds+=("${pool[used]}" "$kl $ku")
                [ -n "${touched[${pool[used]}]:-}" ] ||
                    hh_type_back+=(-e "keycode ${pool[used]} = ${orig[${pool[used]}]}")
                touched[${pool[used]}]=1
                bound[$kl]=1 bound[$ku]=1
                used=$((used + 1))
            fi
        fi
        chunk+="$c"
    done
    hh_type_chunk "$chunk" "${binds[@]}"
    local rc=$?
    hh_type_give_back
    trap - EXIT INT TERM
    return $rc
}

# hh_type_give_back: the keys that hh_type rebound, as they were.
hh_type_give_back() {
    [ ${#hh_type_back[@]} -eq 0 ] || xmodmap "${hh_type_back[@]}"
    hh_type_back=()
}

# hh_type_chunk TEXT [KEYCODE "KEYSYMS"]...: bind, type, wait until Wine has read it.
hh_type_chunk() {
    local text="$1"
    shift
    [ -n "$text" ] || return 0
    local -a map=()
    while [ $# -ge 2 ]; do
        map+=(-e "keycode $1 = $2 $2")
        shift 2
    done
    if [ ${#map[@]} -gt 0 ]; then
        xmodmap "${map[@]}" || return 1
        sleep 0.2
    fi
    xdotool type --delay 20 -- "$text" || return 1
    # The program turns keys into characters when it reads them, with the keys as
    # they are then; keep them bound until it has.
    [ ${#map[@]} -gt 0 ] && sleep 0.8
    return 0
}
