# shellcheck shell=bash
# Shared pieces of the handheld: a Wine prefix made to look like the device,
# its display and its background processes. Sourced by `handheld` and the test bed.

. "$(dirname "${BASH_SOURCE[0]}")/clock.sh"

# hh_data_folder APPDATA [SEPARATOR]: the monitor's data folder in the Application Data
# folder APPDATA, a host path (SEPARATOR /, the default) or the device's (a backslash).
hh_data_folder() {
    printf '%s%s%s\n' "$1" "${2:-/}" Brindlow
}

hh_profile_values() { # profile -> "W H SCROLLWIDTH CAPTIONHEIGHT DPI" (registry values)
    case "$1" in
        qvga) echo "240 320 -195 -375 96" ;;
        vga) echo "480 640 -195 -383 192" ;; # 26 and 52 at 192 dpi, measured
        landscape) echo "320 240 -195 -375 96" ;;
        square) echo "240 240 -195 -375 96" ;;
        *) return 1 ;;
    esac
}

# hh_scale: how many times longer than on a quiet machine a wait may last, from
# HH_WAIT_SCALE (a whole number from 1 to 99; 1 when unset), which .ci/run and
# scripts/test set by the machine's cores and load.
hh_scale() {
    local s="${HH_WAIT_SCALE:-1}"
    [[ "$s" =~ ^[1-9][0-9]?$ ]] || s=1
    echo "$s"
}

# hh_wait_until SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS
# (scaled by hh_scale).
hh_wait_until() {
    local until=$((SECONDS + $1 * $(hh_scale)))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.2
    done
}

# hh_env HOME: the Wine environment of the handheld living in HOME.
hh_env() {
    # Wine wants an absolute prefix path.
    local home="$1"
    case "$home" in /*) ;; *) home="$PWD/$home" ;; esac
    export HANDHELD_HOME="$home"
    export WINEPREFIX="$home/prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    unset WINEARCH LANGUAGE
    # The Wine commands in the handheld's language (frontend/wine); while a replayed
    # day runs, on its clock too.
    # No other handheld's clock either: the day's handheld is started from the user's,
    # which may be replaying.
    local wrappers dir kept=""
    local -a dirs
    wrappers="$(cd "$(dirname "${BASH_SOURCE[0]}")/../wine" && pwd)"
    IFS=: read -r -a dirs <<<"$PATH"
    for dir in "${dirs[@]}"; do
        [[ "$dir" == */clock/bin && -f "$dir/../setting" ]] || kept+="${kept:+:}$dir"
    done
    export PATH="${kept//$home\/clock\/bin:/}"
    export PATH="$wrappers:${PATH//$wrappers:/}"
    hh_clock_live "$home" && export PATH="$home/clock/bin:$PATH"
    # The user's own LC_ settings must not choose the handheld's language, nor the
    # language of the host tools' messages: those are the C locale's on every handheld.
    local v
    for v in $(compgen -e | grep '^LC_' || true); do unset "$v"; done
    if [ -f "$home/lang" ] && [ "$(cat "$home/lang")" = 1049 ]; then
        export HH_WINE_LANG=ru_RU.UTF-8 HH_WINE_LC_ALL=ru_RU.UTF-8
    else
        export HH_WINE_LANG=en_US.UTF-8 HH_WINE_LC_ALL=
    fi
    export HH_TOOLS_LOCALE=C.UTF-8
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
}

# hh_winepath -u|-w PATH: the other side's name of PATH (host or device). winepath is a
# Wine program, tried as hh_again tries one; its last complaint goes to standard error.
hh_winepath() {
    local out err errfile
    errfile="$(mktemp)" || return 1
    out="$(hh_again hh_winepath_once "$1" "$2" "$errfile")"
    local rc=$?
    err="$(tr '\n' ' ' <"$errfile")"
    rm -f "$errfile"
    if [ $rc -eq 0 ]; then
        printf '%s\n' "$out"
    else
        echo "handheld: winepath $1 gave no name for $2${err:+: $err}" >&2
    fi
    return $rc
}

