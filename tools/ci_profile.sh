#!/usr/bin/env bash
# Times ./test.sh as CI runs it on a small machine: a fresh clone of the
# current commit in a scratch folder, two cores (taskset -c 0,1), no compiler
# cache. Prints each step's time, the slowest compile units and links of each
# build (.ninja_log) and the slowest test programs (CTestCostData), with how
# busy the cores were while testing.
#
#   tools/ci_profile.sh [scratch folder]
#
# QRZ_CI_CORES picks other cores (default 0,1); QRZ_CI_KEEP=1 keeps the build
# trees (they are removed otherwise; the logs and the report stay).
# Uncommitted changes are not in the clone: commit first.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cores=${QRZ_CI_CORES:-0,1}
ncores=$(taskset -c "$cores" nproc)
scratch=${1:-$(mktemp -d "${TMPDIR:-/tmp}/qrz-ci.XXXXXX")}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
rev=$(git -C "$src" rev-parse HEAD)
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not measured" >&2
fi
clone=$scratch/clone
rm -rf "$clone"
git clone -q --no-checkout "$src" "$clone" && git -C "$clone" checkout -q --detach "$rev" || exit 1
log=$scratch/test.log
report=$scratch/report.txt
echo "Measuring $(git -C "$clone" log -1 --format='%h %s' | cut -c1-100) on cores $cores ($ncores), cache off"
echo "Full log: $log"
start=$(date +%s)
(cd "$clone" && CI=true taskset -c "$cores" env CCACHE_DISABLE=1 QRZ_STEP_CPU=1 ./test.sh) >"$log" 2>&1 </dev/null
rc=$?
total=$(($(date +%s) - start))

{
  echo "== ./test.sh at $(git -C "$clone" rev-parse --short HEAD) on $ncores cores, cache off: exit $rc, $((total / 60)):$(printf %02d $((total % 60)))"
  echo
  echo "== Steps: wall m:ss, and processor seconds (what a busy machine does not lengthen)"
  # Each step lasts until the next one's stamp; the last until the end (its
  # processor time is then unknown).
  grep -E '^==> \[[0-9]+:[0-9]{2}\]' "$log" | awk -v total="$total" '
    { split(substr($2, 2, length($2) - 2), t, ":"); s[NR] = t[1] * 60 + t[2]; c[NR] = -1; $1 = ""; $2 = "";
      if ($3 == "{cpu") { c[NR] = $4 + 0; $3 = ""; $4 = "" }
      name[NR] = $0; sub(/^ +/, "", name[NR]) }
    END { for (i = 1; i <= NR; i++) { e = (i < NR) ? s[i + 1] : total; d = e - s[i];
            cpu = (i < NR && c[i] >= 0 && c[i + 1] >= 0) ? sprintf("%6d", c[i + 1] - c[i]) : "     -";
            printf "%3d:%02d %s  %s\n", d / 60, d % 60, cpu, name[i] } }'
  for b in gcc test tsan; do
    nlog=$clone/build/$b/.ninja_log
    [ -f "$nlog" ] || continue
    echo
    echo "== build/$b: compile and link times (s)"
    # The log keeps one line per output; a rebuilt output's last line counts.
    awk -F'\t' '!/^#/ { t[$4] = ($2 - $1) / 1000 }
      END { for (o in t) { sum += t[o]; if (o ~ /\.o$/) { c += t[o]; n++ } else if (o !~ /\.(gch|pch|a)$/) { l += t[o]; m++ } }
            printf "total %.0f s of work: %d compile units %.0f s, %d links and others %.0f s\n", sum, n, c, m, l }' "$nlog"
    # The test programs' own files and the headers compiled on their own
    # against the game, tools and libraries.
    awk -F'\t' '!/^#/ { t[$4] = ($2 - $1) / 1000 }
      END { for (o in t) if (o ~ /\.o$/) { if (o ~ /^tests\/CMakeFiles\/test_/) { a += t[o]; n++ }
                                          else if (o ~ /^CMakeFiles\/qrz_header_check/) { h += t[o]; k++ } else { b += t[o]; m++ } }
            printf "test files: %d units %.0f s; headers on their own: %d units %.0f s; the rest: %d units %.0f s\n", n, a, k, h, m, b }' "$nlog"
    echo "-- 15 slowest compile units"
    awk -F'\t' '!/^#/ { t[$4] = ($2 - $1) / 1000 } END { for (o in t) if (o ~ /\.(o|gch|pch)$/) printf "%7.1f  %s\n", t[o], o }' "$nlog" |
      sort -rn | head -15
    echo "-- 10 slowest links"
    awk -F'\t' '!/^#/ { t[$4] = ($2 - $1) / 1000 } END { for (o in t) if (o !~ /\.(o|gch|pch)$/) printf "%7.1f  %s\n", t[o], o }' "$nlog" |
      sort -rn | head -10
  done
  for b in gcc test tsan; do
    cost=$clone/build/$b/Testing/Temporary/CTestCostData.txt
    [ -f "$cost" ] || continue
    echo
    echo "== build/$b: 15 slowest test programs (s)"
    awk '/^---/ { exit } NF == 3 { sum += $3; n++; printf "%7.1f  %s\n", $3, $1 > "/dev/stderr" }
      END { printf "%d tests, %.0f s of test time\n", n, sum }' "$cost" 2>"$scratch/tests-$b.txt"
    sort -rn "$scratch/tests-$b.txt" | head -15
  done
  echo
  echo "== Test steps: wall time and how busy the $ncores cores were"
  # ctest prints "Total Test time (real) = N sec" for each run.
  grep -E 'Total Test time \(real\)' "$log" | awk '{ print "ctest wall " $(NF-1) " s" }'
} >"$report"
cat "$report"
for b in gcc test tsan; do
  [ -f "$clone/build/$b/.ninja_log" ] && cp "$clone/build/$b/.ninja_log" "$scratch/ninja_log-$b"
  [ -f "$clone/build/$b/Testing/Temporary/CTestCostData.txt" ] &&
    cp "$clone/build/$b/Testing/Temporary/CTestCostData.txt" "$scratch/CTestCostData-$b.txt"
done
if [ "${QRZ_CI_KEEP:-0}" != 1 ]; then
  rm -rf "$clone"
fi
echo "Report: $report"
exit $rc
