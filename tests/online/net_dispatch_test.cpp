// The dispatch of received messages: routing by type, the promotion seam, handler slots, the
// receive log, refused messages leaving everything as it was, and the drain of a queue buffer.
#include "online/net_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/net_message_samples.h"

namespace {

using namespace net_samples;
using V = NetMsgVerdict;

// In the sample room the tests expect messages from kHostAddress to be heard as member 0, from
// kBattler0 as member 1 and from kSeatless as member 3, while kStranger and kLoopback are refused
// as senders of a peer status.
constexpr NetAddress kHostAddress{0x0100000000000100ull, kNetChannel, 0};
constexpr NetAddress kBattler0{0x0100000000000101ull, kNetChannel, 0};
constexpr NetAddress kSeatless{0x0100000000000103ull, kNetChannel, 0};
constexpr NetAddress kStranger{0x0100000000000999ull, kNetChannel, 0};
constexpr NetAddress kLoopback{kNetLoopbackUserId, kNetChannel, 0};

// Records what reaches the seams and the slots, in order.
struct Probe {
  // Each seam and slot appends one string to events, so a test can check both which of them ran
  // and in what order.
  NetMsgDispatcher dispatcher;
  std::vector<std::string> events;
  Probe() {
    // The promotion seam records no type, so a test can only see whether promotion happened and
    // where it fell in the order.
    dispatcher.promoteStep = [this](uint16_t, const NetMsgSender&) { events.push_back("promote"); };
    // The type is read from the raw bytes, because the server seam receives them undecoded.
    dispatcher.handleServerMessage = [this](std::span<const uint8_t> m, const NetAddress&) {
      events.push_back("server " + std::to_string(NetMsgTypeOf(m)));
    };
    dispatcher.markHeard = [this](const NetMsgSender& s) {
      events.push_back("heard " + std::to_string(s.member));
    };
    // A recording slot is installed for every layer type, so only types outside the layer can
    // reach the server seam.
    for (uint16_t type : LayerTypes())
      dispatcher.SetHandler(type, [this](const NetMessage& m, const NetMsgSender& s) {
        events.push_back("slot " + std::to_string(m.type) + " from " + std::to_string(s.member));
      });
  }
};

// Builds one queue entry as the drain reads it: the userId in 8 little-endian bytes, the channel
// in 4 little-endian bytes, 4 zero bytes, then the message. For example, kBattler0 gives 01 01 00
// 00 00 00 00 01 first.
std::vector<uint8_t> Entry(const NetAddress& from, const std::vector<uint8_t>& message) {
  std::vector<uint8_t> e(16);
  for (int i = 0; i < 8; ++i) e[static_cast<size_t>(i)] = static_cast<uint8_t>(from.userId >> (8 * i));
  for (int i = 0; i < 4; ++i) e[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(from.channel >> (8 * i));
  e.insert(e.end(), message.begin(), message.end());
  return e;
}

TEST(NetDispatch, AnAcceptedMessageIsHeardThenHandledWithItsSenderThenLogged) {
  SampleRoom room(0);
  Probe p;
  EXPECT_EQ(p.dispatcher.Dispatch(SampleBytes(kNetMsgPeerStatus), kBattler0, room.session, 17), V::kAccepted);
  EXPECT_EQ(p.events, (std::vector<std::string>{"heard 1", "slot 1 from 1"}));
  ASSERT_EQ(p.dispatcher.log().Count(), 1);
  const NetReceiveLogEntry& e = p.dispatcher.log().At(0);
  EXPECT_EQ(e.frame, 17u);
  // The sample peer status is 8 bytes long.
  EXPECT_EQ(e.size, 8);
  EXPECT_EQ(e.type, kNetMsgPeerStatus);
  // The userId is stored little-endian, so for 0x0100000000000101 both the first byte and the last
  // byte are 0x01.
  EXPECT_EQ(e.from[0], 0x01);
  EXPECT_EQ(e.from[7], 0x01);
  // The channel follows the userId from byte 8 on, and byte 8 holds its low byte.
  EXPECT_EQ(e.from[8], kNetChannel & 0xFF);
  EXPECT_EQ(p.dispatcher.counters()[V::kAccepted], 1u);
}

// Voice is heard and logged without a slot or the server seam. Every other type outside the layer
// is passed on to the server seam, but only 60 and 66 count as kServer; the rest are passed on as
// kUnknown.
TEST(NetDispatch, RoutesByType) {
  struct Case {
    uint16_t type;
    std::vector<std::string> events;
    V verdict;
  };
  const Case cases[] = {
      {kNetMsgVoice, {"heard 1"}, V::kVoice},  // logged, neither handled nor passed on
      {4, {"heard 1", "server 4"}, V::kUnknown},   {8, {"heard 1", "server 8"}, V::kUnknown},
      {15, {"heard 1", "server 15"}, V::kUnknown}, {24, {"heard 1", "server 24"}, V::kUnknown},
      {25, {"heard 1", "server 25"}, V::kUnknown}, {26, {"heard 1", "server 26"}, V::kUnknown},
      {54, {"heard 1", "server 54"}, V::kUnknown}, {60, {"heard 1", "server 60"}, V::kServer},
      {66, {"heard 1", "server 66"}, V::kServer},  {67, {"heard 1", "server 67"}, V::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SampleRoom room(0);
    Probe p;
    std::vector<uint8_t> m = RawMessage(c.type, 8);
    EXPECT_EQ(p.dispatcher.Dispatch(m, kBattler0, room.session, 1), c.verdict);
    EXPECT_EQ(p.events, c.events);
    EXPECT_EQ(p.dispatcher.log().Count(), 1);
    EXPECT_EQ(p.dispatcher.counters()[c.verdict], 1u);
  }
}

// The running room state and both input kinds run the promotion seam between the heard mark and
// the slot, while the battle room state skips it.
TEST(NetDispatch, PromotionComesBeforeTheHandlerOfRunningStateAndInput) {
  for (uint16_t type :
       {kNetMsgRoomStateRunning, kNetMsgInputFrames, kNetMsgInputFramesPair, kNetMsgRoomStateBattle}) {
    SCOPED_TRACE(type);
    SampleRoom room(type == kNetMsgInputFramesPair ? 3 : 2);
    NetMessage m = SampleMessage(type);
    // Only the input kinds carry NetMsgInputFrames. Their player is set to 0 before the bytes are
    // built.
    if (auto* f = std::get_if<NetMsgInputFrames>(&m.body)) f->player = 0;
    std::vector<uint8_t> bytes(kNetMsgMaxBytes);
    // BuildNetMessage fills the max-sized buffer and returns the length used, so the resize trims
    // the buffer to the real message.
    bytes.resize(BuildNetMessage(m, bytes));
    Probe p;
    EXPECT_EQ(p.dispatcher.Dispatch(bytes, kHostAddress, room.session, 1), V::kAccepted);
    const std::string slot = "slot " + std::to_string(type) + " from 0";
    if (type == kNetMsgRoomStateBattle)
      EXPECT_EQ(p.events, (std::vector<std::string>{"heard 0", slot}));
    else
      EXPECT_EQ(p.events, (std::vector<std::string>{"heard 0", "promote", slot}));
  }
}

// A dispatcher with no slots still accepts and logs the message, but it counts it under noHandler.
TEST(NetDispatch, AnEmptySlotCountsNoHandlerYet) {
  SampleRoom room(0);
  NetMsgDispatcher d;
  EXPECT_EQ(d.Dispatch(SampleBytes(kNetMsgPeerStatus), kBattler0, room.session, 1), V::kAccepted);
  EXPECT_EQ(d.counters().noHandler, 1u);
  EXPECT_EQ(d.log().Count(), 1);
}

TEST(NetDispatch, HeardOpponentBitsReachTheSlotOnlyFromTheirBattler) {
  SampleRoom room(0);
  NetMsgDispatcher d;
  std::vector<uint8_t> seen;
  d.SetHandler(kNetMsgPeerStatus, [&](const NetMessage& m, const NetMsgSender&) {
    seen.push_back(std::get<NetMsgPeerStatus>(m.body).statusFlags);
  });
  std::vector<uint8_t> m = SampleBytes(kNetMsgPeerStatus);
  // Byte 4 holds statusFlags. From the battler, 0x1C reaches the slot as 0x14; from the seatless
  // member it reaches the slot as 0x10. Bit 0x08 is dropped for both senders.
  m[4] = 0x1C;
  d.Dispatch(m, kBattler0, room.session, 1);
  d.Dispatch(m, kSeatless, room.session, 1);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x14, 0x10}));
}

