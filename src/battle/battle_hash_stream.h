// The byte stream the battle hashes are computed over: fields gathered at their own widths
// (little-endian, padding never read) into a chunk on the stack, each full chunk hashed with
// XXH3 seeded by the digest of the chunks before it. The value depends on the bytes and the
// order and sizes of the Reserve and Room calls only, so every process, build and compiler agrees.
#pragma once

#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library picks the widest vector unit at run time (AVX2 runs the hash three times as fast
// as the SSE2 baseline); every unit gives the same value.
#include <xxh_x86dispatch.h>
#endif

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "the stream holds each field's little-endian bytes");

// XXH3 of n bytes with the seed: the library's value (seed 0 gives XXH3_64bits's). Where the
// processor has AVX2 an AVX2 build computes it rather than the library's widest: on processors with
// AVX-512 the library's 512-bit code lowered the clock the next frame's update ran at, and it left
// the vector registers' upper halves set, which the SSE code after it paid for.
uint64_t BlockHash(const void* bytes, size_t n, uint64_t seed = 0);

// What may be copied into the stream byte for byte: integers, float32 (its bits: -0.0 and 0.0
// differ, as the state does) and records without padding, or arrays of these.
template <typename T>
constexpr bool kHashStreamable =
    std::is_integral_v<std::remove_all_extents_t<T>> || std::is_same_v<std::remove_all_extents_t<T>, float> ||
    std::has_unique_object_representations_v<std::remove_all_extents_t<T>>;

// A digest that the code writing a large table keeps as it writes, so that the state hash reads
// one word instead of the table: the sum over the entries of d(entry) x kBase^index modulo 2^64,
// d being the entry's XXH3 less an empty entry's (an empty table's digest is 0). kBase is odd, so
// every power of it is invertible: any one entry that changes moves the sum.
namespace kept_digest {
inline constexpr uint64_t kBase = 0x9E3779B97F4A7C15ull;
constexpr uint64_t Power(uint64_t i) {
  uint64_t result = 1;
  for (uint64_t b = kBase; i != 0; i >>= 1, b *= b)
    if (i & 1) result *= b;
  return result;
}
// d of an entry given as its bytes and an empty entry's.
inline uint64_t EntryHash(const void* bytes, size_t n, uint64_t emptyHash) {
  return XXH3_64bits(bytes, n) - emptyHash;
}
// d of an entry of at most eight bytes given as one word, for tables written every frame: a
// bijective mix (two words never share a d; 0 mixes to 0, so an empty entry's d is 0), a few
// operations where the hash of its bytes would be a call.
constexpr uint64_t WordHash(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}
// The digest after entry i changes from d = was to d = now.
constexpr uint64_t Changed(uint64_t digest, uint64_t i, uint64_t was, uint64_t now) {
  return digest + (now - was) * Power(i);
}
// Power(0) to Power(n - 1), for writers that keep a digest on every frame.
template <size_t n>
inline constexpr std::array<uint64_t, n> kPowers = [] {
  std::array<uint64_t, n> p{};
  for (size_t i = 0; i < n; ++i) p[i] = Power(i);
  return p;
}();
}  // namespace kept_digest

// A value computed from a block (its digest, its bytes in the stream) kept with a copy of the
// bytes it was last computed from, for blocks that are written from many places and change on
// few frames. Each hash hands the block's pieces to Take in the same order; while they equal the
// copy, Kept gives the kept value, which is the one computing it again would give. Pieces may
// hold padding: a padding byte that differs costs a recompute, never a wrong value.
template <size_t kBytes, typename Value = uint64_t>
class CopyChecked {
  static_assert(std::is_trivially_copyable_v<Value>);

 public:
  void Take(const void* piece, size_t n) {
    assert(at_ + n <= kBytes);
    if (!changed_) changed_ = std::memcmp(copy_ + at_, piece, n) != 0;
    // From the first piece that differs on, the copy takes every piece.
    if (changed_) std::memcpy(copy_ + at_, piece, n);
    at_ += n;
  }
  // Once the block's pieces are taken: the kept value while they equal the copy, else null (the
  // caller computes the value and hands it to Keep).
  const Value* Kept() {
    assert(at_ == kBytes);
    at_ = 0;
    if (kept_ && !changed_) return &value_;
    changed_ = false;
    kept_ = false;
    return nullptr;
  }
  // The value computed after Kept gave null, as its bytes.
  void Keep(const void* value) {
    std::memcpy(&value_, value, sizeof value_);
    kept_ = true;
  }
  // The value last kept, whatever the block holds now; null before the first.
  const Value* Last() const { return kept_ ? &value_ : nullptr; }
  // The bytes the pieces last taken hold, in order (while Kept's value is computed, the block's).
  const uint8_t* Bytes() const { return copy_; }
  // Kept's value, or compute()'s.
  template <typename Compute>
  Value Get(Compute&& compute) {
    if (const Value* kept = Kept()) return *kept;
    const Value value = compute();
    Keep(&value);
    return value;
  }

 private:
  alignas(64) uint8_t copy_[kBytes]{};
  size_t at_ = 0;
  bool changed_ = false;
  bool kept_ = false;
  Value value_{};
};

// Whole chunks go to the one-shot hash rather than the library's streaming state, which reads
// its input four stripes per call and runs at less than half the one-shot speed.
class HashStream {
 public:
  static constexpr size_t kChunk = 16384;
  static constexpr size_t kInPlaceBytes = 512;

  // Room for n more bytes (n at most the chunk size); the caller writes all n.
  uint8_t* Reserve(size_t n) {
    if (used_ + n > kChunk) Flush();
    uint8_t* at = chunk_ + used_;
    used_ += n;
    return at;
  }
  // Room for up to n more bytes (n at most the chunk size), for a loop that writes records one
  // after another: the caller writes from the pointer on and then hands Wrote the count it wrote
  // (at most n). The loop keeps its own write pointer instead of passing through Reserve per
  // record, whose count a record's bytes would have to be stored past before the next is placed.
  uint8_t* Room(size_t n) {
    if (used_ + n > kChunk) Flush();
    return chunk_ + used_;
  }
  void Wrote(size_t n) {
    assert(used_ + n <= kChunk);
    used_ += n;
  }
  // A value of kInPlaceBytes or more (a whole table) is hashed where it lies and its digest goes
  // into the stream: cheaper than copying it, and as sure.
  template <typename T>
  void Put(const T& v) {
    static_assert(kHashStreamable<T>);
    if constexpr (sizeof v >= kInPlaceBytes) {
      const uint64_t digest = BlockHash(&v, sizeof v);
      std::memcpy(Reserve(8), &digest, 8);
    } else {
      std::memcpy(Reserve(sizeof v), &v, sizeof v);
    }
  }
  // Several values below kInPlaceBytes at once, copied into the stream as their Puts one by one
  // would copy them, for one room check.
  template <typename... T>
  void PutAll(const T&... v) {
    static_assert(((kHashStreamable<T> && sizeof(T) < kInPlaceBytes) && ...));
    uint8_t* at = Reserve((sizeof(T) + ...));
    ((std::memcpy(at, &v, sizeof v), at += sizeof v), ...);
  }
  uint64_t Digest() {
    Flush();
    return digest_;
  }

 private:
  void Flush() {
    digest_ = BlockHash(chunk_, used_, digest_);
    used_ = 0;
  }

  uint64_t digest_ = 0;
  size_t used_ = 0;
  alignas(64) uint8_t chunk_[kChunk];
};
