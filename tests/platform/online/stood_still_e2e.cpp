// A game that stood still stays logged on to the lobby service when the service still holds it,
// on real game processes meeting through a vantorel-lobbyd child on 127.0.0.1:
// - a guest stopped (SIGSTOP) for 13 s in a player room is dropped by the room meanwhile; on its
//   return it is told so (message 26) and never that the connection was lost (16), and it joins
//   the room again at once. The service closes a connection it has not heard from for 20 s and
//   the game pings every 5 s, so it still held the guest; the guest's silence, counted over the
//   time it ran, was short. The test stops the guest late in its ping period (3 s after its trace
//   shows a ping answered, and before the next answer), so that its silence counted over wall
//   time would have passed 15 s at the return, and holds the service still at the return until
//   the guest's connection has judged it;
// - a guest stopped for 30 s is past the service's bound: the service closed its connection, and
//   on its return it is told that the connection was lost (16), once;
// - a game stopped and let go again and again (1.2 s in every 1.3 s), which runs too little to
//   make 15 s of the service's silence within minutes: with the service stopped it is told that
//   the connection was lost (16) once the service has answered nothing for 60 s on the wall clock;
//   with the service alive it stays logged on.
// - the host presses READY between battles and keeps its seat while the other battler, stopped
//   for 10 s or 16 s in the room, is dropped and joins again through QUICK MATCH, where the seats
//   are dealt again: the host's press stays, its room shows the ready mark throughout, and the
//   next battle starts on the returning guest's press alone.
// Ann hosts, held to the frame rate while her room exists; Cat keeps pace with her but while she
// is stopped (Game::Freeze), so that her stop is met by the room's bound rather than holding Ann's
// frames. The stops last a span
// of wall time, by their nature: the service's bound is one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_processes.h"
#include "room_scripts.h"

namespace stood_still_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::rooms;

constexpr std::chrono::seconds kGiveUp(300);

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

long FrameOf(const std::string& line) { return std::stol(ReportText(line, "frame")); }

// The frame of the first line of `report` from frame `from` on that holds `what`; -1 if none.
long FirstFrom(const std::string& report, const std::string& what, long from) {
  for (const std::string& line : LinesWith(report, what))
    if (const long f = FrameOf(line); f >= from) return f;
  return -1;
}

// The net messages a game showed, in order.
std::vector<std::string> Messages(const std::string& report) { return Values(report, "net_message", "id"); }
size_t Count(const std::vector<std::string>& v, const std::string& what) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), what));
}

// The pings the service answered, as a game's trace marks them.
size_t PingsAnswered(const std::string& trace) {
  return LinesWith(vt::test::ReadFile(trace), "lobby service: ping answered").size();
}

// Where a stop fell in the game's ping period.
struct Placement {
  bool late = false;       // after the mark, and before the next ping was answered
  double afterAnswer = 0;  // seconds from the test's sight of the last answer to the stop
  int tries = 0;
};

// Stops `game` 3 s after its trace shows a ping answered, once the trace shows no later answer
// when it stands stopped: its silence at the stop is then at least 3 s. A stop that came too late
// (the machine kept the test from it past the next answer) is let go at once and tried in the next
// period, a few times; the last try stays stopped wherever it fell.
Placement StopLateInThePingPeriod(Game& game, const std::string& trace) {
  constexpr int kTries = 5;
  Placement p;
  while (p.tries < kTries) {
    ++p.tries;
    const size_t before = PingsAnswered(trace);
    if (!WaitFor([&] { return PingsAnswered(trace) > before; }, kGiveUp)) break;
    const Clock::time_point answered = Clock::now();
    const size_t mark = PingsAnswered(trace);
    WaitFor([&] { return Clock::now() >= answered + std::chrono::seconds(3); }, kGiveUp);
    game.Freeze();
    p.afterAnswer = SecondsSince(answered);
    p.late = PingsAnswered(trace) == mark;
    if (p.late || p.tries == kTries) return p;
    game.signal(SIGCONT);
  }
  game.Freeze();
  return p;
}

// How often a game's connection judged the service after a stop: it told the stop it saw, or
// called the service lost.
size_t Judged(const std::string& trace) {
  return LinesWith(trace, "lobby service: the connection's thread stood still").size() +
         LinesWith(trace, "lobby service: no answer for 15 s").size();
}

