// XXH3 built for AVX2, for the battle hashes' blocks and chunks (battle_hash_stream.h). This file
// alone is compiled for AVX2 (x86-64 builds); BlockHash calls it only on processors that have
// AVX2. Its values are the library's: XXH3 gives the same value on every vector unit.
#include "battle/battle_hash_layout.h"

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>

#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>
#endif

namespace record_hash {

#if defined(__AVX2__)
const bool kBlockHashBuiltForAvx2 = true;

uint64_t BlockHashAvx2(const void* bytes, size_t n, uint64_t seed) {
  const uint64_t hash = XXH3_64bits_withSeed(bytes, n, seed);
  // XXH3's code ends without clearing the vector registers' upper halves (the compiler leaves
  // that out here); the SSE code that runs next would pay for them on every instruction.
  _mm256_zeroupper();
  return hash;
}

void ClearUpperHalves() { _mm256_zeroupper(); }
#else
const bool kBlockHashBuiltForAvx2 = false;

uint64_t BlockHashAvx2(const void*, size_t, uint64_t) { __builtin_trap(); }

void ClearUpperHalves() {}
#endif

}  // namespace record_hash
