#!/usr/bin/env bash
# A command line the game cannot use in part, on the demo data: `qrz
# -nofrontend -nomovie -aicars 0 -car NOPE -bogus` names the car with the
# cars there are and the unknown option, each on one line of standard error
# and the same lines in the game's log (qrz.log), and still runs the race to
# its end in the car, and with the exit code, of the same race without the
# two (run beside it at once: it says nothing but its results and writes no
# log). The races are alone on the road and end by themselves.
set -u
# shellcheck source=game_lib.sh
. "$(dirname "$0")/game_lib.sh"
qrz=$1
mkdemo=$2
# The controller files sit beside the executable: links to the game in a
# folder of its own (beside the originals, so hard links work).
dir=$(mktemp -d -p "$(dirname "$qrz")" options.XXXXXX)
trap 'rm -rf "$dir"' EXIT
game_link "$qrz" "$dir" || exit 1
mkdir -p "$dir/plain"
"$mkdemo" "$dir/plain" "$dir" >"$dir/mkdemo.log" 2>&1 || { echo "mkdemo failed"; cat "$dir/mkdemo.log"; exit 1; }
cp -r "$dir/plain" "$dir/unknown"

# One race in a data folder with a home of its own, in the background; the
# exit code goes to rc there. A race still running after twenty minutes (ten
# times what a loaded machine takes) has its car stuck for good.
start() {
  local data=$1
  shift
  local home=$data.home
  mkdir -p "$home"
  (cd "$data" && XDG_RUNTIME_DIR=$home HOME=$home XDG_DOCUMENTS_DIR=$home/Documents \
     timeout 1200 "$dir/qrz" -nofrontend -nomovie -aicars 0 "$@" 2>run.err; echo $? > rc) &
}
start "$dir/plain"
plain=$!
start "$dir/unknown" -car NOPE -bogus
unknown=$!
wait "$plain" "$unknown"

fail=0
rc_plain=$(cat "$dir/plain/rc")
rc_unknown=$(cat "$dir/unknown/rc")
[ "$rc_plain" -ne 124 ] && [ "$rc_unknown" -ne 124 ] || echo "a race had not ended after twenty minutes"
[ "$rc_plain" -eq 0 ] || { echo "the race without the unknown words: exit code $rc_plain, not 0"; fail=1; }
[ "$rc_unknown" -eq "$rc_plain" ] || { echo "exit code $rc_unknown with the unknown words, $rc_plain without"; fail=1; }

# The player's car on the results page: the column after the driver's name.
carOf() { sed -nE 's/^qrz: +1\. .{16} (.{16}) .*$/\1/p' "$1/run.err" | sed 's/ *$//'; }
car_plain=$(carOf "$dir/plain")
car_unknown=$(carOf "$dir/unknown")
[ -n "$car_plain" ] || { echo "the race without the unknown words has no results"; cat "$dir/plain/run.err"; fail=1; }
[ "$car_unknown" = "$car_plain" ] ||
  { echo "with -car NOPE the player raced \"$car_unknown\", without it \"$car_plain\""; fail=1; }

# The car named, with every car of the demo data, once in each place.
cars=$(sed -nE 's/^name *= *([^[:space:]]+).*$/\1/p' "$dir/plain/CARS/Cars.ini")
[ -n "$cars" ] || { echo "no car names in the demo's CARS/Cars.ini"; fail=1; }
for where in run.err qrz.log; do
  file=$dir/unknown/$where
  n=$(grep -c 'no car "NOPE"' "$file" 2>/dev/null)
  [ "${n:-0}" -eq 1 ] || { echo "the car NOPE is named on ${n:-0} lines of $where, not 1"; fail=1; }
  line=$(grep 'no car "NOPE"' "$file" 2>/dev/null | head -1)
  for car in $cars; do
    case "$line" in *"$car"*) ;; *) echo "$where: the car $car is not among the names given: $line"; fail=1 ;; esac
  done
  n=$(grep -c 'unknown option "-bogus"' "$file" 2>/dev/null)
  [ "${n:-0}" -eq 1 ] || { echo "-bogus is named on ${n:-0} lines of $where, not 1"; fail=1; }
done
# Nothing else is said: the program's own path and the car's name as a
# word of the command line are not options the game fails to know.
others=$(grep -v -e '^qrz: results$' -e '^qrz: +[0-9]+\. ' -E "$dir/unknown/run.err" |
         grep -v -F -e 'no car "NOPE"' -e 'unknown option "-bogus"')
[ -z "$others" ] || { echo "the race with the unknown words said more:"; echo "$others"; fail=1; }
others=$(grep -v -e '^qrz: results$' -e '^qrz: +[0-9]+\. ' -E "$dir/plain/run.err")
[ -z "$others" ] || { echo "the race without them said:"; echo "$others"; fail=1; }
[ ! -e "$dir/plain/qrz.log" ] || { echo "the race without the unknown words wrote qrz.log"; fail=1; }
[ $fail -eq 0 ] || { cat "$dir/unknown/run.err"; cat "$dir/unknown/qrz.log" 2>/dev/null; }
[ $fail -eq 0 ] && echo "unknown command-line words: 1 passed, 0 failed"
exit $fail
