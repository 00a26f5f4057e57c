// The hello: what one side builds the other reads back whole, the verdicts 6, 8, 9 and 10 and
// their order, and texts that the peer left without their NUL.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "directnet/net_control_codec.h"
#include "directnet/net_wire.h"

namespace control_hello_test {
namespace {

using net::HelloContent;
using net::HelloReceived;

HelloContent SampleContent() {
  HelloContent c;
  c.modeWord = 1;
  c.matchId = 0x1234;
  c.vsData = {{3, 1, 7}, 2, 0, 5, 5};
  std::strcpy(c.texts.text, "twenty-four characters!!");  // 24 bytes: the slot's limit
  std::strcpy(c.texts.name, "Kestrel");
  std::strcpy(c.texts.text2, "second");
  std::strcpy(c.texts.comment, "a comment of thirty-two bytes...");
  c.record = {12, 34, 56};
  return c;
}

std::array<uint8_t, net::kHelloBlockWords * 4> AcceptingBlock() {
  std::array<uint8_t, net::kHelloBlockWords * 4> block{};
  block[0] = 1;
  return block;
}

TEST(Hello, WhatIsSentIsReadBack) {
  const HelloContent own = SampleContent();
  const auto bytes = net::BuildHello(own, 0xCAFEF00D);
  EXPECT_EQ(net::wire::GetI32(bytes, 0), net::kCodeHello);
  EXPECT_EQ(net::wire::GetU32(bytes, 4), 0xCAFEF00Du);  // the seed travels in clear
  const HelloReceived r = net::ReceiveHello(bytes, 1, 0x1234);
  ASSERT_EQ(r.verdict, net::kHelloVerdictAccepted);
  EXPECT_TRUE(r.extension);
  EXPECT_STREQ(r.texts.text, own.texts.text);
  EXPECT_STREQ(r.texts.name, "Kestrel");
  EXPECT_STREQ(r.texts.text2, "second");
  EXPECT_STREQ(r.texts.comment, own.texts.comment);
  EXPECT_EQ(r.record.wins, 12);
  EXPECT_EQ(r.record.losses, 34);
  EXPECT_EQ(r.record.fourth, 56);
  EXPECT_EQ(r.vsData.selection[0], 3);
  EXPECT_EQ(r.vsData.selection[2], 7);
  EXPECT_EQ(r.vsData.wins, 2);
  EXPECT_EQ(r.vsData.stage, 5);
}

// A checksum that does not come back to 0 is verdict 6 whatever the mode words say; a flipped
// bit anywhere in the block or in the checksum must be caught.
TEST(Hello, EveryFlippedBitOfBlockOrChecksumIsDamage) {
  const auto good = net::BuildHello(SampleContent(), 77);
  int checked = 0;
  for (size_t byte = 8; byte < 128; ++byte) {  // the checksum (8..11) and the block (12..127)
    for (int bit = 0; bit < 8; ++bit) {
      auto bad = good;
      bad[byte] ^= static_cast<uint8_t>(1u << bit);
      ASSERT_EQ(net::ReceiveHello(bad, 1, 0x1234).verdict, net::kHelloVerdictDamaged) << byte << ":" << bit;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 120 * 8);
}

TEST(Hello, Verdicts) {
  net::CMatchingMatiukeVSData vs;
  auto accept = AcceptingBlock();
  auto refuse = accept;
  refuse[0] = 0;
  struct Case {
    const char* what;
    bool acceptanceZero;
    int32_t extension, mode, matchId;
    int32_t ownMode, ownMatchId;
    bool damage;
    int32_t verdict;
  };
  const Case cases[] = {
      {"accepted", false, 1, 1, 9, 1, 9, false, 10},
      {"acceptance word 0", true, 1, 1, 9, 1, 9, false, 8},
      {"match ids differ, both mode 1", false, 1, 1, 9, 1, 10, false, 9},
      {"mode words differ", false, 1, 0, 9, 1, 9, false, 9},
      {"mode words differ the other way", false, 1, 1, 9, 0, 9, false, 9},
      {"match ids differ, both mode 0: not compared", false, 1, 0, 9, 0, 10, false, 10},
      {"mismatch is judged before the checksum", false, 1, 1, 9, 1, 10, true, 9},
      {"extension 0 skips the mode check", false, 0, 1, 9, 0, 3, false, 10},
      {"extension 2 is no extension", false, 2, 1, 9, 0, 3, false, 10},
      {"extension 0, damaged", false, 0, 1, 9, 0, 3, true, 6},
      {"extension 0, acceptance 0", true, 0, 1, 9, 0, 3, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes =
        net::BuildHelloFromBlock(c.acceptanceZero ? refuse : accept, 5, c.extension, c.mode, c.matchId, vs);
    if (c.damage) bytes[40] ^= 0x10;
    const HelloReceived r = net::ReceiveHello(bytes, c.ownMode, c.ownMatchId);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.extension, c.extension == 1);
  }
}

TEST(Hello, WrongSizeIsDamage) {
  const auto good = net::BuildHello(SampleContent(), 1);
  EXPECT_EQ(net::ReceiveHello(std::span<const uint8_t>(good).first(167), 1, 0x1234).verdict, 6);
  EXPECT_EQ(net::ReceiveHello({}, 1, 0x1234).verdict, 6);
}

// Every byte of the text area set: each copy keeps at most slot - 1 bytes and ends in a NUL.
TEST(Hello, TextsWithoutTheirNulStayInTheirSlots) {
  auto block = AcceptingBlock();
  for (size_t i = 12; i < 104; ++i)
    block[i] = static_cast<uint8_t>('a' + (i < 37 ? 0 : i < 54 ? 1 : i < 71 ? 2 : 3));
  block[104] = 7;
  const auto bytes = net::BuildHelloFromBlock(block, 99, 0, 0, 0, {});
  const HelloReceived r = net::ReceiveHello(bytes, 0, 0);
  ASSERT_EQ(r.verdict, 10);
  EXPECT_EQ(std::string(r.texts.text), std::string(24, 'a'));
  EXPECT_EQ(std::string(r.texts.name), std::string(16, 'b'));
  EXPECT_EQ(std::string(r.texts.text2), std::string(16, 'c'));
  EXPECT_EQ(std::string(r.texts.comment), std::string(32, 'd'));
  EXPECT_EQ(r.record.wins, 7);
}

TEST(Hello, CopyHelloTextCutsAtTheSlot) {
  char slot[5];
  std::memset(slot, 'x', sizeof slot);
  net::CopyHelloText(slot, std::string_view("abcdefgh"));
  EXPECT_STREQ(slot, "abcd");
  net::CopyHelloText(slot, std::string_view("ab\0cd", 5));
  EXPECT_STREQ(slot, "ab");
  EXPECT_EQ(slot[4], '\0');  // the rest of the slot is cleared
}

}  // namespace
}  // namespace control_hello_test
