// Members of a player room that take part honestly stay in it, on real game processes meeting
// through a vantorel-lobbyd child on 127.0.0.1:
// - three games (Ann hosting, Bob, Cat) play three battles in turn under the room's default
//   rotation (the loser switches out): the battlers ready once, at once after each battle, while
//   the member rotated out and the one that watched are still on their winner screens, which they
//   let run out unpressed. Nobody is dropped, the kept ready presses start each battle once the
//   others are back, and every game of a battle has one state every frame. Then Ann kicks Cat,
//   and Cat's next join is refused for the kick (message 30), not as a full room;
// - a guest stopped (SIGSTOP) for 5 s in the room comes back and plays a battle, whether the host
//   dropped it for its silence (it is told that the room went on without it, never that the host
//   removed it, and joins again) or not;
// - two guests fight while the host watches without a seat, and one of them stands still at its
//   VS screen (its frames held, its connection to the service running on, as on a long load) until
//   the host has given the match up: both are told so (message 32), both are still in the room,
//   and no game ends with an error;
// - and if the host kicks the held battler while its game still shows that message, the room
//   screen tells it that it was removed, not that the room was closed.
// Each game waits on what its own screens show of the others (the room's row lines in its log),
// and the test on the games' reports; only a stop lasts a span of wall time, by its nature.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game_processes.h"
#include "room_scripts.h"

namespace honest_members_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::rooms;

// The give-up of the test's waits on the games: far above what they take to reach the event
// waited for.
constexpr std::chrono::seconds kGiveUp(300);

// A room row as the game logs it on every change: "player room: slot 1 message -1 seat 2 ready 0
// away 1". Seats: 0 side 1P, 1 side 2P, 2 none; message -1: no preset shown.
std::string Row(int slot, int message) {
  return "player room: slot " + std::to_string(slot) + " message " + std::to_string(message) + " ";
}
std::string Seated(int slot, int seat) { return Row(slot, -1) + "seat " + std::to_string(seat) + " "; }
constexpr int kNoSeat = 2;

// The waits on a room that holds its next battle for members on their winner screens: an
// unpressed winner screen lasts the voice, the text and 300 frames more, and the room's bound on
// a member away from it is 3600 frames; a wait on the next battle's select gives up well past
// both.
constexpr int kNextSelectFrames = 12000;
const std::string kToNextSelect = "wait scene " + std::to_string(kNextSelectFrames) + " 20\n";
// A wait on a room's row within that bound.
std::string WaitLogWithin(const std::string& text) {
  return "wait log " + std::to_string(kNextSelectFrames) + " " + text + "\n";
}

// A battler's one press of READY; the battle part follows.
const std::string kReady = "frames 60\n" + kDecide;
// The battler that attacks and wins, pressing through its winner screen back to the room.
const std::string kWinsBattle = NetBattleScript(true, true);
// The battler that stands and loses, and then lets its winner screen run out unpressed.
const std::string kLosesBattle =
    NetBattleFight(false, true) + "wait scene 9000 5 tap pad1:b0 40\n" + "wait scene 20000 100\n";
// A member without a seat watches the battle and lets its winner screen run out.
const std::string kWatchesBattle =
    kToNextSelect + "wait scene 20000 1\nwait scene 20000 5\nwait scene 20000 100\n";

// Back on PLAYER MATCH (its cursor on QUICK MATCH), QUICK MATCH and the first room listed
// chosen; the join's answer follows.
const std::string kQuickMatchAgain = WaitSequence("CSteamNetSeqPlayerTop") + "frames 60\n" + kDecide +
                                     WaitSequence("CSteamNetSeqPlayerSearch") +
                                     WaitLog("search: 1 rooms listed") + "frames 60\n" + kDecide;
// From PLAYER MATCH to the main menu and out.
const std::string kPlayerTopToMainMenu = WaitSequence("CSteamNetSeqPlayerTop") +
                                         "frames 60\npress pad1:b2 3\n" + WaitSequence("CSteamNetSeqRoot") +
                                         kCancelToMainMenu;

long FrameOfLine(const std::string& line) { return std::stol(ReportText(line, "frame")); }

// The frame of the first line of `report` from frame `from` on that holds `what`; -1 if none.
long FirstFrameFrom(const std::string& report, const std::string& what, long from) {
  for (const std::string& line : LinesWith(report, what))
    if (const long f = FrameOfLine(line); f >= from) return f;
  return -1;
}

