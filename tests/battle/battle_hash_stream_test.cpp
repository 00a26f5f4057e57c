// The value a hash keeps for a block with a copy of the block's bytes.
#include "battle/battle_hash_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// A block of two pieces, handed over one by one as the state hash hands over a side's records.
struct TwoPieces {
  uint32_t first = 0;
  uint32_t second = 0;
};

// Each row is the block at one hash, in order: the kept value is given while both pieces equal
// the last computed ones, and computed again on any difference. The copy must take every piece
// from the first that differs on: the row where the second piece changes back after both changed
// is the one a copy stopped at the first difference gets wrong.
TEST(CopyChecked, KeepsItsValueExactlyWhileEveryPieceMatches) {
  const struct {
    TwoPieces block;
    bool computed;
  } hashes[] = {
      {{1, 2}, true},   // nothing kept yet
      {{1, 2}, false},  //
      {{5, 6}, true},   // both pieces change
      {{5, 2}, true},   // the second one changes back
      {{5, 2}, false},  //
      {{9, 2}, true},   // the first alone
      {{9, 7}, true},   // the second alone
      {{1, 2}, true},   // back to a block seen before: compared with the last, not any earlier
      {{1, 2}, false},
  };
  CopyChecked<2 * sizeof(uint32_t)> kept;
  int row = 0;
  for (const auto& h : hashes) {
    SCOPED_TRACE(row++);
    bool computed = false;
    kept.Take(&h.block.first, sizeof h.block.first);
    kept.Take(&h.block.second, sizeof h.block.second);
    const uint64_t value = kept.Get([&] {
      computed = true;
      return uint64_t{h.block.first} * 1000 + h.block.second;
    });
    EXPECT_EQ(computed, h.computed);
    EXPECT_EQ(value, uint64_t{h.block.first} * 1000 + h.block.second);
  }
}

// A caller that writes the value elsewhere (the state hash writes an object's bytes straight into
// its stream) hands it over after Kept gave none; the next hash of the same bytes gives it back.
TEST(CopyChecked, KeepTakesTheValueWrittenAfterKeptGaveNone) {
  using Bytes = std::array<uint8_t, 3>;
  CopyChecked<sizeof(uint32_t), Bytes> kept;
  const uint32_t block = 0x01020304;
  kept.Take(&block, sizeof block);
  ASSERT_EQ(kept.Kept(), nullptr);
  const Bytes written = {7, 8, 9};
  kept.Keep(written.data());
  kept.Take(&block, sizeof block);
  const Bytes* again = kept.Kept();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*again, written);
  const uint32_t other = block + 1;
  kept.Take(&other, sizeof other);
  EXPECT_EQ(kept.Kept(), nullptr);
}

// The bytes the BlockHash rows hash: a fixed generator's.
const std::array<uint8_t, 20000>& BlockHashInput() {
  static const std::array<uint8_t, 20000> bytes = [] {
    std::array<uint8_t, 20000> out{};
    uint64_t state = 1;
    for (uint8_t& b : out)
      b = static_cast<uint8_t>((state = state * 6364136223846793005ull + 1442695040888963407ull) >> 56);
    return out;
  }();
  return bytes;
}

}  // namespace

// The battle hashes' XXH3 runs its own build where the processor has AVX2; every recorded hash
// relies on its value being the library's. Lengths cover each of XXH3's paths (to 16, to 128, to
// 240 bytes, and the long loop with and without a partial stripe and block), from unaligned bytes.
TEST(BlockHash, GivesTheLibrarysValueAtEveryLengthAndSeed) {
  const std::array<uint8_t, 20000>& bytes = BlockHashInput();
  for (const size_t n :
       {0, 1, 3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 1023, 1024, 1025, 2500, 16384, 16385, 19999})
    for (const uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{0x9E3779B97F4A7C15}}) {
      SCOPED_TRACE(testing::Message() << n << " bytes, seed " << seed);
      EXPECT_EQ(BlockHash(bytes.data() + 1, n, seed), XXH3_64bits_withSeed(bytes.data() + 1, n, seed));
    }
  EXPECT_EQ(BlockHash(bytes.data(), 4096), XXH3_64bits(bytes.data(), 4096));
}

// Values the library's XXH3 (xxHash 0.8.1) gave once for these inputs, one row for each of its
// paths, written here so that a machine where BlockHash is the library itself (no AVX2) still
// checks the value every recorded hash was made with.
TEST(BlockHash, GivesTheKnownValues) {
  const struct {
    size_t bytes;
    uint64_t seed;
    uint64_t value;
  } rows[] = {
      {0, 0, 0x2D06800538D394C2ull},
      {3, 1, 0x28F04C1155EF1DAEull},
      {8, 0, 0x10A89A2EEED03118ull},
      {16, 0x9E3779B97F4A7C15ull, 0x9AC029DBEEF00085ull},
      {17, 0, 0x5DA21468C9D6F991ull},
      {128, 1, 0x7DF417B5C12BBBAEull},
      {240, 0, 0xBC13FD5DACA1298Full},
      {241, 0x9E3779B97F4A7C15ull, 0x50907B796111B8E0ull},
      {1025, 0, 0xD2E633A55E7441CDull},
      {16385, 1, 0x37F04BA88E72AD1Full},
      {19999, 0x9E3779B97F4A7C15ull, 0x60B5B0237BAFE5B1ull},
  };
  const std::array<uint8_t, 20000>& input = BlockHashInput();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.bytes << " bytes, seed " << row.seed);
    EXPECT_EQ(BlockHash(input.data() + 1, row.bytes, row.seed), row.value);
  }
  EXPECT_EQ(BlockHash(input.data(), 4096), 0xA76570548864595Eull);
}
