# shellcheck shell=bash
# The CI job, .ci/run, with stand-ins for its parts (the README's test command, the
# sanitizer run, the fuzzing and the linters): they run at once, each one's output is
# shown, and a failing part fails the job. ci_run.sh SOURCE_DIR WORK_DIR
src="$1"
work="$2"
# The sizing of the run that runs this test is not the stand-ins' to keep.
unset HH_TEST_JOBS HH_WAIT_SCALE
failures=0
check() {
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  got:  %s\n  want: %s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}

# ci_tree DIR FAILING: a tree with the real .ci/run and stand-in scripts; the part
# FAILING (test, sanitize, fuzz, lint or none) exits 3. Each part marks its start and waits
# up to 60 s for the others' marks (a busy machine starts them late): run one after the
# other, the first one fails.
ci_tree() {
    rm -rf "$1"
    mkdir -p "$1/.ci" "$1/scripts"
    cp "$src/.ci/run" "$1/.ci/run"
    cp "$src/scripts/pace" "$1/scripts/pace"
    printf '#!/bin/bash\necho deps >>"$(dirname "$0")/../deps.out"\n' >"$1/scripts/deps"
    local p
    for p in test sanitize fuzz lint; do
        cat >"$1/scripts/$p" <<STUB
#!/bin/bash
here="\$(cd "\$(dirname "\$0")/.." && pwd)"
touch "\$here/started.$p"
echo "\$HH_TEST_JOBS \$HH_WAIT_SCALE" >"\$here/pace.$p"
for i in \$(seq 300); do
    [ -e "\$here/started.test" ] && [ -e "\$here/started.sanitize" ] && [ -e "\$here/started.fuzz" ] &&
        [ -e "\$here/started.lint" ] && break
    sleep 0.2
done
[ -e "\$here/started.test" ] && [ -e "\$here/started.sanitize" ] && [ -e "\$here/started.fuzz" ] &&
    [ -e "\$here/started.lint" ] || { echo "$p: alone"; exit 4; }
echo "$p: ran with \$*"
echo "$p: closing line"
[ "$2" != "$p" ] || exit 3
STUB
    done
    chmod +x "$1/scripts/"*
}

for failing in none test sanitize fuzz lint; do
    tree="$work/$failing"
    ci_tree "$tree" "$failing"
    out="$(cd / && CI=true bash "$tree/.ci/run" </dev/null 2>&1)"
    rc=$?
    want_rc=1
    [ $failing = none ] && want_rc=0
    check "$failing failing: the exit status" "$rc" "$want_rc"
    check "$failing failing: deps run once, before the parts" "$(cat "$tree/deps.out")" "deps"
    for p in test sanitize fuzz lint; do
        args=""""
        [ $p = fuzz ] && args=30
        check "$failing failing: $p's output is shown" \
            "$(grep "^$p: " <<<"$out" | tr '\n' '|')" "$p: ran with $args|$p: closing line|"
        check "$failing failing: $p's log" "$(cat "$tree/build/ci/$p.log" 2>&1)" \
            "$p: ran with $args"$'\n'"$p: closing line"
    done
    if [ $failing = none ]; then
        check "all passing: the last line" "$(tail -n 1 <<<"$out" | sed 's/ (after .*//')" \
            "ci: passed: test, sanitize, fuzz, lint"
    else
        check "$failing failing: its verdict" \
            "$(grep -c "^===== ci: $failing FAILED (exit status 3)" <<<"$out")" 1
        check "$failing failing: the last line" "$(tail -n 1 <<<"$out" | sed 's/ (after .*//')" \
            "ci: FAILED: $failing"
    fi
done

# The fuzzing time is passed on.
tree="$work/seconds"
ci_tree "$tree" none
FUZZ_SECONDS=7 bash "$tree/.ci/run" </dev/null >"$work/seconds.out" 2>&1
check "FUZZ_SECONDS: the fuzzing time" "$(grep '^fuzz: ran' "$work/seconds.out")" "fuzz: ran with 7"

# Sized for the machine: every part learns how many Win32 tests run at once and how
# much longer waits may last; pinned to one core, two tests and waits at least doubled.
read -r jobs scale <"$tree/pace.test"
[ "$jobs" -ge 2 ] && [ "$jobs" -le "$(nproc)" ] && [ "$scale" -ge 1 ]
check "the machine's pace ($jobs tests at once, waits x$scale)" "$?" 0
for p in sanitize fuzz lint; do
    check "$p: the same pace" "$(cat "$tree/pace.$p")" "$jobs $scale"
done
ci_tree "$tree" none
taskset -c 0 bash "$tree/.ci/run" </dev/null >"$work/pinned.out" 2>&1
read -r jobs scale <"$tree/pace.test"
[ "$jobs" = 2 ] && [ "$scale" -ge 2 ]
check "one core: 2 tests at once, waits longer (x$scale)" "$?" 0
ci_tree "$tree" none
HH_TEST_JOBS=3 HH_WAIT_SCALE=5 bash "$tree/.ci/run" </dev/null >"$work/given.out" 2>&1
check "a pace given is kept" "$(cat "$tree/pace.test")" "3 5"

[ $failures -eq 0 ] && echo "passed" || echo "$failures failed"
exit $((failures > 0))
