# The front end on a qvga handheld: exec, the input and the screen through a window
# that reports what it gets, the radio feed, the pending starts, the folders, stop.
. "$(dirname "$0")/common.sh"

setup
check "setup ends well" "$?" 0

# exec: a program's streams and exit code come through.
while read -r code text; do
    out="$("$hh" exec "$bin/hhprobe.exe" exit "$code" $text 2>"$work/stderr")"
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
wait_for 30 grep -q ready "$work/echo.out"
check "the echo window came up" "$?" 0
"$hh" shot "$work/screen.png"
check "shot size" "$(identify -format '%wx%h' "$work/screen.png")" 240x320
check "shot pixels" "$(convert "$work/screen.png" -format '%[hex:p{20,20}] %[hex:p{100,100}] %[hex:p{30,30}]' info:)" \
    "FF0000 FFFFFF FFFFFF"
"$hh" tap 100 150
"$hh" key Return Up F6
# Longer than the free keys hold, with letters of both alphabets in both cases.
text="Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЭЮЯ Ab-q 0123 abcdefghijklmnop"
"$hh" type "$text"
"$hh" key Escape
wait $echo_pid
check "the echo window ended on Escape" "$?" 0
check "stylus and keys" "$(grep -E '^(tap|key)' "$work/echo.out" | head -4 | tr '\n' ' ')" \
    "tap 100 150 key 13 key 38 key 117 "
typed="$(sed -n 's/^char //p' "$work/echo.out" | while read -r u; do printf "\\u$u"; done)"
check "typed characters" "$typed" "$(printf '\r')$text"

# The radio feed, as the radio layer reads it; a bad request leaves it as it was.
feed="$("$hh" path root)/windows/ce/radio.txt"
while read -r want args; do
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
4294967295_12 4294967295 0012
none none
silent silent
down down
22136_4660 22136 4660
refused 0x100000000 1
refused -1 2
refused 12 0x
EOF
"$hh" radio quiet 2>/dev/null
check "radio with a word it does not know" "$?" 2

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

# stop ends every process of the handheld and its Xvfb; again is fine.
read -r _ xvfb <"$HANDHELD_HOME/display"
"$hh" stop
check "stop" "$?" 0
wine_gone() { ! grep -lzxF "WINEPREFIX=$HANDHELD_HOME/prefix" /proc/[0-9]*/environ 2>/dev/null | grep -q .; }
wait_for 10 wine_gone
check "no Wine process left" "$?" 0
kill -0 "$xvfb" 2>/dev/null
check "Xvfb ended" "$?" 1
"$hh" stop
check "stop again" "$?" 0

finish