// A run's wall time and the share of a core its games took (those reaped so far), for its row.
struct RunFigures {
  Clock::time_point started = Clock::now();
  double cpuBefore = ProcessorSeconds();
  double CoreShare() const { return (ProcessorSeconds() - cpuBefore) / SecondsSince(started); }
};

// A room of Ann's that Cat joins; Cat's script goes on with `catInRoom` once she is in the room,
// Ann's with `annInRoom` (by default she waits there) until the test ends her.
struct RoomWithCat : RunFigures {
  LobbyService service;
  std::unique_ptr<Game> ann, cat;

  void Start(const std::string& catInRoom, const std::string& annInRoom = "frames 100000000\nquit\n") {
    ASSERT_FALSE(service.address().empty()) << service.readyLine();
    ann = StartPlayer("Ann", service.address(), CreateRoomScript(0) + annInRoom, {"--unpaced"}, kRecorded);
    ASSERT_TRUE(
        WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
        << vt::test::ReadFile("Ann.jsonl");
    cat = StartPlayer("Cat", service.address(), kQuickJoin + catInRoom, {"--unpaced"}, kRecorded);
    ASSERT_TRUE(WaitFor(
        [] {
          return Reported("Cat.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\"") &&
                 Reported("Ann.jsonl", "\"slot\":1,\"present\":1");
        },
        kGiveUp))
        << Story(vt::test::ReadFile("Cat.jsonl"));
  }
  // Cat ends by her script; Ann is ended (SIGTERM) after her.
  void Finish() {
    catExit = cat->wait(kGiveUp.count());
    ann->signal(SIGTERM);
    annExit = ann->wait(kGiveUp.count());
    annReport = vt::test::ReadFile("Ann.jsonl");
    catReport = vt::test::ReadFile("Cat.jsonl");
    catTrace = vt::test::ReadFile("Cat.trace");
  }

  int annExit = -1, catExit = -1;
  std::string annReport, catReport, catTrace;
};

// The lines of Cat's trace that tell what her connection made of the stop.
std::string ConnectionLines(const std::string& trace) {
  std::string out;
  for (const std::string& line : LinesWith(trace, "lobby service: "))
    if (line.find("ping answered") == std::string::npos) out += line + "\n";
  return out;
}

// Cat, stopped for 13 s late in her ping period, is dropped by Ann's room meanwhile. On her return
// she reads 26, closes it and joins the room again through QUICK MATCH; once her room shows Ann's
// row she quits. The test lets her go on once the 13 s have passed and Ann's room shows her gone
// (the room's bound is 300 of Ann's frames, 5 s at the frame rate she is held to).
// Her return finds the service held still (SIGSTOP) until her connection has judged it once (its
// trace tells the stop it saw, or that it called the service lost), 2 s at most: what her game
// asks at once on its return (it leaves the room it was dropped from) is answered after that, as
// over a link with some latency. On loopback it is answered within a millisecond, and its answer
// could be read before her connection judges the service, which would hide the fault.
TEST(StoodStill, AGuestStoppedForThirteenSecondsIsToldTheRoomWentOnAndJoinsAgain) {
  RoomWithCat room;
  // The OK of 26 leads back to PLAYER MATCH within a few frames; after 16 the game goes to the main
  // menu instead, and the wait ends the run (exit code 3) at its short limit.
  const std::string kQuickMatchAgain = "wait log 3000 netseq: start CSteamNetSeqPlayerTop\nframes 60\n" +
                                       kDecide + WaitSequence("CSteamNetSeqPlayerSearch") +
                                       WaitLog("search: 1 rooms listed") + "frames 60\n" + kDecide;
  room.Start("wait netmsg 200000 26 16\nframes 40\n" + kDecide + kQuickMatchAgain +
             WaitSequence("CSteamNetSeqPlayerRoom") + WaitLog("player room: slot 0 message -1 seat ") +
             "frames 120\nquit\n");
  if (HasFatalFailure()) return;
  const Placement placement = StopLateInThePingPeriod(*room.cat, "Cat.trace");
  const Clock::time_point stopped = Clock::now();
  const bool dropped = WaitFor(
      [&] {
        return Clock::now() >= stopped + std::chrono::seconds(13) &&
               Reported("Ann.jsonl", "\"slot\":1,\"present\":0");
      },
      kGiveUp);
  const size_t judgedBefore = Judged(vt::test::ReadFile("Cat.trace"));
  ASSERT_TRUE(vt::test::StopChild(room.service.pid()));
  const double stoodFor = SecondsSince(stopped);
  room.cat->signal(SIGCONT);
  const Clock::time_point back = Clock::now();
  WaitFor(
      [&] {
        return Judged(vt::test::ReadFile("Cat.trace")) > judgedBefore ||
               Clock::now() >= back + std::chrono::seconds(2);
      },
      kGiveUp);
  const double serviceHeld = SecondsSince(back);
  ::kill(room.service.pid(), SIGCONT);
  ASSERT_TRUE(dropped) << Story(vt::test::ReadFile("Ann.jsonl"));
  room.Finish();
  const std::vector<std::string> messages = Messages(room.catReport);
  std::printf(
      "[ row ] Cat stopped %.1f s, %.1f s after a ping answered (%s, try %d), the service held %.3f s "
      "after; wall %.1f s, %.2f of a core\n%s",
      stoodFor, placement.afterAnswer, placement.late ? "late in the period" : "not late", placement.tries,
      serviceHeld, SecondsSince(room.started), room.CoreShare(), ConnectionLines(room.catTrace).c_str());
  EXPECT_EQ(room.catExit, 0) << Story(room.catReport) << ConnectionLines(room.catTrace);
  EXPECT_EQ(room.annExit, 0) << Story(room.annReport);

  // Told the room went on without her, once, and nothing of a lost connection: her game stayed
  // logged on.
  EXPECT_EQ(Count(messages, "26"), 1u) << Story(room.catReport);
  EXPECT_EQ(Count(messages, "16"), 0u) << Story(room.catReport) << ConnectionLines(room.catTrace);
  EXPECT_EQ(room.catTrace.find("the connection is lost"), std::string::npos)
      << ConnectionLines(room.catTrace);
  // In the room again: her game entered it twice, and Ann's rows show her gone and back.
  EXPECT_EQ(Count(Values(room.catReport, "net_seq_start", "class"), "CSteamNetSeqPlayerRoom"), 2u)
      << Story(room.catReport);
  const std::vector<std::string> rows = RowChanges(room.annReport, 1);
  const auto gone = std::find(rows.begin(), rows.end(), "gone");
  ASSERT_NE(gone, rows.end()) << Story(room.annReport);
  EXPECT_NE(std::find_if(gone, rows.end(), [](const std::string& r) { return r.starts_with("Cat "); }),
            rows.end())
      << Story(room.annReport);
}

// Cat, stopped for 30 s, is past the service's bound on a silent connection (20 s): her
// connection is closed there, and on her return she is told that the connection was lost (16),
// once, closes the message and quits from the main menu.
TEST(StoodStill, AGuestStoppedPastTheServicesBoundIsToldTheConnectionWasLostOnce) {
  RoomWithCat room;
  room.Start("wait netmsg 200000 16\nframes 40\n" + kDecide + "wait scene 20000 25\nframes 30\nquit\n");
  if (HasFatalFailure()) return;
  room.cat->Freeze();
  const Clock::time_point stopped = Clock::now();
  WaitFor([&] { return Clock::now() >= stopped + std::chrono::seconds(30) || !room.ann->running(); },
          kGiveUp);
  const double stoodFor = SecondsSince(stopped);
  room.cat->signal(SIGCONT);
  room.Finish();
  const std::vector<std::string> messages = Messages(room.catReport);
  std::printf("[ row ] Cat stopped %.1f s; wall %.1f s, %.2f of a core\n%s", stoodFor,
              SecondsSince(room.started), room.CoreShare(), ConnectionLines(room.catTrace).c_str());
  EXPECT_EQ(room.catExit, 0) << Story(room.catReport) << ConnectionLines(room.catTrace);
  EXPECT_EQ(room.annExit, 0) << Story(room.annReport);
  EXPECT_EQ(Count(messages, "16"), 1u) << Story(room.catReport);
  EXPECT_EQ(messages.back(), "16") << Story(room.catReport);
}

// A game alone at the root screen of NETWORK MODE, logged on to a service of its own; its script
// goes on with `atRoot` there.
struct GameAtRoot : RunFigures {
  LobbyService service;
  std::unique_ptr<Game> game;

