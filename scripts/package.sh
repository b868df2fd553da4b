#!/usr/bin/env bash
# Builds the Debian package of TESSALUNE Archive into ./build and checks its desktop entry and
# metainfo. Installs what is missing first; run as root (or with sudo available).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."

"$here/install-deps.sh"
# The packaging tools: dpkg-shlibdeps for the library dependencies, and the two validators.
tools=(dpkg-dev desktop-file-utils appstream)
missing=()
for pkg in "${tools[@]}"; do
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

desktop-file-validate "$root/packaging/net.tessalune.Archive.desktop"
appstreamcli validate --no-net "$root/packaging/net.tessalune.Archive.metainfo.xml"

"$here/build.sh"
cd "$root/build"
rm -f tessalune-archive_*.deb
if ! cpack -G DEB >cpack.log 2>&1; then cat cpack.log >&2; exit 1; fi
deb="$(ls "$PWD"/tessalune-archive_*.deb)"
dpkg-deb --field "$deb" Package Version Depends Recommends
echo "$deb"
