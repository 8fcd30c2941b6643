#!/usr/bin/env bash
# The game on the demo data, headless, straight into the race (the menus
# wait for a player; the scripted player of the front end's tests plays
# them): the starting grid starts the race by itself, the race's frames are
# presented, and a quit request (Ctrl+C) after the thirtieth frame of the
# race ends the game through its normal shutdown (exit code 0, the memory
# report written) with no OpenGL error on the way. A probe loaded into the game notes every frame it presents
# (tests/support/FrameProbe.cpp); QRZ_KEEP_FRAMES keeps some of them. It
# also notes each start and stop of SDL's video: the game opens the
# connection to the display once, before its first window, and keeps it until
# its first frame at least (each opening is dozens of round trips to the
# display server, seconds on a busy machine; the desktop's size and colour
# depth, asked before the window is made, used to open and close it for each
# question).
set -u
# shellcheck source=game_lib.sh
. "$(dirname "$0")/game_lib.sh"
qrz=$1
mkdemo=$2
probe=$3
# The controller files sit beside the executable: links to the game in a
# folder of its own (beside the originals, so hard links work).
dir=$(mktemp -d -p "$(dirname "$qrz")" default.XXXXXX)
trap 'rm -rf "$dir"' EXIT
game_link "$qrz" "$dir" || exit 1
mkdir -p "$dir/data" "$dir/home"
"$mkdemo" "$dir/data" "$dir" >"$dir/mkdemo.log" 2>&1 || { echo "mkdemo failed"; cat "$dir/mkdemo.log"; exit 1; }

cd "$dir/data"
# The probe is not built with the sanitizers the game may carry.
XDG_RUNTIME_DIR=$dir/home HOME=$dir/home XDG_DOCUMENTS_DIR=$dir/home/Documents QRZ_FRAME_LOG=$dir/frames.log QRZ_PROBE_STOP=scene:30 \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" LD_PRELOAD=$probe "$dir/qrz" -nofrontend 2>run.err &
pid=$!
# The probe stops the game at the thirtieth frame of the race; the request to
# quit is taken as it goes on.
stopped=0
# Bounds in wall time, for a run that hangs: ten minutes to the race, two to
# the end, many times what a loaded machine takes.
for _ in $(seq 12000); do
  kill -0 "$pid" 2>/dev/null || break
  if grep -q '^State:.*T' "/proc/$pid/status" 2>/dev/null; then stopped=1; break; fi
  sleep 0.05
done
if [ $stopped -eq 1 ]; then
  kill -INT "$pid"
  kill -CONT "$pid"
fi
for _ in $(seq 2400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { echo "the game did not end after the quit request"; kill -KILL "$pid"; }
wait "$pid"
rc=$?
[ $stopped -eq 1 ] || echo "the game never reached the thirtieth frame of the race"

fail=0
[ $rc -eq 0 ] || { echo "exit code $rc, not 0"; fail=1; }
[ -f memory.TXT ] || { echo "no memory.TXT"; fail=1; }
if grep -q "OpenGL error" run.err; then echo "the gl back end met an OpenGL error"; fail=1; fi
frames=0
scenes=0
if [ -f "$dir/frames.log" ]; then
  frames=$(grep -c '^frame ' "$dir/frames.log")
  # A black window shows one colour; the race's picture (sky, road, cars)
  # shows many.
  scenes=$(awk '$1 == "frame" && $5 >= 16' "$dir/frames.log" | wc -l)
  if grep -q 'gl-error' "$dir/frames.log"; then
    echo "GL held an error at a swap:"; grep -m3 'gl-error' "$dir/frames.log"; fail=1
  fi
  if grep -q 'unreadable' "$dir/frames.log"; then echo "the probe could not read a frame"; fail=1; fi
  # Up to the first frame presented.
  starts=$(awk '$1 == "frame" { exit } $0 == "video start" { n++ } END { print n + 0 }' "$dir/frames.log")
  stops=$(awk '$1 == "frame" { exit } $0 == "video stop" { n++ } END { print n + 0 }' "$dir/frames.log")
  echo "the display's connection before the first frame: opened $starts times, closed $stops times"
  [ "$starts" -eq 1 ] && [ "$stops" -eq 0 ] || { echo "the display's connection was opened more than once"; fail=1; }
fi
echo "frames presented: $frames, showing the race: $scenes"
[ "$scenes" -ge 1 ] || { echo "no frame of the race was presented"; fail=1; }
[ $fail -eq 0 ] || { cat run.err; [ -f "$dir/frames.log" ] && tail -5 "$dir/frames.log"; }
[ $fail -eq 0 ] && echo "default run: 1 passed, 0 failed"
exit $fail