  void Start(const std::string& atRoot) {
    ASSERT_FALSE(service.address().empty()) << service.readyLine();
    game = StartPlayer("Ann", service.address(), kToNetworkMode + kMakeFirstCard + atRoot, {"--unpaced"},
                       kRecorded);
    ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqRoot\""); }, kGiveUp))
        << Story(vt::test::ReadFile("Ann.jsonl"));
  }
};

// Stands the game still 1.2 s in every 1.3 s (SIGSTOP, SIGCONT) until `done` holds, the game ends
// or `giveUp` has passed; returns how many times it stood still. The stops are the stimulus, a span
// of wall time by their nature; nothing is judged on their figures, only on the game's own.
template <class Done>
int StandStillAgainAndAgain(Game& game, Done done, std::chrono::seconds giveUp) {
  const Clock::time_point from = Clock::now();
  int stops = 0;
  while (!done() && game.running() && Clock::now() - from < giveUp) {
    if (!vt::test::StopChild(game.pid())) break;
    const Clock::time_point stopped = Clock::now();
    ++stops;
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(1200));
    game.signal(SIGCONT);
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(1300));
  }
  game.signal(SIGCONT);
  return stops;
}

// What the game's connection measured at each return from a standstill, as its trace tells it.
struct Return {
  long stood = 0;      // ms the thread stood still
  long running = 0;    // ms of the service's silence counted over the time it ran
  long wallClock = 0;  // ms of the silence on the wall clock
};
long FigureAfter(const std::string& line, const std::string& label) {
  const size_t at = line.find(label);
  return at == std::string::npos ? -1 : std::stol(line.substr(at + label.size()));
}
std::vector<Return> Returns(const std::string& trace) {
  std::vector<Return> out;
  for (const std::string& line : LinesWith(trace, "lobby service: the connection's thread stood still for "))
    out.push_back({FigureAfter(line, "stood still for "), FigureAfter(line, "ms, after "),
                   FigureAfter(line, "of the service's silence (")});
  return out;
}

