#!/usr/bin/env bash
# Runs every fuzz target briefly (seconds each from $1, default 15).
set -euo pipefail
bindir=$(cd "$1" && pwd)
secs=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for f in "$bindir"/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work=$(mktemp -d)
  corpus="$work/corpus"
  mkdir -p "$corpus"
  [ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$corpus/" 2>/dev/null || true
  echo "fuzzing $name for ${secs}s"
  if ! (cd "$work" && "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$corpus" >"$work/log" 2>&1); then
    echo "FUZZ FAILURE in $name:"; tail -60 "$work/log"; status=1
  fi
  rm -rf "$work"
done
exit $status
