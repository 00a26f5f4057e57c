// Room membership, seats and room state: members joining and leaving, the seat queue and sides,
// the battlers' room actions and the host's answers, kicks, preset messages, the keep-alives and
// their silence time-outs, and, through several members on a simulated world, guests whose
// tables follow the host's.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "netmode/menu_snapshots.h"
#include "online/match_steps.h"
#include "online/online_random.h"
#include "peers.h"
#include "platform/online/world.h"
#include "room_fixture.h"

namespace room_membership_test {

using namespace room_fixture;

NetMsgSideValue Side(int side, int value = 0) {
  return {static_cast<uint8_t>(side), static_cast<uint8_t>(value)};
}
NetMsgByteValue Byte(int value) { return {static_cast<uint8_t>(value), 0}; }

class HostRoomTest : public RoomTest {
 protected:
  void SetUp() override {
    RoomTest::SetUp();
    Host();
  }
  int QueueOf(int i) { return peer(i).queuePosition; }
  int SideOf(int i) { return peer(i).GetSide(); }
  // The member index in a seat, -1 when empty.
  int Seat(int side) {
    const NetPeer* p = session().battler[side];
    return p != nullptr ? static_cast<int>(p - session().peers) : -1;
  }
  // A frame of the host's room screen: the control update, then the screen's calls.
  void RoomFrame() {
    Frame();
    ctrl->AllMembersAtStep1();
    ctrl->SendSpectatorBattlerInfo();
    ctrl->UpdateRoomHold();
  }
  // Whether the member's row on the host's room screen shows the ready mark.
  bool RowShowsReady(int member) {
    LobbyDetails room;
    SnapshotLobbyDetails(*ctrl, room, true);
    return room.members[member].present != 0 && room.members[member].readyBits != 0;
  }
};

// ---- Joining and the seats ----

TEST_F(HostRoomTest, TheSecondMemberFillsBothSeatsWithSidesDrawnAtRandom) {
  int sides[2] = {};  // how often the host drew side 0 / side 1
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    ctrl->ResetSessionBlock();
    Host();
    (*GetMt19937())[0].seed(seed);
    std::mt19937 copy = (*GetMt19937())[0];
    const uint32_t r = copy() & 1;  // queue position r takes side 0; the host is at position 0
    ASSERT_EQ(Join(1), 1);
    EXPECT_EQ((*GetMt19937())[0], copy);  // one draw
    EXPECT_EQ(SideOf(0), static_cast<int>(r));
    EXPECT_EQ(SideOf(1), static_cast<int>(1 - r));
    EXPECT_EQ(Seat(static_cast<int>(r)), 0);
    EXPECT_EQ(Seat(static_cast<int>(1 - r)), 1);
    EXPECT_EQ(QueueOf(0), 0);
    EXPECT_EQ(QueueOf(1), 1);
    EXPECT_EQ(session().word.memberCount, 2);
    // The host fights: both battlers reach each other directly.
    EXPECT_EQ(session().word.sessionFlags & 0x60, 0x60);
    ++sides[r];
  }
  EXPECT_GT(sides[0], 0);
  EXPECT_GT(sides[1], 0);
}

// A guest's leave leaves the host in its seat, whichever side that is; the next member to join
// takes the empty seat and both sides are drawn again, the host's too. A host left on 2P may
// so come to 1P, or stay on 2P with the newcomer on 1P.
TEST_F(HostRoomTest, AfterAGuestLeftTheNextNewcomerDrawsBothSidesAgain) {
  int seen[2][2] = {};  // the host's side alone, then with the newcomer
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(seed);
    ctrl->ResetSessionBlock();
    Host();
    (*GetMt19937())[0].seed(seed);
    ASSERT_EQ(Join(1), 1);
    const int alone = SideOf(0);
    session().RemovePeer(1);
    ASSERT_EQ(SideOf(0), alone);
    ASSERT_EQ(Seat(alone), 0);
    ASSERT_EQ(Seat(1 - alone), -1);
    std::mt19937 copy = (*GetMt19937())[0];
    const int r = static_cast<int>(copy() & 1);  // queue position r takes side 0
    ASSERT_EQ(Join(2), 1);
    EXPECT_EQ((*GetMt19937())[0], copy);  // one draw
    EXPECT_EQ(SideOf(0), r);
    EXPECT_EQ(SideOf(1), 1 - r);
    EXPECT_EQ(Seat(r), 0);
    EXPECT_EQ(Seat(1 - r), 1);
    ++seen[alone][r];
  }
  EXPECT_GT(seen[1][1], 0);
  EXPECT_GT(seen[1][0], 0);
}

TEST_F(HostRoomTest, ANewBattlerFindsItsSideNotReady) {
  // Both bits set means a battle started; the newcomer's side loses its bit only before that. The
  // host's press goes with the host to whichever side it is dealt.
  session().word.sessionFlags |= kNetSessionSide0Ready;
  (*GetMt19937())[0].seed(1);
  Join(1);
  const int newSide = SideOf(1);
  EXPECT_EQ(session().TestSideFlag(newSide), 0);
  EXPECT_NE(session().TestSideFlag(1 - newSide), 0);
}

TEST_F(HostRoomTest, WhatANewMemberGets) {
  char name[40] = {};
  std::memset(name, 'n', 32);  // no NUL within the name: it is cut to 31 characters
  name[32] = 'x';
  name[39] = 'y';
  uint8_t card[24] = {};
  for (int i = 0; i < 24; ++i) card[i] = static_cast<uint8_t>(i + 1);
  const NetAddress a = Addr(4);
  session().word.sessionFlags |= kNetSessionBattleStarted;
  ctrl->memberCards[1].state = 5;
  const int i = session().AddPeer(name, 0x104, 0x01000000, 1, true, false, &a, card, true, 9, 1);
  ASSERT_EQ(i, 1);
  const NetPeer& p = peer(1);
  EXPECT_EQ(p.state, 2);
  EXPECT_EQ(p.pub.userId, Id(4));
  EXPECT_EQ(std::strlen(p.pub.name), 31u);
  EXPECT_EQ(p.pub.nameExtra[0], 'x');
  EXPECT_EQ(p.pub.nameExtra[7], 'y');
  EXPECT_EQ(p.pub.hasValidCard, 1);
  EXPECT_EQ(p.pub.memberOption, 9);
  EXPECT_EQ(p.pub.hasCardReference, 1);
  EXPECT_EQ(p.pub.cardReference[23], 24);
  EXPECT_TRUE(SameNetAddress(p.address, a));
  EXPECT_EQ(p.status.flags & ~0x11, kNetPeerGuest | kNetPeerPrivateSlot | kNetPeerLateWatcher);
  EXPECT_EQ(p.status.step, 1);
  EXPECT_EQ(p.status.presetMessage, 255);
  EXPECT_EQ(session().word.privateMemberCount, 1);
  EXPECT_EQ(ctrl->memberCards[1].state, 0u);  // the previous member's card went with it
  EXPECT_NE(sig->signal[0] & kNetSig0RoomStateChanged, 0u);
  // Without a card reference the 24 bytes are not read.
  const int j = session().AddPeer(name, 0x105, 0x01000000, 0, false, false, &a, card, false, 0, 0);
  EXPECT_EQ(peer(j).pub.cardReference[0], 0);
}

TEST_F(HostRoomTest, AFullRoomOrANamelessUserIdAddsNobody) {
  for (int m = 1; m <= 5; ++m) ASSERT_EQ(Join(m), m);
  const std::string full = RoomKey(session());
  EXPECT_EQ(Join(6), -1);
  EXPECT_EQ(RoomKey(session()), full);
  EXPECT_EQ(session().RemovePeer(3), 3);
  char name[40] = {};
  const NetAddress a = Addr(7);
  const std::string five = RoomKey(session());
  EXPECT_EQ(session().AddPeer(name, 0, 0, 0, false, false, &a, nullptr, false, 0, 0), -1);
  EXPECT_EQ(RoomKey(session()), five);
  EXPECT_EQ(Join(7), 3);  // the freed record
}

