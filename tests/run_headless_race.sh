#!/usr/bin/env bash
# An unattended race on the demo data: `qrz -nofrontend -nomovie` with no
# display answers the grid, the results and the end-of-race menu with their
# default buttons, the AI drives the player's car, and the run ends by itself
# with exit code 0 and the results on standard error. Run twice, at once:
#  - on the demo data as made, with rivals, police and traffic on the road
#    (a player's car left stuck among them never finishes, and the run is
#    stopped after eight minutes): the race is finished, nothing else is
#    said and no log is written;
#  - on a copy with damaged files and a command line the game cannot use in
#    part (a car it does not have, an unknown option, a count that is not a
#    number): each is named on exactly one line of standard error (the car
#    with the cars there are), the same lines are in the game's log
#    (qrz.log), and the race is still run to its end.
set -u
# shellcheck source=game_lib.sh
. "$(dirname "$0")/game_lib.sh"
qrz=$1
mkdemo=$2
# The controller files sit beside the executable: links to the game in a
# folder of its own (beside the originals, so hard links work).
dir=$(mktemp -d -p "$(dirname "$qrz")" race.XXXXXX)
trap 'rm -rf "$dir"' EXIT
game_link "$qrz" "$dir" || exit 1
mkdir -p "$dir/data"
"$mkdemo" "$dir/data" "$dir" >"$dir/mkdemo.log" 2>&1 || { echo "mkdemo failed"; cat "$dir/mkdemo.log"; exit 1; }
cp -r "$dir/data" "$dir/damaged"

fail=0
# One run in a data folder, with a home of its own, started in the
# background; finish checks its exit code and the standard error it kept in
# run.err there. The two runs race at once: each takes its minutes of the
# game's own real time, most of it waiting. A race still running after twenty
# minutes (ten times what a loaded machine takes) has a car stuck for good.
start() {
  local data=$1 lastprof=$2
  shift 2
  local home=$data.home
  rm -rf "$home" && mkdir -p "$home"
  if [ -n "$lastprof" ]; then
    # The save folder's last profile names one that is not there.
    local save="$home/Documents/QX Games/Tarvex Brakhan 2 (DEMO)"
    mkdir -p "$save" && printf '[lastprof]\r\nprof=%s\r\n' "$lastprof" > "$save/lastprof.ini"
  fi
  (cd "$data" && XDG_RUNTIME_DIR=$home HOME=$home XDG_DOCUMENTS_DIR=$home/Documents exec timeout 1200 "$dir/qrz" -nofrontend -nomovie "$@" 2>run.err) &
  pid=$!
}
finish() {
  local data=$1
  wait "$2"
  local rc=$?
  [ $rc -ne 124 ] || echo "$data: the race had not ended after twenty minutes"
  [ $rc -eq 0 ] || { echo "$data: exit code $rc, not 0"; cat "$data/run.err"; fail=1; }
  grep -q '^qrz: results$' "$data/run.err" || { echo "$data: no results printed"; cat "$data/run.err"; fail=1; }
  # A finished race gives the player a time (mm:ss.hh) on the results page.
  grep -Eq '^qrz: +1\. .*([0-9][0-9]:[0-9][0-9]\.[0-9][0-9]|Busted)' "$data/run.err" ||
    { echo "$data: the player's race has no time"; cat "$data/run.err"; fail=1; }
  # Every racer listed has a driver's name: the player races under the
  # default player's name, as after the menus.
  grep -Eq '^qrz: +[0-9]+\.  ' "$data/run.err" && { echo "$data: a results line without a name"; cat "$data/run.err"; fail=1; }
  [ -f "$data/memory.TXT" ] || { echo "$data: no memory.TXT"; fail=1; }
}

start "$dir/data" "" -aicars 5 -aicops 3 -traffic
demo=$pid