// How long the host's room screen showed each member away after each of the host's returns from a
// battle, in the host's frames: from its first room line after the battle's result to the
// member's row without the away mark (or gone). By slot, one figure for each return.
std::map<int, std::vector<long>> AwayAfterReturns(const std::string& report) {
  std::map<int, std::vector<long>> out;
  for (const std::string& result : LinesWith(report, "\"event\":\"match\"")) {
    const long back = FirstFrameFrom(report, "\"event\":\"net_room\",", FrameOfLine(result));
    if (back < 0) continue;
    std::map<int, long> awayUntil;
    for (const std::string& line : LinesWith(report, "\"event\":\"net_room\",\"slot\":")) {
      const long f = FrameOfLine(line);
      const int slot = std::stoi(ReportText(line, "slot"));
      if (f < back || slot == 0 || awayUntil.count(slot) != 0) continue;
      if (ReportText(line, "present") == "0" || ReportText(line, "away") == "0") awayUntil[slot] = f - back;
    }
    for (const auto& [slot, frames] : awayUntil) out[slot].push_back(frames);
  }
  return out;
}

// Whether another slot than `slot` was shown away on the room screen at the frame of `line`.
bool OthersAwayAt(const std::string& report, int slot, long frame) {
  std::map<int, bool> away;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_room\",")) {
    if (FrameOfLine(line) > frame) break;
    const std::string s = ReportText(line, "slot");
    if (s.empty()) continue;
    away[std::stoi(s)] = ReportText(line, "present") == "1" && ReportText(line, "away") == "1";
  }
  for (const auto& [s, a] : away)
    if (s != slot && a) return true;
  return false;
}

// The frames at which a slot's ready mark came on, on a game's room screen.
std::vector<long> ReadyRises(const std::string& report, int slot) {
  std::vector<long> out;
  bool ready = false;
  for (const std::string& line :
       LinesWith(report, "\"event\":\"net_room\",\"slot\":" + std::to_string(slot) + ",")) {
    const bool now = ReportText(line, "ready") == "1";
    if (now && !ready) out.push_back(FrameOfLine(line));
    ready = now;
  }
  return out;
}

// How often the member named `name` left the rows of a game's room screen and came back into
// them (in any slot): the drops that a member which joins again went through. A last leave, not
// followed by a return, is its quit.
size_t GoneAndBack(const std::string& report, const std::string& name) {
  std::map<std::string, std::string> shown;  // slot -> the name its row shows
  bool gone = false;
  size_t n = 0;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_room\",\"slot\":")) {
    const std::string slot = ReportText(line, "slot");
    if (ReportText(line, "present") == "0") {
      if (shown[slot] == name) gone = true;
      shown.erase(slot);
      continue;
    }
    shown[slot] = ReportText(line, "name");
    if (shown[slot] == name && gone) {
      ++n;
      gone = false;
    }
  }
  return n;
}

// The net messages a game showed, in order.
std::vector<std::string> Messages(const std::string& report) { return Values(report, "net_message", "id"); }

size_t Count(const std::vector<std::string>& v, const std::string& what) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), what));
}

// The messages that end a member's stay in a room: dropped by the room (26), another player
// silent (27), the opponent gone (28), the host silent (29), kicked (30), the room closed (31).
const std::vector<std::string> kLeftTheRoom = {"26", "27", "28", "29", "30", "31"};

// The battles each report played, as their per-frame state hashes: every game that saw a battle
// (battler or watcher) has the same state at every one of its frames.
void ExpectOneStatePerFrame(const std::vector<const std::string*>& reports, size_t battles) {
  const auto first = NetFrames(*reports[0]);
  std::set<long> ids;
  for (const auto& [key, hash] : first) ids.insert(std::get<0>(key));
  EXPECT_EQ(ids.size(), battles);
  EXPECT_GT(first.size(), 600u * battles);
  for (size_t i = 1; i < reports.size(); ++i) {
    const auto other = NetFrames(*reports[i]);
    EXPECT_EQ(other.size(), first.size()) << "report " << i;
    size_t differing = 0;
    for (const auto& [key, hash] : first)
      if (const auto it = other.find(key); it == other.end() || it->second != hash) ++differing;
    EXPECT_EQ(differing, 0u) << "report " << i;
  }
}

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
// A row's share of a core: the processor time of the test and its games over the wall time.
double CoreShare(double cpuBefore, Clock::time_point started) {
  return (ProcessorSeconds() - cpuBefore) / SecondsSince(started);
}

