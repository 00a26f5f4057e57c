// The peer messages: the size table, the range checks, every type through its builder and its
// decoder, and the bytes of fixed and counted layouts.
#include "online/net_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "online/net_message_samples.h"

namespace {

using namespace net_samples;
using V = NetMsgVerdict;

// Decodes into the caller's message when one is given, otherwise into a throwaway local, and
// returns only the verdict.
V Decode(const std::vector<uint8_t>& bytes, NetMessage* out = nullptr) {
  NetMessage m;
  return DecodeNetMessage(bytes, out != nullptr ? *out : m);
}

TEST(NetMessages, EveryTypeRoundTripsThroughItsBuilderAndDecoder) {
  EXPECT_EQ(LayerTypes().size(), 47u);  // 1 to 53 but 4, 8, 15, 24, 25, 26
  for (uint16_t type : LayerTypes()) {
    SCOPED_TRACE(type);
    const std::vector<uint8_t> bytes = SampleBytes(type);
    ASSERT_FALSE(bytes.empty());
    const NetMsgSizeRule rule = NetMsgSizeOf(type);
    // Fixed layouts must build to exactly their table size; counted ones vary with n, so only the
    // later comparison checks them.
    if (rule.perRecord == 0) {
      EXPECT_EQ(bytes.size(), rule.size);
    }
    NetMessage m;
    ASSERT_EQ(Decode(bytes, &m), V::kAccepted);
    EXPECT_EQ(m.type, type);
    EXPECT_EQ(m.size, bytes.size());
    // Compares which variant alternative the body holds, so a type decoded into the wrong layout
    // fails even before the bytes are compared.
    EXPECT_EQ(m.body.index(), SampleMessage(type).body.index());
    std::vector<uint8_t> again(kNetMsgMaxBytes);
    // Rebuilding the decoded message must reproduce the sample bytes exactly, so any field the
    // decoder drops or alters shows up here.
    again.resize(BuildNetMessage(m, again));
    EXPECT_EQ(again, bytes);
  }
}

TEST(NetMessages, BuilderRefusesAWrongLayoutAShortBufferAndTypesWithoutOne) {
  std::vector<uint8_t> out(kNetMsgMaxBytes);
  // PassSeat refuses an empty body because its layout is a side value; types 4 and 54 have no
  // layout at all.
  EXPECT_EQ(BuildNetMessage(kNetMsgPassSeat, NetMsgEmpty{}, out), 0u);
  EXPECT_EQ(BuildNetMessage(4, NetMsgEmpty{}, out), 0u);
  EXPECT_EQ(BuildNetMessage(54, NetMsgEmpty{}, out), 0u);
  // Each case builds into a view of only the first few bytes of out. Five bytes are too short for
  // PassSeat, three cannot hold the kick header, and the drop kick needs eight so seven fail.
  EXPECT_EQ(BuildNetMessage(kNetMsgPassSeat, NetMsgSideValue{}, std::span(out).first(5)), 0u);
  EXPECT_EQ(BuildNetMessage(kNetMsgKick, NetMsgKick{}, std::span(out).first(3)), 0u);
  EXPECT_EQ(BuildNetMessage(kNetMsgKick, NetMsgKick{kNetKickDropped, {}}, std::span(out).first(7)), 0u);
  EXPECT_EQ(BuildNetMessage(kNetMsgKick, NetMsgEmpty{}, out), 0u);
  NetMsgInputFrames tooMany;
  // One record past the maximum is refused rather than written past the record array.
  tooMany.n = kNetMaxInputFrames + 1;
  EXPECT_EQ(BuildNetMessage(kNetMsgInputFrames, tooMany, out), 0u);
}

TEST(NetMessages, GoldenBytesOfAFixedAndACountedLayout) {
  std::vector<uint8_t> request = SampleBytes(kNetMsgInputRequest);  // frame 0x01020304, player 1, tag 7
  // Twelve bytes: the 4-byte header, the 32-bit frame low byte first, then player and tag as
  // 16-bit fields.
  EXPECT_EQ(request,
            (std::vector<uint8_t>{0x0C, 0x00, 0x2F, 0x00, 0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0x07, 0x00}));

  NetMsgInputFrames frames;
  frames.count = 0x0201;
  frames.sessionTag = 9;
  frames.player = 1;
  frames.n = 2;
  frames.records[0] = {0x8001, 0xAABBCCDD};
  frames.records[1] = {0x02, 0x03};
  std::vector<uint8_t> out(64);
  out.resize(BuildNetMessage(kNetMsgInputFrames, frames, out));
  // 28 = 12 + 2 × 8. Count, session tag, player and n come first, with n at byte 10. Each record
  // then follows as two 32-bit values, low byte first.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x1C, 0x00, 0x2D, 0x00, 0x01, 0x02, 0x00, 0x00, 0x09, 0x01,
                                       0x02, 0x00, 0x01, 0x80, 0x00, 0x00, 0xDD, 0xCC, 0xBB, 0xAA,  //
                                       0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}));
}