# hh_winepath_once -u|-w PATH ERRFILE: one start of winepath, its complaint in ERRFILE.
hh_winepath_once() {
    local out
    out="$(winepath "$1" "$2" 2>"$3")" && [ -n "$out" ] && printf '%s\n' "$out"
}

# hh_again COMMAND...: COMMAND, a Wine program's start that may be repeated without
# harm, tried three times at most until it succeeds: on a loaded machine a start can
# fail at once, saying nothing.
hh_again() {
    local try
    for try in 1 2 3; do
        "$@" && return 0
        [ "$try" = 3 ] || sleep "$try"
    done
    return 1
}

# hh_test_program PROGRAM [ARGS...]: a test program under Wine, its two streams passed
# through as one and its exit status returned. A test program always prints: one that
# ended non-zero without a word never began (a start on a loaded machine can fail so)
# and is started again, three times at most.
hh_test_program() {
    local out try rc
    out="$(mktemp)" || return 2
    for try in 1 2 3; do
        wine "$@" 2>&1 | tee "$out"
        rc=${PIPESTATUS[0]}
        [ "$rc" -ne 0 ] && [ ! -s "$out" ] && [ "$try" -lt 3 ] || break
        echo "${0##*/}: ${1##*/} ended at its start without a word (exit $rc): started again" >&2
        sleep "$try"
    done
    rm -f "$out"
    return "$rc"
}

# hh_logfont FACE: a LOGFONTW of the bold caption font (8 points) in FACE, as the hex
# bytes of a registry value.
hh_logfont() {
    local face="$1" i c bytes="f5,ff,ff,ff,00,00,00,00,00,00,00,00,00,00,00,00,bc,02,00,00,00,00,00,00,00,00,00,22"
    for ((i = 0; i < 32; i++)); do
        c="${face:i:1}"
        if [ -n "$c" ]; then bytes+="$(printf ',%02x,00' "'$c")"; else bytes+=",00,00"; fi
    done
    echo "$bytes"
}

# hh_configure PROFILE LANG: write the device's registry values into the prefix.
hh_configure() {
    local w h sw ch dpi caption="MS Shell Dlg"
    read -r w h sw ch dpi < <(hh_profile_values "$1") || return 1
    # Wine's Tahoma is bold only in its bitmaps, up to 16 pixels: above 96 dpi window
    # captions take a face that has no bold of its own, which Wine makes bold from its
    # outlines (systemfont.py).
    [ "$dpi" -le 96 ] || caption="Handheld Caption"
    local reg="$HANDHELD_HOME/device.reg"
    cat >"$reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"Default"="${w}x${h}"

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"
"Decorated"="N"

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics]
"ScrollWidth"="$sw"
"CaptionHeight"="$ch"
"CaptionFont"=hex:$(hh_logfont "$caption")

[HKEY_CURRENT_USER\\Control Panel\\Desktop]
"LogPixels"=dword:$(printf %08x "$dpi")

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]
"LogPixels"=dword:$(printf %08x "$dpi")
REG
    local win
    win="$(hh_winepath -w "$reg")" || return 1
    hh_again wine regedit /S "$win" </dev/null >/dev/null 2>&1 || {
        echo "handheld: regedit did not write the device's settings" >&2
        return 1
    }
    wineserver -w
    hh_system_font "$dpi" || return 1
    echo "$1" >"$HANDHELD_HOME/profile"
    echo "$2" >"$HANDHELD_HOME/lang"
}

# hh_system_font DPI: the device's system font, Tahoma of normal weight, as the face
# "System" that Wine's stock system font asks for, drawn at its proportions at every
# density (see systemfont.py).
hh_system_font() {
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    rm -f "$fonts"/hhsystem*.ttf "$fonts"/hhcaption.ttf
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/systemfont.py" "$1" "$fonts"
}

# hh_create PROFILE LANG: make the prefix when missing, then configure it.
hh_create() {
    mkdir -p "$HANDHELD_HOME"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w
    fi
    # Debian's Wine does not find its own fonts until they are in the prefix.
    local fonts
    for fonts in /usr/share/wine/fonts /usr/lib/wine/fonts; do
        [ -d "$fonts" ] && cp -n "$fonts"/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
    done
    mkdir -p "$WINEPREFIX/drive_c/windows/ce"
    hh_configure "$1" "$2"
}

