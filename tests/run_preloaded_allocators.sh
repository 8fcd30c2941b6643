#!/usr/bin/env bash
# The game under an allocator preloaded in front of the C library's: the tests'
# own, which never reuses a block, and the C library's checking one
# (libc_malloc_debug with MALLOC_CHECK_=3) where it is installed. Each starts
# the front end (-help) and the unattended race (-nofrontend -nomovie) on the
# demo data, draws its 30th frame of the scene, and ends through its normal
# shutdown on SIGTERM with code 0; it says once that the software
# rasterizer's frees cannot be held, and nothing about the heap.
#   run_preloaded_allocators.sh qrz mkdemo frame_probe bump_allocator [malloc_debug]
set -u
# shellcheck source=game_lib.sh
. "$(dirname "$0")/game_lib.sh"
qrz=$1
mkdemo=$2
probe=$3
bump=$4
checking=${5:-}
# The controller files sit beside the executable: links to the game in a
# folder of its own (beside the originals, so hard links work).
dir=$(mktemp -d -p "$(dirname "$qrz")" preload.XXXXXX)
trap 'jobs -p | xargs -r kill -KILL 2>/dev/null; rm -rf "$dir"' EXIT
game_link "$qrz" "$dir" || exit 1
"$mkdemo" "$dir/data" "$dir" >"$dir/mkdemo.log" 2>&1 || { echo "mkdemo failed"; cat "$dir/mkdemo.log"; exit 1; }
cd "$dir/data"

fail=0
passed=0
stopped() { [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = T ]; }

# run NAME PRELOAD [VAR=value ...] -- game options
run() {
  local name=$1 preload=$2
  shift 2
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  local home=$dir/home.$name
  rm -rf "$home" && mkdir -p "$home"
  rm -f frames.log run.err
  env "${settings[@]}" XDG_RUNTIME_DIR="$home" HOME="$home" XDG_DOCUMENTS_DIR="$home/Documents" QRZ_FRAME_LOG="$dir/data/frames.log" \
    QRZ_PROBE_STOP=scene:30 LD_PRELOAD="$preload $probe" "$dir/qrz" "$@" 2>run.err &
  pid=$!
  # The start-up on a loaded machine: two minutes at most.
  local ready=no
  for _ in $(seq 2400); do
    stopped && { ready=yes; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  local ok=ok rc
  if [ $ready = no ]; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
    rc=$?
    echo "$name: the game never drew its 30th frame (exit code $rc)"
    ok=no
  else
    kill -TERM "$pid"
    kill -CONT "$pid"
    for _ in $(seq 2400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
    wait "$pid"
    rc=$?
    [ $rc -eq 0 ] || { echo "$name: exit code $rc, not 0"; ok=no; }
    grep -q "quit requested" run.err || { echo "$name: the quit request was not noted"; ok=no; }
  fi
  local said
  said=$(grep -c "frees cannot be held (another allocator serves the program): it draws on the game's thread" run.err)
  [ "$said" -eq 1 ] || { echo "$name: the allocator was named $said times, not once"; ok=no; }
  if grep -Eq "free\(\)|malloc\(\)|double free|corrupted|exception error|held frees" run.err; then
    echo "$name: the heap was spoken of"
    ok=no
  fi
  [ $ok = ok ] || cat run.err
  if [ $ok = ok ]; then passed=$((passed + 1)); else fail=$((fail + 1)); fi
  echo "$name: exit code $rc"
}

run "bump front end" "$bump" -- -help
run "bump race" "$bump" -- -nofrontend -nomovie
if [ -n "$checking" ]; then
  run "checking front end" "$checking" MALLOC_CHECK_=3 -- -help
  run "checking race" "$checking" MALLOC_CHECK_=3 -- -nofrontend -nomovie
fi
echo "preloaded allocators: $passed passed, $fail failed"
[ $fail -eq 0 ]
