// Two game processes play an online player match through a vantorel-lobbyd child process on
// 127.0.0.1: one creates the room (--net-match create) and reports its lobby id, the other is
// started with +connect_lobby and that id. Both go through character select by pad, stage select
// by the side-0 battler, the VS screen, a battle whose input they exchange frame by frame, the
// winner demo and back to the room, then a second battle the same way. Both reports give the same
// battle state for every battle frame of both battles.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "game_processes.h"
#include "support/lobbyd_child.h"
#include "support/test_util.h"

namespace net_match_e2e {

using namespace vt::online::game_processes;
using vt::test::LobbydChild;

std::string TextAfter(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  size_t from = at + key.size() + 3;
  if (from < line.size() && line[from] == '"') ++from;
  size_t end = from;
  while (end < line.size() && line[end] != '"' && line[end] != ',' && line[end] != '}') ++end;
  return line.substr(from, end - from);
}

using FrameKey = std::tuple<long, long, long>;  // battle, round, battle frame

// Every net battle frame of a report with its state hash.
std::map<FrameKey, std::string> NetFrames(const std::string& report) {
  std::map<FrameKey, std::string> out;
  for (const std::string& line : LinesWith(report, "\"net_hash\"")) {
    const FrameKey key{std::stol(TextAfter(line, "net_battle")), std::stol(TextAfter(line, "round")),
                       std::stol(TextAfter(line, "net_frame"))};
    out[key] = TextAfter(line, "net_hash");
  }
  return out;
}

// The pad's part of a match, for both players: the select by decide presses (character, type,
// colour; the stage by whoever fights on side 0), then a battle of walking and attacking; both
// players press a button after the intro, as the fight begins only when both have. The battle
// ends when one side is knocked out or the clock runs out.
std::string MatchScript(bool attacker) {
  std::string s =
      "wait scene 4000 20\n"
      "frames 220\n"
      "press pad1:b1 3\n"
      "frames 50\n"
      "press pad1:b1 3\n"
      "frames 50\n"
      "press pad1:b1 3\n"
      "frames 90\n"
      "press pad1:b1 3\n"
      "wait scene 2400 1\n";
  // The battle: the attacker walks in and attacks, the defender walks back, both tap a button
  // (the fight and each end of a round go on once both players have pressed) until the room.
  s += attacker ? "repeat 20\npress pad1:right 12\npress pad1:b0 3\nframes 10\npress pad1:b2 3\nframes 20\nend\n"
                : "repeat 10\npress pad1:left 20\npress pad1:b0 3\nframes 40\nend\n";
  s += "wait scene 9000 100 tap pad1:b0 40\n";
  return s;
}

class NetMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    lobbyd = std::make_unique<LobbydChild>(std::vector<std::string>{
        "--listen", "127.0.0.1:0", "--db", (fs::current_path() / "lobby.db").string(), "--test-mode",
        "--ready-fd", "3"});
    ASSERT_NE(lobbyd->tcpPort(), 0) << lobbyd->ready;
    address = "127.0.0.1:" + std::to_string(lobbyd->tcpPort());
  }
  std::unique_ptr<Game> Start(const char* name, const std::string& script, std::vector<std::string> extra) {
    const std::string profile = WriteTestProfile(name, (std::string(name) + ".txt").c_str());
    const fs::path game = MakeGameFolder(name);
    vt::test::WriteFile(std::string(name) + ".script", script);
    std::vector<std::string> args{"--data",   game.string(), "--unpaced", "--input-script",
                                  std::string(name) + ".script", "--report", std::string(name) + ".jsonl",
                                  "--online-service", address, "--online-profile", profile,
                                  "--trace", std::string(name) + ".trace"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto g = std::make_unique<Game>(args);
    EXPECT_TRUE(g->started()) << g->error();
    return g;
  }
  std::unique_ptr<LobbydChild> lobbyd;
  std::string address;
};

TEST_F(NetMatch, TwoGamesPlayTwoBattlesWithOneStateEveryFrame) {
  const auto started = std::chrono::steady_clock::now();
  const std::string tail = "frames 60\nquit\n";
  // The logos and the title are skipped with presses; the game goes to the room from the title.
  const std::string boot = "wait scene 120 3\nrepeat 7\nframes 30\npress pad1:b0 3\nend\n";
  auto host = Start("Ann", boot + MatchScript(true) + MatchScript(true) + tail, {"--net-match", "create"});
  // The host's room id, from its report.
  std::string lobby;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<std::string> lines = LinesWith(vt::test::ReadFile("Ann.jsonl"), "\"net_room\"");
        if (!lines.empty()) lobby = TextAfter(lines.front(), "lobby");
        return !lobby.empty();
      },
      std::chrono::seconds(60)))
      << vt::test::ReadFile("Ann.trace");
  auto guest = Start("Bob", boot + MatchScript(false) + MatchScript(false) + tail, {"+connect_lobby", lobby});
  EXPECT_EQ(guest->wait(600), 0) << vt::test::ReadFile("Bob.trace");
  EXPECT_EQ(host->wait(120), 0) << vt::test::ReadFile("Ann.trace");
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
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("net match: %zu battle frames compared in %lld s\n", compared, static_cast<long long>(seconds));
}

}  // namespace net_match_e2e