# hh_pid_runs PID: the process PID runs (a zombie, ended but not yet reaped, does not).
hh_pid_runs() {
    [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -gt 0 ] || return 1
    local stat
    if [ -d /proc/self ]; then
        stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
        stat="${stat##*) }"
        [ "${stat%% *}" != Z ]
    else
        kill -0 "$1" 2>/dev/null
    fi
}

# hh_xvfb_runs DISPLAY PID: PID is the Xvfb of DISPLAY (":N"), not a process that took
# its pid after it ended (a display file kept over a restart of the machine).
hh_xvfb_runs() {
    local args
    hh_pid_runs "$2" || return 1
    mapfile -d '' args 2>/dev/null <"/proc/$2/cmdline" || return 1
    [[ "${args[0]:-}" == *Xvfb && "${args[1]:-}" == "$1" ]]
}

# hh_display_listens N: some process listens on display N's socket.
hh_display_listens() {
    grep -qE " @?/tmp/\.X11-unix/X$1\$" /proc/net/unix 2>/dev/null
}

# hh_display_free N: display number N is free for a new X server. A lock whose server
# no longer runs is taken over as X servers themselves do: its pid read and checked,
# the stale lock and its socket removed. The lock is moved aside before it is removed,
# so that a lock a new server made meanwhile is put back, never lost; a lock whose pid
# runs, or that cannot be read, is never touched. Handhelds take over one at a time.
hh_display_free() {
    local n="$1" lock="/tmp/.X$1-lock" socket="/tmp/.X11-unix/X$1"
    if [ ! -e "$lock" ]; then
        [ -e "$socket" ] || return 0
        # A socket without a lock: a server killed as it started or ended.
        hh_display_listens "$n" && return 1
        rm -f "$socket" 2>/dev/null
        [ ! -e "$socket" ]
        return
    fi
    local pid
    pid="$(tr -d ' \n' <"$lock" 2>/dev/null)" || return 1
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    hh_pid_runs "$pid" && return 1
    # A server that still listens there is alive, whatever its lock says.
    hh_display_listens "$n" && return 1
    (
        flock -w "$(hh_scale)0" 9 || exit 1
        aside="$lock.stale.$$"
        mv -f "$lock" "$aside" 2>/dev/null || exit 1
        pid="$(tr -d ' \n' <"$aside" 2>/dev/null)"
        if ! [[ "$pid" =~ ^[0-9]+$ ]] || hh_pid_runs "$pid"; then
            ln "$aside" "$lock" 2>/dev/null
            rm -f "$aside"
            exit 1
        fi
        rm -f "$aside" "$socket" 2>/dev/null
        exit 0
    ) 9>>"/tmp/.handheld-displays-$(id -u).lock"
}

