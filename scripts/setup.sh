#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Safe to run again.
# --ardour adds Ardour, for the scripts/ardour-*.sh tests.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache patch
    libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxtst-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
    fonts-roboto-unhinted
    lilv-utils jalv jackd2 xvfb xauth x11-utils
    xsettingsd      # a desktop's settings manager, for measuring the editor's first opening
    lv2-dev sordi   # lv2_validate, and the sord_validate it runs
    valgrind
    clang libclang-rt-14-dev
    groff poppler-utils
)

# Optional: a DAW to try the VST3 in (scripts/ardour-*.sh); large, so only on request.
for option in "$@"; do
    case "$option" in
        --ardour) packages+=(ardour) ;;
        *) echo "setup: unknown option $option (known: --ardour)" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

# A fresh machine often runs its automatic upgrades right after boot, holding apt's and dpkg's locks for a
# while. apt-get stops at once on a held lock, before it changes anything, so it is simply run again until the
# lock is free, for at most MARLQUENT_APT_LOCK_WAIT seconds. (apt's own DPkg::Lock::Timeout covers dpkg's
# lock only, not the package lists' lock that "apt-get update" needs, and waits without a word.)
lock_wait=${MARLQUENT_APT_LOCK_WAIT:-600}
apt_get() {
    local deadline=$((SECONDS + lock_wait)) told=0 errors status
    while true; do
        status=0
        errors=$("${sudo_cmd[@]}" apt-get "$@" 2>&1 >/dev/null) || status=$?
        if [ "$status" -ne 0 ] && grep -q "Could not get lock" <<<"$errors" && [ "$SECONDS" -lt "$deadline" ]; then
            if [ "$told" -eq 0 ]; then
                echo "setup: another package manager is running ($(grep -m1 -o 'lock .*' <<<"$errors"));" \
                    "waiting up to ${lock_wait} s for it to finish"
                told=1
            fi
            sleep 5
            continue
        fi
        if [ -n "$errors" ]; then
            printf '%s\n' "$errors" >&2
        fi
        return "$status"
    done
}

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: done"