TEST_F(HostRoomTest, WatchOnlyMembersAreNeverSeated) {
  struct Case {
    const char* name;
    bool watch[3];  // members 1 to 3
    int seat0, seat1;
  };
  const Case cases[] = {
      {"all watch", {true, true, true}, 0, -1},
      {"the second waits behind watchers", {true, false, true}, -2, -2},
      {"one watcher among players", {false, true, false}, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctrl->ResetSessionBlock();
    Host();
    for (int m = 1; m <= 3; ++m) Join(m, c.watch[m - 1]);
    for (int m = 1; m <= 3; ++m) {
      if (!c.watch[m - 1]) continue;
      EXPECT_EQ(SideOf(m), -1) << m;
      EXPECT_EQ(QueueOf(m), -1) << m;
    }
    // The queue holds the others in join order, from 0.
    int next = 0;
    for (int m = 0; m <= 3; ++m)
      if (m == 0 || !c.watch[m - 1]) {
        EXPECT_EQ(QueueOf(m), next++) << m;
      }
    if (c.seat0 != -2) {
      EXPECT_EQ(Seat(0), c.seat0);
      EXPECT_EQ(Seat(1), c.seat1);
    } else {
      // The host and the first player: both seated.
      EXPECT_NE(Seat(0), -1);
      EXPECT_NE(Seat(1), -1);
      for (int side = 0; side < 2; ++side) EXPECT_FALSE(peer(Seat(side)).status.flags & kNetPeerWatchOnly);
    }
    // Passing the seat never hands it to a watcher.
    session().AssignSidesRandom();
    for (int m = 1; m <= 3; ++m)
      if (c.watch[m - 1]) {
        EXPECT_EQ(SideOf(m), -1) << m;
      }
  }
}

TEST_F(HostRoomTest, SideAssignmentWithFewerThanTwoQueued) {
  // Host and watchers only: the one queued member takes side 0, whatever it had, and the other
  // seat empties. Each random assignment draws once.
  Join(1, true);
  Join(2, true);
  session().battler[0] = nullptr;
  session().battler[1] = &peer(0);
  peer(0).status.flags |= kNetPeerSide1;
  for (int call = 0; call < 2; ++call) {
    std::mt19937 copy = (*GetMt19937())[0];
    copy();
    session().AssignSidesRandom();
    EXPECT_EQ((*GetMt19937())[0], copy);
    EXPECT_EQ(Seat(0), 0);
    EXPECT_EQ(Seat(1), -1);
    EXPECT_EQ(SideOf(0), 0);
  }
  // Nobody queued: the seats stay as they are (the draw is still made).
  NetSession bare;
  bare.peers[0].state = 2;
  bare.peers[0].status.flags = kNetPeerWatchOnly | kNetPeerBattler;
  bare.battler[0] = &bare.peers[0];
  bare.RenumberQueue();
  bare.AssignSidesRandom();
  bare.AssignSidesKeep();
  EXPECT_EQ(bare.battler[0], &bare.peers[0]);
  EXPECT_EQ(bare.peers[0].status.flags, kNetPeerWatchOnly | kNetPeerBattler);
}

TEST_F(HostRoomTest, KeptSidesGoByWhetherTheFirstInTheQueueWasSeated) {
  Join(1);
  Join(2);
  struct Case {
    bool firstSeated;
    int firstSide;
  };
  for (Case c : {Case{true, 0}, Case{false, 1}}) {
    SCOPED_TRACE(c.firstSeated);
    // Queue: 2 first, then 0; the others lose their seat.
    peer(2).queuePosition = 0;
    peer(0).queuePosition = 1;
    peer(1).queuePosition = 2;
    peer(2).status.flags =
        static_cast<uint16_t>(kNetPeerGuest | (c.firstSeated ? kNetPeerBattler | kNetPeerSide1 : 0));
    std::mt19937 copy = (*GetMt19937())[0];
    session().AssignSidesKeep();
    EXPECT_EQ((*GetMt19937())[0], copy);  // no draw
    EXPECT_EQ(SideOf(2), c.firstSide);
    EXPECT_EQ(SideOf(0), 1 - c.firstSide);
    EXPECT_EQ(SideOf(1), -1);
    EXPECT_EQ(Seat(c.firstSide), 2);
    EXPECT_EQ(Seat(1 - c.firstSide), 0);
  }
}

TEST_F(HostRoomTest, TheQueueKeepsItsOrderAndClosesItsGaps) {
  struct Case {
    int8_t in[6];
    uint16_t watch;  // bit per record
    uint8_t connected;
    int8_t out[6];
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5}, 0, 0x3F, {0, 1, 2, 3, 4, 5}},
      {{0, 6, 1, 2, -1, -1}, 0, 0x0F, {0, 3, 1, 2, -1, -1}},
      {{3, 5, 0, 6, -1, -1}, 0, 0x0F, {1, 2, 0, 3, -1, -1}},
      {{0, 2, 4, 1, 3, -1}, 0x04, 0x1F, {0, 2, -1, 1, 3, -1}},
      {{2, 2, 0, -1, -1, -1}, 0, 0x07, {1, 2, 0, -1, -1, -1}},
      {{0, 1, 2, 3, 4, 5}, 0, 0x35, {0, -1, 1, -1, 2, 3}},
  };
  for (const Case& c : cases) {
    NetSession s;
    for (int i = 0; i < 6; ++i) {
      s.peers[i].state = (c.connected >> i & 1) ? 2 : 0;
      s.peers[i].queuePosition = c.in[i];
      if (c.watch >> i & 1) s.peers[i].status.flags = kNetPeerWatchOnly;
    }
    s.RenumberQueue();
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(s.peers[i].queuePosition, c.out[i]) << "case " << (&c - cases) << " record " << i;
  }
}

// ---- Leaving ----

TEST_F(HostRoomTest, ARemovedBattlersSeatIsRefilledFromQueuePositionOne) {
  (*GetMt19937())[0].seed(3);
  Join(1);
  Join(2);
  const int side = SideOf(1);
  session().word.sessionFlags |= SessionReadyBit(side);  // its press goes with it
  ctrl->memberCards[1].state = 3;
  ASSERT_EQ(SetResendSlot(1, Msg(kNetMsgKick, NetMsgKick{}), Addr(1)), 1);
  EXPECT_EQ(session().RemovePeer(1), 1);
  EXPECT_EQ(peer(1).state, 0);
  EXPECT_EQ(Seat(side), 2);
  EXPECT_EQ(SideOf(2), side);
  EXPECT_EQ(QueueOf(2), 1);
  EXPECT_EQ(session().word.memberCount, 2);
  EXPECT_EQ(session().word.sessionFlags & 0x0C, 0);
  EXPECT_EQ(ctrl->memberCards[1].state, 0u);
  EXPECT_EQ(queue->slots[1].period, 0);
}

TEST_F(HostRoomTest, WithBothSeatsEmptyOnlyPositionOneIsSeated) {
  for (int m = 1; m <= 3; ++m) Join(m);
  // The host passes: members 1 and 2 fight, 3 and the host wait.
  Receive(kLoopback, Msg(kNetMsgPassSeat, Side(SideOf(0))));
  Frame();
  ASSERT_EQ(SideOf(0), -1);
  ASSERT_NE(SideOf(1), -1);
  ASSERT_NE(SideOf(2), -1);
  // Both battlers leave during a battle: nobody takes their seats then.
  session().word.sessionFlags |= kNetSessionBattleStarted;
  session().RemovePeer(1);
  session().RemovePeer(2);
  EXPECT_EQ(Seat(0), -1);
  EXPECT_EQ(Seat(1), -1);
  EXPECT_EQ(QueueOf(3), 0);
  EXPECT_EQ(QueueOf(0), 1);
  // After the battle the next leave fills one seat, from position 1: the host, not member 3.
  session().word.sessionFlags = 0;
  session().RemovePeer(Join(4, true));
  EXPECT_EQ(Seat(0), 0);
  EXPECT_EQ(Seat(1), -1);
  EXPECT_EQ(SideOf(3), -1);
}

TEST_F(HostRoomTest, RemovingAFreeRecordABadIndexOrTheLocalMemberChangesNothing) {
  Join(1, false, true);
  Join(2, true);
  const std::string before = RoomKey(session());
  for (int index : {-1, 6, 200, 3, 0}) {
    EXPECT_EQ(session().RemovePeer(index), index);
    EXPECT_EQ(RoomKey(session()), before) << index;
  }
  // The counts follow the flags of the member that leaves.
  session().RemovePeer(1);
  session().RemovePeer(2);
  EXPECT_EQ(session().word.memberCount, 1);
  EXPECT_EQ(session().word.privateMemberCount, 0);
  EXPECT_EQ(session().word.watchMemberCount, 0);
  session().RemovePeer(2);
  EXPECT_EQ(session().word.memberCount, 1);
}

// ---- The battlers' room actions ----

