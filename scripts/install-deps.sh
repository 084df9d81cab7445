#!/usr/bin/env bash
# Installs the Debian packages Glasspane needs to build, test and run (only
# those that are missing; apt is not called when none is). The benchmarks'
# own packages come with scripts/install-bench-deps.sh.
set -euo pipefail
. "$(dirname "$0")/apt-packages.sh"

packages=(
  # building, and the fuzzing builds (clang's libFuzzer)
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n
  libxcb1-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-xfixes0-dev libturbojpeg0-dev libjpeg62-turbo-dev
  libssl-dev openssl libexpat1-dev libcurl4-openssl-dev zlib1g-dev uuid-dev
  libdeflate-dev libisal-dev libgif-dev libopenjp2-7-dev libjbig-dev
  # Wayland capture: the compositor protocol's client and code generator,
  # the desktop portal over the session bus
  libwayland-dev libwayland-bin wayland-protocols libdbus-1-dev libxcb-randr0-dev libpixman-1-dev libpng-dev
  # testing: private X displays, key presses, a tray host, browsers and
  # video players (the stream's viewers), the installed package's desktop
  # entries and user units, the German locale
  libgtest-dev libgmock-dev libxcb-xtest0-dev
  xvfb xauth xdotool trayer x11-utils x11-apps openbox curl python3 imagemagick
  chromium libnss3-tools ffmpeg firefox-esr vlc-bin vlc-plugin-base
  desktop-file-utils systemd
  # a private session bus for the desktop notification tests
  dbus-daemon
  # the desktop opener whose answers envprobe reads
  xdg-utils
  # testing in a headless sway session: its XWayland (admitting root with
  # xhost), a native and an X11 window, the reference capture, key presses
  # and the desktop portal on a private session bus (the wlroots backend
  # takes the screenshot, the GTK one grants it); native Qt windows, and the
  # Wayland clipboard read back
  sway swaybg xwayland x11-xserver-utils foot grim wtype wl-clipboard
  dbus xdg-desktop-portal xdg-desktop-portal-gtk xdg-desktop-portal-wlr pipewire qt6-wayland
  # CI: clang-tidy over the compilation database, and the formatting check
  clang-tidy clang-format
  locales fonts-dejavu-core
)
install_missing_packages "${packages[@]}"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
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
