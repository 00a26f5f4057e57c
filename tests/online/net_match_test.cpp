// A room of four on a simulated world (the host, who passed its seat, two battlers and a watcher)
// plays two online battles: character select with every choice decided by the host, stage select
// by the side-0 battler, the start barrier, a battle whose input is exchanged frame by frame under
// 3 frames of latency, 10% loss, duplicates and reordering, the end of the battle and the seat
// rotation ("LOSER SWITCHES": the host fights the second battle). Every member runs the game's
// player room, the online-mode manager's battle sequence and the after-match sequence; every
// member hands its battle the same input pair at every battle frame, and each member's battle,
// replayed from its pairs with its own main side, has the state of the battle all must simulate
// at every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "battle/battle_fixture.h"
#include "match_world.h"
#include "online/net_send_queue.h"
#include "online/peer_waits.h"

namespace net_match_test {

using namespace online_match;

class NetMatchTest : public battle_test::HarnessSampleTest {};

// The first frame where a member's pairs differ from what every member must have, or -1.
int FirstWrongPair(const MatchWorld& w, const BattleTrace& t, uint32_t endFrame) {
  for (uint32_t f = 0; f < endFrame; ++f) {
    if (f >= t.pairs.size()) return static_cast<int>(f);
    NetPadInput want[2];
    w.PairOf(f, want);
    if (!SamePad(t.pairs[f][0], want[0]) || !SamePad(t.pairs[f][1], want[1])) return static_cast<int>(f);
  }
  return -1;
}

// The select of one battle to the battle settings every member (or the first `members`) took (the
// same seed everywhere): the battle all of them must simulate.
void ToBattleSettings(MatchWorld& w, int battle, LiveBattle* live, int members = -1) {
  std::string why;
  w.SetBattle(battle);
  ASSERT_TRUE(w.RunToBattleSettings(3000, &why)) << why;
  const uint32_t seed1 = w.Seed1(0);
  for (int m = 1; m < (members < 0 ? w.size() : members); ++m) ASSERT_EQ(w.Seed1(m), seed1) << "member " << m;
  *live = w.RunLiveBattle(seed1, 0);
  ASSERT_GT(live->endFrame, 600u);
}

// A member's battle: it ended on the live battle's frame with the pairs every member must have.
void CheckPairs(const MatchWorld& w, int m, int battle, const LiveBattle& live) {
  const BattleTrace& t = w.Trace(m, battle);
  EXPECT_EQ(t.endFrame, live.endFrame) << "member " << m;
  EXPECT_EQ(FirstWrongPair(w, t, live.endFrame), -1) << "member " << m << " battle " << battle;
}

// One battle of the room: the select to the battle settings, the battle every member must
// simulate, then the battle itself and the way back to the room. Checks the pairs and replay of
// every member, or of the first `members`.
void PlayAndCheck(MatchWorld& w, int battle, LiveBattle* liveOut = nullptr, int members = -1) {
  std::string why;
  LiveBattle live;
  if (members < 0) members = w.size();
  ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, battle, &live, members));
  ASSERT_TRUE(w.PlayBattle(battle, &live, 12000, &why)) << why;
  for (int m = 0; m < members; ++m) {
    const BattleTrace& t = w.Trace(m, battle);
    CheckPairs(w, m, battle, live);
    EXPECT_EQ(std::memcmp(t.select, w.Trace(0, battle).select, sizeof t.select), 0) << "member " << m;
    EXPECT_EQ(t.stage, 1) << "member " << m;
  }
  // Each member's own battle, from its own pairs, with its own main side.
  for (int m = 0; m < members; ++m)
    EXPECT_EQ(w.ReplayDiffers(w.Trace(m, battle), live), -1) << "member " << m << " battle " << battle;
  // Every member's battle sequence ended the match normally, and nobody was shown a failure.
  for (int m = 0; m < members; ++m) {
    ASSERT_FALSE(w.MatchOutcomes(m).empty()) << "member " << m;
    EXPECT_EQ(w.MatchOutcomes(m).back(), 0) << "member " << m << " battle " << battle;
    for (int id : w.Online(m).shown) EXPECT_TRUE(id < 27 || id > 32) << "member " << m << " was shown " << id;
  }
  if (liveOut != nullptr) *liveOut = live;
}

// The room of four: the host passed its seat, members 1 and 2 fight, member 3 watches.
void RoomOfFour(MatchWorld& w) {
  std::string why;
  ASSERT_TRUE(w.MakeRoom(4, true, &why)) << why;
  w.UseRecordingLink();
}

// The room of two: the host fights member 1, its first battle set.
void RoomOfTwo(MatchWorld& w) {
  std::string why;
  ASSERT_TRUE(w.MakeRoom(2, false, &why)) << why;
  w.UseRecordingLink();
  w.SetBattle(0);
}

// The room's first battle, run until every member's battle has passed `battleFrames`.
void IntoFirstBattle(MatchWorld& w, LiveBattle* live, uint32_t battleFrames) {
  ASSERT_NO_FATAL_FAILURE(RoomOfFour(w));
  ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, 0, live));
  w.SetLive(live);
  ASSERT_TRUE(w.RunIntoBattle(battleFrames, 3000));
}

