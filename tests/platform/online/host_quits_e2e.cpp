// A host whose game goes while members are in its player room, on real game processes meeting
// through a vantorel-lobbyd child on 127.0.0.1: Ann creates the room, Bob joins it through QUICK
// MATCH (and, in some rows, Cat after him, who holds no seat and watches), and the test ends or
// stops Ann's game at one step of the members' road: in the room (before any battle, or back in
// it after one), in the middle of a battle, or on her after-battle screen while the members are
// on theirs or on their way back to the room. Every member reads one message, the same wherever it
// is on its road:
// - ended cleanly (SIGTERM, as the window's close does), her game closes the room on its way out
//   as its player's close does: the room was closed (31), at once, never that the host stopped
//   responding (29);
// - killed outright (SIGKILL), her game says nothing; the service closes her lobby with her
//   connection and says that its owner went away: the host stopped responding (29), at once;
// - stopped (SIGSTOP) on her after-battle screen, her room still exists: the members' rooms wait
//   for her while they are on the after-battle screens themselves, and once back in the room they
//   tell her silence (29), never a close (31). She stays stopped until both were told (13 s at
//   least) and then goes back to her room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game_processes.h"
#include "room_scripts.h"

namespace host_quits_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::rooms;

constexpr std::chrono::seconds kGiveUp(300);

// Where on the members' road the host goes: on its after-battle screen as the members reach
// theirs, or once their after-match has handed the match back to the room while they still watch
// their winner screens.
enum class Step {
  kRoomBeforeBattle,
  kRoomAfterBattle,
  kMidBattle,
  kAfterBattleScreen,
  kWinnerScreenHandedBack
};

