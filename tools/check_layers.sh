#!/usr/bin/env bash
# Checks that includes only run down the layers:
#   platform < nixa < gui, cmn/zolt < Source/Core services < game subsystems < game main
# gui and cmn/zolt know nothing of each other, and operating-system headers
# are included only below gui and cmn/zolt.
# Between the game subsystems, only the arrows of the table below are allowed,
# and outside a subsystem (game main included) only its public headers are
# included: subsystems meet through the System Manager's slots and these
# narrow headers. ARCHITECTURE.md draws the same table.
#   tools/check_layers.sh [ROOT]     check the tree (default: this clone)
#   tools/check_layers.sh --self-test
set -euo pipefail

# The game subsystems and their folders.
declare -A SUBSYSTEM_DIR=(
  [AI]=Source/AI
  [Audio]=Source/Audio
  [Cars]=Source/Game_Objects
  [FrontEnd]=Source/FrontEnd
  [Game]=Source/Core/Game
  [Sim]=Source/Sim
  [View]=Source/View
  [World]=Source/World
)

# Sets S to the subsystem of a path ("" outside every subsystem).
subsystem_of() {
  case "$1" in
    Source/AI/*) S=AI ;;
    Source/Audio/*) S=Audio ;;
    Source/Game_Objects/*) S=Cars ;;
    Source/FrontEnd/*) S=FrontEnd ;;
    Source/Core/Game/*) S=Game ;;
    Source/Sim/*) S=Sim ;;
    Source/View/*) S=View ;;
    Source/World/*) S=World ;;
    *) S="" ;;
  esac
}

# Each subsystem's library (CMake target), which compiles its files and no
# other subsystem's: a call between subsystems is then one the table allows.
declare -A LIBRARY=(
  [AI]=qrz_ai
  [Audio]=qrz_audio
  [Cars]=qrz_cars
  [FrontEnd]=qrz_frontend
  [Game]=qrz_core_game
  [Sim]=qrz_sim
  [View]=qrz_view
  [World]=qrz_world
)

# Each subsystem's public headers, relative to its folder: all that another
# subsystem or game main may include of it.
declare -A PUBLIC=(
  [AI]="AISystem.h Entity.h Appearance.h Vehicles/Car.h Racing/AIPlayer.h Racing/RaceCar.h Pursuit/Pursuit.h Pursuit/CopCar.h
        Pursuit/PursuitMember.h Road/Path.h Road/RoadNetwork.h"
  [Audio]="Audio.h Speech.h"
  [Cars]="car/Cars.h car/CarTable.h car/CarManager.h car/VehicleManager.h car/QVVehicle.h car/RenderedCar.h
          car/EngineSound.h car/CarParticle.h"
  [FrontEnd]="FrontEndServices.h FrontEnd.h Dialogs/MMsgBox.h Loading/LoadProgress.h"
  [Game]="GameRules.h Race.h RaceManager.h Simulation.h Replay.h PlayerProfile.h ControlInput.h InputSystem.h
          Controllers.h Rumble.h PlatformSystem.h DedicatedConsole.h"
  [Sim]="Physics/Collide.h"
  [View]="Camera/CameraDirector.h Camera/CameraSystem.h"
  [World]="TickTrace.h Level/LevelManager.h Track/TrackManager.h Level/LevelObjects.h Track/Track.h Track/StartLine.h
           Bodies/Newton.h
           Render/FogSystem.h Render/CameraView.h
           Characters/Actor.h Characters/AnimTable.h Characters/AnimationChannels.h Characters/CharacterSystem.h
           Characters/CharacterTable.h
           Effects/ParticleEffects.h Effects/ParticleSystem.h Effects/SkidMarks.h
           Level/BoomObject.h Level/GOBManager.h Level/LevelData.h Level/RoadMesh.h Level/StaticRefs.h Level/Surfaces.h
           Level/WallSegments.h
           Render/Graphics.h Render/RenderModule.h Render/FrameRender.h Render/SingleDraw.h Render/RenderCaps.h
           Render/LOD.h Render/LightGlow.h Render/WorldLights.h Render/ShadowManager.h Render/SkeletonSystem.h
           Render/EnvReflectionSystem.h Render/TextureImage.h Render/GouraudArray.h"
)

# What the public headers carry: headers of the same subsystem that a public
# header includes for what it holds (a base class, a member by value). An
# includer gets them with it but never includes them itself, and a public or
# carried header includes nothing else of its subsystem: the check follows
# every public header down to what it brings.
declare -A CARRIED=(
  [AI]="Protos.h Tuning.h UpdateScheduler.h Pursuit/ChaseDefs.h Pursuit/PursuitDirector.h Road/AIPaths.h
        Road/RouteFollower.h Road/RouteGraph.h Traffic/TrafficCar.h Vehicles/Vehicle.h"
  [Cars]="car/CarDamageState.h car/CarDerived.h car/CarPhysicsParams.h car/CarRenderModel.h car/VehicleDamage.h
          car/VehicleDriver.h car/VehicleGeometry.h car/VehicleLightGlows.h car/VehicleResources.h"
  [FrontEnd]="Fonts/FontsManager.h Screens/OptionsScreen.h"
  [Game]="RaceResults.h"
  [View]="Camera/CameraController.h"
  [World]="Characters/ActorDefinition.h Characters/NodeList.h Level/KeyedCurve.h
           Render/EnvReflection.h Render/Translucent.h Track/TrackLimits.h"
)

# The allowed arrows between subsystems: "from>to|headers|why", where headers
# is "*" (any public header of "to") or the few it is held to. An arrow
# missing here is refused; one no include uses any more is reported, to be
# taken out.
ARROWS=(
  # The game core runs every subsystem's race life cycle and the menus.
  "Game>AI|*|spawns the drivers, reads the race's cars and places"
  "Game>Audio|*|starts and stops the race's sound and sets volumes"
  "Game>Cars|*|loads the cars of the grid, reads the car table"
  "Game>FrontEnd|*|runs the menus and the race's screens, broadcasts settings, formats times"
  "Game>World|*|loads and resets the level, the track and the camera"
  "Game>Sim|*|the simulation tick runs the collision step"
  "Game>View|*|creates the cameras, steps them each tick, reads the players' look keys"
  # Everyone reads the rules, the race and the players' input.
  "AI>Game|*|the rules, the race and the players' control input"
  "Audio>Game|*|volumes and settings in the rules, the race's state"
  "Cars>Game|*|the rules' settings, the players' input and rumble"
  "FrontEnd>Game|*|screens edit the rules, the profiles and the race set-up"
  "World>Game|*|the rules, the race, the replay and the simulation ticks"
  "View>Game|*|the rules, the race and the simulation ticks"
  # The front end shows every subsystem.
  "FrontEnd>AI|*|the HUD shows the pursuit and the route"
  "FrontEnd>Audio|*|menus and HUD play sounds and speech"
  "FrontEnd>Cars|*|the car selection shows the car table; the HUD reads the player's car"
  "FrontEnd>World|*|menu views and the HUD draw through the renderer"
  "FrontEnd>View|*|the HUD, the rear view and the menus' model views read and set the cameras"
  # The others reach the front end only through its services.
  "AI>FrontEnd|FrontEndServices.h|loaders step the loading bar; a replay's end requests its flow"
  "Cars>FrontEnd|FrontEndServices.h|loading the cars steps the loading bar"
  "World>FrontEnd|FrontEndServices.h|loaders step the loading bar; a view's letterbox"
  "View>FrontEnd|FrontEndServices.h|the cinematic camera's letterbox"
  # Drivers, cars and the world.
  "AI>Cars|*|drivers steer the cars and pick them from the car table"
  "AI>World|*|drivers follow the road network, the track and the level's objects"
  "Cars>World|*|cars are drawn by the renderer, roll on the level's surfaces and take their bodies from its pool"
  # The view: the cameras follow the cars and the drivers from above them.
  "View>Cars|*|the cameras follow the cars"
  "View>AI|*|the camera looks along the driven car's route"
  "View>World|*|the cameras keep out of the walls, move the camera's view and the actors' camera rigs"
  # Physics.
  "Sim>Cars|*|the bodies it moves are the cars'"
  "Sim>World|*|the surfaces and static objects it collides with"
  # Sound.
  "Audio>AI|*|speech and world sounds follow the pursuit and the AI cars"
  "Audio>Cars|*|engine and scrape sounds of the cars"
  "Audio>World|*|the level's actors and the track sound"
  "Audio>View|*|the listener is the camera"
)
declare -A ARROW_HEADERS=() ARROW_WHY=()
for entry in "${ARROWS[@]}"; do
  key=${entry%%|*}
  rest=${entry#*|}
  ARROW_HEADERS[$key]=${rest%%|*}
  ARROW_WHY[$key]=${rest#*|}
done

# Whether a word is in a list of words (spaces and line ends between them).
in_list() {
  local list=" ${2//$'\n'/ } "
  [[ $list == *" $1 "* ]]
}

# Sets L (layer number, "-" when unchecked) and G (group) for a path relative
# to the root. No subshells: the check reads every include of the tree.
layer_of() {
  case "$1" in
    platform/*) L=0 G=platform ;;
    nixa/*) L=1 G=nixa ;;
    gui/*) L=2 G=gui ;;
    cmn/*) L=2 G=zolt ;;
    Source/Core/Main/*) L=5 G=main ;;
    Source/Core/Game/*) L=4 G=game ;;
    Source/Core/*) L=3 G=core ;;
    Source/*) L=4 G=game ;;
    *) L=- G=- ;;
  esac
}

layer_name() {
  case "$1" in
    0) echo "platform" ;; 1) echo "nixa" ;; 2) echo "gui/cmn" ;; 3) echo "Source/Core services" ;;
    4) echo "game subsystems" ;; 5) echo "game main" ;;
  esac
}

# Operating-system headers: only the platform layers may include them.
os_header='^(unistd\.h|sys/.*|dirent\.h|fcntl\.h|dlfcn\.h|pthread\.h|signal\.h|sched\.h|poll\.h|SDL.*|GL/.*|EGL/.*)$'

# Between subsystems: an arrow of the table, to a public header (held to the
# arrow's headers where it names some). Game main includes public headers only.
check_faces() {
  local file=$1 target=$2 from to rel key
  subsystem_of "$target"
  to=$S
  [ -n "$to" ] || return 0
  subsystem_of "$file"
  from=$S
  [ "$from" != "$to" ] || return 0
  rel=${target#"${SUBSYSTEM_DIR[$to]}"/}
  if ! in_list "$rel" "${PUBLIC[$to]}"; then
    local -a headers
    read -r -d '' -a headers <<<"${PUBLIC[$to]}" || true
    echo "$file: includes $target, inside $to; outside it only its public headers are included: ${headers[*]}"
    return 1
  fi
  [ -n "$from" ] || return 0
  key="$from>$to"
  if [ -z "${ARROW_HEADERS[$key]+set}" ]; then
    echo "$file: includes $target; $from -> $to is not an allowed arrow (the table in tools/check_layers.sh)"
    return 1
  fi
  if [ "${ARROW_HEADERS[$key]}" != "*" ] && ! in_list "$rel" "${ARROW_HEADERS[$key]}"; then
    echo "$file: includes $target; $from uses only ${ARROW_HEADERS[$key]} of $to"
    return 1
  fi
  USED_ARROWS[$key]=1
}

# The table names headers that exist; an arrow no include uses is reported.
check_table() {
  local root=$1 bad=0 sub header key entry
  for sub in "${!PUBLIC[@]}"; do
    for header in ${PUBLIC[$sub]} ${CARRIED[$sub]:-}; do
      if [ ! -f "$root/${SUBSYSTEM_DIR[$sub]}/$header" ]; then
        echo "tools/check_layers.sh: $sub's public or carried header $header is not in ${SUBSYSTEM_DIR[$sub]}"
        bad=1
      fi
    done
  done
  for entry in "${ARROWS[@]}"; do
    if [[ ! $entry =~ ^[A-Za-z]+\>[A-Za-z]+\|[^|]+\|[^|]+$ ]]; then
      echo "tools/check_layers.sh: the arrow '$entry' is not 'from>to|headers|why'"
      bad=1
    fi
  done
  for key in "${!ARROW_HEADERS[@]}"; do
    [ -n "${USED_ARROWS[$key]+set}" ] && continue
    echo "note: no include uses the arrow ${key/>/ -> } any more: take it out of the table"
  done
  return $bad
}

# ARCHITECTURE.md draws the arrows as a matrix (a "from \ to" line naming
# the columns, a row per subsystem, then a legend): it must say what the
# table says. "*" any public header, "n" the same for now (its reason starts
# "for now"), "-" no arrow, a legend letter "X  Header.h only".
check_picture() {
  local doc=$1/ARCHITECTURE.md bad=0 line rest state=0 from to mark i key
  local -a cols=() row=() marks=()
  local -A legend=()
  if [ ! -f "$doc" ]; then
    echo "ARCHITECTURE.md: missing; it draws the subsystems' arrows"
    return 1
  fi
  while IFS= read -r line; do
    if [ $state = 0 ] && [[ $line =~ from\ \\\ to[[:space:]]+(.*)$ ]]; then
      read -r -a cols <<<"${BASH_REMATCH[1]}"
      state=1
      continue
    fi
    if [ $state = 1 ]; then
      read -r -a row <<<"$line" || true
      if [ ${#row[@]} -eq 0 ]; then
        state=2
        continue
      fi
      from=${row[0]}
      for i in "${!cols[@]}"; do marks+=("$from>${cols[$i]}=${row[$((i + 1))]:-?}"); done
      continue
    fi
    rest=$line
    while [[ $rest =~ ([A-Za-z])\ \ ([^\ ]+)\ only(.*)$ ]]; do
      legend[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
      rest=${BASH_REMATCH[3]}
    done
  done <"$doc"
  if [ ${#marks[@]} -ne $((${#SUBSYSTEM_DIR[@]} * ${#SUBSYSTEM_DIR[@]})) ]; then
    echo "ARCHITECTURE.md: the arrows' matrix is not one row and one column per subsystem (${!SUBSYSTEM_DIR[*]})"
    return 1
  fi
  for entry in "${marks[@]}"; do
    key=${entry%%=*}
    mark=${entry#*=}
    from=${key%%>*}
    to=${key#*>}
    if [ -z "${SUBSYSTEM_DIR[$from]+set}" ] || [ -z "${SUBSYSTEM_DIR[$to]+set}" ]; then
      echo "ARCHITECTURE.md: the matrix names $from or $to, which is no subsystem"
      bad=1
      continue
    fi
    case "$mark" in
      .) [ "$from" = "$to" ] && continue ;;
      -) [ -z "${ARROW_HEADERS[$key]+set}" ] && continue ;;
      '*') [ "${ARROW_HEADERS[$key]:-}" = "*" ] && [[ ${ARROW_WHY[$key]} != "for now"* ]] && continue ;;
      n) [ "${ARROW_HEADERS[$key]:-}" = "*" ] && [[ ${ARROW_WHY[$key]} = "for now"* ]] && continue ;;
      *) [ -n "${legend[$mark]:-}" ] && [ "${ARROW_HEADERS[$key]:-}" = "${legend[$mark]}" ] && continue ;;
    esac
    echo "ARCHITECTURE.md: the matrix marks ${key/>/ -> } '$mark', the table says '${ARROW_HEADERS[$key]:--}|${ARROW_WHY[$key]:-no arrow}'"
    bad=1
  done
  return $bad
}

# Sets T to the file of the tree an include names, relative to the root (""
# when it names none: a system or library header). A quoted include is looked
# for beside the file first; both kinds then on the include path (the root,
# cmn/zolt), so an angle-bracket include of a project header counts as well.
resolve_include() {
  local root=$1 dir=$2 kind=$3 inc=$4
  T=""
  if [ "$kind" = '"' ]; then
    if [[ $inc != */* ]] && [ -f "$root/$dir/$inc" ]; then
      T=$dir/$inc
      return
    elif [ -f "$root/$dir/$inc" ]; then
      T=$(realpath -m --relative-to="$root" "$root/$dir/$inc")
      return
    fi
  fi
  if [ -f "$root/$inc" ]; then
    T=$inc
  elif [ -f "$root/cmn/zolt/$inc" ]; then
    T=cmn/zolt/$inc
  fi
}

