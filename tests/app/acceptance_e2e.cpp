// The game binary headless under the frame clock, driven by scripts from boot to the attract
// demo: two runs report byte for byte the same; the replay the first run saves plays in a second
// process to the same per-round replay hashes, winner and marks, and once more through ONCE
// AGAIN, rendered to the same report as headless, and through the pause menu's round jumps to the
// chosen round's hashes; a truncated or missing replay ends the run with exit code 2 and a line
// naming it; the title's quit question answered no, then yes, ends the game with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/e2e_game.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// Per replay round, the replay hashes of the frames from the round's start, in order: the
// frames before a round's start still hold whatever the process drew before the match.
using RoundHashes = std::map<int, std::vector<std::string>>;
std::vector<RoundHashes> MatchHashes(const std::vector<std::string>& lines) {
  std::vector<RoundHashes> matches;
  int lastRound = -1;
  for (const std::string& l : lines) {
    if (l.find("\"event\":\"battle\"") == std::string::npos) continue;
    const int round = std::stoi(e2e_game::Field(l, "replay_round"));
    if (round < 0) continue;
    if (matches.empty() || round < lastRound) matches.emplace_back();
    lastRound = round;
    matches.back()[round].push_back(e2e_game::Field(l, "battle_frame") + ":" + e2e_game::Field(l, "replay"));
  }
  return matches;
}

// A battle's stretches, each from a replay round's start (its seeds and start state applied) to the
// next: the round, and per frame the opening hold and the replay hash.
struct Stretch {
  int round = -1;
  std::vector<int> lock;
  std::vector<std::string> hash;
  // The frame the fight call releases the fighters (the hold leaves 2).
  size_t Release() const {
    for (size_t f = 0; f < lock.size(); ++f)
      if (lock[f] != 2) return f;
    return lock.size();
  }
};
std::vector<Stretch> Stretches(const std::vector<std::string>& lines) {
  std::vector<Stretch> out;
  bool open = false;
  for (const std::string& l : lines) {
    if (l.find("\"event\":\"replay_round\"") != std::string::npos) {
      out.push_back({std::stoi(e2e_game::Field(l, "round")), {}, {}});
      open = true;
    } else if (l.find("\"event\":\"scene\"") != std::string::npos) {
      open = false;
    } else if (open && l.find("\"event\":\"battle\"") != std::string::npos &&
               e2e_game::Field(l, "replay_round") != "-1") {
      out.back().lock.push_back(std::stoi(e2e_game::Field(l, "lock")));
      out.back().hash.push_back(e2e_game::Field(l, "replay"));
    }
  }
  return out;
}

class Acceptance : public ::testing::Test {
 protected:
  // The road is run once for the whole suite (it is the longest part): report and replay.
  // Each test runs in a working folder of its own: the suite's files are named absolutely.
  static void SetUpTestSuite() {
    const fs::path game = e2e_game::FreshGame("road1");
    road1_ = (fs::current_path() / "road1.jsonl").string();
    code_ = e2e_game::RunGame(game, e2e_game::Script("acceptance.txt"), road1_);
    // The file the result menu saved, as its report line names it: the sample folder's ReplayVS
    // holds replays of its own.
    for (const std::string& l : e2e_game::Events(e2e_game::Lines(road1_), "replay_save"))
      replay_ = game / e2e_game::Field(l, "file");
  }
  static int code_;
  static fs::path replay_;
  static std::string road1_;
};
int Acceptance::code_ = -1;
std::string Acceptance::road1_;
fs::path Acceptance::replay_;

