// The authority table: every type from every sender class at every receiver role.
#include "online/net_authority.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      {52, "......", "x.....", "x....."},  // at a late watcher only, seated or not (its own table)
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
  // The sample Kick is a drop; the host's kick, the header alone, has the same row.
  NetMessage kick;
  ASSERT_EQ(DecodeNetMessage(std::vector<uint8_t>{0x04, 0x00, 0x0D, 0x00}, kick), NetMsgVerdict::kAccepted);
  EXPECT_EQ(Verdicts(host, kick), "......");
  EXPECT_EQ(Verdicts(battler, kick), "x.....");
  EXPECT_EQ(Verdicts(seatless, kick), "x.....");
}

// The messages by which a guest leaves a battle, at the host, by the step the host has for the
// sender ('x' taken, '.' refused for the state) at steps 1, 2, 3, 4, 7 and 9. From steps 7 and 9
// always; from steps 2 to 4 only once the host is off the road (the sender gave up a match the host
// gave up first) and never from a late watcher: while the host is on the road such a message is a
// repeat from the last battle arriving after the sender set out on the next one.
TEST(NetAuthority, TheWaysOutOfABattleByTheSendersStep) {
  const struct {
    const char* what;
    uint16_t hostStep;
    uint8_t sessionFlags;
    bool lateWatcher;
    const char* bySenderStep;
  } rows[] = {
      {"the host at stage select", 3, kNetSessionBattleStarted, false, "....xx"},
      {"the host at its start barrier", 6, kNetSessionBattleStarted, false, "....xx"},
      {"the host in the battle", 7, kNetSessionBattleStarted, false, "....xx"},
      {"the host gave up, still at its step", 4, 0, false, "....xx"},
      {"the host back in the room", 9, 0, false, ".xxxxx"},
      {"the host in the room", 1, 0, false, ".xxxxx"},
      {"the host in the room, both ready", 1, kNetSessionBattleStarted, false, "....xx"},
      {"a late watcher, the host in the room", 1, 0, true, "....xx"},
  };
  const uint16_t steps[] = {1, 2, 3, 4, 7, 9};
  for (uint16_t type : {kNetMsgBackToRoom, kNetMsgLeaveBattle}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(testing::Message() << type << ", " << r.what);
      SampleRoom room(0);
      room.session.peers[0].status.step = r.hostStep;
      room.session.word.sessionFlags = r.sessionFlags;
      if (r.lateWatcher) room.session.peers[1].status.flags |= kNetPeerLateWatcher;
      std::string out;
      for (uint16_t step : steps) {
        room.session.peers[1].status.step = step;
        const NetSessionView view = room.View();
        const NetMsgVerdict v =
            CheckNetAuthority(view, ResolveNetSender(view, AddressOf(kFromBattler0)), Decoded(type));
        out += v == NetMsgVerdict::kAccepted ? 'x' : v == NetMsgVerdict::kWrongState ? '.' : '?';
      }
      EXPECT_EQ(out, r.bySenderStep);
    }
  }
}

// A late watcher's report of step 4 moves nothing: it takes no step of the battle it watches. Any
// other guest's counts while the host prepares (stage select or battle preparation).
TEST(NetAuthority, StepReport4ComesFromNoLateWatcherAndOnlyWhileTheHostPrepares) {
  const struct {
    uint16_t hostStep;
    bool lateWatcher;
    NetMsgVerdict verdict;
  } rows[] = {
      {3, false, NetMsgVerdict::kAccepted},   {4, false, NetMsgVerdict::kAccepted},
      {2, false, NetMsgVerdict::kWrongState}, {6, false, NetMsgVerdict::kWrongState},
      {3, true, NetMsgVerdict::kWrongState},  {4, true, NetMsgVerdict::kWrongState},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "host at " << r.hostStep << (r.lateWatcher ? ", a late watcher" : ""));
    SampleRoom room(0);
    room.session.peers[0].status.step = r.hostStep;
    if (r.lateWatcher) room.session.peers[3].status.flags |= kNetPeerLateWatcher;
    const NetSessionView view = room.View();
    EXPECT_EQ(CheckNetAuthority(view, ResolveNetSender(view, AddressOf(kFromSeatless)),
                                Decoded(kNetMsgStepReport4)),
              r.verdict);
  }
}