# hh_display_up: a display for the handheld. Uses DISPLAY when one is given and
# HANDHELD_XVFB is not set, else an Xvfb of its own (remembered in HOME/display) on
# the first free display number from 90 on.
hh_display_up() {
    if [ -f "$HANDHELD_HOME/display" ]; then
        local d pid
        read -r d pid <"$HANDHELD_HOME/display"
        if [ -z "$pid" ] || hh_xvfb_runs "$d" "$pid"; then
            export DISPLAY="$d"
            return 0
        fi
    fi
    if [ -n "$DISPLAY" ] && [ -z "$HANDHELD_XVFB" ]; then
        echo "$DISPLAY" >"$HANDHELD_HOME/display"
        return 0
    fi
    local n wait=$((200 * $(hh_scale)))
    for n in $(seq 90 390); do
        hh_display_free "$n" || continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        local pid=$!
        # Another handheld may take the same number at the same moment: the display
        # is ours only when its lock file names our Xvfb. A busy machine may take
        # long to start it; one that lost the number ends by itself.
        local i ours=""
        for ((i = 0; i < wait; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            if [ -e "/tmp/.X11-unix/X$n" ] &&
                [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]; then
                ours=1
                break
            fi
            sleep 0.1
        done
        if [ -n "$ours" ]; then
            echo ":$n $pid" >"$HANDHELD_HOME/display"
            export DISPLAY=":$n"
            return 0
        fi
        # Lost the number to another display, whose Xvfb may be gone already.
        kill "$pid" 2>/dev/null || true
    done
    echo "handheld: no display could be started" >&2
    return 1
}

# hh_wine_up: a persistent wineserver and the desktop with the device's shell, their
# streams on /dev/null, so that programs started later cost little and keep their
# own streams. It recovers by itself from what a killed handheld left behind: an
# explorer that ended without its window is started again; a wineserver that went
# away, or an explorer or shell that stays without its window for the try's time,
# has every Wine process of the prefix ended and the bring-up tried afresh, three
# times at most. Each try's time only bounds a hung start and grows with hh_scale.
# What each try found goes to HOME/logs/bringup.log.
hh_wine_up() {
    local w h try
    read -r w h _ < <(hh_profile_values "$(cat "$HANDHELD_HOME/profile")")
    mkdir -p "$HANDHELD_HOME/logs"
    for try in 1 2 3; do
        if [ "$try" -gt 1 ]; then
            hh_bringup_note "try $try: every Wine process of the prefix ended first"
            hh_wine_end || true
        fi
        hh_desktop_try "$w" "$h" && hh_shell_up && return 0
    done
    echo "handheld: the desktop did not come up (see $HANDHELD_HOME/logs/bringup.log)" >&2
    return 1
}

hh_bringup_note() {
    printf '%(%F %T)T %s\n' -1 "$*" >>"$HANDHELD_HOME/logs/bringup.log"
}

# hh_wineserver_runs: this prefix's wineserver runs.
hh_wineserver_runs() {
    local p
    for p in $(hh_wine_procs); do
        [[ "$(readlink "/proc/$p/exe" 2>/dev/null)" == */wineserver* ]] && return 0
    done
    return 1
}

# hh_desktop_try W H: one try at the desktop; true once its window is there.
hh_desktop_try() {
    wineserver -p </dev/null >/dev/null 2>&1
    local until=$((SECONDS + 30 * $(hh_scale))) starter="" starts=0 checked=$SECONDS gone=0
    while [ $SECONDS -lt $until ]; do
        hh_desktop_window >/dev/null && return 0
        if [ -z "$starter" ] || ! { kill -0 "$starter" 2>/dev/null || [ -n "$(hh_wine_procs explorer.exe)" ]; }; then
            if [ $starts -ge 3 ]; then
                hh_bringup_note "explorer ended $starts times without its window"
                return 1
            fi
            [ -z "$starter" ] || wineserver -p </dev/null >/dev/null 2>&1
            setsid wine explorer.exe "/desktop=Default,${1}x${2}" </dev/null >/dev/null 2>&1 &
            starter=$!
            starts=$((starts + 1))
        fi
        # Once a second: a wineserver gone for two checks takes the try with it.
        if [ $SECONDS -gt $checked ]; then
            checked=$SECONDS
            if hh_wineserver_runs; then gone=0; else gone=$((gone + 1)); fi
            if [ $gone -ge 2 ]; then
                hh_bringup_note "the wineserver went away"
                return 1
            fi
        fi
        sleep 0.1
    done
    hh_bringup_note "no desktop window after $((30 * $(hh_scale))) s (explorer: $(hh_wine_procs explorer.exe | paste -sd' '))"
    return 1
}

# hh_wine_procs [WORD]: the pids of this prefix's Wine processes (its wineserver, its
# programs, also those no wineserver knows yet), those with WORD in their command line
# when given.
hh_wine_procs() {
    local env p exe cmd
    while IFS= read -r env; do
        p="${env%/environ}"
        exe="$(readlink "$p/exe" 2>/dev/null)" || continue
        [[ "$exe" == */wine64 || "$exe" == */wineserver64 || "$exe" == */wine ||
            "$exe" == */wineserver || "$exe" == */wine*-preloader ]] || continue
        if [ -n "${1:-}" ]; then
            cmd="$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
            [[ "$cmd" == *"$1"* ]] || continue
        fi
        echo "${p#/proc/}"
    done < <(grep -lzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null)
}

# hh_wine_end: every Wine process of the prefix ended, the wineserver gone; what a
# server ended in haste leaves behind would meet the next bring-up. A program that
# was starting when its server ended finds none and starts one of its own, which is
# then ended too; what still does not end is killed. On the host's clock: on a
# replay's, -k gives the server 240 times less time to end its programs and save the
# registry before it kills it outright.
hh_wine_end() {
    local PATH="${PATH//$HANDHELD_HOME\/clock\/bin:/}"
    local i pids
    for i in $(seq 50); do
        pids="$(hh_wine_procs)"
        [ -n "$pids" ] || return 0
        if [ $((i % 10)) = 1 ]; then
            wineserver -k 2>/dev/null # returns once the server has ended
        elif [ "$i" -gt 30 ]; then
            # shellcheck disable=SC2086
            kill -KILL $pids 2>/dev/null
        fi
        sleep 0.1
    done
    echo "handheld: Wine processes of $WINEPREFIX did not end: $pids" >&2
    return 1
}

# hh_shell_pid: the process of this handheld's shell, when it runs.
hh_shell_pid() {
    local p args
    for p in /proc/[0-9]*; do
        mapfile -d '' args 2>/dev/null <"$p/cmdline" || continue
        [[ "${args[0]:-}" == *hhshell.exe ]] || continue
        grep -qzxF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null || continue
        echo "${p#/proc/}"
        return 0
    done
    return 1
}

# hh_shell_up: the device's shell (C:\windows\hhshell.exe) on the desktop, when the
# handheld has it. It says that its bars are on the screen by writing its ready file;
# a busy machine may take long to start a Wine program, so the wait grows with
# hh_scale, and ends early when the shell's process is gone (noted in bringup.log:
# hh_wine_up tries again).
hh_shell_up() {
    local exe="$WINEPREFIX/drive_c/windows/hhshell.exe"
    local ready="$WINEPREFIX/drive_c/windows/ce/shell.ready"
    [ -f "$exe" ] || return 0
    [ -f "$ready" ] && hh_shell_pid >/dev/null && return 0
    mkdir -p "$(dirname "$ready")"
    rm -f "$ready"
    setsid wine 'C:\windows\hhshell.exe' 'C:\windows\ce\shell.ready' \
        </dev/null >/dev/null 2>&1 &
    local pid=$! wait=$((${HH_SHELL_WAIT:-60} * $(hh_scale)))
    local until=$((SECONDS + wait))
    until [ -s "$ready" ]; do
        if ! kill -0 "$pid" 2>/dev/null && ! hh_shell_pid >/dev/null; then
            [ -s "$ready" ] && break
            hh_bringup_note "the shell ended before it was up"
            return 1
        fi
        if [ $SECONDS -ge $until ]; then
            hh_bringup_note "the shell did not come up in $wait s"
            return 1
        fi
        sleep 0.2
    done
    return 0
}

# hh_desktop_window: the X window of this handheld's desktop, the one of the explorer
# process of this prefix (several handhelds may share one display).
hh_desktop_window() {
    local p args
    for p in /proc/[0-9]*; do
        mapfile -d '' args 2>/dev/null <"$p/cmdline" || continue
        [[ "${args[0]:-}" == *explorer.exe && "${args[1]:-}" == /desktop* ]] || continue
        grep -qzxF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null || continue
        xdotool search --all --pid "${p#/proc/}" --name '^Default - Wine desktop$' 2>/dev/null |
            head -1 | grep . && return 0
    done
    return 1
}

# hh_down: end every program of the prefix, its wineserver and its own Xvfb.
hh_down() {
    hh_wine_end || true
    hh_clock_end
    if [ -f "$HANDHELD_HOME/display" ]; then
        local d pid
        read -r d pid <"$HANDHELD_HOME/display"
        if [ -n "$pid" ] && hh_xvfb_runs "$d" "$pid" && kill "$pid" 2>/dev/null; then
            local i
            for i in $(seq 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
        rm -f "$HANDHELD_HOME/display"
    fi
}
