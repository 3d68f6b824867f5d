#!/usr/bin/env bash
# Instructions per sample per main channel of every gate mode at 2, 8 and 24 channels, counted by callgrind
# over marlquent_instructions (48 kHz, 512-sample blocks, 10 ms lookahead, both detector filters on, noise
# bursts that open and close the gate). Each figure is the count of a run with N blocks minus that of a run
# with none, divided by N x 512 x channels, so loading and setting up are left out. Prints a Markdown table.
#
# A second table gives the LV2 forms as a user puts them on a track, with every default: the processor of
# the form ("form defaults" in marlquent_instructions, counted as above), and the built bundle in an LV2 host
# (marlquent-host demo: two seconds of noise bursts in 512-sample blocks), where only the plug-in's own run
# callback is counted (callgrind --toggle-collect), the wrapper's copies included and the host's left out.
#
#   scripts/instructions.sh [blocks]        (default 94 blocks, one second; builds the driver first)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${MARLQUENT_BUILD_DIR:-build}
blocks=${1:-94}
goal=77
peer=154 # LSP's stereo gate, as measured by the issue tracker's reporter; not measured here

command -v valgrind >/dev/null || { echo "instructions: valgrind is missing (scripts/setup.sh installs it)" >&2; exit 1; }
cmake --build "$build_dir" -j "${MARLQUENT_JOBS:-3}" --target marlquent_instructions marlquent_host \
    Marlquent_LV2 MarlquentMono_LV2 MarlquentStereo_LV2 >/dev/null
driver="$build_dir/marlquent_instructions"
host=$(find "$build_dir" -path '*marlquent_host_artefacts*' -name marlquent_host -type f -perm -u+x | head -n 1)
lv2_dir=$(find "$build_dir" -path '*Marlquent_artefacts*' -type d -name LV2 | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Total instructions of one run, from callgrind's summary line; the driver also prints the number of main
# channels it ran (a side-chain bus takes one of the 24 inputs).
count() {
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --log-file="$work/log" "$driver" "$1" "$2" "$3" \
        >"$work/stdout" 2>&1 || { cat "$work/stdout" "$work/log" >&2; exit 1; }
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}

# Instructions per sample per channel of a mode's processor, from a run with N blocks and one with none.
per_sample() {
    local base full main
    base=$(count "$1" "$2" 0)
    full=$(count "$1" "$2" "$blocks")
    main=$(sed -n 's/^main-channels \([0-9]*\).*/\1/p' "$work/stdout")
    awk -v a="$full" -v b="$base" -v n="$blocks" -v c="$main" 'BEGIN { printf "%.1f", (a - b) / (n * 512 * c) }'
}

# Instructions per sample per channel of an LV2 bundle's run callback over the host's two-second demo.
# The host gets a home of its own: JUCE's LV2 hosting would take a copy installed in ~/.lv2 for the bundle.
lv2_per_sample() {
    HOME="$work" valgrind --tool=callgrind --callgrind-out-file="$work/out" --log-file="$work/log" \
        --toggle-collect='juce::lv2_client::LV2PluginInstance::run*' \
        "$host" demo "$lv2_dir/$1" --rate 48000 --block 512 >"$work/stdout" 2>&1 ||
        { cat "$work/stdout" "$work/log" >&2; exit 1; }
    local collected
    collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log")
    awk -v a="$collected" -v c="$2" 'BEGIN { printf "%.1f", a / (2 * 48000 * c) }'
}

modes=("multi-mono" "sum" "side" "midi" "ADSR close" "side receive")
channel_counts=(2 8 24)

echo "| mode | 2 channels | 8 channels | 24 channels | goal at 8 and 24 |"
echo "|---|---|---|---|---|"
for mode in "${modes[@]}"; do
    row="| Marlquent \"$mode\" |"
    verdict="met"
    for channels in "${channel_counts[@]}"; do
        per=$(per_sample "$mode" "$channels")
        main=$(sed -n 's/^main-channels \([0-9]*\).*/\1/p' "$work/stdout")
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

echo
echo "| LV2 form, every default (\"sum\") | processor | through an LV2 host | goal in the host |"
echo "|---|---|---|---|"
forms=("mono:1:MarlquentMono.lv2:50" "stereo:2:MarlquentStereo.lv2:40" "8 channels:8:Marlquent.lv2:")
for form in "${forms[@]}"; do
    IFS=: read -r name channels bundle form_goal <<<"$form"
    processor=$(per_sample "form defaults" "$channels")
    hosted=$(lv2_per_sample "$bundle" "$channels")
    # The goal is set on the count in an LV2 host.
    verdict=""
    if [ -n "$form_goal" ]; then
        verdict="≤ $form_goal: met"
        if awk -v p="$hosted" -v g="$form_goal" 'BEGIN { exit !(p > g) }'; then
            verdict="≤ $form_goal: missed"
        fi
    fi
    echo "| Marlquent $name | $processor | $hosted | $verdict |"
done