TEST_F(Acceptance, TheRoadFromBootToTheAttractDemoReportsTheSameTwice) {
  ASSERT_EQ(code_, 0) << vt::test::ReadFile(road1_);
  ASSERT_EQ(
      e2e_game::RunGame(e2e_game::FreshGame("road2"), e2e_game::Script("acceptance.txt"), "road2.jsonl"), 0);
  EXPECT_TRUE(vt::test::ReadFile(road1_) == vt::test::ReadFile("road2.jsonl"));
  const std::vector<std::string> lines = e2e_game::Lines(road1_);
  // The scenes entered, in order.
  const std::vector<int> scenes = e2e_game::ScenesEntered(lines);
  const std::vector<int> road{2, 25, 20, 8, 1, 1, 5, 25, 2, 13, 1, 11};
  EXPECT_EQ(scenes, road) << vt::test::ReadFile(road1_);
  // The save, its box text, the match decided with its marks and route, the attract demo ended.
  ASSERT_EQ(e2e_game::Events(lines, "replay_save").size(), 1u);
  EXPECT_EQ(e2e_game::Field(e2e_game::Events(lines, "replay_save")[0], "saved"), "1");
  // Named by the default template from the two characters (the tester against the CPU's
  // Dogwood) and the date.
  EXPECT_TRUE(std::regex_match(e2e_game::Field(e2e_game::Events(lines, "replay_save")[0], "file"),
                               std::regex("ReplayVS/TesterxDogwood_[0-9]{12}[.]rep")))
      << e2e_game::Field(e2e_game::Events(lines, "replay_save")[0], "file");
  bool boxSeen = false;
  for (const std::string& l : e2e_game::Events(lines, "message"))
    boxSeen |= e2e_game::Field(l, "box").rfind("Saved the replay as ", 0) == 0;
  EXPECT_TRUE(boxSeen);
  const std::vector<std::string> matches = e2e_game::Events(lines, "match");
  ASSERT_EQ(matches.size(), 2u);  // the versus match and the attract demo
  EXPECT_EQ(e2e_game::Field(matches[0], "route"), "8");
  EXPECT_EQ(e2e_game::Field(matches[1], "route"), "9");
  // No wall-clock values and no absolute paths.
  for (const std::string& l : lines) EXPECT_EQ(l.find(fs::current_path().string()), std::string::npos) << l;
}

TEST_F(Acceptance, TheSavedReplayPlaysInASecondProcessToTheSameHashesTwice) {
  ASSERT_EQ(code_, 0);
  ASSERT_FALSE(replay_.empty());
  const fs::path game = e2e_game::FreshGame("play", replay_);
  ASSERT_EQ(e2e_game::RunGame(game, e2e_game::Script("replay_twice.txt"), "play.jsonl",
                              "--play-replay '" + (game / "ReplayVS" / replay_.filename()).string() + "'"),
            0)
      << vt::test::ReadFile("play.jsonl");
  const std::vector<std::string> recorded = e2e_game::Lines(road1_);
  const std::vector<std::string> played = e2e_game::Lines("play.jsonl");
  EXPECT_TRUE(e2e_game::Events(played, "divergence").empty());
  const std::vector<RoundHashes> rec = MatchHashes(recorded);
  const std::vector<RoundHashes> play = MatchHashes(played);
  ASSERT_GE(rec.size(), 1u);
  ASSERT_EQ(play.size(), 2u);  // the playback and ONCE AGAIN
  EXPECT_TRUE(play[0] == rec[0]);
  EXPECT_TRUE(play[1] == rec[0]);
  const std::vector<std::string> recMatch = e2e_game::Events(recorded, "match");
  const std::vector<std::string> playMatch = e2e_game::Events(played, "match");
  ASSERT_EQ(playMatch.size(), 2u);
  for (const std::string& m : playMatch)
    for (const char* f : {"winner", "marks0", "marks1"})
      EXPECT_EQ(e2e_game::Field(m, f), e2e_game::Field(recMatch[0], f)) << f;
}