// (a), (c), (d): three members take their turns in three battles, and the kick refuses for good.
//
// Ann creates the room (capacity 3, one win, the default rotation: the winner keeps its seat on
// side 1P and the loser goes to the back of the queue); Bob joins it, then Cat. Ann attacks and
// wins every battle she fights, so that the turns are known in advance: Ann and Bob, then Ann and
// Cat, then Ann and Bob again. Ann presses through her winner screens and readies as soon as her
// room shows the member rotated out still away; the member rotated out and the one that watched
// let their winner screens run out. The next battler readies once its room shows its seat. Each
// battler presses READY exactly once per battle. After the third battle Cat, once Bob is back, shows a preset
// message; Ann kicks her on seeing it; Cat, told so (30), searches again and asks to join the
// same room, which refuses her as kicked (30 again, not 24 the full room). Bob quits once Cat's
// row is gone, and Ann is ended by the test (SIGTERM) once both have ended.
TEST(HonestMembers, ThreeMembersTakeTheirTurnsAwayOnTheirWinnerScreensAndAKickRefusesForGood) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const auto started = Clock::now();
  const double cpuBefore = ProcessorSeconds();
  // Back in the room Ann waits for the member rotated out to be shown away, and readies: the room
  // hides the sides while it holds the start, but she keeps her seat as the winner, and the press
  // is kept.
  auto readyWhileAway = [](int away) {
    return WaitLogWithin(Seated(away, kNoSeat) + "ready 0 away 1") + "frames 30\n" + kDecide;
  };
  const std::string annScript = CreateRoomScript(0) + WaitLog(Seated(2, kNoSeat)) + kReady + kWinsBattle +
                                readyWhileAway(1) + kWinsBattle + readyWhileAway(2) + kWinsBattle +
                                WaitLogWithin(Row(2, 2)) + KickRow(2) + "frames 100000000\nquit\n";
  const std::string bobScript = kQuickJoin + WaitLog(Seated(2, kNoSeat)) + kReady + kLosesBattle +
                                kWatchesBattle + WaitLogWithin(Seated(1, 1)) + kReady + kLosesBattle +
                                WaitLogWithin("player room: slot 2 empty") + "frames 60\nquit\n";
  const std::string catScript = kQuickJoin + kWatchesBattle + WaitLogWithin(Seated(2, 1)) + kReady +
                                kLosesBattle + kWatchesBattle +
                                WaitLogWithin(Seated(1, kNoSeat) + "ready 0 away 0") + SendPreset(2) +
                                "wait netmsg 200000 30\nframes 40\n" + kDecide + kQuickMatchAgain +
                                "wait netmsg 200000 30 24\nframes 40\n" + kDecide + kPlayerTopToMainMenu;
  auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), bobScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"slot\":1,\"present\":1"); }, kGiveUp))
      << vt::test::ReadFile("Bob.jsonl");
  auto cat = StartPlayer("Cat", service.address(), catScript, {"--unpaced"}, kRecorded);
  const int catExit = cat->wait(kGiveUp.count());
  const int bobExit = bob->wait(kGiveUp.count());
  ann->signal(SIGTERM);
  const int annExit = ann->wait(kGiveUp.count());
  const double seconds = SecondsSince(started);
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string bobReport = vt::test::ReadFile("Bob.jsonl");
  const std::string catReport = vt::test::ReadFile("Cat.jsonl");

  // The figures first, whatever became of the run: how long each member was away on the host's
  // room screen, and how long each kept ready press waited for the battle.
  for (const auto& [slot, frames] : AwayAfterReturns(annReport)) {
    std::string list;
    for (long f : frames) list += (list.empty() ? "" : " ") + std::to_string(f);
    std::printf("[ away ] slot %d away for %s frames after each of the host's returns to the room\n", slot,
                list.c_str());
  }
  const std::vector<long> readyFrames = ReadyRises(annReport, 0);
  std::vector<long> heldFrames;
  for (long f : readyFrames) {
    const long select = FirstFrameFrom(annReport, "\"event\":\"scene\",\"id\":20,", f);
    heldFrames.push_back(select < 0 ? -1 : select - f);
    std::printf("[ hold ] Ann ready at her frame %ld%s; the battle's select at %ld: %ld frames\n", f,
                OthersAwayAt(annReport, 0, f) ? " with a member away" : "", select, heldFrames.back());
  }
  std::printf("[ row ] three members, three battles and a kick: wall %.1f s, %.2f of a core\n", seconds,
              CoreShare(cpuBefore, started));

  EXPECT_EQ(catExit, 0) << Story(vt::test::ReadFile("Cat.jsonl"));
  EXPECT_EQ(bobExit, 0) << Story(vt::test::ReadFile("Bob.jsonl"));
  EXPECT_EQ(annExit, 0) << Story(vt::test::ReadFile("Ann.jsonl"));

  // Three battles, each with one state on all three games every frame: every member was there
  // for each, as a battler or watching.
  ExpectOneStatePerFrame({&annReport, &bobReport, &catReport}, 3);
  // The turns: Ann fought and won all three, Bob the first and the third, Cat the second.
  const std::vector<std::string> annRoles = BattleRoles(annReport);
  const std::vector<std::string> bobRoles = BattleRoles(bobReport);
  const std::vector<std::string> catRoles = BattleRoles(catReport);
  ASSERT_EQ(annRoles.size(), 3u) << annReport;
  ASSERT_EQ(bobRoles.size(), 3u) << bobReport;
  ASSERT_EQ(catRoles.size(), 3u) << catReport;
  const std::vector<std::string> winners = Values(annReport, "match", "winner");
  ASSERT_EQ(winners.size(), 3u);
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(testing::Message() << "battle " << b);
    EXPECT_NE(annRoles[b], "3");
    EXPECT_EQ(std::stoi(winners[b]) + 1, std::stoi(annRoles[b]));
    const std::string& fighting = b == 1 ? catRoles[b] : bobRoles[b];
    const std::string& watching = b == 1 ? bobRoles[b] : catRoles[b];
    EXPECT_EQ(std::set<std::string>({annRoles[b], fighting}), (std::set<std::string>{"1", "2"}));
    EXPECT_EQ(watching, "3");
  }

  // Nobody was dropped: each row of the host's room screen is gone at most once, at its very end
  // (Cat's kick, Bob's quit), and neither guest was told it left a room before that.
  for (int slot : {1, 2}) {
    const std::vector<std::string> rows = RowChanges(annReport, slot);
    ASSERT_FALSE(rows.empty()) << annReport;
    EXPECT_LE(std::count(rows.begin(), rows.end(), "gone"), 1) << "slot " << slot;
    EXPECT_NE(rows.front(), "gone");
  }
  const std::vector<std::string> bobMessages = Messages(bobReport), catMessages = Messages(catReport);
  for (const std::string& id : kLeftTheRoom) EXPECT_EQ(Count(bobMessages, id), 0u) << id;
  // Cat: kicked (30), she searched again (4) and was refused as kicked (30), never as a full room
  // (24); no other news of leaving a room, and no second room entered.
  EXPECT_EQ(Count(catMessages, "30"), 2u) << catReport;
  EXPECT_EQ(Count(catMessages, "24"), 0u) << catReport;
  for (const char* id : {"26", "27", "28", "29", "31"}) EXPECT_EQ(Count(catMessages, id), 0u) << id;
  const auto kicked = std::find(catMessages.begin(), catMessages.end(), "30");
  ASSERT_NE(kicked, catMessages.end());
  EXPECT_NE(std::find(kicked, catMessages.end(), "4"), catMessages.end());
  EXPECT_EQ(catMessages.back(), "30");
  const long kickedAt = FirstFrameFrom(catReport, "\"event\":\"net_message\",\"id\":30,", 0);
  EXPECT_EQ(FirstFrameFrom(catReport, "\"class\":\"CSteamNetSeqPlayerRoom\"", kickedAt), -1) << catReport;
  EXPECT_EQ(RowChanges(annReport, 2).back(), "gone");

  // The kept presses: each battler's one press per battle shows as one rise of its ready mark
  // (a second press would turn it off and on again); Ann's in the second and third battles came
  // while a member was away, and the battle started from it once the member was back.
  EXPECT_EQ(ReadyRises(annReport, 1).size(), 2u) << annReport;
  EXPECT_EQ(ReadyRises(annReport, 2).size(), 1u) << annReport;
  ASSERT_EQ(readyFrames.size(), 3u) << annReport;
  for (int b = 1; b < 3; ++b) {
    SCOPED_TRACE(testing::Message() << "battle " << b);
    EXPECT_TRUE(OthersAwayAt(annReport, 0, readyFrames[b])) << annReport;
    EXPECT_GT(heldFrames[b], 0);
  }
}

