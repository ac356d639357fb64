#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Asks dpkg first, so a machine that has them all needs no network.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev libqt6svg6
    adwaita-qt6 # the high-contrast styles the window tests lay the window out in
    libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth xdotool imagemagick fonts-dejavu-core
    openssl curl iproute2 clang-format
    man-db bash
    desktop-file-utils appstream lintian dpkg-dev fakeroot file # making and checking the .deb
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo_cmd=()
elif command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
else
    echo "Missing packages. Run as root: apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
