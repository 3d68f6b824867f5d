#!/usr/bin/env bash
# The editor's first opening in a process (construction and one paint at 800 x 600, marlquent_bench), seven
# runs each in three settings: no X display; a display (Xvfb) without a settings manager; a display with
# one (xsettingsd), as on a desktop. Without a settings manager the framework starts a gsettings process to
# learn whether the theme is dark and waits for it, which the last setting leaves out. Prints the medians.
#
#   scripts/editor-opening.sh        (builds the benchmark first; xsettingsd comes with scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${MARLQUENT_BUILD_DIR:-build}
cmake --build "$build_dir" -j "${MARLQUENT_JOBS:-3}" --target marlquent_bench >/dev/null
bench="$PWD/$build_dir/marlquent_bench"

if [ "${1:-}" = "--runs" ]; then
    # Inside the chosen setting: one wall-clock time in ms per run.
    for _ in 1 2 3 4 5 6 7; do
        "$bench" --benchmark_filter=editorFirstOpening --benchmark_format=csv 2>/dev/null |
            awk -F, '/editorFirstOpening/ { print $3 }'
    done
    exit 0
fi

if [ "${1:-}" = "--with-settings" ]; then
    conf=$(mktemp)
    printf 'Net/ThemeName "Adwaita"\n' >"$conf"
    xsettingsd -c "$conf" >/dev/null 2>&1 &
    settings=$!
    trap 'kill $settings 2>/dev/null; rm -f "$conf"' EXIT
    sleep 0.5
    "$0" --runs
    exit 0
fi

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.0f ms\n", v[int((NR + 1) / 2)] }'; }

echo "| setting | first opening, median of 7 |"
echo "|---|---|"
echo "| no X display | $(env -u DISPLAY "$0" --runs | median) |"
echo "| X display, no settings manager | $(xvfb-run -a "$0" --runs | median) |"
echo "| X display and a settings manager (a desktop) | $(xvfb-run -a "$0" --with-settings | median) |"
