// Scripts that press while a worker thread of the game is busy (the boot logos while the common
// resources load, the VS screens while the characters load, the replay select while it lists its
// folder, replays, the arcade road's story and maps) give the same report on every unpaced run,
// byte for byte, however fast the threads run. The runs of one script go at once, so they share
// the machine and the threads' speeds differ from run to run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/e2e_game.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

struct Road {
  const char* name;
  const char* script;
  const char* replay;     // played from the first frame (`--play-replay`), a file of the sample folder
  const char* lastScene;  // the scene whose entry the report must show (the script ran its course)
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.script; }

// Runs of each script: VT_SAME_REPORT_RUNS, or 3.
int Runs() {
  const char* text = std::getenv("VT_SAME_REPORT_RUNS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n >= 2 ? n : 3;
}

class SameReport : public testing::TestWithParam<Road> {};

TEST_P(SameReport, EveryRunOfAScriptThatPressesWhileThreadsWorkReportsTheSameBytes) {
  const Road& road = GetParam();
  const int runs = Runs();
  std::vector<fs::path> games;
  for (int i = 0; i < runs; ++i)
    games.push_back(e2e_game::FreshGame(std::string(road.name) + std::to_string(i)));
  std::vector<int> exits(static_cast<size_t>(runs), -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      const std::string extra =
          road.replay[0] != '\0'
              ? "--play-replay '" + (games[static_cast<size_t>(i)] / road.replay).string() + "'"
              : std::string();
      exits[static_cast<size_t>(i)] =
          e2e_game::RunGame(games[static_cast<size_t>(i)], e2e_game::Script(road.script),
                            "report" + std::to_string(i) + ".jsonl", extra);
    });
  for (std::thread& t : threads) t.join();
  const std::string first = vt::test::ReadFile("report0.jsonl");
  ASSERT_EQ(exits[0], 0) << first;
  EXPECT_NE(first.find("\"event\":\"scene\",\"id\":" + std::string(road.lastScene) + ",\"enter\":1"),
            std::string::npos)
      << first;
  for (int i = 1; i < runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(exits[static_cast<size_t>(i)], 0);
    const std::vector<std::string> a = e2e_game::Lines("report0.jsonl"),
                                   b = e2e_game::Lines("report" + std::to_string(i) + ".jsonl");
    if (a == b) continue;
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    ADD_FAILURE() << "the reports differ from line " << at + 1 << ":\n  " << (at < a.size() ? a[at] : "(end)")
                  << "\n  " << (at < b.size() ? b[at] : "(end)");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, SameReport,
    testing::Values(Road{"vs_screen", "presses_vs_screen.txt", "", "1"},
                    Road{"boot", "presses_boot.txt", "", "25"},
                    Road{"attract", "presses_attract.txt", "", "1"},
                    Road{"replay", "presses_replay.txt", "", "5"},
                    Road{"playback", "presses_playback.txt", "ReplayVS/sample_match.rep", "5"},
                    Road{"arcade", "presses_arcade.txt", "", "11"}),
    [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

}  // namespace
