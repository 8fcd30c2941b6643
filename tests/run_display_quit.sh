#!/usr/bin/env bash
# With a display (a virtual X server), a quit request (SIGTERM, SIGINT) while
# the game's crash box is open ends the game at once with the crash's exit
# code 2 and takes the box from the screen: a player's Ctrl+C or a window
# manager's kill is never left waiting on a box nobody reads. The box is the
# one a fault (here a SIGSEGV sent to the game in the menus of the demo data)
# raises on a screen.
# Skipped (77) without xvfb-run and xwininfo (packages xvfb, x11-utils).
set -u
# shellcheck source=display_lib.sh
. "$(dirname "$0")/display_lib.sh"
display_enter "$0" "${1:-}" "${2:-}"
fail=0
passed=0
caption="Tarvex Brakhan 2 (exception error)"
shown() { xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\""; }
for sig in TERM INT; do
  rm -f run.err
  XDG_RUNTIME_DIR=$dir/run HOME=$dir/run XDG_DOCUMENTS_DIR=$dir/run/Documents "$dir/qrz" -nomovie 2>run.err &
  pid=$!
  # The menus are up once the graphics are and a while has passed.
  if ! display_graphics_up "$pid"; then
    echo "SIG$sig: the game never started its graphics"; cat run.err; kill -KILL "$pid" 2>/dev/null; wait "$pid"; fail=1; continue
  fi
  sleep 1
  kill -SEGV "$pid"
  for _ in $(seq 1200); do
    shown && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! shown; then
    kill -KILL "$pid" 2>/dev/null; wait "$pid"
    if grep -q "$caption" run.err && ! grep -q "Version:" run.err; then
      # SDL draws its box with the server's core fonts (xfonts-base).
      echo "SDL cannot show a box on this X server: skipped"; exit 77
    fi
    echo "SIG$sig: no crash box was shown"; cat run.err; fail=1; continue
  fi
  ok=ok
  kill -"$sig" "$pid"
  # Left alone the box would wait minutes: the request ends the game at once.
  display_wait_end "$pid" 10
  [ $rc -ne 124 ] || { echo "SIG$sig: the game still waits 10 s after the request"; ok=no; }
  [ $rc -eq 2 ] || { echo "SIG$sig: exit code $rc, not 2"; ok=no; }
  grep -q "quit requested" run.err || { echo "SIG$sig: the request was not noted"; ok=no; }
  grep -q "Version: 225" run.err || { echo "SIG$sig: no crash report on stderr"; ok=no; }
  # Nothing of the box is left on the screen.
  for _ in $(seq 200); do shown || break; sleep 0.05; done
  if shown; then echo "SIG$sig: the box is still on the screen"; ok=no; fi
  [ $ok = ok ] || cat run.err
  if [ $ok = ok ]; then passed=$((passed + 1)); else fail=1; fi
  shown && { echo "a box is left on the screen: the rest is not run"; break; }
done
[ $fail -eq 0 ] && echo "quit with the crash box open: $passed passed, 0 failed"
exit $fail
