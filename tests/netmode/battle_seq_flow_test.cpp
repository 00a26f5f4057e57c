// The online match's watcher: its failure table by match kind, condition and state, the battler
// check after the barrier, the player barrier's time-out, the player match's quit prompt, the
// disconnect record of a failed rank match, and the wait on a card upload that never ends.
#include <gtest/gtest.h>

#include <string>

#include "battle/battle_records.h"
#include "net_seq_room_fixture.h"
#include "netmode/net_seq_battle.h"
#include "netmode/steam_network_manager.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/networker.h"
#include "online/storage_transfer.h"

namespace battle_seq_test {
namespace {

using net_seq_room::BuildRoom;
using net_seq_room::RoomPlan;

class BattleSeq : public net_seq_room::RoomMember {
 protected:
  CSteamNetSeqBattle& Seq() { return manager->battle; }
  // A match of the kind `mode` (13 rank, 14 player) in state `state`; the battle runs in state 4
  // with the barrier's battlers recorded.
  void Enter(int32_t mode, int32_t state, const RoomPlan& plan = {}) {
    BuildRoom(Ctrl(), plan);
    // Both sides were ready: the room's battle has started.
    Ctrl().session.word.sessionFlags |= kNetSessionBattleStarted;
    Signal().signal[0] = Signal().signal[1] = 0;
    Signal().kicked = Signal().dropped = 0;
    Signal().cardUploadPending = 0;
    Signal().battleRunning = 0;
    manager->CloseNetMessage();
    Answer(false);
    manager->onlineActive = 1;
    manager->netMode = mode;
    Seq().Reset();
    Seq().state = state;
    if (state == CSteamNetSeqBattle::kRunning) {
      Signal().battleRunning = 1;
      Seq().battlerIds[0] = 0;
      Seq().battlerIds[1] = 1;
    }
  }
  void Step() {
    world.enter(member);
    Seq().Update();
  }
  // Frames (each answered with OK once the message is up) until the outcome; -1 after `limit`.
  int32_t RunToOutcome(int limit = 60) {
    for (int f = 0; f < limit; ++f) {
      if (Seq().state == net_seq::kBattleDone) return Seq().result;
      if (!manager->MessageClosed()) Answer(false);
      world.frame();
      Step();
    }
    return Seq().state == net_seq::kBattleDone ? Seq().result : -1;
  }
};

enum class Condition {
  kHostSilent,
  kMemberSilent,
  kNoSession,
  kKickedNoSession,
  kDroppedNoSession,  // the room dropped the local member: not the host's kick
  kSeatEmpty,
  kBattlerReplaced,
  kHostBackInRoom,     // a guest's table: the host went back to the room, no battle started
  kBattlerBackInRoom,  // the host's table: the opponent is back in the room
  kSetAside,           // the host made the local member, now without a seat, a late watcher
};

void Apply(Condition c, NetCtrl& ctrl, NetCtrlSignal& signal) {
  switch (c) {
    case Condition::kHostSilent:
      signal.signal[0] |= kNetSig0HostSilentLeft;
      break;
    case Condition::kMemberSilent:
      signal.signal[0] |= kNetSig0MemberSilentDropped;
      break;
    case Condition::kKickedNoSession:
    case Condition::kDroppedNoSession:
      (c == Condition::kKickedNoSession ? signal.kicked : signal.dropped) = 1;
      [[fallthrough]];
    case Condition::kNoSession:
      ctrl.session.phase = kNetPhaseNone;
      break;
    case Condition::kSeatEmpty:
      ctrl.session.battler[1] = nullptr;
      break;
    case Condition::kBattlerReplaced:
      // The watcher took the opponent's seat.
      ctrl.session.peers[2].status.flags |= kNetPeerBattler | kNetPeerSide1;
      ctrl.session.battler[1] = &ctrl.session.peers[2];
      break;
    case Condition::kHostBackInRoom:
      ctrl.session.word.sessionFlags = 0;
      ctrl.session.host->status.step = kNetStepBackToRoom;
      break;
    case Condition::kBattlerBackInRoom:
      ctrl.session.peers[1].status.step = kNetStepBackToRoom;
      break;
    case Condition::kSetAside:
      // The watcher holds the local member's seat; the local member watches.
      ctrl.session.peers[2].status.flags |= kNetPeerBattler;
      ctrl.session.battler[0] = &ctrl.session.peers[2];
      ctrl.session.peers[0].status.flags &= static_cast<uint16_t>(~kNetPeerBattler);
      ctrl.session.peers[0].status.flags |= kNetPeerLateWatcher;
      break;
  }
}

struct FailureRow {
  const char* name;
  int32_t mode;
  Condition condition;
  int32_t state;
  int message;
  int leave;
  int reset;
  int32_t outcome;
  bool guest = false;  // the local member is a guest (else the host)
};

TEST_F(BattleSeq, FailuresShowTheirMessageSetTheirFlagAndEndWithTheirOutcome) {
  const FailureRow rows[] = {
      {"rank host silent, waiting for the scene", 13, Condition::kHostSilent, 1, 27, 1, 0, 1},
      {"rank member silent at the barrier", 13, Condition::kMemberSilent, 3, 27, 1, 0, 1},
      {"rank session gone in battle", 13, Condition::kNoSession, 4, 28, 1, 0, 1},
      {"rank seat empty at the barrier", 13, Condition::kSeatEmpty, 3, 28, 1, 0, 1},
      {"rank battler replaced in battle", 13, Condition::kBattlerReplaced, 4, 28, 1, 0, 1},
      {"player host silent", 14, Condition::kHostSilent, 4, 29, 1, 0, 2},
      {"player kicked out of the session", 14, Condition::kKickedNoSession, 1, 30, 1, 0, 2},
      {"player dropped by the room in battle", 14, Condition::kDroppedNoSession, 4, 26, 1, 0, 2},
      {"player dropped by the room at the barrier", 14, Condition::kDroppedNoSession, 3, 26, 1, 0, 2},
      {"rank dropped by the room", 13, Condition::kDroppedNoSession, 4, 28, 1, 0, 1},
      {"player session gone", 14, Condition::kNoSession, 3, 31, 1, 0, 2},
      {"player opponent's seat emptied", 14, Condition::kSeatEmpty, 4, 32, 0, 1, 3},
      {"player battler replaced in battle", 14, Condition::kBattlerReplaced, 4, 31, 1, 0, 2},
      // Before the battle runs, the other side gave the match up, or the host set the member aside.
      {"player host back in the room, guest in the select", 14, Condition::kHostBackInRoom, 1, 32, 0, 1, 3,
       true},
      {"player host back in the room, guest at the barrier", 14, Condition::kHostBackInRoom, 3, 32, 0, 1, 3,
       true},
      {"player opponent back in the room, host at the barrier", 14, Condition::kBattlerBackInRoom, 3, 32, 0,
       1, 3},
      {"rank host back in the room, guest at the barrier", 13, Condition::kHostBackInRoom, 3, 28, 1, 0, 1,
       true},
  };
  for (const FailureRow& r : rows) {
    SCOPED_TRACE(r.name);
    Enter(r.mode, r.state,
          {.localHost = !r.guest, .roomFlags = static_cast<uint16_t>(r.mode == 13 ? 0x1 : 0x2)});
    Apply(r.condition, Ctrl(), Signal());
    Step();
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kFailed);
    EXPECT_EQ(manager->messageId, r.message);
    EXPECT_EQ(manager->messageBlock, 1);
    EXPECT_EQ(Seq().leaveSession, r.leave);
    EXPECT_EQ(Seq().resetBattleState, r.reset);
    // Nothing ends before the player has acknowledged the message.
    for (int f = 0; f < 5; ++f) Step();
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kFailed);
    Signal().signal[0] = 0;
    EXPECT_EQ(RunToOutcome(), r.outcome);
    EXPECT_EQ(manager->battleGo, 0);
    EXPECT_EQ(manager->messageBlock, 0);
    EXPECT_EQ(Signal().battleRunning, 0u);
    // A rank match always ends with the session reset.
    if (r.mode == 13) {
      EXPECT_EQ(Ctrl().session.phase, kNetPhaseNone);
    }
    if (r.outcome == 3) {
      const NetPeer& me = *Ctrl().session.local;
      EXPECT_EQ(r.guest ? me.stepRequest : me.status.step, kNetStepBackToRoom);
    }
  }
}