# Damage: empty, cut short, garbage, missing, and a last profile that is not
# there. Each file is named once, as this system writes paths.
d=$dir/damaged
: > "$d/AUDIO/SFX/Gen.bnk"
head -c 40 "$dir/data/AUDIO/SPEECH/english/events.evt" > "$d/AUDIO/SPEECH/english/events.evt"
printf 'garbage \x01\x02\x03 no ini here\n' > "$d/AI/AIChaseDefs.ini"
rm "$d/AUDIO/MUSIC/music.ini"
: > "$d/AUDIO/SFX/volumes.ini"
rm "$d/FRONTEND/Editor.ffn"
printf 'garbage \x01\x02\x03 no level here' > "$d/TRACKS/Demo/level00/level.dat"
: > "$d/AUDIO/SFX/car.ini"
head -c 2000 "$dir/data/AUDIO/SFX/cartable.viv" > "$d/AUDIO/SFX/cartable.viv"
head -c 100 "$dir/data/CARS/skidmarks.fsh" > "$d/CARS/skidmarks.fsh"
printf 'garbage \x01\x02\x03 no particles here' > "$d/Particle/particle.mpb"
head -c 5000 "$dir/data/TEXT/unicodeText.ENG" > "$d/TEXT/unicodeText.ENG"
# The racers' file cut in the middle of its last line, and the font list
# after its first font.
racers=AI/AIRacers.ini
head -c $(($(grep -b -o HonkCollision4 "$dir/data/$racers" | tail -1 | cut -d: -f1) + 8)) "$dir/data/$racers" > "$d/$racers"
sed '/^\[font1\]/,$d' "$dir/data/FRONTEND/fonts.ini" > "$d/FRONTEND/fonts.ini"
start "$d" Ghost -car NOPE -bogus -money 5x
damagedrun=$pid

finish "$dir/data" "$demo"
others=$(grep -v '^qrz: ' "$dir/data/run.err")
[ -z "$others" ] || { echo "the demo data made the game say:"; echo "$others"; fail=1; }
[ ! -e "$dir/data/qrz.log" ] || { echo "a run with nothing to say wrote qrz.log"; fail=1; }

finish "$d" "$damagedrun"
damaged=(AUDIO/SFX/Gen.bnk AUDIO/SPEECH/english/events.evt AI/AIChaseDefs.ini AUDIO/MUSIC/music.ini
         AUDIO/SFX/volumes.ini FRONTEND/Editor.ffn Ghost.sav TRACKS/Demo/level00/level.dat AUDIO/SFX/car.ini
         AUDIO/SFX/cartable.viv CARS/skidmarks.fsh Particle/particle.mpb TEXT/unicodeText.ENG "$racers"
         FRONTEND/fonts.ini)
for f in "${damaged[@]}"; do
  name=$(basename "$f")
  n=$(grep -c -F "$name" "$d/run.err")
  [ "$n" -eq 1 ] || { echo "$f named on $n lines of standard error, not 1"; fail=1; }
  l=$(grep -c -F "$name" "$d/qrz.log" 2>/dev/null)
  [ "${l:-0}" -eq 1 ] || { echo "$f named on ${l:-0} lines of qrz.log, not 1"; fail=1; }
done
# The words of the command line it cannot use, the car with every car of
# the demo data.
words=('no car "NOPE"' 'unknown option "-bogus"' '-money "5x" is not a number')
cars=$(sed -nE 's/^name *= *([^[:space:]]+).*$/\1/p' "$dir/data/CARS/Cars.ini")
[ -n "$cars" ] || { echo "no car names in the demo's CARS/Cars.ini"; fail=1; }
for w in "${words[@]}"; do
  for where in run.err qrz.log; do
    n=$(grep -c -F -e "$w" "$d/$where" 2>/dev/null)
    [ "${n:-0}" -eq 1 ] || { echo "$w: on ${n:-0} lines of $where, not 1"; fail=1; }
  done
done
line=$(grep -F 'no car "NOPE"' "$d/run.err")
for car in $cars; do
  case "$line" in *"$car"*) ;; *) echo "the car $car is not among the names given: $line"; fail=1 ;; esac
done
grep -q "Assertion Failed" "$d/run.err" && { echo "damaged data raised an assertion box"; fail=1; }
names=$(for f in "${damaged[@]}"; do basename "$f"; done; printf '%s\n' "${words[@]}")
grep -F "$names" "$d/run.err" | grep -q '\\' && { echo "a damaged file's path is named with backslashes"; fail=1; }
# Nothing else is said: a file that is fine is not blamed for a damaged one.
others=$(grep -v '^qrz: ' "$d/run.err" | grep -v -F "$names")
[ -z "$others" ] || { echo "the damaged data made the game say more:"; echo "$others"; fail=1; }
[ $fail -eq 0 ] || cat "$d/run.err"
[ $fail -eq 0 ] && echo "unattended race: 1 passed, 0 failed"
exit $fail
