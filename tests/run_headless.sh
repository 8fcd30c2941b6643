#!/usr/bin/env bash
# Runs the game headless from the command line: one whole race with the stub
# front end, a second instance refused meanwhile, the memory report at exit.
set -u
qrz=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_RUNTIME_DIR=$dir HOME=$dir XDG_DOCUMENTS_DIR=$dir/Documents
cd "$dir"

"$qrz" -nofrontend -nomovie 2>first.err &
first=$!
# Let the first instance take the lock, then try a second one (a minute at
# most: a loaded machine starts the game slowly).
for _ in $(seq 600); do [ -e "$dir/qrz.exe_RUNNING_MUTEX.lock" ] && break; sleep 0.1; done
sleep 0.5
"$qrz" -nofrontend -nomovie 2>second.err
second=$?
wait $first
first_rc=$?

fail=0
[ $first_rc -eq 0 ] || { echo "first run exited with $first_rc"; cat first.err; fail=1; }
[ $second -eq 1 ] || { echo "second instance exited with $second"; fail=1; }
grep -q "Tarvex is already running." second.err || { echo "second instance did not say it was refused"; cat second.err; fail=1; }
[ -f memory.TXT ] || { echo "no memory.TXT"; fail=1; }
if [ -f memory.TXT ]; then
  head -c 10 memory.TXT | od -c | head -2 | grep -q 'M   E   M   C   O   U   N   T  \\r  \\n' || { echo "memory.TXT does not start with MEMCOUNT CR LF"; head -3 memory.TXT | od -c | head; fail=1; }
  grep -q "Not initialized" memory.TXT || { echo "memory.TXT lacks the empty classes"; fail=1; }
fi
# The graphics start writes the device's texture settings into the save folder.
texconv=$(find "$dir/Documents" -name TexConv.ini 2>/dev/null | head -1)
{ [ -n "$texconv" ] && grep -q "mMaxTextureWidth" "$texconv"; } || { echo "no TexConv.ini with the texture settings in the save folder"; fail=1; }
[ $fail -eq 0 ] && echo "headless run: 1 passed, 0 failed"
exit $fail
