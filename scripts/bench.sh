#!/usr/bin/env bash
# Runs every benchmark case (or the ones named) and prints one table: case, ours, raw, ratio
# (medians of wall time, paired runs) and our peak memory, with the machine it ran on, ready
# for the README's performance section. The full log goes to build/bench.log.
# Usage: scripts/bench.sh [--runs N] [CASE...]
# Build first (scripts/build.sh). Run on an otherwise idle machine: figures taken under load
# say little. The data sets are made once in $TMPDIR (or /tmp) and kept there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$here/../build/bin/tessalune-bench"
log="$here/../build/bench.log"
if [[ ! -x "$bin" ]]; then
    echo "bench.sh: $bin is missing; build first (scripts/build.sh)" >&2
    exit 2
fi

status=0
"$bin" "$@" | tee "$log" >&2 || status=$?

cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)"
memory="$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo 2>/dev/null)"
echo
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, ${memory:-unknown memory}, $(uname -sr), $(date -u +%Y-%m-%d)"
echo
echo "| case | ours | raw | ratio | peak memory (ours) |"
echo "|---|---|---|---|---|"
awk '
    / median wall: raw / {
        name = $1; raw[name] = $5; ours[name] = $8; order[++count] = name
    }
    / peak RSS ours: / { peak[$1] = $5 }
    / ratio=/ { split($2, part, "="); ratio[$1] = part[2] }
    / window: open to rows / {
        name = $1 " (window)"; ours[name] = $6; peak[name] = $13; windowRow[name] = 1; order[++count] = name
    }
    /^window first_frame median / { name = "window (start to first frame)"; ours[name] = $4; plain[name] = 1; order[++count] = name }
    /^window [0-9a-z]+ rows median / {
        name = "window " $2 " (open to rows on screen)"; ours[name] = $5; gap[name] = $8; plain[name] = 1; order[++count] = name
    }
    / worst_ms=/ { split($2, part, "="); worst[$1] = part[2]; order[++count] = $1 }
    END {
        for (i = 1; i <= count; ++i) {
            name = order[i]
            if (name in windowRow) {
                printf "| %s | %s s to rows | | | %s MiB |\n", name, ours[name], peak[name]
                continue
            }
            if (name in plain) {
                printf "| %s | %s s | | | %s |\n", name, ours[name], (name in gap) ? "longest UI pause " gap[name] " ms" : ""
                continue
            }
            if (name in worst) {
                printf "| %s (worst UI step) | %s ms | | | |\n", name, worst[name]
                continue
            }
            printf "| %s | %s s | %s s | %s | %s MiB |\n", name, ours[name], raw[name], ratio[name], peak[name]
        }
    }
' "$log"
exit "$status"