TEST_F(HostRoomTest, PassingTheSeatInARoomOfThree) {
  struct Case {
    const char* name;
    int passer;  // 0 the host through the loopback
  };
  for (Case c : {Case{"guest battler", 1}, Case{"host", 0}}) {
    SCOPED_TRACE(c.name);
    ctrl->ResetSessionBlock();
    Host();
    Join(1);
    Join(2);
    const int side = SideOf(c.passer);
    session().word.sessionFlags |= side == 0 ? kNetSessionSide0Ready : kNetSessionSide1Ready;
    Receive(c.passer == 0 ? kLoopback : Addr(1), Msg(kNetMsgPassSeat, Side(side)));
    Frame();
    EXPECT_EQ(SideOf(c.passer), -1);
    EXPECT_EQ(QueueOf(c.passer), 2);  // last in the queue
    EXPECT_EQ(Seat(side), 2);         // the waiting member takes the seat
    EXPECT_EQ(QueueOf(2), 1);
    EXPECT_EQ(session().TestSideFlag(side), 0);
    EXPECT_EQ(session().word.sessionFlags & 0x60, c.passer == 0 ? 0 : 0x60);
    EXPECT_NE(sig->signal[0] & kNetSig0RoomStateChanged, 0u);
  }
}

TEST_F(HostRoomTest, SeatMessagesFromTheWrongMemberChangeNothing) {
  Join(1);
  Join(2);  // seatless
  const int side1 = SideOf(1);
  const int other = 1 - side1;
  struct Case {
    const char* name;
    int from;
    uint16_t type;
    std::vector<uint8_t> message;
  };
  const Case cases[] = {
      {"pass naming the other side", 1, kNetMsgPassSeat, Msg(kNetMsgPassSeat, Side(other))},
      {"ready naming the other side", 1, kNetMsgBattleReady, Msg(kNetMsgBattleReady, Side(other))},
      {"pass from the seatless", 2, kNetMsgPassSeat, Msg(kNetMsgPassSeat, Side(side1))},
      {"ready from the seatless", 2, kNetMsgBattleReady, Msg(kNetMsgBattleReady, Side(other))},
      {"entry from the seatless", 2, kNetMsgSideEntry, Msg(kNetMsgSideEntry, Byte(0))},
      {"pass from a stranger", 9, kNetMsgPassSeat, Msg(kNetMsgPassSeat, Side(side1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = RoomKey(session());
    const uint32_t refused = ctrl->dispatcher.counters()[NetMsgVerdict::kWrongSender];
    Receive(Addr(c.from), c.message);
    Frame();
    EXPECT_EQ(RoomKey(session()), before);
    EXPECT_EQ(ctrl->dispatcher.counters()[NetMsgVerdict::kWrongSender], refused + 1);
  }
}

TEST_F(HostRoomTest, SideEntryFromEitherBattler) {
  Join(1);
  Join(2);
  const int s0 = SideOf(0);
  Receive(kLoopback, Msg(kNetMsgSideEntry, Byte(0)));
  Receive(Addr(1), Msg(kNetMsgSideEntry, Byte(0)));
  Frame();
  EXPECT_EQ(session().word.sessionFlags & 0x3, 0x3);
  Receive(Addr(1), Msg(kNetMsgSideEntry, Byte(1)));
  Frame();
  EXPECT_EQ(session().word.sessionFlags & 0x3, s0 == 0 ? 0x1 : 0x2);
}

struct ReadyCase {
  const char* name;
  void (*prepare)(NetSession& s);
  bool lateWatcherPending;
  bool ignored;  // nothing changes
  bool kept;     // the press is kept for the end of the room's hold, shown as ready
};
bool g_lateWatcherPending = false;
int g_selectSetups = 0;

TEST_F(HostRoomTest, BothSidesReadyStartTheBattleUnlessTheRoomIsNotReadyForIt) {
  const ReadyCase cases[] = {
      {"both ready", [](NetSession&) {}, false, false, false},
      {"a member still at step 2", [](NetSession& s) { s.peers[2].status.step = 2; }, false, false, true},
      {"a late watcher lacks a battler", [](NetSession&) {}, true, false, true},
      {"a battle already started", [](NetSession& s) { s.word.sessionFlags |= kNetSessionBattleStarted; },
       false, true, false},
  };
  GetOnlineSeams().lateWatcherPending = [] { return g_lateWatcherPending; };
  GetOnlineSeams().broadcastSelectSetup = [] { ++g_selectSetups; };
  for (const ReadyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctrl->ResetSessionBlock();
    Host();
    Join(1);
    Join(2, true, false, true);  // a watcher that joined during the last battle
    Frame();                     // the new names' room state goes out
    c.prepare(session());
    g_lateWatcherPending = c.lateWatcherPending;
    g_selectSetups = 0;
    ctrl->battle.seed3 = 77;
    const uint8_t flagsBefore = session().word.sessionFlags;
    Receive(kLoopback, Msg(kNetMsgBattleReady, Side(SideOf(0))));
    Frame();
    if (c.ignored) {
      EXPECT_EQ(session().word.sessionFlags, flagsBefore);
      EXPECT_EQ(sig->signal[0] & kNetSig0RoomStateChanged, 0u);
    } else if (c.kept) {
      EXPECT_EQ(session().word.sessionFlags, flagsBefore);
      EXPECT_TRUE(session().SideReadyShown(SideOf(0)));
      EXPECT_NE(sig->signal[0] & kNetSig0RoomStateChanged, 0u);
    } else {
      EXPECT_EQ(session().TestSideFlag(SideOf(0)) != 0, true);
      EXPECT_EQ(ctrl->IsBattleStarted(), 0);
      EXPECT_NE(sig->signal[0] & kNetSig0RoomStateChanged, 0u);
    }
    Receive(Addr(1), Msg(kNetMsgBattleReady, Side(SideOf(1))));
    Frame();
    EXPECT_EQ(g_selectSetups, c.ignored || c.kept ? 0 : 1);
    if (c.ignored || c.kept) continue;
    EXPECT_EQ(session().word.sessionFlags & 0x1C, 0x1C);
    EXPECT_EQ(peer(2).status.flags & kNetPeerLateWatcher, 0);
    EXPECT_EQ(ctrl->battle.seed3, 0u);  // the battle block starts afresh
    // Once started, a withdrawal is ignored.
    Receive(Addr(1), Msg(kNetMsgBattleReady, Side(SideOf(1), 1)));
    Frame();
    EXPECT_EQ(session().word.sessionFlags & 0x1C, 0x1C);
  }
}

TEST_F(HostRoomTest, AWithdrawnReadyClearsItsSide) {
  Join(1);
  Receive(Addr(1), Msg(kNetMsgBattleReady, Side(SideOf(1))));
  Frame();
  EXPECT_NE(session().TestSideFlag(SideOf(1)), 0);
  Receive(Addr(1), Msg(kNetMsgBattleReady, Side(SideOf(1), 1)));
  Frame();
  EXPECT_EQ(session().TestSideFlag(SideOf(1)), 0);
}

// ---- A battler's press through the others' comings and goings ----

// What the others do between a battler's ready press and the next battle.
enum class Goings {
  kOtherDropped,           // the other battler is dropped by the room, and the lobby lets it go
  kOtherLeaves,            // the other battler leaves
  kOtherDroppedAndBack,    // dropped, and joins again: the seats are dealt again, both sides drawn
  kOtherLeavesForWaiting,  // the other battler leaves and the waiting member takes its seat
  kOtherPassesSeat,        // the other battler passes its seat to the waiting member
  kWaitingLeavesAndBack,   // the member waiting for a seat leaves and joins again
  kSeatlessComesAndGoes,   // a member without a seat joins and leaves
  kWatcherComesAndGoes,    // a member who only watches joins and leaves
  kPresserPasses,          // the presser passes its own seat to the waiting member
  kPresserDroppedAndBack,  // the presser (a guest) is dropped and joins again
};

struct ComingsRow {
  const char* what;
  int presser;   // member 0 the host, 1 a guest; the other of them is the other battler
  bool waiting;  // member 2 waits for a seat
  Goings goings;
  bool keepsSeat;  // the presser holds a seat throughout
};

// A press kept while the room holds the start, or applied at once, stays while its battler keeps
// a seat, whoever else drops, leaves, comes back (the seats dealt again, the presser perhaps on
// the other side) or only watches: the host's room screen shows it as the presser's ready mark,
// and the other battler's one press then starts the battle. A presser that loses its seat loses
// its press: its row shows no ready mark, and no single press starts the battle.
TEST_F(HostRoomTest, ABattlersPressStaysWhileItKeepsItsSeatWhateverTheOthersDo) {
  using G = Goings;
  const ComingsRow rows[] = {
      {"the other battler dropped", 0, false, G::kOtherDropped, true},
      {"the other battler left", 0, false, G::kOtherLeaves, true},
      {"the other battler dropped and back", 0, false, G::kOtherDroppedAndBack, true},
      {"the other battler dropped and back in a room of three", 0, true, G::kOtherDroppedAndBack, true},
      {"the other battler left, the waiting member seated", 0, true, G::kOtherLeavesForWaiting, true},
      {"the other battler passed its seat", 0, true, G::kOtherPassesSeat, true},
      {"a member without a seat came and went", 0, false, G::kSeatlessComesAndGoes, true},
      {"a watcher came and went", 0, false, G::kWatcherComesAndGoes, true},
      {"a guest's press; the host passed its seat", 1, true, G::kOtherPassesSeat, true},
      {"a guest's press; the waiting member left and came back", 1, true, G::kWaitingLeavesAndBack, true},
      {"a guest's press; a watcher came and went", 1, false, G::kWatcherComesAndGoes, true},
      {"the presser passed its seat", 0, true, G::kPresserPasses, false},
      {"the presser dropped and back", 1, false, G::kPresserDroppedAndBack, false},
  };
  GetOnlineSeams().broadcastSelectSetup = [] { ++g_selectSetups; };
  // Where a member's messages come from: the host's own through the loopback.
  auto from = [this](int member) { return member == 0 ? kLoopback : peer(member).address; };
  for (const ComingsRow& r : rows) {
    int sidesSeen[2] = {};  // the presser's side at the end, when it had side 0 at its press
    for (const bool kept : {true, false}) {
      for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << r.what << (kept ? ", kept" : ", applied") << ", seed " << seed);
        ctrl->ResetSessionBlock();
        Host();
        (*GetMt19937())[0].seed(seed);
        g_selectSetups = 0;
        ASSERT_EQ(Join(1), 1);
        if (r.waiting) {
          ASSERT_EQ(Join(2), 2);
        }
        // Kept: a watcher still on its winner screen holds the start meanwhile.
        const int away = kept ? Join(5, true) : -1;
        if (away >= 0) peer(away).status.step = kNetStepBackToRoom;
        const int presser = r.presser;
        const int other = 1 - presser;
        const int sideAtPress = SideOf(presser);
        Receive(from(presser), Msg(kNetMsgBattleReady, Side(sideAtPress)));
        RoomFrame();
        ASSERT_EQ((peer(presser).status.flags & kNetPeerReadyHeld) != 0, kept);
        ASSERT_EQ(session().TestSideFlag(sideAtPress) != 0, !kept);

        switch (r.goings) {
          case G::kOtherDropped:
            ctrl->DropMember(other);
            session().RemovePeer(other);
            break;
          case G::kOtherLeaves:
          case G::kOtherLeavesForWaiting:
            session().RemovePeer(other);
            break;
          case G::kOtherDroppedAndBack:
            ctrl->DropMember(other);
            session().RemovePeer(other);
            RoomFrame();
            ASSERT_EQ(Join(other), other);
            break;
          case G::kOtherPassesSeat:
            Receive(from(other), Msg(kNetMsgPassSeat, Side(SideOf(other))));
            break;
          case G::kWaitingLeavesAndBack:
            session().RemovePeer(2);
            RoomFrame();
            ASSERT_EQ(Join(2), 2);
            break;
          case G::kSeatlessComesAndGoes:
          case G::kWatcherComesAndGoes: {
            const int comer = Join(3, r.goings == G::kWatcherComesAndGoes);
            RoomFrame();
            session().RemovePeer(comer);
            break;
          }
          case G::kPresserPasses:
            Receive(from(presser), Msg(kNetMsgPassSeat, Side(sideAtPress)));
            break;
          case G::kPresserDroppedAndBack:
            ctrl->DropMember(presser);
            session().RemovePeer(presser);
            RoomFrame();
            ASSERT_EQ(Join(presser), presser);
            break;
        }
        RoomFrame();
        const int side = SideOf(presser);
        EXPECT_EQ(side >= 0, r.keepsSeat || r.goings == G::kPresserDroppedAndBack);
        if (r.keepsSeat) {
          ASSERT_GE(side, 0);
          EXPECT_TRUE(session().SideReadyShown(side));
          if (sideAtPress == 0) ++sidesSeen[side];
        }
        // The presser's row on the host's room screen, while the watcher is still away and after.
        EXPECT_EQ(RowShowsReady(presser), r.keepsSeat);
        if (away >= 0) peer(away).status.step = kNetStepRoom;
        RoomFrame();
        EXPECT_EQ(RowShowsReady(presser), r.keepsSeat);
        EXPECT_EQ(ctrl->IsBattleStarted(), 0);

        // A newcomer takes a seat left empty, dealt as any joiner is.
        if (side >= 0 && Seat(1 - side) < 0) {
          ASSERT_GE(Join(4), 0);
          RoomFrame();
          EXPECT_TRUE(session().SideReadyShown(SideOf(presser)));
        }
        // The other seated battler presses once: with the press kept, the battle starts.
        const int answering = Seat(side >= 0 ? 1 - SideOf(presser) : 0);
        ASSERT_GE(answering, 0);
        ASSERT_NE(answering, presser);
        Receive(from(answering), Msg(kNetMsgBattleReady, Side(SideOf(answering))));
        RoomFrame();
        EXPECT_EQ(ctrl->IsBattleStarted() != 0, r.keepsSeat);
        EXPECT_EQ(g_selectSetups, r.keepsSeat ? 1 : 0);
      }
    }
    // Dealing the seats again moved the presser to the other side in some draws.
    if (r.goings == G::kOtherDroppedAndBack && !r.waiting) {
      SCOPED_TRACE(r.what);
      EXPECT_GT(sidesSeen[0], 0);
      EXPECT_GT(sidesSeen[1], 0);
    }
  }
}

TEST_F(HostRoomTest, TheFirstRoomMessageOfAFrameWins) {
  Join(1);
  Join(2);
  Receive(Addr(1), Msg(kNetMsgRoomMessage, Byte(3)));
  Receive(Addr(2), Msg(kNetMsgRoomMessage, Byte(7)));  // another member's own message is taken
  Receive(Addr(1), Msg(kNetMsgRoomMessage, Byte(5)));
  Receive(kLoopback, Msg(kNetMsgRoomMessage, Byte(9)));
  TakeSent();
  Frame();
  EXPECT_EQ(peer(1).status.presetMessage, 3);
  EXPECT_EQ(peer(2).status.presetMessage, 7);
  EXPECT_EQ(peer(0).status.presetMessage, 9);
  // They travel in this frame's room state, to both guests.
  int states = 0;
  for (const Sent& s : TakeSent()) {
    if (s.type() != kNetMsgRoomState) continue;
    NetMessage m;
    ASSERT_EQ(DecodeNetMessage(s.message, m), NetMsgVerdict::kAccepted);
    const NetMsgMemberTable& t = std::get<NetMsgRoomState>(m.body).table;
    EXPECT_EQ(t.status[0].presetMessage, 9);
    EXPECT_EQ(t.status[1].presetMessage, 3);
    EXPECT_EQ(t.status[2].presetMessage, 7);
    ++states;
  }
  EXPECT_EQ(states, 2);
  // And only in it: the next frame starts without presets and takes a new one.
  Receive(Addr(1), Msg(kNetMsgRoomMessage, Byte(5)));
  Frame();
  EXPECT_EQ(peer(1).status.presetMessage, 5);
  EXPECT_EQ(peer(2).status.presetMessage, 255);
  Frame();
  EXPECT_EQ(peer(1).status.presetMessage, 255);
}

TEST_F(HostRoomTest, PeerStatusFlagsCountOnlyFromTheirSidesBattler) {
  Join(1);
  Join(2);
  Join(3);
  // The host passes its seat: 1 and 2 fight, and must earn their direct reach.
  Receive(kLoopback, Msg(kNetMsgPassSeat, Side(SideOf(0))));
  Frame();
  ASSERT_EQ(session().word.sessionFlags & 0x60, 0);
  const int side0 = Seat(0), side1 = Seat(1);
  struct Case {
    const char* name;
    int from;
    uint8_t flags;
    uint8_t direct;  // the direct-reach bits afterwards
  };
  const Case cases[] = {
      {"seatless claims both", 3, 0x0C, 0x00},
      {"side 1 claims side 0", side1, 0x04, 0x00},
      {"side 0 claims both", side0, 0x0C, 0x20},
      {"side 1 heard", side1, 0x08, 0x60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Receive(Addr(c.from),
            Msg(kNetMsgPeerStatus, NetMsgPeerStatus{static_cast<uint8_t>(c.flags | 0x01), 0, 77}));
    Frame();
    EXPECT_EQ(session().word.sessionFlags & 0x60, c.direct);
    EXPECT_EQ(peer(c.from).status.ping, 77);
    EXPECT_NE(peer(c.from).status.flags & kNetPeerStatusMirror, 0);
  }
  // Back in the room: from step 9 always; from another step only once the host is off the road (a
  // guest that gave its match up before the battle ran, still listed where the host last had it).
  const struct {
    const char* what;
    uint16_t hostStep;
    uint8_t sessionFlags;
    uint16_t from9;
    uint16_t from2;
  } back[] = {
      {"the host at stage select", 3, kNetSessionBattleStarted, 1, 2},
      {"the host at its start barrier", 6, kNetSessionBattleStarted, 1, 2},
      {"the host back in the room", 1, 0, 1, 1},
      {"the host in the room, both ready", 1, kNetSessionBattleStarted, 1, 2},
  };
  for (const auto& b : back) {
    SCOPED_TRACE(b.what);
    peer(0).status.step = b.hostStep;
    session().word.sessionFlags = b.sessionFlags;
    peer(3).status.step = 9;
    peer(2).status.step = 2;
    Receive(Addr(3), Msg(kNetMsgPeerStatus, NetMsgPeerStatus{0x10, 0, 5}));
    Receive(Addr(2), Msg(kNetMsgPeerStatus, NetMsgPeerStatus{0x10, 0, 5}));
    Frame();
    EXPECT_EQ(peer(3).status.step, b.from9);
    EXPECT_EQ(peer(2).status.step, b.from2);
    EXPECT_EQ(peer(3).status.flags & kNetPeerStatusMirror, 0);
  }
}

// ---- Kicks and silence ----

TEST_F(HostRoomTest, KickMember) {
  Join(1);
  Join(2);
  struct Case {
    const char* name;
    int index;
    uint8_t sessionFlags;
    int result;
  };
  const Case cases[] = {
      {"a guest", 2, 0, 1},
      {"a battler while one side is ready", 1, kNetSessionSide0Ready, 1},
      {"while both sides are ready", 1, kNetSessionSide0Ready | kNetSessionSide1Ready, 0},
      {"the host", 0, 0, 0},
      {"a free record", 4, 0, 0},
      {"below 0", -1, 0, 0},
      {"above 5", 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session().word.sessionFlags = c.sessionFlags;
    server->kicks.clear();
    TakeSent();
    EXPECT_EQ(ctrl->KickMember(c.index), c.result);
    const std::vector<Sent> sent = TakeSent();
    if (c.result == 0) {
      EXPECT_TRUE(server->kicks.empty());
      EXPECT_TRUE(sent.empty());
      continue;
    }
    EXPECT_EQ(server->kicks, std::vector<int>{c.index});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, (std::vector<uint8_t>{0x04, 0x00, 0x0D, 0x00})) << "the kick's own bytes";
    EXPECT_TRUE(SameNetAddress(sent[0].to, Addr(c.index)));
  }
  // A guest kicks nobody.
  peer(0).status.flags = kNetPeerGuest;
  EXPECT_EQ(ctrl->KickMember(2), 0);
}

// Only the host's KICK is told as a kick and keeps the user out; a member the room drops is told
// that it was dropped, whatever the sides' readiness, and may come back.
TEST_F(HostRoomTest, AKickAndADropTellTheMemberWhichItWasAndOnlyTheKickKeepsItOut) {
  struct Row {
    const char* name;
    void (*takeOut)(NetCtrl&, int);
    uint8_t reason;
    bool keptOut;
  };
  const Row rows[] = {
      {"the host's KICK", [](NetCtrl& c, int i) { c.KickMember(i); }, kNetKickByHost, true},
      {"a drop", [](NetCtrl& c, int i) { c.DropMember(i); }, kNetKickDropped, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ctrl->ResetSessionBlock();
    Host();
    Join(1);
    Join(2);
    server->kicks.clear();
    server->refused.clear();
    TakeSent();
    r.takeOut(*ctrl, 2);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    NetMessage m;
    ASSERT_EQ(DecodeNetMessage(sent[0].message, m), NetMsgVerdict::kAccepted);
    EXPECT_EQ(m.type, kNetMsgKick);
    EXPECT_EQ(std::get<NetMsgKick>(m.body).reason, r.reason);
    EXPECT_EQ(server->kicks, std::vector<int>{2});
    EXPECT_EQ(server->refused.size(), r.keptOut ? 1u : 0u);
  }
}

TEST_F(HostRoomTest, AGuestSilentFor301FramesIsDroppedWhileTheRoomIsActive) {
  for (uint32_t active : {1u, 0u}) {
    SCOPED_TRACE(active);
    ctrl->ResetSessionBlock();
    Host();
    Join(1);
    Join(2);
    server->roomActive = active;
    server->kicks.clear();
    for (int f = 1; f <= 300; ++f) {
      if (f % 50 == 0) Receive(Addr(2), Msg(kNetMsgPeerStatus, NetMsgPeerStatus{}));  // 2 keeps talking
      Frame();
      ASSERT_TRUE(server->kicks.empty()) << f;
      ASSERT_EQ(sig->signal[0] & kNetSig0MemberSilentDropped, 0u) << f;
    }
    TakeSent();
    Frame();
    EXPECT_EQ(server->kicks, active ? std::vector<int>{1} : std::vector<int>{});
    EXPECT_EQ((sig->signal[0] & kNetSig0MemberSilentDropped) != 0, active == 1);
    // The silent member is told that the room dropped it, not that the host kicked it.
    std::vector<std::vector<uint8_t>> kicks;
    for (const Sent& m : TakeSent())
      if (m.type() == kNetMsgKick) kicks.push_back(m.message);
    EXPECT_EQ(kicks.size(), active ? 1u : 0u);
    for (const std::vector<uint8_t>& m : kicks)
      EXPECT_EQ(m, Msg(kNetMsgKick, NetMsgKick{kNetKickDropped, {}}));
    // Again every frame until the member is gone.
    Frame();
    EXPECT_EQ(server->kicks.size(), active ? 2u : 0u);
  }
}

TEST_F(HostRoomTest, TheRoomStateGoesOutEvery61FramesAndWhenANameChanges) {
  Join(1);
  Join(2, true);
  std::vector<int> broadcastFrames;
  for (int f = 1; f <= 130; ++f) {
    TakeSent();
    if (f == 100) std::strcpy(peer(1).pub.name, "renamed");
    Frame();
    int states = 0;
    for (const Sent& s : TakeSent()) states += s.type() == kNetMsgRoomState;
    if (states > 0) {
      EXPECT_EQ(states, 2) << f;  // to both guests, the watcher too
      broadcastFrames.push_back(f);
    }
  }
  EXPECT_EQ(broadcastFrames, (std::vector<int>{1, 61, 100, 122}));
}

TEST_F(HostRoomTest, TheRoomStateFollowsTheHostsStep) {
  Join(1);
  Join(2, true, false, true);  // joined during a battle: always the plain state
  struct Case {
    uint16_t step;
    uint16_t type;
  };
  const Case cases[] = {
      {1, kNetMsgRoomState},        {2, kNetMsgRoomStateSelect}, {3, kNetMsgRoomStateBattle},
      {4, kNetMsgRoomStateBattle},  {5, kNetMsgRoomState},       {6, kNetMsgRoomStateBattle},
      {7, kNetMsgRoomStateRunning}, {8, kNetMsgRoomState},       {9, kNetMsgRoomState}};
  ctrl->battle.seed3 = 0x1234;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    peer(0).status.step = c.step;
    TakeSent();
    ctrl->BroadcastRoomState();
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    for (const Sent& s : sent) {
      const bool watcher = SameNetAddress(s.to, Addr(2));
      EXPECT_EQ(s.type(), watcher ? uint16_t{kNetMsgRoomState} : c.type);
      NetMessage m;
      ASSERT_EQ(DecodeNetMessage(s.message, m), NetMsgVerdict::kAccepted);
      if (const auto* b = std::get_if<NetMsgRoomStateBattle>(&m.body)) {
        EXPECT_EQ(b->seed3, 0x1234u);
        EXPECT_EQ(b->table.pub[1].userId, Id(1));
      }
    }
  }
}

// ---- The guest ----

class GuestRoomTest : public RoomTest {
 protected:
  void SetUp() override {
    RoomTest::SetUp();
    Guest();
  }
  // The host's table of GuestTable with member 2's wins at `wins`.
  std::vector<uint8_t> State(uint16_t type, int wins) {
    NetSessionWord word;
    NetMsgMemberTable table = GuestTable(word);
    for (NetPeerStatus& s : table.status) s.step = session().local->status.step;
    table.status[1].flags = session().local->status.flags;
    table.status[2].wins = static_cast<uint16_t>(wins);
    NetMsgRoomStateBattle b;
    b.word = word;
    b.table = table;
    b.seed3 = static_cast<uint32_t>(wins);
    b.select[0].character = static_cast<uint8_t>(wins);
    if (type == kNetMsgRoomState) return Msg(type, NetMsgRoomState{word, table});
    if (type == kNetMsgRoomStateSelect)
      return Msg(type, NetMsgRoomStateSelect{word, table, {b.select[0], b.select[1]}});
    return Msg(type, b);
  }
};

TEST_F(GuestRoomTest, TheRoomStateOfEachStep) {
  struct Case {
    uint16_t type;
    uint16_t step;
    bool applied;
  };
  const Case cases[] = {
      {kNetMsgRoomState, 1, true},        {kNetMsgRoomState, 7, true},
      {kNetMsgRoomStateSelect, 1, true},  {kNetMsgRoomStateSelect, 2, true},
      {kNetMsgRoomStateSelect, 3, false}, {kNetMsgRoomStateBattle, 3, true},
      {kNetMsgRoomStateBattle, 4, true},  {kNetMsgRoomStateBattle, 6, true},
      {kNetMsgRoomStateBattle, 2, false}, {kNetMsgRoomStateBattle, 7, false},
      {kNetMsgRoomStateRunning, 7, true}, {kNetMsgRoomStateRunning, 6, false},
  };
  int wins = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " step " << c.step);
    session().local->status.step = c.step;
    ++wins;
    Receive(Addr(0), State(c.type, wins));
    Frame();
    EXPECT_EQ(peer(2).status.wins == wins, c.applied);
    if (c.type != kNetMsgRoomState) {
      EXPECT_EQ(ctrl->battle.select[0].character == wins, c.applied);
    }
    if (c.type == kNetMsgRoomStateBattle || c.type == kNetMsgRoomStateRunning) {
      EXPECT_EQ(ctrl->battle.seed3 == static_cast<uint32_t>(wins), c.applied);
    }
  }
}

