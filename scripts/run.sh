#!/usr/bin/env bash
# Sets up, builds and installs Marlquent (LV2 into ~/.lv2, VST3 into ~/.vst3, the standalone app and the
# host tool into ~/.local/bin), then loads the installed plug-ins in the host tool to show them working: what a
# host sees of them, and noise bursts gated through each. The compiler's output goes to a log file; only its
# errors are shown, when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${MARLQUENT_BUILD_DIR:-build}
log="$build_dir/build.log"

echo "== setting up (Debian packages)"
scripts/setup.sh

# On a terminal, one line that counts the build steps as they finish.
show_progress() {
    local line
    while IFS= read -r line; do
        if [ -t 1 ] && [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
            printf '\r   step %s of %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
        fi
    done
    if [ -t 1 ]; then printf '\r\033[K'; fi
}

echo "== building (full log: $log)"
mkdir -p "$build_dir"
started=$SECONDS
if ! scripts/build.sh 2>&1 | tee "$log" | show_progress; then
    echo "build failed; its errors:"
    # Compiler, linker and CMake errors with a little context, without the long command lines.
    errors=$(awk 'length($0) < 300' "$log" |
        grep -E -B1 -A2 '^[^ ].*: (fatal )?error:|undefined reference|CMake Error' | head -n 40 || true)
    if [ -n "$errors" ]; then echo "$errors"; else tail -n 40 "$log"; fi
    echo "(full log: $log)"
    exit 1
fi
echo "built in $((SECONDS - started)) s"

echo "== installing"
cmake --install "$build_dir" >/dev/null
echo "installed: ~/.lv2/Marlquent.lv2 (8 channels)  ~/.lv2/MarlquentStereo.lv2  ~/.lv2/MarlquentMono.lv2"
echo "           ~/.vst3/Marlquent.vst3  ~/.local/bin/Marlquent  ~/.local/bin/marlquent-host"

host="$HOME/.local/bin/marlquent-host"
# lilv warns once per plug-in that it meets both in ~/.lv2 and as the bundle named: harmless, so not shown.
show() { "$host" "$@" 2>&1 | grep -v -e '^$' -e '^Marlquent ' -e 'warning: Reloading plugin'; }
for bundle in "$HOME/.vst3/Marlquent.vst3" "$HOME/.lv2/Marlquent.lv2"; do
    echo
    echo "== $bundle (lookahead 10 ms at 48 kHz)"
    show info "$bundle" --rate 48000 --set 8=0.5
done

for bundle in "$HOME/.vst3/Marlquent.vst3" "$HOME/.lv2/Marlquent.lv2" "$HOME/.lv2/MarlquentMono.lv2"; do
    echo
    echo "== $bundle gating noise bursts (threshold -14 dB, hold 200 ms, release 120 ms, lookahead 10 ms)"
    show demo "$bundle" --rate 48000 --set 8=0.5
done