// (b): a guest silent for 5 s in the room comes back into it and plays a battle.
//
// Ann creates the room and Cat joins it; Cat keeps pace with Ann but while she is stopped
// (Game::Freeze), so that her stop is met by the room's bounds rather than holding back Ann's frames. Once
// Cat is in the room the test stops her (SIGSTOP) for 5 s: her silence is the room's silence bound (300
// frames) or about it, so the host drops her or not. Either way her script goes on in the same steps: a
// decide every 40 frames until her next battle's select. Dropped, those close the message that told her so
// (never that the host removed her), and through QUICK MATCH join the room again; not dropped,
// she has her seat, and they turn her ready mark on and off. Ann readies once her room shows Cat
// ready; the battle starts once both are.
TEST(HonestMembers, AGuestSilentForFiveSecondsComesBackIntoTheRoomAndPlaysABattle) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const auto started = Clock::now();
  const double cpuBefore = ProcessorSeconds();
  // Cat's frames in the room before her presses begin (20 s at the frame rate she is held to in a
  // session): the test's stop comes in the first few, and is checked to have come within them.
  // Dropped, she spends the rest unpaced.
  constexpr int kIdleFrames = 1200;
  const std::string annScript = CreateRoomScript(0) + WaitLog("ready 1 away 0") + "frames 20\n" + kDecide +
                                kWinsBattle + "frames 100000000\nquit\n";
  const std::string catScript = kQuickJoin + "frames " + std::to_string(kIdleFrames) +
                                "\nwait scene 200000 20 tap pad1:b1 40\n" + kLosesBattle +
                                "frames 60\nquit\n";
  auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  auto cat = StartPlayer("Cat", service.address(), catScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor(
      [] {
        return Reported("Cat.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\"") &&
               Reported("Ann.jsonl", "\"slot\":1,\"present\":1");
      },
      kGiveUp))
      << vt::test::ReadFile("Cat.jsonl");
  cat->Freeze();
  const std::string atStop = vt::test::ReadFile("Cat.jsonl");
  const long catInRoom = FirstFrameFrom(atStop, "\"class\":\"CSteamNetSeqPlayerRoom\"", 0);
  long catStoppedAt = -1;
  for (const std::string& line : LinesWith(atStop, "\"frame\":")) catStoppedAt = FrameOfLine(line);
  const long annStoppedAt = [] {
    long last = -1;
    for (const std::string& line : LinesWith(vt::test::ReadFile("Ann.jsonl"), "\"frame\":"))
      last = FrameOfLine(line);
    return last;
  }();
  const auto resume = Clock::now() + std::chrono::seconds(5);
  WaitFor([&] { return Clock::now() >= resume || !ann->running(); }, kGiveUp);
  cat->signal(SIGCONT);
  const int catExit = cat->wait(kGiveUp.count());
  ann->signal(SIGTERM);
  const int annExit = ann->wait(kGiveUp.count());
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string catReport = vt::test::ReadFile("Cat.jsonl");
  const std::vector<std::string> rows = RowChanges(annReport, 1);
  const size_t drops = GoneAndBack(annReport, "Cat");
  const long annBack = FirstFrameFrom(annReport, "\"slot\":1,\"present\":1", annStoppedAt + 1);
  std::printf(
      "[ row ] Cat stopped 5 s at her frame %ld (in the room from %ld), Ann's frame %ld; dropped %zu; "
      "Cat's row on Ann's screen: %zu changes; wall %.1f s, %.2f of a core\n",
      catStoppedAt, catInRoom, annStoppedAt, drops, rows.size(), SecondsSince(started),
      CoreShare(cpuBefore, started));
  if (drops > 0) std::printf("[ row ] Cat back in Ann's room at Ann's frame %ld\n", annBack);
  EXPECT_EQ(catExit, 0) << Story(vt::test::ReadFile("Cat.jsonl"));
  EXPECT_EQ(annExit, 0) << Story(vt::test::ReadFile("Ann.jsonl"));
  // The stop came before Cat's presses began.
  EXPECT_LT(catStoppedAt - catInRoom, kIdleFrames);

  // Cat played the battle, with one state on both games every frame.
  ExpectOneStatePerFrame({&annReport, &catReport}, 1);
  const std::vector<std::string> roles = BattleRoles(catReport);
  ASSERT_EQ(roles.size(), 1u) << catReport;
  EXPECT_NE(roles[0], "3");
  // Dropped or not, no join of hers was refused; dropped, she was in the room again after it.
  const std::vector<std::string> messages = Messages(catReport);
  EXPECT_EQ(Count(messages, "24"), 0u) << catReport;
  EXPECT_EQ(Count(messages, "23"), 0u) << catReport;
  const size_t rooms = Count(Values(catReport, "net_seq_start", "class"), "CSteamNetSeqPlayerRoom");
  EXPECT_EQ(rooms, 2u + drops) << catReport;  // the battle's return is one more
  // Each drop was told as one (26: the room went on without her, she may join again); nothing told
  // her that the host removed her (30), or any other end of the room.
  EXPECT_EQ(Count(messages, "26"), drops) << catReport;
  for (const std::string& id : kLeftTheRoom) {
    if (id != "26") {
      EXPECT_EQ(Count(messages, id), 0u) << id << "\n" << catReport;
    }
  }
}

