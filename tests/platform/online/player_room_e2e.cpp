// Run (a) of the player room: three game processes, Ann, Bob and Cat, against a lobby service on
// 127.0.0.1 with an ephemeral port. Ann types the room name "VT ROOM 1" and creates the room
// (capacity 3, one win, loser switches, latency 1+); Bob finds it through CUSTOM MATCH with a
// win-count filter, sees its ping bars and joins after the connection check; Cat joins through
// QUICK MATCH. Bob and Cat send preset messages, Bob passes his seat to Cat and Cat passes it back;
// Ann and Bob ready up and fight a battle that Cat watches with the same battle state every frame;
// after the winner demo all three are back in the room with the seats rotated; Ann kicks Cat
// (message 30) and closes the room (message 31 for Bob), and no room of Ann's is left on the
// service. The run is made twice at once, each on a fresh service of its own, and every player's
// report is the same in both after the service's ids are masked. Each game waits on what its own
// room shows of the others (the room's row lines in its log), not on frame counts, so that the
// runs hold on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game_processes.h"
#include "room_scripts.h"

namespace player_room_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::rooms;

// A row of the room screen as the game logs it on every change: its preset message (-1 none) and
// its seat (0 side 1P, 1 side 2P, 2 none; the sides of the first two members are drawn at random).
std::string Row(int slot, int message) {
  return "player room: slot " + std::to_string(slot) + " message " + std::to_string(message) + " ";
}
constexpr int kNoSeat = 2;
std::string Unseated(int slot, int message) { return Row(slot, message) + "seat " + std::to_string(kNoSeat); }

// The room's name, typed on the keyboard in the creation menu.
const std::string kRoomName = "VT ROOM 1";

// Ann's way into her room: CREATE ROOM; in the creation menu ROOM NAME (the entry starts with her
// own name, "Ann": three backspaces, the name typed, Return), capacity 3 (one right), WIN COUNT 1
// (one left of its default 2), LATENCY 1+ (from ANYONE, one right), back up to CREATE ROOM. The
// requirement is 1+ (a ping under 120 ms), not 2+ (under 90): the two runs' six games share the
// machine with other tests, and on a loaded machine the ping between two games' frame loops
// measured 90 ms and more, so that 2+ turned Bob away (message 22) as it should; the connection
// check's paths for a weak or silent host are the room search's tests.
const std::string kAnnCreatesRoom =
    kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + Repeat(kDown, 2) + kDecide +
    WaitSequence("CSteamNetSeqPlayerCreate") + "frames 60\n" + kDown + kDecide + "frames 20\n" +
    Repeat("press key:Backspace 2\nframes 3\n", 3) + "type " + kRoomName +
    "\npress key:Return 2\nframes 30\n" + kDown + "press pad1:right 3\nframes 20\n" + Repeat(kDown, 2) +
    "press pad1:left 3\nframes 20\n" + Repeat(kDown, 4) + "press pad1:right 3\nframes 20\n" +
    Repeat("press pad1:up 3\nframes 20\n", 8) + kDecide + WaitSequence("CSteamNetSeqPlayerRoom");
// Both seated players ready up once Cat is back in the third row without a seat, her message
// shown, at the room's step (not away).
const std::string kReadyOnceCatPassedBack =
    WaitLog(Unseated(2, 2) + " ready 0 away 0") + "frames 60\n" + kDecide;

// Ann: in the room she waits for Bob to pass his seat and for Cat to pass it back, readies up and
// fights (attacking). Back in the room, where the winner is seated again on side 1P, she kicks Cat
// (the third row) and, once the row is gone, closes the room.
std::string AnnScript() {
  return kAnnCreatesRoom + WaitLog(Unseated(1, 1)) + kReadyOnceCatPassedBack + NetBattleScript(true, true) +
         WaitLog("player room: slot 0 message -1 seat 0 ") + KickRow(2) +
         WaitLog("player room: slot 2 empty") + kCloseRoom;
}

// Bob: CUSTOM MATCH, WIN COUNT 1 (one right of DOESN'T MATTER), BEGIN SEARCH. In the room he waits
// for Cat, sends the second preset, waits for Cat's, passes his seat, readies up once it is back,
// fights (standing), and waits in the room for its end.
std::string BobScript() {
  return kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + kDown + kDecide +
         WaitSequence("CSteamNetSeqPlayerCustom") + "frames 60\n" + kDown +
         "press pad1:right 3\nframes 20\n" + "press pad1:up 3\nframes 20\n" + kDecide + kJoinFirstListed +
         WaitLog(Unseated(2, -1)) + SendPreset(1) + WaitLog(Row(2, 2)) + kPassSeat + kReadyOnceCatPassedBack +
         NetBattleScript(false, true) + EndedToMainMenu("31 29");
}