TEST_F(GuestRoomTest, AMembersPresetMessageIsKeptUntilItSendsAnotherOrItsPlaceIsAnothers) {
  NetSessionWord word;
  NetMsgMemberTable table = GuestTable(word);
  for (NetPeerStatus& s : table.status) s.step = session().local->status.step;
  table.status[1].flags = session().local->status.flags;
  const auto state = [&](uint8_t preset) {
    NetMsgMemberTable t = table;
    t.status[2].presetMessage = preset;
    Receive(Addr(0), Msg(kNetMsgRoomState, NetMsgRoomState{word, t}));
  };
  // The preset travels in one room state; the next one, read in the same frame, has none.
  state(4);
  state(255);
  Frame();
  EXPECT_EQ(peer(2).status.presetMessage, 4);
  state(255);
  Frame();
  EXPECT_EQ(peer(2).status.presetMessage, 4);
  state(6);
  state(255);
  Frame();
  EXPECT_EQ(peer(2).status.presetMessage, 6);
  // Another member in the place: the preset was not theirs.
  table.pub[2].userId = Id(3);
  state(255);
  Frame();
  EXPECT_EQ(peer(2).status.presetMessage, 255);
  // The place empty, and the same member back in it: nothing kept.
  table.pub[2].userId = Id(2);
  state(7);
  table.status[2].flags = 0;
  word.memberCount = 2;
  state(255);
  table.status[2].flags = kNetPeerGuest;
  word.memberCount = 3;
  state(255);
  Frame();
  EXPECT_EQ(peer(2).status.presetMessage, 255);
}