struct Row {
  const char* name;
  Step step;
  int signal;    // SIGTERM, SIGKILL, or SIGSTOP (stopped for a while, then going on)
  bool watcher;  // Cat joins too and watches the battle without a seat
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The message each way gives, and the other end of a room, which nobody must be shown.
const char* Told(const Row& row) { return row.signal == SIGTERM ? "31" : "29"; }
const char* NotTold(const Row& row) { return row.signal == SIGTERM ? "29" : "31"; }
bool HasBattle(const Row& row) { return row.step != Step::kRoomBeforeBattle; }
bool OnTheAfterBattleScreen(const Row& row) {
  return row.step == Step::kAfterBattleScreen || row.step == Step::kWinnerScreenHandedBack;
}

const Row kRows[] = {
    {"TerminatedInTheRoomAfterABattle", Step::kRoomAfterBattle, SIGTERM, false},
    {"TerminatedInTheRoomBeforeAnyBattle", Step::kRoomBeforeBattle, SIGTERM, false},
    {"TerminatedOnTheAfterBattleScreen", Step::kAfterBattleScreen, SIGTERM, true},
    {"KilledInTheRoomBeforeAnyBattle", Step::kRoomBeforeBattle, SIGKILL, true},
    {"KilledMidBattle", Step::kMidBattle, SIGKILL, true},
    {"KilledOnTheAfterBattleScreen", Step::kAfterBattleScreen, SIGKILL, true},
    {"StoppedOnTheAfterBattleScreen", Step::kAfterBattleScreen, SIGSTOP, true},
    {"TerminatedWhileTheMembersWatchTheirHandedBackWinnerScreens", Step::kWinnerScreenHandedBack, SIGTERM,
     true},
    {"KilledWhileTheMembersWatchTheirHandedBackWinnerScreens", Step::kWinnerScreenHandedBack, SIGKILL, true},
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

// The messages that end a member's stay in a room: dropped by the room (26), another player
// silent (27), the opponent gone (28), the host silent (29), kicked (30), the room closed (31), the
// match given up (32).
const std::vector<std::string> kRoomEnds = {"26", "27", "28", "29", "30", "31", "32"};

// What a member's report says from the host's going on.
struct Member {
  explicit Member(const char* n) : name(n) {}
  const char* name;
  size_t before = 0;  // the report's size when the host went
  int exit = -1;
  std::string report, after;
  std::vector<std::string> ends;  // the room-ending messages shown after the host went, in order
  long toldAt = -1, learntAt = -1;
  std::string roomsClosed = "0", hostsLost = "0";

  std::string Path() const { return std::string(name) + ".jsonl"; }
  bool Told(const char* id) const {
    return !LinesWith(vt::test::ReadFile(Path()).substr(before),
                      "\"event\":\"net_message\",\"id\":" + std::string(id) + ",")
                .empty();
  }
  void Read(const char* told) {
    report = vt::test::ReadFile(Path());
    after = report.substr(std::min(before, report.size()));
    for (const std::string& id : Values(after, "net_message", "id"))
      if (std::find(kRoomEnds.begin(), kRoomEnds.end(), id) != kRoomEnds.end()) ends.push_back(id);
    const std::vector<std::string> toldLines =
        LinesWith(after, "\"event\":\"net_message\",\"id\":" + std::string(told) + ",");
    if (!toldLines.empty()) toldAt = std::stol(ReportText(toldLines.front(), "frame"));
    // Where it learnt of the host's going (the host's notice, or the service's lobby).
    const std::vector<std::string> departures = LinesWith(after, "\"event\":\"net_departure\"");
    if (!departures.empty()) {
      learntAt = std::stol(ReportText(departures.front(), "frame"));
      roomsClosed = ReportText(departures.back(), "rooms_closed");
      hostsLost = ReportText(departures.back(), "hosts_lost");
    }
  }
};

// Whether the service's "user list" shows `user` online; nothing when the answer has no line of
// the user (the admin client could not ask).
std::optional<bool> OnlineIn(const std::string& userList, uint64_t user) {
  std::istringstream lines(userList);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(std::to_string(user) + " ", 0) == 0) return line.ends_with(" online");
  return std::nullopt;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

class HostQuits : public ::testing::TestWithParam<Row> {};

TEST_P(HostQuits, EveryMemberIsToldWhatBecameOfTheRoomWhereverItIs) {
  const Row& row = GetParam();
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const auto started = Clock::now();
  const double cpuBefore = ProcessorSeconds();
  // Ann readies once her room lists everyone, Bob once he is in it; Cat only watches.
  const int lastSlot = row.watcher ? 2 : 1;
  std::string annScript =
      CreateRoomScript(0) + WaitLog("player room: slot " + std::to_string(lastSlot) + " message -1 seat ");
  std::string bobScript = kQuickJoin + WaitLog("player room: slot 0 message -1 seat ");
  std::string catScript = kQuickJoin + WaitLog("player room: slot 0 message -1 seat ");
  if (HasBattle(row)) {
    annScript += "frames 180\n" + kDecide;
    bobScript += "frames 180\n" + kDecide;
  }
  switch (row.step) {
    case Step::kRoomBeforeBattle:
      break;
    case Step::kRoomAfterBattle:
      annScript += NetBattleScript(true, true);
      bobScript += NetBattleScript(false, true);
      catScript += "wait scene 20000 1\nwait scene 20000 5\nwait scene 20000 100\n";
      break;
    case Step::kMidBattle:
      annScript += NetBattleFight(true, true);
      bobScript += NetSelectScript(false, true);
      catScript += "wait scene 20000 1\n";
      break;
    case Step::kAfterBattleScreen:
    case Step::kWinnerScreenHandedBack:
      // Ann stays on her winner screen: the test ends or stops her there. Bob lets his run out,
      // unpressed, and walks back to the room; Cat, who watches the battle a little behind the
      // battlers, may still be watching it. Where each is told is the host's going's to decide.
      annScript += NetBattleFight(true, true);
      bobScript += NetBattleFight(false, true) + "wait scene 9000 5\n";
      catScript += "wait scene 20000 1\n";
      break;
  }
  // Ann stays where she is until the test ends her; the members go on once their room has ended.
  annScript += "frames 100000000\nquit\n";
  bobScript += EndedToMainMenu("31 29");
  catScript += EndedToMainMenu("31 29");
  auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), bobScript, {"--unpaced"}, kRecorded);
  std::unique_ptr<Game> cat;
  if (row.watcher) {
    // Cat comes once Bob holds the second seat.
    ASSERT_TRUE(WaitFor([] { return InRoomWith(vt::test::ReadFile("Ann.jsonl"), 1, 1); }, kGiveUp))
        << Story(vt::test::ReadFile("Bob.jsonl"));
    cat = StartPlayer("Cat", service.address(), catScript, {"--unpaced"}, kRecorded);
  }
  std::vector<Member> members = {Member("Bob")};
  if (row.watcher) members.push_back(Member("Cat"));