TEST_F(NetMatchTest, FourMembersPlayTwoBattlesWithOneStateOnALossyWorld) {
  MatchWorld w({.seed = 38});
  ASSERT_NO_FATAL_FAILURE(RoomOfFour(w));
  // Members 1 and 2 fight, member 3 watches, the host relays.
  LiveBattle first;
  ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 0, &first));
  EXPECT_EQ(w.Trace(0, 0).side, -1);
  EXPECT_EQ(w.Trace(3, 0).side, -1);
  ASSERT_NE(w.Trace(1, 0).side, -1);
  ASSERT_NE(w.Trace(2, 0).side, -1);
  // "LOSER SWITCHES": the winner keeps a seat and takes side 0, the first member waiting (the
  // host) takes side 1, the loser waits last.
  ASSERT_NE(first.winner, 255) << "the scripted battle ended in a draw";
  const int winner = w.Trace(1, 0).side == first.winner ? 1 : 2;
  ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 1));
  EXPECT_EQ(w.Trace(winner, 1).side, 0);
  EXPECT_EQ(w.Trace(0, 1).side, 1);
  EXPECT_EQ(w.Trace(3 - winner, 1).side, -1);
  EXPECT_EQ(w.Trace(3, 1).side, -1);
}

// One seed gives the same run: every member's dispatch, step changes and exchange counters, frame
// by frame, in one battle of the lossy room. The run folded into one number is the same in every
// build, optimised or not, with or without sanitizers.
TEST_F(NetMatchTest, TheSameSeedGivesTheSameMemberLogs) {
  constexpr uint64_t kRecordedLogDigest = 2973691544544539959ull;
  std::vector<std::string> logs[2];
  for (int run = 0; run < 2; ++run) {
    MatchWorld w({.seed = 38});
    ASSERT_NO_FATAL_FAILURE(RoomOfFour(w));
    ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 0));
    logs[run] = w.dispatchLog_;
  }
  for (size_t i = 0; i < std::min(logs[0].size(), logs[1].size()); ++i)
    ASSERT_EQ(logs[0][i], logs[1][i]) << "the runs part at entry " << i << " (frame, member) of seed 38";
  ASSERT_EQ(logs[0].size(), logs[1].size());
  uint64_t digest = 1469598103934665603ull;
  for (const std::string& line : logs[0])
    for (char c : line) digest = (digest ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  EXPECT_EQ(digest, kRecordedLogDigest);
}

// Without latency or loss nobody waits: past its first frames every battle frame of both
// battlers runs on its display frame.
TEST_F(NetMatchTest, WithoutLatencyNoBattlerStalls) {
  MatchWorld w({.seed = 7, .link = {.latencyMs = 0, .jitterMs = 0, .loss = 0, .duplicate = 0}});
  std::string why;
  ASSERT_TRUE(w.MakeRoom(3, false, &why)) << why;
  w.UseRecordingLink();
  ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 0));
  for (int m = 0; m < 2; ++m) EXPECT_EQ(w.Trace(m, 0).stallsAfterStart, 0u) << "member " << m;
}

// A battler whose scene stops (a frozen game) sends no more input: its opponent, the host and the
// watcher stop at the frames it sent and never run a battle frame without them.
TEST_F(NetMatchTest, AFrozenBattlerStallsEveryoneElse) {
  MatchWorld w({.seed = 11});
  LiveBattle live;
  ASSERT_NO_FATAL_FAILURE(IntoFirstBattle(w, &live, 300));
  const int frozen = w.Trace(1, 0).side == 1 ? 1 : 2;  // the side-1 battler
  w.Freeze(frozen);
  w.Run(200);
  const uint32_t sent = w.Exchange(frozen)[2];  // the frames of player 1 it recorded
  for (int m = 0; m < w.size(); ++m) {
    if (m == frozen) continue;
    const auto before = w.Exchange(m);
    EXPECT_LE(before[0], sent) << "member " << m << " ran a frame of the frozen battler it never had";
    EXPECT_GE(before[0] + 1, sent - 1) << "member " << m << " stopped short of what it could run";
  }
  w.Run(120);
  for (int m = 0; m < w.size(); ++m)
    if (m != frozen) {
      EXPECT_LE(w.Exchange(m)[0], sent) << "member " << m;
    }
}

