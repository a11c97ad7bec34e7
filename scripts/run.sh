#!/usr/bin/env bash
# Set-up, build, then start the program.
set -euo pipefail
cd "$(dirname "$0")/.."
# The web engine's sandbox doesn't run for root; started as root, the program
# runs without it instead of refusing to start.
if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX+set}" ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "run.sh: started as root, so the web engine runs without its sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)."
fi
scripts/setup.sh
scripts/build.sh
exec build/lumanto-desktop "$@"