// Whether the host's report shows it back in its room after it told its player that the match
// could not go on (message 32): it gave the match up, its battle sequence is over, and its room
// counts its members' silence again from here.
bool HostBackAfterGiveUp(const std::string& report) {
  const size_t givenUp = report.find("\"event\":\"net_message\",\"id\":32,");
  return givenUp != std::string::npos &&
         report.find("\"class\":\"CSteamNetSeqPlayerRoom\"", givenUp) != std::string::npos;
}

// Ann creates the room, Bob and Cat join; Ann passes her seat (Cat, the next in the queue, takes
// it), and Bob and Cat ready once her row shows no seat; `guest` gives the guests' scripts from
// their VS screen on. Cat keeps pace with the others but while she is held; the test holds her frames
// (Game::HoldFrames) as her VS screen begins and lets them go on once Ann's report shows Ann back in her
// room after giving the match up: Cat's silence outlasts the host's bound on a battler before its battle
// (300 frames), counted in Ann's frames, and ends as Ann's room begins to count it again, far
// within the same bound there. Both bounds run on Ann's clock, so that the row holds whatever
// speed the machine gives each game: a stop of a fixed wall time would end on either side of the
// room's bound as the machine shares its time (a 10 s stop against Ann's 300 + 300 frames and the
// frames she takes to close her own message, about 10.9 s at full speed, let her room drop Cat
// now and then on a busy machine).
struct GivenUpRoom {
  LobbyService service;
  std::unique_ptr<Game> ann, bob, cat;
  Clock::time_point started = Clock::now();
  double cpuBefore = ProcessorSeconds();

