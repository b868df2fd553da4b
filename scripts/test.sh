#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with CTest.
# Works without a display: Qt tests use the offscreen platform. Each test program points the
# session bus at a dead address (the vault test brings its own bus and keyring); the suite still
# runs inside a throwaway D-Bus session so that nothing it starts can reach the desktop's bus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh" --with-tests
"$here/build.sh"
cd "$here/../build"
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)
exec dbus-run-session -- ctest --output-on-failure -j"$jobs" "$@"
