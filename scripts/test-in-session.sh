#!/usr/bin/env bash
# Runs inside a private D-Bus session and X display (see test.sh). Each stage's time goes to
# the stage log that test.sh prints at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

# A real keyring: the empty line on standard input creates and unlocks the login keyring.
eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

keyring_tests='^(SecretServiceStore|DeviceKeyringTest)\.'
# The connector churn tests start connectors hundreds of times. The plain build runs their
# default counts; the sanitizer builds, where each start costs several times more, a fifth.
sanitizer_churn=(TOLVA_CHURN_REAL_CYCLES=20 TOLVA_CHURN_FAKE_CYCLES=200)
stage "c++ tests" ctest --test-dir build --output-on-failure -j2
stage "c++ tests (sanitizers)" env "${sanitizer_churn[@]}" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j2 -E "$keyring_tests"
# The tests that use the real keyring, with full stacks so that the suppressions match only
# what they name.
stage "c++ tests (sanitizers, real keyring)" \
  env ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan-suppressions.txt" \
  ctest --test-dir build-asan --output-on-failure -j2 -R "$keyring_tests"
stage "c++ tests (thread sanitizer)" \
  env "${sanitizer_churn[@]}" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan-suppressions.txt" \
  ctest --test-dir build-tsan --output-on-failure -j2
# A smoke run of each fuzz target on the sanitizer build; the long runs are a release step
# (see the README).
stage "fuzzing (${TOLVA_FUZZ_SECONDS:=10} s per target)" env FUZZ_BUILD_DIR=build-asan \
  fuzz/run.sh "$TOLVA_FUZZ_SECONDS"
stage "ui tests" bash -c 'cd ui && npx vitest run'
stage "ui lint" bash -c 'cd ui && npx eslint .'
stage "screen tests" bash -c '(cd ui && npm run build:screens) && node --test tests/screens/*.test.mjs'
# A hung test ends its stage after ten minutes instead of holding the run to CI's limit.
for t in tests/e2e/*.test.mjs; do
  [ -e "$t" ] && stage "end to end: $t" timeout -k 10 600 node --test "$t"
done
stage "benchmarks (quick mode)" bench/quick
exit 0
