#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with CTest.
# Works without a display: Qt tests use the offscreen platform, and the suite runs inside
# its own D-Bus session so the secure-store tests find a Secret Service.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh" --with-tests
"$here/build.sh"
cd "$here/../build"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)
exec dbus-run-session -- ctest --output-on-failure -j"$jobs" "$@"