// The service stopped (SIGSTOP), the game stands still again and again; the loss comes on the wall
// clock, held from both sides on the game's own record: the line that calls the service lost says
// it had answered nothing for at least 60 s, and every return its trace told before that turn had
// less. The silence counted over the time the game ran stays far below its 15 s.
TEST(StoodStill, AGameStandingStillAgainAndAgainIsToldAStoppedServiceIsLostAfterAMinute) {
  GameAtRoot run;
  run.Start("wait netmsg 100000000 16\nframes 40\n" + kDecide + "wait scene 20000 25\nframes 30\nquit\n");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(vt::test::StopChild(run.service.pid()));
  const Clock::time_point serviceStopped = Clock::now();
  const int stops = StandStillAgainAndAgain(
      *run.game, [] { return !LinesWith(vt::test::ReadFile("Ann.trace"), "the connection is lost").empty(); },
      std::chrono::seconds(180));
  const double lostAfter = SecondsSince(serviceStopped);
  // A game whose connection never called the service lost would wait for 16 for ever: it is ended.
  const bool toldLost = !LinesWith(vt::test::ReadFile("Ann.trace"), "the connection is lost").empty();
  const int exit = run.game->wait(toldLost ? kGiveUp.count() : 0);
  ::kill(run.service.pid(), SIGCONT);
  const std::string report = vt::test::ReadFile("Ann.jsonl"), trace = vt::test::ReadFile("Ann.trace");
  std::printf(
      "[ row ] %d stops; the loss seen %.1f s after the service stopped; wall %.1f s, %.2f of a core\n%s",
      stops, lostAfter, SecondsSince(run.started), run.CoreShare(), ConnectionLines(trace).c_str());

  const std::vector<std::string> lost = LinesWith(trace, "the connection is lost");
  ASSERT_EQ(lost.size(), 1u) << ConnectionLines(trace);
  const std::string& line = lost[0];
  const long wallClock = FigureAfter(line, "no answer for "),
             asked = FigureAfter(line, "a ping unanswered for "),
             running = FigureAfter(line, "the game ran only ");
  EXPECT_NE(line.find("on the wall clock"), std::string::npos) << line;
  EXPECT_GE(wallClock, 60000) << line;
  EXPECT_GE(asked, 5000) << line;
  EXPECT_LT(running, 15000) << line;
  // The returns before the loss: the last of them, unless it is the loss's own turn, had less than
  // the minute.
  const size_t lossAt = trace.find(line);
  const std::vector<Return> before = Returns(trace.substr(0, lossAt));
  ASSERT_GE(before.size(), 10u) << ConnectionLines(trace);
  const Return& last = before.back();
  const Return& earlier = last.wallClock == wallClock ? before[before.size() - 2] : last;
  EXPECT_LT(earlier.wallClock, 60000) << ConnectionLines(trace);
  // Told once, at the root screen, and back in the main menu after its OK.
  EXPECT_EQ(exit, 0) << Story(report) << ConnectionLines(trace);
  const std::vector<std::string> messages = Messages(report);
  EXPECT_EQ(Count(messages, "16"), 1u) << Story(report);
  EXPECT_EQ(messages.back(), "16") << Story(report);
}

