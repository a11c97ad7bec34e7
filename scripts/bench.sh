#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every one; prints figures, asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${BENCH_BUILD:-build-bench}"
source scripts/ccache_env.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMANTO_WITH_SHELL=OFF -DLUMANTO_BENCH=ON "${ccache_args[@]}"
cmake --build "$build" --parallel "$(nproc)" --target benchmarks
for b in settings_bench startup_bench components_bench pdf_bench crafted_bench; do
  if [ -x "$build/bench/$b" ]; then
    echo "== $b"
    (cd "$build/bench" && "./$b")
  fi
done
echo "== webtools (URL parsing, crawl, SEO analysis)"
"$build/bench/webtools_bench" "$PWD"
echo "== pdf_text"
BENCH_BUILD="$build" bash bench/pdf_text.sh
# The real program: start-up, bridge round trip, idle memory, route change.
scripts/build.sh
echo "== foundation"
node bench/foundation.mjs
echo "== ui route change"
node bench/ui-route-change.mjs
echo "== perceived speed (splash, first hub visit, idle memory; each beside its bare engine floor)"
cmake -S bench/perceived -B build/bench-perceived -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/bench-perceived
node bench/perceived-speed.mjs
echo "== ai tools"
node bench/ai_tools.mjs
echo "== ui tools (10 MB hashes beside sha256sum and md5sum, QR decode of a 1024-pixel code)"
node bench/ui-tools.mjs
(cd ui && npm run build -- --outDir ../build/ui-bench-dist >/dev/null && node scripts/bundle-size.mjs ../build/ui-bench-dist)
