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
# Four slots of "cpu" a core: a test takes the quarters of a core it keeps busy (most a whole one;
# runs that mostly wait on other processes or a timeout less; tests/CMakeLists.txt), so the waiting
# runs share the cores with the busy ones instead of each holding one.
slots=$((4 * $(nproc)))
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}]}]}\n' \
  "$slots" >build/cpu_slots.json
ctest --test-dir build --output-on-failure -j "$slots" --resource-spec-file "$PWD/build/cpu_slots.json" \
  --timeout 600
