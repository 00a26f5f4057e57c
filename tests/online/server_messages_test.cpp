// The session server's messages: exact sizes, the field offsets on the wire, the ticket length
// rule and round trips through the builder and the decoder.
#include "online/server_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace server_messages_test {
namespace {

// One message of every type with every field set to something other than zero.
NetServerMessage Sample(uint16_t type) {
  // Each case sets fields away from zero, including reserved bytes, so the offset table can find
  // each one and the round trip shows whether it is kept.
  switch (type) {
    case kNetMsgJoinRequest: {
      NetMsgJoinRequest r;
      r.reserved4[1] = 0x11;
      r.userId = 0x0102030405060708ull;
      std::strcpy(r.name, "Challenger");
      r.nameExtra[7] = 0x22;
      r.cardValid = 1;
      r.joinFlags = kNetJoinSpectator;
      r.reserved60 = 0x3344;
      r.protocolVersion = 256;
      r.extraWord = 0x5566;
      r.reserved66[5] = 0x77;
      r.platformId = 0x1100000000000042ull;
      r.cardHandle = ~0ull;
      r.memberByte = 0x88;
      r.reserved89 = 0x99;
      r.cardFlag = 0xFFFF;
      r.reserved92[3] = 0xAA;
      return {type, r};
    }
    case kNetMsgJoinRefused:
      return {type, NetMsgJoinRefused{kNetRefuseVersion}};
    case kNetMsgJoinAccepted: {
      NetMsgJoinAccepted r;
      std::strcpy(r.room.roomName, "Room");
      r.room.protocolVersion = 256;
      r.room.maxMembers = 4;
      r.room.rttFilter = 9;
      r.word = {3, 1, 0, 0x10};
      r.table.pub[5].userId = 0xABCDEFull;
      r.table.status[5].ping = 77;
      r.settings.seed2 = 0xDEADBEEF;
      r.seed3 = 0x01020304;
      r.select[1].reserved34[1] = 0x5A;
      return {type, r};
    }
    case kNetMsgLeaveNotice:
    case kNetMsgRoomClosed:
      return {type, NetMsgServerEmpty{}};
    case kNetMsgPing:
    case kNetMsgPingReply:
      return {type, NetMsgPingTime{{0, 0, 1, 0}, 0x8877665544332211ull}};
    case kNetMsgStartAuth:
      return {type, NetMsgStartAuth{1, 0x44}};
    case kNetMsgServerIdentity:
      return {type, NetMsgServerIdentity{{}, 0x1100000000000007ull, 1, 1, {0, 0, 0, 0, 0, 3}}};
    case kNetMsgTicket: {
      NetMsgTicket r;
      r.length = 36;
      // Byte i of the ticket is i * 7 + 1 truncated to 8 bits, so each position is
      // distinguishable; the last, 1023, is 7162 mod 256 = 250.
      for (size_t i = 0; i < kNetTicketBytes; ++i) r.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
      r.reserved1032[0] = 2;
      r.toSelf = 1;
      r.reserved1041[6] = 5;
      return {type, r};
    }
    case kNetMsgTicketVerdict:
      return {type, NetMsgTicketVerdict{1, 1, {0, 6}, 5, 0x12345678}};
    case kNetMsgEndAuth:
      return {type, NetMsgEndAuth{0x1100000000000009ull}};
  }
  // Types outside the switch yield a default message, which the out-of-range test does not use.
  return {};
}

std::vector<uint8_t> Build(const NetServerMessage& m) {
  // The 2048-byte buffer is larger than any message in the size table; the result is cut to the
  // length BuildNetServerMessage returns, which is 0 on refusal.
  std::vector<uint8_t> bytes(2048);
  bytes.resize(BuildNetServerMessage(m, bytes));
  return bytes;
}

void SetHeaderSize(std::vector<uint8_t>& bytes) {
  // Rewrites the little-endian length word so only the body size is wrong: 97 bytes gives 97, 0.
  bytes[0] = static_cast<uint8_t>(bytes.size());
  bytes[1] = static_cast<uint8_t>(bytes.size() >> 8);
}

uint64_t ReadLe(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  uint64_t v = 0;
  // Little-endian read: bytes 0x08, 0x07 at the offset with width 2 give 0x0708.
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  return v;
}

struct SizeCase {
  uint16_t type;
  size_t size;
};
// Each pair is a server message type and its exact byte length, 4-byte header included.
constexpr SizeCase kSizes[] = {{55, 96}, {56, 6}, {57, 696}, {58, 4},    {59, 4},  {60, 16},
                               {61, 16}, {62, 6}, {63, 24},  {64, 1048}, {65, 16}, {66, 12}};

TEST(ServerMessages, EveryTypeHasItsExactSizeAndRoundTrips) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(NetServerMsgSizeOf(c.type), c.size);
    const std::vector<uint8_t> bytes = Build(Sample(c.type));
    ASSERT_EQ(bytes.size(), c.size);
    // The header is the length word followed by the type word, so type 60 of 16 bytes reads
    // 0x003C0010 as one 32-bit value.
    EXPECT_EQ(ReadLe(bytes, 0, 4), uint64_t{c.type} << 16 | c.size);
    NetServerMessage decoded;
    ASSERT_EQ(DecodeNetServerMessage(bytes, decoded), NetMsgVerdict::kAccepted);
    EXPECT_EQ(decoded.type, c.type);
    EXPECT_EQ(static_cast<int>(decoded.body.index()), NetServerMsgLayoutIndex(c.type));
    // Rebuilding the decoded message must reproduce the bytes exactly, which also checks the
    // decoder picked the right layout.
    EXPECT_EQ(Build(decoded), bytes);
  }
}

