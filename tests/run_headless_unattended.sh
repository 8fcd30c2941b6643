#!/usr/bin/env bash
# An unattended headless run with no game data and a 70 KB
# "Controllers\definitions.ini" that does not fit the ini file class: each
# is named on standard error, none through an assertion box, and the run
# carries on and ends normally (exit code 0, memory report written).
set -u
# shellcheck source=game_lib.sh
. "$(dirname "$0")/game_lib.sh"
qrz=$1
# The controller files sit beside the executable: links to the game in a
# folder of its own (beside the originals, so hard links work).
dir=$(mktemp -d -p "$(dirname "$qrz")" unattended.XXXXXX)
trap 'rm -rf "$dir"' EXIT
game_link "$qrz" "$dir" || exit 1
mkdir -p "$dir/Controllers" "$dir/run"
{
  printf '[Definitions]\r\n'
  for i in $(seq 1100); do printf '; padding line %05d so that the file outgrows its memory class\r\n' "$i"; done
} > "$dir/Controllers/definitions.ini"
size=$(stat -c %s "$dir/Controllers/definitions.ini")
[ "$size" -gt 70000 ] || { echo "definitions.ini is only $size bytes"; exit 1; }

cd "$dir/run"
XDG_RUNTIME_DIR=$dir/run HOME=$dir/run XDG_DOCUMENTS_DIR=$dir/run/Documents "$dir/qrz" -nofrontend -nomovie 2>run.err
rc=$?

fail=0
[ $rc -eq 0 ] || { echo "exit code $rc, not 0"; fail=1; }
grep -q "Assertion Failed" run.err && { echo "an assertion box was shown for data"; fail=1; }
grep -q "definitions.ini: cannot be read" run.err || { echo "definitions.ini is not named"; fail=1; }
[ -f memory.TXT ] || { echo "no memory.TXT"; fail=1; }
[ $fail -eq 0 ] || cat run.err
[ $fail -eq 0 ] && echo "unattended run with warnings: 1 passed, 0 failed"
exit $fail
