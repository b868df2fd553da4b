#!/usr/bin/env bash
# Installs what is missing, builds, and starts TESSALUNE Archive.
# Usage: scripts/run.sh [ARCHIVE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/install-deps.sh"
"$here/build.sh"
exec "$here/../build/bin/tessalune-archive" "$@"