  void Start(const std::string& annAfterPass, const std::function<std::string(bool)>& fromVs) {
    ASSERT_FALSE(service.address().empty()) << service.readyLine();
    const std::string annScript =
        CreateRoomScript(0) + WaitLog(Seated(2, kNoSeat)) + kPassSeat + annAfterPass;
    // The select without its last wait for the battle scene: the VS screen is where a given-up
    // match turns back.
    std::string toVs = NetSelectScript(false, true);
    toVs.erase(toVs.rfind("wait scene 2400 1\n"));
    auto guest = [&](bool attacker) {
      return kQuickJoin + WaitLog(Seated(0, kNoSeat)) + kReady + toVs + fromVs(attacker);
    };
    ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
    ASSERT_TRUE(
        WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
        << vt::test::ReadFile("Ann.jsonl");
    bob = StartPlayer("Bob", service.address(), guest(true), {"--unpaced"}, kRecorded);
    ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"slot\":1,\"present\":1"); }, kGiveUp))
        << vt::test::ReadFile("Bob.jsonl");
    cat = StartPlayer("Cat", service.address(), guest(false), {"--unpaced"}, kRecorded);
    ASSERT_TRUE(
        WaitFor([] { return Reported("Cat.jsonl", "\"event\":\"scene\",\"id\":8,\"enter\":1"); }, kGiveUp))
        << vt::test::ReadFile("Cat.jsonl");
    // Held, not stopped: the host's give-up and its road back take a wall time that grows as the
    // machine slows, and a stop that long would be the service's to end (16), not the room's.
    cat->HoldFrames();
    if (testing::Test::HasFatalFailure()) return;
    const Clock::time_point held = Clock::now();
    const bool back = WaitFor([] { return HostBackAfterGiveUp(vt::test::ReadFile("Ann.jsonl")); }, kGiveUp);
    cat->LetFramesGo();
    std::printf("[ row ] Cat's frames held %.1f s at her VS screen\n", SecondsSince(held));
    ASSERT_TRUE(back) << Story(vt::test::ReadFile("Ann.jsonl"));
  }
  // The guests end by their scripts; Ann, watching on in her room, is ended (SIGTERM) after them.
  void Finish() {
    exits[2] = cat->wait(kGiveUp.count());
    exits[1] = bob->wait(kGiveUp.count());
    ann->signal(SIGTERM);
    exits[0] = ann->wait(kGiveUp.count());
    annReport = vt::test::ReadFile("Ann.jsonl");
    bobReport = vt::test::ReadFile("Bob.jsonl");
    catReport = vt::test::ReadFile("Cat.jsonl");
  }
  void ExpectCleanExits() const {
    EXPECT_EQ(exits[0], 0) << Story(annReport);
    EXPECT_EQ(exits[1], 0) << Story(bobReport);
    EXPECT_EQ(exits[2], 0) << Story(catReport);
  }
  int exits[3] = {-1, -1, -1};  // Ann, Bob, Cat
  std::string annReport, bobReport, catReport;
};

