#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine and runs the whole test suite
# (unit, GL and end-to-end tests; GL runs headless through SDL's offscreen driver).
# Extra arguments go to CMake's configure step (tools/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
start=$SECONDS
bash tools/build.sh "$@"
echo "== build: $((SECONDS - start)) s"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Four slots a core: each test claims the quarters of a core it keeps busy as its PROCESSORS (most
# a whole one; runs that mostly wait on other processes or a timeout less; tests/CMakeLists.txt),
# so the waiting runs share the cores with the busy ones instead of each holding one.
slots=$((4 * $(nproc)))
ctest --test-dir build --output-on-failure -j "$slots" --timeout 600