// A member the host set aside (a member without a seat that held the battlers past their bound)
// goes back to the room to watch from there while the match goes on: nothing failed, so no message
// and no battle-state reset. Had the host given the match up as well, the member is told 32.
TEST_F(BattleSeq, AMemberSetAsideWhileTheMatchGoesOnGoesBackToTheRoomWithoutAMessage) {
  for (int32_t state : {CSteamNetSeqBattle::kWaitScene, CSteamNetSeqBattle::kBarrier}) {
    SCOPED_TRACE(state);
    Enter(14, state, {.localHost = false, .roomFlags = 0x2});
    Apply(Condition::kSetAside, Ctrl(), Signal());
    Step();
    EXPECT_EQ(manager->messageId, 0);
    EXPECT_EQ(RunToOutcome(), 3);
    EXPECT_EQ(Seq().resetBattleState, 0);
    EXPECT_EQ(Seq().leaveSession, 0);
    EXPECT_EQ(manager->messageBlock, 0);
    EXPECT_EQ(Ctrl().session.local->stepRequest, kNetStepBackToRoom);
  }
  Enter(14, CSteamNetSeqBattle::kBarrier, {.localHost = false, .roomFlags = 0x2});
  Apply(Condition::kSetAside, Ctrl(), Signal());
  Apply(Condition::kHostBackInRoom, Ctrl(), Signal());
  Step();
  EXPECT_EQ(manager->messageId, 32);
}

