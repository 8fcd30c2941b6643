#!/usr/bin/env bash
# Signals sent to a headless run of the game.
#   crash: a fault (SIGSEGV, SIGFPE, and SIGABRT as the C library's heap checks
#          raise it) once the graphics device is up ends the game with the
#          crash report on stderr and exit code 2, and nothing faults or hangs
#          in the teardown after it; a request to quit during that teardown
#          ends it at once, still with code 2.
#   quit:  Ctrl+C (SIGINT) or kill (SIGTERM) ends the game promptly through its
#          normal shutdown: exit code 0, the memory report written, the request
#          noted. Promptly is counted in the game's own steps and frames, not
#          seconds: a request during the start-up runs no step after the one
#          under way (the game notes each step as it begins, on the print
#          channel "startup") and no race (no frame of it is presented), and one
#          during the race ends it with at most the frame under way. A probe
#          loaded into the game (tests/support/FrameProbe.cpp) notes its frames
#          and stops it (SIGSTOP) at a known point: as the program is loaded,
#          before its own constructors and main (the request is kept and ends
#          the start-up before its first step), once its window is made, or
#          after the third frame of the race; the signal is sent to the stopped
#          game, which takes it as it goes on (SIGCONT). Earlier still, a stop
#          named in LD_AUDIT (tests/support/LoaderStop.c) holds the game while
#          the dynamic loader has not yet mapped its libraries: started as a
#          player starts it (the launcher qrz), a request sent then is kept
#          too. The launcher itself runs the program beside it with Ctrl+C and
#          kill held back (a stand-in program shows them held and pending),
#          the command line, environment and exit status as they were, and
#          says so with code 127 when the program is missing. Across the
#          start-up of a run without the menus (nor the loading screen's
#          wait), the signal goes as soon as the step of a given name is seen
#          beginning on the game's standard error (the game may be a step or
#          two further by then: the step it lands in is said). The game runs
#          on the demo data.
set -u
# shellcheck source=display_lib.sh
. "$(dirname "$0")/display_lib.sh"
qrz=$1
mode=$2
mkdemo=${3:-}
probe=${4:-}
loaderstop=${5:-}
dir=$(mktemp -d)
trap 'jobs -p | xargs -r kill -KILL 2>/dev/null; rm -rf "$dir"' EXIT
export XDG_RUNTIME_DIR=$dir HOME=$dir XDG_DOCUMENTS_DIR=$dir/Documents
cd "$dir"
fail=0
passed=0

# Starts the game in the background; sets pid.
start() {
  rm -f memory.TXT "$dir/qrz.exe_RUNNING_MUTEX.lock"
  "$qrz" -nofrontend -nomovie 2>run.err &
  pid=$!
}

