# shellcheck shell=bash disable=SC2034,SC2154 # (sourced: its caller sets and uses these names)
# Sourced by the scripts/ardour-*.sh tests, after setting test_name and bundle (the VST3 to try): Ardour
# (Debian's, headless: its Lua tool on the Dummy backend) with a HOME of its own, so that it sees only that
# bundle and leaves the user's settings and presets alone, and run_ardour, which runs one step of the test under a
# time limit (MARLQUENT_ARDOUR_TIMEOUT s, 60): a hang fails instead of blocking. Ardour comes with
# "scripts/setup.sh --ardour".

limit=${MARLQUENT_ARDOUR_TIMEOUT:-60}
lua_dir=$PWD/scripts/ardour
command -v ardour7-lua >/dev/null || { echo "$test_name: no Ardour; run scripts/setup.sh --ardour" >&2; exit 2; }
[ -d "$bundle" ] || { echo "$test_name: no bundle $bundle; build first" >&2; exit 2; }

# MARLQUENT_ARDOUR_KEEP=1 keeps the sessions and Ardour's logs for a look after a failure.
work=$(mktemp -d)
if [ -n "${MARLQUENT_ARDOUR_KEEP:-}" ]; then
    trap 'echo "$test_name: sessions and logs kept in $work" >&2' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share
# The plug-in's own preset folder under that HOME.
preset_folder="$XDG_CONFIG_HOME/Application Support/Marlquent/userPresets"
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7" "$preset_folder"
cp -a "$bundle" "$HOME/.vst3/"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

# Runs one step in Ardour under the time limit; its output goes to the step's log, the lines the step's script
# reports ("> ") and Lua's errors to ours. Returns non-zero, saying why, when Ardour failed, crashed or hung.
run_ardour() {
    local step=$1 status=0
    shift
    # (Bash's own notice of a crash is left out: the line below says it.)
    (timeout --kill-after=5 "$limit" "$@" >"$work/$step.log" 2>&1; exit $?) 2>/dev/null || status=$?
    grep -E "^(> |Error: |\[ERROR\])" "$work/$step.log" | sed -e 's/^> //' -e 's/^/  /' || true
    [ "$status" -eq 0 ] && return 0
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "$test_name: $step: Ardour did not finish within $limit s (hung)" >&2
    elif [ "$status" -gt 128 ]; then
        echo "$test_name: $step: Ardour crashed (SIG$(kill -l $((status - 128))))" >&2
    elif ! grep -q "^Error: " "$work/$step.log"; then
        echo "$test_name: $step failed (exit $status); its output:" >&2
        tail -20 "$work/$step.log" >&2
    fi
    # How far the step got.
    grep "^at: " "$work/$step.log" | tail -1 | sed "s/^at: /$test_name: $step: at /" >&2
    return 1
}

# Ardour lists a VST3 only once its scanner has indexed the bundle; the scanner finds its libraries only as
# Ardour's own launchers set them up.
run_ardour scan env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner \
    -f "$HOME/.vst3/$(basename "$bundle")" || exit 1