TEST_F(GuestRoomTest, ASeatlessGuestWatchingTheBattleIgnoresPlainRoomStates) {
  struct Case {
    const char* name;
    bool seated;
    uint16_t step;
    uint32_t input;
    uint32_t roomActive;
    uint8_t stepRequest;
    bool applied;
  };
  const Case cases[] = {
      {"seatless at step 7, input on", false, 7, 1, 1, 0, false},
      {"seatless at step 7, input off", false, 7, 0, 1, 0, true},
      {"battler at step 7, input on", true, 7, 1, 1, 0, true},
      {"seatless at step 1, input on", false, 1, 1, 1, 0, true},
      {"room inactive", true, 1, 0, 0, 0, false},
      {"room inactive, back to the room requested", true, 1, 0, 0, 9, true},
  };
  int wins = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetPeer& me = *session().local;
    me.status.flags = static_cast<uint16_t>(kNetPeerGuest | (c.seated ? kNetPeerBattler | kNetPeerSide1 : 0));
    session().battler[1] = c.seated ? &me : nullptr;
    me.status.step = c.step;
    me.stepRequest = c.stepRequest;
    sig->battleRunning = c.input;
    server->roomActive = c.roomActive;
    Receive(Addr(0), State(kNetMsgRoomState, ++wins));
    Frame();
    EXPECT_EQ(peer(2).status.wins == wins, c.applied);
  }
}