// A battler's game crashes mid-battle: its connection to the service drops and its context steps
// no more. Its opponent, the host and the watcher stay at the frames it sent until the room loses
// it and the battle is given up. The game starts again over the same user and cloud and joins the
// room; the record the abandoned battle left is counted at the next start of a battle it fights
// (1), and removed after that battle.
TEST_F(NetMatchTest, ACrashedBattlerStallsEveryoneAndItsNextStartCountsTheAbandonedBattle) {
  MatchWorld w({.seed = 11});
  LiveBattle live;
  ASSERT_NO_FATAL_FAILURE(IntoFirstBattle(w, &live, 300));
  std::string why;
  const int crashed = w.Trace(1, 0).side == 1 ? 1 : 2;  // the side-1 battler
  EXPECT_EQ(w.DisconnectCounts(crashed)[0], 0) << "no record before the first battle";
  ASSERT_TRUE(w.HasDisconnectRecord(crashed)) << "the battle start writes the record";
  const uint32_t sent = w.Exchange(crashed)[2];  // the frames of player 1 it recorded
  w.Crash(crashed);
  auto othersBack = [&] {
    for (int m = 0; m < w.size(); ++m)
      if (m != crashed && w.SceneOf(m) != MatchWorld::Scene::kRoom) return false;
    return true;
  };
  uint32_t reached[4] = {};
  for (int f = 0; f < 1200 && !othersBack(); ++f) {
    w.Run(1);
    for (int m = 0; m < w.size(); ++m)
      if (m != crashed) reached[m] = std::max(reached[m], w.Exchange(m)[0]);
  }
  ASSERT_TRUE(othersBack()) << "the battle was not given up: " << w.Where();
  for (int m = 0; m < w.size(); ++m) {
    if (m == crashed) continue;
    EXPECT_LE(reached[m], sent) << "member " << m << " ran a frame of the crashed battler it never had";
    EXPECT_LT(reached[m], live.endFrame) << "member " << m;
  }
  EXPECT_TRUE(w.HasDisconnectRecord(crashed)) << "a crash leaves the record";

  // The others wait in the room until their friend is back.
  w.SetLive(nullptr);
  w.Hold(true);
  ASSERT_TRUE(w.Restart(crashed, &why)) << why;
  ASSERT_TRUE(w.JoinRoom(crashed, false, &why)) << why;
  w.Hold(false);
  // Until it fights, its record stays untouched; at the start of the first battle it fights, it
  // reads and reports 1.
  int fought = -1;
  for (int battle = 1; battle <= 3 && fought < 0; ++battle) {
    LiveBattle next;
    ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, battle, &next));
    ASSERT_TRUE(w.PlayBattle(battle, &next, 12000, &why)) << why;
    for (int m = 0; m < w.size(); ++m) CheckPairs(w, m, battle, next);
    if (w.Trace(crashed, battle).side < 0) {
      EXPECT_TRUE(w.HasDisconnectRecord(crashed))
          << "a seatless member removed its record in battle " << battle;
      continue;
    }
    fought = battle;
    const std::array<int, 2> counts = w.DisconnectCounts(crashed);
    EXPECT_EQ(counts[0], 1) << "the count read at the start";
    EXPECT_EQ(counts[1], 1) << "the count the host took";
    EXPECT_FALSE(w.HasDisconnectRecord(crashed)) << "the record goes after the battle";
  }
  EXPECT_GE(fought, 1) << "the member that came back never fought";
}

// A member joins the room while the second battle runs: it watches that battle. It asks the host
// for the exchange's tag, catches up on the input from frame 0 and ends on the battle's last
// frame with the pairs every member had; back in the room it acknowledges the battle's two
// battlers, and the next battle starts with it as an ordinary member.
TEST_F(NetMatchTest, ALateWatcherJoinsTheSecondBattleAndCatchesUp) {
  MatchWorld w({.seed = 38});
  ASSERT_NO_FATAL_FAILURE(RoomOfFour(w));
  std::string why;
  LiveBattle first;
  ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, 0, &first));
  ASSERT_TRUE(w.PlayBattle(0, &first, 12000, &why)) << why;

  LiveBattle live;
  ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, 1, &live));
  w.SetLive(&live);
  ASSERT_TRUE(w.RunIntoBattle(400, 3000));
  const int watcher = w.AddMember();
  ASSERT_TRUE(w.JoinRoom(watcher, true, &why)) << why;
  const NetPeer* record = w.HostsRecordOf(watcher);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->status.flags & kNetPeerLateWatcher, 0) << "joined while the battle ran";
  ASSERT_TRUE(w.PlayBattle(1, &live, 12000, &why)) << why;

  for (int m = 0; m < w.size(); ++m) CheckPairs(w, m, 1, live);
  BattleTrace watched = w.Trace(watcher, 1);
  EXPECT_GT(watched.stalls, 0u) << "it started behind the battle";
  ASSERT_GE(watched.catchUpModes.size(), 2u);
  EXPECT_EQ(watched.catchUpModes[0], kNetCatchUpCatchingUp);
  EXPECT_EQ(watched.catchUpModes[1], kNetCatchUpCaughtUp);
  // Its battle from its pairs. Nothing on the wire tells a late watcher the battle's settings
  // and seeds (it gets the plain room state), so the replay takes the room's.
  watched.seed1 = w.Trace(0, 1).seed1;
  EXPECT_EQ(w.ReplayDiffers(watched, live), -1);

  // Back in the room, it acknowledges the two who fought; then the next battle may start, and
  // that clears its late-join flag.
  ASSERT_TRUE(w.RunScenesUntil([&] { return w.HostsRecordOf(watcher)->spectatorAcks == 3; }, 300));
  ASSERT_TRUE(w.RunScenesUntil(
      [&] {
        const NetPeer* p = w.HostsRecordOf(watcher);
        return (p->status.flags & kNetPeerLateWatcher) == 0 && p->status.step == 2;
      },
      900));
}

