#!/usr/bin/env bash
# Installs what is missing, then checks everything once:
#  - the set-up scripts as a fresh machine runs them, and the include layers;
#  - the game, tools and tests compiled with g++ and optimised
#    (-O2, as the developers' build/gcc, without its debug information, which
#    changes no code but doubled the links), warnings as errors, the game's
#    files each on its own, a test program's files a few at a time joined,
#    every header compiled on its own, and every test run there (the
#    benchmarks are built where they are run, not here);
#  - one clang build with the address and undefined-behaviour sanitizers that
#    serves the tests (one program per folder, each run once; a program's
#    files compiled a few at a time joined) and the fuzz targets (each loader
#    fuzzed briefly);
#  - the threaded modules' tests under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
qrz_step "Checking packages"
qrz_packages+=("${qrz_test_packages[@]}")
qrz_install_missing

jobs=$(nproc)
# The whole-game tests run on the game's real-time clock and wait on it much
# of the time: with one test program more than there are cores, two cores
# were busy two thirds of the g++ build's test run; two more keep them busy.
testjobs=$((jobs + 2))
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

qrz_step "Checking the set-up scripts as a fresh machine runs them"
tests/setup_check.sh
qrz_step "Checking that includes run down the layers"
tools/check_layers.sh --self-test
tools/check_layers.sh
qrz_step "Checking how the dormant-code scan reads ARCHITECTURE.md's list"
python3 tools/dormant_scan.py --self-test

qrz_step "Building the game, tools and tests with g++, optimised, warnings as errors (build/gcc)"
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_COMPILER=gcc \
      -DCMAKE_CXX_COMPILER=g++ -DQRZ_WERROR=ON -DQRZ_TESTS=ON -DQRZ_BENCH=OFF -DQRZ_UNITY_TESTS=ON -DQRZ_HEADER_CHECK=ON \
      "${qrz_launcher[@]}" >/dev/null
cmake --build build/gcc -j "$jobs"
qrz_step "Testing the optimised build"
(cd build/gcc && ctest -j "$testjobs" --output-on-failure)

qrz_step "Configuring the test build: clang, sanitizers, tests and fuzz targets (build/test)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQRZ_SANITIZE=ON -DQRZ_FUZZ=ON -DQRZ_WERROR=ON -DQRZ_BENCH=OFF "${qrz_launcher[@]}" >/dev/null
qrz_step "Building the test build"
cmake --build build/test -j "$jobs"
qrz_step "Testing"
(cd build/test && ctest -j "$testjobs" --output-on-failure)
qrz_step "Fuzzing each loader"
tests/fuzz/run_all.sh build/test

qrz_step "Thread sanitizer: the threaded modules (build/tsan)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQRZ_TSAN=ON -DQRZ_UNITY_GAME=ON -DQRZ_UNITY_TESTS=ON -DQRZ_WERROR=ON -DQRZ_BENCH=OFF "${qrz_launcher[@]}" >/dev/null
cmake --build build/tsan -j "$jobs" --target test_threads_nixa test_threads_gui test_threads_sound test_threads_platform
qrz_step "Testing under the thread sanitizer"
(cd build/tsan && ctest -j "$jobs" --output-on-failure -R "^test_threads_")

qrz_step "All checks passed"