TEST(AcceptanceReplay, ATruncatedOrMissingReplayEndsWithCodeTwoAndSaysWhy) {
  const fs::path game = e2e_game::FreshGame("bad");
  fs::create_directories(game / "ReplayVS");
  std::ofstream(game / "ReplayVS" / "cut.rep", std::ios::binary) << std::string("VTRP\x01\x00", 6);
  struct Row {
    const char* file;
  };
  for (const Row& row : {Row{"cut.rep"}, Row{"none.rep"}}) {
    SCOPED_TRACE(row.file);
    const std::string report = std::string(row.file) + ".jsonl";
    std::ofstream("wait.txt") << "frames 5\nquit\n";
    EXPECT_EQ(e2e_game::RunGame(game, "wait.txt", report,
                                "--play-replay '" + (game / "ReplayVS" / row.file).string() + "'"),
              2);
    const std::vector<std::string> lines = e2e_game::Lines(report);
    const std::vector<std::string> refused = e2e_game::Events(lines, "replay");
    ASSERT_EQ(refused.size(), 1u) << vt::test::ReadFile(report);
    EXPECT_EQ(e2e_game::Field(refused[0], "file"), std::string("ReplayVS/") + row.file);
    EXPECT_NE(e2e_game::Field(refused[0], "error").find(row.file), std::string::npos) << refused[0];
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("\"event\":\"exit\",\"code\":2}"), std::string::npos);
  }
}

// The playback rendered on the GL device (llvmpipe) reports exactly what the headless one does:
// the battle's drawing half runs in both, and rendering changes nothing of the battle. The run
// goes through the VS screen and the match's first round to its judgement: llvmpipe draws some
// 60 frames a second here, and the whole match (headless, above) would double the e2e label's
// longest test.
TEST_F(Acceptance, ThePlaybackRenderedReportsTheSameAsHeadless) {
  ASSERT_EQ(code_, 0);
  ASSERT_FALSE(replay_.empty());
  std::ofstream("once.txt") << "wait scene 2000 1 0\nwait scene 3000 1 1\nquit\n";
  struct Row {
    const char* name;
    bool rendered;
  };
  std::vector<std::string> reports;
  for (const Row& row : {Row{"headless", false}, Row{"rendered", true}}) {
    SCOPED_TRACE(row.name);
    const fs::path game = e2e_game::FreshGame(row.name, replay_);
    const std::string report = std::string(row.name) + ".jsonl";
    ASSERT_EQ(e2e_game::RunGame(game, "once.txt", report,
                                "--play-replay '" + (game / "ReplayVS" / replay_.filename()).string() + "'",
                                row.rendered),
              0)
        << vt::test::ReadFile(report);
    reports.push_back(vt::test::ReadFile(report));
  }
  const std::vector<std::string> headless = e2e_game::Lines("headless.jsonl");
  ASSERT_EQ(e2e_game::Events(headless, "round").size(), 1u);
  EXPECT_GT(e2e_game::Events(headless, "battle").size(), 1000u);
  EXPECT_TRUE(reports[0] == reports[1]);
  const std::vector<std::string> rendered = e2e_game::Lines("rendered.jsonl");
  ASSERT_EQ(rendered.size(), headless.size());
  for (size_t i = 0; i < headless.size(); ++i) ASSERT_EQ(rendered[i], headless[i]) << "line " << i + 1;
}

