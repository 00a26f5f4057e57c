// The online layer's random source: four MT19937 generators per online context (only the first is
// drawn; the second is seeded at start-up as well).
#pragma once

#include <array>
#include <cstdint>
#include <random>

using QZ_MersenneTwisters = std::array<std::mt19937, 4>;

// Frees the current context's generators, if any, and makes four new ones (each seeded with
// 5489 until seeded again); 1.
int AllocateRandomGenerators();
// The current context's generators (nullptr before they are made or without a context).
QZ_MersenneTwisters* GetMt19937();
// The next 32-bit output of the current context's generator 0. Drawn before the generators are
// made, they are made first (the draw never reads freed or missing state).
uint32_t DrawRandom32();
// The same output shifted right by one (0 to 2147483647).
int32_t DrawRandom31();
