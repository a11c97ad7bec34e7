#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every one to its end, then prints one
# summary table of their figures (bench/README.md). A missed target is marked in
# the table, not fatal; the exit code is non-zero only when a benchmark could
# not run.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
build="${BENCH_BUILD:-build-bench}"
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT

# run_bench NAME COMMAND...: runs one benchmark with its own figures file; a
# failure is noted and the next one still runs.
run_bench() {
  local name=$1
  shift
  local file
  file=$(printf '%02d.tsv' "$(($(wc -l < "$run/benchmarks.tsv") + 1))")
  echo "== $name"
  LUMANTO_BENCH_FIGURES="$run/$file" "$@"
  local code=$?
  [ "$code" -eq 0 ] || echo "== $name could not run (exit $code)"
  printf '%s\t%s\t%s\n' "$name" "$code" "$file" >> "$run/benchmarks.tsv"
}
: > "$run/benchmarks.tsv"

source scripts/ccache_env.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMANTO_WITH_SHELL=OFF -DLUMANTO_BENCH=ON "${ccache_args[@]}" &&
  cmake --build "$build" --parallel "$(nproc)" --target benchmarks
for b in settings_bench startup_bench components_bench pdf_bench crafted_bench; do
  run_bench "$b" bash -c 'cd "$1" && exec "./$2"' _ "$build/bench" "$b"
done
run_bench "outside programs (a run of /bin/true beside posix_spawn, runner CPU over a 3 s child)" "$build/bench/process_bench"
run_bench "webtools (URL parsing, crawl, SEO analysis)" "$build/bench/webtools_bench" "$PWD"
run_bench "pdf_text" env BENCH_BUILD="$build" bash bench/pdf_text.sh
run_bench "downloads (200 MB loopback download beside yt-dlp by hand, host share of two, list of 1,000 rows)" \
  "$build/bench/downloads_bench"
run_bench "platform (100 MB installer download beside curl and sha256sum, pending feedback list)" "$build/bench/platform_bench"
run_bench "editor_bench (preview, text objects, direct edit, OCR, memory)" bash -c 'cd "$1" && exec ./editor_bench' _ "$build/bench"
run_bench "media tools (Lanczos-3 beside vips and ImageMagick, compress-video beside ffmpeg, speech beside espeak-ng)" "$build/bench/media_bench"
run_bench "cv (list, save, DOCX and PDF exports)" "$build/bench/cv_bench" "$PWD"
# The real program: start-up, bridge round trip, idle memory, route change.
scripts/build.sh
run_bench "foundation" node bench/foundation.mjs
run_bench "ui route change" node bench/ui-route-change.mjs
run_bench "idle CPU (home screen 15 s after the last input, beside every animation paused)" node bench/idle-cpu.mjs
run_bench "perceived speed (splash, first hub visit, idle memory; each beside its bare engine floor)" bash -c \
  'cmake -S bench/perceived -B build/bench-perceived -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench-perceived && node bench/perceived-speed.mjs'
run_bench "ai tools" node bench/ai_tools.mjs
run_bench "bridge under one large call (get_app_version beside a 3.9 MB and a 50 MB request)" node bench/bridge-load.mjs
run_bench "ui tools (10 MB hashes beside sha256sum, md5sum and spark-md5, QR decode of a 1024-pixel code)" node bench/ui-tools.mjs
run_bench "cv preview (a keystroke to the next frame of the A4 preview)" node bench/cv-preview.mjs
run_bench "interface bundle" bash -c \
  'cd ui && npm run build -- --outDir ../build/ui-bench-dist >/dev/null && node scripts/bundle-size.mjs ../build/ui-bench-dist'

node bench/summary.mjs "$run"
