#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) and runs every test headless; then builds the optimised configuration that players get
# (gcc: what scripts/play.sh and cmake --install make) and runs there the tests of threads, windows,
# the desktop, sound and whole games, and the benchmarks briefly. A compiler warning fails either
# build. A compiler cache (ccache), where installed, is used by both. Both builds carry the
# write-fault switch of the tests (KX_FAULT_INJECTION), which players' builds lack.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TZ=UTC
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
echo "test: the sanitizer build (clang), every test" >&2
CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DKX_SANITIZE=ON -DKX_WERROR=ON -DKX_FAULT_INJECTION=ON \
    -DKX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test
ctest --test-dir build-test --output-on-failure -j "$jobs"
echo "test: the optimised build (gcc), the tests of threads, windows, sound and whole games, the benchmarks" >&2
suites="platform;core;imageproc;display;sound;media;app;x11"
CC=gcc CXX=g++ cmake -S . -B build-opt -G Ninja -DKX_WERROR=ON -DKX_FAULT_INJECTION=ON -DKX_FUZZ_REPLAY=OFF \
    -DKX_TEST_SUITES="$suites" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-opt
ctest --test-dir build-opt --output-on-failure --no-tests=error -j "$jobs" -L '^(platform|core|imageproc|display|sound|media|app|bench)$'