TEST(ServerMessages, ASizeOneOffIsRefusedWhole) {
  for (const SizeCase& c : kSizes) {
    for (int delta : {-1, +1}) {
      SCOPED_TRACE(std::to_string(c.type) + (delta < 0 ? " short" : " long"));
      std::vector<uint8_t> bytes = Build(Sample(c.type));
      // delta is converted to size_t, so -1 wraps and the addition still yields one byte fewer.
      bytes.resize(bytes.size() + delta);
      SetHeaderSize(bytes);
      NetServerMessage out;
      out.type = 1;
      EXPECT_EQ(DecodeNetServerMessage(bytes, out),
                c.size + delta < 4 ? NetMsgVerdict::kBadHeader : NetMsgVerdict::kBadSize);
      EXPECT_EQ(out.type, 1) << "a refused message leaves the record alone";
    }
  }
}

TEST(ServerMessages, TheHeaderSizeMustBeTheByteCount) {
  std::vector<uint8_t> bytes = Build(Sample(kNetMsgPing));
  NetServerMessage out;
  // The ping is 16 bytes, so a header claiming 17 is more than is present.
  bytes[0] = 17;  // one more than the bytes at hand
  EXPECT_EQ(DecodeNetServerMessage(bytes, out), NetMsgVerdict::kBadHeader);
  bytes.push_back(0);  // and one byte too many for the header's 16
  bytes[0] = 16;
  EXPECT_EQ(DecodeNetServerMessage(bytes, out), NetMsgVerdict::kBadHeader);
  // Three bytes cannot hold even the 4-byte header.
  EXPECT_EQ(DecodeNetServerMessage(std::span<const uint8_t>(bytes.data(), 3), out),
            NetMsgVerdict::kBadHeader);
}

