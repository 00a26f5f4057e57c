// Two game processes play an online player match through a vantorel-lobbyd child process on
// 127.0.0.1: one creates a room through PLAYER MATCH and CREATE ROOM, the other joins it through
// QUICK MATCH, and both ready up in the room. Both go through character select, stage select, the
// VS screen, a battle whose input they exchange frame by frame, the winner demo and back to the
// room, then a second battle the same way. Both reports give the same battle state for every
// battle frame of both battles, and at the end the service holds both players' cards and
// neither's disconnect record (asked through its admin socket).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "game_processes.h"
#include "online/player_card.h"
#include "support/test_util.h"

namespace net_match_e2e {

using namespace vt::online::game_processes;

class NetMatch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(service.address().empty()) << service.readyLine(); }
  LobbyService service;
};

TEST_F(NetMatch, TwoGamesPlayTwoBattlesWithOneStateEveryFrame) {
  const NetMatchRun run = PlayNetMatch(service, 2);
  ASSERT_TRUE(run.hostInRoom) << vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(run.guestExit, 0) << vt::test::ReadFile("Bob.trace");
  EXPECT_EQ(run.hostExit, 0) << vt::test::ReadFile("Ann.trace");
  const auto ann = NetFrames(vt::test::ReadFile("Ann.jsonl"));
  const auto bob = NetFrames(vt::test::ReadFile("Bob.jsonl"));
  // Both battles ran, each for more than a few seconds, on both games.
  for (long battle : {0L, 1L}) {
    size_t frames = 0;
    for (const auto& [key, hash] : ann) frames += std::get<0>(key) == battle ? 1 : 0;
    EXPECT_GT(frames, 600u) << "battle " << battle;
  }
  // Every battle frame the one game ran, the other ran with the same state.
  EXPECT_EQ(ann.size(), bob.size());
  size_t compared = 0, differing = 0;
  for (const auto& [key, hash] : ann) {
    const auto it = bob.find(key);
    if (it == bob.end()) continue;
    ++compared;
    if (it->second != hash && differing++ == 0)
      ADD_FAILURE() << "first differing frame: battle " << std::get<0>(key) << " round " << std::get<1>(key)
                    << " frame " << std::get<2>(key);
  }
  EXPECT_EQ(compared, ann.size());
  EXPECT_EQ(differing, 0u);
  // The exchange's figures of every battle, from both games: the frames it ran cover the frames
  // reported, and every frame's record was written by its battler before the other game took it
  // in, on the clock both share.
  const std::string reports[2] = {vt::test::ReadFile("Ann.jsonl"), vt::test::ReadFile("Bob.jsonl")};
  const std::map<long, NetBattleTimes> times[2] = {NetTimes(reports[0]), NetTimes(reports[1])};
  for (long battle : {0L, 1L}) {
    long lastFrame = 0;
    for (const auto& [key, hash] : ann)
      if (std::get<0>(key) == battle) lastFrame = std::max(lastFrame, std::get<2>(key));
    for (int game = 0; game < 2; ++game) {
      const std::vector<std::string> stats = LinesWith(reports[game], "\"net_stats\"");
      ASSERT_EQ(stats.size(), 2u) << "game " << game;
      EXPECT_GT(std::stol(ReportText(stats[battle], "battle_frames")), lastFrame) << "game " << game;
      const long lead = std::stol(ReportText(stats[battle], "lead"));
      EXPECT_TRUE(lead >= 1 && lead <= 20) << lead;
      ASSERT_EQ(times[game].count(battle), 1u) << "game " << game;
    }
    const NetBattleTimes& a = times[0].at(battle);
    const NetBattleTimes& b = times[1].at(battle);
    size_t unstamped = 0, beforeWritten = 0;
    for (long f = 1; f <= lastFrame; ++f) {
      unstamped += a.Written(f) < 0 || a.Arrived(f) < 0 || b.Written(f) < 0 || b.Arrived(f) < 0;
      beforeWritten += b.Arrived(f) < a.Written(f) || a.Arrived(f) < b.Written(f);
    }
    EXPECT_EQ(unstamped, 0u) << "battle " << battle;
    EXPECT_EQ(beforeWritten, 0u) << "battle " << battle;
  }
  // What the service keeps of the match: each player's card, shared for the others to read, and
  // no disconnect record, since every battle that started also ended.
  for (const char* player : {"Ann", "Bob"}) {
    const uint64_t user = service.userId(player);
    ASSERT_NE(user, 0u) << service.admin("user list");
    EXPECT_EQ(service.fileStat(user, "DCARD.UMS"), std::to_string(kPlayerCardBytes) + " bytes") << player;
    EXPECT_EQ(service.fileStat(user, "DISCONNECTP.UMS"), "error: no such file") << player;
  }
  std::printf("net match: %zu battle frames compared in %.0f s\n", compared, run.seconds);
}

// Nobody presses a button from the battle's start to the knock-out but the attacker's attacks,
// which begin only once the fight has started on its own game: each round starts, and each
// round's end goes on, by side 0's confirmation frame alone, on both games alike (a round that
// waited for the defender's press would never start). The defender presses nothing until the
// winner demo.
TEST_F(NetMatch, ARoundStartsAndEndsWithNobodyPressing) {
  constexpr const char* kFightStarts = "confirmed on both sides; the fight starts";
  const NetMatchRun run = PlayNetMatch(service, 1, "Ann", "Bob", [&](bool attacker) {
    std::string s = NetSelectScript(attacker, true) + "wait log 3000 " + kFightStarts + "\n";
    s += attacker ? "hold pad1:forward\nwait scene 9000 5 tap pad1:b2 10\nrelease pad1:forward\n"
                  : "wait scene 9000 5\n";
    return s + "wait scene 9000 100 tap pad1:b0 40\n";
  });
  ASSERT_TRUE(run.hostInRoom) << vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(run.guestExit, 0) << vt::test::ReadFile("Bob.trace");
  EXPECT_EQ(run.hostExit, 0) << vt::test::ReadFile("Ann.trace");
  const std::string reports[2] = {vt::test::ReadFile("Ann.jsonl"), vt::test::ReadFile("Bob.jsonl")};
  for (const std::string& report : reports) {
    // Every round started without a press, and the match was judged.
    EXPECT_GE(LinesWith(report, kFightStarts).size(), 1u);
    EXPECT_EQ(LinesWith(report, "\"event\":\"match\"").size(), 1u);
  }
  const auto ann = NetFrames(reports[0]);
  const auto bob = NetFrames(reports[1]);
  EXPECT_GT(ann.size(), 600u);
  EXPECT_EQ(ann, bob);
}

}  // namespace net_match_e2e