// Refused messages: counted by reason, never handled, heard or logged.
// A refused message is neither handled nor logged; one that only comes out of step with the room
// still shows its sender's link alive.
TEST(NetDispatch, RefusedMessagesChangeNothing) {
  struct Case {
    std::vector<uint8_t> message;
    NetAddress from;
    V verdict;
  };
  auto poke = [](uint16_t type, size_t at, uint8_t value) {
    std::vector<uint8_t> m = SampleBytes(type);
    m[at] = value;
    return m;
  };
  // Each case is refused for exactly one reason: a size wrong for its type, a count past its
  // limit, an out-of-range side, preset or step, a type this side should not receive, a sender not
  // allowed to send it, or a message out of step with the room.
  const Case cases[] = {
      {RawMessage(kNetMsgPeerStatus, 9), kBattler0, V::kBadSize},
      {RawMessage(kNetMsgInputFrames, 172), kBattler0, V::kBadCount},
      {RawMessage(kNetMsgVoice, 1033), kBattler0, V::kBadCount},
      {poke(kNetMsgPassSeat, 4, 255), kBattler0, V::kBadSide},
      {poke(kNetMsgSelectState, 76, 2), kLoopback, V::kBadSide},
      {poke(kNetMsgRoomMessage, 4, 13), kSeatless, V::kBadPreset},
      {poke(kNetMsgSetupAck, 4, 5), kSeatless, V::kBadStep},
      {SampleBytes(kNetMsgRoomState), kBattler0, V::kWrongReceiver},
      {SampleBytes(kNetMsgStageDecide), kSeatless, V::kWrongSender},
      {SampleBytes(kNetMsgPeerStatus), kStranger, V::kWrongSender},
      {SampleBytes(kNetMsgPeerStatus), kLoopback, V::kWrongSender},
      {SampleBytes(kNetMsgStageDecide), kBattler0, V::kWrongState},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << NetMsgTypeOf(c.message));
    SampleRoom room(0);
    Probe p;
    // One accepted message fills the log first, so the test can show that a refusal neither adds
    // an entry nor replaces the entry at frame 1.
    p.dispatcher.Dispatch(SampleBytes(kNetMsgPeerStatus), kBattler0, room.session, 1);
    p.events.clear();
    const NetReceiveLogEntry before = p.dispatcher.log().At(0);
    EXPECT_EQ(p.dispatcher.Dispatch(c.message, c.from, room.session, 2), c.verdict);
    // Only a member's message out of step with the room tells that its link is alive.
    if (c.verdict == V::kWrongState)
      EXPECT_EQ(p.events, (std::vector<std::string>{"heard 1"}));
    else
      EXPECT_TRUE(p.events.empty());
    EXPECT_EQ(p.dispatcher.log().Count(), 1);
    EXPECT_EQ(p.dispatcher.log().At(0).frame, before.frame);
    EXPECT_EQ(p.dispatcher.counters()[c.verdict], 1u);
  }
}

