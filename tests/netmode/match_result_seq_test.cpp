// The after-match sequence on a simulated room: the statistics of both sides and the result rows,
// the connection watch, the card stamping, the storing machine over a storage that refuses, fails
// or stays busy, and the achievements of the local side.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/save_data.h"
#include "battle/round_flow.h"
#include "netmode/net_seq_match_result.h"
#include "netmode/player_stats.h"
#include "netmode/rank_match_seams.h"
#include "netmode/rank_record.h"
#include "netmode/steam_network_manager.h"
#include "online/achievements.h"
#include "online/leaderboard.h"
#include "online/leaderboard_ranking.h"
#include "online/net_ctrl.h"
#include "online/peer_waits.h"
#include "online/peers.h"
#include "online/player_card.h"
#include "platform/online/online_context.h"
#include "platform/online/world.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_fixture.h"

namespace match_result_seq_test {
namespace {

using online_peers::Peers;
using vt::online::test::SimBackend;

// A storage that removes the record at once but fails the first `removalFailures` polls, refuses
// the score upload, fails the first `saveFailures` card writes, or never finishes a card write.
class ScriptedStorage : public AfterMatchStorage {
 public:
  int removalFailures = 0;
  bool refuseUpload = false;
  int saveFailures = 0;
  bool saveNeverEnds = false;
  int writesBusy = 0;              // card writes refused first because another transfer still runs (-100)
  bool removalNeverTaken = false;  // the storage stays busy: the record's removal never starts
  int removals = 0, rearms = 0, uploads = 0, saves = 0;
  ScoreUploadRequest upload;

  int RemoveDisconnectRecord(int) override {
    if (removalNeverTaken) return 0;
    // Handed over on one call, finished on the next, as the transfer answers.
    handed_ = !handed_;
    if (handed_) return 0;
    ++removals;
    return 1;
  }
  int PollStorage() override {
    if (removalFailures > 0) {
      --removalFailures;
      return 100;
    }
    return 0;
  }
  void RearmRemoval() override { ++rearms; }
  int UploadScore(GAMESTEAM_CRanking&, const ScoreUploadRequest& request) override {
    ++uploads;
    upload = request;
    return refuseUpload ? 100 : 0;
  }
  int PollScore(GAMESTEAM_CRanking&) override { return 0; }
  int WriteLocalCard() override {
    ++saves;
    if (writesBusy > 0) {
      --writesBusy;
      return -100;
    }
    return 0;
  }
  int PollLocalCardWrite() override {
    if (saveNeverEnds) return -100;
    if (saveFailures > 0) {
      --saveFailures;
      return 100;
    }
    return 0;
  }

