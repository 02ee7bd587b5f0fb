# shellcheck shell=bash
# shellcheck disable=SC2154 # self, command_usage, programs_dir and the rest: set by handheld
# The front end's own helpers that the commands share, in handheld and in the files
# it sources (link.sh, replay.sh, day.sh): errors and usage, the handheld there and
# up, the programs installed, the helper on the handheld, the device's folders.
# Sourced by `handheld` after device.sh.

die() {
    echo "handheld: $*" >&2
    exit 1
}

# usage_of KEY: the usage line of one entry (radio, radio_replay), on standard error;
# exit 2.
usage_of() {
    echo "usage: handheld ${command_usage[$1]}" >&2
    exit 2
}

exists() { [ -f "$WINEPREFIX/system.reg" ] && [ -f "$HANDHELD_HOME/profile" ]; }

need_handheld() {
    exists || die "no handheld in $HANDHELD_HOME (run: handheld setup)"
}

# The Win32 build tree whose programs the handheld gets.
build_dir() {
    if [ -n "${HANDHELD_BUILD:-}" ]; then
        echo "$HANDHELD_BUILD"
    elif [ -f "$HANDHELD_HOME/build" ]; then
        cat "$HANDHELD_HOME/build"
    else
        echo "$root/build/win"
    fi
}

build() {
    "$root/scripts/build" win "$1" || die "the build failed"
}

# place FILE DIR: copy FILE into DIR when it is newer than the one there, or always
# with install_force set; by renaming, so that a program running from the old file
# keeps it.
place() {
    local src="$1" dir="$2" dst
    dst="$dir/$(basename "$src")"
    [ -f "$src" ] || return 0
    [ -z "${install_force:-}" ] && [ -f "$dst" ] && ! [ "$src" -nt "$dst" ] && return 0
    mkdir -p "$dir" && cp -p "$src" "$dst.new.$$" && mv -f "$dst.new.$$" "$dst"
}

# install_programs: the programs and the CE layer of the build tree onto the handheld.
install_programs() {
    local bin
    bin="$(build_dir)/bin"
    [ -d "$bin" ] || return 1
    place "$bin/ril.dll" "$system_dir" &&
        place "$bin/cerunat.exe" "$system_dir" &&
        place "$bin/Harnel.exe" "$programs_dir" &&
        place "$bin/skarn.exe" "$programs_dir" &&
        place "$bin/hhtool.exe" "$HANDHELD_HOME/bin" &&
        place "$bin/hhnote.exe" "$WINEPREFIX/drive_c/windows" &&
        place "$bin/hhshell.exe" "$WINEPREFIX/drive_c/windows" &&
        start_menu
}

# start_menu: the device's shortcuts of the installed programs in its Start Menu
# folder, which the shell's Start menu lists: "LENGTH#TARGET", as the device has them,
# named as the device names them in the handheld's language (the other language's
# name goes).
start_menu() {
    local dir="$WINEPREFIX/drive_c/windows/Start Menu/Programs" english russian name file target
    mkdir -p "$dir" || return 1
    while IFS='|' read -r english russian file target; do
        name="$english"
        [ "$(cat "$HANDHELD_HOME/lang" 2>/dev/null)" = 1049 ] && name="$russian"
        [ "$english" = "$name" ] || rm -f "$dir/$english.lnk"
        [ "$russian" = "$name" ] || rm -f "$dir/$russian.lnk"
        if [ -f "$file" ]; then
            printf '%d#%s' "${#target}" "$target" >"$dir/$name.lnk" || return 1
        else
            rm -f "$dir/$name.lnk"
        fi
    done <<EOF
Harnel|Harnel|$programs_dir/Harnel.exe|"$programs_win\\Harnel.exe"
skarn|skarn|$programs_dir/skarn.exe|"$programs_win\\skarn.exe"
Notes|Заметки|$WINEPREFIX/drive_c/windows/hhnote.exe|"C:\\windows\\hhnote.exe" "C:\\windows\\ce\\notes.txt" Start menu
EOF
}

# up: the display, the desktop and the scheduler, once, whoever asks at the same time.
up() {
    flock -o "$HANDHELD_HOME/lock" "$self" __up || die "the handheld did not come up"
    read -r DISPLAY _ <"$HANDHELD_HOME/display" || die "the handheld has no display"
    export DISPLAY
}