TEST_F(BattleSeq, ABattlerChangeCountsOnlyOnceTheBarrierIsPassed) {
  for (int32_t mode : {13, 14}) {
    SCOPED_TRACE(mode);
    Enter(mode, CSteamNetSeqBattle::kWaitScene);
    Apply(Condition::kBattlerReplaced, Ctrl(), Signal());
    Step();
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kWaitScene);
    EXPECT_EQ(manager->messageId, 0);
  }
}

// Once its battle runs, a member is not told the match was given up: the host goes back to the room
// only after the battle ends, and its room state may reach a guest still playing the last frames.
// Nor is a guest in the select whose host has not taken the select's step yet.
TEST_F(BattleSeq, AMatchIsGivenUpOnlyBeforeItsBattleRuns) {
  struct Row {
    const char* what;
    Condition condition;
    int32_t state;
    bool guest;
  } rows[] = {{"host back in the room, battle running", Condition::kHostBackInRoom, 4, true},
              {"opponent back in the room, battle running", Condition::kBattlerBackInRoom, 4, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Enter(14, r.state, {.localHost = !r.guest, .roomFlags = 0x2});
    Apply(r.condition, Ctrl(), Signal());
    Step();
    EXPECT_EQ(Seq().state, r.state);
    EXPECT_EQ(manager->messageId, 0);
  }
  Enter(14, CSteamNetSeqBattle::kWaitScene, {.localHost = false, .roomFlags = 0x2});
  Ctrl().session.host->status.step = kNetStepRoom;  // still held in its room, the battle started
  for (int f = 0; f < 10; ++f) Step();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kWaitScene);
  EXPECT_EQ(manager->messageId, 0);
}

TEST_F(BattleSeq, ThePassedBarrierRecordsTheBattlersAndLetsTheBattleGo) {
  Enter(13, CSteamNetSeqBattle::kBarrier, {.localHost = false});
  Signal().battleGoReceived = 1;
  manager->ShowNetMessage(10, kNetMessageWait);
  Step();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kRunning);
  EXPECT_EQ(manager->battleGo, 1);
  EXPECT_EQ(manager->messageId, 0);
  EXPECT_EQ(Seq().battlerIds[0], 0);
  EXPECT_EQ(Seq().battlerIds[1], 1);
  // The battle scene ends the battle: the match is over with outcome 0.
  Signal().battleRunning = 0;
  Step();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kEnded);
  Step();
  EXPECT_EQ(Seq().state, net_seq::kBattleDone);
  EXPECT_EQ(Seq().result, 0);
}

// A guest that never hears BattleGo. Its player barrier counts the frames in which the host stands
// at its own start barrier (6, or 7) and gives up after 900 of them; while the host is still on its
// way (waiting at step 4 for the other battler, or loading) only the cap runs, 3600 frames.
TEST_F(BattleSeq, APlayerBarrierGivesUpAfter900FramesARankBarrierNever) {
  const struct {
    const char* what;
    uint16_t hostStep;
    int32_t frames;  // the frames it holds; it gives up in the next
  } rows[] = {
      {"the host at its start barrier", kNetStepCountReported, CSteamNetSeqBattle::kBarrierFrames},
      {"the host past it", kNetStepBattle, CSteamNetSeqBattle::kBarrierFrames},
      {"the host still at battle preparation", kNetStepPrepare, CSteamNetSeqBattle::kBarrierCapFrames},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Enter(14, CSteamNetSeqBattle::kBarrier, {.localHost = false, .roomFlags = 0x2});
    ASSERT_NE(Ctrl().session.host, nullptr);
    Ctrl().session.host->status.step = r.hostStep;
    for (int f = 0; f < r.frames; ++f) Step();
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kBarrier);
    Step();
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kFailed);
    EXPECT_EQ(manager->messageId, 32);
    EXPECT_EQ(Seq().resetBattleState, 1);
    EXPECT_EQ(RunToOutcome(), 3);
  }
  // The host at 4 for 2000 frames, then at its barrier: 900 more.
  Enter(14, CSteamNetSeqBattle::kBarrier, {.localHost = false, .roomFlags = 0x2});
  Ctrl().session.host->status.step = kNetStepPrepare;
  for (int f = 0; f < 2000; ++f) Step();
  Ctrl().session.host->status.step = kNetStepCountReported;
  for (int f = 0; f < CSteamNetSeqBattle::kBarrierFrames; ++f) Step();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kBarrier);
  Step();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kFailed);

  Enter(13, CSteamNetSeqBattle::kBarrier, {.localHost = false});
  for (int f = 0; f < CSteamNetSeqBattle::kBarrierCapFrames + 100; ++f) Step();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kBarrier);
  EXPECT_EQ(manager->messageId, 0);
}