// The pause menu's NEXT ROUND, PREVIOUS ROUND and RESET ROUND during a playback: each starts the
// chosen round from its seeds and start state, releases the fighters on the straight playback's
// frame, and logs no divergence. Jumps are best effort: what the file does not hold carries over
// from the moment of the pause. Into the second round the frames are the straight playback's from
// the release on. Back into the first, whose straight run came in from the VS screen with a fresh
// object pool, the live objects are the same but the pool's free slots still carry the marks the
// jump left until they are reused: the hashes meet again within the round and stay equal to its
// end, which comes on the same frame with the same winner.
TEST_F(Acceptance, RoundJumpsInAPlaybackPlayTheChosenRound) {
  ASSERT_EQ(code_, 0);
  ASSERT_FALSE(replay_.empty());
  const fs::path game = e2e_game::FreshGame("jumps", replay_);
  ASSERT_EQ(e2e_game::RunGame(game, e2e_game::Script("round_jumps.txt"), "jumps.jsonl",
                              "--play-replay '" + (game / "ReplayVS" / replay_.filename()).string() + "'"),
            0)
      << vt::test::ReadFile("jumps.jsonl");
  const std::vector<std::string> lines = e2e_game::Lines("jumps.jsonl");
  EXPECT_TRUE(e2e_game::Events(lines, "divergence").empty()) << vt::test::ReadFile("jumps.jsonl");
  // The recorded match's rounds, straight through.
  const std::vector<std::string> recorded = e2e_game::Lines(road1_);
  std::vector<Stretch> straight = Stretches(recorded);
  ASSERT_GE(straight.size(), 2u);
  straight.resize(2);
  ASSERT_EQ(straight[0].round, 0);
  ASSERT_EQ(straight[1].round, 1);
  const std::vector<Stretch> jumped = Stretches(lines);
  // Round 0 paused, NEXT ROUND to 1, PREVIOUS ROUND to 0, RESET ROUND to 0 played to its end.
  ASSERT_EQ(jumped.size(), 4u);
  struct Row {
    int round;
    bool exactFromRelease;
  };
  const Row rows[] = {{0, true}, {1, true}, {0, false}, {0, false}};
  for (size_t j = 0; j < jumped.size(); ++j) {
    SCOPED_TRACE(testing::Message() << "stretch " << j);
    const Stretch& got = jumped[j];
    const Stretch& want = straight[static_cast<size_t>(rows[j].round)];
    ASSERT_EQ(got.round, rows[j].round);
    ASSERT_LE(got.hash.size(), want.hash.size());
    const size_t release = got.Release();
    ASSERT_EQ(release, want.Release());
    // Each stretch runs well past the release before the next pause.
    ASSERT_GT(got.hash.size(), release + 300);
    // The first frame from which every frame is the straight playback's.
    size_t same = got.hash.size();
    while (same > 0 && got.hash[same - 1] == want.hash[same - 1]) --same;
    if (rows[j].exactFromRelease)
      EXPECT_LE(same, j == 0 ? 0 : release + 1);
    else
      EXPECT_LT(same, got.hash.size() - 200) << "the jumped round never meets the straight one";
  }
  // The reset round was played to its end: as long as the straight one, with its winner.
  EXPECT_EQ(jumped[3].hash.size(), straight[0].hash.size());
  const std::vector<std::string> rounds = e2e_game::Events(lines, "round");
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0], e2e_game::Events(recorded, "round")[0]);
}

// The title's quit question: NO (where the box opens) goes back to the title, YES ends the game
// with exit code 0 before the script's last wait, which would otherwise run out (code 3).
TEST(AcceptanceQuit, TheQuitBoxAnsweredNoThenYesEndsTheGameWithCodeZero) {
  const fs::path game = e2e_game::FreshGame("quit");
  ASSERT_EQ(e2e_game::RunGame(game, e2e_game::Script("quit_box.txt"), "quit.jsonl"), 0)
      << vt::test::ReadFile("quit.jsonl");
  const std::vector<std::string> lines = e2e_game::Lines("quit.jsonl");
  // Two boxes, each asked on the title: the first closed with NO, or the second would not open.
  std::vector<std::string> boxes;
  for (const std::string& l : e2e_game::Events(lines, "message"))
    if (!e2e_game::Field(l, "box").empty()) boxes.push_back(e2e_game::Field(l, "box"));
  EXPECT_EQ(boxes, (std::vector<std::string>{"Quit the game?", "Quit the game?"}))
      << vt::test::ReadFile("quit.jsonl");
  std::vector<int> scenes;
  for (const std::string& l : e2e_game::Events(lines, "scene"))
    if (e2e_game::Field(l, "enter") == "1") scenes.push_back(std::stoi(e2e_game::Field(l, "id")));
  EXPECT_EQ(scenes, std::vector<int>{2});
  EXPECT_TRUE(e2e_game::Events(lines, "script").empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"event\":\"exit\",\"code\":0}"), std::string::npos) << lines.back();
}

}  // namespace
