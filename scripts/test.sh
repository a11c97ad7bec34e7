#!/usr/bin/env bash
# Set-up, build, then every test: the C++ tests of the ordinary build, the
# same tests under AddressSanitizer and UBSan, the interface's tests, and the
# end-to-end scenarios against the real program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

LUMANTO_CMAKE_ARGS="-DLUMANTO_WERROR=ON" scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$jobs" --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMANTO_SANITIZE=ON \
  -DLUMANTO_WITH_SHELL=OFF -DLUMANTO_WERROR=ON
cmake --build build-asan --parallel "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$jobs" --timeout 900)

if [ -f ui/package.json ]; then
  (cd ui && npm test)
fi
if [ -f e2e/package.json ]; then
  (cd e2e && npm test)
fi

# The hostile-input parsers under libFuzzer, each for FUZZ_SECONDS (60 by default).
FUZZ_SECONDS="${FUZZ_SECONDS:-60}" bash fuzz/run_all.sh
