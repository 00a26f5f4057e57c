// A room of four on a simulated world (the host, who passed its seat, two battlers and a watcher)
// plays two online battles: character select with every choice decided by the host, stage select
// by the side-0 battler, the start barrier, a battle whose input is exchanged frame by frame under
// 3 frames of latency, 10% loss, duplicates and reordering, the end of the battle and the seat
// rotation ("LOSER SWITCHES": the host fights the second battle). Every member hands its battle
// the same input pair at every battle frame, and each member's battle, replayed from its pairs with
// its own main side, has the state of the battle all must simulate at every frame.
#include <gtest/gtest.h>

#include "battle/battle_fixture.h"
#include "match_world.h"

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

// One battle of the room: the select to the battle settings, the battle every member must
// simulate, then the battle itself and the way back to the room. Checks every member's pairs
// and replay.
void PlayAndCheck(MatchWorld& w, int battle, LiveBattle* liveOut = nullptr) {
  std::string why;
  w.SetBattle(battle);
  ASSERT_TRUE(w.RunToBattleSettings(3000, &why)) << why;
  const uint32_t seed1 = w.Seed1(0);
  for (int m = 1; m < w.size(); ++m) ASSERT_EQ(w.Seed1(m), seed1) << "member " << m;
  const LiveBattle live = w.RunLiveBattle(seed1, 0);
  ASSERT_GT(live.endFrame, 600u);
  ASSERT_TRUE(w.PlayBattle(battle, &live, 12000, &why)) << why;
  for (int m = 0; m < w.size(); ++m) {
    const BattleTrace& t = w.Trace(m, battle);
    EXPECT_EQ(t.endFrame, live.endFrame) << "member " << m;
    EXPECT_EQ(FirstWrongPair(w, t, live.endFrame), -1) << "member " << m << " battle " << battle;
    EXPECT_EQ(std::memcmp(t.select, w.Trace(0, battle).select, sizeof t.select), 0) << "member " << m;
    EXPECT_EQ(t.stage, 1) << "member " << m;
  }
  // Each member's own battle, from its own pairs, with its own main side.
  for (int m = 0; m < w.size(); ++m)
    EXPECT_EQ(w.ReplayDiffers(w.Trace(m, battle), live), -1) << "member " << m << " battle " << battle;
  if (liveOut != nullptr) *liveOut = live;
}

TEST_F(NetMatchTest, FourMembersPlayTwoBattlesWithOneStateOnALossyWorld) {
  MatchWorld w({.seed = 38});
  std::string why;
  ASSERT_TRUE(w.MakeRoom(4, true, &why)) << why;
  w.UseRecordingLink();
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
  constexpr uint64_t kRecordedLogDigest = 15880456005456396169ull;
  std::vector<std::string> logs[2];
  for (int run = 0; run < 2; ++run) {
    MatchWorld w({.seed = 38});
    std::string why;
    ASSERT_TRUE(w.MakeRoom(4, true, &why)) << why;
    w.UseRecordingLink();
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
  std::string why;
  ASSERT_TRUE(w.MakeRoom(4, true, &why)) << why;
  w.UseRecordingLink();
  w.SetBattle(0);
  ASSERT_TRUE(w.RunToBattleSettings(3000, &why)) << why;
  const LiveBattle live = w.RunLiveBattle(w.Seed1(0), 0);
  w.SetLive(&live);
  ASSERT_TRUE(w.RunIntoBattle(300, 3000));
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
    if (m != frozen) EXPECT_LE(w.Exchange(m)[0], sent) << "member " << m;
}

}  // namespace net_match_test
