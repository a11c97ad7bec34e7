#!/usr/bin/env bash
# Runs one fuzz target for a given time: fuzz/run.sh <content|cmap|font> <seconds>.
# Exits non-zero when the target finds a crash; the reproducer is left in fuzz/out/crashes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${FUZZ_OUT:-$here/out}"
target="${1:?target: content, cmap or font}"
seconds="${2:-60}"
[ -x "$out/fuzz_$target" ] || "$here/build.sh"
work="$out/corpus-$target"
mkdir -p "$work" "$out/crashes"
# The seed corpus is read, never written: new inputs go to the work folder.
"$out/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$out/crashes/$target-" -print_final_stats=1 "$work" "$here/corpus/$target"
