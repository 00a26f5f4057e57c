// The authority table: every type from every sender class at every receiver role.
#include "online/net_authority.h"

#include <gtest/gtest.h>

#include <string>

#include "online/net_message_samples.h"

namespace {

using namespace net_samples;

// The sender classes, in the order of the expectation strings.
enum Sender {
  kFromHost,
  kFromBattler0,
  kFromBattler1,
  kFromSeatless,
  kFromStranger,
  kFromLoopback,
  kSenders
};

NetAddress AddressOf(Sender s) {
  switch (s) {
    case kFromHost:
      return {0x0100000000000100ull, kNetChannel, 0};  // what the guests have for the host
    case kFromBattler0:
      return {0x0100000000000101ull, kNetChannel, 0};
    case kFromBattler1:
      return {0x0100000000000102ull, kNetChannel, 0};
    case kFromSeatless:
      return {0x0100000000000103ull, kNetChannel, 0};
    case kFromStranger:
      return {0x0100000000000999ull, kNetChannel, 0};
    default:
      return {kNetLoopbackUserId, kNetChannel, 0};
  }
}

// 'x' where the receiver and sender classes pass, '.' where the message is dropped for them, for
// H B0 B1 S N L. The rows' conditions on the room's steps are judged after the classes and have
// their own tables (select and match steps).
std::string Verdicts(const SampleRoom& room, const NetMessage& m) {
  const NetSessionView view = room.View();
  std::string out;
  for (int s = 0; s < kSenders; ++s) {
    NetAddress from = AddressOf(static_cast<Sender>(s));
    const NetMsgVerdict v = CheckNetAuthority(view, ResolveNetSender(view, from), m);
    out += v == NetMsgVerdict::kAccepted || v == NetMsgVerdict::kWrongState ? 'x' : '.';
  }
  return out;
}

NetMessage Decoded(uint16_t type) {
  NetMessage m;
  EXPECT_EQ(DecodeNetMessage(SampleBytes(type), m), NetMsgVerdict::kAccepted) << type;
  return m;
}

// Receivers: the host (member 0), the side-1 battler (member 2), a seatless guest (member 4).
// A remote packet from the receiver's own address is a stranger's: only the loopback is local.
// The samples name side 1 (34 names side 0); the InputFrames sample is player 1.
TEST(NetAuthority, EveryTypeFromEverySenderAtEveryReceiver) {
  struct Row {
    uint16_t type;
    const char* host;
    const char* battlerGuest;
    const char* seatlessGuest;
  };
  const Row rows[] = {
      // from the host to guests
      {2, "......", "x.....", "x....."},
      {3, "......", "x.....", "x....."},
      {5, "......", "x.....", "x....."},
      {6, "......", "x.....", "x....."},
      {13, "......", "x.....", "x....."},
      {14, "......", "x.....", "x....."},
      {16, "......", "x.....", "x....."},
      {17, "......", "x.....", "x....."},
      {19, "......", "x.....", "x....."},
      {42, "......", "x.....", "x....."},
      {44, "......", "x.....", "x....."},
      // the host's answers: the host itself hears them through the loopback
      {23, ".....x", "x.....", "x....."},
      {29, ".....x", "x.....", "x....."},
      {32, ".....x", "x.....", "x....."},
      {35, ".....x", "x.....", "x....."},
      {38, ".....x", "x.....", "x....."},
      {50, ".....x", "x.....", "x....."},
      // from the host to a seatless member
      {41, "......", "......", "x....."},  // only at a late watcher: the sample's seatless guest is one
      {46, "......", "......", "x....."},
      {52, "......", "......", "x....."},
      // from a connected guest to the host
      {1, ".xxx..", "......", "......"},
      {18, ".xxx..", "......", "......"},
      {39, ".xxx..", "......", "......"},
      {43, ".xxx..", "......", "......"},
      {49, ".xxx..", "......", "......"},
      {51, ".xxx..", "......", "......"},
      {53, ".xxx..", "......", "......"},
      {11, ".xxx.x", "......", "......"},
      // from the battler of the named side
      {9, "..x...", "......", "......"},
      {10, "..x...", "......", "......"},
      {20, "..x...", "......", "......"},
      {21, "..x...", "......", "......"},
      {22, "..x...", "......", "......"},
      {30, "..x...", "......", "......"},
      {31, "..x...", "......", "......"},
      {33, "..x...", "......", "......"},
      {34, ".x....", "......", "......"},
      {12, ".xx...", "......", "......"},
      // stage messages only from the side-0 battler
      {27, ".x....", "......", "......"},
      {28, ".x....", "......", "......"},
      {36, ".x....", "......", "......"},
      {37, ".x....", "......", "......"},
      // battler to battler
      {7, "......", ".x....", "......"},
      // input: player 1's frames never reach the side-1 battler
      {45, "..x..x", "......", "......"},
      {47, ".xx..x", "xx...x", "......"},
      {40, "...x..", "......", "......"},
      {48, "...x..", "......", "......"},
  };
  EXPECT_EQ(std::size(rows), LayerTypes().size());
  const SampleRoom host(0), battler(2), seatless(4);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    const NetMessage m = Decoded(r.type);
    EXPECT_EQ(Verdicts(host, m), r.host);
    EXPECT_EQ(Verdicts(battler, m), r.battlerGuest);
    EXPECT_EQ(Verdicts(seatless, m), r.seatlessGuest);
  }
}

