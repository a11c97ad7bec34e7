#!/usr/bin/env bash
# Builds every fuzz target and runs each for ${FUZZ_SECONDS:-60} seconds;
# exits non-zero when any of them crashes.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/build.sh" || exit 1
status=0
for target in content cmap font; do
  echo "== fuzz_$target for ${FUZZ_SECONDS:-60} s"
  if ! "$here/run.sh" "$target" "${FUZZ_SECONDS:-60}"; then
    echo "fuzz_$target failed" >&2
    status=1
  fi
done
exit $status