TEST(NetMessages, CountedLayoutsAtTheirMaxima) {
  std::vector<uint8_t> out(kNetMsgMaxBytes);
  NetMsgInputFrames frames;
  frames.n = kNetMaxInputFrames;
  // 172 = 12 + 20 × 8 frame records.
  EXPECT_EQ(BuildNetMessage(kNetMsgInputFrames, frames, out), 172u);
  NetMsgInputFramesPair pairs;
  pairs.n = kNetMaxInputFramePairs;
  // 652 = 12 + 40 × 16, since each pair holds two 8-byte records.
  EXPECT_EQ(BuildNetMessage(kNetMsgInputFramesPair, pairs, out), 652u);
}

// The records inside the room-state messages stand at their offsets.
TEST(NetMessages, RecordsStandAtTheirOffsetsInsideARoomStateBattle) {
  // Layout traced by the reads below: header, then session word at 4, then six 80-byte public
  // member records from 8. Six 12-byte status records follow from 488, then the settings at 560,
  // seed 3 at 576, and the two 36-byte select records at 580 and 616.
  const std::vector<uint8_t> b = SampleBytes(kNetMsgRoomStateBattle);
  ASSERT_EQ(b.size(), 656u);
  auto u32 = [&](size_t at) {
    // The top byte is cast before shifting, because shifting a promoted int holding 0x80 or more
    // left by 24 would overflow it.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  };
  EXPECT_EQ(u32(0), NetMsgHeaderWord(kNetMsgRoomStateBattle, 656));
  EXPECT_EQ(b[4], 3);                      // member count
  EXPECT_EQ(b[7], 0x25);                   // session flags
  EXPECT_EQ(u32(8), 0x10u);                // member 0's user id, low word
  EXPECT_EQ(b[8 + 80 + 8], 'm');           // member 1's name
  EXPECT_EQ(b[8 + 80 + 53 + 3], 2);        // member 1's card reference byte 3
  EXPECT_EQ(b[8 + 480 + 12 * 2], 3);       // member 2's step
  EXPECT_EQ(b[8 + 480 + 12 * 5 + 11], 5);  // member 5's preset message
  EXPECT_EQ(b[560], 1);                    // stage decided
  EXPECT_EQ(u32(560 + 8), 0x11223344u);    // seed 1
  EXPECT_EQ(u32(576), 0x99AABBCCu);        // seed 3
  EXPECT_EQ(b[580], 2);                    // side 0's select record
  EXPECT_EQ(b[580 + 36], 102);             // side 1's select record
}

// ---- The size table ----

TEST(NetMessages, SizeTableAcceptsExactSizesAndDropsTheRest) {
  // Only fixed-layout types are tested; counted sizes are covered by CountedSizesFollowTheirCount.
  for (uint16_t type : LayerTypes()) {
    const NetMsgSizeRule rule = NetMsgSizeOf(type);
    if (rule.perRecord != 0) continue;
    SCOPED_TRACE(type);
    std::vector<uint8_t> exact = SampleBytes(type);
    EXPECT_EQ(Decode(exact), V::kAccepted);
    // Tries one byte either side of the right size, an empty size, a size shorter than the header
    // and the largest 16-bit size.
    for (size_t size : {size_t{rule.size} - 1, size_t{rule.size} + 1, size_t{0}, size_t{3}, size_t{65535}}) {
      // Keeps the exact size out of the drop cases, in case a table size equals one of the edge
      // values.
      if (size == rule.size) continue;
      std::vector<uint8_t> m = exact;
      // For sizes of 4 or more, resizing keeps the header's length equal to the vector's, so only
      // the table check can fail. Below 4, the header claims fewer bytes than the vector holds and
      // kBadHeader follows.
      m.resize(std::max<size_t>(size, 4));
      m[0] = static_cast<uint8_t>(size);
      m[1] = static_cast<uint8_t>(size >> 8);
      const V v = Decode(m);
      EXPECT_TRUE(IsNetMsgDrop(v)) << size;
      EXPECT_EQ(v, size < 4 ? V::kBadHeader : V::kBadSize) << size;
    }
  }
}

TEST(NetMessages, HeaderSizeMustBeTheMessagesLength) {
  std::vector<uint8_t> m = SampleBytes(kNetMsgPassSeat);
  // One trailing byte makes the vector longer than its header says, and that alone is a bad
  // header.
  m.push_back(0);
  EXPECT_EQ(Decode(m), V::kBadHeader);
  EXPECT_EQ(Decode({0x04, 0x00, 0x07}), V::kBadHeader);
}

TEST(NetMessages, CountedSizesFollowTheirCount) {
  struct Case {
    uint16_t type;
    size_t size;
    uint8_t n;
    V verdict;
  };
  // Frames take 12 + 8n bytes and pairs 12 + 16n. A size that is not whole records, or that holds
  // more than the maximum, is kBadSize. A valid size whose count byte names a different number of
  // records is kBadCount, e.g. 36 bytes hold 3 frames, so n = 2 or 4 fails.
  const Case cases[] = {
      {kNetMsgInputFrames, 12, 0, V::kAccepted},        {kNetMsgInputFrames, 172, 20, V::kAccepted},
      {kNetMsgInputFrames, 180, 21, V::kBadSize},  // max + 1
      {kNetMsgInputFrames, 172, 21, V::kBadCount},      {kNetMsgInputFrames, 172, 255, V::kBadCount},
      {kNetMsgInputFrames, 36, 2, V::kBadCount},  // mismatched
      {kNetMsgInputFrames, 36, 4, V::kBadCount},        {kNetMsgInputFrames, 37, 3, V::kBadSize},
      {kNetMsgInputFramesPair, 12, 0, V::kAccepted},    {kNetMsgInputFramesPair, 652, 40, V::kAccepted},
      {kNetMsgInputFramesPair, 668, 41, V::kBadSize},   {kNetMsgInputFramesPair, 652, 41, V::kBadCount},
      {kNetMsgInputFramesPair, 652, 255, V::kBadCount}, {kNetMsgInputFramesPair, 44, 1, V::kBadCount},
      {kNetMsgInputFramesPair, 52, 2, V::kBadSize},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> m = RawMessage(c.type, c.size);
    // Byte 10 is n in both counted layouts; the rest of RawMessage stays zero.
    m[10] = c.n;
    EXPECT_EQ(Decode(m), c.verdict) << c.type << " size " << c.size << " n " << int{c.n};
  }
}

// Kick: the header alone is the host's kick, as every game sends it and has sent it; a drop by
// the room adds a reason record, and only a drop has one. The kick keeps its old bytes, so a game
// that knows no reason reads it as before.
TEST(NetMessages, AKickOfTheHeaderAloneIsTheHostsAndADropCarriesItsReason) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    V verdict;
    uint8_t reason;
  };
  // After the header, a reason record is four bytes: the reason, then three bytes the decoder
  // ignores. Only reason 1 is accepted, and any length other than 4 or 8 is a bad size.
  const Row rows[] = {
      {"the header alone", {0x04, 0x00, 0x0D, 0x00}, V::kAccepted, kNetKickByHost},
      {"a drop", {0x08, 0x00, 0x0D, 0x00, 0x01, 0x00, 0x00, 0x00}, V::kAccepted, kNetKickDropped},
      {"a record with reason 0", {0x08, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00}, V::kBadKind, 0},
      {"reserved bytes set", {0x08, 0x00, 0x0D, 0x00, 0x01, 0xFF, 0xFF, 0xFF}, V::kAccepted, kNetKickDropped},
      {"reason 2", {0x08, 0x00, 0x0D, 0x00, 0x02, 0x00, 0x00, 0x00}, V::kBadKind, 0},
      {"reason 255", {0x08, 0x00, 0x0D, 0x00, 0xFF, 0x00, 0x00, 0x00}, V::kBadKind, 0},
      {"a reason byte alone", {0x05, 0x00, 0x0D, 0x00, 0x01}, V::kBadSize, 0},
      {"7 bytes", {0x07, 0x00, 0x0D, 0x00, 0x01, 0x00, 0x00}, V::kBadSize, 0},
      {"two reason records", {0x0C, 0x00, 0x0D, 0x00, 1, 0, 0, 0, 1, 0, 0, 0}, V::kBadSize, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    NetMessage out;
    ASSERT_EQ(Decode(r.bytes, &out), r.verdict);
    // A dropped message leaves no body to inspect.
    if (r.verdict != V::kAccepted) continue;
    EXPECT_EQ(std::get<NetMsgKick>(out.body).reason, r.reason);
  }
  std::vector<uint8_t> kick(16), drop(16);
  kick.resize(BuildNetMessage(kNetMsgKick, NetMsgKick{kNetKickByHost, {}}, kick));
  drop.resize(BuildNetMessage(kNetMsgKick, NetMsgKick{kNetKickDropped, {}}, drop));
  // The host's kick builds to the header alone, the same four bytes every decoder row above
  // accepts.
  EXPECT_EQ(kick, (std::vector<uint8_t>{0x04, 0x00, 0x0D, 0x00}));
  EXPECT_EQ(drop, (std::vector<uint8_t>{0x08, 0x00, 0x0D, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST(NetMessages, TypesWithoutALayoutAreUnknownAndTheServersArePassedOn) {
  // Types with no layout, including 0 and the 16-bit edges, are kUnknown; the three shown server
  // types are passed on as kServer.
  for (uint16_t type : {0, 4, 8, 15, 24, 25, 26, 54, 67, 0xFF00, 0xFFFF})
    EXPECT_EQ(Decode(RawMessage(type, 12)), V::kUnknown) << type;
  for (uint16_t type : {55, 60, 66}) EXPECT_EQ(Decode(RawMessage(type, 12)), V::kServer) << type;
}

TEST(NetMessages, VoiceLengthMustFitAndMatchTheSize) {
  auto voice = [](uint32_t n, size_t size) {
    std::vector<uint8_t> m = RawMessage(kNetMsgVoice, size);
    // The 32-bit length sits at byte 4, and the message must be exactly that length plus 8 bytes,
    // with at most 1024 voice bytes. A size under 8 has no room for the length and is kBadSize.
    if (size >= 8) std::memcpy(&m[4], &n, 4);
    return m;
  };
  EXPECT_EQ(Decode(voice(0, 8)), V::kVoice);
  EXPECT_EQ(Decode(voice(1024, 1032)), V::kVoice);
  EXPECT_EQ(Decode(voice(1025, 1033)), V::kBadCount);
  EXPECT_EQ(Decode(voice(10, 19)), V::kBadCount);
  EXPECT_EQ(Decode(voice(0xFFFFFFF8u, 8)), V::kBadCount);  // n + 8 wraps to 0 in 32 bits
  EXPECT_EQ(Decode(voice(0, 6)), V::kBadSize);
}

// ---- Ranges ----

TEST(NetMessages, OutOfRangeFieldsDropTheMessageAndLeaveTheRecordUntouched) {
  struct Case {
    uint16_t type;
    size_t offset;
    int width;
    uint32_t value;
    V verdict;
  };
  std::vector<Case> cases;
  // Each case patches width bytes into a valid sample, low byte first, and expects the verdict.
  // Sides sit at byte 4 in most layouts and at 76 in types 23, 32 and 35. Only 0 and 1 are valid
  // sides.
  for (uint16_t t : {9, 10, 20, 21, 22, 30, 31, 33, 34})
    for (uint32_t side : {2u, 255u}) cases.push_back({t, 4, 1, side, V::kBadSide});
  for (uint16_t t : {23, 32, 35})
    for (uint32_t side : {2u, 255u}) cases.push_back({t, 76, 1, side, V::kBadSide});
  cases.push_back({kNetMsgInputFrames, 9, 1, 2, V::kBadPlayer});
  cases.push_back({kNetMsgInputFrames, 9, 1, 255, V::kBadPlayer});
  cases.push_back({kNetMsgInputRequest, 8, 2, 2, V::kBadPlayer});
  cases.push_back({kNetMsgInputRequest, 8, 2, 0xFFFF, V::kBadPlayer});
  cases.push_back({kNetMsgSpectatorBattlerInfo, 44, 1, 6, V::kBadIndex});
  cases.push_back({kNetMsgSpectatorBattlerInfo, 44, 1, 255, V::kBadIndex});
  cases.push_back({kNetMsgRoomMessage, 4, 1, 13, V::kBadPreset});
  cases.push_back({kNetMsgRoomMessage, 4, 1, 254, V::kBadPreset});
  for (uint16_t t : {18, 19})
    for (uint32_t step : {0u, 1u, 5u, 0xFFFFu}) cases.push_back({t, 4, 2, step, V::kBadStep});
  cases.push_back({kNetMsgInputFramesPair, 9, 1, 3, V::kBadKind});
  // The edges that stay in range.
  cases.push_back({kNetMsgPassSeat, 4, 1, 0, V::kAccepted});
  cases.push_back({kNetMsgRoomMessage, 4, 1, 0, V::kAccepted});
  cases.push_back({kNetMsgRoomMessage, 4, 1, 255, V::kAccepted});
  cases.push_back({kNetMsgSpectatorBattlerInfo, 44, 1, 0, V::kAccepted});
  for (uint32_t step : {2u, 4u}) cases.push_back({kNetMsgSetupAck, 4, 2, step, V::kAccepted});
  cases.push_back({kNetMsgInputFramesPair, 9, 1, 0, V::kAccepted});

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " +" << c.offset << " = " << c.value);
    std::vector<uint8_t> m = SampleBytes(c.type);
    for (int i = 0; i < c.width; ++i)
      m[c.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
    // The output is seeded with a kick of size 1234, so a refused decode that wrote any field
    // would be caught.
    NetMessage out = SampleMessage(kNetMsgKick);
    out.size = 1234;
    EXPECT_EQ(Decode(m, &out), c.verdict);
    if (c.verdict != V::kAccepted) {
      EXPECT_EQ(out.type, kNetMsgKick);
      EXPECT_EQ(out.size, 1234);
    }
  }
}

TEST(NetMessages, DisconnectCountIsClampedToFive) {
  // Counts above 5 are accepted and read as 5 rather than dropped.
  for (auto [sent, read] : {std::pair{0, 0}, {5, 5}, {6, 5}, {255, 5}}) {
    std::vector<uint8_t> m = SampleBytes(kNetMsgDisconnectCount);
    m[4] = static_cast<uint8_t>(sent);
    NetMessage out;
    ASSERT_EQ(Decode(m, &out), V::kAccepted);
    EXPECT_EQ(std::get<NetMsgByteValue>(out.body).value, read) << sent;
  }
}

}  // namespace
