#!/usr/bin/env bash
# Runs every fuzz target briefly, as many at once as there are processors.
#   run_all.sh BUILD_DIR [SECONDS_EACH]
# Without SECONDS_EACH the targets share a budget of QRZ_FUZZ_BUDGET seconds
# of wall time (default 120), at least 5 seconds each, so the run stays short
# as targets are added.
set -euo pipefail
bindir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
targets=()
for f in "$bindir"/tests/fuzz/fuzz_*; do
  [ -x "$f" ] && targets+=("$f")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $bindir/tests/fuzz"; exit 1; }
jobs=$(nproc)
if [ -n "${2:-}" ]; then
  secs=$2
else
  budget=${QRZ_FUZZ_BUDGET:-120}
  rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
  secs=$(( budget / rounds ))
  [ "$secs" -ge 5 ] || secs=5
fi

fuzz_one() {
  local f=$1 secs=$2 here=$3 name work status=0
  name=$(basename "$f")
  work=$(mktemp -d)
  mkdir -p "$work/corpus"
  if [ -d "$here/corpus/$name" ]; then
    cp -r "$here/corpus/$name/." "$work/corpus/"
  fi
  # Seeds the build wrote with our own format writers.
  if [ -d "$(dirname "$f")/corpus/$name" ]; then
    cp -r "$(dirname "$f")/corpus/$name/." "$work/corpus/"
  fi
  if ! (cd "$work" && "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 corpus >log 2>&1); then
    echo "FUZZ FAILURE in $name:"
    tail -60 "$work/log"
    status=1
  else
    echo "fuzzed $name for ${secs}s"
  fi
  rm -rf "$work"
  return $status
}
export -f fuzz_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} "$secs" "$here"