// The service alive, the game stands still again and again for longer than the minute, by its
// own record: each return's ping is answered, the wall clock's count starts again with each
// answer, and the game stays logged on.
TEST(StoodStill, AGameStandingStillAgainAndAgainStaysLoggedOnWhileTheServiceAnswers) {
  GameAtRoot run;
  run.Start("frames 100000000\nquit\n");
  if (HasFatalFailure()) return;
  const auto stoodInAll = [] {
    long ms = 0;
    for (const Return& r : Returns(vt::test::ReadFile("Ann.trace"))) ms += r.stood;
    return ms;
  };
  const int stops = StandStillAgainAndAgain(
      *run.game, [&] { return stoodInAll() >= 70000; }, std::chrono::seconds(240));
  // Running again: its next ping is answered on the same connection.
  const size_t answered = PingsAnswered("Ann.trace");
  EXPECT_TRUE(WaitFor([&] { return PingsAnswered("Ann.trace") > answered; }, kGiveUp));
  const std::string online = run.service.admin("user list");
  run.game->signal(SIGTERM);
  const int exit = run.game->wait(kGiveUp.count());
  const std::string report = vt::test::ReadFile("Ann.jsonl"), trace = vt::test::ReadFile("Ann.trace");
  const std::vector<Return> returns = Returns(trace);
  long longest = 0;
  for (const Return& r : returns) longest = std::max(longest, r.wallClock);
  std::printf(
      "[ row ] %d stops, %zu returns told, %ld ms stood still in all, at most %ld ms of silence on the "
      "wall clock at a return; wall %.1f s, %.2f of a core\n",
      stops, returns.size(), stoodInAll(), longest, SecondsSince(run.started), run.CoreShare());
  EXPECT_GE(stoodInAll(), 70000) << ConnectionLines(trace);
  EXPECT_LT(longest, 60000) << ConnectionLines(trace);
  EXPECT_EQ(exit, 0) << Story(report);
  EXPECT_EQ(Count(Messages(report), "16"), 0u) << Story(report);
  EXPECT_EQ(trace.find("the connection is lost"), std::string::npos) << ConnectionLines(trace);
  // The service too holds it logged on.
  const std::vector<std::string> listed = LinesWith(online, " Ann ");
  ASSERT_EQ(listed.size(), 1u) << online;
  EXPECT_NE(listed[0].find(" online"), std::string::npos) << online;
}

// A room row as the game logs it on every change: "player room: slot 1 message -1 seat 2 ready 0
// away 1". Seats: 0 side 1P, 1 side 2P, 2 none (the room hides the sides while a member is away).
const std::string kCatAway = "player room: slot 1 message -1 seat 2 ready 0 away 1";

// Ann in her room: READY once Cat's row is there; the battle, which she wins, pressing through her
// winner screen; back in the room READY once more as soon as her room shows Cat away; then the
// next battle's select, with no press of hers. The test ends her (SIGTERM) once Cat has ended.
const std::string kAnnReadiesOnce = WaitLog("player room: slot 1 message -1 seat ") + "frames 180\n" +
                                    kDecide + NetBattleScript(true, true) + "wait log 12000 " + kCatAway +
                                    "\nframes 30\n" + kDecide +
                                    "wait scene 12000 20\nframes 100000000\nquit\n";
