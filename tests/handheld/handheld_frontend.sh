# shellcheck shell=bash
# The front end on a qvga handheld: exec, the input and the screen through a window
# that reports what it gets, the radio feed, the pending starts, the folders, stop.
. "$(dirname "$0")/common.sh"

setup
check "setup ends well" "$?" 0

# exec: a program's streams and exit code come through.
while read -r code text; do
    # shellcheck disable=SC2086 # the table's words are the arguments
    out="$(exec_again "$bin/hhprobe.exe" exit "$code" $text 2>"$work/stderr")"
    check "exec exit code $code" "$?" "$code"
    check "exec stdout $code" "$out" "$text"
    check "exec stderr $code" "$(cat "$work/stderr")" "$text"
done <<'EOF'
0 all well
7 seven
EOF
"$hh" exec "$work/nothing.exe" 2>/dev/null
check "exec of a missing file fails" "$?" 1
"$hh" start notepad 2>/dev/null
check "start of another program fails" "$?" 1

# Stylus, keys, text and the screen, as the window on the handheld sees them.
"$hh" exec "$bin/hhecho.exe" >"$work/echo.out" &
echo_pid=$!
hh_wait_until 30 grep -qs ready "$work/echo.out"
check "the echo window came up" "$?" 0
"$hh" shot "$work/screen.png"
check "shot size" "$(identify -format '%wx%h' "$work/screen.png")" 240x320
check "shot pixels" "$(convert "$work/screen.png" -format '%[hex:p{20,20}] %[hex:p{100,100}] %[hex:p{30,30}]' info:)" \
    "FF0000 FFFFFF FFFFFF"
# A tap where the pointer is already, as a doubled letter on the panel.
"$hh" tap 100 150
"$hh" tap 100 150
"$hh" key Return Up F6
# Refused before anything is pressed: a point off the screen, an unknown key.
"$hh" tap 240 10 2>/dev/null
check "tap off the screen's right" "$?" 1
"$hh" tap 10 320 2>/dev/null
check "tap below the screen" "$?" 1
"$hh" key Up NoSuchKey 2>"$work/stderr"
check "key with an unknown name" "$?:$(cat "$work/stderr")" \
    "1:handheld: no key NoSuchKey (X keysym names, with ctrl+, alt+, shift+: Return, Up, F6, ctrl+q)"
"$hh" type "abcdefghijklmnopqrstuvwxyz0123456789 ж" 2>"$work/stderr"
check "type with no key left for a letter" "$?:$(cat "$work/stderr")" \
    "1:handheld: no key is left for 'ж': the text uses every letter and digit"
"$hh" drag 40 60 200 300
"$hh" drag 40 60 200 330 2>/dev/null
check "drag off the screen" "$?" 1
# Longer than the free keys hold, with letters of both alphabets in both cases.
text="Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЭЮЯ Ab-q 0123 abcdefghijklmnop"
"$hh" type "$text"
"$hh" key Escape
wait $echo_pid
check "the echo window ended on Escape" "$?" 0
check "stylus and keys" "$(grep -E '^(tap|key)' "$work/echo.out" | head -5 | tr '\n' ' ')" \
    "tap 100 150 tap 100 150 key 13 key 38 key 117 "
# The drag: pressed at one point, moved with it down, lifted at the other.
drag="$(grep -E '^(tap|move|lift)' "$work/echo.out" | grep -Ev '^(tap|lift) 100 150$')"
check "drag pressed and lifted" "$(sed -n '1p;$p' <<<"$drag" | tr '\n' ' ')" "tap 40 60 lift 200 300 "
check_match "drag moved between" "$(grep -c '^move' <<<"$drag")" '^([3-9]|[1-9][0-9]+)$'

# The input panel by its labels: every key of both keyboards, the letters in both
# cases, as the panel's own layout names them; refused while no panel is up.
"$hh" exec "$bin/hhecho.exe" >"$work/panel.out" &
echo_pid=$!
hh_wait_until 30 grep -qs ready "$work/panel.out"
out="$("$hh" panel a 2>&1)"
check "panel while none is up" "$?:$out" \
    "1:handheld: the input panel is not up (it comes up with an edit box, as the place editor's)"