// A host that fights hears BattlerAlive from the battler facing it (member 2 in these rooms), on
// either side; a host without a seat has nobody facing it.
TEST(NetAuthority, ASeatedHostHearsBattlerAliveFromItsOpponentOnly) {
  const NetMessage m = Decoded(kNetMsgBattlerAlive);
  EXPECT_EQ(Verdicts(SampleRoom(0, 0), m), "..x...");
  EXPECT_EQ(Verdicts(SampleRoom(0, 1), m), "..x...");
  EXPECT_EQ(Verdicts(SampleRoom(0), m), "......");
}

TEST(NetAuthority, TheInputTagReachesOnlyALateWatcherFromTheHost) {
  SampleRoom room(4);
  const NetMessage m = Decoded(kNetMsgInputTag);
  auto verdict = [&](int from) {
    const NetSessionView view = room.View();
    return CheckNetAuthority(view, ResolveNetSender(view, room.session.peers[from].address), m);
  };
  EXPECT_EQ(verdict(0), NetMsgVerdict::kWrongState);
  room.session.peers[4].status.flags |= kNetPeerLateWatcher;
  EXPECT_EQ(verdict(0), NetMsgVerdict::kAccepted);
  EXPECT_EQ(verdict(1), NetMsgVerdict::kWrongSender);
}

TEST(NetAuthority, InputFramesForTheOtherSideComeFromItsBattlerOrTheHost) {
  NetMessage m = Decoded(kNetMsgInputFrames);
  std::get<NetMsgInputFrames>(m.body).player = 0;
  EXPECT_EQ(Verdicts(SampleRoom(2), m), "xx....");
  EXPECT_EQ(Verdicts(SampleRoom(0), m), ".x...x");
}

// A host that holds the side-0 seat sends its own choices to itself: they pass the same rows.
TEST(NetAuthority, TheHostsOwnDecisionsPassThroughTheLoopback) {
  SampleRoom room(0, 0);
  room.session.peers[0].status.step = 2;  // character select: the host takes decisions
  NetSessionView view = room.View();
  const NetMsgSender self = ResolveNetSender(view, AddressOf(kFromLoopback));
  EXPECT_EQ(self.member, 0);
  for (uint16_t type : {kNetMsgSelectDecide, kNetMsgColorDecide, kNetMsgStyleCursor, kNetMsgPassSeat}) {
    NetMessage m = Decoded(type);
    std::visit(
        [](auto& b) {
          if constexpr (requires { b.side; }) b.side = 0;
        },
        m.body);
    EXPECT_EQ(CheckNetAuthority(view, self, m), NetMsgVerdict::kAccepted) << type;
  }
  for (uint16_t type : {kNetMsgSideEntry, kNetMsgSelectState, kNetMsgRoomMessage})
    EXPECT_EQ(CheckNetAuthority(view, self, Decoded(type)), NetMsgVerdict::kAccepted) << type;
  view.step[0] = 3;  // stage select
  EXPECT_EQ(CheckNetAuthority(view, self, Decoded(kNetMsgStageDecide)), NetMsgVerdict::kAccepted);
  view.step[0] = 2;
  // ... and the side they do not hold stays closed to them.
  EXPECT_EQ(CheckNetAuthority(view, self, Decoded(kNetMsgSelectDecide)), NetMsgVerdict::kWrongSender);
}

TEST(NetAuthority, NothingFromTheHostBeforeTheHostIsKnown) {
  SampleRoom room(2);
  room.session.host = nullptr;
  const NetSessionView view = room.View();
  for (Sender s : {kFromHost, kFromLoopback})
    EXPECT_EQ(CheckNetAuthority(view, ResolveNetSender(view, AddressOf(s)), Decoded(kNetMsgRoomState)),
              NetMsgVerdict::kWrongSender);
}

TEST(NetAuthority, NoLocalMemberActsOnNothing) {
  SampleRoom room(0);
  room.session.local = nullptr;
  const NetSessionView view = room.View();
  EXPECT_EQ(
      CheckNetAuthority(view, ResolveNetSender(view, AddressOf(kFromBattler0)), Decoded(kNetMsgPeerStatus)),
      NetMsgVerdict::kWrongReceiver);
}

TEST(NetAuthority, ADisconnectedMembersAddressIsAStrangers) {
  SampleRoom room(0);
  room.session.peers[1].state = 0;
  const NetSessionView view = room.View();
  EXPECT_EQ(ResolveNetSender(view, AddressOf(kFromBattler0)).member, -1);
  EXPECT_EQ(ResolveNetSender(view, {AddressOf(kFromBattler0).userId, 0, 0}).member, -1);  // other channel
}

TEST(NetAuthority, HeardOpponentBitsCountOnlyFromTheirSidesBattler) {
  const SampleRoom room(0);
  const NetSessionView view = room.View();
  auto flags = [&](Sender s) {
    return AcceptedPeerStatusFlags(view, ResolveNetSender(view, AddressOf(s)), 0x1D);
  };
  EXPECT_EQ(flags(kFromBattler0), 0x15);
  EXPECT_EQ(flags(kFromBattler1), 0x19);
  EXPECT_EQ(flags(kFromSeatless), 0x11);
}

}  // namespace
