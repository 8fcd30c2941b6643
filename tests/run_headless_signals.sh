#!/usr/bin/env bash
# Signals sent to a headless run of the game.
#   crash: a fault (SIGSEGV, SIGFPE) once the graphics device is up ends the game
#          with the crash report on stderr and exit code 2, and nothing faults
#          or hangs in the teardown after it.
#   quit:  Ctrl+C (SIGINT) or kill (SIGTERM) ends the game promptly through its
#          normal shutdown: exit code 0 and the memory report written, well
#          before a run left alone.
set -u
qrz=$1
mode=$2
dir=$(mktemp -d)
trap 'jobs -p | xargs -r kill -KILL 2>/dev/null; rm -rf "$dir"' EXIT
export XDG_RUNTIME_DIR=$dir HOME=$dir
cd "$dir"
fail=0
passed=0

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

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

# The GL driver is mapped once the graphics device has started (the graphics
# library's symbol pools are filled by then).
wait_for_graphics() {
  for _ in $(seq 600); do
    grep -qE '_dri\.so|libgallium' "/proc/$pid/maps" 2>/dev/null && return 0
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
  for sig in SEGV FPE; do
    start
    if ! wait_for_lock || ! wait_for_graphics; then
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
  # Two runs that get a signal and one left alone, side by side so that they
  # share the machine's load: the signal comes during the start-up, and the
  # intro pause (3.5 s) and the race (3 s) that the run left alone still has to
  # go through must be skipped.
  declare -A pids
  for run in INT TERM none; do
    mkdir -p "$dir/$run"
    (cd "$dir/$run" && XDG_RUNTIME_DIR=$dir/$run HOME=$dir/$run exec "$qrz" -nofrontend -nomovie 2>run.err) &
    pids[$run]=$!
  done
  declare -A ended
  for sig in INT TERM; do
    pid=${pids[$sig]}
    for _ in $(seq 600); do
      [ -e "$dir/$sig/qrz.exe_RUNNING_MUTEX.lock" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -"$sig" "$pid"
  done
  # Note when each one ends (a limit of two minutes for all).
  count=0
  for _ in $(seq 2400); do
    for run in INT TERM none; do
      if [ -z "${ended[$run]:-}" ] && ! kill -0 "${pids[$run]}" 2>/dev/null; then
        ended[$run]=$(now)
        count=$((count + 1))
      fi
    done
    [ $count -eq 3 ] && break
    sleep 0.05
  done
  for run in INT TERM none; do
    pid=${pids[$run]}
    if [ -z "${ended[$run]:-}" ]; then echo "$run: still running after two minutes"; ended[$run]=$(now); fi
    finish 1
    ok=ok
    [ $rc -eq 0 ] || { echo "$run: exit code $rc, not 0"; ok=no; }
    [ -f "$dir/$run/memory.TXT" ] || { echo "$run: no memory.TXT"; ok=no; }
    if [ "$run" != none ]; then
      grep -q "quit requested" "$dir/$run/run.err" || { echo "SIG$run: the request was not noted"; ok=no; }
    fi
    [ $ok = ok ] || cat "$dir/$run/run.err"
    check $ok "$run: run failed"
  done
  for sig in INT TERM; do
    ahead=$(elapsed "${ended[$sig]}" "${ended[none]}")
    echo "SIG$sig: ended ${ahead}s before the run left alone"
    awk -v t="$ahead" 'BEGIN { exit !(t >= 3) }'
    check "$([ $? -eq 0 ] && echo ok)" "SIG$sig: ended only ${ahead}s before the run left alone"
  done
  ;;
*)
  echo "usage: $0 qrz crash|quit"; exit 2
  ;;
esac

[ $fail -eq 0 ] && echo "headless $mode: $passed passed, 0 failed"
exit $fail
