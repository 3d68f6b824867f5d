#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests and tests against the built plug-in bundles.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh
ctest --test-dir "${MARLQUENT_BUILD_DIR:-build}" -j "$(nproc)" --output-on-failure --timeout 300
