#!/usr/bin/env bash
# Installs the Debian packages that Sorrel's build, tests and benchmarks need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ make pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-svg-dev qt6-qpa-plugins qt6-image-formats-plugins
    adwaita-icon-theme
    libsqlite3-dev libssl-dev nlohmann-json3-dev libplist-dev libcurl4-openssl-dev
    libexif-dev libheif-dev libzip-dev libfmt-dev zlib1g-dev libicu-dev
    libxcb1-dev libwayland-dev
    libgtest-dev libgmock-dev libbenchmark-dev dbus-daemon
    # A virtual X display, for the tests of opening one.
    xvfb
    poppler-utils fonts-dejavu-core fonts-liberation2 openssl
)

if [ "${1:-}" = "--bench" ]; then
    # Peer tools that the benchmarks measure themselves against.
    # GNU time reports a process's peak memory.
    # gio (libglib2.0-bin) moves files to the desktop's trash.
    packages+=(jdupes rmlint fdupes findimagedupes gdu hyperfine time libglib2.0-bin)
fi

if [ "${1:-}" = "--screenshots" ]; then
    # xvfb-run, which scripts/screenshots.sh starts its virtual X display with, needs xauth.
    packages+=(xauth)
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