// A room of two plays; a third player joins while the battle runs and watches it. The seat
// rotation ("LOSER SWITCHES") then seats the newcomer in the loser's place. Seated or not, it is
// a late watcher until the next battle: it is sent the last battlers' names, acknowledges them at
// once, is not dropped, and fights the next battle.
TEST_F(NetMatchTest, ALateWatcherTheRotationSeatsAcknowledgesTheBattlersAndFightsTheNextBattle) {
  MatchWorld w({.seed = 23});
  std::string why;
  ASSERT_NO_FATAL_FAILURE(RoomOfTwo(w));
  LiveBattle live;
  ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, 0, &live));
  w.SetLive(&live);
  ASSERT_TRUE(w.RunIntoBattle(400, 3000));
  const int newcomer = w.AddMember();
  ASSERT_TRUE(w.JoinRoom(newcomer, true, &why)) << why;
  ASSERT_NE(w.HostsRecordOf(newcomer), nullptr);
  EXPECT_NE(w.HostsRecordOf(newcomer)->status.flags & kNetPeerLateWatcher, 0)
      << "joined while the battle ran";
  // The host's room screen starts only once the newcomer has watched the battle to its end and
  // taken its new seat, as a slow host's room does in a game: the last battlers' names reach a
  // seated late watcher (the host's connection talks meanwhile).
  bool held = false, seatedFirst = false;
  w.everyFrame = [&] {
    // In the host's context: the frame function runs there.
    if (!held && GetNetCtrl()->session.local->status.step == kNetStepBackToRoom) {
      held = true;
      w.Freeze(0);
    }
    if (!held || seatedFirst) return;
    w.peers().enter(newcomer);
    const NetPeer* own = GetNetCtrl()->session.local;
    seatedFirst = own->GetSide() >= 0 && own->status.step == kNetStepRoom;
    w.peers().enter(0);
    if (seatedFirst) w.Thaw(0);
  };
  ASSERT_TRUE(w.PlayBattle(0, &live, 12000, &why)) << why;
  ASSERT_TRUE(w.RunScenesUntil([&] { return seatedFirst; }, 6000))
      << "the newcomer took its seat before the host's room began";
  w.everyFrame = nullptr;

  ASSERT_TRUE(w.RunScenesUntil(
      [&] {
        const NetPeer* p = w.HostsRecordOf(newcomer);
        return p != nullptr && p->GetSide() >= 0 && p->spectatorAcks == 3;
      },
      static_cast<int>(kNetWatcherAckFrames)))
      << "the seated late watcher acknowledges the last battlers within the room's bound";
  ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 1));
  EXPECT_NE(w.HostsRecordOf(newcomer), nullptr) << "it stayed a member";
  EXPECT_NE(w.Trace(newcomer, 1).side, -1) << "it fought the second battle";
}

// ---- The waits of the road, overlapped ----

// A member's last match was given up: its battle sequence showed 32 and no other failure, and it
// is back in the room, a member still, never told it was kicked.
void ExpectToldTheMatchWasGivenUp(MatchWorld& w, int m) {
  EXPECT_EQ(w.MatchOutcomes(m).back(), 3) << "back to the room";
  std::vector<int> failures;
  for (int id : w.Online(m).shown)
    if (id >= 27 && id <= 32) failures.push_back(id);
  EXPECT_EQ(failures, std::vector<int>{32});
  EXPECT_NE(w.HostsRecordOf(m), nullptr) << "still a member";
  w.peers().enter(m);
  EXPECT_EQ(GetNetCtrlSignal()->kicked, 0u);
  vt::online::SetCurrentContext(nullptr);
}

// The host watches (it passed its seat); members 1 and 2 fight. The battlers' and the host's loads
// differ as slow machines make them differ, so the waits overlap as they do in a match: the battler
// that loaded first stands at its barrier while the host still loads, then waits for the other
// battler. Within the host's bounds (its start barrier's 900 frames from its own arrival) every
// member plays the battle; past them the host gives the match up and every member is told the same
// message, 32, and is back in the room, a member still: nobody is kicked. Either way no guest gives
// up while the host still waits within its bounds, and the room plays its next battle.
TEST_F(NetMatchTest, TwoGuestBattlersOneSlowToLoadBothPlayOrBothAreTold32) {
  const struct {
    const char* what;
    int hostLoad;  // extra frames of the host's load
    int slowLoad;  // extra frames of the slow battler's
    bool plays;
  } rows[] = {
      {"the host 850 frames late, the battler 1450: within the host's bounds", 850, 1450, true},
      {"the battler 950 frames late: past the host's start barrier", 0, 950, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    MatchWorld w({.seed = 29});
    std::string why;
    ASSERT_TRUE(w.MakeRoom(3, true, &why)) << why;  // the host passes its seat: 1 and 2 fight
    w.UseRecordingLink();
    const int slow = 2;
    w.SlowLoad(0, r.hostLoad);
    w.SlowLoad(slow, r.slowLoad);
    if (r.plays) {
      ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 0));
      for (int m = 1; m <= 2; ++m) EXPECT_NE(w.Trace(m, 0).side, -1) << "member " << m;
    } else {
      LiveBattle live;
      ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, 0, &live));
      w.SetLive(&live);
      ASSERT_TRUE(w.RunScenesUntil(
          [&] {
            for (int m = 0; m < w.size(); ++m)
              if (w.MatchOutcomes(m).empty() || w.SceneOf(m) != MatchWorld::Scene::kRoom) return false;
            return true;
          },
          6000))
          << w.Where();
      for (int m = 0; m < w.size(); ++m) {
        SCOPED_TRACE(testing::Message() << "member " << m);
        ExpectToldTheMatchWasGivenUp(w, m);
      }
      for (int m = 0; m < w.size(); ++m) w.Online(m).shown.clear();
    }
    // The room goes on: the next battle, everybody on time.
    w.SlowLoad(0, 0);
    w.SlowLoad(slow, 0);
    ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 1));
  }
}

// The host at the start barrier, as it stood at the end of a frame.
struct HostAtBarrier {
  bool givenUp = false;
  bool started = false;
  bool setupArmed = false;  // a setup waits in some member's resend slot
  uint32_t startWait = 0;
  int message = 0;  // the message the host's battle sequence shows
  uint16_t flags[kNetMaxPeers] = {};
  uint16_t step[kNetMaxPeers] = {};
};