up_locked() {
    hh_display_up || return 1
    hh_desktop_window >/dev/null && hh_shell_up && return 0
    hh_wine_up || return 1
    # The device's scheduler runs from power-on, its streams nobody's.
    if [ -f "$system_dir/cerunat.exe" ]; then
        setsid wine 'C:\windows\system32\cerunat.exe' </dev/null >/dev/null 2>&1 &
    fi
    return 0
}

desktop() {
    hh_desktop_window || die "the handheld's desktop is not up"
}

# is_up: the handheld's display and desktop are there; DISPLAY set to that display.
is_up() {
    local d="" pid=""
    [ -f "$HANDHELD_HOME/display" ] && read -r d pid <"$HANDHELD_HOME/display"
    [ -n "$d" ] && { [ -z "$pid" ] || hh_xvfb_runs "$d" "$pid"; } || return 1
    DISPLAY="$d" hh_desktop_window >/dev/null || return 1
    export DISPLAY="$d"
}

# need_up: input and file commands go to a handheld that runs, as a device bridge's
# go to a device that is there: they never bring it up (start, exec and setup do).
need_up() {
    need_handheld
    is_up || die "the handheld is not up"
    up
}

# tool ARGS: the helper on the handheld.
tool() {
    [ -f "$tool_exe" ] || die "hhtool.exe is not installed (build, then: handheld setup)"
    wine "$tool_exe" "$@"
}

# paths: the device's folders as the shell gives them to the programs, found once
# (again when a line is missing). Commands that find them at once each write a file
# of their own and put it in place whole.
paths() {
    local file="$HANDHELD_HOME/paths"
    if ! grep -q '^appdata /' "$file" 2>/dev/null || ! grep -q '^startup /' "$file"; then
        up
        local csidl name win unix
        : >"$file.new.$$"
        for name in appdata:26 startup:7; do
            csidl="${name#*:}" name="${name%:*}"
            win="$(hh_again tool folder "$csidl" | tr -d '\r')" && [ -n "$win" ] ||
                die "the shell gave no $name folder"
            unix="$(hh_winepath -u "$win")" || die "no host path for $win"
            echo "$name $(readlink -m "$unix")" >>"$file.new.$$"
        done
        mv -f "$file.new.$$" "$file"
    fi
    cat "$file"
}

# data_folder: host path of the monitor's data folder.
data_folder() {
    local all
    all="$(paths)" || exit 1
    hh_data_folder "$(sed -n 's/^appdata //p' <<<"$all")"
}

# start_program PROGRAM [ARGS]: Harnel or skarn started on the handheld, which is up,
# with its output in HOME/logs; returns once its window is there. A start that ended
# non-zero without a word (a Wine start on a loaded machine can fail so) is made again,
# three times at most.
start_program() {
    local prog="$1" class="${1^^}"
    shift
    [ -f "$programs_dir/$prog.exe" ] || die "$prog is not installed (build it, then: handheld setup)"
    mkdir -p "$HANDHELD_HOME/logs"
    local log="$HANDHELD_HOME/logs/$prog.log" try rc size pid wait until
    for try in 1 2 3; do
        size=$(stat -c %s "$log" 2>/dev/null || echo 0)
        (
            cd "$programs_dir" &&
                exec setsid -w wine "$programs_win\\$prog.exe" "$@" </dev/null >>"$log" 2>&1
        ) &
        # Real seconds: on a replay's clock the helper's wait of a second is over at once.
        # A busy machine may take long to start a Wine program (hh_scale).
        pid=$! wait=$((30 * $(hh_scale)))
        until=$((SECONDS + wait))
        until tool wait "$class" 1; do
            if ! kill -0 "$pid" 2>/dev/null; then
                tool wait "$class" 0 && break
                wait "$pid"
                rc=$?
                [ $rc -ne 0 ] && [ "$(stat -c %s "$log" 2>/dev/null || echo 0)" = "$size" ] &&
                    [ $try -lt 3 ] && continue 2
                die "$prog ended with exit code $rc before its window was there"
            fi
            [ $SECONDS -lt $until ] || die "$prog has no window after $wait s"
            sleep 0.2
        done
        # It ends with the handheld's Wine side (a replay's too), which is no news to report.
        disown "$pid"
        return 0
    done
}
