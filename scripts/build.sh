#!/usr/bin/env bash
# Configures and builds every target (plug-in formats, host tool, tests, benchmarks) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Relative paths in the compiler cache let every checkout of the project share it.
export CCACHE_BASEDIR="$PWD"

build_dir=${MARLQUENT_BUILD_DIR:-build}
jobs=${MARLQUENT_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"