TEST(ServerMessages, TypesOutsideTheServerRangeAreNotDecodedHere) {
  // 54 and 67 sit just outside the 55 to 66 range of the size table; the other two are far away.
  for (uint16_t type : {uint16_t{54}, uint16_t{67}, uint16_t{1}, uint16_t{0xFF01}}) {
    std::vector<uint8_t> bytes = {4, 0, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
    NetServerMessage out;
    EXPECT_EQ(DecodeNetServerMessage(bytes, out), NetMsgVerdict::kUnknown) << type;
    EXPECT_EQ(Build(NetServerMessage{type, NetMsgServerEmpty{}}).size(), 0u) << type;
  }
}

// Where the fields sit on the wire (offsets count the header).
struct OffsetCase {
  uint16_t type;
  size_t offset;
  size_t width;
  uint64_t value;
};
// Offsets count from the start of the message; member table entries are taken as 80-byte public
// records from offset 40 and 12-byte status records from offset 520, so member 5's ping is at 520
// + 60 + 8 = 588.
constexpr OffsetCase kOffsets[] = {
    {55, 8, 8, 0x0102030405060708ull},   // user id
    {55, 16, 1, 'C'},                    // name
    {55, 55, 1, 0x22},                   // last of the 8 bytes after the name
    {55, 56, 2, 1},                      // card valid
    {55, 58, 2, 0x2000},                 // join flags
    {55, 62, 2, 256},                    // protocol version
    {55, 64, 2, 0x5566},                 // the further word
    {55, 72, 8, 0x1100000000000042ull},  // platform id
    {55, 80, 8, ~0ull},                  // card handle
    {55, 88, 1, 0x88},                   // the byte handed to the member record
    {55, 90, 2, 0xFFFF},                 // card flag
    {56, 4, 2, 6},
    {57, 4, 1, 'R'},                 // room name
    {57, 26, 2, 256},                // protocol version
    {57, 30, 1, 4},                  // maximum members
    {57, 35, 1, 9},                  // the RTT filter's low byte
    {57, 36, 4, 0x10000103},         // session word
    {57, 40 + 5 * 80, 8, 0xABCDEF},  // member 5's user id
    {57, 520 + 5 * 12 + 8, 2, 77},   // member 5's ping
    {57, 604, 4, 0xDEADBEEF},        // seed 2 of the battle settings
    {57, 608, 4, 0x01020304},        // seed 3
    {57, 683, 1, 0x5A},              // last byte of the second select record
    {60, 8, 8, 0x8877665544332211ull},
    {61, 8, 8, 0x8877665544332211ull},
    {62, 4, 1, 1},
    {63, 8, 8, 0x1100000000000007ull},
    {63, 16, 1, 1},  // secure
    {63, 17, 1, 1},  // to self
    {64, 4, 4, 36},
    {64, 8, 1, 1},  // first ticket byte
    {64, 1031, 1, static_cast<uint8_t>(1023 * 7 + 1)},
    {64, 1040, 1, 1},  // to self
    {65, 4, 1, 1},
    {65, 5, 1, 1},
    {65, 8, 4, 5},
    {65, 12, 4, 0x12345678},
    {66, 4, 8, 0x1100000000000009ull},
};

TEST(ServerMessages, FieldsSitAtTheirOffsets) {
  for (const OffsetCase& c : kOffsets) {
    const std::vector<uint8_t> bytes = Build(Sample(c.type));
    EXPECT_EQ(ReadLe(bytes, c.offset, c.width), c.value) << "type " << c.type << " offset " << c.offset;
  }
}

TEST(ServerMessages, TheJoinAnswersReservedTailIsNotKept) {
  std::vector<uint8_t> bytes = Build(Sample(kNetMsgJoinAccepted));
  // Bytes 684 to 695 of the 696-byte join answer build as zero; filling them with 0xEE and
  // rebuilding gives zeros again, so the decoder drops them.
  for (size_t i = 684; i < 696; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (size_t i = 684; i < 696; ++i) bytes[i] = 0xEE;
  NetServerMessage decoded;
  ASSERT_EQ(DecodeNetServerMessage(bytes, decoded), NetMsgVerdict::kAccepted);
  const std::vector<uint8_t> again = Build(decoded);
  EXPECT_TRUE(std::equal(again.begin(), again.begin() + 684, bytes.begin()));
  EXPECT_EQ(again[690], 0);
}

TEST(ServerMessages, ATicketLongerThanItsRoomIsDropped) {
  struct Case {
    uint32_t length;
    NetMsgVerdict verdict;
  };
  // 1024 is the largest accepted length; 1025 and the all-ones length are refused by both the
  // decoder and the builder.
  const Case cases[] = {{0, NetMsgVerdict::kAccepted},
                        {1024, NetMsgVerdict::kAccepted},
                        {1025, NetMsgVerdict::kBadCount},
                        {0xFFFFFFFF, NetMsgVerdict::kBadCount}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Build(Sample(kNetMsgTicket));
    // Patches the 32-bit length at offset 4, little-endian, into an otherwise valid ticket.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(c.length >> (8 * i));
    NetServerMessage out;
    EXPECT_EQ(DecodeNetServerMessage(bytes, out), c.verdict) << c.length;
    NetMsgTicket ticket;
    ticket.length = c.length;
    EXPECT_EQ(Build({kNetMsgTicket, ticket}).size(), c.verdict == NetMsgVerdict::kAccepted ? 1048u : 0u)
        << c.length;
  }
}

TEST(ServerMessages, TheBuilderRefusesAWrongLayoutOrAShortBuffer) {
  // A body whose layout does not match the type builds nothing, in either direction.
  EXPECT_EQ(Build({kNetMsgPing, NetMsgEndAuth{}}).size(), 0u);
  EXPECT_EQ(Build({kNetMsgLeaveNotice, NetMsgPingTime{}}).size(), 0u);
  std::vector<uint8_t> small(15);
  // Fifteen bytes is one short of the 16-byte ping, so the builder writes nothing and returns 0.
  EXPECT_EQ(BuildNetServerMessage(Sample(kNetMsgPing), small), 0u);
}

}  // namespace
}  // namespace server_messages_test
