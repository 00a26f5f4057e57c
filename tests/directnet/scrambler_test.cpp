// The hello scrambler: its first keys and all-zero checksums against fixed values, and that a
// decode of an encode gives the words back with a checksum of 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "directnet/net_scrambler.h"

namespace scrambler_test {
namespace {

struct SeedCase {
  uint32_t seed;
  uint32_t keys[3];
  uint32_t zeroBlockChecksum;  // the checksum of 29 zero words
};

// Keys are what Encode makes of a zero word.
TEST(Scrambler, FirstKeysAndZeroBlockChecksum) {
  const SeedCase cases[] = {
      {0, {0x37D70000, 0x403A1934, 0x799E4377}, 0x8ACA91FF},
      {1, {0x751AD5BC, 0x39EDEF6E, 0x390996A2}, 0x4C9C7F11},
      {0x12345678, {0x4E8BB9F9, 0x6B495B69, 0x30043231}, 0xABD48A17},
      // Bit 31 of the seed drops out at the first step.
      {0x80000000, {0x37D70000, 0x403A1934, 0x799E4377}, 0x8ACA91FF},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.seed);
    net::CRandEncodeDataProtect enc;
    enc.Init(c.seed, 0);
    std::array<uint32_t, 29> words{};
    enc.EncodeBlock(words);
    EXPECT_EQ(words[0], c.keys[0]);
    EXPECT_EQ(words[1], c.keys[1]);
    EXPECT_EQ(words[2], c.keys[2]);
    EXPECT_EQ(enc.Checksum(), c.zeroBlockChecksum);
  }
}

TEST(Scrambler, DecodeOfEncodeLeavesZero) {
  for (const uint32_t seed : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    std::array<uint32_t, 29> plain{};
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint32_t>(i * 0x9E3779B9u) ^ seed;
    auto words = plain;
    net::CRandEncodeDataProtect enc;
    enc.Init(seed, 0);
    enc.EncodeBlock(words);
    EXPECT_NE(words, plain);
    net::CRandDecodeDataProtect dec;
    dec.Init(seed, enc.Checksum());
    dec.DecodeBlock(words);
    EXPECT_EQ(words, plain);
    EXPECT_EQ(dec.Checksum(), 0u);
  }
}

}  // namespace
}  // namespace scrambler_test
