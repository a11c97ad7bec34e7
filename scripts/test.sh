#!/usr/bin/env bash
# Set-up, then every test: the C++ tests once, under AddressSanitizer and
# UBSan (the few they can't stand for in the ordinary build); the ordinary
# program (with the benchmarks compiled, not run) for the shell's own tests
# and the end-to-end scenarios; the interface's tests; and the fuzz targets
# for FUZZ_SECONDS each. Prints the time of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache_env.sh
jobs="$(nproc)"

stages=()
# CPU seconds used so far by finished child processes (user + system), in
# cpu_now; `times` must run in this shell, not in a command substitution.
cpu_file="$(mktemp)"
child_cpu() {
  times >"$cpu_file"
  cpu_now=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$cpu_file")
}
stage() {
  local name="$1" start cpu
  shift
  start=$(date +%s)
  child_cpu
  cpu=$cpu_now
  echo "== $name"
  "$@"
  child_cpu
  stages+=("$(printf '%-26s %5d s wall %6d s CPU' "$name" $(($(date +%s) - start)) $((cpu_now - cpu)))")
}
report() {
  local status=$?
  echo "== stage times"
  printf '%s\n' "${stages[@]}"
  [ $status -eq 0 ] || echo "(stopped by a failure in the stage after the last one listed)"
  rm -f "$cpu_file"
}
trap report EXIT

build_program() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMANTO_WERROR=ON -DLUMANTO_BENCH=ON \
    "${ccache_args[@]}" >/dev/null
  cmake --build build --parallel "$jobs" --target lumanto-desktop shell_tests benchmarks
}
shell_tests() { build/tests/shell/shell_tests --gtest_brief=1; }
build_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMANTO_SANITIZE=ON \
    -DLUMANTO_WITH_SHELL=OFF -DLUMANTO_WERROR=ON "${ccache_args[@]}" >/dev/null
  cmake --build build-asan --parallel "$jobs"
}
asan_tests() {
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure --parallel "$jobs" --timeout 900)
}
# The few C++ tests the sanitizers can't stand for (LibreOffice's exports of
# the corpus, memory bounds and memory given back), from the ordinary build.
plain_tests() {
  cmake --build build --parallel "$jobs" --target pdf_tests
  (cd build && ctest --output-on-failure --parallel "$jobs" --timeout 900 -R '^(Shards/CorpusOffice|MemoryGivenBack|LoaderMemoryTest)\.')
}
ui_tests() { (cd ui && npm test); }
e2e_tests() { (cd e2e && npm test); }
fuzz() { FUZZ_SECONDS="${FUZZ_SECONDS:-30}" bash fuzz/run_all.sh; }

stage "set-up" scripts/setup.sh
stage "program and benchmarks" build_program
stage "shell tests" shell_tests
stage "sanitizer build" build_asan
stage "C++ tests (ASan/UBSan)" asan_tests
stage "C++ tests (ordinary build)" plain_tests
stage "interface tests" ui_tests
stage "end-to-end scenarios" e2e_tests
stage "fuzzing" fuzz
