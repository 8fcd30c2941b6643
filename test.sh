#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
qrz_install_missing

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRZ_SANITIZE=ON "${qrz_launcher[@]}"
cmake --build build/test -j "$jobs"

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
cd build/test
ctest -j "$jobs" --output-on-failure --timeout 300