// A guest's disconnect count counts at battle preparation, and at a host that already stands at its
// start barrier (6): the other battler may load later than the host.
TEST(NetAuthority, ACountCountsFromAGuestAtStep4AtAHostAt4Or6) {
  const uint16_t hostSteps[] = {3, 4, 6, 7};
  const char* want = ".xx.";
  SampleRoom room(0);
  room.session.peers[1].status.step = 4;
  std::string out;
  for (uint16_t step : hostSteps) {
    room.session.peers[0].status.step = step;
    const NetSessionView view = room.View();
    const NetMsgVerdict v = CheckNetAuthority(view, ResolveNetSender(view, AddressOf(kFromBattler0)),
                                              Decoded(kNetMsgDisconnectCount));
    out += v == NetMsgVerdict::kAccepted ? 'x' : v == NetMsgVerdict::kWrongState ? '.' : '?';
  }
  EXPECT_EQ(out, want);
}

// A plain room state that would end the match (no battle-started bit) is stale once the guest took
// the select setup, when it lists the guest in the room (1) or back from the last battle (9): the
// host sent it before the ready. One that lists the guest on the road is the host giving the match
// up; so is one that lists it in the room as a late watcher while the host is on the road (the host
// set it aside, without a seat, in the frame it gave the match up or later), and it must get off
// the road. One with the bit, and any state at a guest that is not set out, are taken.
TEST(NetAuthority, APlainRoomStateFromBeforeTheReadyIsRefusedOnTheRoad) {
  const struct {
    const char* what;
    bool onBattleRoad;
    uint8_t sessionFlags;
    uint16_t listedStep;
    NetMsgVerdict verdict;
    bool lateWatcher = false;  // the state lists the guest as a late watcher
    uint16_t hostStep = 1;     // where the state lists the host
  } rows[] = {
      {"before the ready, listed in the room", true, 0, 1, NetMsgVerdict::kWrongState},
      {"from the last battle, listed back", true, 0, 9, NetMsgVerdict::kWrongState},
      {"both ready, not started yet", true, kNetSessionSide0Ready | kNetSessionSide1Ready, 1,
       NetMsgVerdict::kAccepted},
      {"the battle started", true, kNetSessionBattleStarted, 1, NetMsgVerdict::kAccepted},
      {"the host gave up at stage select", true, 0, 3, NetMsgVerdict::kAccepted},
      {"the host gave up at the barrier", true, 0, 7, NetMsgVerdict::kAccepted},
      {"in the room", false, 0, 1, NetMsgVerdict::kAccepted},
      {"back in the room", false, 0, 9, NetMsgVerdict::kAccepted},
      {"set aside as the host gave up at its barrier", true, 0, 1, NetMsgVerdict::kAccepted, true, 6},
      {"set aside as the host gave up at character select", true, 0, 1, NetMsgVerdict::kAccepted, true, 2},
      {"a late watcher before the ready, the host in the room", true, 0, 1, NetMsgVerdict::kWrongState, true},
      {"a late watcher before the ready, the host back from the last battle", true, 0, 1,
       NetMsgVerdict::kWrongState, true, 9},
      {"the host at its barrier, the guest not set aside", true, 0, 1, NetMsgVerdict::kWrongState, false, 6},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SampleRoom room(2);
    room.session.onBattleRoad = r.onBattleRoad;
    NetMessage m = Decoded(kNetMsgRoomState);
    auto& state = std::get<NetMsgRoomState>(m.body);
    state.word.sessionFlags = r.sessionFlags;
    state.table.status[2].step = r.listedStep;
    state.table.status[2].flags = r.lateWatcher ? kNetPeerLateWatcher : 0;
    state.table.status[0].step = r.hostStep;
    const NetSessionView view = room.View();
    EXPECT_EQ(CheckNetAuthority(view, ResolveNetSender(view, AddressOf(kFromHost)), m), r.verdict);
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

// A member that joined during the last battle acknowledges its battlers before the next battle may
// start, whether or not the seat rotation has seated it since; a member that watched from the start
// is asked nothing.
TEST(NetAuthority, TheLastBattlersReachEveryLateWatcherSeatedOrNot) {
  const struct {
    const char* what;
    int local;
    bool lateWatcher;
    NetMsgVerdict verdict;
  } rows[] = {
      {"a seatless late watcher", 4, true, NetMsgVerdict::kAccepted},
      {"a late watcher the rotation seated", 2, true, NetMsgVerdict::kAccepted},
      {"a battler from the room", 2, false, NetMsgVerdict::kWrongState},
      {"a seatless member from the room", 4, false, NetMsgVerdict::kWrongState},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SampleRoom room(r.local);
    NetPeer& me = room.session.peers[r.local];
    me.status.flags = static_cast<uint16_t>(r.lateWatcher ? me.status.flags | kNetPeerLateWatcher
                                                          : me.status.flags & ~kNetPeerLateWatcher);
    const NetSessionView view = room.View();
    EXPECT_EQ(CheckNetAuthority(view, ResolveNetSender(view, AddressOf(kFromHost)),
                                Decoded(kNetMsgSpectatorBattlerInfo)),
              r.verdict);
  }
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
