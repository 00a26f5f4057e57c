// The object record's layout as the state hash reads it: the value fields' byte ranges, the
// padding-free runs they form (compile-time checks prove no padding byte is in a run) and the
// run read where it lies. Shared by the state hash and the AVX2 build of that run's lanes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "battle/battle_records.h"

namespace record_hash {

// The record's value fields lie in runs of fields next to each other with no padding between
// them (found at compile time from the field list; the list's width groups make one run of
// nearly all of them). The longest run is read where it lies.
struct Span {
  size_t offset = 0;
  size_t size = 0;
};

static_assert(std::is_standard_layout_v<BattleObject>, "field offsets are read with offsetof");

#define SPAN_FIELD(type, name) Span{offsetof(BattleObject, name), sizeof(type)},
#define SPAN_ARRAY(type, name, n) Span{offsetof(BattleObject, name), sizeof(type) * (n)},
#define SPAN_NONE(...)
constexpr Span kValueFields[] = {BATTLE_OBJECT_FIELDS(SPAN_FIELD, SPAN_ARRAY, SPAN_NONE, SPAN_NONE)};
#undef SPAN_FIELD
#undef SPAN_ARRAY

#undef SPAN_NONE

// Field order in the list is declaration order, so the fields are ordered and disjoint.
static_assert([] {
  for (size_t i = 1; i < std::size(kValueFields); ++i)
    if (kValueFields[i].offset < kValueFields[i - 1].offset + kValueFields[i - 1].size) return false;
  return true;
}());

constexpr size_t CountRuns() {
  size_t runs = 0;
  for (size_t i = 0; i < std::size(kValueFields); ++i)
    runs += i == 0 || kValueFields[i - 1].offset + kValueFields[i - 1].size != kValueFields[i].offset;
  return runs;
}

constexpr std::array<Span, CountRuns()> MergeRuns() {
  std::array<Span, CountRuns()> runs{};
  size_t n = 0;
  for (size_t i = 0; i < std::size(kValueFields); ++i) {
    const Span& f = kValueFields[i];
    if (n > 0 && runs[n - 1].offset + runs[n - 1].size == f.offset) {
      runs[n - 1].size += f.size;
    } else {
      runs[n++] = f;
    }
  }
  return runs;
}

constexpr std::array<Span, CountRuns()> kRuns = MergeRuns();

constexpr size_t ValueBytes() {
  size_t bytes = 0;
  for (const Span& f : kValueFields) bytes += f.size;
  return bytes;
}

// No padding byte is ever hashed: every byte of every run belongs to exactly one value field.
static_assert([] {
  for (const Span& r : kRuns) {
    size_t covered = 0;
    for (const Span& f : kValueFields)
      if (f.offset >= r.offset && f.offset < r.offset + r.size) covered += f.size;
    if (covered != r.size) return false;
  }
  size_t total = 0;
  for (const Span& r : kRuns) total += r.size;
  return total == ValueBytes();
}());

constexpr size_t LongestRun() {
  size_t longest = 0;
  for (size_t i = 1; i < kRuns.size(); ++i)
    if (kRuns[i].size > kRuns[longest].size) longest = i;
  return longest;
}
constexpr size_t kInPlaceRun = LongestRun();
constexpr Span kInPlace = kRuns[kInPlaceRun];

// The width groups keep the values in one run (a field added outside its group costs a copied
// run, not a wrong hash; a list whose order scatters them would cost a copy of most of them).
static_assert(kInPlace.size * 4 >= ValueBytes() * 3,
              "the record's values should lie in one run: keep the field list grouped by width");

// The in-place run reaches the stream as four 64-bit lanes: eight lanes are summed over its
// whole 64-byte stripes, then over what is left of it (its last 32 bytes into the first four
// lanes, or its last 64 bytes into all eight when more than 32 are left): each word, XORed with
// its own key word, adds the product of its two halves to its lane and the word itself to the
// neighbouring lane (i ^ 1). Lane i + 4 is then added to lane i. The lanes take no per-object
// finish: the stream's hash mixes them with the rest, so an object costs its stripes'
// multiplies, not a whole hash's set-up and end.
inline constexpr size_t kRunStripes = kInPlace.size / 64;
// Words of the last step, which ends at the run's end: none, four or eight.
inline constexpr size_t kRunLastWords = kInPlace.size % 64 == 0 ? 0 : kInPlace.size % 64 <= 32 ? 4 : 8;
inline constexpr size_t kRunLaneBytes = 32;
static_assert(kInPlace.size >= 64, "the last step reads whole words before the run's end");

// The key words, word by word (a SplitMix64 sequence), and the lanes' starting values.
inline constexpr std::array<uint64_t, 8 * kRunStripes + kRunLastWords> kRunKeys = [] {
  std::array<uint64_t, 8 * kRunStripes + kRunLastWords> keys{};
  uint64_t state = 0x5641'4E54'4F52'454Cull;
  for (uint64_t& key : keys) {
    uint64_t z = (state += 0x9E37'79B9'7F4A'7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
    key = z ^ (z >> 31);
  }
  return keys;
}();
inline constexpr uint64_t kRunLaneStart[8] = {0xC2B2AE3D27D4EB4Full, 0x9E3779B185EBCA87ull, 0x165667B19E3779F9ull,
                                              0x85EBCA77C2B2AE63ull, 0x27D4EB2F165667C5ull, 0x9E3779B97F4A7C15ull,
                                              0xD6E8FEB86659FD93ull, 0xFF51AFD7ED558CCDull};

// The lanes of the record's run, written to out (kRunLaneBytes, little-endian), on any processor.
inline void AccumulateRun(const uint8_t* record, uint8_t* out) {
  uint64_t lanes[8];
  std::memcpy(lanes, kRunLaneStart, sizeof lanes);
  const uint8_t* run = record + kInPlace.offset;
  const auto words = [&lanes](const uint8_t* in, const uint64_t* keys, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uint64_t word;
      std::memcpy(&word, in + 8 * i, 8);
      const uint64_t keyed = word ^ keys[i];
      lanes[i ^ 1] += word;
      lanes[i] += (keyed & 0xFFFF'FFFFull) * (keyed >> 32);
    }
  };
  for (size_t s = 0; s < kRunStripes; ++s) words(run + 64 * s, kRunKeys.data() + 8 * s, 8);
  words(run + kInPlace.size - 8 * kRunLastWords, kRunKeys.data() + 8 * kRunStripes, kRunLastWords);
  for (int i = 0; i < 4; ++i) lanes[i] += lanes[i + 4];
  std::memcpy(out, lanes, kRunLaneBytes);
}

// The same lanes from battle_hash_avx2.cpp, built for AVX2. Call it only when kRunBuiltForAvx2
// is set and the processor has AVX2.
void AccumulateRunAvx2(const uint8_t* record, uint8_t* out);
extern const bool kRunBuiltForAvx2;

// XXH3 of the bytes with the seed from battle_block_hash_avx2.cpp, built for AVX2, leaving the
// vector registers' upper halves clear; and the clearing alone. Call them only when
// kBlockHashBuiltForAvx2 is set and the processor has AVX2 (BlockHash does the choosing).
uint64_t BlockHashAvx2(const void* bytes, size_t n, uint64_t seed);
void ClearUpperHalves();
extern const bool kBlockHashBuiltForAvx2;

}  // namespace record_hash
