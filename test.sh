#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test
# headless, then runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
qrz_step "Checking packages"
qrz_install_missing

jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

qrz_step "Configuring the test build (build/test)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRZ_SANITIZE=ON "${qrz_launcher[@]}"
qrz_step "Building"
cmake --build build/test -j "$jobs"
qrz_step "Testing"
(cd build/test && ctest -j "$jobs" --output-on-failure --timeout 300)

# Fuzz mode: clang with libFuzzer and the same sanitizers, a short run each.
if [ -n "$(ls tests/fuzz/fuzz_*.cpp 2>/dev/null)" ]; then
  qrz_step "Building the fuzz targets (build/fuzz)"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQRZ_SANITIZE=ON -DQRZ_FUZZ=ON -DQRZ_TESTS=OFF -DQRZ_BENCH=OFF "${qrz_launcher[@]}"
  targets=$(for f in tests/fuzz/fuzz_*.cpp; do basename "$f" .cpp; done)
  # shellcheck disable=SC2086
  cmake --build build/fuzz -j "$jobs" --target $targets
  qrz_step "Fuzzing"
  tests/fuzz/run_all.sh build/fuzz "${QRZ_FUZZ_SECONDS:-20}"
fi