HostAtBarrier HostBarrierNow(MatchWorld& w) {
  w.peers().enter(0);
  const NetCtrl& ctrl = *GetNetCtrl();
  HostAtBarrier h;
  h.givenUp = ctrl.matchGivenUp;
  h.started = ctrl.IsBattleStarted() != 0;
  h.startWait = GetNetCtrlSignal()->startWaitFrames;
  for (const NetPeer& p : ctrl.session.peers) {
    h.flags[p.index] = p.status.flags;
    h.step[p.index] = p.status.step;
  }
  if (const NetSendQueue* queue = GetNetSendQueue())
    for (int i = 0; i < kNetMaxPeers && static_cast<size_t>(i) < queue->slots.size(); ++i)
      h.setupArmed = h.setupArmed || queue->slots[static_cast<size_t>(i)].period != 0;
  vt::online::SetCurrentContext(nullptr);
  h.message = w.Online(0).manager->messageId;
  return h;
}

// A battler's game loads far longer than the others' (its connection runs, so it keeps talking and
// no silence bound takes it) and stays short of the start barrier. The host's own battle sequence
// runs no barrier of its own: the host's start-barrier tick gives the match up in its frame
// kNetGoWaitFrames + 1, and in that frame the battle-started bit is cleared and no setup is left
// armed; a member without a seat short of the barrier as well is set aside in the same frame, as a
// late watcher in the room, and gets off its road at once. Every member is shown 32 by its battle
// sequence (nothing else) within a room state's period of the give-up, goes back to the room a
// member still, and the room plays its next battle.
TEST_F(NetMatchTest, ABattlerShortOfTheStartBarrierHasTheMatchGivenUpForEveryMember) {
  const struct {
    const char* what;
    int members;
    bool hostPassesSeat;  // else the host fights member 1
    std::vector<int> late;
    int seatless;  // the late member without a seat, or -1
  } rows[] = {
      {"the host fights, the other battler loads late", 3, false, {1}, -1},
      {"the host watches, a battler loads late", 3, true, {2}, -1},
      {"the host fights, the other battler and the member without a seat load late", 3, false, {1, 2}, 2},
      {"the host watches, a battler and the member without a seat load late", 4, true, {2, 3}, 3},
  };
  // Far past the host's barrier: the late games would still be loading when it runs out.
  constexpr int kLate = 2 * static_cast<int>(kNetGoWaitFrames);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    MatchWorld w({.seed = 29});
    std::string why;
    ASSERT_TRUE(w.MakeRoom(r.members, r.hostPassesSeat, &why)) << why;
    w.UseRecordingLink();
    for (int m : r.late) w.SlowLoad(m, kLate);
    LiveBattle live;
    ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, 0, &live));
    w.SetLive(&live);
    int givenUpAt = -1;
    HostAtBarrier atGiveUp;
    std::vector<int> told(static_cast<size_t>(w.size()), -1);
    ASSERT_TRUE(w.RunScenesUntil(
        [&] {
          const int frame = w.peers().frameNumber();
          if (givenUpAt < 0) {
            const HostAtBarrier h = HostBarrierNow(w);
            if (h.givenUp) givenUpAt = frame, atGiveUp = h;
          }
          bool done = true;
          for (int m = 0; m < w.size(); ++m) {
            const std::vector<int>& shown = w.Online(m).shown;
            if (told[static_cast<size_t>(m)] < 0 && std::find(shown.begin(), shown.end(), 32) != shown.end())
              told[static_cast<size_t>(m)] = frame;
            done = done && !w.MatchOutcomes(m).empty() && w.SceneOf(m) == MatchWorld::Scene::kRoom;
          }
          return done;
        },
        4 * kLate))
        << w.Where();

    // The host's tick gave the match up in its frame 901, before its battle sequence showed
    // anything; the bit and the setups went in that frame.
    ASSERT_GE(givenUpAt, 0) << "the host never gave the match up";
    EXPECT_EQ(atGiveUp.startWait, kNetGoWaitFrames + 1);
    EXPECT_TRUE(atGiveUp.message < 27 || atGiveUp.message > 32)
        << "the host's sequence failed before its tick gave up: " << atGiveUp.message;
    EXPECT_FALSE(atGiveUp.started);
    EXPECT_FALSE(atGiveUp.setupArmed);
    if (r.seatless >= 0) {
      const NetPeer* record = w.HostsRecordOf(r.seatless);
      ASSERT_NE(record, nullptr);
      EXPECT_NE(atGiveUp.flags[record->index] & kNetPeerLateWatcher, 0) << "set aside in the same frame";
      EXPECT_EQ(atGiveUp.step[record->index], kNetStepRoom);
    }
    for (int m = 0; m < w.size(); ++m) {
      SCOPED_TRACE(testing::Message() << "member " << m);
      ExpectToldTheMatchWasGivenUp(w, m);
      EXPECT_GT(told[static_cast<size_t>(m)], givenUpAt);
      EXPECT_LE(told[static_cast<size_t>(m)], givenUpAt + static_cast<int>(kNetRoomStatePeriodFrames));
    }
    // The host's message came from its own give-up, in the next frame.
    EXPECT_EQ(told[0], givenUpAt + 1);
    for (int m = 0; m < w.size(); ++m) w.Online(m).shown.clear();
    // The room goes on: the next battle, everybody on time.
    for (int m : r.late) w.SlowLoad(m, 0);
    ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 1));
  }
}

// ---- A host held, and members without a seat that do not follow ----

bool HostSeesBattleStarted(MatchWorld& w) {
  w.peers().enter(0);
  const bool started = GetNetCtrl()->IsBattleStarted() != 0;
  vt::online::SetCurrentContext(nullptr);
  return started;
}

int HostStep(MatchWorld& w) {
  w.peers().enter(0);
  const int step = GetNetCtrl()->session.local->status.step;
  vt::online::SetCurrentContext(nullptr);
  return step;
}

