#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the format check, the C++ tests (also
# under AddressSanitizer and UndefinedBehaviorSanitizer, and under ThreadSanitizer), a short run
# of each fuzz target, the UI tests and lint, the screen tests, the end-to-end tests and a quick
# run of every benchmark. Prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
: >"$TOLVA_STAGE_LOG"

build_or_stop() {
  stage "$@" || { stages_summary; exit 1; }
}

build_or_stop "install" scripts/install-deps.sh
build_or_stop "build (gcc, the app and its page)" scripts/build.sh build
# One clang build serves the sanitizer tests and the fuzz targets. -O1 keeps the sanitized
# tests and the fuzzers quick to run while assertions stay on.
build_or_stop "build (clang: sanitizers and fuzz targets)" env CC=clang CXX=clang++ \
  scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTOLVA_SANITIZE=ON -DTOLVA_FUZZ=ON -DTOLVA_BUILD_UI=OFF
build_or_stop "build (gcc: thread sanitizer)" \
  scripts/build.sh build-tsan -DTOLVA_SANITIZE_THREAD=ON -DTOLVA_BUILD_UI=OFF
stage "format" scripts/check-format.sh || true

# Windows and the keyring need a display and a session bus of their own, so nothing outlives
# the run.
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- scripts/test-in-session.sh ||
  printf '%6d s  %-8s %s\n' 0 FAILED "the private display and session bus" >>"$TOLVA_STAGE_LOG"
echo "=== wall time: $SECONDS s"
stages_summary
