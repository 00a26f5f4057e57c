#!/usr/bin/env bash
# Configures and builds the game, the tools and the tests into build/ (all cores), which
# also writes the sample game folder to build/gamedata.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# The optimised build keeps line tables only (-g1): the code is the same as with full debug
# information, a crash's stack still names functions, files and lines, and the compiles are about
# a fifth faster. It is optimised at -O1: its compiles take about a third less time than at -O2, a
# battle frame costs the game a fraction of a millisecond either way, the long test runs took as
# long, and every recorded hash holds at both levels. The game and the tests share the one build.
# Arguments after the script's name go to the configure step and can say otherwise (benchmark
# figures are taken from an -O2 build).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
