#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Foldwatch need.
# Fast when everything is installed already. Needs root (uses sudo when not root).
set -euo pipefail

packages=(
  # native build and tests
  g++ cmake ninja-build pkg-config git clang-format libgtest-dev googletest libbenchmark-dev
  # the second compiler and the static checks
  clang clang-tidy
  # coverage-guided fuzzing: libFuzzer's runtime for clang 14
  libclang-rt-14-dev
  # the window (Qt 6) and its tests
  qt6-base-dev xvfb xauth fonts-dejavu-core
  # the Windows build and its tests under Wine
  g++-mingw-w64-x86-64-posix wine wine64 xz-utils coreutils
  # update check and feedback (HTTP), the machine id (HMAC), and their loopback test server
  libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  # foldwatch-cli's journal entries with fields (sd_journal_sendv)
  libsystemd-dev
  # foldwatch-cli --publish: the MQTT client library, and the broker its tests start
  libmosquitto-dev mosquitto
  # locale tests, benchmark harness
  locales python3 inotify-tools
  # GLib's gio starts the autostart entry in its test the way the desktop does
  libglib2.0-bin
  # the Debian package: man pages, its checks, dpkg-shlibdeps, systemd-escape and -analyze
  scdoc lintian desktop-file-utils appstream dpkg-dev systemd
  # the accessibility test: the AT-SPI bus, its Python binding, a session bus
  at-spi2-core python3-pyatspi dbus
  # a file manager on a session bus of its own, for the test of "Go to Folder Location"
  python3-gi
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=1200 update
  $sudo apt-get -o DPkg::Lock::Timeout=1200 install -y --no-install-recommends "${missing[@]}"
fi

# Locales the date/time and language tests use, beside C.UTF-8: the lines of /etc/locale.gen
# to enable. The ones of other scripts and clocks are for the comparison with strftime
# (scripts/check-locales.sh compares every locale).
locales=("de_DE.UTF-8 UTF-8" "en_US.UTF-8 UTF-8" "fr_FR.UTF-8 UTF-8" "tr_TR.UTF-8 UTF-8"
         "ja_JP.UTF-8 UTF-8" "ko_KR.UTF-8 UTF-8" "zh_CN.UTF-8 UTF-8" "zh_HK.UTF-8 UTF-8"
         "ta_IN UTF-8" "te_IN UTF-8" "shn_MM UTF-8")
need_locale=""
for l in "${locales[@]}"; do
  name=${l%% *}
  locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}" || need_locale=1
done
if [ -n "$need_locale" ]; then
  for l in "${locales[@]}"; do
    $sudo sed -i "s/^# *\(${l//./\\.}\)\$/\1/" /etc/locale.gen
  done
  $sudo locale-gen >/dev/null
fi
