#!/usr/bin/env bash
# Removes the built VST3 from a track in Ardour 7.3 headless 0-2 ms after a change made through Ardour's preset
# API, MARLQUENT_ARDOUR_REMOVALS times (200) per case, each case in an Ardour of its own: a factory program picked,
# a user preset restored, a latency change (a preset that changes only the lookahead; Ardour's reported latency
# must follow it first). A call of the plug-in's into Ardour that meets the removal crashes Ardour; a crash, a hang
# (see scripts/ardour-env.sh) or an error fails the case.
#
#     scripts/ardour-teardown.sh [path/to/Marlquent.vst3]
set -euo pipefail
cd "$(dirname "$0")/.."

test_name=ardour-teardown
bundle=$(realpath "${1:-build/Marlquent_artefacts/RelWithDebInfo/VST3/Marlquent.vst3}")
removals=${MARLQUENT_ARDOUR_REMOVALS:-200}
source scripts/ardour-env.sh

failed=()
for case in program restore latency; do
    run_ardour "$case" ardour7-lua "$lua_dir/teardown.lua" "$lua_dir" "$work/$case" "$case" "$removals" \
        "$preset_folder" || failed+=("$case")
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "$test_name: failed: ${failed[*]}" >&2
    exit 1
fi
echo "$test_name: no crash when Ardour removes the plug-in right after a program, a restore or a latency change"
