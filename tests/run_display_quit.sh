#!/usr/bin/env bash
# With a display (a virtual X server), a quit request (SIGTERM, SIGINT) while a
# message box is open closes the box with its cancel answer and ends the game
# through its normal shutdown: exit code 0, the memory report written, the
# box's text reported on stderr and the box gone from the screen. The box
# is the assertion box the engine sound raises at start-up in a folder
# without the game's data (no audio car table).
# Skipped (77) without xvfb-run and xwininfo (packages xvfb, x11-utils).
set -u
qrz=$1
for tool in xvfb-run xwininfo; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done

if [ -z "${QRZ_IN_XVFB:-}" ]; then
  # A link to the game in a folder of its own, away from the build's data
  # (beside the original, so a hard link works).
  dir=$(mktemp -d -p "$(dirname "$qrz")" display.XXXXXX)
  trap 'rm -rf "$dir"' EXIT
  ln "$qrz" "$dir/qrz" 2>/dev/null || cp "$qrz" "$dir/qrz"
  mkdir -p "$dir/run"
  # A real display: SDL's own driver, not the headless one. The X and D-Bus
  # client libraries keep blocks to the end of the process: no leak report.
  unset SDL_VIDEODRIVER
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
  QRZ_IN_XVFB=$dir xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$qrz"
  exit $?
fi

dir=$QRZ_IN_XVFB
cd "$dir/run"
fail=0
passed=0
shown() { xwininfo -root -tree 2>/dev/null | grep -q '"VQAssert - Assertion Failed"'; }
for sig in TERM INT; do
  rm -f memory.TXT run.err
  XDG_RUNTIME_DIR=$dir/run HOME=$dir/run "$dir/qrz" -nofrontend -nomovie 2>run.err &
  pid=$!
  # The box's window comes up; a box SDL cannot show is reported on stderr.
  for _ in $(seq 1200); do
    shown && break
    grep -q "VQAssert - Assertion Failed" run.err && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! shown; then
    kill -KILL "$pid" 2>/dev/null; wait "$pid"
    if grep -q "VQAssert - Assertion Failed" run.err; then
      # SDL draws its box with the server's core fonts (xfonts-base).
      echo "SDL cannot show a box on this X server: skipped"; exit 77
    fi
    echo "SIG$sig: no box was shown"; cat run.err; fail=1; continue
  fi
  ok=ok
  kill -"$sig" "$pid"
  # Left alone the box would wait for ever: the game must end by itself.
  for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "SIG$sig: the game still waits a minute after the request"; ok=no
    kill -KILL "$pid"; wait "$pid"; rc=124
  else
    wait "$pid"; rc=$?
  fi
  [ $rc -eq 0 ] || { echo "SIG$sig: exit code $rc, not 0"; ok=no; }
  [ -f memory.TXT ] || { echo "SIG$sig: no memory.TXT"; ok=no; }
  grep -q "quit requested" run.err || { echo "SIG$sig: the request was not noted"; ok=no; }
  grep -q "VQAssert - Assertion Failed" run.err || { echo "SIG$sig: the box's text was not reported"; ok=no; }
  # Nothing of the box is left on the screen.
  for _ in $(seq 200); do shown || break; sleep 0.05; done
  if shown; then echo "SIG$sig: the box is still on the screen"; ok=no; fi
  [ $ok = ok ] || cat run.err
  if [ $ok = ok ]; then passed=$((passed + 1)); else fail=1; fi
  # A box left behind by a failed run goes with the server; the next run
  # needs the screen clear.
  shown && { echo "a box is left on the screen: the rest is not run"; break; }
done
[ $fail -eq 0 ] && echo "quit with a box open: $passed passed, 0 failed"
exit $fail