// Cat in Ann's room: READY once Ann's row is there; the battle, which she loses, letting her
// winner screen run out; in the room until she is told that the room went on without her (26, or
// 16 should the service have closed her connection: the test then fails on it); its OK, QUICK
// MATCH and the room again; READY once her room shows Ann ready; the next battle's select, and out.
// A room that lost Ann's press never shows it, and the script ends at its wait (exit 3).
const std::string kCatDroppedAndBack =
    WaitLog("player room: slot 0 message -1 seat ") + "frames 180\n" + kDecide + NetBattleFight(false, true) +
    "wait scene 9000 5 tap pad1:b0 40\nwait scene 20000 100\n" + "wait netmsg 200000 26 16\nframes 40\n" +
    kDecide + WaitSequence("CSteamNetSeqPlayerTop") + "frames 60\n" + kDecide +
    WaitSequence("CSteamNetSeqPlayerSearch") + WaitLog("search: 1 rooms listed") + "frames 60\n" + kDecide +
    WaitSequence("CSteamNetSeqPlayerRoom") + "wait log 3600 ready 1 away 0\nframes 60\n" + kDecide +
    "wait scene 3600 20\nframes 60\nquit\n";

struct Stop {
  const char* name;
  int seconds;
};
void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

class ReadyThroughADrop : public ::testing::TestWithParam<Stop> {};

