// Match steps: the host's and the guests' steps, the start barrier with its kicks, the end of a
// battle with the win counters and the seat rotation, the late watchers' battler information,
// the return to the room, and a room of three on a lossy simulated world walked from the room to
// the battle with forged messages at every step.
#include "online/match_steps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "match_walk.h"
#include "online/select_sync.h"
#include "online/session_server.h"
#include "peers.h"
#include "peers_traffic.h"
#include "platform/online/world.h"
#include "room_fixture.h"
#include "rooms.h"

namespace match_steps_test {

using namespace room_fixture;

class HostSteps : public RoomTest {
 protected:
  void SetUp() override {
    RoomTest::SetUp();
    Host();
  }
  // Seats `side0` and `side1` (member indices) and queues them first, the others after in index
  // order; watch-only members stay out of the queue.
  void SeatAs(int side0, int side1) {
    NetSession& s = session();
    for (NetPeer& p : s.peers) UnseatMember(p);
    s.battler[0] = &peer(side0);
    s.battler[1] = &peer(side1);
    peer(side0).status.flags |= kNetPeerBattler;
    peer(side1).status.flags |= kNetPeerBattler | kNetPeerSide1;
    int next = 2;
    for (NetPeer& p : s.peers) {
      if (!p.IsConnected() || (p.status.flags & kNetPeerWatchOnly) != 0)
        p.queuePosition = kNetNotQueued;
      else
        p.queuePosition = static_cast<int8_t>(&p == s.battler[0] ? 0 : &p == s.battler[1] ? 1 : next++);
    }
  }
  int SeatOf(int side) {
    const NetPeer* p = session().battler[side];
    return p != nullptr ? static_cast<int>(p - session().peers) : -1;
  }
  NetMsgVerdict Deliver(const NetAddress& from, const std::vector<uint8_t>& message) {
    return ctrl->dispatcher.Dispatch(message, from, session(), sig->frameCounter);
  }
};

// ---- Win counters and seat rotation ----

struct RotationRow {
  const char* what;
  uint16_t rule;
  bool watchOnly;  // a fourth member that only watches
  int winner;      // side, -1 a draw
};

TEST_F(HostSteps, SeatsRotateByTheRoomsRule) {
  // Member 0 hosts and passed its seat: members 1 (side 0) and 2 (side 1) fight.
  const RotationRow rows[] = {
      {"loser switches, side 1 wins", 0x2000, false, 1},
      {"loser switches, side 0 wins", 0x2000, false, 0},
      {"winner switches, side 0 wins", 0x1000, false, 0},
      {"winner switches, a draw", 0x1000, false, -1},
      {"loser switches, a draw", 0x2000, false, -1},
      {"random with a watch-only member", 0x3000, true, 1},
      {"no rule behaves as random", 0x0000, true, 0},
  };
  for (const RotationRow& r : rows) {
    SCOPED_TRACE(r.what);
    ctrl->ResetSessionBlock();
    Host();
    ASSERT_EQ(Join(1), 1);
    ASSERT_EQ(Join(2), 2);
    if (r.watchOnly) {
      ASSERT_EQ(Join(3, true), 3);
    }
    SeatAs(1, 2);
    session().room.roomFlags = static_cast<uint16_t>(0x2 | r.rule);
    const int winner = r.winner >= 0 ? 1 + r.winner : -1;
    const int loser = r.winner >= 0 ? 2 - r.winner : -1;
    std::mt19937 copy = (*GetMt19937())[0];

    ctrl->UpdateSeatsAfterBattle(r.winner);

    if (winner >= 0) {
      EXPECT_EQ(peer(winner).status.wins, 1);
      EXPECT_EQ(peer(loser).status.nonWins, 1);
    } else {
      EXPECT_EQ(peer(1).status.nonWins, 1);
      EXPECT_EQ(peer(2).status.nonWins, 1);
    }
    EXPECT_EQ(peer(0).status.wins + peer(0).status.nonWins, 0);
    if (r.rule == 0x2000 && winner >= 0) {
      // The winner keeps a seat on side 0 whichever side it won on; the waiting host takes side
      // 1; the loser waits last.
      EXPECT_EQ(SeatOf(0), winner);
      EXPECT_EQ(SeatOf(1), 0);
      EXPECT_EQ(peer(loser).GetSide(), -1);
      EXPECT_EQ(peer(loser).queuePosition, 2);
      EXPECT_EQ((*GetMt19937())[0], copy);  // no draw
    } else if (r.rule == 0x1000 && winner >= 0) {
      EXPECT_EQ(peer(winner).GetSide(), -1);
      EXPECT_EQ(peer(winner).queuePosition, 2);
      const int hostSide = (copy() & 1) != 0 ? 0 : 1;  // position 0 (the loser) takes side 0 on 0
      EXPECT_EQ(SeatOf(hostSide), 0);
      EXPECT_EQ(SeatOf(1 - hostSide), loser);
    } else if (r.rule != 0x3000 && r.rule != 0) {
      // A draw: both battlers go to the back, in an order drawn once; the host comes first.
      const bool side0Earlier = (copy() & 1) != 0;
      const int stays = side0Earlier ? 1 : 2, waits = side0Earlier ? 2 : 1;
      EXPECT_EQ(peer(0).queuePosition, 0);
      EXPECT_EQ(peer(stays).queuePosition, 1);
      EXPECT_EQ(peer(waits).queuePosition, 2);
      EXPECT_EQ(peer(waits).GetSide(), -1);
      EXPECT_NE(peer(0).GetSide(), -1);
      EXPECT_NE(peer(stays).GetSide(), -1);
    } else {
      // Random: the three who may fight hold positions 0 to 2; the watch-only member none.
      EXPECT_EQ(peer(3).queuePosition, kNetNotQueued);
      EXPECT_EQ(peer(3).GetSide(), -1);
      int positions = 0;
      for (int i = 0; i < 3; ++i) positions |= 1 << peer(i).queuePosition;
      EXPECT_EQ(positions, 0b111);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(peer(i).GetSide() >= 0, peer(i).queuePosition < 2) << i;
    }
    EXPECT_EQ(SeatOf(0) >= 0 && SeatOf(1) >= 0 && SeatOf(0) != SeatOf(1), true);
  }
}

TEST_F(HostSteps, TwoMembersMoveOnlyTheirCountersAndCountersStopAt999) {
  ASSERT_EQ(Join(1), 1);
  SeatAs(0, 1);
  session().room.roomFlags = 0x2 | 0x2000;
  peer(1).status.wins = 998;
  peer(0).status.nonWins = 999;
  ctrl->UpdateSeatsAfterBattle(1);
  EXPECT_EQ(peer(1).status.wins, 999);
  EXPECT_EQ(peer(0).status.nonWins, 999);
  ctrl->UpdateSeatsAfterBattle(1);
  EXPECT_EQ(peer(1).status.wins, 999);
  ctrl->UpdateSeatsAfterBattle(-1);
  EXPECT_EQ(peer(0).status.nonWins, 999);
  EXPECT_EQ(peer(1).status.nonWins, 1);
  EXPECT_EQ(SeatOf(0), 0);
  EXPECT_EQ(SeatOf(1), 1);
  EXPECT_EQ(peer(0).queuePosition, 0);
  EXPECT_EQ(peer(1).queuePosition, 1);
}

// ---- Steps and the start barrier ----

TEST_F(HostSteps, TheHostsStepWaitsForWatchOnlyMembersButNotForLateWatchers) {
  ASSERT_EQ(Join(1), 1);
  ASSERT_EQ(Join(2, true), 2);                // watch-only
  ASSERT_EQ(Join(3, false, false, true), 3);  // joined during the battle
  peer(1).status.step = 2;
  EXPECT_EQ(ctrl->SyncStep(2), 0);
  EXPECT_EQ(peer(0).status.step, 1);
  peer(2).status.step = 2;
  EXPECT_EQ(ctrl->SyncStep(2), 1);
  EXPECT_EQ(peer(0).status.step, 2);
  EXPECT_EQ(peer(3).status.step, 1);
}

// Past 900 barrier frames, on every call: a rank match kicks the members short of step 7; a player
// room gives a late battler's match up for everybody and sets a member without a seat aside, and
// nobody leaves the room. The host stands at step 6 from its report on.
TEST_F(HostSteps, AfterNineHundredBarrierFramesTheMembersShortOfStep7AreLeftBehind) {
  const struct {
    const char* what;
    uint16_t roomFlags;
    int late;  // 1 the battler, 2 the member without a seat
    std::vector<int> kicks;
    bool givenUp;
    bool setAside;
  } rows[] = {
      {"rank match, a member without a seat", 0x1, 2, {2, 2}, false, false},
      {"player room, a member without a seat", 0x2, 2, {}, false, true},
      {"player room, the battler", 0x2, 1, {}, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ctrl->ResetSessionBlock();
    server->kicks.clear();
    Host();
    session().room.roomFlags = r.roomFlags;
    ASSERT_EQ(Join(1), 1);
    ASSERT_EQ(Join(2), 2);
    ASSERT_LT(peer(2).GetSide(), 0);
    session().word.sessionFlags |= kNetSessionBattleStarted;
    peer(1).status.step = 7;
    peer(2).status.step = 7;
    peer(r.late).status.step = 4;
    sig->signal[0] = 0;
    EXPECT_EQ(sig->ReportDisconnectCount(3), 1);
    EXPECT_EQ(peer(0).status.disconnectCount, 3);
    EXPECT_EQ(peer(0).stepRequest, 6);
    EXPECT_EQ(peer(0).status.step, 6);
    EXPECT_NE(sig->signal[0] & kNetSig0RoomStateChanged, 0u) << "the guests hear the host is at 6";
    for (int f = 0; f < 900; ++f) sig->TickGoWait();
    EXPECT_TRUE(server->kicks.empty());
    EXPECT_FALSE(ctrl->matchGivenUp);
    sig->TickGoWait();
    sig->TickGoWait();
    EXPECT_EQ(server->kicks, r.kicks);
    EXPECT_EQ(ctrl->matchGivenUp, r.givenUp);
    EXPECT_EQ(ctrl->IsBattleStarted() == 0, r.givenUp) << "the guests learn it from the room state";
    EXPECT_EQ((peer(2).status.flags & kNetPeerLateWatcher) != 0, r.setAside);
    EXPECT_EQ(session().word.memberCount, 3);
    EXPECT_EQ(sig->SyncGoStep(), r.setAside ? 1 : 0);  // only a member set aside is waited for no more
  }
}

// The host leaves a member behind on the battle's road in a scene's frame, after the control update
// sent that frame's room state: the room state goes out at once to every guest, not with the
// periodic one up to 61 frames later, so that the members left behind get off the road in time.
TEST_F(HostSteps, MembersLeftBehindOnTheRoadHearOfItInTheFrameItHappens) {
  enum Way { kBarrier, kStep, kSeatless };
  const struct {
    const char* what;
    Way way;
  } rows[] = {
      {"a battler short of the start barrier: the match is given up", kBarrier},
      {"a battler short of the stage select: the match is given up", kStep},
      {"a member without a seat past the seatless hold: it is set aside", kSeatless},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ctrl->ResetSessionBlock();
    Host();
    session().room.roomFlags = 0x2;
    ASSERT_EQ(Join(1), 1);
    ASSERT_EQ(Join(2), 2);
    SeatAs(0, 1);
    ASSERT_EQ(ctrl->BroadcastSelectSetup(), 1);
    switch (r.way) {
      case kBarrier:
        peer(1).status.step = kNetStepPrepare;
        peer(2).status.step = kNetStepBattle;
        ASSERT_EQ(sig->ReportDisconnectCount(0), 1);
        break;
      case kStep:
        peer(1).status.step = peer(2).status.step = kNetStepSelect;
        ++sig->frameCounter;
        ASSERT_EQ(ctrl->SyncStep(kNetStepSelect), 1);
        ASSERT_EQ(ctrl->BroadcastStageSetup(), 1);
        peer(2).status.step = kNetStepStage;
        break;
      case kSeatless:
        peer(1).status.step = kNetStepSelect;
        break;
    }
    auto leftBehind = [&] { return ctrl->matchGivenUp || (peer(2).status.flags & kNetPeerLateWatcher) != 0; };
    std::vector<Sent> sent;
    for (int f = 0; f < 2000 && !leftBehind(); ++f) {
      TakeSent();
      ++sig->frameCounter;
      if (r.way == kBarrier) sig->TickGoWait();
      if (r.way == kStep) ctrl->SyncStep(kNetStepStage);
      if (r.way == kSeatless) ctrl->SyncStep(kNetStepSelect);
      sent = TakeSent();
    }
    ASSERT_TRUE(leftBehind());
    for (int m : {1, 2}) {
      const bool told = std::any_of(sent.begin(), sent.end(), [&](const Sent& out) {
        const uint16_t t = out.type();
        return SameNetAddress(out.to, Addr(m)) &&
               (t == kNetMsgRoomState || t == kNetMsgRoomStateSelect || t == kNetMsgRoomStateBattle ||
                t == kNetMsgRoomStateRunning);
      });
      EXPECT_TRUE(told) << "member " << m << " is sent the room state in that frame";
    }
  }
}

// The host counts, per step, the frames in which only members without a seat keep it from a step
// it asked of them: not while a battler is short of it too, not for a step nobody was asked for
// yet, and each frame once however often the step is asked for in it.
TEST_F(HostSteps, FramesHeldOnlyBySeatlessMembersAreCountedByStepOncePerFrame) {
  ASSERT_EQ(Join(1), 1);  // takes the seat of side 1
  ASSERT_EQ(Join(2), 2);  // no seat
  ASSERT_EQ(SeatOf(1), 1);
  auto frame = [&](int step, int calls) {
    ++sig->frameCounter;
    for (int c = 0; c < calls; ++c) EXPECT_EQ(ctrl->SyncStep(step), 0);
  };
  // Nobody was asked for step 3 yet: polling for it counts nothing.
  peer(1).status.step = 2;
  frame(kNetStepStage, 1);
  ASSERT_EQ(ctrl->BroadcastSelectSetup(), 1);
  peer(1).status.step = 1;
  for (int f = 0; f < 5; ++f) frame(kNetStepSelect, 1);  // the battler is short of step 2 too
  peer(1).status.step = 2;
  for (int f = 0; f < 7; ++f) frame(kNetStepSelect, 2);
  const NetCtrl::SeatlessHold& held = ctrl->seatlessHold;
  EXPECT_EQ(held.frames[0], 7);
  EXPECT_EQ(held.members[0], 1 << 2);
  EXPECT_EQ(held.Total(), 7u);
  peer(2).status.step = 2;
  ++sig->frameCounter;
  EXPECT_EQ(ctrl->SyncStep(kNetStepSelect), 1);
  // At the start barrier every member is asked for step 7.
  peer(1).status.step = 7;
  for (int f = 0; f < 3; ++f) frame(kNetStepBattle, 1);
  EXPECT_EQ(held.frames[3], 3);
  EXPECT_EQ(held.Total(), 10u);
  // The next battle's select setup counts anew.
  ASSERT_EQ(ctrl->BroadcastSelectSetup(), 1);
  EXPECT_EQ(held.Total(), 0u);
}

// Members without a seat hold the battlers kNetSeatlessHoldFrames of a battle's road in all,
// however many of them hold, at whichever steps: the host takes each step once the battler
// (member 1) has, waits for the seatless members (2 to 4) while the battle's budget lasts, and
// then sets those still short of the step aside as late watchers, at the room's step, asked for
// nothing more. A member that is only slow and follows within the budget stays in the road.
struct SeatlessRow {
  const char* what;
  // For members 2, 3 and 4: the frames each takes to follow each step (2, 3, 4, 7) once the host
  // asked it; kNever: it does not follow that step.
  int follow[3][4];
  int held[4];       // the frames the host is held at each step
  uint8_t setAside;  // the members that end as late watchers (bit = member index)
};
constexpr int kNever = 100000;

TEST_F(HostSteps, SeatlessMembersHoldTheBattlersTheBattlesBoundInAllThenWatch) {
  constexpr int kBound = static_cast<int>(kNetSeatlessHoldFrames);
  const SeatlessRow rows[] = {
      {"one that never follows the select",
       {{kNever, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {kBound, 0, 0, 0},
       1 << 2},
      {"one stops at the stage, another at the preparation",
       {{0, kNever, 0, 0}, {0, 0, kNever, 0}, {0, 0, 0, 0}},
       {0, kBound, 0, 0},
       1 << 2 | 1 << 3},
      {"one stops at the start barrier",
       {{0, 0, 0, kNever}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {0, 0, 0, kBound},
       1 << 2},
      {"all three stop at the select",
       {{kNever, 0, 0, 0}, {kNever, 0, 0, 0}, {kNever, 0, 0, 0}},
       {kBound, 0, 0, 0},
       1 << 2 | 1 << 3 | 1 << 4},
      {"slow ones within the budget stay",
       {{40, 30, 0, 0}, {0, 50, 0, 20}, {10, 0, 0, 0}},
       {40, 50, 0, 20},
       0},
      {"slow ones past the budget",
       {{60, 0, 0, 0}, {0, 90, 0, 0}, {0, 0, 0, 45}},
       {60, 90, 0, kBound - 150},
       1 << 4},
  };
  const int steps[4] = {kNetStepSelect, kNetStepStage, kNetStepPrepare, kNetStepBattle};
  for (const SeatlessRow& r : rows) {
    SCOPED_TRACE(r.what);
    ctrl->ResetSessionBlock();
    Host();
    for (int m = 1; m <= 4; ++m) ASSERT_EQ(Join(m), m);
    SeatAs(0, 1);
    ASSERT_EQ(ctrl->BroadcastSelectSetup(), 1);
    for (int slot = 0; slot < 4; ++slot) {
      const int step = steps[slot];
      if (step == kNetStepStage) ctrl->BroadcastStageSetup();
      if (step == kNetStepPrepare) ctrl->BroadcastBattleSetup();
      if (step == kNetStepBattle) sig->ReportDisconnectCount(0);
      peer(1).status.step = static_cast<uint16_t>(step);
      int held = 0;
      for (int f = 0;; ++f) {
        ASSERT_LT(f, 10 * kBound) << "step " << step;
        for (int m = 2; m <= 4; ++m)
          if (f >= r.follow[m - 2][slot] && (peer(m).status.flags & kNetPeerLateWatcher) == 0)
            peer(m).status.step = static_cast<uint16_t>(step);
        ++sig->frameCounter;
        // The step is asked for twice in some frames (the select polls one step while the battle
        // sequence polls another): a frame still counts once.
        if (ctrl->SyncStep(step) == 1 || ctrl->SyncStep(step) == 1) break;
        ++held;
      }
      EXPECT_EQ(held, r.held[slot]) << "step " << step;
      EXPECT_EQ(ctrl->seatlessHold.frames[slot], r.held[slot]) << "step " << step;
    }
    EXPECT_LE(ctrl->seatlessHold.Total(), kNetSeatlessHoldFrames);
    for (int m = 2; m <= 4; ++m) {
      const bool aside = (r.setAside & (1 << m)) != 0;
      EXPECT_EQ((peer(m).status.flags & kNetPeerLateWatcher) != 0, aside) << "member " << m;
      if (aside) {
        EXPECT_EQ(peer(m).status.step, kNetStepRoom) << "member " << m;
        EXPECT_EQ(queue->slots[static_cast<size_t>(m)].period, 0) << "member " << m << " is still asked";
      }
    }
    EXPECT_TRUE(server->kicks.empty());
  }
}

TEST_F(HostSteps, ADisconnectCountCountsOnlyFromAMemberAtBattlePreparation) {
  ASSERT_EQ(Join(1), 1);
  auto count = [](int n) { return Msg(kNetMsgDisconnectCount, NetMsgByteValue{static_cast<uint8_t>(n), 0}); };
  for (uint16_t step : {1, 2, 3, 7, 9}) {
    peer(1).status.step = step;
    EXPECT_EQ(Deliver(Addr(1), count(2)), NetMsgVerdict::kWrongState) << step;
    EXPECT_EQ(peer(1).status.step, step);
    EXPECT_EQ(peer(1).status.disconnectCount, 0);
  }
  peer(1).status.step = 4;
  // Not before the host itself stands at battle preparation: the sender's slot repeats it.
  EXPECT_EQ(Deliver(Addr(1), count(200)), NetMsgVerdict::kWrongState);
  EXPECT_EQ(ctrl->SyncStep(4), 1);
  EXPECT_EQ(Deliver(Addr(1), count(200)), NetMsgVerdict::kAccepted);
  EXPECT_EQ(peer(1).status.step, 7);
  EXPECT_EQ(peer(1).status.disconnectCount, 5);
  EXPECT_EQ(ctrl->SyncStep(7), 1);
}

TEST_F(HostSteps, TheHostTakesASetupAckOnlyForTheSetupItSentThatMember) {
  ASSERT_EQ(Join(1), 1);
  ASSERT_EQ(Join(2), 2);
  auto ack = [](int step) { return Msg(kNetMsgSetupAck, NetMsgWordValue{static_cast<uint16_t>(step)}); };
  EXPECT_EQ(Deliver(Addr(1), ack(2)), NetMsgVerdict::kWrongState);  // nothing sent yet
  ASSERT_EQ(ctrl->BroadcastSelectSetup(), 1);
  const NetMsgVerdict wrong[] = {Deliver(Addr(1), ack(3)), Deliver(Addr(1), ack(4))};
  for (NetMsgVerdict v : wrong) EXPECT_EQ(v, NetMsgVerdict::kWrongState);
  EXPECT_EQ(Deliver(Addr(1), ack(7)), NetMsgVerdict::kBadStep);
  EXPECT_EQ(peer(1).status.step, 1);
  EXPECT_EQ(Deliver(Addr(1), ack(2)), NetMsgVerdict::kAccepted);
  EXPECT_EQ(peer(1).status.step, 2);
  EXPECT_EQ(queue->slots[1].period, 0);
  EXPECT_NE(queue->slots[2].period, 0);  // member 2 has not answered
  // A repeated answer after the slot went idle changes nothing.
  peer(1).status.step = 3;
  EXPECT_EQ(Deliver(Addr(1), ack(2)), NetMsgVerdict::kWrongState);
  EXPECT_EQ(peer(1).status.step, 3);
}

// ---- The end of a battle and the return to the room ----

TEST_F(HostSteps, TheRoomIsInactiveFromTheBattlesEndUntilTheReturn) {
  ASSERT_EQ(Join(1), 1);
  ctrl->FinishBattle();
  EXPECT_EQ(server->roomActive, 0u);
  EXPECT_EQ(peer(0).status.step, 8);
  EXPECT_EQ(session().lastBattler[0], session().battler[0]);
  EXPECT_EQ(session().lastBattler[1], session().battler[1]);
  session().word.sessionFlags = 0x1C;
  ctrl->ReturnToRoom();
  EXPECT_EQ(server->roomActive, 1u);
  EXPECT_EQ(peer(0).status.step, 9);
  EXPECT_EQ(session().word.sessionFlags, 0x60);  // the host fights: both reach each other directly
  server->roomActive = 0;
  sig->kicked = sig->dropped = sig->stalled = 1;
  sig->catchUpMode = kNetCatchUpCatchingUp;
  sig->ResetForRoom();
  EXPECT_EQ(server->roomActive, 1u);
  EXPECT_EQ(peer(0).status.step, 1);
  EXPECT_EQ(sig->stalled + sig->catchUpMode, 0u);
  // A Kick that came on the way back is still the session's to tell.
  EXPECT_EQ(sig->kicked + sig->dropped, 2u);
}

// Back in the room with every member at step 1, empty seats are taken from the queue.
TEST_F(HostSteps, EmptySeatsAreFilledOnceEveryMemberIsBackInTheRoom) {
  struct Row {
    const char* what;
    bool emptySide0, emptySide1;
    uint16_t member2Step;
    bool filled;
  };
  const Row rows[] = {
      {"both seats empty", true, true, 1, true},
      {"one seat empty", false, true, 1, true},
      {"a member still away", true, true, 9, false},
      {"both seats taken", false, false, 1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ctrl->ResetSessionBlock();
    Host();
    ASSERT_EQ(Join(1), 1);
    ASSERT_EQ(Join(2), 2);
    SeatAs(0, 1);
    for (int side : {0, 1}) {
      if (!(side == 0 ? r.emptySide0 : r.emptySide1)) continue;
      NetPeer* b = session().battler[side];
      b->status.flags &= static_cast<uint16_t>(~(kNetPeerBattler | kNetPeerSide1));
      session().battler[side] = nullptr;
    }
    peer(2).status.step = r.member2Step;
    const std::string before = RoomKey(session());
    ctrl->AllMembersAtStep1();
    EXPECT_EQ(SeatOf(0) >= 0 && SeatOf(1) >= 0, r.filled);
    if (!r.filled || (!r.emptySide0 && !r.emptySide1)) {
      EXPECT_EQ(RoomKey(session()), before);
    }
  }
}

// A late watcher that does not know both battlers of the last battle holds the next start.
TEST_F(HostSteps, BattlerInformationGatesTheNextBattle) {
  ASSERT_EQ(Join(1), 1);
  SeatAs(0, 1);
  ctrl->FinishBattle();
  peer(0).status.step = 1;  // back in the room
  ASSERT_EQ(Join(2, false, false, true), 2);
  EXPECT_EQ(ctrl->AllSpectatorsInformed(), 0);
  Receive(Addr(1), Msg(kNetMsgBattleReady, NetMsgSideValue{1, 0}));
  Frame();
  EXPECT_EQ(session().word.sessionFlags & kNetSessionSide1Ready, 0);
  TakeSent();
  ctrl->SendSpectatorBattlerInfo();
  std::vector<int> indices;
  for (const Sent& s : TakeSent()) {
    ASSERT_EQ(s.type(), kNetMsgSpectatorBattlerInfo);
    EXPECT_TRUE(SameNetAddress(s.to, Addr(2)));
    NetMessage m;
    ASSERT_EQ(DecodeNetMessage(s.message, m), NetMsgVerdict::kAccepted);
    indices.push_back(std::get<NetMsgSpectatorBattlerInfo>(m.body).memberIndex);
  }
  EXPECT_EQ(indices, (std::vector<int>{0, 1}));
  auto ack = [&](int member) {
    NetMsgSpectatorBattlerAck a;
    std::memcpy(a.name, peer(member).pub.name, sizeof a.name);
    return Msg(kNetMsgSpectatorBattlerAck, a);
  };
  // A seated member's acknowledgement is no late watcher's.
  EXPECT_EQ(Deliver(Addr(1), ack(0)), NetMsgVerdict::kWrongState);
  EXPECT_EQ(Deliver(Addr(2), ack(0)), NetMsgVerdict::kAccepted);
  EXPECT_EQ(ctrl->AllSpectatorsInformed(), 0);
  ctrl->SendSpectatorBattlerInfo();
  EXPECT_EQ(TakeSent().size(), 1u);  // only battler 1 is still missing
  EXPECT_EQ(Deliver(Addr(2), ack(1)), NetMsgVerdict::kAccepted);
  EXPECT_EQ(ctrl->AllSpectatorsInformed(), 1);
  Receive(Addr(1), Msg(kNetMsgBattleReady, NetMsgSideValue{1, 0}));
  Frame();
  EXPECT_NE(session().word.sessionFlags & kNetSessionSide1Ready, 0);
}

// A member that joins between the battlers' presses and the select (the host's room screen still
// runs) watches the battle about to start: it is not asked about the battle before, and once that
// battle is over it is asked about its battlers, with its bound counted from then, whatever it
// acknowledged before.
TEST_F(HostSteps, ALateWatcherIsAskedOnlyAboutTheBattleItWatched) {
  ASSERT_EQ(Join(1), 1);
  SeatAs(0, 1);
  ctrl->FinishBattle();
  peer(0).status.step = 1;  // back in the room
  Receive(kLoopback, Msg(kNetMsgBattleReady, NetMsgSideValue{0, 0}));
  Receive(Addr(1), Msg(kNetMsgBattleReady, NetMsgSideValue{1, 0}));
  Frame();
  ASSERT_NE(ctrl->IsBattleStarted(), 0);
  ASSERT_EQ(Join(2, false, false, true), 2);
  peer(2).spectatorAcks = 3;  // it answered for the battle before (as an older host asked it)
  TakeSent();
  sig->frameCounter += 10;
  ctrl->SendSpectatorBattlerInfo();
  for (const Sent& sent : TakeSent()) EXPECT_NE(sent.type(), kNetMsgSpectatorBattlerInfo);
  EXPECT_EQ(ctrl->roomHold.watchersAsked, 0);
  // The battle it watched is over: its battlers are the ones to acknowledge.
  sig->frameCounter += 5000;
  ctrl->FinishBattle();
  session().word.sessionFlags = 0;
  peer(0).status.step = 1;
  EXPECT_EQ(ctrl->AllSpectatorsInformed(), 0);
  ctrl->SendSpectatorBattlerInfo();
  int asked = 0;
  for (const Sent& sent : TakeSent()) asked += sent.type() == kNetMsgSpectatorBattlerInfo ? 1 : 0;
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ctrl->roomHold.watcherAskedSince[2], sig->frameCounter);
}

// In the room between battles (the battlers of the last battle were members 0 and 1), a member
// that keeps the next battle from starting goes only once it has stopped taking part: a late
// watcher, seated or not, kNetWatcherAckFrames after the host's first asking for the last battlers;
// a member without a seat that still holds both battlers' presses kNetPressesWaitFrames after they
// began to wait, whatever steps it took meanwhile. Frame numbers are the frames of the hold, from 1.
struct RoomHoldRow {
  const char* what;
  int side1;             // the member seated on side 1 for the next battle (side 0: the host)
  uint8_t lateWatchers;  // members with the late-watcher flag, no battler acknowledged
  uint16_t step[4];      // the steps of members 0 to 3 as the host has them
  int readyAt[2];        // the frame each side's battler asks to be ready; 0 never
  int cancelAt;          // the frame side 0 withdraws its ask; 0 never
  int side1After;        // the member the side-1 seat passes to in frame 2; 0 none
  int stepAt;            // the frame the members away report step 9 (from 7); 0 never
  int backAt;            // the frame the late watchers acknowledge and the others are back; 0 never
  uint8_t dropped;       // the members that go
  int dropFrame;         // in which frame they go
  int flipEvery = 0;     // the members away move between steps 7 and 9 every this many frames
};

TEST_F(HostSteps, OnlyMembersThatStoppedTakingPartGoFromTheRoom) {
  constexpr int kAck = static_cast<int>(kNetWatcherAckFrames) + 1;
  constexpr int kAway = static_cast<int>(kNetPressesWaitFrames) + 1;
  const RoomHoldRow rows[] = {
      {"a late watcher without a seat that never acknowledges",
       1,
       1 << 2,
       {1, 1, 1, 1},
       {0, 0},
       0,
       0,
       0,
       0,
       1 << 2,
       kAck},
      {"a late watcher the rotation seated, which would never ready",
       2,
       1 << 2,
       {1, 1, 1, 1},
       {0, 0},
       0,
       0,
       0,
       0,
       1 << 2,
       kAck},
      {"a late watcher that acknowledges within the bound",
       1,
       1 << 2,
       {1, 1, 1, 1},
       {1, 1},
       0,
       0,
       0,
       kAck - 1,
       0,
       0},
      {"a member without a seat that never comes back",
       1,
       0,
       {1, 1, 7, 1},
       {1, 1},
       0,
       0,
       0,
       0,
       1 << 2,
       kAway},
      {"a step report does not restart the count", 1, 0, {1, 1, 7, 1}, {1, 1}, 0, 0, 500, 0, 1 << 2, kAway},
      {"its step moved back and forth every 30 frames",
       1,
       0,
       {1, 1, 7, 1},
       {1, 1},
       0,
       0,
       0,
       0,
       1 << 2,
       kAway,
       30},
      {"its step moved back and forth every 300 frames",
       1,
       0,
       {1, 1, 9, 1},
       {1, 1},
       0,
       0,
       0,
       0,
       1 << 2,
       kAway,
       300},
      {"counted from the second press", 1, 0, {1, 1, 7, 1}, {100, 200}, 0, 0, 0, 0, 1 << 2, kAway + 199},
      {"on its winner screen and back: stays", 1, 0, {1, 1, 7, 1}, {1, 1}, 0, 0, 400, 520, 0, 0},
      {"back just within the bound", 1, 0, {1, 1, 9, 1}, {1, 1}, 0, 0, 0, kAway - 1, 0, 0},
      {"only one battler asked", 1, 0, {1, 1, 9, 1}, {1, 0}, 0, 0, 0, 0, 0, 0},
      {"an ask withdrawn", 1, 0, {1, 1, 9, 1}, {1, 1}, 50, 0, 0, 0, 0, 0},
      {"nobody asked", 1, 0, {1, 1, 7, 1}, {0, 0}, 0, 0, 0, 0, 0, 0},
      {"a battler still away stays, a member without a seat away goes",
       1,
       0,
       {1, 9, 1, 7},
       {1, 1},
       0,
       0,
       0,
       0,
       1 << 3,
       kAway},
      {"the ask of a battler that passed its seat since", 1, 0, {1, 1, 9, 1}, {1, 1}, 0, 3, 0, 0, 0, 0},
  };
  for (const RoomHoldRow& r : rows) {
    SCOPED_TRACE(r.what);
    ctrl->ResetSessionBlock();
    server->kicks.clear();
    server->refused.clear();
    Host();
    for (int m = 1; m <= 3; ++m) ASSERT_EQ(Join(m), m);
    SeatAs(0, 1);
    ctrl->FinishBattle();
    sig->ResetForRoom();
    SeatAs(0, r.side1);
    for (int m = 0; m <= 3; ++m) {
      peer(m).status.step = r.step[m];
      if ((r.lateWatchers & (1 << m)) != 0) peer(m).status.flags |= kNetPeerLateWatcher;
    }
    auto ask = [&](int side, int cancel) {
      const int member = SeatOf(side);
      Deliver(
          member == 0 ? kLoopback : Addr(member),
          Msg(kNetMsgBattleReady, NetMsgSideValue{static_cast<uint8_t>(side), static_cast<uint8_t>(cancel)}));
    };
    int firstKick[4] = {};
    for (int f = 1; f <= kAway + 600; ++f) {
      ++sig->frameCounter;
      for (int side = 0; side < 2; ++side)
        if (r.readyAt[side] == f) ask(side, 0);
      if (r.cancelAt == f) ask(0, 1);
      if (r.side1After != 0 && f == 2) SeatAs(0, r.side1After);
      for (int m = 1; m <= 3 && r.stepAt == f; ++m)
        if (peer(m).status.step == kNetStepBattle) peer(m).status.step = kNetStepBackToRoom;
      for (int m = 1; m <= 3 && r.flipEvery != 0 && f % r.flipEvery == 0; ++m) {
        uint16_t& step = peer(m).status.step;
        if (step == kNetStepBattle || step == kNetStepBackToRoom)
          step = step == kNetStepBattle ? kNetStepBackToRoom : kNetStepBattle;
      }
      if (r.backAt == f) {
        for (int m = 1; m <= 3; ++m) {
          if (SeatOf(0) != m && SeatOf(1) != m) peer(m).status.step = kNetStepRoom;
          peer(m).spectatorAcks = 3;
        }
      }
      // The room screen's frame.
      ctrl->SendSpectatorBattlerInfo();
      ctrl->UpdateRoomHold();
      for (int m : server->kicks)
        if (firstKick[m] == 0) firstKick[m] = f;
    }
    for (int m = 1; m <= 3; ++m) {
      const bool goes = (r.dropped & (1 << m)) != 0;
      EXPECT_EQ(firstKick[m], goes ? r.dropFrame : 0) << "member " << m;
    }
    // Nobody dropped from the room is kept out of it: only the host's KICK is.
    EXPECT_TRUE(server->refused.empty());
  }
}

// A battler's press while the room holds the start is kept, shown as the ready mark and applied
// when the hold ends: the battle starts without another press. A second press withdraws it; a
// battler that loses its seat loses it.
TEST_F(HostSteps, AReadyPressDuringTheRoomsHoldIsKeptUntilTheHoldEnds) {
  struct Row {
    const char* what;
    int pressesSide0;    // presses of side 0's battler while held (side 1 presses once)
    bool side1Unseated;  // side 1's battler passes its seat to member 3 while held
    bool started;        // the battle starts in the frame the hold ends
  };
  const Row rows[] = {
      {"both pressed once during the hold", 1, false, true},
      {"a press withdrawn by a second", 2, false, false},
      {"pressed again after withdrawing", 3, false, true},
      {"the battler that pressed lost its seat", 1, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ctrl->ResetSessionBlock();
    Host();
    for (int m = 1; m <= 3; ++m) ASSERT_EQ(Join(m), m);
    SeatAs(0, 1);
    ctrl->FinishBattle();
    sig->ResetForRoom();
    peer(2).status.step = kNetStepBackToRoom;  // away: on its winner screen
    auto press = [&](int member, int side, int cancel) {
      Deliver(
          member == 0 ? kLoopback : Addr(member),
          Msg(kNetMsgBattleReady, NetMsgSideValue{static_cast<uint8_t>(side), static_cast<uint8_t>(cancel)}));
    };
    // A player's presses toggle, as the room screen sends them.
    for (int i = 0; i < r.pressesSide0; ++i) press(0, 0, session().SideReadyShown(0) ? 1 : 0);
    press(1, 1, 0);
    ++sig->frameCounter;
    ctrl->UpdateRoomHold();
    EXPECT_EQ(ctrl->IsBattleStarted(), 0);
    EXPECT_EQ(session().SideReadyShown(0), r.pressesSide0 % 2 == 1);
    EXPECT_TRUE(session().SideReadyShown(1));
    if (r.side1Unseated) {
      SeatAs(0, 3);
      EXPECT_FALSE(session().SideReadyShown(1));
    }
    peer(2).status.step = kNetStepRoom;
    ++sig->frameCounter;
    ctrl->UpdateRoomHold();
    EXPECT_EQ(ctrl->IsBattleStarted() != 0, r.started);
  }
}

// In the room between battles a member's step moves only on its way back: a late watcher's request
// for the finished battle's input (its tag stays the exchange's until the next battle starts) and
// a BackToRoom or LeaveBattle from the room change nothing, so no member moves itself away from the
// room at will. While the battle runs the request takes the watcher into it, and a watcher still at
// the battle's step goes back.
TEST_F(HostSteps, InTheRoomOnlyTheWayBackMovesAMembersStep) {
  struct Row {
    const char* what;
    bool battleOn;
    uint16_t stepBefore;
    uint16_t type;
    uint16_t stepAfter;
  };
  const Row rows[] = {
      {"a watcher's input request in the room", false, kNetStepRoom, kNetMsgSpectatorInputRequest,
       kNetStepRoom},
      {"a watcher's input request on its way back", false, kNetStepBackToRoom, kNetMsgSpectatorInputRequest,
       kNetStepBackToRoom},
      {"BackToRoom from the room", false, kNetStepRoom, kNetMsgBackToRoom, kNetStepRoom},
      {"LeaveBattle from the room", false, kNetStepRoom, kNetMsgLeaveBattle, kNetStepRoom},
      {"BackToRoom from the battle's step", false, kNetStepBattle, kNetMsgBackToRoom, kNetStepBackToRoom},
      {"a watcher's input request while the battle runs", true, kNetStepRoom, kNetMsgSpectatorInputRequest,
       kNetStepBattle},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ctrl->ResetSessionBlock();
    Host();
    for (int m = 1; m <= 2; ++m) ASSERT_EQ(Join(m), m);
    SeatAs(0, 1);
    ctrl->FinishBattle();
    sig->ResetForRoom();
    if (r.battleOn) session().word.sessionFlags |= kNetSessionBattleStarted;
    peer(2).status.flags |= kNetPeerLateWatcher;
    peer(2).status.step = r.stepBefore;
    NetMsgSpectatorInputRequest request;
    request.sessionTag = ctrl->battle.sessionTag;
    Deliver(Addr(2),
            r.type == kNetMsgSpectatorInputRequest ? Msg(r.type, request) : Msg(r.type, NetMsgEmpty{}));
    EXPECT_EQ(peer(2).status.step, r.stepAfter);
  }
}

// ---- A guest ----

class GuestSteps : public RoomTest {
 protected:
  void SetUp() override {
    RoomTest::SetUp();
    Guest();
  }
  NetMsgVerdict Deliver(const NetAddress& from, const std::vector<uint8_t>& message) {
    return ctrl->dispatcher.Dispatch(message, from, session(), sig->frameCounter);
  }
};

TEST_F(GuestSteps, BattleTrafficPromotesAGuestAtBattlePreparation) {
  struct Row {
    const char* what;
    uint16_t step;
    uint8_t request;
    uint16_t flags;  // added to the guest's
    uint8_t want;
  };
  const Row rows[] = {
      {"at battle preparation", 4, 0, 0, 7},
      {"after reporting its count", 3, 6, 0, 7},
      {"in the room", 1, 0, 0, 0},
      {"a late watcher", 4, 0, kNetPeerLateWatcher, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    NetPeer& me = peer(1);
    me.status.step = r.step;
    me.stepRequest = r.request;
    const uint16_t flags = me.status.flags;
    me.status.flags |= r.flags;
    SetResendSlot(6, Msg(kNetMsgBackToRoom, NetMsgEmpty{}), Addr(0));
    NetMsgInputFrames frames;
    frames.player = 0;  // the host's side
    frames.sessionTag = 255;
    Deliver(Addr(0), Msg(kNetMsgInputFrames, frames));
    EXPECT_EQ(me.stepRequest, r.want != 0 ? r.want : r.request);
    EXPECT_EQ(queue->slots[6].period == 0, r.want != 0);
    me.status.flags = flags;
  }
}

TEST_F(GuestSteps, AGuestPassesTheBarrierOnBattleGoOrOnItsPromotion) {
  NetPeer& me = peer(1);
  me.status.step = 4;
  EXPECT_EQ(sig->ReportDisconnectCount(9), 1);
  const std::vector<Sent> sent = [&] {
    TickResendSlots();
    return TakeSent();
  }();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), kNetMsgDisconnectCount);
  EXPECT_EQ(sent[0].message[4], 5);  // clamped
  EXPECT_EQ(sig->SyncGoStep(), 0);
  EXPECT_EQ(Deliver(Addr(0), Msg(kNetMsgBattleGo, NetMsgEmpty{})), NetMsgVerdict::kAccepted);
  EXPECT_EQ(queue->slots[6].period, 0);
  EXPECT_EQ(sig->SyncGoStep(), 1);
  EXPECT_EQ(me.status.step, 7);
  // Once in the battle a repeated BattleGo is not for this battle start.
  EXPECT_EQ(Deliver(Addr(0), Msg(kNetMsgBattleGo, NetMsgEmpty{})), NetMsgVerdict::kWrongState);
}

TEST_F(GuestSteps, TheReturnAsksTheHostUntilTheRoomScreenTakesOver) {
  NetPeer& me = peer(1);
  me.status.step = 7;
  GetContextNetworkServer()->roomActive = 0;
  ctrl->ReturnToRoom();
  EXPECT_EQ(me.stepRequest, 9);
  EXPECT_EQ(GetContextNetworkServer()->roomActive, 1u);
  ASSERT_NE(queue->slots[6].period, 0);
  EXPECT_EQ(NetMsgTypeOf(std::span<const uint8_t>(queue->slots[6].buffer.get(), 4)), kNetMsgBackToRoom);
  sig->ResetForRoom();
  EXPECT_EQ(me.stepRequest, 0);
  EXPECT_EQ(me.status.step, 7);  // a guest comes back to 1 through the host's table
  EXPECT_EQ(queue->slots[6].period, 0);
}

TEST_F(GuestSteps, BattlerInformationIsAcknowledgedOnlyForTheNameTheWatcherKnows) {
  peer(1).status.flags |= kNetPeerLateWatcher;
  auto info = [&](int index, const char* name) {
    NetMsgSpectatorBattlerInfo m;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.memberIndex = static_cast<uint8_t>(index);
    return Msg(kNetMsgSpectatorBattlerInfo, m);
  };
  TakeSent();
  // Member 1 sits: the rotation seated the late watcher, which acknowledges all the same.
  EXPECT_EQ(Deliver(Addr(0), info(2, "member 2")), NetMsgVerdict::kAccepted);
  peer(1).status.flags &= static_cast<uint16_t>(~(kNetPeerBattler | kNetPeerSide1));
  session().battler[1] = nullptr;
  EXPECT_EQ(Deliver(Addr(0), info(2, "member 2")), NetMsgVerdict::kAccepted);
  EXPECT_EQ(Deliver(Addr(0), info(2, "someone else")), NetMsgVerdict::kAccepted);
  EXPECT_EQ(Deliver(Addr(0), info(4, "")), NetMsgVerdict::kAccepted);  // a free record
  std::vector<uint8_t> bad = info(0, "member 0");
  bad[44] = 6;
  EXPECT_EQ(Deliver(Addr(0), bad), NetMsgVerdict::kBadIndex);
  const std::vector<Sent> sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  for (const Sent& ack : sent) {
    EXPECT_EQ(ack.type(), kNetMsgSpectatorBattlerAck);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ack.message.data() + 4)), "member 2");
  }
  // A member that did not join during the battle acknowledges nothing.
  peer(1).status.flags &= static_cast<uint16_t>(~kNetPeerLateWatcher);
  EXPECT_EQ(Deliver(Addr(0), info(2, "member 2")), NetMsgVerdict::kWrongState);
}

// ---- A room of three on a lossy simulated world ----

using online_peers::Packet;
using online_peers::Peers;
using online_rooms::RunUntil;

// Member 0 hosts and fights, member 1 fights, member 2 watches; every link has 3 frames of
// latency, 10% loss, duplicates and reordering. The scenes are MatchWalk's stubs.
class SimMatch {
 public:
  explicit SimMatch(uint64_t seed) : world({.seed = seed, .controlLatencyFrames = 2}) {
    vt::platform::SetClock(&world.sim().clock());
  }
  ~SimMatch() { vt::platform::SetClock(nullptr); }

  bool Make(uint16_t flags) {
    for (const char* n : {"Host", "Ann", "Bob"}) peers.add({.name = n, .country = "JP"});
    for (int i = 0; i < peers.size(); ++i)
      for (int j = 0; j < peers.size(); ++j)
        if (i != j)
          world.sim()
              .link(Sim(i), Sim(j))
              .set({.latencyMs = 50, .jitterMs = 20, .loss = 0.10, .duplicate = 0.02});
    if (!online_rooms::FetchUserInfo(peers)) return false;
    online_rooms::RoomPlan plan;
    plan.flags = flags;
    if (online_rooms::OrderRoom(peers, 0, plan) != 0) return false;
    if (!RunUntil(
            peers, [&] { return online_rooms::Hosting(peers, 0); }, 120))
      return false;
    for (int i = 1; i < peers.size(); ++i)
      if (!online_rooms::SearchAndJoin(peers, i)) return false;
    return RunUntil(
        peers,
        [&] {
          return online_rooms::TablesAgree(peers, 0, {1, 2});
        },
        200);
  }

  // Frames of the walk until every member stands at `goal`.
  bool WalkTo(int goal, int maxFrames = 900) {
    walk.goal = goal;
    return RunUntil(
        peers, [&] { return AllAt(goal); }, maxFrames, [&](int m) { walk.Scene(m); });
  }
  void Frames(int n) {
    for (int f = 0; f < n; ++f) peers.frame([&](int m) { walk.Scene(m); });
  }
  bool AllAt(int step) {
    for (int i = 0; i < peers.size(); ++i) {
      peers.enter(i);
      const NetPeer* me = GetNetCtrl()->session.local;
      if (me == nullptr || me->status.step != step) return false;
    }
    vt::online::SetCurrentContext(nullptr);
    return true;
  }

  // What a forged message may not move: the battle block's choices and seeds, every member's
  // step, flags, counters, queue position, step request and acknowledgements, the session word.
  std::string Digest(int member) {
    std::string d = Choices(member);
    peers.enter(member);
    const NetCtrl* c = GetNetCtrl();
    d += "/" + std::to_string(c->session.word.sessionFlags) + "/" +
         std::to_string(c->session.word.memberCount);
    for (const NetPeer& p : c->session.peers)
      d += "|" + std::to_string(p.status.step) + "," + std::to_string(p.status.flags) + "," +
           std::to_string(p.status.wins) + "," + std::to_string(p.status.nonWins) + "," +
           std::to_string(p.status.disconnectCount) + "," + std::to_string(p.queuePosition) + "," +
           std::to_string(p.stepRequest) + "," + std::to_string(p.spectatorAcks);
    d += "|go " + std::to_string(GetNetCtrlSignal()->battleGoReceived);
    vt::online::SetCurrentContext(nullptr);
    return d;
  }
  // The part every member must agree on.
  std::string Choices(int member) {
    peers.enter(member);
    const NetCtrl* c = GetNetCtrl();
    std::string d(reinterpret_cast<const char*>(&c->battle.settings), sizeof c->battle.settings);
    d.append(reinterpret_cast<const char*>(&c->battle.select), sizeof c->battle.select);
    d += std::to_string(c->battle.seed3);
    vt::online::SetCurrentContext(nullptr);
    return d;
  }
  int SideOf(int member) {
    peers.enter(member);
    const int side = GetNetCtrl()->session.local->GetSide();
    vt::online::SetCurrentContext(nullptr);
    return side;
  }
  void Forge(vt::online::UserId from, int to, const std::vector<uint8_t>& message) {
    world.sim().injectForged(from, peers.id(to), Packet(message));
  }
  vt::online::sim::SimPlatform& Sim(int i) {
    return static_cast<vt::online::sim::SimPlatform&>(peers.platform(i));
  }

  vt::online::test::SimBackend world;
  Peers peers{world};
  match_walk::MatchWalk walk;
};

struct ForgedRow {
  const char* what;
  int from;  // a member, or -1 for a stranger
  int to;
  std::vector<uint8_t> message;
};

// One row per sender rule of the select, stage and step messages, and a stranger's, at the host
// and at the guests.
std::vector<ForgedRow> ForgedRows(int step, int hostSide) {
  const auto annSide = static_cast<uint8_t>(1 - hostSide);
  const auto hostSideByte = static_cast<uint8_t>(hostSide);
  std::vector<ForgedRow> rows = {
      {"a side beyond the two records", 1, 0,
       Msg(kNetMsgSelectDecide, NetMsgSelectDecide{255, 3, 0, 0, 0, 0})},
      {"a colour for side 2", 1, 0, Msg(kNetMsgColorCursor, NetMsgSideValue{2, 1})},
      {"a battler deciding the other side", 1, 0,
       Msg(kNetMsgSelectDecide, NetMsgSelectDecide{hostSideByte, 9, 0, 0, 0, 0})},
      {"a watcher deciding a style", 2, 0, Msg(kNetMsgStyleDecide, NetMsgSideValue{annSide, 2})},
      {"a watcher deciding the stage", 2, 0, Msg(kNetMsgStageDecide, NetMsgWordValue{7})},
      {"a battler's stage outside stage select", 1, 0, Msg(kNetMsgStageDecide, NetMsgWordValue{7})},
      {"an acknowledgement of a setup never sent", 1, 0, Msg(kNetMsgSetupAck, NetMsgWordValue{4})},
      {"an acknowledgement of step 7", 2, 0, Msg(kNetMsgSetupAck, NetMsgWordValue{7})},
      {"a set-up step 7", 0, 1, Msg(kNetMsgSetupStep, NetMsgWordValue{7})},
      {"battler information at index 6", 0, 2,
       [] {
         std::vector<uint8_t> m = Msg(kNetMsgSpectatorBattlerInfo, NetMsgSpectatorBattlerInfo{});
         m[44] = 6;
         return m;
       }()},
      {"a watcher's battle go", 2, 1, Msg(kNetMsgBattleGo, NetMsgEmpty{})},
      {"a watcher's stage setup", 2, 1, Msg(kNetMsgSetupStage, NetMsgRoomStateSelect{})},
      {"a stranger's decision", -1, 0, Msg(kNetMsgSelectDecide, NetMsgSelectDecide{annSide, 3, 0, 0, 0, 0})},
      {"a stranger's disconnect count", -1, 0, Msg(kNetMsgDisconnectCount, NetMsgByteValue{5, 0})},
      {"a stranger's battle go", -1, 2, Msg(kNetMsgBattleGo, NetMsgEmpty{})},
      {"a stranger's return", -1, 0, Msg(kNetMsgBackToRoom, NetMsgEmpty{})},
  };
  // At battle preparation a member's count is what the member would send itself.
  if (step != 4)
    rows.push_back(
        {"a count outside battle preparation", 2, 0, Msg(kNetMsgDisconnectCount, NetMsgByteValue{4, 0})});
  // A return is taken from battle preparation on (a guest that gave up at its start barrier).
  if (step < 4)
    rows.push_back({"a return before battle preparation", 2, 0, Msg(kNetMsgBackToRoom, NetMsgEmpty{})});
  return rows;
}

TEST(SimMatchSteps, ForgedMessagesAtSteps2To7ChangeNothingAndTheRoomReachesTheBattleTwice) {
  SimMatch m(20261213);
  ASSERT_TRUE(m.Make(0x2 | 0x2000));
  const vt::online::UserId stranger =
      m.world.addUser({.name = "Stranger", .country = ""}).identity().selfId();
  const int hostSide = m.SideOf(0);
  ASSERT_GE(hostSide, 0);
  ASSERT_EQ(m.SideOf(1), 1 - hostSide);
  ASSERT_EQ(m.SideOf(2), -1);
  for (int step : {2, 4, 7}) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    ASSERT_TRUE(m.WalkTo(step));
    m.Frames(40);  // the last answers and setups settle, and the next room state carries the steps
    ASSERT_TRUE(RunUntil(
        m.peers,
        [&] {
          return online_rooms::TablesAgree(m.peers, 0, {1, 2});
        },
        200, [&](int member) { m.walk.Scene(member); }));
    std::string before[3];
    for (int i = 0; i < 3; ++i) before[i] = m.Digest(i);
    for (const ForgedRow& row : ForgedRows(step, hostSide)) {
      SCOPED_TRACE(row.what);
      m.Forge(row.from >= 0 ? m.peers.id(row.from) : stranger, row.to, row.message);
      m.Frames(15);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Digest(i), before[i]) << "member " << i;
    }
  }
  // Every member took the host's choices and seeds.
  EXPECT_EQ(m.Choices(1), m.Choices(0));
  EXPECT_EQ(m.Choices(2), m.Choices(0));
  m.peers.enter(0);
  EXPECT_EQ(GetNetCtrl()->battle.settings.stage, m.walk.stage);
  EXPECT_EQ(GetNetCtrl()->battle.select[0].character, m.walk.choice[0].character);
  EXPECT_EQ(GetNetCtrl()->battle.select[1].style, m.walk.choice[1].style);
  GAMESTEAM_CNetworkServer& hostServer = online_rooms::ServerOf(m.peers, 0);
  hostServer.OrderSetBattleStarted();
  m.Frames(2);
  m.peers.enter(0);
  ASSERT_EQ(hostServer.PollSetBattleStarted(), 0);

