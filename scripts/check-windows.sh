#!/usr/bin/env bash
# Compiles the Windows side of the sources here, on Linux, without a Windows machine.
#
# Every source of the program that chooses by platform (Q_OS_WIN, Q_OS_UNIX, Q_OS_LINUX,
# _WIN32, __linux__ ...; the #else of a Unix test is a Windows branch too) is syntax-checked by
# the mingw-w64 cross compiler, which defines _WIN32, so Qt defines Q_OS_WIN and the branch a
# Windows build compiles is the one checked here (a probe makes sure first). The include
# folders and definitions are those the build gives each file (build/compile_commands.json);
# Qt's and QCoro's headers are the installed Linux ones. Before that, a text check: a header
# that the Windows SDK does not have (unistd.h, dirent.h, ...) may only be included inside a
# platform branch, since the cross compiler brings its own copies of some and would not notice.
#
#   scripts/check-windows.sh [BUILD_DIR]     default ./build (configured when needed)
#
# Exits non-zero on the first kind of fault found, after listing every file that has it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
compiler=x86_64-w64-mingw32-g++-posix

if ! command -v "$compiler" >/dev/null 2>&1; then
  "$root/scripts/install-deps.sh" --with-windows-check
fi
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

cd "$root"
platform_test='\b(Q_OS_[A-Z0-9_]+|_WIN32|_WIN64|__linux__|__unix__|__APPLE__)\b'
# The program's own sources: what a Windows build compiles. The tests, the benchmark and the
# fuzz targets are built and run on Linux only.
mapfile -t product < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | grep -vE '^(tests|bench|fuzz)/' | sort)
mapfile -t branched < <(grep -lE "$platform_test" "${product[@]}")

# 1. Headers of POSIX systems that the Windows SDK lacks, outside a platform branch.
posix_only='unistd|dirent|poll|pwd|grp|termios|spawn|dlfcn|sys/(mman|prctl|wait|resource|ioctl|socket|select|uio|utsname|statvfs)'
unguarded=$(awk -v headers="^[ \t]*#[ \t]*include[ \t]*<($posix_only)[.]h>" '
  FNR == 1 { depth = 0; guarded = 0 }
  /^[ \t]*#[ \t]*if/ {
    depth++
    mark[depth] = ($0 ~ /Q_OS_|_WIN32|_WIN64|__linux__|__unix__|__APPLE__/)
    guarded += mark[depth]
    next
  }
  /^[ \t]*#[ \t]*endif/ { if (depth > 0) { guarded -= mark[depth]; depth-- } next }
  $0 ~ headers && guarded == 0 { print FILENAME ":" FNR ": " $0 }
' "${product[@]}")
if [ -n "$unguarded" ]; then
  echo "check-windows: headers a Windows build does not have, outside a platform branch:" >&2
  echo "$unguarded" >&2
  exit 1
fi

# 2. The cross compile. Flags per file from the build; a header gets those of all files.
jobs=$(nproc 2>/dev/null || echo 2)
python3 - "$build/compile_commands.json" "$root" "${branched[@]}" > "$build/check-windows.commands" <<'EOF'
import json, os, shlex, sys

database, root, files = sys.argv[1], sys.argv[2], sys.argv[3:]
entries = json.load(open(database))

def flags_of(command):
    """The include folders and definitions of a compile command, each as one word."""
    words = shlex.split(command)
    kept, i = [], 0
    while i < len(words):
        word = words[i]
        if word in ("-I", "-isystem", "-D") and i + 1 < len(words):
            word, i = word + words[i + 1], i + 1
        # Linux's mkspecs folder holds qplatformdefs.h for Linux: not for a Windows build.
        if word.startswith(("-I", "-isystem", "-D")) and "/mkspecs/" not in word:
            kept.append(word)
        i += 1
    return kept

by_file, union = {}, {}
for entry in entries:
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    flags = flags_of(entry.get("command") or shlex.join(entry["arguments"]))
    by_file.setdefault(path, flags)
    union.update(dict.fromkeys(flags))

for path in files:
    flags = by_file.get(path)
    if flags is None:
        flags = list(union) + (["-x", "c++"] if path.endswith(".h") else [])
    print(shlex.join(flags + ["-I" + root, path]))
EOF

# First make sure the cross compile really is a Windows one: Qt's Linux headers decide the
# platform from the compiler's own definitions, and only a compiler that defines _WIN32 makes
# Q_OS_WIN (and no Q_OS_UNIX) out of them.
probe="$build/check-windows-probe.cpp"
cat > "$probe" <<'PROBE'
#include <QtGlobal>
#if !defined(Q_OS_WIN) || defined(Q_OS_UNIX) || defined(Q_OS_LINUX)
#error "the cross compile does not see a Windows platform"
#endif
PROBE
eval "probe_args=($(head -n 1 "$build/check-windows.commands"))"
unset 'probe_args[-1]'
if ! "$compiler" -std=c++20 -fsyntax-only "${probe_args[@]}" "$probe"; then
  echo "check-windows: $compiler does not compile for Windows here." >&2
  exit 1
fi

# One line per file: its flags, then the file; two files at a time.
check_one() {
  eval "local args=($1)"
  local file="${args[-1]}" out
  # The libraries' own headers in /usr/include (nlohmann-json, libarchive) come after the cross
  # compiler's, so its C and Windows headers are the ones used.
  if out=$("$compiler" -std=c++20 -fsyntax-only -w "${args[@]}" -idirafter /usr/include 2>&1); then
    echo "ok      $file"
  else
    printf 'FAILED  %s\n%s\n' "$file" "$(printf '%s\n' "$out" | head -40)"
    return 1
  fi
}
export -f check_one
export compiler
failed=0
xargs -P "$jobs" -d '\n' -n 1 bash -c 'check_one "$1"' _ < "$build/check-windows.commands" || failed=1

if [ "$failed" -ne 0 ]; then
  echo "check-windows: the Windows branches above do not compile." >&2
  exit 1
fi
echo "check-windows: ${#branched[@]} files with platform branches compile for Windows."
