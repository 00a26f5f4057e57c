// The object record's run lanes (battle_hash_layout.h) built for AVX2. This file alone is
// compiled for AVX2 (x86-64 builds); the state hash calls it only on processors that have AVX2.
// Its lanes equal AccumulateRun's.
#include "battle/battle_hash_layout.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace record_hash {

#if defined(__AVX2__)
const bool kRunBuiltForAvx2 = true;

void AccumulateRunAvx2(const uint8_t* record, uint8_t* out) {
  const uint8_t* run = record + kInPlace.offset;
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRunLaneStart));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRunLaneStart + 4));
  // Four words of a stripe: each keyed word's halves multiplied into its lane, the words
  // themselves added to their neighbours (the two words of each 128-bit half swapped).
  const auto quarter = [](__m256i& lanes, const uint8_t* in, const uint64_t* keys) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i keyed = _mm256_xor_si256(words, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys)));
    lanes = _mm256_add_epi64(lanes, _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32)));
    lanes = _mm256_add_epi64(lanes, _mm256_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2)));
  };
  const auto stripe = [&](const uint8_t* in, const uint64_t* keys) {
    quarter(low, in, keys);
    quarter(high, in + 32, keys + 4);
  };
#pragma GCC unroll 2
  for (size_t s = 0; s < kRunStripes; ++s) stripe(run + 64 * s, kRunKeys.data() + 8 * s);
  const uint64_t* lastKeys = kRunKeys.data() + 8 * kRunStripes;
  if constexpr (kRunLastWords == 8) {
    stripe(run + kInPlace.size - 64, lastKeys);
  } else if constexpr (kRunLastWords == 4) {
    quarter(low, run + kInPlace.size - 32, lastKeys);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi64(low, high));
}
#else
const bool kRunBuiltForAvx2 = false;

void AccumulateRunAvx2(const uint8_t* record, uint8_t* out) { AccumulateRun(record, out); }
#endif

}  // namespace record_hash
