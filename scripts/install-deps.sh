#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need; only the missing ones.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev libxkbcommon-dev
  libsqlite3-dev sqlite3
  libfreetype-dev libharfbuzz-dev libfontconfig-dev
  libxcb1-dev libxcb-screensaver0-dev libxcb-res0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libx11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox xdotool xterm x11-apps x11-utils dbus dbus-x11 gdb
  haskell-status-notifier-item-utils trayer
  locales-all
  fonts-dejavu-core fonts-dejavu-extra imagemagick poppler-utils shared-mime-info desktop-file-utils
  fontconfig
  libxml2-utils
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