// The host's game is held (its screens stop; its connection runs) while its guest goes ahead into
// the select: held in its room screen before it took the select's step (the guest's decisions
// wait, repeated, for the host's step), as its select begins (the step taken, the select not begun
// yet: the guest's decisions are decided and answered meanwhile), or in its select. Held 5 s or
// 15 s, it catches up: every member reaches the battle and plays it with the pairs all must have,
// nobody is shown a failure. The bots' selects decide each choice once, as the select scene does.
TEST_F(NetMatchTest, AHostHeldAtTheSelectCatchesUpAndEveryonePlaysTheBattle) {
  enum Where { kRoomScreen, kSelectBegins, kSelect };
  struct Row {
    const char* what;
    Where where;
    int frames;
  } rows[] = {{"in its room screen, 15 s", kRoomScreen, 900},
              {"as its select begins, 5 s", kSelectBegins, 300},
              {"as its select begins, 15 s", kSelectBegins, 900},
              {"in its select, 5 s", kSelect, 300}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MatchWorld w({.seed = 21});
    std::string why;
    ASSERT_TRUE(w.MakeRoom(3, false, &why)) << why;  // the host fights member 1; member 2 watches
    w.UseRecordingLink();
    w.SetBattle(0);
    ASSERT_TRUE(w.RunScenesUntil(
        [&] {
          switch (r.where) {
            case kRoomScreen:
              return HostSeesBattleStarted(w);
            case kSelectBegins:
              return HostStep(w) == kNetStepSelect && w.SceneOf(0) == MatchWorld::Scene::kRoom;
            case kSelect:
              break;
          }
          return w.SceneOf(0) == MatchWorld::Scene::kSelect;
        },
        600));
    w.Freeze(0);
    w.Run(r.frames);
    // The guest went ahead meanwhile.
    EXPECT_EQ(w.SceneOf(1), MatchWorld::Scene::kSelect);
    w.Thaw(0);
    ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 0));
  }
}

// Eve, a user of the world who is no member's game: she enters the room's lobby and asks the host
// for a seat with her own good ticket every 10 frames, whatever it answers, and follows none of the
// room's steps (she talks, so she is never silent). Once she is in, the room goes on.
struct TalkingClient {
  vt::online::UserId id = 0;
  Platform* platform = nullptr;
  std::unique_ptr<vt::online::CallResult<vt::online::LobbyEntered>> entered;

  // The host's answers to her join requests since the last call: acceptances, and refusals with
  // the reason the room gives a user it will not take.
  struct Answers {
    int accepted = 0;
    int refusedNoSeat = 0;
  };
  Answers TakeAnswers() {
    Answers out;
    std::vector<uint8_t> buffer(1300);
    while (platform->peers().nextPacketSize(0) > 0) {
      const vt::online::PacketRead r = platform->peers().read(0, buffer);
      if (!r.ok || r.size < 2) continue;
      NetServerMessage m;
      if (DecodeNetServerMessage(std::span<const uint8_t>(buffer.data() + 2, r.size - 2), m) !=
          NetMsgVerdict::kAccepted)
        continue;
      if (m.type == kNetMsgJoinAccepted) ++out.accepted;
      if (const auto* refused = std::get_if<NetMsgJoinRefused>(&m.body);
          refused != nullptr && refused->reason == kNetRefuseNoSeat)
        ++out.refusedNoSeat;
    }
    return out;
  }

  void Join(MatchWorld& w) {
    Platform& eve = w.world().addUser({.name = "Eve", .country = "JP"});
    platform = &eve;
    id = eve.identity().selfId();
    entered = std::make_unique<vt::online::CallResult<vt::online::LobbyEntered>>(
        [](const vt::online::LobbyEntered&) {});
    ASSERT_NE(eve.lobbies().join(ServerOf(w.peers(), 0).CreateObj().lobby, *entered), 0u);
    NetMsgJoinRequest join;
    join.userId = join.platformId = id;
    join.protocolVersion = 256;
    std::strcpy(join.name, "Eve");
    NetMsgTicket ticket;
    ticket.length = eve.auth().getTicket(ticket.bytes).length;
    w.everyFrame = [&w, &eve, join, ticket] {
      if (w.peers().frameNumber() % 10 != 0) return;
      eve.peers().send(w.peers().id(0), ServerPacket(kNetMsgJoinRequest, join), 0);
      eve.peers().send(w.peers().id(0), ServerPacket(kNetMsgTicket, ticket), 0);
    };
    w.Hold(true);
    const vt::online::UserId self = id;
    ASSERT_TRUE(w.RunScenesUntil(
        [&] {
          w.peers().enter(0);
          const bool in =
              GetNetCtrl()->session.word.memberCount == 3 && !ServerOf(w.peers(), 0).AwaitsTicket(self);
          vt::online::SetCurrentContext(nullptr);
          return in;
        },
        300));
    w.Hold(false);
  }
};

// The host's record of a user (nullptr when it has none).
const NetPeer* HostsRecordOfUser(MatchWorld& w, vt::online::UserId id) {
  w.peers().enter(0);
  const NetPeer* out = nullptr;
  for (const NetPeer& p : GetNetCtrl()->session.peers)
    if (p.IsConnected() && p.pub.userId == id) out = &p;
  vt::online::SetCurrentContext(nullptr);
  return out;
}

