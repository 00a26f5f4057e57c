// Two game processes meet in a player room through a vantorel-lobbyd child on 127.0.0.1, ready up,
// and both quit in the middle of the match: on the character select, or on the VS screen. Neither
// battle nor room has ended, yet each report closes with the game's `net_drops` line, after the
// screen it quit on and before its exit. A host that quits closes its room on the way out: a guest
// still running then may be told so (31), its room ended there, and its drops line written then.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "game_processes.h"

namespace match_left_report_e2e {
namespace {

using namespace vt::online::game_processes;

struct QuitRow {
  const char* what;
  const char* part;  // each player's script from its ready press on
  int scene;         // the screen it quits on
};

void PrintTo(const QuitRow& row, std::ostream* out) { *out << row.what; }

class MatchLeftReport : public ::testing::TestWithParam<QuitRow> {};

TEST_P(MatchLeftReport, AGameThatQuitsMidMatchStillWritesItsDrops) {
  const QuitRow& row = GetParam();
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const NetMatchRun run = PlayNetMatch(service, 1, "Ann", "Bob", [&](bool) { return std::string(row.part); });
  ASSERT_TRUE(run.hostInRoom) << vt::test::ReadFile("Ann.jsonl");
  for (const char* name : {"Ann", "Bob"}) {
    SCOPED_TRACE(name);
    const std::string report = vt::test::ReadFile(std::string(name) + ".jsonl");
    const std::vector<std::string> lines = LinesWith(report, "\"event\"");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(ReportText(lines.back(), "event"), "exit");
    EXPECT_EQ(ReportText(lines.back(), "code"), "0") << vt::test::ReadFile(std::string(name) + ".trace");
    // No battle ended: the one drops line is the room's, written as the game ended, or, for a
    // guest whose host quit first, as the host's close ended its room.
    const std::vector<std::string> drops = LinesWith(report, "\"event\":\"net_drops\"");
    ASSERT_EQ(drops.size(), 1u) << report;
    EXPECT_EQ(ReportText(drops[0], "at"), "room");
    const auto at = std::find(lines.begin(), lines.end(), drops[0]);
    std::string sceneThen;
    for (auto line = lines.begin(); line != at; ++line)
      if (ReportText(*line, "event") == "scene") sceneThen = ReportText(*line, "id");
    EXPECT_EQ(sceneThen, std::to_string(row.scene));
    if (report.find("\"event\":\"net_message\",\"id\":31,") == std::string::npos) {
      EXPECT_EQ(at + 2, lines.end()) << "the line comes last before the exit";
    } else {
      EXPECT_EQ(std::string(name), "Bob") << "only the guest is told the room closed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, MatchLeftReport,
    ::testing::Values(
        QuitRow{"select", "wait scene 4000 20\nframes 60\nquit\n", 20},
        // The select decided by taps until the VS screen (a show of over nine seconds), as
        // a menu match's players do.
        QuitRow{"vs", "wait scene 4000 20\nframes 220\nwait scene 2400 8 tap pad1:b1 30\nframes 60\nquit\n",
                8}),
    [](const ::testing::TestParamInfo<QuitRow>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace match_left_report_e2e
