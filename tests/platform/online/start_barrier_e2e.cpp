// A battler of a player room that keeps talking but never reaches the start barrier, on real game
// processes meeting through a vantorel-lobbyd child on 127.0.0.1: Ann hosts and fights, Dee (a
// member played by the test, member_client.h) takes the other seat, follows the road to the
// battle's preparation and never reports its count, and Bob watches without a seat. Ann's start
// barrier runs out: she gives the match up (her trace says so), nobody is dropped, and both games
// are told 32 and are back in the room, members still. Ann and Bob share a pace group: the
// barriers they count are frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game_processes.h"
#include "member_client.h"
#include "online/peer_waits.h"
#include "room_scripts.h"

namespace start_barrier_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::member_client;
using namespace vt::online::rooms;

// The give-up of the test's waits on the games: far above what they take to reach the event.
constexpr std::chrono::seconds kGiveUp(300);

// The messages a game showed, in order.
std::vector<std::string> Messages(const std::string& report) { return Values(report, "net_message", "id"); }
size_t Count(const std::vector<std::string>& v, const std::string& what) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), what));
}

// The frame of the first report line holding `what`; -1 if none.
long FirstFrame(const std::string& report, const std::string& what) {
  const std::vector<std::string> lines = LinesWith(report, what);
  return lines.empty() ? -1 : std::stol(ReportText(lines.front(), "frame"));
}

// The message that the match was given up (or that the room is gone), its OK, and back in the
// room (scene 100) within a wait far past the way back.
const std::string kToldAndBack = "wait netmsg 200000 32 31\nframes 40\n" + kDecide + "wait scene 3000 100\n";

TEST(StartBarrier, ABattlerThatTalksButNeverReachesItHasTheMatchGivenUpForEveryMember) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  // Ann readies once Bob is in the room without a seat (Dee took the other one first); her select
  // ends at the battle scene, where she waits at her start barrier.
  const std::string toBattle = NetSelectScript(false, true);
  const std::string annScript = CreateRoomScript(0) + WaitLog("player room: slot 2 message -1 seat 2 ") +
                                "frames 60\n" + kDecide + toBattle + kToldAndBack +
                                "frames 100000000\nquit\n";
  // Bob, back in the room, waits until his own row shows him there (Ann had taken his count, so her
  // table had him at the battle's step), within a wait far past the room state's period.
  const std::string bobScript = kQuickJoin + kToldAndBack +
                                "wait log 1200 player room: slot 2 message -1 seat 2 ready 0 away 0\n" +
                                "frames 60\nquit\n";
  auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  LobbyMember dee(service, "Dee", Conduct::kFightsShortOfBarrier);
  ASSERT_TRUE(dee.loggedOn());
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"slot\":1,\"present\":1"); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), bobScript, {"--unpaced"}, kRecorded);
  const int bobExit = bob->wait(kGiveUp.count());
  ann->signal(SIGTERM);
  const int annExit = ann->wait(kGiveUp.count());
  dee.Stop();
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string bobReport = vt::test::ReadFile("Bob.jsonl");
  const std::string annTrace = vt::test::ReadFile("Ann.trace");
  const MemberLog log = dee.log();
  // Ann's frames from her battle scene to her message: her start barrier, and the sequence's frame.
  const long barrier = FirstFrame(annReport, "\"event\":\"scene\",\"id\":1,\"enter\":1");
  const long told = FirstFrame(annReport, "\"event\":\"net_message\",\"id\":32,");
  std::string deeRows;
  for (const std::string& row : RowChanges(annReport, 1)) deeRows += " [" + row + "]";
  std::printf(
      "[ row ] Ann's battle scene at her frame %ld, message 32 at %ld (%ld frames); Dee acknowledged %zu "
      "setups, saw %d given-up states, dropped %d; her rows on Ann's screen:%s\n",
      barrier, told, told - barrier, log.acknowledged.size(), log.givenUpStates, log.dropped ? 1 : 0,
      deeRows.c_str());
  EXPECT_EQ(bobExit, 0) << vt::test::ReadFile("Bob.trace");
  EXPECT_EQ(annExit, 0) << annTrace;

  // Dee followed the road to the battle's preparation and stayed there.
  EXPECT_EQ(log.acknowledged, (std::vector<uint16_t>{2, 3, 4}));
  // Ann gave the match up at her barrier's bound: no battle frame ran anywhere.
  EXPECT_NE(annTrace.find("road: a battler did not follow; the match is given up"), std::string::npos)
      << annTrace;
  EXPECT_TRUE(NetFrames(annReport).empty());
  EXPECT_TRUE(NetFrames(bobReport).empty());
  ASSERT_GE(barrier, 0) << annReport;
  ASSERT_GE(told, 0) << annReport;
  // Her barrier counts from her battle start, whose orders to the service take a few frames (2 s
  // at most here); the message comes in the frame after the tick's frame 901.
  EXPECT_GT(told - barrier, static_cast<long>(kNetGoWaitFrames) + 1);
  EXPECT_LE(told - barrier, static_cast<long>(kNetGoWaitFrames) + 120);
  // Every member was told and stays: both games shown 32 and nothing that leaves a room, back in
  // it; Dee heard the give-up and was never dropped; on Ann's screen neither row went before Bob quit.
  for (const std::string* report : {&annReport, &bobReport}) {
    const std::vector<std::string> messages = Messages(*report);
    EXPECT_EQ(Count(messages, "32"), 1u) << *report;
    for (const char* id : {"27", "28", "29", "30", "31"}) EXPECT_EQ(Count(messages, id), 0u) << id;
    EXPECT_EQ(Values(*report, "net_seq_start", "class").back(), "CSteamNetSeqPlayerRoom");
  }
  EXPECT_GT(log.givenUpStates, 0);
  EXPECT_FALSE(log.dropped);
  EXPECT_EQ(deeRows.find("gone"), std::string::npos) << annReport;
  const std::vector<std::string> bobs = RowChanges(annReport, 2);
  ASSERT_FALSE(bobs.empty()) << annReport;
  EXPECT_LE(std::count(bobs.begin(), bobs.end(), "gone"), 1);
  EXPECT_NE(bobs.front(), "gone");
}

}  // namespace
}  // namespace start_barrier_e2e