// A member without a seat that stops following as the select's setup reaches it (its game freezes,
// silent; or a client that keeps talking and never follows) holds the battlers the battle's bound
// at most, kNetSeatlessHoldFrames (3 s): then it watches as a late watcher, and the two battlers
// play their battle to its end with the pairs both must have. The frozen game is dropped once its
// silence passes its bound; woken afterwards, it finds itself out of the room (it does not stay on
// a screen waiting). The client that talks stays a member, watching.
TEST_F(NetMatchTest, AMemberWithoutASeatThatStopsFollowingHoldsTheBattlersItsBoundAtMost) {
  for (bool frozen : {true, false}) {
    SCOPED_TRACE(frozen ? "a third game freezes" : "a client talks and never follows");
    MatchWorld w({.seed = 23});
    std::string why;
    ASSERT_TRUE(w.MakeRoom(frozen ? 3 : 2, false, &why)) << why;  // the host fights member 1
    w.UseRecordingLink();
    w.SetBattle(0);
    vt::online::UserId third = 0;
    TalkingClient eve;
    if (frozen) {
      third = w.peers().id(2);
      ASSERT_TRUE(w.RunScenesUntil([&] { return HostSeesBattleStarted(w); }, 600));
      w.Freeze(2);
      w.world().sim().silence(static_cast<SimPlatform&>(w.peers().platform(2)), true);
    } else {
      ASSERT_NO_FATAL_FAILURE(eve.Join(w));
      third = eve.id;
    }
    ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 0, nullptr, 2));
    w.peers().enter(0);
    const NetCtrl::SeatlessHold held = GetNetCtrl()->seatlessHold;
    vt::online::SetCurrentContext(nullptr);
    const NetPeer* record = HostsRecordOfUser(w, third);
    EXPECT_EQ(held.frames[0], kNetSeatlessHoldFrames);
    EXPECT_EQ(held.Total(), kNetSeatlessHoldFrames);
    if (!frozen) {
      ASSERT_NE(record, nullptr) << "the client that talks stays a member";
      EXPECT_NE(record->status.flags & kNetPeerLateWatcher, 0);
      w.everyFrame = nullptr;
      continue;
    }
    EXPECT_EQ(record, nullptr) << "a silent member goes";
    w.world().sim().silence(static_cast<SimPlatform&>(w.peers().platform(2)), false);
    w.Thaw(2);
    EXPECT_TRUE(w.RunScenesUntil([&] { return w.SceneOf(2) == MatchWorld::Scene::kOutside; }, 900))
        << w.Where();
  }
}

// ---- Members that hold the next battle's start in the room ----

// Runs single frames until `gone` holds: the frame (as peers().frameNumber() counts, one frame of
// the host's control clock each) in which it came to hold, or -1 after `maxFrames`.
int FrameWhen(MatchWorld& w, const std::function<bool()>& gone, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    const int frame = w.peers().frameNumber();
    w.Run(1);
    if (gone()) return frame;
  }
  return -1;
}

// Eve is set aside as a late watcher in the first battle of a room of three and never acknowledges
// its battlers. The seat rotation ("LOSER SWITCHES") gives her the loser's seat, since she waited
// first; as a battler she would never ready, and as a late watcher lacking the battlers she makes
// the host keep every ready press for later. The host asks her for the battlers from its first
// frame back in the room and drops her exactly kNetWatcherAckFrames frames later, on its own clock;
// her seat goes back to the loser, the two play their second battle, and the presses she held are
// not lost. A drop is no ban: she asks again and is taken again.
TEST_F(NetMatchTest, ALateWatcherThatNeverAcknowledgesHoldsTheNextBattleItsRoomBoundAndGoes) {
  MatchWorld w({.seed = 23});
  std::string why;
  ASSERT_NO_FATAL_FAILURE(RoomOfTwo(w));
  TalkingClient eve;
  ASSERT_NO_FATAL_FAILURE(eve.Join(w));
  int firstAsk = -1;
  w.peers().enter(0);
  GetContextNetworker()->onSend = [&](const NetAddress& to, std::span<const uint8_t> message) {
    if (firstAsk < 0 && to.userId == eve.id && NetMsgTypeOf(message) == kNetMsgSpectatorBattlerInfo)
      firstAsk = w.peers().frameNumber();
  };
  vt::online::SetCurrentContext(nullptr);
  LiveBattle first;
  ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 0, &first, 2));
  const NetPeer* seated = HostsRecordOfUser(w, eve.id);
  ASSERT_NE(seated, nullptr);
  EXPECT_EQ(seated->status.flags & (kNetPeerLateWatcher | kNetPeerBattler),
            kNetPeerLateWatcher | kNetPeerBattler)
      << "the rotation seats the member set aside in the first battle";

  const int dropped = FrameWhen(
      w, [&] { return HostsRecordOfUser(w, eve.id) == nullptr; }, 3000);
  ASSERT_GE(firstAsk, 0) << w.Where();
  ASSERT_GE(dropped, 0) << w.Where();
  EXPECT_EQ(dropped - firstAsk, static_cast<int>(kNetWatcherAckFrames));
  eve.TakeAnswers();

  ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 1, nullptr, 2));
  for (int m = 0; m < 2; ++m) EXPECT_NE(w.Trace(m, 1).side, -1) << "member " << m;
  // She asked every 10 frames meanwhile: a member dropped for holding the room is not kept out.
  const TalkingClient::Answers answers = eve.TakeAnswers();
  EXPECT_EQ(answers.refusedNoSeat, 0);
  EXPECT_GT(answers.accepted, 0);
  w.peers().enter(0);
  GetContextNetworker()->onSend = nullptr;
  vt::online::SetCurrentContext(nullptr);
  w.everyFrame = nullptr;
}