TEST_F(GuestRoomTest, TheHostsAddressIsTheOneKeptAtEntry) {
  // The lobby hands out other addresses: the host's stays the one the server kept at entry.
  server->lobbyChannel = 7;
  Receive(Addr(0), State(kNetMsgRoomState, 3));
  Frame();
  EXPECT_EQ(peer(2).status.wins, 3);
  EXPECT_EQ(peer(2).address.channel, 7u);
  EXPECT_TRUE(SameNetAddress(session().host->address, Addr(0)));
  EXPECT_EQ(session().host->address.channel, kNetChannel);
  // Without an address kept, the host keeps the one it has.
  server->connect.host = {};
  Receive(Addr(0), State(kNetMsgRoomState, 4));
  Frame();
  EXPECT_EQ(peer(2).status.wins, 4);
  EXPECT_TRUE(SameNetAddress(session().host->address, Addr(0)));
}

TEST_F(GuestRoomTest, TheBattlerChangeDecidesWhetherTheOpponentIsReachable) {
  NetPeer& me = *session().local;
  // Seats unchanged: what the guest learnt stays.
  me.opponentReachable = 0;
  Receive(Addr(0), State(kNetMsgRoomState, 1));
  Frame();
  EXPECT_EQ(me.opponentReachable, 0);
  // The host leaves its seat to member 2: reachable only through BattlerAlive now.
  NetSessionWord word;
  NetMsgMemberTable table = GuestTable(word);
  table.status[0].flags = kNetPeerHost;
  table.status[2].flags = kNetPeerGuest | kNetPeerBattler;
  me.opponentReachable = 1;
  Receive(Addr(0), Msg(kNetMsgRoomState, NetMsgRoomState{word, table}));
  Frame();
  EXPECT_EQ(me.opponentReachable, 0);
  Receive(Addr(2), Msg(kNetMsgBattlerAlive, NetMsgEmpty{}));
  Frame();
  EXPECT_EQ(me.opponentReachable, 1);
  // A battler whose 8 bytes after the name changed is another battler.
  table.pub[2].nameExtra[7] = 1;
  Receive(Addr(0), Msg(kNetMsgRoomState, NetMsgRoomState{word, table}));
  Frame();
  EXPECT_EQ(me.opponentReachable, 0);
}

