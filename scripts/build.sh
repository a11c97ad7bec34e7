#!/usr/bin/env bash
# Builds the program at build/lumanto-desktop (interface included).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${LUMANTO_CMAKE_ARGS:-}
cmake --build build --parallel "$(nproc)"
