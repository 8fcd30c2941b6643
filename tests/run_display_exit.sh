#!/usr/bin/env bash
# With a display (a virtual X server), the way out after a quit request still
# does what it must where the window and the sound device are left to the
# process's end: from the menus (SIGTERM) and from a race (SIGINT), on the
# demo data, the game ends with code 0, the memory report written, the
# request noted, no crash, and the screen in the mode it had. So it does when
# another client destroys its window in the menus, full screen and in a
# window (given the tool that destroys it: the fourth argument).
#   run_display_exit.sh qrz mkdemo frame-probe [destroy-window]
# Every wait counts the game's own frames (the probe's log) or waits for its
# end; the bounds on them are only there to end a hung run.
# Skipped (77) without xvfb-run and xwininfo (packages xvfb, x11-utils).
set -u
# shellcheck source=display_lib.sh
. "$(dirname "$0")/display_lib.sh"
# SDL's sound device plays (to a file).
display_enter "$0" "${1:-}" "${2:-}" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=@DIR@/run/sound.raw \
  QRZ_FRAME_PROBE="${3:-}" QRZ_DESTROY_WINDOW="${4:-}"
[ -f "${QRZ_FRAME_PROBE:-}" ] || { echo "usage: $0 qrz mkdemo frame-probe [destroy-window]"; exit 2; }
fail=0
passed=0
screen() { xwininfo -root 2>/dev/null | grep -E '^ *(Width|Height|Depth):' | tr -s ' ' | tr '\n' ' '; }
before=$(screen)
[ -n "$before" ] || { echo "xwininfo cannot read the screen"; exit 1; }
# Frames presented so far, and those showing the race (many colours).
frames() { awk '$1 == "frame"' frames.log 2>/dev/null | wc -l; }
scenes() { awk '$1 == "frame" && $5 >= 16' frames.log 2>/dev/null | wc -l; }
# Waits while the game runs until `count` (a function) reaches `n`.
wait_count() {
  local pid=$1 count=$2 n=$3
  for _ in $(seq 6000); do
    [ "$($count)" -ge "$n" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
# The X server puts the screen's mode back once it has dealt with the game's
# closed connection, which may come after the process is gone: read until it
# is back (or a minute has gone by).
screen_after() {
  for _ in $(seq 600); do
    after=$(screen)
    [ "$after" = "$before" ] && return 0
    sleep 0.1
  done
  return 1
}
runs=("TERM menus" "INT race -nofrontend")
[ -n "${QRZ_DESTROY_WINDOW:-}" ] && runs+=("DESTROY menus" "DESTROY windowed-menus")
caps="$dir/run/Documents/QX Games/Tarvex Brakhan 2 (DEMO)/rendercaps.ini"
for run in "${runs[@]}"; do
  set -- $run
  sig=$1 where=$2
  shift 2
  rm -f run.err memory.TXT frames.log
  # The last run's settings, in a window.
  if [ "$where" = windowed-menus ]; then
    [ -f "$caps" ] || { echo "$where: no settings were kept to start in a window"; fail=1; continue; }
    sed -i 's/^Fullscreen=1/Fullscreen=0/' "$caps"
  fi
  XDG_RUNTIME_DIR=$dir/run HOME=$dir/run XDG_DOCUMENTS_DIR=$dir/run/Documents QRZ_FRAME_LOG=$PWD/frames.log LD_PRELOAD=$QRZ_FRAME_PROBE \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$dir/qrz" -nomovie "$@" 2>run.err &
  pid=$!
  # Into the menus (their frames presented), or the race under way.
  if [ "$where" = race ]; then count=scenes; else count=frames; fi
  if ! wait_count "$pid" $count 30; then
    echo "$where: the game never got there ($(frames) frames, $(scenes) of the race)"; cat run.err
    kill -KILL "$pid" 2>/dev/null; wait "$pid"; fail=1; continue
  fi
  if [ "$sig" = DESTROY ]; then
    "$QRZ_DESTROY_WINDOW" "$pid" || { echo "$where: the game has no window to destroy"; fail=1; }
  else
    kill -"$sig" "$pid"
  fi
  ok=ok
  display_wait_end "$pid" 300
  [ $rc -ne 124 ] || { echo "$where: the game still runs 300 s after $sig"; ok=no; }
  [ $rc -eq 0 ] || { echo "$where: exit code $rc, not 0"; ok=no; }
  [ "$sig" = DESTROY ] || grep -q "quit requested" run.err || { echo "$where: the request was not noted"; ok=no; }
  grep -q "exception error" run.err && { echo "$where: a crash on the way out"; ok=no; }
  grep -q "TOTAL FREE MEMORY" memory.TXT 2>/dev/null || { echo "$where: no memory report"; ok=no; }
  screen_after || { echo "$where: the screen was left as \"$after\", not \"$before\""; ok=no; }
  [ $ok = ok ] || cat run.err
  if [ $ok = ok ]; then passed=$((passed + 1)); else fail=1; fi
done
[ $fail -eq 0 ] && echo "the way out on a display: $passed passed, 0 failed"
exit $fail
