#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine and runs the whole test suite
# (unit, GL and end-to-end tests; GL runs headless through SDL's offscreen driver).
# Extra arguments go to CMake's configure step (tools/build.sh), after the two below, which they
# can turn off. VT_BUILD_ONLY=1 stops after the build (CI builds first, then runs the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
start=$SECONDS
# Each unit program's short tests run in a few processes (GoogleTest shards; its long tests stay
# tests of their own): a process per test made the start-ups of about 3,000 processes a fifth of
# the tests' time. The benchmarks are built as a compile and link check only (unoptimised).
bash tools/build.sh -DVT_TESTS_PER_PROGRAM=ON -DVT_BENCH_COMPILE_CHECK=ON "$@"
echo "== build: $((SECONDS - start)) s"
if [[ ${VT_BUILD_ONLY:-0} == 1 ]]; then exit 0; fi
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Four slots a core: each test claims the quarters of a core it keeps busy as its PROCESSORS (most
# a whole one; runs that mostly wait on other processes or a timeout less; tests/CMakeLists.txt),
# so the waiting runs share the cores with the busy ones instead of each holding one. A build that
# registered no test fails rather than passing empty.
slots=$((4 * $(nproc)))
ctest --test-dir build --no-tests=error --output-on-failure -j "$slots" --timeout 600