// After 65 dispatches, the entry for frame 1 has been pushed out. At(0) is then the oldest entry
// still kept and At(63) the newest.
TEST(NetDispatch, TheReceiveLogKeepsTheLast64) {
  SampleRoom room(0);
  NetMsgDispatcher d;
  for (uint32_t frame = 1; frame <= 65; ++frame)
    d.Dispatch(SampleBytes(kNetMsgPeerStatus), kBattler0, room.session, frame);
  ASSERT_EQ(d.log().Count(), 64);
  EXPECT_EQ(d.log().At(0).frame, 2u);
  EXPECT_EQ(d.log().At(63).frame, 65u);
}

// The shared queue holds two good entries, and each case appends a tail. The three header cases (a
// size of 0, a size of 3, and a size past the fill) and an entry shorter than its 16 address bytes
// all stop the drain and count once in drainStopped.
TEST(NetDispatch, TheDrainReadsEntriesInOrderAndStopsAtABrokenOne) {
  std::vector<uint8_t> queue = Entry(kBattler0, SampleBytes(kNetMsgPeerStatus));
  const std::vector<uint8_t> second = Entry(kSeatless, SampleBytes(kNetMsgRoomMessage));
  queue.insert(queue.end(), second.begin(), second.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
    int entries;
    uint32_t stops;
    bool last = false;  // nothing can follow it
  };
  std::vector<uint8_t> tooLong = Entry(kBattler0, SampleBytes(kNetMsgPeerStatus));
  tooLong[16] = 9;  // one byte more than the fill holds
  const Case cases[] = {
      {"nothing after", {}, 2, 0},
      {"a header size of 0", Entry(kBattler0, {0, 0, 1, 0}), 2, 1},
      {"a header size of 3", Entry(kBattler0, {3, 0, 1, 0}), 2, 1},
      {"past the fill", tooLong, 2, 1, true},
      {"an address cut short", std::vector<uint8_t>(10, 1), 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleRoom room(0);
    Probe p;
    std::vector<uint8_t> q = queue;
    q.insert(q.end(), c.tail.begin(), c.tail.end());
    // An entry past the fill or one cut short ends the buffer, so nothing is appended behind those
    // two.
    if (!c.last) q.insert(q.end(), second.begin(), second.end());  // never reached behind a broken entry
    // Drain returns the number of entries it read. With nothing after, it reads the appended
    // second entry too, for 3; every broken tail stops it at 2.
    EXPECT_EQ(p.dispatcher.Drain(q, room.session, 5), c.entries + (c.stops == 0 ? 1 : 0));
    EXPECT_EQ(p.dispatcher.counters().drainStopped, c.stops);
    // Each entry first marks its sender heard and then runs its slot. So events[1] and events[3]
    // are the slots of the two leading entries, the second of them from member 3.
    ASSERT_GE(p.events.size(), 4u);
    EXPECT_EQ(p.events[1], "slot 1 from 1");
    EXPECT_EQ(p.events[3], "slot 11 from 3");
  }
}

// A handler's change to the room holds for the next entry of the same drain.
TEST(NetDispatch, EachEntryIsJudgedAgainstTheRoomAsItStands) {
  SampleRoom room(2);
  NetMsgDispatcher d;
  int roomStates = 0;
  // After the kick handler clears the room's host, the host address no longer counts as a sender
  // for the room state that follows.
  d.SetHandler(kNetMsgKick, [&](const NetMessage&, const NetMsgSender&) { room.session.host = nullptr; });
  d.SetHandler(kNetMsgRoomState, [&](const NetMessage&, const NetMsgSender&) { ++roomStates; });
  std::vector<uint8_t> q = Entry(kHostAddress, SampleBytes(kNetMsgRoomState));
  for (uint16_t type : {kNetMsgKick, kNetMsgRoomState}) {
    const std::vector<uint8_t> e = Entry(kHostAddress, SampleBytes(type));
    q.insert(q.end(), e.begin(), e.end());
  }
  // The count includes the third entry even though it is refused as kWrongSender, because a
  // refusal does not stop the drain.
  EXPECT_EQ(d.Drain(q, room.session, 1), 3);
  EXPECT_EQ(roomStates, 1);
  EXPECT_EQ(d.counters()[V::kWrongSender], 1u);
}

}  // namespace
