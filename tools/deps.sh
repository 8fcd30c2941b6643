# Installs the Debian packages the build needs when any is missing.
# Sourced by play.sh and test.sh.
qrz_packages=(g++ cmake ninja-build pkg-config ccache libsdl2-dev libgl-dev libegl-dev
              libgl1-mesa-dri libgtest-dev libgmock-dev libbenchmark-dev clang)

qrz_install_missing() {
  local missing=()
  for p in "${qrz_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Compiler cache outside the clone, so repeated builds on one machine stay fast.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/qrz-ccache}"
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1
qrz_launcher=()
command -v ccache >/dev/null 2>&1 && qrz_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
