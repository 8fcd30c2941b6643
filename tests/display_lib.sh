# Shared by the display checks (sourced; the headless signal checks use its
# wait for the graphics): run the script again inside a
# virtual X server with the game linked into a folder of its own and the demo
# data written there, and wait for the game's graphics to come up.
#   display_enter "$0" qrz mkdemo [VAR=value ...]
# returns only inside the X server, in the demo data's folder, with $dir set;
# the extra assignments are exported for the inner run.
# Skips (77) without xvfb-run and xwininfo (packages xvfb, x11-utils).

# shellcheck source=game_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/game_lib.sh"

display_enter() {
  local script=$1 qrz=$2 mkdemo=${3:-} tool
  shift 3 2>/dev/null || shift $#
  [ -x "$mkdemo" ] || { echo "usage: $script qrz mkdemo"; exit 2; }
  for tool in xvfb-run xwininfo; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
  done
  if [ -n "${QRZ_IN_XVFB:-}" ]; then
    dir=$QRZ_IN_XVFB
    cd "$dir/data" || exit 1
    return 0
  fi
  # Links to the game in a folder of its own, away from the build's data
  # (beside the originals, so hard links work).
  dir=$(mktemp -d -p "$(dirname "$qrz")" display.XXXXXX)
  trap 'rm -rf "$dir"' EXIT
  game_link "$qrz" "$dir" || exit 1
  mkdir -p "$dir/run"
  "$mkdemo" "$dir/data" "$dir" >"$dir/mkdemo.log" 2>&1 || { echo "mkdemo failed"; cat "$dir/mkdemo.log"; exit 1; }
  # A real display: SDL's own driver, not the headless one. The X and D-Bus
  # client libraries keep blocks to the end of the process: no leak report.
  unset SDL_VIDEODRIVER
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
  local assignment
  for assignment in "$@"; do export "${assignment//@DIR@/$dir}"; done
  QRZ_IN_XVFB=$dir xvfb-run -a -s "-screen 0 1024x768x24" "$script" "$qrz" "$mkdemo"
  exit $?
}

# The game's graphics are up once its GL driver is mapped (60 s at most);
# fails if the game ends first or never gets there.
display_graphics_up() {
  local pid=$1
  for _ in $(seq 1200); do
    grep -qE '_dri\.so|libgallium' "/proc/$pid/maps" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Waits up to `seconds` for the game to end and sets $rc to its exit code;
# a game still running then is killed and rc is 124.
display_wait_end() {
  local pid=$1 seconds=$2
  for _ in $(seq $((seconds * 20))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"; wait "$pid"; rc=124
  else
    wait "$pid"; rc=$?
  fi
}