 private:
  bool handed_ = false;
};

// Three members: member 0 fights on side 0, member 1 on side 1, member 2 watches. Every member
// holds a card for everybody; each card has played 10 rank matches and won 5, on a streak of 2.
class AfterMatch : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) peers.add({.name = name});
    SetSteamNetworkManager(&manager);
    SetOnlineModeManager(&manager);
    Prepare();
  }
  void TearDown() override {
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
    FillRankRecordsFromCards(nullptr, nullptr);
    ResetNetMatchSides();
    SceneTest::TearDown();
  }
  // The room, the cards, a 2-0 rank match won by side 0, cloud storage on for everybody, no
  // message up and a storage that does everything at once.
  void Prepare() {
    peers.seatRoom();
    manager.onlineActive = 1;
    manager.netMode = kNetModeRankMatchOver;
    manager.messageId = 0;
    manager.messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
    for (int self = 0; self < peers.size(); ++self) {
      world.sim().setCloud(Sim(self), true);
      peers.enter(self);
      NetCtrl& ctrl = *GetNetCtrl();
      ctrl.cardInfo.userId = peers.id(self);
      GetNetCtrlSignal()->cardSharingOn = 1;
      for (int i = 0; i < peers.size(); ++i) {
        ctrl.session.peers[i].pub.hasCardReference = 1;
        GiveCard(ctrl.memberCards[i], peers.id(i));
      }
      GiveCard(ctrl.cardInfo.card, peers.id(self));
    }
    vt::online::SetCurrentContext(nullptr);
    ResetNetMatchSides();
    GetNetMatchSide(0).character = 1;   // index 1
    GetNetMatchSide(1).character = 17;  // index 16
    PlayMatch("00", 0);
    seq.End();
    storage = ScriptedStorage{};
    seq.SetStorage(&storage);
    shown.clear();
  }
  vt::online::sim::SimPlatform& Sim(int member) {
    return static_cast<vt::online::sim::SimPlatform&>(peers.platform(member));
  }

  static void GiveCard(PlayerCardStore& store, vt::online::UserId id) {
    store.SetEmpty(PlayerCardDescriptor::FromUser(id, ""));
    PlayerCard& card = store.card();
    const PlayerStatsBlock stats = PlayerCardStats(card);
    SetStatsU32(stats, kStatsRankPlayed, 10);
    SetStatsU32(stats, kStatsRankWon, 5);
    SetStatsU32(stats, kStatsCurrentStreak, 2);
    SetStatsU32(stats, kStatsBestStreak, 3);
    SetStatsU32(stats, kStatsDisconnects, 10);
    SetStatsU32(stats, kStatsRatingX100, 150'000);
    SetStatsU32(stats, kStatsDeviationX100, 35'000);
    card.UpdateSums();
    store.state = kCardValid;
  }
  // The rounds as the judge queues them and the match's result, on two new records.
  static void PlayMatch(const char* rounds, uint8_t winner) {
    FillRankRecordsFromCards(nullptr, nullptr);
    for (const char* c = rounds; *c; ++c) {
      const int w = *c == '0' ? 0 : *c == '1' ? 1 : 255;
      for (int s = 0; s < 2; ++s)
        GetRankRecord(s).QueueRatingResult(&GetRankRecord(1 - s), w > 1 ? 2 : w == s ? 0 : 1);
    }
    for (int s = 0; s < 2; ++s)
      GetRankRecord(s).ApplyMatchResult(winner > 1    ? 2
                                        : winner == s ? 0
                                                      : 1,
                                        GetRankRecord(1 - s).startPoints);
    g_MatchWinnerSide = winner;
  }

  NetCtrl& Ctrl(int member) {
    peers.enter(member);
    return *GetNetCtrl();
  }
  ConstPlayerStatsBlock Block(int member, int store) {
    return PlayerCardStats(Ctrl(member).memberCards[store].card());
  }
  uint32_t Stat(int member, int store, size_t offset) { return GetStatsU32(Block(member, store), offset); }

  // Arms the sequence in the member's context (the winner demo's entry).
  void Arm(int member) {
    peers.enter(member);
    seq.Reset();
  }
  // One frame of the member's sequence, the message window taking its frame and a press of OK on
  // an open message; `before` runs first.
  void Step(int member, const std::function<void()>& before = {}) {
    peers.enter(member);
    if (before) before();
    manager.messageWindow.Input(0, kMenuButtonNone);
    if (manager.messageId != 0 && manager.messageId != CSteamNetSeqMatchResultOnline::kMsgStoring &&
        manager.messageWindow.openState == CPauseMenu_Default::kOpen &&
        manager.messageWindow.inputEnabled != 0)
      manager.messageWindow.Input(0, kMenuButtonDecide);
    seq.Update();
    if (manager.messageId != 0 && (shown.empty() || shown.back() != manager.messageId))
      shown.push_back(manager.messageId);
  }
  // Frames until the storing machine is done (or the limit).
  bool RunStoring(int member, int limit = 2000) {
    for (int f = 0; f < limit; ++f) {
      if (seq.uploadStep == CSteamNetSeqMatchResultOnline::kStepDone) return true;
      Step(member);
    }
    return seq.uploadStep == CSteamNetSeqMatchResultOnline::kStepDone;
  }

  SteamNetworkManager manager;
  SimBackend world{{.seed = 41113, .controlLatencyFrames = 1}};
  Peers peers{world};
  ScriptedStorage storage;
  CSteamNetSeqMatchResultOnline seq;
  std::vector<int> shown;
};

// The winner screen's rank plates show each side's name as the rank room rendered it into the
// online-mode manager; a side past the two battlers has none.
TEST_F(AfterMatch, RankPlatesTakeTheNamesTheRankRoomRendered) {
  alignas(8) unsigned char pictures[2][8] = {};
  manager.nameTextures[0] = reinterpret_cast<TextureHandle*>(pictures[0]);
  manager.nameTextures[1] = reinterpret_cast<TextureHandle*>(pictures[1]);
  CSteamNetSeqMatchResult& plates = seq;
  EXPECT_EQ(plates.NameTexture(0), manager.nameTextures[0]);
  EXPECT_EQ(plates.NameTexture(1), manager.nameTextures[1]);
  EXPECT_EQ(plates.NameTexture(2), nullptr);
  EXPECT_EQ(plates.NameTexture(-1), nullptr);
  manager.nameTextures[0] = manager.nameTextures[1] = nullptr;  // not the manager's to free
}

// ---- TallyMatch ----

TEST_F(AfterMatch, TallyTable) {
  struct Row {
    const char* name;
    const char* rounds;
    uint8_t winner;
    int local;      // the member whose machine tallies
    bool cloudOff;  // the local account's cloud storage
    // Expected: per side, rank wins, current streak, the row's change and points.
    uint32_t won[2], streak[2];
    int32_t change[2];
    uint32_t points[2];
  };
  const Row rows[] = {
      {"win", "00", 0, 0, false, {6, 5}, {3, 0}, {2000, 500}, {2000, 500}},
      {"loss seen by the loser", "00", 0, 1, false, {6, 5}, {3, 0}, {2000, 500}, {2000, 500}},
      {"draw ends both streaks", "0x1", 255, 0, false, {5, 5}, {0, 0}, {0, 0}, {0, 0}},
      // The local side keeps its card and start points; the opponent's row shows the real change.
      {"local cloud off", "00", 0, 0, true, {5, 5}, {2, 0}, {0, 500}, {0, 500}},
      {"spectator", "11", 1, 2, true, {5, 6}, {0, 3}, {500, 2000}, {500, 2000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare();
    PlayMatch(row.rounds, row.winner);
    world.sim().setCloud(Sim(row.local), !row.cloudOff);
    Arm(row.local);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(Stat(row.local, s, kStatsRankPlayed), row.local == s && row.cloudOff ? 10u : 11u) << s;
      EXPECT_EQ(Stat(row.local, s, kStatsRankWon), row.won[s]) << s;
      EXPECT_EQ(Stat(row.local, s, kStatsCurrentStreak), row.streak[s]) << s;
      EXPECT_EQ(seq.ResultRows().rows[s].pointChange, row.change[s]) << s;
      EXPECT_EQ(seq.ResultRows().rows[s].points, row.points[s]) << s;
      EXPECT_EQ(GetNetMatchSide(s).notWon, row.winner == s ? 0 : 1) << s;
    }
    EXPECT_EQ(seq.ResultRows().rows[0].character, 1u);
    EXPECT_EQ(seq.ResultRows().rows[1].character, 16u);
  }
}

TEST_F(AfterMatch, BothMachinesComputeTheSameRows) {
  Arm(0);
  const NetMatchResultRows first = seq.ResultRows();
  Arm(1);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(seq.ResultRows().rows[s].pointChange, first.rows[s].pointChange);
    EXPECT_EQ(seq.ResultRows().rows[s].points, first.rows[s].points);
    // Rating and deviation go to the card through the card's clamps.
    EXPECT_EQ(Stat(1, s, kStatsRatingX100), CardRatingX100(GetRankRecord(s).rating));
    EXPECT_EQ(Stat(1, s, kStatsDeviationX100), CardDeviationX100(GetRankRecord(s).deviation));
  }
  EXPECT_EQ(Stat(1, 0, kStatsRatingX100), 174'720u);
  EXPECT_EQ(Stat(1, 1, kStatsRatingX100), 125'279u);
}

TEST_F(AfterMatch, ACharacterOffTheTableLeavesThePerCharacterCounts) {
  GetNetMatchSide(0).character = 16;  // not on the online screens' table
  Arm(0);
  EXPECT_EQ(seq.ResultRows().rows[0].character, 0xFFFFFFFFu);
  EXPECT_EQ(Stat(0, 0, kStatsRankPlayed), 11u);
  const ConstPlayerStatsBlock b = Block(0, 0);
  for (int i = 0; i < kNetCharaCount; ++i) {
    EXPECT_EQ(GetStatsU16(b, kStatsCharaRankPlayed + 2 * i), 0u) << i;
    EXPECT_EQ(GetStatsU16(b, kStatsCharaRankWon + 2 * i), 0u) << i;
  }
  EXPECT_EQ(GetStatsU16(Block(0, 1), kStatsCharaRankPlayed + 2 * 16), 1u);
}

TEST_F(AfterMatch, AMatchWithoutBothSidesShowsNoOldRows) {
  Arm(0);
  ASSERT_EQ(seq.ResultRows().rows[0].points, 2000u);
  // The next match finds the local player on no side: nothing is tallied and nothing of the last
  // match shows.
  Ctrl(0).session.peers[0].status.flags &= static_cast<uint16_t>(~0x10);
  Arm(0);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(seq.ResultRows().rows[s].character, 0xFFFFFFFFu);
    EXPECT_EQ(seq.ResultRows().rows[s].pointChange, 0);
    EXPECT_EQ(seq.ResultRows().rows[s].points, 0u);
  }
  EXPECT_EQ(Stat(0, 0, kStatsRankPlayed), 11u);  // the first match only
}

// An opponent who handed a rank match back and left before this player's winner demo began has
// no row any more: the player's own side is tallied all the same, the opponent's row shows what
// its record says (as on the opponent's machine) and its card is left alone.
TEST_F(AfterMatch, AnOpponentWhoLeftFirstLeavesTheOwnSideTallied) {
  Ctrl(0).session.peers[1].status.flags &= static_cast<uint16_t>(~0x10);
  Arm(0);
  const NetMatchResultRow& own = seq.ResultRows().rows[0];
  const NetMatchResultRow& other = seq.ResultRows().rows[1];
  EXPECT_EQ(own.character, 1u);
  EXPECT_EQ(own.pointChange, 2000);
  EXPECT_EQ(own.points, 2000u);
  EXPECT_EQ(other.character, 16u);
  EXPECT_EQ(other.pointChange, GetRankRecord(1).points - GetRankRecord(1).startPoints);
  EXPECT_EQ(other.points, static_cast<uint32_t>(GetRankRecord(1).points));
  EXPECT_EQ(Stat(0, 0, kStatsRankPlayed), 11u);
  EXPECT_EQ(Stat(0, 1, kStatsRankPlayed), 10u);
}

TEST_F(AfterMatch, AchievementsByCounts) {
  struct Row {
    int32_t mode;
    uint32_t rankWonBefore, playerPlayedBefore;
    uint8_t winner;
    std::vector<int32_t> queued;
  };
  // 50 counts player matches and passes only in a player match; 51 and 52 rank wins, rank only.
  const Row rows[] = {
      {kNetModeRankMatchOver, 0, 0, 1, {}},
      {kNetModeRankMatchOver, 0, 3, 0, {51}},
      {kNetModeRankMatchOver, 49, 0, 0, {51, 52}},
      {kNetModePlayerMatchOver, 0, 0, 1, {50}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rankWonBefore);
    manager.netMode = row.mode;
    PlayMatch("00", row.winner);
    const PlayerStatsBlock b = PlayerCardStats(Ctrl(0).memberCards[0].card());
    SetStatsU32(b, kStatsRankWon, row.rankWonBefore);
    SetStatsU32(b, kStatsPlayerPlayed, row.playerPlayedBefore);
    peers.enter(0);
    GetAchievementQueue()->Clear();
    seq.TallyMatch();
    const std::span<const int32_t> q = GetAchievementQueue()->Queued();
    EXPECT_EQ(std::vector<int32_t>(q.begin(), q.end()), row.queued);
  }
}

// ---- The connection watch ----

TEST_F(AfterMatch, ConnectionRowsByMode) {
  struct Row {
    const char* name;
    int32_t mode;
    std::function<void(NetCtrl&, NetCtrlSignal&)> fault;
    int message;
  };
  const auto none = [](NetCtrl&, NetCtrlSignal&) {};
  const auto hostSilent = [](NetCtrl&, NetCtrlSignal& s) { s.signal[0] |= kNetSig0HostSilentLeft; };
  const auto memberKicked = [](NetCtrl&, NetCtrlSignal& s) { s.signal[0] |= kNetSig0MemberSilentDropped; };
  const auto noSession = [](NetCtrl& c, NetCtrlSignal&) { c.session.phase = kNetPhaseNone; };
  const auto kickedOut = [](NetCtrl& c, NetCtrlSignal& s) {
    c.session.phase = kNetPhaseNone;
    s.kicked = 1;
  };
  const auto droppedOut = [](NetCtrl& c, NetCtrlSignal& s) {
    c.session.phase = kNetPhaseNone;
    s.dropped = 1;
  };
  const auto hostLostOut = [](NetCtrl& c, NetCtrlSignal& s) {
    c.session.phase = kNetPhaseNone;
    s.hostLost = 1;
  };
  const auto seatEmpty = [](NetCtrl& c, NetCtrlSignal&) { c.session.battler[1] = nullptr; };
  const auto battlerGone = [](NetCtrl& c, NetCtrlSignal&) { c.session.peers[1].state = 0; };
  const Row rows[] = {
      {"rank, all well", kNetModeRankMatchOver, none, 0},
      {"rank, host silent", kNetModeRankMatchOver, hostSilent, 27},
      {"rank, member kicked", kNetModeRankMatchOver, memberKicked, 27},
      {"rank, no session", kNetModeRankMatchOver, noSession, 28},
      // The opponent of a rank match leaves once it has handed the match back: no failure.
      {"rank, seat empty is no failure", kNetModeRankMatchOver, seatEmpty, 0},
      {"rank, battler gone is no failure", kNetModeRankMatchOver, battlerGone, 0},
      {"player, all well", kNetModePlayerMatchOver, none, 0},
      {"player, host silent", kNetModePlayerMatchOver, hostSilent, 29},
      {"player, member kicked is no failure", kNetModePlayerMatchOver, memberKicked, 0},
      {"player, no session", kNetModePlayerMatchOver, noSession, 31},
      {"player, kicked", kNetModePlayerMatchOver, kickedOut, 30},
      {"player, dropped by the room", kNetModePlayerMatchOver, droppedOut, 26},
      // The host went silent or away in an earlier frame, which this one no longer signals.
      {"player, the host lost", kNetModePlayerMatchOver, hostLostOut, 29},
      {"rank, dropped by the room", kNetModeRankMatchOver, droppedOut, 28},
      {"player, seat empty", kNetModePlayerMatchOver, seatEmpty, 32},
      {"player, battler gone", kNetModePlayerMatchOver, battlerGone, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peers.seatRoom();
    NetCtrl& ctrl = Ctrl(0);
    NetCtrlSignal& signal = *GetNetCtrlSignal();
    signal.signal[0] = 0;
    signal.kicked = signal.dropped = signal.hostLost = 0;
    manager.netMode = row.mode;
    manager.messageId = 0;
    row.fault(ctrl, signal);
    EXPECT_EQ(seq.CheckAfterMatchConnection(), row.message != 0 ? 1 : 0);
    EXPECT_EQ(manager.messageId, row.message);
  }
}

TEST_F(AfterMatch, AFailureInTheGraceFramesSkipsStampingAndStoring) {
  const uint64_t stamp = Ctrl(0).memberCards[1].card().Stamp();
  Arm(0);
  for (int f = 0; f < 40 && seq.state == CSteamNetSeqMatchResultOnline::kWatching; ++f)
    Step(0, [&] {
      if (f == 10) GetNetCtrlSignal()->signal[0] |= kNetSig0HostSilentLeft;
    });
  EXPECT_EQ(seq.state, CSteamNetSeqMatchResultOnline::kHandBack);
  EXPECT_EQ(shown, (std::vector<int>{27}));
  EXPECT_EQ(seq.ResultsStored(), 0);
  EXPECT_EQ(Ctrl(0).memberCards[1].card().Stamp(), stamp);
  EXPECT_EQ(storage.removals + storage.saves + storage.uploads, 0);
}

TEST_F(AfterMatch, APlayerMatchThatLostItsSessionEndsAfterTheNotice) {
  manager.netMode = kNetModePlayerMatchOver;
  Arm(0);
  Ctrl(0).session.phase = kNetPhaseNone;
  for (int f = 0; f < 200 && seq.state != net_seq::kMatchResultDone; ++f) Step(0);
  EXPECT_EQ(seq.state, net_seq::kMatchResultDone);
  EXPECT_EQ(seq.Result(), 2);
  EXPECT_EQ(seq.ResultsStored(), 0);
  EXPECT_EQ(shown, (std::vector<int>{31}));
  EXPECT_EQ(storage.saves, 0);
}

// A player match's room ends for the member on its after-match (the host lost, or its room
// closed), in the grace frames or while the results are stored: the member leaves the room, is
// told once why, at once, and goes to PLAYER MATCH once it has given its OK; the results are still
// stored; the hand-back tells nothing more, and never the other end of a room.
TEST_F(AfterMatch, ARoomThatEndsOnTheAfterMatchIsToldOnce) {
  struct Row {
    const char* name;
    int atFrame;  // the frame of the sequence at which the room ends
    bool hostLost;
    int message;
  };
  const Row rows[] = {
      {"host lost in the grace frames", 10, true, 29},
      {"room closed in the grace frames", 10, false, 31},
      {"host lost while storing", CSteamNetSeqMatchResultOnline::kGraceFrames + 3, true, 29},
      {"room closed while storing", CSteamNetSeqMatchResultOnline::kGraceFrames + 3, false, 31},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare();
    manager.netMode = kNetModePlayerMatchOver;
    peers.enter(0);
    GetNetCtrlSignal()->hostLost = 0;
    Arm(0);
    // As the leave runs: the signal of that frame and the session closing, gone the frame after.
    int toldAt = -1;
    for (int f = 0; f < 3000 && seq.state != net_seq::kMatchResultDone; ++f) {
      Step(0, [&] {
        NetCtrl& ctrl = *GetNetCtrl();
        NetCtrlSignal& signal = *GetNetCtrlSignal();
        signal.signal[0] = 0;
        if (f == row.atFrame) {
          ctrl.session.phase = kNetPhaseClosing;
          if (row.hostLost) {
            signal.hostLost = 1;
            signal.signal[0] |= kNetSig0HostSilentLeft;
          }
        } else if (f == row.atFrame + 1) {
          ctrl.session.phase = kNetPhaseNone;
        }
      });
      if (toldAt < 0 && manager.messageId == row.message) toldAt = f;
    }
    EXPECT_GE(toldAt, row.atFrame);
    EXPECT_LE(toldAt, row.atFrame + 1) << "told at once";
    EXPECT_EQ(seq.state, net_seq::kMatchResultDone);
    EXPECT_EQ(seq.Result(), 2) << "to PLAYER MATCH";
    std::vector<int> ends;
    for (int id : shown)
      if (id >= 26 && id <= 32) ends.push_back(id);  // the messages that end a room
    EXPECT_EQ(ends, std::vector<int>{row.message});
    EXPECT_EQ(seq.uploadStep, row.atFrame > CSteamNetSeqMatchResultOnline::kGraceFrames
                                  ? CSteamNetSeqMatchResultOnline::kStepDone
                                  : CSteamNetSeqMatchResultOnline::kStepCheckCloud)
        << "the results stored once the storing began";
    peers.enter(0);
    GetNetCtrlSignal()->hostLost = 0;
  }
}

// Handed back to its room, a player match tells the winner screen once that room ends under the
// member (closing, or gone); a rank match's room ends by the match's own end, which is no news.
TEST_F(AfterMatch, TheWinnerScreenLearnsOfARoomThatEndedAfterTheHandBack) {
  const struct {
    int32_t mode;
    uint32_t phase;
    int ended;
  } rows[] = {{kNetModePlayerMatchOver, kNetPhaseConnected, 0},
              {kNetModePlayerMatchOver, kNetPhaseClosing, 1},
              {kNetModePlayerMatchOver, kNetPhaseNone, 1},
              {kNetModeRankMatchOver, kNetPhaseClosing, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " phase " << row.phase);
    Prepare();
    manager.netMode = row.mode;
    Arm(0);
    EXPECT_EQ(seq.RoomEnded(), 0) << "not handed back yet";
    for (int f = 0; f < 3000 && seq.state != net_seq::kMatchResultDone; ++f) Step(0);
    ASSERT_EQ(seq.state, net_seq::kMatchResultDone);
    Ctrl(0).session.phase = row.phase;
    EXPECT_EQ(seq.RoomEnded(), row.ended);
  }
}

// ---- Stamping ----

TEST_F(AfterMatch, StampingAddsTheReportedDisconnects) {
  struct Row {
    int32_t mode;
    uint8_t reported;
    uint32_t before, after;
  };
  const Row rows[] = {
      {kNetModeRankMatchOver, 3, 10, 13},
      {kNetModeRankMatchOver, 9, 10, 15},  // a peer's count past 5 is taken as 5
      {kNetModeRankMatchOver, 3, 99'998, 99'999},
      {kNetModeRankMatchOver, 5, 99'999, 99'999},  // saturates, never back to 0
      {kNetModePlayerMatchOver, 3, 10, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before * 10 + row.reported);
    manager.netMode = row.mode;
    seq.End();
    NetCtrl& ctrl = Ctrl(0);
    ctrl.session.peers[1].status.disconnectCount = row.reported;
    ctrl.session.peers[0].status.disconnectCount = 0;
    Arm(0);
    SetStatsU32(PlayerCardStats(ctrl.memberCards[1].card()), kStatsDisconnects, row.before);
    for (int f = 0; f < 40 && seq.state != CSteamNetSeqMatchResultOnline::kStoring; ++f) Step(0);
    ASSERT_EQ(seq.state, CSteamNetSeqMatchResultOnline::kStoring);
    const PlayerCard& card = ctrl.memberCards[1].card();
    EXPECT_EQ(GetStatsU32(PlayerCardStats(card), kStatsDisconnects), row.after);
    EXPECT_EQ(card.Stamp(), peers.platform(0).utils().serverTime());
    EXPECT_TRUE(IsValidPlayerCard(card.bytes)) << int(card.bytes[0]);
    // The local member's stamped card is the player's own card now.
    EXPECT_TRUE(std::equal(ctrl.memberCards[0].card().bytes,
                           ctrl.memberCards[0].card().bytes + kPlayerCardBytes,
                           ctrl.cardInfo.card.card().bytes));
    EXPECT_EQ(manager.messageId, CSteamNetSeqMatchResultOnline::kMsgStoring);
  }
}

TEST_F(AfterMatch, AMemberWithoutACardIsNotStamped) {
  NetCtrl& ctrl = Ctrl(0);
  ctrl.memberCards[2].SetEmpty(PlayerCardDescriptor::FromUser(peers.id(2), ""));
  const uint64_t stamp = ctrl.memberCards[2].card().Stamp();
  Arm(0);
  for (int f = 0; f < 40 && seq.state != CSteamNetSeqMatchResultOnline::kStoring; ++f) Step(0);
  EXPECT_EQ(ctrl.memberCards[2].card().Stamp(), stamp);
  EXPECT_NE(ctrl.memberCards[1].card().Stamp(), stamp);
}

// ---- The storing machine ----

TEST_F(AfterMatch, StoringTable) {
  struct Row {
    const char* name;
    int local;
    bool cloudOff;
    int removalFailures;
    bool refuseUpload;
    int saveFailures;
    bool saveNeverEnds;
    // Expected.
    std::vector<int> shown;
    int removals, uploads, saves;
    int32_t cardMade;
    int32_t saveFailed;
  };
  const Row rows[] = {
      {"all well", 0, false, 0, false, 0, false, {11}, 1, 1, 1, 1, 0},
      {"cloud off", 0, true, 0, false, 0, false, {11, 41}, 0, 0, 0, 0, 0},
      {"spectator with cloud off", 2, true, 0, false, 0, false, {11}, 0, 0, 0, 0, 0},
      {"spectator", 2, false, 0, false, 0, false, {11}, 1, 0, 0, 1, 0},
      {"five failed removals", 0, false, 5, false, 0, false, {11}, 5, 1, 1, 1, 0},
      {"four failed removals", 0, false, 4, false, 0, false, {11}, 5, 1, 1, 1, 0},
      {"refused upload", 0, false, 0, true, 0, false, {11}, 1, 1, 1, 1, 0},
      {"two failed saves", 0, false, 0, false, 2, false, {11}, 1, 1, 3, 1, 0},
      {"five failed saves", 0, false, 0, false, 5, false, {11}, 1, 1, 5, 0, 1},
      {"a save that never ends", 0, false, 0, false, 0, true, {11}, 1, 1, 1, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare();
    g_GameData->NetNoticeSeen = 0;
    world.sim().setCloud(Sim(row.local), !row.cloudOff);
    storage.removalFailures = row.removalFailures;
    storage.refuseUpload = row.refuseUpload;
    storage.saveFailures = row.saveFailures;
    storage.saveNeverEnds = row.saveNeverEnds;
    Arm(row.local);
    ASSERT_TRUE(RunStoring(row.local)) << seq.uploadStep << " " << manager.messageId;
    EXPECT_EQ(seq.ResultsStored(), 1);
    EXPECT_EQ(seq.state, CSteamNetSeqMatchResultOnline::kHandBack);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(storage.removals, row.removals);
    EXPECT_EQ(storage.uploads, row.uploads);
    EXPECT_EQ(storage.saves, row.saves);
    EXPECT_EQ(g_GameData->NetNoticeSeen, row.cardMade);
    EXPECT_EQ(seq.cardSaveFailed, row.saveFailed);
  }
}

// After a player match the record's removal goes on to the card's save without waiting for the
// removal to end, so the save can find the storage still busy with it (-100): the save is asked
// again each frame until the storage takes it, without using up its attempts. Past the storage
// wait it counts as a failed attempt.
TEST_F(AfterMatch, ACardSaveWaitsForTheStorageBusyWithTheRemoval) {
  struct Row {
    const char* name;
    int writesBusy;
    int saves;
    int32_t cardMade, saveFailed;
  };
  const Row rows[] = {
      {"busy for 8 frames", 8, 9, 1, 0},
      {"busy past the storage wait, then free", CSteamNetSeqMatchResultOnline::kStorageWaitFrames + 1,
       CSteamNetSeqMatchResultOnline::kStorageWaitFrames + 2, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Prepare();
    manager.netMode = kNetModePlayerMatchOver;
    g_GameData->NetNoticeSeen = 0;
    storage.writesBusy = row.writesBusy;
    Arm(0);
    ASSERT_TRUE(RunStoring(0)) << seq.uploadStep;
    EXPECT_EQ(storage.saves, row.saves);
    EXPECT_EQ(g_GameData->NetNoticeSeen, row.cardMade);
    EXPECT_EQ(seq.cardSaveFailed, row.saveFailed);
  }
}

// The longest road back to the room a member without a seat takes after a player match on its
// own: its storage stays busy, so the disconnect record's removal is given up at its bound. The
// room's bound on the presses' wait is made to hold three such roads; the after-match part of the
// road (kNetAfterMatchStorageFrames) is held from both sides here.
TEST_F(AfterMatch, AMemberWithoutASeatIsBackInTheRoomWithinTheLongestRoadBack) {
  manager.netMode = kNetModePlayerMatchOver;
  storage.removalNeverTaken = true;
  Ctrl(2).session.room.roomFlags = 0x2;  // a player room
  Arm(2);
  int frames = 0;
  while (seq.state != net_seq::kMatchResultDone && frames < 5000) {
    Step(2);
    ++frames;
  }
  ASSERT_EQ(seq.state, net_seq::kMatchResultDone);
  EXPECT_EQ(seq.Result(), 3) << "back to the player room";
  EXPECT_LE(frames, static_cast<int>(kNetAfterMatchStorageFrames));
  EXPECT_GT(frames, static_cast<int>(kNetAfterMatchStorageFrames) - 3) << "the bound is the road, not more";
}

TEST_F(AfterMatch, TheUploadCarriesTheLocalSidesDetailWords) {
  Arm(0);
  ASSERT_TRUE(RunStoring(0));
  ASSERT_EQ(storage.uploads, 1);
  // The request as the ranking builds it from the local side's numbers: 6 of 11 rank matches won
  // (54%), +2,000 to 2,000 points, 10 disconnects.
  RankScoreInput input;
  input.character = 1;
  input.winRate = 54;
  input.secondPoints = 2000;
  input.points = 2000;
  input.counter = 10;
  ScoreUploadRequest expected;
  peers.enter(0);
  GAMESTEAM_CRanking ranking;
  ASSERT_NE(ranking.MakeRankMatchUpload(input, &expected, Ctrl(0).session.local), nullptr);
  EXPECT_EQ(0, std::memcmp(&storage.upload, &expected, sizeof expected));
}

}  // namespace
}  // namespace match_result_seq_test