// The host runs no player barrier of its own: its start-barrier tick is its wait. A guest short of
// step 7 holds it 900 frames; in the tick's frame 901 a player room's match is given up (the room's
// started bit cleared), and the sequence shows 32 in the next frame, from that give-up, ordering
// the room's battle-state reset; a rank room drops the laggard instead, and the match ends with 28
// once its seat is empty.
TEST_F(BattleSeq, TheHostsStartBarrierIsItsTickGiveUpInAPlayerRoomDropInARankRoom) {
  const struct {
    const char* what;
    int32_t mode;
    uint16_t roomFlags;
    int message;
    int32_t outcome;
  } rows[] = {
      {"player room", 14, 0x2, 32, 3},
      {"rank room", 13, 0x1, 28, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Enter(r.mode, CSteamNetSeqBattle::kBarrier, {.localHost = true, .roomFlags = r.roomFlags});
    manager->ShowNetMessage(10, kNetMessageWait);
    server->kicks.clear();
    Ctrl().matchGivenUp = false;
    // The battle start: the host stands at its barrier from this frame on.
    ASSERT_EQ(Signal().ReportDisconnectCount(0), 1);
    Ctrl().session.peers[1].status.step = kNetStepPrepare;  // the opponent never reports its count
    Ctrl().session.peers[2].status.step = kNetStepBattle;   // the watcher did
    for (uint32_t f = 0; f < kNetGoWaitFrames; ++f) Step();
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kBarrier);
    EXPECT_FALSE(Ctrl().matchGivenUp);
    EXPECT_TRUE(server->kicks.empty());
    // Frame 901: the tick leaves the opponent behind; the sequence has shown nothing yet.
    Step();
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kBarrier);
    EXPECT_EQ(manager->messageId, 10) << "the battle start's wait";
    if (r.mode == 14) {
      EXPECT_TRUE(Ctrl().matchGivenUp);
      EXPECT_EQ(Ctrl().IsBattleStarted(), 0);
      EXPECT_TRUE(server->kicks.empty()) << "the opponent stays a member";
    } else {
      EXPECT_FALSE(Ctrl().matchGivenUp);
      EXPECT_EQ(server->kicks, std::vector<int>{1});
      // The service takes the opponent out of the room: its seat is empty.
      Ctrl().session.peers[1].state = 0;
      Ctrl().session.battler[1] = nullptr;
    }
    Step();
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kFailed);
    EXPECT_EQ(manager->messageId, r.message);
    EXPECT_EQ(Seq().resetBattleState, r.mode == 14 ? 1 : 0);
    EXPECT_EQ(RunToOutcome(), r.outcome);
  }
}

struct PromptRow {
  const char* name;
  int32_t mode;
  bool host;
  uint8_t commandLock;
  int message;  // 0: no prompt
};

TEST_F(BattleSeq, TheQuitPromptOpensOnlyInAPlayerMatchOutsideTheRoundIntro) {
  const PromptRow rows[] = {
      {"player match host", 14, true, 0, 50},
      {"player match guest", 14, false, 0, 49},
      {"during the round intro", 14, true, 2, 0},
      {"rank match", 13, true, 0, 0},
  };
  for (const PromptRow& r : rows) {
    SCOPED_TRACE(r.name);
    Enter(r.mode, CSteamNetSeqBattle::kRunning, {.localHost = r.host, .roomFlags = 0x2});
    g_CommandLock = r.commandLock;
    Press(2);
    Step();
    Release();
    g_CommandLock = 0;
    EXPECT_EQ(Seq().quitPromptOpen, r.message != 0 ? 1 : 0);
    EXPECT_EQ(manager->messageId, r.message);
    EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kRunning);
  }
}

