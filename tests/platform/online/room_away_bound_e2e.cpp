// The room's wait for a member away from it ends at its bound whatever the member sends, on real
// game processes meeting through a vantorel-lobbyd child on 127.0.0.1. Ann hosts (capacity 3, one
// win) and Bob joins; while their first battle runs a member played by the test (member_client.h)
// joins and watches it as a late watcher does, asking for the battle's input (step 7), and
// acknowledges the last battlers whenever the host asks, as a watcher must within its own bound.
// Back in the room it passes the seat the rotation gave it (the loser's, so that Ann and Bob fight
// again), and then holds the next battle:
// - moving itself between the watchers' steps, BackToRoom (step 9) and a request for the finished
//   battle's input (step 7), every half second or every five seconds;
// - the same, asking to join again at once each time it is dropped (taken back while the next
//   battle runs, it watches that one and holds the one after);
// - as an ordinary member would: it stays at step 7 until Ann shows a preset message 50 s (3,000
//   of her frames) after her press, then sends BackToRoom and stays at step 9;
// - moving between the steps as in the first row, until Ann kicks it.
// Ann and Bob press READY once each as soon as they are back in the room: Ann once her room shows
// the member away, Bob once his shows her press. The host drops the member kNetPressesWaitFrames after
// both presses began to wait, on its own frame clock, and the kept presses start the next battle
// with no second press; a KICK ends the wait at once. Every battle has one state on both games
// every frame.
//
// A press the room keeps shows as the ready mark: the first frame the host's room shows both
// battlers ready is the frame both presses began to wait. The drop's frame is held from both sides
// against it (no earlier than the bound after it, no later than one frame more), and so is the
// count the host's drop line gives.
#include <gtest/gtest.h>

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

namespace room_away_bound_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::member_client;
using namespace vt::online::rooms;

constexpr std::chrono::seconds kGiveUp(300);
constexpr long kBound = kNetPressesWaitFrames;

// Ann's frames from her ready press to the preset that tells the staying member to move on.
constexpr int kStaysAtSevenFrames = 3000;
// The frames Ann waits after her press before she kicks the member.
constexpr int kKickAfterFrames = 600;
// Frames from the end of the room's wait (the drop or the kick) to the next battle's select: the
// room's own way out to it, with no press in between.
constexpr long kToSelectFrames = 60;
// A script's wait for the next battle's select: well past the bound, so that a room that never
// ends its wait is given up by the scripts (exit 3).
const std::string kToNextSelect = "wait scene 9000 20\n";

struct Row {
  const char* name;
  Conduct conduct;
  int periodMs = 500;  // between a moving member's step messages
  int battles = 2;     // battles Ann and Bob play; the member holds each wait between two
  bool kick = false;   // Ann kicks the member while both presses wait
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

long FrameOf(const std::string& line) { return std::stol(ReportText(line, "frame")); }
// The frame of the first line of `report` from frame `from` on that holds `what`; -1 if none.
long FirstFrom(const std::string& report, const std::string& what, long from) {
  for (const std::string& line : LinesWith(report, what))
    if (const long f = FrameOf(line); f >= from) return f;
  return -1;
}
std::string FirstLineFrom(const std::string& report, const std::string& what, long from) {
  for (const std::string& line : LinesWith(report, what))
    if (FrameOf(line) >= from) return line;
  return {};
}

// One wait of the host's room between two battles, in the host's frames.
struct Wait {
  long back = -1;     // its first room frame after the battle's result
  long pressed = -1;  // the first frame its room showed both battlers ready (kept presses show so)
  long drop = -1;     // the member's drop, -1 if none
  long counted = -1;  // the frames the drop line says it counted
  long kicked = -1;   // the member's row gone by the kick
  long select = -1;   // the next battle's select
  std::string dropLine;
};

// The waits after each battle but the last, as the host's report shows them.
std::vector<Wait> WaitsOf(const std::string& report, int battles) {
  std::vector<Wait> out;
  const std::vector<std::string> results = LinesWith(report, "\"event\":\"match\"");
  for (int b = 0; b + 1 < battles && b < static_cast<int>(results.size()); ++b) {
    Wait w;
    w.back = FirstFrom(report, "\"event\":\"net_room\",", FrameOf(results[b]));
    if (w.back < 0) break;
    w.select = FirstFrom(report, "\"event\":\"scene\",\"id\":20,\"enter\":1", w.back);
    const long end = w.select < 0 ? 1L << 40 : w.select;
    bool ready[2] = {};
    for (const std::string& line : LinesWith(report, "\"event\":\"net_room\",\"slot\":")) {
      const long f = FrameOf(line);
      const int slot = std::stoi(ReportText(line, "slot"));
      if (f < w.back || f > end || slot > 1) continue;
      ready[slot] = ReportText(line, "present") == "1" && ReportText(line, "ready") == "1";
      if (ready[0] && ready[1]) {
        w.pressed = f;
        break;
      }
    }
    w.dropLine = FirstLineFrom(report, "\"text\":\"room: member 2 ", w.back);
    if (!w.dropLine.empty() && FrameOf(w.dropLine) <= end) {
      w.drop = FrameOf(w.dropLine);
      const std::string text = ReportText(w.dropLine, "text");
      const size_t at = text.find(" for ");
      if (at != std::string::npos) w.counted = std::stol(text.substr(at + 5));
    } else {
      w.dropLine.clear();
    }
    const long gone = FirstFrom(report, "\"slot\":2,\"present\":0", w.back);
    if (gone >= 0 && gone <= end && w.drop < 0) w.kicked = gone;
    out.push_back(w);
  }
  return out;
}

class RoomAwayBound : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_FALSE(service.address().empty()) << service.readyLine(); }
  LobbyService service;
};

