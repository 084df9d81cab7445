#!/usr/bin/env bash
# Installs every Debian package Glasspane needs to build, test and benchmark.
# Skips apt entirely when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-image-formats-plugins
  libxcb1-dev libxcb-shm0-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  libssl-dev openssl libexpat1-dev libcurl4-openssl-dev zlib1g-dev uuid-dev
  libdeflate-dev libisal-dev libgif-dev libopenjp2-7-dev libjbig-dev imagemagick
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool trayer x11-utils x11-apps
  locales fonts-dejavu-core
  nginx-light wrk libpugixml-dev libtinyxml2-dev
  chromium libnss3-tools
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # nginx's package starts a system server on port 80; we only use the binary.
  if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true; fi
  $SUDO pkill -x nginx >/dev/null 2>&1 || true
fi

need_locale=()
for loc in en_US.UTF-8 de_DE.UTF-8; do
  norm=$(echo "$loc" | tr 'A-Z' 'a-z' | sed 's/-//g')
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$norm" || need_locale+=("$loc")
done
if [ ${#need_locale[@]} -gt 0 ]; then
  for loc in "${need_locale[@]}"; do
    $SUDO sed -i "s/^# *\(${loc} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${loc} UTF-8" /etc/locale.gen || echo "${loc} UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi
echo "install-deps: all packages present"
