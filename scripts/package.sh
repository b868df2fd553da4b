#!/usr/bin/env bash
# Builds the Debian package of TESSALUNE Archive into ./build and checks its desktop entry, its
# metainfo and the package itself. Installs what is missing first; run as root (or with sudo
# available).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."

"$here/install-deps.sh" --with-packaging

desktop-file-validate "$root/packaging/net.tessalune.Archive.desktop"
appstreamcli validate --no-net "$root/packaging/net.tessalune.Archive.metainfo.xml"

"$here/build.sh"
cd "$root/build"
rm -f tessalune-archive_*.deb
if ! cpack -G DEB >cpack.log 2>&1; then cat cpack.log >&2; exit 1; fi
deb="$(ls "$PWD"/tessalune-archive_*.deb)"
# Debian's own checks of the package (copyright, changelog, manual pages, the entries).
lintian --fail-on error,warning "$deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
echo "$deb"