TEST_F(BattleSeq, NoClosesThePromptForTwentyFourFramesYesLeavesTheSession) {
  Enter(14, CSteamNetSeqBattle::kRunning, {.localHost = true, .roomFlags = 0x2});
  Press(2);
  Step();
  Release();
  ASSERT_EQ(Seq().quitPromptOpen, 1);
  Step();  // the prompt stays while the window is open
  EXPECT_EQ(Seq().quitPromptOpen, 1);
  Answer(true);
  Step();
  EXPECT_EQ(Seq().quitPromptOpen, 0);
  EXPECT_EQ(Seq().promptCooldown, CSteamNetSeqBattle::kPromptCooldown);
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kRunning);
  // Pressed in every frame of the cooldown, it opens in the first frame after it.
  int opened = -1;
  for (int f = 0; f < 40 && opened < 0; ++f) {
    Press(2);
    Step();
    Release();
    if (Seq().quitPromptOpen == 1) opened = f;
  }
  EXPECT_EQ(opened, CSteamNetSeqBattle::kPromptCooldown - 1);
  Answer(false);
  Step();
  EXPECT_EQ(Seq().leaveSession, 1);
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kResetOrder);
  EXPECT_EQ(RunToOutcome(), 2);
  EXPECT_EQ(Ctrl().session.phase, kNetPhaseNone);
}

TEST_F(BattleSeq, ARankFailureLoggedOnDeletesTheDisconnectRecordLoggedOffKeepsIt) {
  for (bool loggedOn : {true, false}) {
    SCOPED_TRACE(loggedOn ? "logged on" : "logged off");
    world.putFile(member, "DISCONNECT.UMS", {1, 0, 0, 0});
    Enter(13, CSteamNetSeqBattle::kRunning);
    Ctrl();
    GetOnlineStorageTransfer()->removalState = kTransferIdle;
    if (!loggedOn) {
      world.world().disconnect(world.user(member));
      world.frame();
      world.enter(member);
      ASSERT_NE(GetContextNetworker()->IsLoggedOn(0), 0);
    }
    Apply(Condition::kSeatEmpty, Ctrl(), Signal());
    Step();
    ASSERT_EQ(manager->messageId, 28);
    EXPECT_EQ(RunToOutcome(300), 1);
    EXPECT_EQ(world.file(member, "DISCONNECT.UMS").has_value(), !loggedOn);
  }
}

TEST_F(BattleSeq, AFailureWaitsForAPendingCardUploadAtMost600Frames) {
  Enter(14, CSteamNetSeqBattle::kRunning, {.localHost = true, .roomFlags = 0x2});
  Signal().cardUploadPending = 1;  // a storage that never finishes
  Apply(Condition::kBattlerReplaced, Ctrl(), Signal());
  Step();  // the failure's frame is the wait's first
  Answer(false);
  for (int f = 0; f < CardUploadWait::kLimit - 2; ++f) Step();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kFailed);
  Step();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kResetOrder);
  EXPECT_EQ(RunToOutcome(), 2);
}

TEST_F(BattleSeq, TheStartKeepsTheSelectSetupAndAPlayerBattlerSendsOneEmptyFrame) {
  BuildRoom(Ctrl(), {.roomFlags = 0x2});
  Ctrl().battle.settings.seed1 = 0x1234;
  Ctrl().battle.seed3 = 0x5678;
  Ctrl().battle.battleFrame = 99;
  manager->onlineActive = 1;
  manager->netMode = kNetModePlayerMatch;
  manager->BeginNetMatch();
  EXPECT_EQ(Seq().state, CSteamNetSeqBattle::kWaitScene);
  EXPECT_EQ(Ctrl().battle.battleFrame, 0u);
  EXPECT_EQ(Ctrl().battle.settings.seed1, 0x1234u);
  EXPECT_EQ(Ctrl().battle.seed3, 0x5678u);
  EXPECT_EQ(manager->matchSeed, 0x1234);
  // One empty frame recorded for the local side, none for the other.
  EXPECT_EQ(Ctrl().battle.receivedCount[0], 1u);
  EXPECT_EQ(Ctrl().battle.receivedCount[1], 0u);
  // A rank match sends nothing at the start.
  manager->netMode = kNetModeRankMatch;
  manager->BeginNetMatch();
  EXPECT_EQ(Ctrl().battle.receivedCount[0], 0u);
}

}  // namespace
}  // namespace battle_seq_test
