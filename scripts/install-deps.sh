#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the headless run need.
# Does nothing when they are all present, so `make` stays quick after the first run.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
    libcurl4-openssl-dev libssl-dev libsqlite3-dev libpcre2-dev libicu-dev libgtest-dev
    xvfb xauth xdotool xclip trayer fonts-wqy-microhei locales
    libmicrohttpd-dev nlohmann-json3-dev libsystemd-dev libjs-chart.js chromium chromium-driver python3-selenium
    zlib1g-dev dpkg-dev lintian desktop-file-utils appstream dbus-daemon
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A locale that writes numbers with a decimal comma: the tests check that the program's number
# texts ignore it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
