# shellcheck shell=bash
# Place shortcuts from the front end: `handheld link NAME TARGET [ARG...]`, a shell link
# in the monitor's data folder, what a user makes with the device's file manager.
# Sourced by `handheld`; uses core.sh (need_up, data_folder, tool, die).

link_usage() { usage_of link; }

# link_quote ARG: ARG as the program's runtime reads it back from a command line: as it
# is without blanks or quotes; else quoted, each quote escaped by a backslash and the
# backslashes before a quote (also the closing one) doubled.
link_quote() {
    local arg="$1" out="" c slashes=""
    if [ -n "$arg" ] && [[ "$arg" != *[[:space:]\"]* ]]; then
        printf '%s' "$arg"
        return
    fi
    local i
    for ((i = 0; i < ${#arg}; i++)); do
        c="${arg:i:1}"
        if [ "$c" = "\\" ]; then
            slashes+="\\"
        elif [ "$c" = '"' ]; then
            out+="$slashes$slashes\\\""
            slashes=""
        else
            out+="$slashes$c"
            slashes=""
        fi
    done
    printf '"%s%s%s"' "$out" "$slashes" "$slashes"
}

link() {
    [ $# -ge 2 ] || link_usage
    local name="$1" target="$2"
    shift 2
    # A name in the folder itself; the monitor opens only .lnk files.
    case "$name" in
        "" | . | .. | */* | *\\* | *:*) die "the link's name is a file name: no folder, no ':'" ;;
    esac
    [[ "${name,,}" == *.lnk ]] || name="$name.lnk"
    need_up
    # TARGET: a host path, or a path of the device.
    local host win
    if [[ "$target" =~ ^[A-Za-z]:[\\/] ]]; then
        win="${target//\//\\}"
        host="$(hh_winepath -u "$win")"
    else
        host="$target"
        [ -e "$host" ] && win="$(hh_winepath -w "$(readlink -f -- "$host")")"
    fi
    [ -n "$host" ] && [ -f "$host" ] && [ -n "$win" ] || die "no program $target"

    # The device's form of a command line: the program quoted, then its arguments.
    local command="\"$win\"" arg
    for arg in "$@"; do
        command="$command $(link_quote "$arg")"
    done
    local appdata folder
    appdata="$(hh_again tool folder 26 | tr -d '\r')" && [ -n "$appdata" ] || die "the shell gave no appdata folder"
    folder="$(data_folder)" || exit 1
    mkdir -p "$folder" || die "cannot make $folder"
    # Wine says on stderr that the host drive has no volume label.
    hh_again tool link "$(hh_data_folder "$appdata" "\\")\\$name" "$command" 2>/dev/null || die "the shell made no link $name"
    echo "$folder/$name"
}
