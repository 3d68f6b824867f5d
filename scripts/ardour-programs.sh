#!/usr/bin/env bash
# Tries the built VST3 in Ardour (Debian's, headless: its Lua tool on the Dummy backend): a new session with the
# plug-in on a track, each factory program loaded through Ardour's preset API and its Threshold checked in
# Ardour's controls, the session saved, opened again and checked again. Each Ardour run has a time limit
# (MARLQUENT_ARDOUR_TIMEOUT s, 60), so a hang fails instead of blocking. Ardour comes with
# "scripts/setup.sh --ardour"; the plug-in is the one in the build tree (or the bundle given), never an
# installed one: Ardour runs with a HOME of its own.
#
#     scripts/ardour-programs.sh [path/to/Marlquent.vst3]
set -euo pipefail
cd "$(dirname "$0")/.."

bundle=$(realpath "${1:-build/Marlquent_artefacts/RelWithDebInfo/VST3/Marlquent.vst3}")
limit=${MARLQUENT_ARDOUR_TIMEOUT:-60}
lua_dir=$PWD/scripts/ardour
command -v ardour7-lua >/dev/null || { echo "ardour-programs: no Ardour; run scripts/setup.sh --ardour" >&2; exit 2; }
[ -d "$bundle" ] || { echo "ardour-programs: no bundle $bundle; build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7"
cp -a "$bundle" "$HOME/.vst3/"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

# Runs one step in Ardour under the time limit; its output goes to the log, the lines the step prints to ours.
run_limited() {
    local step=$1 status=0
    shift
    timeout --kill-after=5 "$limit" "$@" >"$work/$step.log" 2>&1 || status=$?
    grep -E "^(loaded|reopened|saved|Error|\[ERROR\])" "$work/$step.log" || true
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "ardour-programs: $step: Ardour did not finish within $limit s (hung)" >&2
        exit 1
    elif [ "$status" -ne 0 ]; then
        echo "ardour-programs: $step failed (exit $status); its output:" >&2
        tail -20 "$work/$step.log" >&2
        exit 1
    fi
}

# Ardour lists a VST3 only once its scanner has indexed the bundle; the scanner finds its libraries only as
# Ardour's own launchers set them up.
run_limited scan env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/$(basename "$bundle")"
session=$work/session
run_limited create ardour7-lua "$lua_dir/programs-create.lua" "$session" gate "$lua_dir/programs-check.lua"
run_limited reopen ardour7-lua "$lua_dir/programs-reopen.lua" "$session" gate "$lua_dir/programs-check.lua"
echo "ardour-programs: every factory program shows in Ardour, also after the session was opened again"
