#!/usr/bin/env bash
# Builds the program at build/lumanto-desktop (interface included).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache_env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ccache_args[@]}" ${LUMANTO_CMAKE_ARGS:-}
cmake --build build --parallel "$(nproc)" --target lumanto-desktop
