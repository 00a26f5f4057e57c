// A host whose game ends while it is in its player room, on real game processes meeting through a
// vantorel-lobbyd child on 127.0.0.1: Ann creates the room, Bob joins it through QUICK MATCH, and
// once both are in the room (before any battle, or back in it after one) the test ends Ann's game.
// Ended cleanly (SIGTERM, as the window's close does), her game closes the room on its way out as
// its player's close does, and Bob's room tells him at once that the room was closed (31), never
// that the host stopped responding (29). Killed outright (SIGKILL), her game says nothing, and Bob
// is told 29 once her silence reaches his room's bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "game_processes.h"
#include "room_scripts.h"

namespace host_quits_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::rooms;

constexpr std::chrono::seconds kGiveUp(300);

struct Row {
  const char* name;
  bool afterBattle;  // the two fight a battle first and are back in the room
  int signal;
  const char* told;     // Bob's message
  const char* notTold;  // the other end of a room, which he must not be shown
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row kRows[] = {
    {"TerminatedInTheRoomAfterABattle", true, SIGTERM, "31", "29"},
    {"TerminatedInTheRoomBeforeAnyBattle", false, SIGTERM, "31", "29"},
    {"KilledInTheRoomBeforeAnyBattle", false, SIGKILL, "29", "31"},
};

// Whether the report's room screen has started `times` times and shows the member in `slot`
// present and at the room's step (not away) since the last start.
bool InRoomWith(const std::string& report, int times, int slot) {
  const std::string start = "\"class\":\"CSteamNetSeqPlayerRoom\"";
  size_t at = std::string::npos;
  for (int i = 0; i < times; ++i) {
    at = report.find(start, at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return false;
  }
  bool present = false;
  for (const std::string& line :
       LinesWith(report.substr(at), "\"event\":\"net_room\",\"slot\":" + std::to_string(slot) + ","))
    present = ReportText(line, "present") == "1" && ReportText(line, "away") == "0";
  return present;
}

class HostQuits : public ::testing::TestWithParam<Row> {};

TEST_P(HostQuits, TheGuestInTheRoomIsToldWhatBecameOfIt) {
  const Row& row = GetParam();
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const auto started = Clock::now();
  const double cpuBefore = ProcessorSeconds();
  std::string annScript = CreateRoomScript(0) + WaitLog("player room: slot 1 message -1 seat ");
  std::string bobScript = kQuickJoin + WaitLog("player room: slot 0 message -1 seat ");
  if (row.afterBattle) {
    annScript += "frames 180\n" + kDecide + NetBattleScript(true, true);
    bobScript += "frames 180\n" + kDecide + NetBattleScript(false, true);
  }
  // Ann stays in her room until the test ends her game; Bob goes on once his room has ended.
  annScript += "frames 100000000\nquit\n";
  bobScript += EndedToMainMenu("31 29");
  auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), bobScript, {"--unpaced"}, kRecorded);
  // Both in the room, each showing the other there: Ann's game is ended between battles.
  const int rooms = row.afterBattle ? 2 : 1;
  ASSERT_TRUE(WaitFor(
      [&] {
        return InRoomWith(vt::test::ReadFile("Ann.jsonl"), rooms, 1) &&
               InRoomWith(vt::test::ReadFile("Bob.jsonl"), rooms, 0);
      },
      kGiveUp))
      << Story(vt::test::ReadFile("Ann.jsonl")) << Story(vt::test::ReadFile("Bob.jsonl"));
  // Bob's report from here on is what became of the room.
  const size_t bobBefore = vt::test::ReadFile("Bob.jsonl").size();
  const auto signalled = Clock::now();
  ann->signal(row.signal);
  const int annExit = ann->wait(kGiveUp.count());
  auto shown = [&] {
    const std::string after = vt::test::ReadFile("Bob.jsonl").substr(bobBefore);
    return !LinesWith(after, "\"event\":\"net_message\",\"id\":31,").empty() ||
           !LinesWith(after, "\"event\":\"net_message\",\"id\":29,").empty();
  };
  WaitFor(shown, kGiveUp);
  const double toldAfter = std::chrono::duration<double>(Clock::now() - signalled).count();
  const int bobExit = bob->wait(kGiveUp.count());
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string bobReport = vt::test::ReadFile("Bob.jsonl");
  const std::string bobAfter = bobReport.substr(std::min(bobBefore, bobReport.size()));

  // Where Bob learnt that the room closed (the host's notice), and the message he was shown.
  const std::vector<std::string> departures = LinesWith(bobAfter, "\"event\":\"net_departure\"");
  const std::vector<std::string> toldLines =
      LinesWith(bobAfter, "\"event\":\"net_message\",\"id\":" + std::string(row.told) + ",");
  const long toldAt = toldLines.empty() ? -1 : std::stol(ReportText(toldLines.front(), "frame"));
  const long learntAt = departures.empty() ? -1 : std::stol(ReportText(departures.front(), "frame"));
  std::printf(
      "[ row ] %s: Bob shown %s %.1f s after the signal (his frame %ld, the room's close learnt at %ld); "
      "exits Ann %d Bob %d; wall %.1f s, %.2f of a core\n",
      row.name, row.told, toldAfter, toldAt, learntAt, annExit, bobExit,
      std::chrono::duration<double>(Clock::now() - started).count(),
      (ProcessorSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - started).count());

  EXPECT_EQ(bobExit, 0) << Story(bobReport);
  // Bob played the battle there was, and was told once how the room ended, the other end never.
  EXPECT_EQ(BattleRoles(bobReport).size(), row.afterBattle ? 1u : 0u) << Story(bobReport);
  const std::vector<std::string> messages = Values(bobAfter, "net_message", "id");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), row.told), 1) << Story(bobReport);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), row.notTold), 0) << Story(bobReport);
  // OK on it leads from the room to PLAYER MATCH.
  const std::vector<std::string> screens = Values(bobAfter, "net_seq_start", "class");
  EXPECT_FALSE(screens.empty() || screens.front() != "CSteamNetSeqPlayerTop") << Story(bobReport);
  if (row.signal == SIGKILL) {
    // Nothing told Bob that the room closed: his room left it on the host's silence.
    EXPECT_TRUE(departures.empty() || ReportText(departures.front(), "rooms_closed") == "0")
        << Story(bobReport);
    return;
  }
  // Ann's game shut down cleanly and closed its room on the way; Bob's room learnt it from her
  // notice and told him in that frame or within a few.
  const std::string annTrace = vt::test::ReadFile("Ann.trace");
  EXPECT_EQ(annExit, 0) << Story(annReport);
  EXPECT_NE(annTrace.find("online: the hosted room is closed on the way out"), std::string::npos);
  EXPECT_NE(annTrace.find("# Shutdown: done"), std::string::npos);
  ASSERT_FALSE(departures.empty()) << Story(bobReport);
  EXPECT_EQ(ReportText(departures.front(), "rooms_closed"), "1") << departures.front();
  EXPECT_GE(toldAt, learntAt);
  EXPECT_LE(toldAt - learntAt, 5) << Story(bobReport);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostQuits, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace host_quits_e2e