// Ann and Cat fight a battle, which Ann wins. Back in the room Ann presses READY once while Cat
// lets her winner screen run out (the room keeps the press and shows it); Cat comes back into the
// room, where the press now counts, and the test stops her there for the row's span, beginning
// right after a ping of hers was answered: the service heard her just before, so that even the
// longest stop ends within its bound and Cat comes back logged on. Ann's room drops Cat meanwhile;
// Cat is told so (26) and joins again through QUICK MATCH, where the seats are dealt again (Ann
// may change sides). Ann keeps her seat throughout, and her press stays: her room shows her ready
// mark from her press to Cat's, and the next battle starts on Cat's one press.
TEST_P(ReadyThroughADrop, TheHostsPressStartsTheNextBattleOnTheReturningGuestsPressAlone) {
  const Stop& stop = GetParam();
  RoomWithCat room;
  room.Start(kCatDroppedAndBack, kAnnReadiesOnce);
  if (HasFatalFailure()) return;

  // Back from the battle: Ann's press counts (her ready mark) and Cat is in the room again.
  auto backAndReady = [] {
    const std::string report = vt::test::ReadFile("Ann.jsonl");
    const std::vector<std::string> results = LinesWith(report, "\"event\":\"match\"");
    if (results.empty()) return false;
    bool annReady = false, catBack = false;
    for (const std::string& line : LinesWith(report, "\"event\":\"net_room\",\"slot\":")) {
      if (FrameOf(line) < FrameOf(results[0])) continue;
      const std::string slot = ReportText(line, "slot");
      if (slot == "0") annReady = ReportText(line, "ready") == "1";
      if (slot == "1") catBack = ReportText(line, "present") == "1" && ReportText(line, "away") == "0";
    }
    return annReady && catBack;
  };
  ASSERT_TRUE(WaitFor(backAndReady, kGiveUp)) << Story(vt::test::ReadFile("Ann.jsonl"));

  // The stop begins as a ping of Cat's is answered: the service heard her just before.
  const size_t pings = PingsAnswered("Cat.trace");
  ASSERT_TRUE(WaitFor([&] { return PingsAnswered("Cat.trace") > pings; }, kGiveUp));
  const Clock::time_point answered = Clock::now();
  room.cat->Freeze();
  const Clock::time_point stopped = Clock::now();
  const double afterAnswer = std::chrono::duration<double>(stopped - answered).count();
  const long annAtStop = [] {
    long last = -1;
    for (const std::string& line : LinesWith(vt::test::ReadFile("Ann.jsonl"), "\"frame\":"))
      last = FrameOf(line);
    return last;
  }();
  // The stop lasts until Ann's room has dropped Cat, and then to the end of its span: the end is
  // waited for on the clock alone, so that the stop ends on time.
  const bool dropped = WaitFor(
      [&] { return FirstFrom(vt::test::ReadFile("Ann.jsonl"), "\"slot\":1,\"present\":0", annAtStop) >= 0; },
      kGiveUp);
  const double droppedAfter = SecondsSince(stopped);
  WaitFor([&] { return Clock::now() >= stopped + std::chrono::seconds(stop.seconds); }, kGiveUp);
  const double stoodFor = SecondsSince(stopped);
  room.cat->signal(SIGCONT);
  room.Finish();
  const std::string &annReport = room.annReport, &catReport = room.catReport;
  std::printf(
      "[ row ] Cat stopped %.2f s (%.3f s after a ping answered), dropped %.1f s into it; wall %.1f s, %.2f "
      "of "
      "a core\n",
      stoodFor, afterAnswer, droppedAfter, SecondsSince(room.started), room.CoreShare());
  ASSERT_TRUE(dropped) << Story(annReport);
  EXPECT_EQ(room.catExit, 0) << Story(catReport) << ConnectionLines(room.catTrace);
  EXPECT_EQ(room.annExit, 0) << Story(annReport);

  // Cat was told once that the room went on without her, never that her connection was lost, and
  // was in the room three times: her join, her return from the battle, her join again.
  const std::vector<std::string> messages = Messages(catReport);
  EXPECT_EQ(Count(messages, "26"), 1u) << Story(catReport);
  EXPECT_EQ(Count(messages, "16"), 0u) << Story(catReport) << ConnectionLines(room.catTrace);
  EXPECT_EQ(Count(Values(catReport, "net_seq_start", "class"), "CSteamNetSeqPlayerRoom"), 3u)
      << Story(catReport);

  // Both games went to the next battle's select.
  for (const std::string* report : {&annReport, &catReport})
    EXPECT_EQ(LinesWith(*report, "\"event\":\"scene\",\"id\":20,\"enter\":1").size(), 2u) << Story(*report);

  // Ann's room from her press until Cat's, back in the room, shows: Ann's ready mark on all along
  // (the sides hidden while Cat was away, dealt again on her return), Cat's row gone and back
  // meanwhile. From Cat's press on the battle starts, and the room hides the sides again.
  const std::vector<std::string> results = LinesWith(annReport, "\"event\":\"match\"");
  ASSERT_FALSE(results.empty()) << Story(annReport);
  std::vector<std::string> annRows, catRows;
  bool pressed = false, catGone = false, catPressed = false;
  for (const std::string& line : LinesWith(annReport, "\"event\":\"net_room\",\"slot\":")) {
    if (FrameOf(line) < FrameOf(results[0])) continue;
    const std::string slot = ReportText(line, "slot");
    const bool ready = ReportText(line, "ready") == "1";
    if (slot == "0" && ready) pressed = true;
    if (!pressed) continue;
    if (slot == "1") {
      const bool gone = ReportText(line, "present") == "0";
      catGone = catGone || gone;
      if (catGone && ready) {
        catPressed = true;
        break;
      }
      catRows.push_back(gone ? "gone" : ReportText(line, "name"));
    }
    if (slot == "0")
      annRows.push_back("seat " + ReportText(line, "seat") + " ready " + ReportText(line, "ready"));
  }
  std::printf("[ row ] Ann's row from her press to Cat's: %s\n", testing::PrintToString(annRows).c_str());
  ASSERT_TRUE(pressed) << Story(annReport);
  EXPECT_TRUE(catPressed) << Story(annReport);
  EXPECT_EQ(std::count_if(annRows.begin(), annRows.end(),
                          [](const std::string& row) { return !row.ends_with(" ready 1"); }),
            0)
      << Story(annReport);
  const auto gone = std::find(catRows.begin(), catRows.end(), "gone");
  ASSERT_NE(gone, catRows.end()) << Story(annReport);
  EXPECT_NE(std::find(gone, catRows.end(), "Cat"), catRows.end()) << Story(annReport);
}

// Stops like those after which players were seen to lose their press (10 to 18 s). The longer one
// stays 4 s short of the service's bound: on a loaded machine a stop of 18 s ran to 18.7 s from
// the ping's answer to the return, leaving little of the bound for the game's way back to it.
INSTANTIATE_TEST_SUITE_P(Rows, ReadyThroughADrop, ::testing::Values(Stop{"stop10s", 10}, Stop{"stop16s", 16}),
                         [](const testing::TestParamInfo<Stop>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace stood_still_e2e
