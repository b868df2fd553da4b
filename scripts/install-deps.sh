#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the application and the test suite need.
# Only missing packages are installed; run as root (or with sudo available).
set -euo pipefail

runtime_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-tools-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-dialogs
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtqml qml6-module-qtquick-shapes
  qml6-module-qt-labs-folderlistmodel
  qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev
  # The engine reads RAR through libarchive where the 7-Zip package has no RAR codec.
  libarchive-dev
  # QtKeychain loads libsecret at run time to reach the Secret Service; nothing depends on it.
  libsecret-1-0
  7zip libarchive-tools zstd
  fonts-noto-cjk fonts-thai-tlwg fonts-dejavu-core
  # The window's icon is an SVG drawing (the SVG icon engine); Qt's own dialog texts in the
  # window's language; the file dialogs of the desktop portal where a session has one.
  libqt6svg6 qt6-translations-l10n qt6-xdgdesktopportal-platformtheme
)
test_packages=(
  python3 xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools openssl
)

# The fuzz build: clang with libFuzzer and the sanitizer runtimes.
fuzz_packages=(
  clang-14 libclang-rt-14-dev
)

# The cross compiler that checks the Windows branches (scripts/check-windows.sh).
windows_check_packages=(
  g++-mingw-w64-x86-64-posix
)

# The packaging tools: dpkg-shlibdeps for the library dependencies, the two validators and
# the package checker.
packaging_packages=(
  dpkg-dev desktop-file-utils appstream lintian
)

wanted=("${runtime_packages[@]}")
for option in "$@"; do
  case "$option" in
    --with-tests) wanted+=("${test_packages[@]}") ;;
    --with-packaging) wanted+=("${packaging_packages[@]}") ;;
    --with-fuzz) wanted+=("${fuzz_packages[@]}") ;;
    --with-windows-check) wanted+=("${windows_check_packages[@]}") ;;
    *) echo "usage: $0 [--with-tests] [--with-packaging] [--with-fuzz] [--with-windows-check]" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