// Cat: QUICK MATCH. In the room she waits for Bob's message, sends the third preset, waits for
// Bob's seat and passes it back, watches the battle, and waits to be kicked.
std::string CatScript() {
  return kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + kDecide + kJoinFirstListed +
         WaitLog(Row(1, 1)) + SendPreset(2) + WaitLog(Unseated(1, 1)) + kPassSeat +
         "wait scene 20000 20\nwait scene 20000 1\nwait scene 20000 5\nwait scene 20000 100\n" +
         EndedToMainMenu("30");
}

// The service's clients of the two runs are made one at a time.
std::mutex g_onlookers;

// A fourth user, who only looks at the service from outside.
std::unique_ptr<vt::online::Platform> Onlooker(const std::string& address, const fs::path& under) {
  return ProfileClient(address, WriteTestProfile("Dan", "Dan.txt", under));
}

// One run (a) in the folder `under` on a service of its own: Bob starts once Ann's room is made,
// Cat once Bob is in it, so that the seats go in order of joining. Once Ann's room is up, an
// onlooker's search finds it on the service, and it is Ann's; once all three have ended, joining
// it is answered that it does not exist.
struct RoomRun {
  explicit RoomRun(const char* folder) : under(fs::current_path() / folder) { fs::create_directories(under); }

  void Play() {
    ASSERT_FALSE(service.address().empty()) << service.readyLine();
    const auto started = Clock::now();
    const std::string inRoom = "\"class\":\"CSteamNetSeqPlayerRoom\"";
    const auto reported = [&](const char* name) { return vt::test::ReadFile(under / name); };
    auto ann = StartPlayerIn(under, "Ann", service.address(), AnnScript(), {"--unpaced"}, kRecorded);
    ASSERT_TRUE(WaitFor([&] { return reported("Ann.jsonl").find(inRoom) != std::string::npos; },
                        std::chrono::seconds(120)))
        << reported("Ann.jsonl");
    vt::online::LobbyId annLobby = 0;
    {
      std::lock_guard<std::mutex> one(g_onlookers);
      auto dan = Onlooker(service.address(), under);
      ASSERT_NE(dan, nullptr);
      const auto found =
          Ask<vt::online::LobbyMatchList>(*dan, [&](auto& r) { return dan->lobbies().search({}, r); });
      ASSERT_TRUE(found.has_value() && found->result == vt::online::Result::Ok);
      ASSERT_EQ(found->lobbies.size(), 1u);
      EXPECT_EQ(found->lobbies[0].owner, service.userId("Ann"));
      annLobby = found->lobbies[0].lobby;
    }
    auto bob = StartPlayerIn(under, "Bob", service.address(), BobScript(), {"--unpaced"}, kRecorded);
    ASSERT_TRUE(WaitFor([&] { return reported("Bob.jsonl").find(inRoom) != std::string::npos; },
                        std::chrono::seconds(120)))
        << reported("Bob.jsonl");
    auto cat = StartPlayerIn(under, "Cat", service.address(), CatScript(), {"--unpaced"}, kRecorded);
    EXPECT_EQ(cat->wait(300), 0) << reported("Cat.jsonl");
    EXPECT_EQ(ann->wait(120), 0) << reported("Ann.jsonl");
    EXPECT_EQ(bob->wait(120), 0) << reported("Bob.jsonl");
    std::printf("[ time ] three games in %s: %.1f s\n", under.filename().c_str(),
                std::chrono::duration<double>(Clock::now() - started).count());
    ann_ = reported("Ann.jsonl");
    bob_ = reported("Bob.jsonl");
    cat_ = reported("Cat.jsonl");

    std::lock_guard<std::mutex> one(g_onlookers);
    auto dan = Onlooker(service.address(), under);
    ASSERT_NE(dan, nullptr);
    const auto entered =
        Ask<vt::online::LobbyEntered>(*dan, [&](auto& r) { return dan->lobbies().join(annLobby, r); });
    ASSERT_TRUE(entered.has_value());
    EXPECT_EQ(entered->response, vt::online::JoinResponse::DoesNotExist);
  }

  const std::string& report(int player) const { return player == 0 ? ann_ : player == 1 ? bob_ : cat_; }

  fs::path under;
  LobbyService service{(under.filename().string() + ".db").c_str()};

 private:
  std::string ann_, bob_, cat_;
};