// (e): two guests fight while the host watches without a seat, and one of them stands still at its
// VS screen until the host has given the match up.
//
// All three scripts go on the same way from there: from the VS screen they tap decide until they
// are back on the network menu, through the OK of the message that the match was given up. The
// guests then quit from the room; Ann, watching, is ended by the test (SIGTERM) once both have
// ended. Neither battler played, both were told 32, and both are still members.
TEST(HonestMembers, AGuestStoppedAtItsLoadUntilTheHostGivesUpLeavesBothBattlersInTheRoom) {
  GivenUpRoom room;
  room.Start("wait scene 200000 20\nwait scene 20000 100 tap pad1:b1 40\nframes 100000000\nquit\n",
             [](bool attacker) {
               return std::string(attacker ? "hold pad1:forward\n" : "") +
                      "wait scene 20000 100 tap pad1:b1 10\n" + (attacker ? "release pad1:forward\n" : "") +
                      "frames 300\nquit\n";
             });
  if (HasFatalFailure()) return;
  room.Finish();
  const std::string &annReport = room.annReport, &bobReport = room.bobReport, &catReport = room.catReport;
  const std::vector<std::string> bobMessages = Messages(bobReport), catMessages = Messages(catReport);
  std::printf(
      "[ row ] Cat held at her VS screen until Ann gave up; Bob's messages %zu, Cat's %zu; wall %.1f s, "
      "%.2f of a core\n",
      bobMessages.size(), catMessages.size(), SecondsSince(room.started),
      CoreShare(room.cpuBefore, room.started));
  room.ExpectCleanExits();

  // Ann watched without a seat; Bob and Cat were the battlers. Neither played, and all three were
  // told the same: the match could not go on.
  const std::vector<std::string> annRows = RowChanges(annReport, 0);
  EXPECT_NE(std::find(annRows.begin(), annRows.end(), "Ann 2/-1"), annRows.end()) << annReport;
  EXPECT_TRUE(NetFrames(bobReport).empty());
  EXPECT_TRUE(NetFrames(catReport).empty());
  EXPECT_EQ(Count(Messages(annReport), "32"), 1u) << annReport;
  EXPECT_EQ(Count(bobMessages, "32"), 1u) << bobReport;
  EXPECT_EQ(Count(catMessages, "32"), 1u) << catReport;
  // Both stayed members: no news of leaving the room, back in it after the match, and on the
  // host's screen until they quit.
  for (const auto* report : {&bobReport, &catReport}) {
    const std::vector<std::string> messages = Messages(*report);
    for (const std::string& id : kLeftTheRoom) EXPECT_EQ(Count(messages, id), 0u) << id << "\n" << *report;
    EXPECT_EQ(Values(*report, "net_seq_start", "class").back(), "CSteamNetSeqPlayerRoom");
  }
  for (int slot : {1, 2}) {
    const std::vector<std::string> rows = RowChanges(annReport, slot);
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(std::count(rows.begin(), rows.end(), "gone"), 1) << "slot " << slot;
  }
}