out="$("$hh" panel @ 2>&1)"
check "panel: a key it does not have" "$?:$out" "1:handheld: no panel key '@' (handheld help panel)"
"$hh" key Escape
wait $echo_pid
"$hh" exec "$bin/hhecho.exe" panel >"$work/panel.out" &
echo_pid=$!
hh_wait_until 30 grep -qs ready "$work/panel.out"
labels=() want=()
declare -A seen=()
while read -r _ _ _ label; do
    [ -z "${seen[$label]:-}" ] || continue
    seen[$label]=1
    case "$label" in
        Shift | Рус | Eng) continue ;;
        Space) want+=(0020) ;;
        Enter) want+=(000D) ;;
        "<-") want+=(0008) ;;
        *)
            want+=("$(printf '%04X' "'$label")")
            up="${label^^}"
            if [ "$up" != "$label" ]; then
                labels+=("$label" "$up")
                want+=("$(printf '%04X' "'$up")")
                continue
            fi
            ;;
    esac
    labels+=("$label")
done < <(exec_again "$bin/hhtool.exe" panel | tr -d '\r' | tail -n +2)
check_match "the panel's keys" "${#labels[@]}" '^1[0-9][0-9]$'
"$hh" panel "${labels[@]}"
check "panel of every key" "$?" 0
# Every tap taken before the next command reads the panel: on a busy machine the taps
# are still on their way when panel returns.
hh_wait_until 60 eval '[ "$(grep -c "^char " "$work/panel.out")" -ge ${#want[@]} ]'
flaky "hhtool.exe panel" "$hh" panel a
check "panel with a failed start of its layout's reading" "$?:$(flaky_came)" "0:yes"
"$hh" key Escape
wait $echo_pid
check "every key typed by its label" "$(sed -n 's/^char //p' "$work/panel.out" | paste -sd' ')" \
    "${want[*]} 0061"
typed="$(sed -n 's/^char //p' "$work/echo.out" | while read -r u; do printf '%b' "\\u$u"; done)"
check "typed characters" "$typed" "$(printf '\r')$text"

# The radio feed, as the radio layer reads it; a bad request leaves it as it was.
feed="$("$hh" path root)/windows/ce/radio.txt"
while read -r want args; do
    # shellcheck disable=SC2086 # the table's words are the arguments
    "$hh" radio $args 2>/dev/null
    rc=$?
    if [ "$want" = refused ]; then
        check "radio $args refused" "$rc" 1
        check "radio $args keeps the feed" "$(cat "$feed")" "22136 4660"
    else
        check "radio $args" "$rc:$(cat "$feed")" "0:${want//_/ }"
    fi
done <<'EOF'
22136_4660 0x5678 0x1234
65535_12 65535 0012
none none
silent silent
down down
22136_4660 22136 4660
refused 65536 1
refused 70000 1
refused 1 0x10000
refused 0x100000000 1
refused -1 2
refused 12 0x
EOF
"$hh" radio quiet 2>/dev/null
check "radio with a word it does not know" "$?" 2

# Extra or missing arguments: the command's own usage line, nothing done.
while read -r usage args; do
    # shellcheck disable=SC2086 # the table's words are the arguments
    "$hh" $args >/dev/null 2>"$work/stderr"
    check "$args: usage" "$?:$(head -1 "$work/stderr")" "2:usage: handheld ${usage//_/ }"
done <<'EOF'
radio_LAC_CELLID_|_none_|_silent_|_down radio 1 2 3
radio_LAC_CELLID_|_none_|_silent_|_down radio
shot_FILE.png shot
shot_FILE.png shot a.png b.png
tap_X_Y tap 1
tap_X_Y tap 1 2 3
tap_X_Y tap x 2
drag_X1_Y1_X2_Y2 drag 1 2 3
key_KEY... key
type_TEXT type
type_TEXT type two words
panel_KEY... panel
schedule schedule now
path_appdata|startup|root path
path_appdata|startup|root path root appdata
stop stop now
status status now
pull_DIR pull
push_FILE... push
help_[COMMAND] help tap key
start_Harnel|skarn_[ARGS] start
exec_PROGRAM|FILE.exe_[ARGS] exec
setup_[--profile_qvga|vga|landscape|square]_[--lang_1033|1049] setup --fast
EOF
kill -0 "$(awk '{print $2}' "$HANDHELD_HOME/display")" 2>/dev/null
check "a refused stop leaves the handheld running" "$?" 0

# A command that is none: one line, the nearest named when there is one near; help
# and --help give a command's usage on standard output.
while IFS='|' read -r args want; do
    # shellcheck disable=SC2086 # the table's words are the arguments
    out="$("$hh" $args 2>&1 >/dev/null)"
    check "wrong command: $args" "$?:$out" "2:handheld: $want"
done <<'EOF'
tapp 1 2|'tapp' is not a handheld command; did you mean 'tap'?
sotp|'sotp' is not a handheld command; did you mean 'stop'?
Shot a.png|'Shot' is not a handheld command; did you mean 'shot'?
replay x.trace|'replay' is not a handheld command; did you mean 'radio replay'?
frobnicate|'frobnicate' is not a handheld command (handheld help lists them)
help tapp|'tapp' is not a handheld command; did you mean 'tap'?
EOF
for args in "help tap" "tap --help" "tap -h"; do
    # shellcheck disable=SC2086 # the table's words are the arguments
    out="$("$hh" $args 2>&1)"
    check "$args" "$?:$out" "0:usage:
  tap X Y              a stylus tap at screen coordinates"
done
out="$("$hh" radio --help)"
check "radio --help: both forms" "$?:$(grep -c '^  radio' <<<"$out")" "0:2"
# Every command of the usage has its help.
for c in $("$hh" help | sed -n 's/^  \([a-z]\+\).*/\1/p' | sort -u); do
    "$hh" help "$c" | grep -q "^  $c"
    check "help $c" "$?" 0
done

# status: up, the profile, the language, what runs, the clock; exit 1 once it is down.
out="$("$hh" status)"
check "status while up" "$?" 0
check_match "status" "$(tr '\n' '|' <<<"$out")" \
    "^handheld  $HANDHELD_HOME\|up        yes\|profile   qvga, 240x320 at 96 dpi\|language  1033, English\|display   :[0-9]+, an Xvfb of its own \(pid [0-9]+\)\|running   .*\|clock     $(date +%F) [0-9:]{8}, the host's\|$"

# push and pull: files into the data folder and out of it, as they are.
data="$("$hh" path appdata)/Brindlow"
printf 'cells' >"$work/cells.dat"
printf 'places' >"$work/places.dat"
touch -d '2024-05-06 08:12:34' "$work/cells.dat"
out="$("$hh" push "$work/cells.dat" "$work/places.dat")"
check "push" "$?:$out" "0:handheld: 2 files in the data folder $data"
check "pushed" "$(cat "$data/cells.dat" "$data/places.dat")" "cellsplaces"
check "push keeps the file's time" "$(date -r "$data/cells.dat" '+%F %T')" "2024-05-06 08:12:34"
touch -d '2024-05-06 19:00:01' "$data/places.dat"
out="$("$hh" push "$work" 2>&1)"
check "push of a folder" "$?:$out" "1:handheld: $work is a folder: push copies files (push $work/*)"
out="$("$hh" pull - 2>&1)"
check "pull to -" "$?:$out" "1:handheld: pull copies files into a folder; '-' (standard output) is none"
check "no folder -" "$(test -e ./-; echo $?)" 1
"$hh" push "$work/places.dat" "$work/none.dat" 2>/dev/null
check "push with a missing file" "$?" 1
rm -rf "$work/pulled"
out="$("$hh" pull "$work/pulled")"
check "pull" "$?:$out" "0:handheld: 2 files of the data folder in $work/pulled (cellstore -d $work/pulled)"
check "pulled" "$(cat "$work/pulled/cells.dat" "$work/pulled/places.dat")" "cellsplaces"
check "pull keeps the files' times" \
    "$(date -r "$work/pulled/cells.dat" '+%F %T'), $(date -r "$work/pulled/places.dat" '+%F %T')" \
    "2024-05-06 08:12:34, 2024-05-06 19:00:01"
rm -f "$data/cells.dat" "$data/places.dat"
"$hh" pull "$work/pulled" 2>/dev/null
check "pull of an empty data folder" "$?" 1
# Names that begin with a dash are names: a file pushed, a folder pulled into, a
# shortcut's program.
printf 'dash' >"$work/-dash.dat"
cp "$bin/hhnote.exe" "$work/-note.exe"
out="$(cd "$work" && "$hh" push -dash.dat 2>&1)"
check "push -dash.dat" "$?:$out:$(cat "$data/-dash.dat")" "0:handheld: 1 file in the data folder $data:dash"
out="$(cd "$work" && "$hh" pull -pulled 2>&1)"
check "pull -pulled" "$?:$out:$(cat "$work/-pulled/-dash.dat")" \
    "0:handheld: 1 file of the data folder in -pulled (cellstore -d -pulled):dash"
out="$(cd "$work" && "$hh" link in_Dash -note.exe 2>&1)"
check "link to -note.exe" "$?:$out" "0:$data/in_Dash.lnk"
rm -f "$data/-dash.dat" "$data/in_Dash.lnk"

# Pending starts come out in time order.
runat="$("$hh" path root)/windows/ce/runat"
mkdir -p "$runat"
printf '2099-01-02T03:04:05 C:\\Later\\b.exe\n' >"$runat/00000000000000aa.txt"
printf '2098-12-31T23:59:59 C:\\Program Files\\Soon\\a.exe\n' >"$runat/00000000000000bb.txt"
check "schedule" "$("$hh" schedule)" \
    "$(printf '2098-12-31T23:59:59 C:\\Program Files\\Soon\\a.exe\n2099-01-02T03:04:05 C:\\Later\\b.exe')"
rm -f "$runat/00000000000000aa.txt" "$runat/00000000000000bb.txt"

# The folders are the shell's, on the device's storage.
root="$("$hh" path root)"
appdata="$("$hh" path appdata)"
startup="$("$hh" path startup)"
check "root" "$root" "$(readlink -f "$HANDHELD_HOME/prefix/drive_c")"
check_match "appdata" "$appdata" "^$root/users/[^/]+/AppData/Roaming$"
check_match "startup" "$startup" "^$appdata/.+/StartUp$"
[ -d "$appdata" ] && [ -d "$startup" ]
check "appdata and startup are there" "$?" 0
# Found by two commands at once, or lost in part: both folders, each once.
rm -f "$HANDHELD_HOME/paths"
"$hh" path appdata >/dev/null &
first=$!
"$hh" path startup >/dev/null
wait $first
check "the folders found by two commands at once" "$(sort "$HANDHELD_HOME/paths")" \
    "$(printf 'appdata %s\nstartup %s' "$appdata" "$startup")"
printf 'startup %s\n' "$startup" >"$HANDHELD_HOME/paths"
check "appdata when only startup was kept" "$("$hh" path appdata)" "$appdata"

# A Wine program's start fails once now and then on a loaded machine: the front end
# asks the handheld its questions again, so that the command still does its work.
while IFS='|' read -r word args want; do
    rm -f "$HANDHELD_HOME/paths"
    # shellcheck disable=SC2086 # the table's words are the arguments
    out="$(flaky "$word" "$hh" $args 2>&1)"
    check "$args with a failed start of $word" "$?:$out:$(flaky_came)" "0:$want:yes"
done <<EOF
hhtool.exe folder|path startup|$startup
winepath -u|path appdata|$appdata
hhtool.exe link|link in_F $bin/hhnote.exe|$appdata/Brindlow/in_F.lnk
Harnel.exe|start Harnel|
EOF
rm -f "$appdata/Brindlow/in_F.lnk"

# The test bed's runner starts a test program again when its start failed without a
# word; a program that ends so each time fails with its own exit code.
bed_run="$(dirname "$hh")/tests/bed/bed-run"
out="$(flaky "hhprobe.exe" "$bed_run" "$HANDHELD_HOME" "$bin/hhprobe.exe" exit 0 well 2>"$work/stderr")"
check "bed-run with a failed start" "$?:$out:$(flaky_came)" "0:well"$'\n'"well:yes"
check "bed-run tells the new start" "$(cat "$work/stderr")" \
    "bed-run: hhprobe.exe ended at its start without a word (exit 1): started again"
out="$(flaky "hhprobe.exe" exec_again "$bin/hhprobe.exe" exit 0 well 2>/dev/null)"
check "the tests' exec with a failed start" "$?:$out:$(flaky_came)" "0:well:yes"
mkdir -p "$work/silent"
printf '#!/bin/sh\nexit 5\n' >"$work/silent/wine"
chmod +x "$work/silent/wine"
PATH="$work/silent:$PATH" "$bed_run" "$HANDHELD_HOME" "$bin/hhprobe.exe" 2>"$work/stderr"
check "bed-run of a program that always ends at once without a word" "$?:$(grep -c again "$work/stderr")" "5:2"

# stop ends every process of the handheld and its Xvfb; again is fine.
read -r _ xvfb <"$HANDHELD_HOME/display"
"$hh" stop
check "stop" "$?" 0
wine_gone() { ! grep -lzxF "WINEPREFIX=$HANDHELD_HOME/prefix" /proc/[0-9]*/environ 2>/dev/null | grep -q .; }
hh_wait_until 10 wine_gone
check "no Wine process left" "$?" 0
kill -0 "$xvfb" 2>/dev/null
check "Xvfb ended" "$?" 1
"$hh" stop
check "stop again" "$?" 0
out="$("$hh" status)"
check "status once stopped" "$?:$(sed -n 2p <<<"$out")" "1:up        no"
# Its display file kept over a restart names a pid that another process has now: no
# Xvfb of the handheld's, which stop leaves alone.
sleep 600 &
other=$!
echo ":377 $other" >"$HANDHELD_HOME/display"
out="$("$hh" status)"
check "status with another process's pid" "$?:$(sed -n 2p <<<"$out"):$(sed -n 5p <<<"$out")" \
    "1:up        no:display   none"
"$hh" stop
kill "$other"
check "stop leaves another process's pid alone" "$?" 0
# Input and file commands find no handheld, as a device bridge finds no device, and
# bring none up.
while IFS= read -r args; do
    # shellcheck disable=SC2086 # the table's words are the arguments
    out="$("$hh" $args 2>&1)"
    check "$args on a stopped handheld" "$?:$out" "1:handheld: the handheld is not up"
done <<EOF
tap 10 10
drag 10 10 20 20
key Return
type a
panel a
shot $work/down.png
pull $work/down
push $work/cells.dat
link in_A $bin/hhnote.exe
EOF
check "nothing came up" "$(wine_gone; echo $?):$(test -e "$work/down"; echo $?)" "0:1"

finish