TEST_F(GuestRoomTest, TheStatusGoesToTheHostEvery61Frames) {
  struct Case {
    const char* name;
    uint16_t flags;  // the local member's
    uint8_t reachable;
    uint16_t step;
    uint8_t stepRequest;
    uint8_t sessionFlags;
    uint8_t status;
    bool alive;                 // a BattlerAlive goes to the opponent
    bool onBattleRoad = false;  // on a battle's road
  };
  const Case cases[] = {
      {"side 1, reachable", kNetPeerGuest | kNetPeerBattler | kNetPeerSide1, 1, 1, 0, 0, 0x08, true},
      {"side 0, reachable", kNetPeerGuest | kNetPeerBattler, 1, 1, 0, 0x20, 0x04, true},
      {"side 1, direct both ways", kNetPeerGuest | kNetPeerBattler | kNetPeerSide1, 0, 1, 0, 0x60, 0x00,
       false},
      {"seatless, back from a battle", kNetPeerGuest, 1, 9, 0, 0, 0x10, false},
      {"seatless, back requested", kNetPeerGuest, 0, 9, 9, 0, 0x00, false},
      // Back in the room from a match given up before its battle ran, listed still on the road.
      {"seatless, back from the road", kNetPeerGuest, 0, 4, 0, 0, 0x10, false},
      {"seatless, on the road", kNetPeerGuest, 0, 4, 0, 0, 0x00, false, true},
      // A member without a seat at 7 watches the battle: on its road, or as a late watcher.
      {"seatless, watching a battle", kNetPeerGuest, 0, 7, 0, 0, 0x00, false, true},
      {"late watcher, watching a battle", kNetPeerGuest | kNetPeerLateWatcher, 0, 7, 0, 0, 0x00, false},
      // Back in the room from a match given up at the start barrier, where the host took its count:
      // its BackToRoom went with the resend slot the room screen took back.
      {"seatless, back from the start barrier", kNetPeerGuest, 0, 7, 0, 0, 0x10, false},
  };
  server->ping = 42;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetPeer& me = *session().local;
    me.status.flags = c.flags;
    session().battler[0] = &peer(c.flags & kNetPeerBattler && !(c.flags & kNetPeerSide1) ? 1 : 0);
    session().battler[1] = &peer(c.flags & kNetPeerSide1 ? 1 : 2);
    me.opponentReachable = c.reachable;
    me.status.step = c.step;
    me.stepRequest = c.stepRequest;
    session().word.sessionFlags = c.sessionFlags;
    session().onBattleRoad = c.onBattleRoad;
    me.silenceFrames = 0;
    peer(0).silenceFrames = 0;
    server->pingRestarts.clear();
    TakeSent();
    for (int f = 1; f <= 60; ++f) Frame();
    EXPECT_TRUE(TakeSent().empty());
    Frame();
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), c.alive ? 2u : 1u);
    const Sent& status = sent.back();
    EXPECT_EQ(status.type(), kNetMsgPeerStatus);
    EXPECT_TRUE(SameNetAddress(status.to, Addr(0)));
    EXPECT_EQ(status.message[4], c.status);
    EXPECT_EQ(status.message[6] | status.message[7] << 8, 42);
    EXPECT_EQ(server->pingRestarts, std::vector<bool>{c.step == 1});
    if (c.alive) {
      EXPECT_EQ(sent[0].type(), kNetMsgBattlerAlive);
      const NetPeer* opponent = session().GetOpponentPeer();
      ASSERT_NE(opponent, nullptr);
      EXPECT_TRUE(SameNetAddress(sent[0].to, opponent->address));
    }
  }
}

TEST_F(GuestRoomTest, AHostSilentFor301FramesMakesTheGuestLeaveWhileTheRoomIsActive) {
  for (uint32_t active : {1u, 0u}) {
    SCOPED_TRACE(active);
    ctrl->ResetSessionBlock();
    Guest();
    server->roomActive = active;
    server->leaves = 0;
    for (int f = 1; f <= 300; ++f) {
      Frame();
      ASSERT_EQ(server->leaves, 0) << f;
    }
    TakeSent();
    session().local->silenceFrames = 100;  // a status would be due
    Frame();
    EXPECT_EQ(server->leaves, active ? 1 : 0);
    EXPECT_EQ((sig->signal[0] & kNetSig0HostSilentLeft) != 0, active == 1);
    EXPECT_EQ(session().phase, active ? kNetPhaseClosing : kNetPhaseConnected);
    EXPECT_TRUE(TakeSent().empty());  // nothing else that frame
    Frame();
    EXPECT_EQ(server->leaves, active ? 1 : 0);  // not ordered twice
  }
}

// The host's kick (the header alone) is told as a kick; a drop by the room raises its own signal
// and never the kick's. Both leave only an active room and are always noted.
TEST_F(GuestRoomTest, AKickOrADropLeavesOnlyAnActiveRoomButIsAlwaysNoted) {
  struct Row {
    const char* name;
    std::vector<uint8_t> message;
    bool kick;
  };
  const Row rows[] = {
      {"a kick", {0x04, 0x00, 0x0D, 0x00}, true},
      {"a drop", Msg(kNetMsgKick, NetMsgKick{kNetKickDropped, {}}), false},
  };
  for (const Row& r : rows) {
    for (uint32_t active : {1u, 0u}) {
      SCOPED_TRACE(testing::Message() << r.name << ", room active " << active);
      server->roomActive = active;
      server->leaves = 0;
      sig->kicked = sig->dropped = 0;
      Receive(Addr(0), r.message);
      Frame();
      EXPECT_EQ(server->leaves, active ? 1 : 0);
      EXPECT_EQ((sig->signal[1] & NETCTRL_SGNL_RECEIVE_KICKED) != 0, active == 1 && r.kick);
      EXPECT_EQ((sig->signal[1] & kNetSig1ReceiveDropped) != 0, active == 1 && !r.kick);
      EXPECT_EQ(sig->kicked, r.kick ? 1u : 0u);
      EXPECT_EQ(sig->dropped, r.kick ? 0u : 1u);
    }
  }
  // They outlive the room's end (the room screen tells them after it) and go when the next room
  // begins, made or joined.
  sig->kicked = sig->dropped = 1;
  ctrl->EndRoom();
  EXPECT_EQ(sig->kicked + sig->dropped, 2u);
  ctrl->BeginRoom();
  EXPECT_EQ(sig->kicked + sig->dropped, 0u);
}

TEST_F(GuestRoomTest, RoomActionsGoToTheHost) {
  struct Case {
    const char* name;
    int (*send)(NetCtrl&);
    uint16_t type;
    uint8_t byte4, byte5;
  };
  const Case cases[] = {
      {"pass", [](NetCtrl& c) { return c.SendPassSeat(); }, kNetMsgPassSeat, 1, 0},
      {"ready", [](NetCtrl& c) { return c.SendBattleReady(0); }, kNetMsgBattleReady, 1, 0},
      {"withdraw", [](NetCtrl& c) { return c.SendBattleReady(5); }, kNetMsgBattleReady, 1, 1},
      {"message", [](NetCtrl& c) { return c.SendRoomMessage(4); }, kNetMsgRoomMessage, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeSent();
    EXPECT_EQ(c.send(*ctrl), 1);
    const std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), c.type);
    EXPECT_TRUE(SameNetAddress(sent[0].to, Addr(0)));
    EXPECT_EQ(sent[0].message[4], c.byte4);
    EXPECT_EQ(sent[0].message[5], c.byte5);
  }
  // Without a seat there is nothing to pass or be ready for; without a host nobody to tell.
  NetPeer& me = *session().local;
  me.status.flags = kNetPeerGuest;
  EXPECT_EQ(ctrl->SendPassSeat(), 0);
  EXPECT_EQ(ctrl->SendBattleReady(0), 0);
  EXPECT_EQ(ctrl->SendRoomMessage(1), 1);
  session().host = nullptr;
  EXPECT_EQ(ctrl->SendRoomMessage(1), 0);
}

// ---- Several members on a simulated world ----