// What every player's report must show of run (a).
void CheckRun(const RoomRun& run) {
  const std::string& annReport = run.report(0);
  const std::string& bobReport = run.report(1);
  const std::string& catReport = run.report(2);

  // What the creation menu stored, the typed name with it, and the room bar that all three saw.
  const std::vector<std::string> settings = LinesWith(annReport, "\"event\":\"net_room_settings\"");
  ASSERT_EQ(settings.size(), 1u) << annReport;
  EXPECT_EQ(ReportText(settings[0], "name"), kRoomName);
  EXPECT_EQ(ReportText(settings[0], "capacity"), "3");
  EXPECT_EQ(ReportText(settings[0], "rounds"), "1");
  EXPECT_EQ(ReportText(settings[0], "rotation"), "0");
  EXPECT_EQ(ReportText(settings[0], "latency"), "1");
  for (const std::string* report : {&annReport, &bobReport, &catReport}) {
    const std::vector<std::string> bars = LinesWith(*report, "\"room\":\"" + kRoomName + "\"");
    ASSERT_FALSE(bars.empty()) << *report;
    const std::string& bar = bars.back();
    EXPECT_EQ(ReportText(bar, "event"), "net_room");
    EXPECT_EQ(ReportText(bar, "capacity"), "3");
    EXPECT_EQ(ReportText(bar, "rounds"), "1");
    EXPECT_EQ(ReportText(bar, "rotation"), "0");
    EXPECT_EQ(ReportText(bar, "latency"), "1");
  }
  // Cat has no seat: the battlers wait for her steps no longer than their bound, a battle's road
  // in all.
  for (const std::string* report : {&annReport, &bobReport}) {
    std::map<std::string, long> held, bound;
    for (const std::string& line : LinesWith(*report, "\"event\":\"net_held\"")) {
      held[ReportText(line, "net_battle")] += std::stol(ReportText(line, "frames"));
      bound[ReportText(line, "net_battle")] = std::stol(ReportText(line, "bound"));
    }
    EXPECT_FALSE(held.empty()) << *report;
    for (const auto& [battle, frames] : held) EXPECT_LE(frames, bound[battle]) << "battle " << battle;
  }

  // Alone, with Bob, with Cat, back to two after the kick (the room's return from the battle
  // shows three again).
  EXPECT_EQ(BarMembers(annReport), (std::vector<std::string>{"1", "2", "3", "2"}));

  // The room lists of Bob and Cat: one row, the typed name with the room's settings, and ping
  // bars measured (never fewer than the 1 the room asks for, or the join would have been refused).
  for (const std::string* report : {&bobReport, &catReport}) {
    const std::vector<std::string> rows = LinesWith(*report, "\"event\":\"net_room_list\"");
    ASSERT_FALSE(rows.empty()) << *report;
    for (const std::string& row : rows) {
      EXPECT_EQ(ReportText(row, "row"), "0");
      EXPECT_EQ(ReportText(row, "room"), kRoomName);
      EXPECT_EQ(ReportText(row, "capacity"), "3");
      EXPECT_EQ(ReportText(row, "rounds"), "1");
      EXPECT_EQ(ReportText(row, "latency"), "1");
    }
    // Bob found the room with Ann alone in it, Cat with Ann and Bob.
    EXPECT_EQ(ReportText(rows[0], "members"), report == &bobReport ? "1" : "2");
    EXPECT_GE(std::stoi(ReportText(rows.back(), "bars")), 1) << rows.back();
  }

  // The room up to the ready-up, and from Ann's second entry into the room (back from the
  // battle) on.
  const std::string inRoom = "\"class\":\"CSteamNetSeqPlayerRoom\"";
  const size_t readyUp = annReport.find("\"ready\":1");
  const size_t back = annReport.find(inRoom, annReport.find(inRoom) + 1);
  ASSERT_NE(readyUp, std::string::npos) << annReport;
  ASSERT_NE(back, std::string::npos) << annReport;
  const std::string before = annReport.substr(0, annReport.rfind('\n', readyUp) + 1),
                    after = annReport.substr(back);

  // Ann's rows before the battle. Alone she sits on side 1P; with Bob the two sides are drawn, Bob
  // on the other one. Cat waits; the preset messages stay on their rows; Bob's pass gives Cat his
  // side, hers gives it back. Seats: 0 side 1P, 1 side 2P, 2 none; -1 no message.
  const std::vector<std::string> annRows = RowChanges(before, 0);
  ASSERT_FALSE(annRows.empty()) << annReport;
  const std::string annSide = annRows.back().substr(4, 1);
  const std::string bobSide = annSide == "0" ? "1" : "0";
  const std::vector<std::string> annExpected = annSide == "0"
                                                   ? std::vector<std::string>{"Ann 0/-1"}
                                                   : std::vector<std::string>{"Ann 0/-1", "Ann 1/-1"};
  EXPECT_EQ(annRows, annExpected);
  EXPECT_EQ(RowChanges(before, 1),
            (std::vector<std::string>{"Bob " + bobSide + "/-1", "Bob " + bobSide + "/1", "Bob 2/1",
                                      "Bob " + bobSide + "/1"}));
  EXPECT_EQ(RowChanges(before, 2),
            (std::vector<std::string>{"Cat 2/-1", "Cat 2/2", "Cat " + bobSide + "/2", "Cat 2/2"}));
  // Both seated players' ready marks, on the rows of the two sides.
  const std::vector<std::string> ready = LinesWith(annReport, "\"ready\":1");
  ASSERT_GE(ready.size(), 2u) << annReport;
  EXPECT_EQ(std::set<std::string>({ReportText(ready[0], "slot") + "/" + ReportText(ready[0], "seat"),
                                   ReportText(ready[1], "slot") + "/" + ReportText(ready[1], "seat")}),
            (std::set<std::string>{"0/" + annSide, "1/" + bobSide}));
  // Back from the battle the rows show no messages. Once everyone is back the seats are handed out
  // again: Ann, the winner, first in the queue, on side 1P, Cat in the loser's seat on side 2P,
  // Bob waiting; the kick takes Cat's row, and Bob, the next in the queue, her seat.
  const std::vector<std::string> annBack = RowChanges(after, 0), bobBack = RowChanges(after, 1),
                                 catBack = RowChanges(after, 2);
  ASSERT_FALSE(annBack.empty() || bobBack.size() < 2 || catBack.size() < 2) << after;
  EXPECT_EQ(annBack.back(), "Ann 0/-1");
  EXPECT_EQ(bobBack[bobBack.size() - 2], "Bob 2/-1");
  EXPECT_EQ(bobBack.back(), "Bob 1/-1");
  EXPECT_EQ(catBack[catBack.size() - 2], "Cat 1/-1");
  EXPECT_EQ(catBack.back(), "gone");

  // Ann and Bob fought on the two sides, Cat watched; Ann's side won.
  const std::vector<std::string> annRole = BattleRoles(annReport), bobRole = BattleRoles(bobReport);
  ASSERT_EQ(annRole.size(), 1u);
  ASSERT_EQ(bobRole.size(), 1u);
  EXPECT_EQ(std::set<std::string>({annRole[0], bobRole[0]}), (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(BattleRoles(catReport), (std::vector<std::string>{"3"}));
  const std::vector<std::string> winner = Values(annReport, "match", "winner");
  ASSERT_EQ(winner.size(), 1u);
  EXPECT_EQ(std::stoi(winner[0]) + 1, std::stoi(annRole[0]));

  // One battle state on all three games for every battle frame, the watcher's too.
  const auto annFrames = NetFrames(annReport);
  EXPECT_GT(annFrames.size(), 600u);
  for (const std::string* report : {&bobReport, &catReport}) {
    const auto frames = NetFrames(*report);
    EXPECT_EQ(frames.size(), annFrames.size());
    size_t differing = 0;
    for (const auto& [key, hash] : annFrames)
      if (const auto it = frames.find(key); it == frames.end() || it->second != hash) ++differing;
    EXPECT_EQ(differing, 0u);
  }

  // The roads: Bob through the custom search, Cat through the quick one, both through the list,
  // the connection check (5) and the join (6); all three back in the room after the battle; Cat
  // kicked (30), Bob told the room is gone (31); the battle's own messages (10, 11) between.
  auto road = [&](std::vector<std::string> classes) {
    classes.insert(classes.begin(), {"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqPlayerTop"});
    for (const char* c :
         {"CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerTop", "CSteamNetSeqRoot"})
      classes.push_back(c);
    return classes;
  };
  const struct {
    const std::string* report;
    std::vector<std::string> classes;
    std::vector<std::string> messages;
  } roads[] = {
      {&annReport,
       road({"CSteamNetSeqPlayerCreate", "CSteamNetSeqPlayerRoomCreate"}),
       {"1", "2", "42", "38", "7", "10", "11", "51", "50"}},
      {&bobReport,
       road({"CSteamNetSeqPlayerCustom", "CSteamNetSeqPlayerSearch"}),
       {"1", "2", "42", "38", "4", "5", "6", "10", "11", "31"}},
      {&catReport,
       road({"CSteamNetSeqPlayerSearch"}),
       {"1", "2", "42", "38", "4", "5", "6", "10", "11", "30"}},
  };
  for (const auto& r : roads) {
    EXPECT_EQ(Values(*r.report, "net_seq_start", "class"), r.classes);
    EXPECT_EQ(Values(*r.report, "net_message", "id"), r.messages);
  }
}

// A report as every run of run (a) must give it, whatever service it ran on and however the
// machine shared its time among the six games. The mask:
// - the common one of two-run comparisons: the input exchange's figures left out, frame numbers
//   masked, and the service's ids (numbers of ten digits or more: lobby and user ids);
// - the battle's frame lines left out: where the input exchange waits for a peer is wall time, and
//   with it the battle frames the scripts' presses land on and the draws of the host's seeds, so
//   the battle's course differs from run to run. Within a run the three games' battle states are
//   compared frame by frame (`CheckRun`);
// - the room's rows from the ready-up to the return into the room left out: as the battle starts
//   each member's away mark and seat change arrive with that peer's step, a frame sooner or later
//   and one or two changes at a time;
// - the room list's ping bars: a ping is wall time, so the bars are masked to "measured"; and the
//   room rows' away marks: a member is away until its game is back at the room's step, which each
//   other game learns a frame sooner or later. A row line (of the list or of the room) that says
//   nothing new once masked is left out;
// - the achievement layer's lines: an unlock waits for the statistics the service sends and a
//   store's line is the service's answer, both at frames set by the service's answer times (an
//   unlock was once seen in one run only: see the commit that added this);
// - the networker's "losses" lines: on a loaded machine a starved game sends a burst once it runs
//   again, and its peers drop what goes past a sender's budget for the frame (the resend slots
//   make up for it);
// - the log-on lines: a game logs on while it boots, on the frame the service's answer comes,
//   before or after the boot's first scene lines;
// - the frames a battler was held by a step and who held it (`net_held`): a member's step comes
//   a frame sooner or later, so a frame of waiting falls on one step in one run and on the next
//   in the other. The lines stay, one per step; the bound on them is `CheckRun`'s.
std::vector<std::string> RunIndependent(const std::string& report) {
  static const std::regex bars("(\"bars\":|bars )[0-9]+");
  static const std::regex away("(\"away\":|away )[01]");
  static const std::regex held("(\"frames\":)[0-9]+(,\"bound\":[0-9]+,\"by\":)\"[^\"]*\"");
  std::vector<std::string> out;
  // The last line kept of each room row and room list row, by report event or log line and slot.
  std::map<std::string, std::string> lastRow;
  bool handingOver = false;
  for (std::string line : MaskedEvents(report)) {
    if (line.find("\"event\":\"battle\"") != std::string::npos ||
        line.find("\"text\":\"achievement: ") != std::string::npos ||
        line.find("\"text\":\"networker losses:") != std::string::npos ||
        line.find("\"event\":\"online_logged_on\"") != std::string::npos ||
        line.find("\"text\":\"online: logged on\"") != std::string::npos)
      continue;
    const bool logged = line.find("\"text\":\"") != std::string::npos;
    const bool row = line.find("\"event\":\"net_room\",\"slot\"") != std::string::npos ||
                     line.find("\"text\":\"player room: slot") != std::string::npos;
    const bool listRow = line.find("\"event\":\"net_room_list\"") != std::string::npos ||
                         line.find("\"text\":\"search: row") != std::string::npos;
    if (row && (line.find("\"ready\":1") != std::string::npos || line.find("ready 1") != std::string::npos))
      handingOver = true;
    if (line.find("\"class\":\"CSteamNetSeqPlayerRoom\"") != std::string::npos) handingOver = false;
    if (row && handingOver) continue;
    if (line.find("\"event\":\"net_held\"") != std::string::npos)
      line = std::regex_replace(line, held, "$1#$2#");
    if (!row && !listRow) {
      out.push_back(line);
      continue;
    }
    line = std::regex_replace(std::regex_replace(line, bars, "$1#"), away, "$1#");
    const std::string slot =
        row ? (logged ? line.substr(line.find("slot"), 6) : "slot " + ReportText(line, "slot"))
            : (logged ? line.substr(line.find("row"), 5) : "row " + ReportText(line, "row"));
    const std::string key = std::string(logged ? "log " : "report ") + slot;
    const std::string body = line.substr(line.find("\"event\""));
    if (lastRow[key] == body) continue;
    lastRow[key] = body;
    out.push_back(line);
  }
  return out;
}

TEST(PlayerRoom, ThreeGamesMeetFightAndPartTwiceAlikeOnFreshServices) {
  RoomRun one("one"), two("two");
  std::thread second([&] { two.Play(); });
  one.Play();
  second.join();
  ASSERT_FALSE(HasFailure());
  {
    SCOPED_TRACE("first run");
    CheckRun(one);
  }
  {
    SCOPED_TRACE("second run");
    CheckRun(two);
  }
  const char* names[] = {"Ann", "Bob", "Cat"};
  for (int player = 0; player < 3; ++player) {
    SCOPED_TRACE(names[player]);
    const std::vector<std::string> a = RunIndependent(one.report(player)),
                                   b = RunIndependent(two.report(player));
    if (a == b) continue;
    // The first line that differs, and what each run has that the other has not.
    size_t first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
    std::multiset<std::string> onlyA(a.begin(), a.end()), onlyB;
    for (const std::string& line : b)
      if (const auto it = onlyA.find(line); it != onlyA.end())
        onlyA.erase(it);
      else
        onlyB.insert(line);
    std::string text;
    for (const auto* only : {&onlyA, &onlyB}) {
      text += only == &onlyA ? "\nonly in the first run:" : "\nonly in the second run:";
      for (const std::string& line : *only) text += "\n  " + line;
    }
    ADD_FAILURE() << a.size() << " and " << b.size() << " lines; line " << first << " differs" << text;
  }
}

// Players who keep searching until a room is there: QUICK MATCH, and while no room is listed the
// question 54 answered NO (the decide its cursor starts on), back to PLAYER MATCH and QUICK MATCH
// again; once a room is listed, the same decide joins it (after the room's connection check). In
// the room the presses go on (a seated guest's ready mark turns on and off), until the test ends
// the game.
const std::string kSearchUntilListed =
    kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + "repeat 20000\n" + kDecide + "frames 40\nend\n";

// The frame of the first line of a report that holds `what`, -1 when none does.
long FrameOf(const std::string& report, const std::string& what) {
  const std::vector<std::string> lines = LinesWith(report, what);
  return lines.empty() ? -1 : std::stol(ReportText(lines.front(), "frame"));
}

// Run (a)'s room made while Bob and Cat are already searching: the frames in Ann's game from her
// CREATE ROOM to the third member in her room, and the wall time, printed as the run's figures.
// Ann starts once both have been told that no room is there. Frames are unpaced until her room
// exists (each at least a millisecond) and held to the frame rate from then on.
TEST(PlayerRoom, SearchersAlreadyWaitingJoinARoomOnceItIsMade) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  auto toldNoRoom = [](const char* report) {
    const std::vector<std::string> ids = Values(vt::test::ReadFile(report), "net_message", "id");
    return std::find(ids.begin(), ids.end(), "54") != ids.end();
  };
  auto bob = StartPlayer("Bob", service.address(), kSearchUntilListed, {"--unpaced"}, kRecorded);
  auto cat = StartPlayer("Cat", service.address(), kSearchUntilListed, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(
      WaitFor([&] { return toldNoRoom("Bob.jsonl") && toldNoRoom("Cat.jsonl"); }, std::chrono::seconds(180)))
      << vt::test::ReadFile("Bob.jsonl") << vt::test::ReadFile("Cat.jsonl");
  auto ann = StartPlayer("Ann", service.address(),
                         kAnnCreatesRoom + WaitLog("player room: slot 2 message") + kCloseRoom, {"--unpaced"},
                         kRecorded);
  // Wall times as the test sees Ann's report grow (to within its 20 ms look).
  std::optional<Clock::time_point> made, two, three;
  WaitFor(
      [&] {
        const std::string report = vt::test::ReadFile("Ann.jsonl");
        const auto now = Clock::now();
        const std::vector<std::string> members = BarMembers(report);
        if (!made && report.find("\"class\":\"CSteamNetSeqPlayerRoomCreate\"") != std::string::npos)
          made = now;
        if (!two && std::find(members.begin(), members.end(), "2") != members.end()) two = now;
        if (!three && std::find(members.begin(), members.end(), "3") != members.end()) three = now;
        return three.has_value() || !ann->running();
      },
      std::chrono::seconds(300));
  EXPECT_EQ(ann->wait(120), 0) << vt::test::ReadFile("Ann.jsonl");
  bob.reset();
  cat.reset();
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string bobReport = vt::test::ReadFile("Bob.jsonl");
  const std::string catReport = vt::test::ReadFile("Cat.jsonl");
  ASSERT_TRUE(made && three) << annReport;
  // The members' count rises to three (the room's close may show them leaving after that). The
  // host takes a join only from a member its lobby lists, and the service's news of the two
  // lobby joins may reach it in one frame: then both searchers' next requests are taken together
  // and the bar goes from one to three.
  std::vector<std::string> members = BarMembers(annReport);
  members.resize(std::find(members.begin(), members.end(), "3") - members.begin() + 1);
  EXPECT_TRUE(members == (std::vector<std::string>{"1", "2", "3"}) ||
              members == (std::vector<std::string>{"1", "3"}))
      << annReport;
  // Ann, then the other two, in whichever order they came.
  ASSERT_FALSE(RowChanges(annReport, 0).empty() || RowChanges(annReport, 1).empty() ||
               RowChanges(annReport, 2).empty())
      << annReport;
  EXPECT_EQ(RowChanges(annReport, 0).front().substr(0, 4), "Ann ");
  EXPECT_EQ(std::set<std::string>({RowChanges(annReport, 1).front().substr(0, 4),
                                   RowChanges(annReport, 2).front().substr(0, 4)}),
            (std::set<std::string>{"Bob ", "Cat "}));

  // The CREATE ROOM decision closes the creation menu, which stores the settings.
  const long decided = FrameOf(annReport, "\"event\":\"net_room_settings\"");
  const long created = FrameOf(annReport, "\"class\":\"CSteamNetSeqPlayerRoom\"");
  auto membersAt = [&](const char* n) { return FrameOf(annReport, std::string("\"members\":") + n + ","); };
  std::printf(
      "[ figure ] Ann's frames: CREATE ROOM %ld, in her room %ld, two members %ld, three %ld: "
      "%ld frames from CREATE ROOM to three members, %ld from her room\n",
      decided, created, membersAt("2"), membersAt("3"), membersAt("3") - decided, membersAt("3") - created);
  // Measured 21 to 65 frames (alone on six cores, and on two cores beside run (a)'s six games);
  // the bound is the one the room's screens are held to, a wide margin for a loaded machine.
  EXPECT_LT(membersAt("3") - decided, 600);
  using Seconds = std::chrono::duration<double>;
  std::printf("[ figure ] wall time from the room's creation started: two members %.2f s, three %.2f s\n",
              Seconds(two.value_or(*three) - *made).count(), Seconds(*three - *made).count());
  // Each joiner's own frames from the search that listed the room to being in it (the connection
  // check and the join).
  for (const auto& [name, report] : {std::pair{"Bob", &bobReport}, std::pair{"Cat", &catReport}}) {
    const long inRoom = FrameOf(*report, "\"class\":\"CSteamNetSeqPlayerRoom\"");
    long listed = -1;  // the last listing before the join
    for (const std::string& line : LinesWith(*report, "search: 1 rooms listed"))
      if (const long at = std::stol(ReportText(line, "frame")); at <= inRoom) listed = at;
    ASSERT_FALSE(listed < 0 || inRoom < 0) << *report;
    const std::vector<std::string> messages = Values(*report, "net_message", "id");
    std::printf("[ figure ] %s: %td searches, listed at %ld, in the room at %ld: %ld frames\n", name,
                std::count(messages.begin(), messages.end(), "4"), listed, inRoom, inRoom - listed);
  }
}

// Two users who exist before their games start (a profile's first log-on makes its user), friends.
void MakeFriends(const LobbyService& service, const std::string& a, const std::string& b) {
  for (const std::string& name : {a, b})
    ASSERT_NE(ProfileClient(service.address(), WriteTestProfile(name.c_str(), (name + ".txt").c_str())),
              nullptr)
        << name;
  ASSERT_EQ(
      service
          .admin("friend add " + std::to_string(service.userId(a)) + " " + std::to_string(service.userId(b)))
          .rfind("ok", 0),
      0u);
}

// An invitation from a room to a friend on the root screen: Bob waits on the root screen of
// NETWORK MODE; Ann, his friend on the service, creates a room, chooses INVITE in its popup and
// Bob in her invite panel; Bob accepts in his incoming panel, answers 55 YES and, through
// InviteBreak and Invite, is in Ann's room, where she sees his row.
TEST(PlayerRoom, AFriendOnTheRootScreenInvitedIntoTheRoom) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  ASSERT_NO_FATAL_FAILURE(MakeFriends(service, "Ann", "Bob"));

  auto bobGame = StartPlayer("Bob", service.address(), kAcceptInvitationOnRoot + "frames 60\nquit\n",
                             {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Bob.jsonl", "\"class\":\"CSteamNetSeqRoot\""); },
                      std::chrono::seconds(120)))
      << vt::test::ReadFile("Bob.jsonl");
  auto annGame = StartPlayer("Ann", service.address(),
                             kInviteFromRoom + WaitLog("player room: slot 1 ") + "frames 60\nquit\n",
                             {"--unpaced"}, kRecorded);
  EXPECT_EQ(bobGame->wait(180), 0) << vt::test::ReadFile("Bob.jsonl");
  EXPECT_EQ(annGame->wait(60), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string bobReport = vt::test::ReadFile("Bob.jsonl");

  // Ann's room, its invite panel and the invitation sent.
  std::vector<std::string> lobby;
  for (const std::string& line : LinesWith(annReport, "\"event\":\"net_room\",\"lobby\""))
    lobby.push_back(ReportText(line, "lobby"));
  ASSERT_EQ(lobby.size(), 1u) << annReport;
  EXPECT_EQ(Values(annReport, "net_invite_panel", "lobby"), lobby);
  EXPECT_EQ(Values(annReport, "net_panel", "message"),
            (std::vector<std::string>{"Inviting Bob...", "Invitation sent to Bob."}));
  // Bob: the invitation shown, the join it requested, the question and the join of that room.
  EXPECT_EQ(Values(bobReport, "net_invitation", "text"),
            std::vector<std::string>{"Ann invites you to a room."});
  EXPECT_EQ(Values(bobReport, "join_requested", "lobby"), lobby);
  EXPECT_EQ(Values(bobReport, "net_joined", "lobby"), lobby);
  EXPECT_EQ(Values(bobReport, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqInviteBreak",
                                      "CSteamNetSeqInvite", "CSteamNetSeqPlayerRoom"}));
  // Bob, who accepted, is asked once whether to go to the room he was invited to, not to accept a
  // request; Ann, whose room his join request reaches, is asked nothing.
  const std::vector<std::string> messages = Values(bobReport, "net_message", "id");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "55"), 1) << bobReport;
  for (const std::string& line : LinesWith(bobReport, "\"event\":\"net_message\",\"id\":55,")) {
    EXPECT_NE(ReportText(line, "text").find("invited"), std::string::npos) << line;
    EXPECT_EQ(ReportText(line, "text").find("request"), std::string::npos) << line;
  }
  EXPECT_EQ(Values(annReport, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38", "7"}))
      << annReport;
  // Ann's room shows Bob's row.
  const std::vector<std::string> bobRows = RowChanges(annReport, 1);
  ASSERT_FALSE(bobRows.empty()) << annReport;
  EXPECT_EQ(bobRows.front().substr(0, 4), "Bob ");
}

// The seats of the room's first two slots on a report's room screen at the first line that shows
// `name` in slot 1 with preset message `message`: {slot 0's seat, slot 1's seat}, empty when no
// line does.
std::vector<std::string> SeatsOnceShown(const std::string& report, const std::string& name, int message) {
  std::map<std::string, std::string> seat;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_room\"")) {
    const std::string slot = ReportText(line, "slot");
    if (slot.empty()) continue;  // the room bar
    seat[slot] = ReportText(line, "present") == "0" ? "gone" : ReportText(line, "seat");
    if (slot == "1" && ReportText(line, "name") == name &&
        ReportText(line, "message") == std::to_string(message))
      return {seat["0"], seat["1"]};
  }
  return {};
}

