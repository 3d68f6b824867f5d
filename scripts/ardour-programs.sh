#!/usr/bin/env bash
# Tries the built VST3's programs in Ardour 7.3 headless: a new session with the plug-in on a track, each factory
# program loaded through Ardour's preset API and its Threshold checked in Ardour's controls; on a second track a
# program tweaked after the pick; the session saved, opened again and checked again (the tweak stands). Then every
# pick applies, also of the program or preset picked last: after a tweak, on a fresh instance, after a user
# preset. Last, MIDI program changes reach a fresh instance on a track with a MIDI input, from a Lua processor
# before it, once Ardour has listed its presets (before that Ardour 7.3 drops them): after a tweak, after another
# with no save between, after a save and after a program picked from the list. Ardour 7.3 picks "default" for each,
# and the Threshold Ardour shows and the one the plug-in saves must be its. Each Ardour run has a time limit (see scripts/ardour-env.sh).
#
#     scripts/ardour-programs.sh [path/to/Marlquent.vst3]
set -euo pipefail
cd "$(dirname "$0")/.."

test_name=ardour-programs
bundle=$(realpath "${1:-build/Marlquent_artefacts/RelWithDebInfo/VST3/Marlquent.vst3}")
source scripts/ardour-env.sh

failed=()
session=$work/session
if run_ardour create ardour7-lua "$lua_dir/programs-create.lua" "$lua_dir" "$session" gate; then
    run_ardour reopen ardour7-lua "$lua_dir/programs-reopen.lua" "$lua_dir" "$session" gate || failed+=(reopen)
else
    failed+=(create)
fi
run_ardour repick ardour7-lua "$lua_dir/programs-repick.lua" "$lua_dir" "$work/repick" gate || failed+=(repick)
# Ardour finds Lua processors among its scripts.
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$lua_dir/program-change-sender.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
run_ardour midi ardour7-lua "$lua_dir/programs-midi.lua" "$lua_dir" "$work/midi" gate || failed+=(midi)

if [ ${#failed[@]} -gt 0 ]; then
    echo "$test_name: failed: ${failed[*]}" >&2
    exit 1
fi
echo "$test_name: every pick of a program or preset shows in Ardour, also picked again, after reopening and by MIDI"