// Members of one room, each an online context built by the game's start-up over a simulated user
// with 50 ms links: member 0 creates the room; a guest joins as the session server lets it (the
// host adds it, the guest takes the host's answer into its connect block and completes the join).
class SimRoom {
 public:
  explicit SimRoom(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& n : names_) peers.add({.name = n, .country = ""});
    for (int i = 0; i < peers.size(); ++i) {
      for (int j = 0; j < peers.size(); ++j)
        if (i != j)
          world.sim()
              .link(static_cast<vt::online::sim::SimPlatform&>(peers.platform(i)),
                    static_cast<vt::online::sim::SimPlatform&>(peers.platform(j)))
              .set({.latencyMs = 50});
      peers.enter(i);
      GetOnlineObjects()->networkServer = std::make_unique<RoomServer>();
      NetCtrl* c = GetNetCtrl();
      c->cardInfo.userId = peers.id(i);
      CopyName32(c->cardInfo.name, names_[static_cast<size_t>(i)].c_str());
    }
    peers.enter(0);
    GAME_RoomParams& p = GetContextNetworkServer()->roomParams;
    p.gameVersion = 256;
    p.maxMembers = 6;
    p.rounds = 2;
    GetNetCtrlSignal()->OnSessionCreated();
    vt::online::SetCurrentContext(nullptr);
  }

  void join(int i) {
    peers.enter(0);
    NetSession& host = GetNetCtrl()->session;
    char name[40] = {};
    CopyName32(name, names_[static_cast<size_t>(i)].c_str());
    const NetAddress a{peers.id(i), kNetChannel, 0};
    const uint64_t id = peers.id(i);
    ASSERT_GE(host.AddPeer(name, static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32), 0, false, false,
                           &a, nullptr, false, 0, 0),
              0);
    GAME_ConnectBlock block;
    block.host = {peers.id(0), kNetChannel, 0};
    block.room = host.room;
    block.word = host.word;
    NetMsgMemberTable table;
    for (int k = 0; k < kNetMaxPeers; ++k) {
      table.pub[k] = host.peers[k].pub;
      table.status[k] = host.peers[k].status;
    }
    std::copy(std::begin(table.pub), std::end(table.pub), block.pub);
    std::copy(std::begin(table.status), std::end(table.status), block.status);
    peers.enter(i);
    GetContextNetworkServer()->connect = block;
    GetNetCtrl()->OnSessionJoined();
    vt::online::SetCurrentContext(nullptr);
  }

  // Frames until the host's table changed from `before` and every member in it has the host's
  // table (`act` runs in each member's scene of the first frame); -1 after `limit` frames.
  int framesToConverge(const std::string& before, const std::function<void(int member)>& act = {},
                       int limit = 200) {
    for (int f = 1; f <= limit; ++f) {
      peers.frame([&](int member) {
        if (f == 1 && act) act(member);
      });
      if (hostKey() != before && converged()) return f;
    }
    return -1;
  }
  // Every other member joins; the frames until all tables are the host's.
  int joinAll() {
    const std::string before = hostKey();
    for (int i = 1; i < peers.size(); ++i) join(i);
    return framesToConverge(before);
  }
  std::string hostKey() {
    peers.enter(0);
    const std::string key = TableKey(GetNetCtrl()->session);
    vt::online::SetCurrentContext(nullptr);
    return key;
  }
  bool converged() {
    peers.enter(0);
    const NetSession& host = GetNetCtrl()->session;
    const std::string key = TableKey(host);
    bool same = true;
    for (int i = 1; i < peers.size(); ++i) {
      bool member = false;
      for (const NetPeer& p : host.peers) member = member || (p.IsConnected() && p.pub.userId == peers.id(i));
      if (!member) continue;
      peers.enter(i);
      same = same && TableKey(GetNetCtrl()->session) == key;
    }
    vt::online::SetCurrentContext(nullptr);
    return same;
  }
  // What member i's own view says.
  int role(int i) {
    peers.enter(i);
    const int r = GetNetCtrl()->GetBattleRole();
    vt::online::SetCurrentContext(nullptr);
    return r;
  }
  uint64_t localId(int i) {
    peers.enter(i);
    const NetPeer* local = GetNetCtrl()->session.local;
    vt::online::SetCurrentContext(nullptr);
    return local != nullptr ? local->pub.userId : 0;
  }

  vt::online::test::SimBackend world{{.seed = 20261212, .controlLatencyFrames = 2}};
  online_peers::Peers peers{world};

 private:
  std::vector<std::string> names_;
};

constexpr int kConvergeFrames = 61;

TEST(RoomOnASimWorld, EveryGuestsTableFollowsTheHostsWithin61Frames) {
  SimRoom room({"Host", "Ann", "Bob", "Cid"});
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(testing::Message() << "join " << i);
    const std::string before = room.hostKey();
    room.join(i);
    const int frames = room.framesToConverge(before);
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, kConvergeFrames);
  }
  // Ann holds the seat facing the host; Bob and Cid watch.
  const int hostRole = room.role(0);
  ASSERT_NE(hostRole, NETCTRL_BTLROLE_SPECTATOR);
  EXPECT_EQ(room.role(1), 3 - hostRole);
  EXPECT_EQ(room.role(2), NETCTRL_BTLROLE_SPECTATOR);
  EXPECT_EQ(room.role(3), NETCTRL_BTLROLE_SPECTATOR);

  // Ann passes her seat: Bob takes it.
  int frames = room.framesToConverge(room.hostKey(), [](int member) {
    if (member == 1) {
      EXPECT_EQ(GetNetCtrl()->SendPassSeat(), 1);
    }
  });
  EXPECT_GT(frames, 0);
  EXPECT_LE(frames, kConvergeFrames);
  EXPECT_EQ(room.role(1), NETCTRL_BTLROLE_SPECTATOR);
  EXPECT_EQ(room.role(2), 3 - hostRole);

  // Cid leaves.
  const std::string beforeLeave = room.hostKey();
  room.peers.enter(0);
  GetNetCtrl()->session.RemovePeer(3);
  vt::online::SetCurrentContext(nullptr);
  frames = room.framesToConverge(beforeLeave);
  EXPECT_GT(frames, 0);
  EXPECT_LE(frames, kConvergeFrames);

  // Both battlers ready: the battle starts in every member's table.
  frames = room.framesToConverge(room.hostKey(), [](int member) {
    if (member == 0 || member == 2) {
      EXPECT_EQ(GetNetCtrl()->SendBattleReady(0), 1);
    }
  });
  EXPECT_GT(frames, 0);
  EXPECT_LE(frames, kConvergeFrames);
  for (int i = 0; i < 3; ++i) {
    room.peers.enter(i);
    EXPECT_EQ(GetNetCtrl()->session.word.sessionFlags & 0x1C, 0x1C) << i;
    EXPECT_EQ(GetNetCtrl()->IsBattleStarted(), 1) << i;
  }
  vt::online::SetCurrentContext(nullptr);
}

TEST(RoomOnASimWorld, TwoMembersNamedAlikeKeepTheirOwnSeatsAndRoles) {
  SimRoom room({"Host", "Twin", "Twin"});
  ASSERT_GT(room.joinAll(), 0);
  const int hostRole = room.role(0);
  EXPECT_EQ(room.localId(1), room.peers.id(1));
  EXPECT_EQ(room.localId(2), room.peers.id(2));
  EXPECT_EQ(room.role(1), 3 - hostRole);
  EXPECT_EQ(room.role(2), NETCTRL_BTLROLE_SPECTATOR);
  // The first twin passes its seat to the second: each sees its own new role.
  ASSERT_GT(room.framesToConverge(room.hostKey(),
                                  [](int member) {
                                    if (member == 1) GetNetCtrl()->SendPassSeat();
                                  }),
            0);
  EXPECT_EQ(room.role(1), NETCTRL_BTLROLE_SPECTATOR);
  EXPECT_EQ(room.role(2), 3 - hostRole);
  EXPECT_EQ(room.localId(1), room.peers.id(1));
  EXPECT_EQ(room.localId(2), room.peers.id(2));
  // Only the seated twin may act for its seat.
  room.peers.enter(1);
  EXPECT_EQ(GetNetCtrl()->SendPassSeat(), 0);
  room.peers.enter(2);
  EXPECT_EQ(GetNetCtrl()->IsGuest(), 1);
  EXPECT_EQ(GetNetCtrl()->IsHost(), 0);
  vt::online::SetCurrentContext(nullptr);
}

// A guest the host kicks, or the room drops, leaves the room, and knows which of the two it was.
TEST(RoomOnASimWorld, AKickedOrDroppedGuestLeavesTheRoomKnowingWhich) {
  for (bool kick : {true, false}) {
    SCOPED_TRACE(kick ? "kicked" : "dropped");
    SimRoom room({"Host", "Ann", "Bob"});
    ASSERT_GT(room.joinAll(), 0);
    room.peers.enter(0);
    if (kick)
      EXPECT_EQ(GetNetCtrl()->KickMember(2), 1);
    else
      GetNetCtrl()->DropMember(2);
    vt::online::SetCurrentContext(nullptr);
    for (int f = 0; f < 10; ++f) room.peers.frame();
    room.peers.enter(2);
    EXPECT_EQ(GetNetCtrlSignal()->kicked, kick ? 1u : 0u);
    EXPECT_EQ(GetNetCtrlSignal()->dropped, kick ? 0u : 1u);
    EXPECT_EQ(static_cast<RoomServer*>(GetContextNetworkServer())->leaves, 1);
    room.peers.enter(1);
    EXPECT_EQ(GetNetCtrlSignal()->kicked, 0u);
    EXPECT_EQ(GetNetCtrlSignal()->dropped, 0u);
    vt::online::SetCurrentContext(nullptr);
  }
}

}  // namespace room_membership_test
