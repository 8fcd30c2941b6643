# Installs the Debian packages the build needs when any is missing, and picks
# the compiler cache when there is one. Sourced by play.sh and test.sh under
# `set -euo pipefail`: every line here must succeed whatever the machine lacks.
# espeak-ng speaks the demo's police radio (without it the demo data has tones);
# the demo's fonts are rasterised by FreeType from the DejaVu typefaces.
qrz_packages=(g++ cmake ninja-build pkg-config ccache libsdl2-dev libgl-dev libegl-dev
              libgl1-mesa-dri libgtest-dev libgmock-dev libbenchmark-dev clang
              espeak-ng lld libfreetype-dev fonts-dejavu-core)
# The tests also run the game in a virtual X server (message boxes shown on a
# real display, and the window they close), and check the dormant-code scan's
# reading of ARCHITECTURE.md (Python); test.sh adds these.
qrz_test_packages=(xvfb xauth x11-utils xfonts-base python3)

# One line per step of the set-up scripts, with the time since the script began.
# QRZ_STEP_CPU=1 (tools/ci_profile.sh) adds the processor seconds the script's
# finished commands took so far: unlike wall time, not lengthened by a busy
# machine.
qrz_step() {
  local cpu= st
  if [ "${QRZ_STEP_CPU:-0}" = 1 ] && read -r -a st </proc/$$/stat 2>/dev/null; then
    # Fields 16 and 17: the waited-for children's user and system time, in
    # clock ticks (100 a second on Linux).
    cpu=" {cpu $(((st[15] + st[16]) / 100))}"
  fi
  printf '==> [%d:%02d]%s %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$cpu" "$*"
}

# QRZ_DRY_RUN=1 only says what would be installed.
qrz_install_missing() {
  local missing=() p
  for p in "${qrz_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    qrz_step "Packages: all present"
    return 0
  fi
  qrz_step "Installing: ${missing[*]}"
  if [ "${QRZ_DRY_RUN:-0}" = 1 ]; then
    return 0
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  qrz_apt_get "${sudo[@]}" update -qq
  qrz_apt_get "${sudo[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  qrz_pick_launcher
}

# A freshly booted machine often has another package manager (unattended
# upgrades) holding the package lock: wait for it instead of failing. apt waits
# for the dpkg lock itself; the package lists' lock is retried here.
# QRZ_APT_GET names another apt-get (the set-up check's stand-in).
qrz_apt_get() {
  local sudo=() apt=${QRZ_APT_GET:-apt-get} log status tries=0
  while [ "${1:-}" = sudo ]; do sudo+=("$1"); shift; done
  log=$(mktemp)
  while :; do
    status=0
    "${sudo[@]}" "$apt" -o DPkg::Lock::Timeout=600 "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ] && grep -q -i -E 'could not get lock|unable to lock' "$log" &&
       [ "$tries" -lt "${QRZ_APT_LOCK_TRIES:-60}" ]; then
      tries=$((tries + 1))
      qrz_step "Another package manager holds the package lock; waiting for it (try $tries)"
      sleep "${QRZ_APT_LOCK_WAIT:-10}"
      continue
    fi
    rm -f "$log"
    return "$status"
  done
}

# Makes the demo data with the build's mkdemo unless the same mkdemo already
# made it from the same content/ (a stamp in the demo folder tells).
# Usage: qrz_make_demo MKDEMO OUT EXEDIR CONTENTDIR
qrz_make_demo() {
  local mkdemo=$1 out=$2 exedir=$3 content=$4 stamp
  stamp=$({ sha1sum <"$mkdemo"; (cd "$content" && find . -type f -print0 | sort -z | xargs -0 sha1sum); } | sha1sum)
  stamp=${stamp%% *}
  if [ -f "$out/.demo-stamp" ] && [ "$(cat "$out/.demo-stamp")" = "$stamp" ] && [ -d "$exedir/Controllers" ]; then
    qrz_step "Demo data up to date"
    return 0
  fi
  mkdir -p "$out"
  rm -f "$out/.demo-stamp"
  "$mkdemo" "$out" "$exedir"
  printf '%s\n' "$stamp" >"$out/.demo-stamp"
}

# Compiler cache outside the clone, so repeated builds on one machine stay fast.
qrz_pick_launcher() {
  qrz_launcher=()
  if command -v ccache >/dev/null 2>&1; then
    qrz_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
}

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/qrz-ccache}"
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1
# The test programs use a precompiled header; without these the cache skips
# every file compiled with it.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
qrz_pick_launcher
