#!/usr/bin/env bash
# With a display (a virtual X server), the way out after a quit request still
# does what it must where the window and the sound device are left to the
# process's end: from the menus (SIGTERM) and from a race (SIGINT), on the
# demo data, the game ends with code 0, the memory report written, the
# request noted, no crash, and the screen in the mode it had. So it does when
# another client destroys its window in the menus, full screen and in a
# window (given the tool that destroys it: the third argument).
# Skipped (77) without xvfb-run and xwininfo (packages xvfb, x11-utils).
set -u
# shellcheck source=display_lib.sh
. "$(dirname "$0")/display_lib.sh"
# SDL's sound device plays (to a file).
display_enter "$0" "${1:-}" "${2:-}" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=@DIR@/run/sound.raw \
  QRZ_DESTROY_WINDOW="${3:-}"
fail=0
passed=0
screen() { xwininfo -root 2>/dev/null | grep -E '^ *(Width|Height|Depth):' | tr -s ' ' | tr '\n' ' '; }
before=$(screen)
runs=("TERM menus" "INT race -nofrontend")
[ -n "${QRZ_DESTROY_WINDOW:-}" ] && runs+=("DESTROY menus" "DESTROY windowed-menus")
caps="$dir/run/Documents/QX Games/Tarvex Brakhan 2 (DEMO)/rendercaps.ini"
for run in "${runs[@]}"; do
  set -- $run
  sig=$1 where=$2
  shift 2
  rm -f run.err memory.TXT
  # The last run's settings, in a window.
  if [ "$where" = windowed-menus ]; then
    [ -f "$caps" ] || { echo "$where: no settings were kept to start in a window"; fail=1; continue; }
    sed -i 's/^Fullscreen=1/Fullscreen=0/' "$caps"
  fi
  XDG_RUNTIME_DIR=$dir/run HOME=$dir/run "$dir/qrz" -nomovie "$@" 2>run.err &
  pid=$!
  if ! display_graphics_up "$pid"; then
    echo "$where: the game never started its graphics"; cat run.err; kill -KILL "$pid" 2>/dev/null; wait "$pid"; fail=1; continue
  fi
  # Into the menus, or the race under way.
  sleep 3
  if [ "$sig" = DESTROY ]; then
    "$QRZ_DESTROY_WINDOW" "$pid" || { echo "$where: the game has no window to destroy"; fail=1; }
  else
    kill -"$sig" "$pid"
  fi
  ok=ok
  display_wait_end "$pid" 30
  [ $rc -ne 124 ] || { echo "$where: the game still runs 30 s after $sig"; ok=no; }
  [ $rc -eq 0 ] || { echo "$where: exit code $rc, not 0"; ok=no; }
  [ "$sig" = DESTROY ] || grep -q "quit requested" run.err || { echo "$where: the request was not noted"; ok=no; }
  grep -q "exception error" run.err && { echo "$where: a crash on the way out"; ok=no; }
  grep -q "TOTAL FREE MEMORY" memory.TXT 2>/dev/null || { echo "$where: no memory report"; ok=no; }
  [ "$(screen)" = "$before" ] || { echo "$where: the screen was left as $(screen), not $before"; ok=no; }
  [ $ok = ok ] || cat run.err
  if [ $ok = ok ]; then passed=$((passed + 1)); else fail=1; fi
done
[ $fail -eq 0 ] && echo "the way out on a display: $passed passed, 0 failed"
exit $fail
