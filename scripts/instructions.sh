#!/usr/bin/env bash
# Instructions per sample per main channel of every gate mode at 2, 8 and 24 channels, counted by callgrind
# over marlquent_instructions (48 kHz, 512-sample blocks, 10 ms lookahead, both detector filters on, noise
# bursts that open and close the gate). Each figure is the count of a run with N blocks minus that of a run
# with none, divided by N x 512 x channels, so loading and setting up are left out. Prints a Markdown table.
#
#   scripts/instructions.sh [blocks]        (default 94 blocks, one second; builds the driver first)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${MARLQUENT_BUILD_DIR:-build}
blocks=${1:-94}
goal=77
peer=154 # LSP's stereo gate, as measured by the issue tracker's reporter; not measured here

command -v valgrind >/dev/null || { echo "instructions: valgrind is missing (scripts/setup.sh installs it)" >&2; exit 1; }
cmake --build "$build_dir" -j "${MARLQUENT_JOBS:-3}" --target marlquent_instructions >/dev/null
driver="$build_dir/marlquent_instructions"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Total instructions of one run, from callgrind's summary line; the driver also prints the number of main
# channels it ran (a side-chain bus takes one of the 24 inputs).
count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --log-file="$work/log" "$driver" "$1" "$2" "$3" \
        >"$work/stdout" 2>&1 || { cat "$work/stdout" "$work/log" >&2; exit 1; }
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}

modes=("multi-mono" "sum" "side" "midi" "ADSR close" "side receive")
channel_counts=(2 8 24)

echo "| mode | 2 channels | 8 channels | 24 channels | goal at 8 and 24 |"
echo "|---|---|---|---|---|"
for mode in "${modes[@]}"; do
    row="| Marlquent \"$mode\" |"
    verdict="met"
    for channels in "${channel_counts[@]}"; do
        base=$(count "$mode" "$channels" 0)
        full=$(count "$mode" "$channels" "$blocks")
        main=$(sed -n 's/^main-channels \([0-9]*\).*/\1/p' "$work/stdout")
        per=$(awk -v a="$full" -v b="$base" -v n="$blocks" -v c="$main" \
            'BEGIN { printf "%.1f", (a - b) / (n * 512 * c) }')
        if [ "$main" -ne "$channels" ]; then
            row="$row $per ($main + 1 side) |"
        else
            row="$row $per |"
        fi
        if [ "$channels" -ne 2 ] && awk -v p="$per" -v g="$goal" 'BEGIN { exit !(p > g) }'; then
            verdict="missed"
        fi
    done
    echo "$row ≤ $goal: $verdict |"
done
echo "| LSP stereo gate (quoted from the issue, not measured here) | $peer | | | |"
