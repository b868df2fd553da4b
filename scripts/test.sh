#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with CTest.
# Works without a display: Qt tests use the offscreen platform. Each test program points the
# session bus at a dead address (the vault test brings its own bus and keyring); the suite still
# runs inside a throwaway D-Bus session so that nothing it starts can reach the desktop's bus.
#
#   scripts/test.sh [CTEST OPTION...]              the ordinary build in ./build
#   scripts/test.sh --sanitize [CTEST OPTION...]   everything built with AddressSanitizer and
#                                                  UndefinedBehaviorSanitizer in ./build-sanitize
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
"$here/install-deps.sh" --with-tests
jobs=$(nproc 2>/dev/null || echo 2)

if [ "${1:-}" = "--sanitize" ]; then
  shift
  flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build "$root/build-sanitize" -j"$jobs"
  cd "$root/build-sanitize"
  # Every report ends the program that made it; leaks are reported too. Leaks Qt makes and
  # keeps are suppressed in tests/sanitize/lsan.supp by the Qt function that allocated them,
  # nothing of ours.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitize/lsan.supp:print_suppressions=0"
else
  "$here/build.sh"
  cd "$root/build"
fi
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- ctest --output-on-failure -j"$jobs" "$@"
