# Runs the test script's stages and keeps how long each took. Sourced by test.sh and by
# test-in-session.sh; both append to the same log, so the summary covers the whole run.
#   stage NAME COMMAND...   runs COMMAND and notes its time and outcome; returns its status
#   stages_summary          prints every stage's time; fails when any stage failed

: "${TOLVA_STAGE_LOG:=$(mktemp)}"
export TOLVA_STAGE_LOG

stage() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS status=0
  "$@" || status=$?
  local took=$((SECONDS - start)) outcome=ok
  ((status == 0)) || outcome=FAILED
  echo "=== $name: $outcome in ${took} s"
  printf '%6d s  %-8s %s\n' "$took" "$outcome" "$name" >>"$TOLVA_STAGE_LOG"
  return "$status"
}

stages_summary() {
  echo "=== time per stage (seconds, outcome, stage)"
  cat "$TOLVA_STAGE_LOG"
  awk '{ total += $1 } END { printf "%6d s  in all\n", total }' "$TOLVA_STAGE_LOG"
  if grep -q ' FAILED ' "$TOLVA_STAGE_LOG"; then
    echo "FAILED: $(grep ' FAILED ' "$TOLVA_STAGE_LOG" | sed -E 's/^ *[0-9]+ s  FAILED +//' | paste -sd ',')"
    return 1
  fi
  echo "all test suites passed"
}