// (f): a battler taken out of the room while its game still shows that the match was given up
// is told so in the room, not that the room was closed.
//
// As (e), but once Ann is back in her room she kicks Cat (KICK on Cat's row), and Cat keeps the
// message that the match could not go on open for 600 of her frames. The test holds Cat's frames
// again as her message shows and lets them go on once Ann's room shows her row gone: the kick
// reaches Cat while her battle sequence holds the message, as a drop for her silence did on a busy
// machine (the host's room counting her silence from its return while she still stood still). Ann's KICK
// comes about 220 of her frames after her return, before her room's silence bound (300 of the same
// frames) could take Cat out first. Her game then closes the message and goes back to the room
// screen, which tells her what became of her.
TEST(HonestMembers, AGuestKickedWhileItsGameShowsTheGivenUpMatchIsToldItWasRemovedNotThatTheRoomClosed) {
  GivenUpRoom room;
  room.Start(
      "wait scene 200000 20\nwait scene 20000 100 tap pad1:b1 40\n" + KickRow(2) + "frames 100000000\nquit\n",
      [](bool attacker) {
        const std::string closeToRoom = "wait scene 20000 100 tap pad1:b1 10\n";
        if (attacker) return "hold pad1:forward\n" + closeToRoom + "release pad1:forward\nframes 300\nquit\n";
        return "wait netmsg 20000 32\nframes 600\n" + closeToRoom + "frames 300\nquit\n";
      });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([] { return Reported("Cat.jsonl", "\"event\":\"net_message\",\"id\":32,"); }, kGiveUp))
      << Story(vt::test::ReadFile("Cat.jsonl"));
  room.cat->HoldFrames();
  if (HasFatalFailure()) return;
  const Clock::time_point held = Clock::now();
  const bool removed = WaitFor([] { return Reported("Ann.jsonl", "\"slot\":2,\"present\":0"); }, kGiveUp);
  // Where Cat's game stood when the kick was sent: still on the given-up match's message.
  const std::string catAtKick = vt::test::ReadFile("Cat.jsonl");
  room.cat->LetFramesGo();
  std::printf("[ row ] Cat's frames held again %.1f s on the given-up match's message\n", SecondsSince(held));
  ASSERT_TRUE(removed) << Story(vt::test::ReadFile("Ann.jsonl"));
  room.Finish();
  const std::string &annReport = room.annReport, &bobReport = room.bobReport, &catReport = room.catReport;
  const std::vector<std::string> catMessages = Messages(catReport);
  std::string told;
  for (const std::string& id : catMessages) told += " " + id;
  std::printf("[ row ] Cat kicked while her game showed the given-up match; her messages:%s; wall %.1f s\n",
              told.c_str(), SecondsSince(room.started));
  room.ExpectCleanExits();

  // The kick was sent while Cat's battle sequence showed 32: her room screen came after it.
  const long catTold = FirstFrameFrom(catAtKick, "\"event\":\"net_message\",\"id\":32,", 0);
  ASSERT_GE(catTold, 0) << Story(catAtKick);
  EXPECT_EQ(FirstFrameFrom(catAtKick, "\"class\":\"CSteamNetSeqPlayerRoom\"", catTold), -1)
      << Story(catAtKick);
  // Back on the room screen she was told she was removed (30), after the match's 32, and never
  // that the room was closed (31), which it was not: Ann's room went on with Bob in it.
  const auto given = std::find(catMessages.begin(), catMessages.end(), "32");
  ASSERT_NE(given, catMessages.end()) << catReport;
  EXPECT_EQ(std::vector<std::string>(given, catMessages.end()), (std::vector<std::string>{"32", "30"}))
      << catReport;
  EXPECT_EQ(Count(catMessages, "31"), 0u) << catReport;
  EXPECT_EQ(RowChanges(annReport, 2).back(), "gone");
  // Bob was not touched: back in the room after the match and a member until he quit.
  const std::vector<std::string> bobMessages = Messages(bobReport);
  EXPECT_EQ(Count(bobMessages, "32"), 1u) << bobReport;
  for (const std::string& id : kLeftTheRoom) EXPECT_EQ(Count(bobMessages, id), 0u) << id << "\n" << bobReport;
  EXPECT_EQ(Values(bobReport, "net_seq_start", "class").back(), "CSteamNetSeqPlayerRoom");
}

}  // namespace
}  // namespace honest_members_e2e
