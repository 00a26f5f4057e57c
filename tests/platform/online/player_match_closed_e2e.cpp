// A game closed in the middle of a player match's battle, through a vantorel-lobbyd child process
// on 127.0.0.1: the host (Ann) makes a room through CREATE ROOM, the guest (Bob) joins it through
// QUICK MATCH, both ready up, and one of the two games is ended by SIGTERM two seconds into the
// battle. The other game must learn it from what the leaving game and the service said (its leave
// message, the service's lobby-left event), not after the 300 frames of silence after which it
// would say "Another player stopped responding." (27), and tell its player at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "game_processes.h"
#include "room_scripts.h"

namespace player_match_closed_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::rooms;

struct Row {
  const char* closing;  // whose game is ended
  const char* told;     // the survivor's message
  const char* back;     // the network-menu screen its OK leads to
};

// The host that survives keeps its room: its opponent's seat emptied, "The match could not go on."
// (32), and back in the room, which it closes. The guest that survives has lost the room with its
// host: "The room was closed." (31), and PLAYER MATCH.
const Row kRows[] = {
    {"Bob", "32", "CSteamNetSeqPlayerRoom"},
    {"Ann", "31", "CSteamNetSeqPlayerTop"},
};

class PlayerMatchClosedMidBattle : public ::testing::TestWithParam<Row> {};

TEST_P(PlayerMatchClosedMidBattle, TheOtherGameLearnsAtOnce) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const Row row = GetParam();
  const std::string closing = row.closing;
  const std::string survivor = closing == "Bob" ? "Ann" : "Bob";
  // The survivor goes through the select into the battle and stands there until told.
  auto script = [&](const std::string& who) {
    const bool host = who == "Ann";
    std::string s = host ? CreateRoomScript(0) + WaitLog("player room: slot 1 message -1 seat ")
                         : kQuickJoin + WaitLog("player room: slot 0 message -1 seat ");
    s += "frames 180\n" + kDecide;
    if (who != survivor) return s + NetBattleScript(host, true);
    const std::string fight = NetBattleFight(host, true);
    s += fight.substr(0, fight.find("wait scene 2400 1\n") + 18) + "wait netmsg 100000 27 " + row.told +
         "\nframes 40\n" + kDecide;
    return s + (host ? WaitSequence("CSteamNetSeqPlayerRoom") + kCloseRoom
                     : WaitSequence("CSteamNetSeqPlayerTop") + "frames 60\npress pad1:b2 3\n" +
                           WaitSequence("CSteamNetSeqRoot") + kCancelToMainMenu);
  };
  auto ann = StartPlayer("Ann", service.address(), script("Ann"), {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor(
      [&] {
        return vt::test::ReadFile("Ann.jsonl").find(Started("CSteamNetSeqPlayerRoom")) != std::string::npos;
      },
      std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), script("Bob"), {"--unpaced"}, kRecorded);
  auto& leaving = closing == "Ann" ? ann : bob;
  auto& staying = closing == "Ann" ? bob : ann;
  ASSERT_TRUE(CloseTwoSecondsIntoBattle(*leaving, closing + ".jsonl"))
      << vt::test::ReadFile("Ann.jsonl") << vt::test::ReadFile("Bob.jsonl");
  EXPECT_EQ(staying->wait(300), 0) << vt::test::ReadFile(survivor + ".jsonl");
  const std::string report = vt::test::ReadFile(survivor + ".jsonl");
  const std::vector<std::string> messages = Values(report, "net_message", "id");
  ASSERT_FALSE(messages.empty()) << report;
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "27"), 0) << report;
  const std::string told = "\"event\":\"net_message\",\"id\":" + std::string(row.told) + ",";
  const std::vector<std::string> toldLines = LinesWith(report, told);
  ASSERT_EQ(toldLines.size(), 1u) << report;
  // Told on the survivor's own clock: its message comes in the frame it was told of the departure
  // (by the leaving game's notice or the service's lobby), or at most a few frames after. How long the
  // leaving game and the service took to say it is their processor time on this machine; it only has
  // to come before the survivor's 300 frames of silence (no message 27, above).
  const std::vector<std::string> hashes = LinesWith(report, "\"net_hash\"");
  ASSERT_FALSE(hashes.empty());
  const long lastBattleFrame = std::stol(ReportText(hashes.back(), "frame"));
  const std::vector<std::string> departures = LinesWith(report, "\"event\":\"net_departure\"");
  ASSERT_FALSE(departures.empty()) << report;
  const std::string counted = survivor == "Ann" ? "members_left" : "rooms_closed";
  EXPECT_EQ(ReportText(departures.front(), counted), "1") << departures.front();
  const long learntAt = std::stol(ReportText(departures.front(), "frame"));
  const long toldAt = std::stol(ReportText(toldLines.front(), "frame"));
  ASSERT_GE(learntAt, lastBattleFrame) << report;
  EXPECT_GE(toldAt, learntAt) << report;
  EXPECT_LE(toldAt - learntAt, 5) << "the survivor told it " << toldAt - learntAt
                                  << " frames after it learnt it";
  std::printf("%s closed: %s learnt it %ld frames after its last battle frame and told %s %ld frames later\n",
              closing.c_str(), survivor.c_str(), learntAt - lastBattleFrame, row.told, toldAt - learntAt);
  // OK leads back to the network menu's screen for it.
  EXPECT_GT(FrameAfter(report, Started(row.back), toldAt), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerMatchClosedMidBattle, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.closing) + "Closes";
                         });

}  // namespace
}  // namespace player_match_closed_e2e
