# shellcheck shell=bash
# Sourced by the end-to-end tests: TEST.sh HANDHELD BUILD_TREE WORK_DIR. A fresh
# handheld of the test's own in WORK_DIR/home, under its own Xvfb, with the programs
# of BUILD_TREE; it is stopped when the test ends.
hh="$1"
tree="$2"
work="$3"
# shellcheck disable=SC2034 # the programs, for the tests that source this
bin="$tree/bin"
export HANDHELD_HOME="$work/home" HANDHELD_BUILD="$tree" HANDHELD_NO_BUILD=1 HANDHELD_XVFB=1
unset DISPLAY
export LC_ALL=C.UTF-8 # the checks compare UTF-8 text
"$hh" stop
rm -rf "$work"
mkdir -p "$work"
trap '"$hh" stop' EXIT
failures=0

# check WHAT ACTUAL EXPECTED
check() {
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  got:  %s\n  want: %s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

# check_match WHAT ACTUAL EXTENDED-REGEX
check_match() {
    if ! [[ "$2" =~ $3 ]]; then
        printf 'FAIL %s\n  got:  %s\n  want: /%s/\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

# hh_wait_until and the other shared pieces of the handheld.
. "$(dirname "${BASH_SOURCE[0]}")/../../frontend/lib/device.sh"

# setup ARGS...: handheld setup, its output shown when it fails.
setup() {
    "$hh" setup "$@" >"$work/setup.out" 2>&1
    local rc=$?
    [ $rc -eq 0 ] || sed 's/^/  setup: /' "$work/setup.out"
    return $rc
}

# flaky WORD COMMAND...: COMMAND with the first start of a Wine program whose command
# line holds WORD failing at once, as one may on a loaded machine (tests/handheld/flaky);
# flaky_came then says "yes" when that start came.
flaky_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/flaky" && pwd)"
flaky() {
    local word="$1"
    shift
    rm -rf "$work/failed"
    FLAKY_WORD="$word" FLAKY_DIR="$work" PATH="$flaky_bin:$PATH" "$@"
}
flaky_came() { [ -d "$work/failed" ] && echo yes || echo no; }

# exec_again PROGRAM [ARGS...]: "$hh" exec for a check, started again (three times at
# most) when it ended non-zero without a word: a Wine start on a loaded machine can
# fail so. Its streams come once it has ended.
exec_again() {
    local out err rc
    out="$(mktemp "$work/exec.XXXXXX")" && err="$(mktemp "$work/exec.XXXXXX")" || return 2
    hh_again exec_heard "$@"
    cat "$out"
    cat "$err" >&2
    rm -f "$out" "$err"
    return "$rc"
}

# exec_heard PROGRAM [ARGS...]: one exec of exec_again, into its out and err and its
# status into rc; fails only when it ended non-zero without a word.
exec_heard() {
    "$hh" exec "$@" >"$out" 2>"$err"
    rc=$?
    [ $rc -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]
}

# time_code EPOCH: the history's minute code of that local time.
time_code() {
    local month day hour minute weekday weekend=0
    read -r month day hour minute weekday < <(date -d "@$1" '+%m %d %H %M %w')
    [ "$weekday" = 0 ] || [ "$weekday" = 6 ] && weekend=1
    echo $(((((10#$month - 1 + 12 * weekend) * 31 + 10#$day - 1) * 24 + 10#$hour) * 60 + 10#$minute))
}

# name_bytes TEXT: the 64 bytes of a place name field, as hex pairs.
name_bytes() {
    local hex
    hex="$(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -s ' \n' ' ')"
    local n=$(((${#hex} - 1) / 3))
    printf '%s' "$hex"
    for ((; n < 64; n++)); do printf '00 '; done
}

# place_record NAME KEY-BYTES: a places.dat record with one cell, as hex pairs.
place_record() {
    printf '%s%s' "$(name_bytes "$1")" "$2"
    for ((n = 4; n < 64; n++)); do printf '00 '; done
}

# write_hex FILE HEX-PAIRS...: FILE holding exactly those bytes.
write_hex() {
    local file="$1"
    shift
    # shellcheck disable=SC2059 # the format is the bytes, as escapes
    printf "$(printf '\\x%s' "$@")" >"$file"
}

finish() {
    [ $failures -eq 0 ] && echo "passed" || echo "$failures failed"
    exit $((failures > 0))
}