TEST_P(RoomAwayBound, TheKeptPressesStartTheNextBattleAtTheBoundWhateverTheMemberSends) {
  const Row& row = GetParam();
  const auto started = Clock::now();
  const double cpuBefore = ProcessorSeconds();
  // Ann readies once Bob is in, and after each battle 60 frames after her room shows the member
  // away; Bob, after each battle, 60 frames after his room shows her press. Each presses once a
  // battle.
  std::string annScript = CreateRoomScript(0) + WaitLog("player room: slot 1 message -1 seat ") +
                          "frames 180\n" + kDecide + NetBattleScript(true, true);
  std::string bobScript = kQuickJoin + WaitLog("player room: slot 0 message -1 seat ") + "frames 180\n" +
                          kDecide + NetBattleScript(false, true);
  for (int b = 1; b < row.battles; ++b) {
    annScript += WaitLog("player room: slot 2 message -1 seat 2 ready 0 away 1") + "frames 60\n" + kDecide;
    if (row.conduct == Conduct::kWatcherStays)
      annScript += "frames " + std::to_string(kStaysAtSevenFrames) + "\n" + SendPreset(1);
    if (row.kick) annScript += "frames " + std::to_string(kKickAfterFrames) + "\n" + KickRow(2);
    annScript += kToNextSelect + NetBattleScript(true, true);
    bobScript += WaitLog("player room: slot 0 message -1 seat 2 ready 1 away 0") + "frames 60\n" + kDecide +
                 kToNextSelect + NetBattleScript(false, true);
  }
  annScript += "frames 60\nquit\n";
  bobScript += "frames 60\nquit\n";
  auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), bobScript, {"--unpaced"}, kRecorded);
  // The member comes once the first battle runs: it joins as a late watcher.
  ASSERT_TRUE(
      WaitFor([] { return Reported("Ann.jsonl", "\"event\":\"scene\",\"id\":1,\"enter\":1"); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  LobbyMember member(service, "Dee", row.conduct, std::chrono::milliseconds(row.periodMs));
  ASSERT_TRUE(member.loggedOn());
  const int bobExit = bob->wait(kGiveUp.count());
  const int annExit = ann->wait(kGiveUp.count());
  member.Stop();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpu = ProcessorSeconds() - cpuBefore;
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string bobReport = vt::test::ReadFile("Bob.jsonl");
  const MemberLog log = member.log();

  // The figures first, whatever became of the run.
  const std::vector<Wait> waits = WaitsOf(annReport, row.battles);
  for (size_t i = 0; i < waits.size(); ++i) {
    const Wait& w = waits[i];
    const long end = w.drop >= 0 ? w.drop : w.kicked >= 0 ? w.kicked : w.select;
    std::printf(
        "[ wait ] %s after battle %zu: back %ld, both ready %ld, drop %ld (counted %ld), kick %ld, select "
        "%ld: "
        "%ld frames from both presses to the wait's end\n",
        row.name, i, w.back, w.pressed, w.drop, w.counted, w.kicked, w.select,
        end >= 0 && w.pressed >= 0 ? end - w.pressed : -1);
    if (!w.dropLine.empty()) std::printf("[ wait ] %s\n", ReportText(w.dropLine, "text").c_str());
  }
  std::printf(
      "[ member ] admitted %d, drops %d, join requests %d, input requests %d, BackToRoom %d, acks %d, seats "
      "passed %d\n",
      log.admitted ? 1 : 0, log.drops, log.joinRequests, log.inputRequests, log.backToRoom, log.battlerAcks,
      log.seatPasses);
  std::printf("[ row ] %s: exits Ann %d Bob %d, wall %.1f s, cpu %.1f s (%.2f of a core)\n", row.name,
              annExit, bobExit, seconds, cpu, cpu / seconds);

  EXPECT_EQ(bobExit, 0) << Story(bobReport);
  EXPECT_EQ(annExit, 0) << Story(annReport);
  // The member really was a watcher that held the room: it asked for the battle's input,
  // acknowledged the last battlers, and moved to step 9 (once, or again and again).
  EXPECT_TRUE(log.ticketHeld);
  EXPECT_GT(log.inputRequests, 0);
  EXPECT_GT(log.battlerAcks, 0);
  if (row.conduct == Conduct::kWatcherStays) {
    EXPECT_EQ(log.backToRoom, 1);
  } else {
    EXPECT_GT(log.backToRoom, 1);
  }

  // Every battle ran, with one state on both games every frame.
  const auto annFrames = NetFrames(annReport);
  EXPECT_GT(annFrames.size(), 600u * row.battles);
  EXPECT_EQ(annFrames, NetFrames(bobReport));
  EXPECT_EQ(Values(annReport, "match", "winner").size(), static_cast<size_t>(row.battles));
  EXPECT_EQ(Values(annReport, "match", "winner"), Values(bobReport, "match", "winner"));

  ASSERT_EQ(waits.size(), static_cast<size_t>(row.battles - 1)) << Story(annReport);
  for (size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "the wait after battle " << i);
    const Wait& w = waits[i];
    ASSERT_GE(w.pressed, 0) << "both presses never waited\n" << Story(annReport);
    ASSERT_GE(w.select, 0) << "the next battle never started\n" << Story(annReport);
    if (row.kick) {
      // The kick ended the wait within the bound, nobody was dropped before it, and the battle
      // started from the kept presses in the frames after.
      EXPECT_EQ(w.drop, -1) << w.dropLine;
      ASSERT_GE(w.kicked, 0) << Story(annReport);
      EXPECT_LT(w.kicked, w.pressed + kBound);
      EXPECT_LE(w.select - w.kicked, kToSelectFrames);
      continue;
    }
    // Dropped at the bound counted from both presses on the host's clock, neither before nor
    // after it, by its own count and by its room's frames.
    ASSERT_GE(w.drop, 0) << "never dropped\n" << Story(annReport);
    EXPECT_GE(w.drop - w.pressed, kBound) << w.dropLine;
    EXPECT_LE(w.drop - w.pressed, kBound + 1) << w.dropLine;
    EXPECT_GE(w.counted, kBound) << w.dropLine;
    EXPECT_LE(w.counted, kBound + 1) << w.dropLine;
    // A member that stays moved from step 7 to step 9 on Ann's preset, and was dropped there: the
    // step it changed did not start the count again.
    if (row.conduct == Conduct::kWatcherStays) {
      EXPECT_NE(w.dropLine.find("step 9"), std::string::npos) << w.dropLine;
    }
    // The kept presses started the battle at once.
    EXPECT_GE(w.select, w.drop);
    EXPECT_LE(w.select - w.drop, kToSelectFrames);
  }
  // Each wait's drop reached the member; the one that asks again was taken back each time.
  if (!row.kick) {
    EXPECT_EQ(log.drops, row.battles - 1);
  }
  if (row.conduct == Conduct::kWatcherRejoins) {
    EXPECT_GE(log.acceptedAfterDrop, row.battles - 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RoomAwayBound,
    ::testing::Values(Row{"AlternatesEveryHalfSecond", Conduct::kWatcherAlternates, 500},
                      Row{"AlternatesEveryFiveSeconds", Conduct::kWatcherAlternates, 5000},
                      Row{"RejoinsAndAlternatesAgain", Conduct::kWatcherRejoins, 500, 3},
                      Row{"StaysAtSevenThenAtNine", Conduct::kWatcherStays},
                      Row{"KickedWhileAlternating", Conduct::kWatcherAlternates, 500, 2, true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace room_away_bound_e2e
