#!/usr/bin/env bash
# The side-chain exchange in Ardour 7.3 headless: a "kick" track whose plug-in is in "side send" on slot 1 and a
# "noise" track whose plug-in is in "side receive" on that slot, with Lua processors that play the kicks and a
# constant level and a probe after the receiver (see scripts/ardour/exchange.lua). Each kick must open the
# receiver one block after it, plus at most 32 samples of the gate's own detection: never in its own block, two
# blocks after, twice or not at all, from the first kick on. Cases: an LV2 mono sender with a VST3 receiver,
# played in real time in 1024-sample blocks (two plays) and exported in 8192-sample blocks; LV2 mono to LV2 mono,
# the receiver switched off and on while stopped right before three of four plays and before an export; both
# played again with Ardour running the tracks on one process thread; VST3 to VST3, played. Each step runs in an
# Ardour of its own under a time limit (see scripts/ardour-env.sh); a step where Ardour hung or crashed is tried
# once more (see run_step).
#
#     scripts/ardour-exchange.sh [path/to/Marlquent.vst3 [path/to/MarlquentMono.lv2]]
set -euo pipefail
cd "$(dirname "$0")/.."

test_name=ardour-exchange
bundle=$(realpath "${1:-build/Marlquent_artefacts/RelWithDebInfo/VST3/Marlquent.vst3}")
lv2_bundle=$(realpath "${2:-build/Marlquent_artefacts/RelWithDebInfo/LV2/MarlquentMono.lv2}")
[ -d "$lv2_bundle" ] || { echo "$test_name: no bundle $lv2_bundle; build first" >&2; exit 2; }
source scripts/ardour-env.sh

# Ardour finds LV2s where lilv looks: only this HOME's and the system's (/usr/lib/lv2, which holds the LV2
# extension bundles and none of ours).
mkdir -p "$HOME/.lv2" "$XDG_CONFIG_HOME/ardour7/scripts"
cp -a "$lv2_bundle" "$HOME/.lv2/"
export LV2_PATH=$HOME/.lv2:/usr/lib/lv2
cp "$lua_dir/exchange-track.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

failed=()
# A step where Ardour hung or crashed is tried once more, and fails the test only when it fails again: Ardour's
# exporter hangs now and then, and Ardour aborted once in about twenty runs as it ended after an export. A kick
# measured off fails the step at once.
run_step() {
    local case=$1 step=$2 try
    for try in 1 2; do
        rm -rf "${work:?}/$case-$step"
        run_ardour "$case-$step" ardour7-lua "$lua_dir/exchange.lua" "$lua_dir" "$work/$case-$step" "$case" "$step" \
            "$preset_folder" && return 0
        grep -q ': FAILED$' "$work/$case-$step.log" && break
        [ "$try" = 1 ] && echo "$test_name: $case-$step failed; trying it once more" >&2
    done
    failed+=("$case-$step")
}
run_step lv2-vst3 play
run_step lv2-vst3 export
run_step lv2-lv2-toggled play
run_step lv2-lv2-toggled export
run_step vst3-vst3 play
run_step lv2-vst3-one-thread play
run_step lv2-lv2-toggled-one-thread play

if [ ${#failed[@]} -gt 0 ]; then
    echo "$test_name: failed: ${failed[*]}" >&2
    exit 1
fi
echo "$test_name: every kick opened the receiver one block after it, in real time and in exports"
