#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for N seconds (default 60), starting from its seeds in fuzz/corpus. Fails on any crash,
# leak or timeout; the failing input is left in {build dir}/artifacts.
#   fuzz/run.sh [seconds] [target...]
# The build dir is build-fuzz (RelWithDebInfo, made here) unless FUZZ_BUILD_DIR names another
# clang build configured with -DTOLVA_FUZZ=ON, such as the test script's sanitizer build.
# FUZZ_UNIT_TIMEOUT (seconds, default 10) is how long one input may run: a fuzzer starved of CPU
# by other work reports slow inputs as timeouts, so long runs belong on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(records mcp_client line_reader sse_reader http_stream tar_listing tar_verbose_listing
  control_plane_routes)

dir=${FUZZ_BUILD_DIR:-build-fuzz}
if [ -z "${FUZZ_BUILD_DIR:-}" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVA_FUZZ=ON -DTOLVA_BUILD_UI=OFF -DTOLVA_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
elif ! grep -qx 'TOLVA_FUZZ:BOOL=ON' "$dir/CMakeCache.txt" 2>/dev/null; then
  echo "FUZZ_BUILD_DIR=$dir is not a build configured with -DTOLVA_FUZZ=ON" >&2
  exit 2
fi
cmake --build "$dir" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/artifacts"
failed=()
for t in "${targets[@]}"; do
  echo "=== fuzz $t for ${seconds}s"
  # New inputs go to the build dir's corpus/; the committed seeds stay as they are.
  mkdir -p "$dir/corpus/$t"
  if ! "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout="${FUZZ_UNIT_TIMEOUT:-10}" -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
    "$dir/corpus/$t" "fuzz/corpus/$t" 2>"$dir/$t.log"; then
    tail -60 "$dir/$t.log"
    failed+=("$t")
  else
    grep -E "^stat::number_of_executed_units|^Done" "$dir/$t.log" || true
  fi
done
if ((${#failed[@]})); then
  echo "fuzzing FAILED: ${failed[*]} (inputs in $dir/artifacts)"
  exit 1
fi
