#!/usr/bin/env bash
# Installs what is missing, builds the game optimised, makes the demo data and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
qrz_step "Checking packages"
qrz_install_missing

qrz_step "Configuring the release build (build/release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRZ_TESTS=OFF -DQRZ_BENCH=OFF "${qrz_launcher[@]}" >/dev/null
qrz_step "Building"
cmake --build build/release -j "$(nproc)"

# The demo data tree is made by the build's own writers, never committed.
qrz_step "Making the demo data (build/demo)"
# Texts go into the demo folder; the Controllers folder lives beside the executable.
# Made again only when mkdemo or content/ changed.
qrz_make_demo build/release/tools/mkdemo build/demo build/release content
qrz_step "Starting the game"
cd build/demo
exec ../release/qrz "$@"