  // The step at which Ann goes, as the reports show it.
  auto atTheStep = [&] {
    const std::string annReport = vt::test::ReadFile("Ann.jsonl");
    switch (row.step) {
      case Step::kRoomBeforeBattle:
      case Step::kRoomAfterBattle: {
        const int rooms = row.step == Step::kRoomAfterBattle ? 2 : 1;
        for (int slot = 1; slot <= lastSlot; ++slot)
          if (!InRoomWith(annReport, rooms, slot)) return false;
        for (const Member& m : members)
          if (!InRoomWith(vt::test::ReadFile(m.Path()), rooms, 0)) return false;
        return true;
      }
      case Step::kMidBattle:
        // Two seconds into the battle.
        return LinesWith(annReport, "\"net_hash\"").size() > 120;
      case Step::kAfterBattleScreen:
      case Step::kWinnerScreenHandedBack: {
        // Her winner screen, after the battle's result.
        const bool onHers = !LinesWith(annReport, "\"event\":\"match\"").empty() &&
                            FrameAfter(annReport, "\"event\":\"scene\",\"id\":5,\"enter\":1", 0) >= 0;
        if (!onHers || row.step == Step::kAfterBattleScreen) return onHers;
        // And the members' after-match done, their winner screens still up.
        for (const Member& m : members)
          if (vt::test::ReadFile(std::string(m.name) + ".trace")
                  .find("after-match: the match is handed back") == std::string::npos)
            return false;
        return true;
      }
    }
    return false;
  };
  // Given up, the service's counters tell whether it dropped or held back what the games sent.
  ASSERT_TRUE(WaitFor(atTheStep, kGiveUp))
      << Story(vt::test::ReadFile("Ann.jsonl")) << Story(vt::test::ReadFile("Bob.jsonl"))
      << service.admin("stats") << "\nAnn:" << vt::test::TailOf("Ann.trace", 60)
      << "\nBob:" << vt::test::TailOf("Bob.trace", 60);
  for (Member& m : members) m.before = vt::test::ReadFile(m.Path()).size();
  const size_t annBefore = vt::test::ReadFile("Ann.jsonl").size();
  if (OnTheAfterBattleScreen(row)) {
    // Ann was still on her winner screen: her room screen had not come back after the battle.
    const std::string annReport = vt::test::ReadFile("Ann.jsonl");
    const long result = FrameAfter(annReport, "\"event\":\"match\"", 0);
    EXPECT_LT(FrameAfter(annReport, Started("CSteamNetSeqPlayerRoom"), result), 0) << Story(annReport);
  }
  const uint64_t annId = service.userId("Ann");
  ASSERT_NE(annId, 0u) << service.admin("user list");
  const auto signalled = Clock::now();
  auto everyoneTold = [&] {
    return std::all_of(members.begin(), members.end(),
                       [&](const Member& m) { return m.Told("31") || m.Told("29"); });
  };
  int annExit = -1;
  double stoodFor = 0;
  // For a kill, on the test's clock from the signal: when her process was gone, and when the
  // service learnt of her end: after the last "user list" that showed her online was asked, and
  // by the time the first one without her was answered.
  double serviceHadHerAt = 0, serviceSawHerGoBy = -1, goneAfter = -1;
  if (row.signal == SIGKILL) {
    ann->signal(SIGKILL);
    WaitFor(
        [&] {
          const double now = std::chrono::duration<double>(Clock::now() - signalled).count();
          if (goneAfter < 0 && !ann->running()) goneAfter = now;
          if (serviceSawHerGoBy < 0) {
            const std::optional<bool> online = OnlineIn(service.admin("user list"), annId);
            const double answered = std::chrono::duration<double>(Clock::now() - signalled).count();
            if (online == true)
              serviceHadHerAt = now;
            else if (online == false)
              serviceSawHerGoBy = answered;
          }
          return serviceSawHerGoBy >= 0 && goneAfter >= 0 && everyoneTold();
        },
        kGiveUp);
    annExit = ann->wait(kGiveUp.count());
  } else if (row.signal == SIGSTOP) {
    // Her room still exists; she stays stopped until every member was told, and 13 s at least.
    ann->Freeze();
    WaitFor([&] { return everyoneTold() && Clock::now() >= signalled + std::chrono::seconds(13); }, kGiveUp);
    stoodFor = std::chrono::duration<double>(Clock::now() - signalled).count();
    ann->signal(SIGCONT);
  } else {
    ann->signal(row.signal);
    annExit = ann->wait(kGiveUp.count());
    WaitFor(everyoneTold, kGiveUp);
  }
  const double toldAfter = std::chrono::duration<double>(Clock::now() - signalled).count();
  for (Member& m : members) m.exit = (m.name == std::string("Bob") ? bob : cat)->wait(kGiveUp.count());
  bool annBackInRoom = false;
  if (row.signal == SIGSTOP) {
    // Back from her stop, Ann's winner screen runs out and her room screen starts again.
    annBackInRoom = WaitFor(
        [&] {
          return vt::test::ReadFile("Ann.jsonl").find("\"class\":\"CSteamNetSeqPlayerRoom\"", annBefore) !=
                 std::string::npos;
        },
        kGiveUp);
    ann->signal(SIGTERM);
    annExit = ann->wait(kGiveUp.count());
  }
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  std::string figures;
  for (Member& m : members) {
    m.Read(Told(row));
    figures += std::string(" | ") + m.name + " told " + Told(row) + " at " + std::to_string(m.toldAt) +
               " (learnt at " + std::to_string(m.learntAt) + ", closed " + m.roomsClosed + ", host lost " +
               m.hostsLost + ")";
  }
  std::printf(
      "[ row ] %s: every member told within %.1f s of the signal%s; Ann stood %.1f s, exit %d; wall "
      "%.1f s, %.2f of a core%s\n",
      row.name, toldAfter, figures.c_str(), stoodFor, annExit,
      std::chrono::duration<double>(Clock::now() - started).count(),
      (ProcessorSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - started).count(),
      row.signal != SIGKILL
          ? ""
          : ("; her process gone after " + Seconds(goneAfter) + ", the service saw her go after " +
             Seconds(serviceHadHerAt) + " and by " + Seconds(serviceSawHerGoBy))
                .c_str());

  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.exit, 0) << Story(m.report);
    // Each member played the battle there was (Bob's start barrier is passed in the battle rows),
    // and read one message of the room's end: the same for all, the other end never.
    if (m.name == std::string("Bob")) {
      EXPECT_EQ(BattleRoles(m.report).size(), HasBattle(row) ? 1u : 0u);
    }
    EXPECT_EQ(m.ends, std::vector<std::string>{Told(row)}) << Story(m.report);
    EXPECT_EQ(std::count(m.ends.begin(), m.ends.end(), std::string(NotTold(row))), 0);
    // OK on it leads to PLAYER MATCH.
    const std::vector<std::string> screens = Values(m.after, "net_seq_start", "class");
    EXPECT_TRUE(std::find(screens.begin(), screens.end(), "CSteamNetSeqPlayerTop") != screens.end())
        << Story(m.report);
    switch (row.signal) {
      case SIGTERM:
        // Her notices or her lobby's close told the member that the room closed, and its message
        // came in that frame or within a few.
        EXPECT_EQ(m.roomsClosed, "1") << Story(m.report);
        EXPECT_EQ(m.hostsLost, "0");
        EXPECT_GE(m.toldAt, m.learntAt);
        EXPECT_LE(m.toldAt - m.learntAt, 5) << Story(m.report);
        break;
      case SIGKILL:
        // The service closed her lobby with her connection and said she went away: the member
        // learnt it from there, at once, not from her silence. Her silence tells it the same
        // message first only where the service itself learnt of her end late (a machine that
        // starved it, or her dying process): her last word may have come up to 61 frames before
        // the signal, so the member's silence bound (300 frames at 60 a second at most) runs out
        // 3.9 s after it at the earliest, and the service must not be seen to have known of her
        // end 3.5 s after the signal (its first answer without her came no sooner).
        EXPECT_EQ(m.roomsClosed, "0") << Story(m.report);
        if (m.learntAt >= 0) {
          EXPECT_EQ(m.hostsLost, "1") << Story(m.report);
          EXPECT_GE(m.toldAt, m.learntAt);
          EXPECT_LE(m.toldAt - m.learntAt, 5) << Story(m.report);
        } else {
          EXPECT_GE(serviceSawHerGoBy, 3.5)
              << "told by her silence while the service knew of her end\n"
              << service.admin("stats") << "\n"
              << Story(m.report) << vt::test::TailOf(m.name + std::string(".trace"), 60);
        }
        break;
      default:
        // Nothing but her silence told the member: her room and her lobby were still there.
        EXPECT_EQ(m.roomsClosed, "0") << Story(m.report);
        EXPECT_EQ(m.hostsLost, "0") << Story(m.report);
        break;
    }
  }
  if (row.signal == SIGKILL) return;
  EXPECT_EQ(annExit, 0) << Story(annReport);
  const std::string annTrace = vt::test::ReadFile("Ann.trace");
  EXPECT_NE(annTrace.find("# Shutdown: done"), std::string::npos);
  if (row.signal == SIGTERM) {
    // Ann's game shut down cleanly and closed its room on the way.
    EXPECT_NE(annTrace.find("online: the hosted room is closed on the way out"), std::string::npos);
  } else {
    // Back from her stop, Ann is in her room again, her members gone; logged on still, unless the
    // members took so long to be told (a machine starving them) that her stop passed the service's
    // bound on a silent connection (20 s), which then closed it.
    EXPECT_TRUE(annBackInRoom) << Story(annReport);
    if (stoodFor < 19) {
      EXPECT_TRUE(LinesWith(annReport.substr(annBefore), "\"event\":\"net_message\",\"id\":16,").empty())
          << Story(annReport);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostQuits, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace host_quits_e2e