  // The battle ends with the host's side winning: every member finishes and returns.
  for (int i = 0; i < 3; ++i) {
    m.peers.enter(i);
    GetNetCtrl()->FinishBattle();
    if (i == 0) GetNetCtrl()->UpdateSeatsAfterBattle(hostSide);
    GetNetCtrl()->ReturnToRoom();
  }
  m.walk.goal = 1;
  m.Frames(30);
  for (int i = 0; i < 3; ++i) {
    m.peers.enter(i);
    GetNetCtrlSignal()->ResetForRoom();
  }
  // The next battle start orders the battle-started mark anew.
  m.peers.enter(0);
  EXPECT_EQ(hostServer.PollSetBattleStarted(), -1);
  ASSERT_TRUE(m.WalkTo(1, 300));
  // "LOSER SWITCHES": the host won and keeps side 0, the watcher takes side 1, Ann waits.
  EXPECT_EQ(m.SideOf(0), 0);
  EXPECT_EQ(m.SideOf(2), 1);
  EXPECT_EQ(m.SideOf(1), -1);
  const bool second = m.WalkTo(7);
  for (int i = 0; i < 3 && !second; ++i) ADD_FAILURE() << "member " << i << ": " << m.Digest(i);
  ASSERT_TRUE(second);
  EXPECT_EQ(m.Choices(1), m.Choices(0));
  EXPECT_EQ(m.Choices(2), m.Choices(0));
  vt::online::SetCurrentContext(nullptr);
}

}  // namespace match_steps_test
