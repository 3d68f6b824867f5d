#!/usr/bin/env bash
# Sets up, builds and installs Marlquent (LV2 into ~/.lv2, VST3 into ~/.vst3, the standalone app and the
# host tool into ~/.local/bin), then loads the installed plug-ins in the host tool to show them working: what a
# host sees of them, and noise bursts gated through each.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh
cmake --install build >/dev/null
echo "installed: ~/.lv2/Marlquent.lv2  ~/.vst3/Marlquent.vst3  ~/.local/bin/Marlquent  ~/.local/bin/marlquent-host"

host="$HOME/.local/bin/marlquent-host"
for bundle in "$HOME/.vst3/Marlquent.vst3" "$HOME/.lv2/Marlquent.lv2"; do
    echo
    echo "== $bundle (lookahead 10 ms at 48 kHz)"
    "$host" info "$bundle" --rate 48000 --set 8=0.5 | grep -v '^$' | grep -v '^Marlquent '
done

for bundle in "$HOME/.vst3/Marlquent.vst3" "$HOME/.lv2/Marlquent.lv2"; do
    echo
    echo "== $bundle gating noise bursts (threshold -14 dB, hold 200 ms, release 120 ms, lookahead 10 ms)"
    "$host" demo "$bundle" --rate 48000 --set 8=0.5 | grep -v '^$' | grep -v '^Marlquent '
done
