# Each profile and language as a program on the handheld sees it, and its screen size;
# one handheld set up anew and reconfigured in turn, and set up again unchanged.
. "$(dirname "$0")/common.sh"

while read -r args screen metrics; do
    args="${args//_/ }" && [ "$args" = - ] && args=""
    setup $args
    check "setup $args" "$?" 0
    check "metrics with setup $args" "$("$hh" exec "$bin/hhprobe.exe")" "screen $screen $metrics"
    "$hh" shot "$work/screen.png"
    check "shot with setup $args" "$(identify -format '%wx%h' "$work/screen.png")" "$screen"
done <<'EOF_'
--profile_vga 480x640 vscroll 26 caption 52 dpi 192 lang 1033
--profile_landscape 320x240 vscroll 13 caption 26 dpi 96 lang 1033
--profile_square 240x240 vscroll 13 caption 26 dpi 96 lang 1033
--profile_qvga_--lang_1049 240x320 vscroll 13 caption 26 dpi 96 lang 1049
- 240x320 vscroll 13 caption 26 dpi 96 lang 1049
EOF_

finish