// A guest quits and an invited friend joins, on three game processes: Ann's room, Bob joins it
// through QUICK MATCH and leaves it; Ann invites Cat, her friend waiting on the root screen, who
// accepts and joins, and Ann closes her invite panel; Cat sends a preset message, and Ann closes
// the room once she sees it. The host's table seats the newcomer and draws both sides again, the
// host's included (so that Ann may end on 2P and Cat on 1P): what each screen shows is that table,
// the two of them on opposite sides, the same on both screens.
TEST(PlayerRoom, AGuestQuitsAndAnInvitedFriendJoinsBothScreensShowTheHostsSides) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  ASSERT_NO_FATAL_FAILURE(MakeFriends(service, "Ann", "Cat"));

  auto catGame = StartPlayer("Cat", service.address(),
                             kAcceptInvitationOnRoot + SendPreset(1) + EndedToMainMenu("31 29"),
                             {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Cat.jsonl", "\"class\":\"CSteamNetSeqRoot\""); },
                      std::chrono::seconds(120)))
      << vt::test::ReadFile("Cat.jsonl");
  const std::string annScript =
      CreateRoomScript(0) + WaitLog("player room: slot 1 message -1 seat ") +
      WaitLog("player room: slot 1 empty") + "frames 60\n" + kPopup + Repeat(kDown, 3) + kDecide +
      "frames 30\npress key:Return 3\n" + WaitLog("online: panel: Invitation sent to Cat.") +
      "frames 30\npress pad1:b2 3\n" + WaitLog("online: panel none") + WaitLog(Row(1, 1)) + kCloseRoom;
  auto annGame = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); },
                      std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  auto bobGame = StartPlayer("Bob", service.address(),
                             kQuickJoin + WaitLog("player room: slot 0 message -1 seat ") + kLeaveRoom,
                             {"--unpaced"}, kRecorded);
  EXPECT_EQ(bobGame->wait(180), 0) << vt::test::ReadFile("Bob.jsonl");
  EXPECT_EQ(catGame->wait(180), 0) << vt::test::ReadFile("Cat.jsonl");
  EXPECT_EQ(annGame->wait(60), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string catReport = vt::test::ReadFile("Cat.jsonl");

  // Ann's slot 1: Bob, gone, then Cat; Cat came by the invitation.
  std::vector<std::string> second;
  for (const std::string& row : RowChanges(annReport, 1)) second.push_back(row.substr(0, 4));
  second.erase(std::unique(second.begin(), second.end()), second.end());
  EXPECT_EQ(second, (std::vector<std::string>{"Bob ", "gone", "Cat "})) << annReport;
  const std::vector<std::string> catSequences = Values(catReport, "net_seq_start", "class");
  const std::vector<std::string> invited = {"CSteamNetSeqInvite", "CSteamNetSeqPlayerRoom"};
  EXPECT_NE(std::search(catSequences.begin(), catSequences.end(), invited.begin(), invited.end()),
            catSequences.end())
      << catReport;

  // Both screens, once Cat's message shows: Ann and Cat on opposite sides, the same on both.
  const std::vector<std::string> onAnns = SeatsOnceShown(annReport, "Cat", 1);
  const std::vector<std::string> onCats = SeatsOnceShown(catReport, "Cat", 1);
  ASSERT_EQ(onAnns.size(), 2u) << annReport;
  EXPECT_EQ(std::set<std::string>(onAnns.begin(), onAnns.end()), (std::set<std::string>{"0", "1"}));
  EXPECT_EQ(onCats, onAnns) << catReport;
  std::string annSeats;
  for (const std::string& row : RowChanges(annReport, 0)) annSeats += (annSeats.empty() ? "" : ", ") + row;
  std::printf(
      "[ figure ] Ann's row (name seat/message; seat 0 1P, 1 2P) on her screen: %s; with Cat: Ann %s, Cat "
      "%s\n",
      annSeats.c_str(), onAnns[0].c_str(), onAnns[1].c_str());
}

}  // namespace
}  // namespace player_room_e2e