# What a header brings with it: the files of the tree it includes, directly
# or through them (set in CLOSURE, from the includes INCLUDES holds).
header_closure() {
  local header=$1 todo next inc
  [ -n "${CLOSURE[$header]+set}" ] && return
  local -A seen=()
  todo=" $header "
  while [ -n "${todo// /}" ]; do
    next=""
    for inc in $todo; do
      [ -n "${seen[$inc]+set}" ] && continue
      seen[$inc]=1
      next+=" ${INCLUDES[$inc]:-}"
    done
    todo=$next
  done
  unset 'seen[$header]'
  CLOSURE[$header]="${!seen[*]}"
}

# A public header is what every includer gets: the headers of its own
# subsystem it includes are public too, and an includer from another
# subsystem may reach what it pulls in of a third one.
check_pulled_in() {
  local file=$1 header=$2 from to x key rel
  subsystem_of "$file"
  from=$S
  subsystem_of "$header"
  to=$S
  header_closure "$header"
  for x in ${CLOSURE[$header]}; do
    subsystem_of "$x"
    [ -n "$S" ] && [ "$S" != "$from" ] || continue
    rel=${x#"${SUBSYSTEM_DIR[$S]}"/}
    if ! in_list "$rel" "${PUBLIC[$S]} ${CARRIED[$S]:-}"; then
      echo "$file: includes $header, which pulls in $x, inside $S; a public header brings only public and carried headers"
      return 1
    fi
    [ -n "$from" ] && [ "$S" != "$to" ] || continue
    key="$from>$S"
    if [ -z "${ARROW_HEADERS[$key]+set}" ]; then
      echo "$file: includes $header, which pulls in $x; $from -> $S is not an allowed arrow (the table in tools/check_layers.sh)"
      return 1
    fi
    USED_ARROWS[$key]=1
  done
}

check_tree() {
  local root=$1 bad=0 file line dir kind inc layer group tlayer tgroup target
  declare -gA USED_ARROWS=() INCLUDES=() CLOSURE=()
  local -a crossing=()
  # One grep over the tree: "file:#include ..." lines.
  while IFS= read -r entry; do
    file=${entry%%:*}
    line=${entry#*:}
    layer_of "$file"
    layer=$L group=$G
    [ "$layer" = "-" ] && continue
    dir=${file%/*}
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
    kind=${BASH_REMATCH[1]}
    inc=${BASH_REMATCH[2]}
    resolve_include "$root" "$dir" "$kind" "$inc"
    target=$T
    if [ -z "$target" ]; then
      if [ "$kind" = '<' ] && [ "$layer" -ge 2 ] && [[ $inc =~ $os_header ]]; then
        echo "$file ($(layer_name "$layer")): includes <$inc>; operating-system calls belong in platform/ or nixa/"
        bad=1
      fi
      continue
    fi
    INCLUDES[$file]+=" $target"
    layer_of "$target"
    tlayer=$L tgroup=$G
    if [ "$tlayer" = "-" ]; then
      echo "$file: includes $target, which is outside the layers"
      bad=1
    elif [ "$tlayer" -gt "$layer" ]; then
      echo "$file ($(layer_name "$layer")): includes $target ($(layer_name "$tlayer")), a higher layer"
      bad=1
    elif [ "$tlayer" -eq 2 ] && [ "$layer" -eq 2 ] && [ "$tgroup" != "$group" ]; then
      echo "$file: includes $target; gui and cmn/zolt know nothing of each other"
      bad=1
    elif ! check_faces "$file" "$target"; then
      bad=1
    else
      subsystem_of "$target"
      local to=$S
      subsystem_of "$file"
      [ -n "$to" ] && [ "$S" != "$to" ] && crossing+=("$file|$target")
    fi
  done < <(cd "$root" && find platform nixa gui cmn Source -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort |
           xargs -r grep -H -E '^[[:space:]]*#[[:space:]]*include')
  # The public headers, and what those included across subsystems pull in.
  local sub header rel
  for sub in "${!PUBLIC[@]}"; do
    for header in ${PUBLIC[$sub]} ${CARRIED[$sub]:-}; do
      for target in ${INCLUDES[${SUBSYSTEM_DIR[$sub]}/$header]:-}; do
        subsystem_of "$target"
        [ "$S" = "$sub" ] || continue
        rel=${target#"${SUBSYSTEM_DIR[$sub]}"/}
        in_list "$rel" "${PUBLIC[$sub]} ${CARRIED[$sub]:-}" && continue
        echo "${SUBSYSTEM_DIR[$sub]}/$header: $sub's public header (or one it carries) includes $target, which is neither public nor carried: every includer gets it"
        bad=1
      done
    done
  done
  for entry in "${crossing[@]}"; do
    check_pulled_in "${entry%%|*}" "${entry#*|}" || bad=1
  done
  return $bad
}

# The subsystems' libraries: every source file an add_library or
# target_sources of a subsystem's library names is of that subsystem, and
# every subsystem has its library.
check_libraries() {
  local root=$1 bad=0 cmake dir text target word path sub
  local -A owner=() found=()
  for sub in "${!LIBRARY[@]}"; do owner[${LIBRARY[$sub]}]=$sub; done
  while IFS= read -r cmake; do
    dir=${cmake%/*}
    # The file's commands, one a line, comments dropped.
    text=$(sed -e 's/#.*//' "$root/$cmake" | tr '\n' ' ' | sed -e 's/)/)\n/g')
    while IFS= read -r line; do
      [[ $line =~ (add_library|target_sources)[[:space:]]*\([[:space:]]*([A-Za-z0-9_]+)(.*)\) ]] || continue
      target=${BASH_REMATCH[2]}
      [ -n "${owner[$target]+set}" ] || continue
      found[$target]=1
      for word in ${BASH_REMATCH[3]}; do
        [[ $word == *.cpp ]] || continue
        word=${word#'${CMAKE_CURRENT_SOURCE_DIR}/'}
        [[ $word == *'$'* ]] && continue
        path=$(realpath -m --relative-to="$root" "$root/$dir/$word")
        subsystem_of "$path"
        [ "$S" = "${owner[$target]}" ] && continue
        echo "$cmake: $target (${owner[$target]}) compiles $path, which is ${S:-no subsystem}'s; each subsystem's files are in its own library"
        bad=1
      done
    done <<<"$text"
  done < <(cd "$root" && find Source -name CMakeLists.txt 2>/dev/null | sort)
  for sub in "${!LIBRARY[@]}"; do
    [ -n "${found[${LIBRARY[$sub]}]+set}" ] && continue
    echo "tools/check_layers.sh: $sub's library ${LIBRARY[$sub]} is made by no CMakeLists.txt under Source/"
    bad=1
  done
  return $bad
}

# The format writers (tools/formats) know nothing of the demo's content
# (tools/demo), which is written through them.
check_writers() {
  local root=$1 bad=0 entry inc
  while IFS= read -r entry; do
    inc=${entry#*\"}
    echo "${entry%%:*}: includes ${inc%\"*}; the format writers know nothing of tools/demo/"
    bad=1
  done < <(cd "$root" && [ -d tools/formats ] &&
           grep -r -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"tools/demo/' tools/formats 2>/dev/null)
  return $bad
}

self_test() {
  local tmp status=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  mkdir -p "$tmp/nixa" "$tmp/gui" "$tmp/cmn/zolt" "$tmp/Source/Core/Game" "$tmp/Source/Core/Main" "$tmp/Source/World"
  echo '#include <cstdio>' > "$tmp/nixa/file.h"
  printf '#include "nixa/file.h"\n#include <vector>\n' > "$tmp/gui/GUIStr.h"
  echo '#include "Device.h"' > "$tmp/cmn/zolt/Caps.h"
  echo '#include "nixa/file.h"' > "$tmp/cmn/zolt/Device.h"
  echo '#include "Source/Core/Subsystem.h"' > "$tmp/Source/Core/Memory.h"
  echo '' > "$tmp/Source/Core/Subsystem.h"
  echo '#include "Source/Core/Memory.h"' > "$tmp/Source/World/TickTrace.h"
  echo '#include "Source/World/TickTrace.h"' > "$tmp/Source/Core/Game/GameRules.h"
  printf '#include "Source/Core/Game/GameRules.h"\n#include <unistd.h>\n' > "$tmp/Source/Core/Main/GameMain.h"
  # Main may include <unistd.h>? No: only platform and nixa may.
  if check_tree "$tmp" >/dev/null; then echo "self-test: an OS header in game main went unnoticed"; status=1; fi
  echo '#include "Source/Core/Game/GameRules.h"' > "$tmp/Source/Core/Main/GameMain.h"
  if ! out=$(check_tree "$tmp"); then echo "self-test: a clean tree was refused:"; echo "$out"; status=1; fi
  local -a upward=(
    "Source/Core/Memory.h|#include \"Source/World/TickTrace.h\""
    "Source/World/TickTrace.h|#include \"Source/Core/Main/GameMain.h\""
    "nixa/file.h|#include \"gui/GUIStr.h\""
    "gui/GUIStr.h|#include \"cmn/zolt/Device.h\""
    "cmn/zolt/Device.h|#include \"Caps.h\"|#include \"Source/Core/Memory.h\""
  )
  # Between subsystems: a clean pair of arrows, then a change that reaches
  # another subsystem's internals, one that adds an arrow outside the table,
  # and one that goes beyond the headers its arrow is held to.
  mkdir -p "$tmp/Source/FrontEnd/Screens" "$tmp/Source/AI/Racing" "$tmp/Source/Audio" "$tmp/Source/Game_Objects/car"
  echo '' > "$tmp/Source/FrontEnd/FrontEndServices.h"
  echo '#include "Source/FrontEnd/FrontEndServices.h"' > "$tmp/Source/FrontEnd/FrontEnd.h"
  echo '#include "Source/FrontEnd/FrontEnd.h"' > "$tmp/Source/FrontEnd/Screens/CarSelectScreen.h"
  printf '#include "Source/FrontEnd/FrontEndServices.h"\n#include "Source/World/TickTrace.h"\n' > "$tmp/Source/AI/Racing/AIPlayer.cpp"
  echo '#include "Source/World/TickTrace.h"' > "$tmp/Source/Audio/Speech.cpp"
  echo '' > "$tmp/Source/Game_Objects/car/Cars.h"
  echo '#include "Source/World/TickTrace.h"' > "$tmp/Source/Game_Objects/car/CarManager.cpp"
  if ! out=$(check_tree "$tmp"); then echo "self-test: allowed arrows to public headers were refused:"; echo "$out"; status=1; fi
  local -a faces=(
    "Source/AI/Racing/AIPlayer.cpp|#include \"Source/FrontEnd/Screens/CarSelectScreen.h\"|only its public headers"
    "Source/Core/Main/GameMain.h|#include \"Source/FrontEnd/Screens/CarSelectScreen.h\"|only its public headers"
    "Source/Audio/Speech.cpp|#include \"Source/FrontEnd/FrontEndServices.h\"|is not an allowed arrow"
    "Source/AI/Racing/AIPlayer.cpp|#include \"Source/FrontEnd/FrontEnd.h\"|uses only FrontEndServices.h"
    # The cars stand on the world; the world asks them only through the core.
    "Source/World/TickTrace.h|#include \"Source/Game_Objects/car/Cars.h\"|World -> Cars is not an allowed arrow"
    # An angle-bracket include of a project header is one like any other.
    "Source/AI/Racing/AIPlayer.cpp|#include <Source/FrontEnd/Screens/CarSelectScreen.h>|only its public headers"
    "Source/Audio/Speech.cpp|#include <Source/FrontEnd/FrontEndServices.h>|is not an allowed arrow"
    # A public header brings what it includes to every includer: its own
    # subsystem's internals, and a third subsystem the includer may not reach.
    "Source/FrontEnd/FrontEnd.h|#include \"Screens/CarSelectScreen.h\"|neither public nor carried"
    "Source/World/TickTrace.h|#include \"Source/FrontEnd/FrontEndServices.h\"|Audio -> FrontEnd is not an allowed arrow"
  )
  local entry file text reason
  for entry in "${faces[@]}"; do
    file=${entry%%|*}
    text=${entry#*|}
    reason=${text#*|}
    text=${text%%|*}
    cp "$tmp/$file" "$tmp/$file.keep"
    printf '%s\n' "$text" >> "$tmp/$file"
    if out=$(check_tree "$tmp"); then
      echo "self-test: '$text' in $file went unnoticed"
      status=1
    elif [[ $out != *"$reason"* ]]; then
      echo "self-test: '$text' in $file was refused, but not as '$reason':"
      echo "$out"
      status=1
    fi
    mv "$tmp/$file.keep" "$tmp/$file"
  done
  # The picture: this clone's agrees with the table; an arrow drawn that the
  # table lacks is refused.
  cp "$(dirname "$0")/../ARCHITECTURE.md" "$tmp/ARCHITECTURE.md"
  if ! out=$(check_picture "$tmp"); then echo "self-test: ARCHITECTURE.md's matrix was refused:"; echo "$out"; status=1; fi
  sed -i 's/^\( *Audio  *[*]  *\)-/\1*/' "$tmp/ARCHITECTURE.md"
  if check_picture "$tmp" >/dev/null; then echo "self-test: an arrow drawn outside the table went unnoticed"; status=1; fi
  for entry in "${upward[@]}"; do
    file=${entry%%|*}
    text=${entry#*|}
    cp "$tmp/$file" "$tmp/$file.keep"
    printf '%s\n' "${text//|/$'\n'}" >> "$tmp/$file"
    if check_tree "$tmp" >/dev/null; then echo "self-test: '$text' in $file went unnoticed"; status=1; fi
    mv "$tmp/$file.keep" "$tmp/$file"
  done
  # The libraries: each subsystem's files in its own, the collision code's
  # not compiled into the cars' library.
  for sub in "${!LIBRARY[@]}"; do
    mkdir -p "$tmp/${SUBSYSTEM_DIR[$sub]}"
    echo "add_library(${LIBRARY[$sub]} OBJECT)" >> "$tmp/${SUBSYSTEM_DIR[$sub]}/CMakeLists.txt"
  done
  mkdir -p "$tmp/Source/Game_Objects/car" "$tmp/Source/Sim/Physics"
  printf 'target_sources(qrz_cars PRIVATE\n  QVVehicle.cpp CarManager.cpp)  # the cars\n' >> "$tmp/Source/Game_Objects/car/CMakeLists.txt"
  echo 'target_sources(qrz_sim PRIVATE Physics/Collide.cpp)' >> "$tmp/Source/Sim/CMakeLists.txt"
  if ! out=$(check_libraries "$tmp"); then echo "self-test: the subsystems' libraries were refused:"; echo "$out"; status=1; fi
  echo 'target_sources(qrz_cars PRIVATE ../../Sim/Physics/CollideWorld.cpp)' >> "$tmp/Source/Game_Objects/car/CMakeLists.txt"
  if check_libraries "$tmp" >/dev/null; then echo "self-test: the cars' library compiling the collision code went unnoticed"; status=1; fi
  sed -i '/qrz_sim/d' "$tmp/Source/Sim/CMakeLists.txt"
  sed -i '/CollideWorld/d' "$tmp/Source/Game_Objects/car/CMakeLists.txt"
  if check_libraries "$tmp" >/dev/null; then echo "self-test: a subsystem without its library went unnoticed"; status=1; fi
  # The writers: the demo's content builds on the formats, not the reverse.
  mkdir -p "$tmp/tools/formats" "$tmp/tools/demo"
  echo '' > "$tmp/tools/formats/bytes.h"
  echo '#include "tools/formats/bytes.h"' > "$tmp/tools/demo/democar.h"
  if ! out=$(check_writers "$tmp"); then echo "self-test: the demo's use of a format was refused:"; echo "$out"; status=1; fi
  echo '#include "tools/demo/democar.h"' >> "$tmp/tools/formats/bytes.h"
  if check_writers "$tmp" >/dev/null; then echo "self-test: a format writer including tools/demo/ went unnoticed"; status=1; fi
  [ $status -eq 0 ] && echo "layer check self-test: passed"
  return $status
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
status=0
check_tree "$root" || status=1
check_table "$root" || status=1
check_picture "$root" || status=1
check_writers "$root" || status=1
check_libraries "$root" || status=1
if [ $status -eq 0 ]; then
  echo "layers: every include runs down, and between subsystems along the table's arrows to public headers"
else
  echo "layers: includes against the layers or the subsystems' table found (see above)"
  exit 1
fi