// A member without a seat that never comes back from the last battle (its game freezes on the
// winner screen; its connection keeps talking, so its silence never runs out) stays away from the
// room's step in the host's table. The battlers of the next battle ask to be ready in the room, and
// the host keeps their presses; it drops the member exactly kNetPressesWaitFrames frames after both
// presses began to wait, on its own clock, whatever the member sends meanwhile, and the next battle
// is played on the presses kept. Rows: the member sends nothing; it asks for the finished battle's
// input and goes back to the room in turn every 30 frames (each would move its step).
TEST_F(NetMatchTest, AMemberWithoutASeatAwayFromTheRoomHoldsTheNextBattleTheRoomsBoundWhateverItSends) {
  struct Row {
    const char* what;
    int flipEvery;  // frames between its requests and returns in turn; 0 none
    int backAfter;  // the frame of the wait its BackToRoom goes; 0 never
  };
  const Row rows[] = {
      {"silent but for its keep-alive", 0, 0},
      {"an input request and a return in turn every 30 frames", 30, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MatchWorld w({.seed = 38});
    ASSERT_NO_FATAL_FAILURE(RoomOfFour(w));  // members 1 and 2 fight, the host and member 3 wait
    w.readyWhileAway = true;
    std::string why;
    LiveBattle first;
    ASSERT_NO_FATAL_FAILURE(ToBattleSettings(w, 0, &first));
    w.SetLive(&first);
    ASSERT_TRUE(w.RunScenesUntil([&] { return w.SceneOf(3) == MatchWorld::Scene::kWinner; }, 12000))
        << w.Where();
    w.Freeze(3);
    ASSERT_TRUE(w.PlayBattle(0, &first, 12000, &why)) << why;
    const vt::online::UserId stuck = w.peers().id(3);
    const NetPeer* record = HostsRecordOfUser(w, stuck);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->status.step, kNetStepBattle);
    EXPECT_EQ(record->GetSide(), -1) << "the rotation seated the host and the winner";

    // The frame in which the host had a BattleReady from both battlers of the next battle.
    int bothAsked = -1;
    std::set<int> asked;
    w.peers().enter(0);
    NetCtrl& host = *GetNetCtrl();
    auto logged = host.dispatcher.onDispatched;
    host.dispatcher.onDispatched = [&, logged](uint32_t f, const NetMsgSender& from, uint16_t type,
                                               uint16_t size, NetMsgVerdict v) {
      if (logged) logged(f, from, type, size, v);
      if (type != kNetMsgBattleReady || v != NetMsgVerdict::kAccepted) return;
      const NetSession& s = GetNetCtrl()->session;
      for (int side = 0; side < kNetSides; ++side)
        if (s.battler[side] != nullptr && s.battler[side]->index == from.member) asked.insert(side);
      if (bothAsked < 0 && asked.size() == 2) bothAsked = w.peers().frameNumber();
    };
    vt::online::SetCurrentContext(nullptr);
    // What the frozen member's connection sends, as its own messages to the host.
    int sent = 0;
    uint8_t tag = 0;
    w.everyFrame = [&] {
      if (bothAsked < 0) return;
      const int f = w.peers().frameNumber() - bothAsked;
      if (r.flipEvery == 0 || f <= 0 || f % r.flipEvery != 0) return;
      w.peers().enter(3);
      NetCtrl& own = *GetNetCtrl();
      if (tag == 0) tag = own.battle.sessionTag;
      const NetAddress to = own.session.host->address;
      if (sent++ % 2 == 0) {
        NetMsgSpectatorInputRequest request;
        request.sessionTag = tag;
        PostNetBody(kNetMsgSpectatorInputRequest, request, to);
      } else {
        PostNetBody(kNetMsgBackToRoom, NetMsgEmpty{}, to);
      }
      w.peers().enter(0);
    };
    // The host's control frame at the drop, and since when both presses waited for the room.
    const int member = record->index;
    uint32_t waitSince = 0, droppedAt = 0;
    bool counted = false;
    const int dropped = FrameWhen(
        w,
        [&] {
          w.peers().enter(0);
          const NetCtrl& h = *GetNetCtrl();
          const bool gone = !h.session.peers[member].IsConnected();
          if (gone) droppedAt = GetNetCtrlSignal()->frameCounter;
          if (!gone && h.roomHold.pressesWait) {
            counted = true;
            waitSince = h.roomHold.pressesWaitSince;
          }
          vt::online::SetCurrentContext(nullptr);
          return gone;
        },
        2 * static_cast<int>(kNetPressesWaitFrames));
    w.everyFrame = nullptr;
    ASSERT_GE(bothAsked, 0) << w.Where();
    ASSERT_GE(dropped, 0) << w.Where();
    ASSERT_TRUE(counted);
    EXPECT_LT(bothAsked, dropped);
    EXPECT_EQ(droppedAt - waitSince, kNetPressesWaitFrames);
    if (r.flipEvery != 0) {
      EXPECT_GT(sent, 100);
    }
    w.peers().enter(0);
    GetNetCtrl()->dispatcher.onDispatched = logged;
    vt::online::SetCurrentContext(nullptr);

    ASSERT_NO_FATAL_FAILURE(PlayAndCheck(w, 1, nullptr, 3));
    EXPECT_EQ(w.Trace(0, 1).side, 1) << "the host fights the second battle";
    w.peers().enter(3);
    EXPECT_EQ(GetNetCtrlSignal()->dropped, 1u) << "it was told that the room dropped it";
    EXPECT_EQ(GetNetCtrlSignal()->kicked, 0u) << "and not that the host kicked it";
    vt::online::SetCurrentContext(nullptr);
  }
}

}  // namespace net_match_test