wait_for_lock() {
  for _ in $(seq 300); do
    [ -e "$dir/qrz.exe_RUNNING_MUTEX.lock" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}


# Waits for the game with a limit; sets rc (124 when it had to be killed).
finish() {
  local limit=$1
  for _ in $(seq $((limit * 20))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid"
    rc=124
  else
    wait "$pid"
    rc=$?
  fi
}

check() {
  if [ "$1" = ok ]; then passed=$((passed + 1)); else echo "$2"; fail=1; fi
}

case $mode in
crash)
  # A crash skips the shutdown of the subsystems, so what they hold is never
  # given back: no leak report for these runs.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
  for sig in SEGV FPE ABRT; do
    start
    if ! wait_for_lock || ! display_graphics_up "$pid"; then
      echo "SIG$sig: the game never started its graphics"; cat run.err; fail=1; kill -KILL "$pid" 2>/dev/null; wait "$pid"; continue
    fi
    sleep 0.5
    kill -"$sig" "$pid"
    finish 60
    ok=ok
    [ $rc -eq 2 ] || { echo "SIG$sig: exit code $rc, not 2"; ok=no; }
    grep -q "Tarvex Brakhan 2 (exception error)" run.err || { echo "SIG$sig: no crash report"; ok=no; }
    grep -q "Version: 225" run.err || { echo "SIG$sig: the report lacks its version line"; ok=no; }
    # The signal can land while the allocator or another lock is held; the
    # teardown may then wait on it and the watchdog ends the run (still with
    # code 2). A second fault in the teardown is the failure.
    if grep -q "teardown after the crash faulted" run.err; then echo "SIG$sig: the teardown after the report faulted"; ok=no; fi
    if grep -q "AddressSanitizer\|runtime error" run.err; then echo "SIG$sig: a sanitizer spoke up"; ok=no; fi
    [ $ok = ok ] || cat run.err
    check $ok "SIG$sig: crash run failed"
  done
  ;;
quit)
  [ -x "$mkdemo" ] && [ -f "$probe" ] && [ -f "$loaderstop" ] || { echo "usage: $0 qrz quit mkdemo probe loader-stop"; exit 2; }
  # The launcher on its own, with stand-ins for the game's program beside it.
  launch=$dir/launch
  mkdir -p "$launch"
  cp "$qrz" "$launch/qrz"
  "$launch/qrz" -nomovie 2>launch.err
  rc=$?
  ok=ok
  [ $rc -eq 127 ] || { echo "launcher without the game: exit code $rc, not 127"; ok=no; }
  grep -qF "$launch/qrz-game" launch.err || { echo "launcher without the game: the missing program is not named"; ok=no; }
  [ $ok = ok ] || cat launch.err
  check $ok "the launcher without the game's program: failed"
  # Held back across the exec: INT (bit 2) and TERM (bit 15) of the mask, and
  # sent then, pending rather than ending it. A program that only waits
  # stands in for the game; the same program started by this shell shows
  # that the launcher held them.
  held() { local m; m=$(awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null); [ -n "$m" ] && (( (0x$m & 0x4002) == 0x4002 )); }
  # Waits until the process runs the stand-in (the shell's own fork may hold
  # signals for a moment before it execs).
  runs_standin() {
    for _ in $(seq 600); do
      [ "$(readlink "/proc/$pid/exe")" = "$launch/qrz-game" ] && return 0
      sleep 0.05
    done
    return 1
  }
  cp -L "$(command -v sleep)" "$launch/qrz-game"
  "$launch/qrz-game" 600 &
  pid=$!
  runs_standin && held $pid SigBlk && { echo "this shell's programs start with SIGINT and SIGTERM blocked: the launcher cannot be checked"; fail=1; }
  kill -KILL $pid; wait $pid 2>/dev/null
  (QRZ_LAUNCH_MARK=passed exec -a "started as qrz" "$launch/qrz" 600) &
  pid=$!
  ok=ok
  runs_standin || { echo "the launcher did not run the program beside it"; ok=no; }
  held $pid SigBlk || { echo "launched program: SIGINT and SIGTERM are not blocked ($(grep SigBlk "/proc/$pid/status" 2>/dev/null))"; ok=no; }
  # A signal held back is pending once kill returns.
  kill -TERM $pid 2>/dev/null; kill -INT $pid 2>/dev/null
  held $pid ShdPnd || { echo "launched program: SIGINT and SIGTERM are not pending ($(grep ShdPnd "/proc/$pid/status" 2>/dev/null))"; ok=no; }
  case $(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) in
    ""|Z|X) echo "launched program: ended by a signal it should hold"; ok=no ;;
  esac
  [ "$(tr '\0' '|' <"/proc/$pid/cmdline" 2>/dev/null)" = "started as qrz|600|" ] ||
    { echo "launched program: command line $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"; ok=no; }
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "QRZ_LAUNCH_MARK=passed" || { echo "launched program: the environment was not passed on"; ok=no; }
  kill -KILL $pid 2>/dev/null; wait $pid 2>/dev/null
  cp -L /bin/sh "$launch/qrz-game"
  "$launch/qrz" -c 'exit 7'
  rc=$?
  [ $rc -eq 7 ] || { echo "launched program: exit code $rc, not its own 7"; ok=no; }
  [ $ok = ok ] && echo "the launcher: SIGINT and SIGTERM held across the exec and kept pending; command line, environment and exit code passed on"
  check $ok "the launcher: failed"

  # The controller files sit beside the executable: links to the game in a
  # folder of its own (beside the originals, so hard links work).
  game=$(mktemp -d -p "$(dirname "$qrz")" quit.XXXXXX)
  trap 'jobs -p | xargs -r kill -KILL 2>/dev/null; rm -rf "$dir" "$game"' EXIT
  game_link "$qrz" "$game" || exit 1
  "$mkdemo" "$dir/data" "$game" >"$dir/mkdemo.log" 2>&1 || { echo "mkdemo failed"; cat "$dir/mkdemo.log"; exit 1; }
  cd "$dir/data"
  # Frames presented so far, and those showing the race (many colours).
  frames() { awk '$1 == "frame"' frames.log 2>/dev/null | wc -l; }
  scenes() { awk '$1 == "frame" && $5 >= 16' frames.log 2>/dev/null | wc -l; }
  stopped() { [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = T ]; }
  # Up to two minutes for the game to stop where it was asked to; false when
  # it ended or never got there.
  await_stop() {
    local _
    for _ in $(seq 2400); do
      stopped && return 0
      kill -0 "$pid" 2>/dev/null || return 1
      sleep 0.05
    done
    return 1
  }
  for sig in INT TERM; do
    for when in start-up race; do
      rm -f memory.TXT frames.log run.err
      stop=window
      [ $when = race ] && stop=scene:3
      QRZ_FRAME_LOG=$dir/data/frames.log QRZ_PROBE_STOP=$stop ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
        LD_PRELOAD=$probe "$game/qrz" 2>run.err &
      pid=$!
      ready=no
      await_stop && ready=yes
      ok=ok
      if [ $ready = no ]; then
        echo "SIG$sig in the $when: the game never stopped there"; ok=no; kill -KILL "$pid" 2>/dev/null; wait "$pid"
      else
        before=$(frames)
        kill -"$sig" "$pid"
        kill -CONT "$pid"
        finish 120
        after=$(( $(frames) - before ))
        [ $rc -eq 0 ] || { echo "SIG$sig in the $when: exit code $rc, not 0"; ok=no; }
        [ -f memory.TXT ] || { echo "SIG$sig in the $when: no memory.TXT"; ok=no; }
        grep -q "quit requested" run.err || { echo "SIG$sig in the $when: the request was not noted"; ok=no; }
        if [ $when = start-up ]; then
          [ "$(scenes)" -eq 0 ] || { echo "SIG$sig in the start-up: the race ran anyway ($(scenes) frames of it)"; ok=no; }
        else
          [ $after -le 1 ] || { echo "SIG$sig in the race: $after frames presented after the request"; ok=no; }
        fi
        echo "SIG$sig in the $when: $before frames before the request, $after after"
      fi
      [ $ok = ok ] || cat run.err
      check $ok "SIG$sig in the $when: run failed"
    done
  done
  # Before main: the game stopped while the dynamic loader is at work (none
  # of its libraries mapped yet, nothing of the game run), or by the probe as
  # it is loaded (the libraries loaded, the game's own static constructors
  # and main not run). The request sent then is kept and taken at the
  # start-up's first step: no step runs, and the game still ends through its
  # normal shutdown. The game's program started on its own takes it as well
  # from the probe's stop on.
  for run in "TERM loader qrz" "INT loader qrz" "TERM load qrz" "INT load qrz" "TERM load qrz-game"; do
    set -- $run
    sig=$1 at=$2 exe=$3
    what="SIG$sig before main ($at, $exe)"
    rm -f memory.TXT run.err
    if [ $at = loader ]; then stops=(LD_AUDIT="$loaderstop"); else stops=(QRZ_PROBE_STOP=load LD_PRELOAD="$probe"); fi
    env "${stops[@]}" PRINT_CHANNEL=startup PRINT_DEVICE=debugger \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
      "$game/$exe" -nofrontend -nomovie -nofrustration 2>run.err &
    pid=$!
    ready=no
    await_stop && ready=yes
    ok=ok
    if [ $ready = no ]; then
      echo "$what: the game never stopped there"; ok=no; kill -KILL "$pid" 2>/dev/null; wait "$pid"
    else
      kill -"$sig" "$pid"
      kill -CONT "$pid"
      finish 120
      [ $rc -eq 0 ] || { echo "$what: exit code $rc, not 0"; ok=no; }
      [ -f memory.TXT ] || { echo "$what: no memory.TXT"; ok=no; }
      grep -q "quit requested" run.err || { echo "$what: the request was not noted"; ok=no; }
      # A step is noted as it begins, then refused.
      begun=$(sed -n 's/^start-up step \([0-9]*\): .* ([0-9]* ms)$/\1/p' run.err)
      refused=$(sed -n 's/^start-up step \([0-9]*\): not run.*/\1/p' run.err)
      ran=$(comm -23 <(printf '%s\n' $begun | sort) <(printf '%s\n' $refused | sort) | grep -c .)
      [ "$ran" -eq 0 ] || { echo "$what: $ran start-up steps ran"; ok=no; }
      [ "$refused" = 1 ] || { echo "$what: the request was not taken at the first step"; ok=no; }
      echo "$what: steps begun $(printf '%s ' $begun)($ran run, refused from step $(printf '%s' $refused))"
    fi
    [ $ok = ok ] || cat run.err
    check $ok "$what: run failed"
  done
  # Steps across the start-up, by name: the subsystems' starts (the first, the
  # one that makes the window and the graphics device, the sound's, the last),
  # the loading screen, the late loading, the first player's profile and the
  # race's load (the in-game test of the quit requests asks at every step).
  steps=("Init of slot 0 " "Init of slot 3 " "Init of slot 19 " "Init of slot 34 " "loading screen"
         "PostInit of slot 0 " "PostInit of slot 19 " "last profile" "race load")
  n=0
  for step in "${steps[@]}"; do
    n=$((n + 1))
    sig=TERM
    [ $((n % 2)) -eq 0 ] && sig=INT
    rm -f memory.TXT frames.log run.err
    rm -f errpipe && mkfifo errpipe
    QRZ_FRAME_LOG=$dir/data/frames.log PRINT_CHANNEL=startup PRINT_DEVICE=debugger \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" LD_PRELOAD=$probe \
      "$game/qrz" -nofrontend -nomovie -nofrustration 2>errpipe &
    pid=$!
    # Copies the game's standard error and sends the signal once the step is seen.
    (
      sent=no
      while IFS= read -r line; do
        printf '%s\n' "$line" >>run.err
        if [ $sent = no ] && [[ $line == "start-up step "[0-9]*": $step"* ]]; then
          kill -$sig "$pid" 2>/dev/null
          sent=yes
        fi
      done
    ) <errpipe &
    reader=$!
    finish 120
    wait $reader
    ok=ok
    [ $rc -eq 0 ] || { echo "SIG$sig at \"$step\": exit code $rc, not 0"; ok=no; }
    [ -f memory.TXT ] || { echo "SIG$sig at \"$step\": no memory.TXT"; ok=no; }
    if ! grep -q "quit requested" run.err; then
      echo "SIG$sig at \"$step\": the step never came or the request was not noted"; ok=no
    else
      # The step the request landed in, and every step begun after it: none of
      # them may run.
      landed=$(sed -n '/quit requested/q; s/^start-up step \([0-9]*\): \(.*\) ([0-9]* ms)$/\1 \2/p' run.err | tail -1)
      begun=$(sed -n '/quit requested/,$ s/^start-up step \([0-9]*\): .* ([0-9]* ms)$/\1/p' run.err)
      refused=$(sed -n '/quit requested/,$ s/^start-up step \([0-9]*\): not run.*/\1/p' run.err)
      ran=$(comm -23 <(printf '%s\n' $begun | sort) <(printf '%s\n' $refused | sort) | grep -c .)
      [ "$ran" -eq 0 ] || { echo "SIG$sig at \"$step\": $ran steps ran after the request"; ok=no; }
      echo "SIG$sig at \"$step\": landed in step $landed; steps begun after it: $(printf '%s ' $begun)($ran run)"
    fi
    [ $ok = ok ] || cat run.err
    check $ok "SIG$sig at \"$step\": run failed"
  done
  ;;
*)
  echo "usage: $0 qrz crash | $0 qrz quit mkdemo probe loader-stop"; exit 2
  ;;
esac

[ $fail -eq 0 ] && echo "headless $mode: $passed passed, 0 failed"
exit $fail
