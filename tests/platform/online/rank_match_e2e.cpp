// The rank match in the game binary against a lobby service on 127.0.0.1 with an ephemeral
// port: a player who searches alone and cancels sees message 9 and is back on RANK MATCH with no
// lobby of theirs left on the service; with the account's cloud storage switched off, RANK MATCH
// shows message 39 and leads back to the root screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game_processes.h"
#include "online/achievements.h"
#include "platform/online/platform.h"

namespace rank_match_e2e {
namespace {

using namespace vt::online::game_processes;

// From the root screen (its cursor on RANK MATCH, the first item) to RANK MATCH.
const std::string kRootToRankMatch = "frames 60\npress pad1:b1 3\n";
const std::string kRankTopShown = "wait log 100000 netseq: start CSteamNetSeqRankTop\n";

// The lobbies the service hands a search from anywhere that `owner` holds. The client searches
// as a third user: what it finds is what any opponent would.
std::vector<vt::lobby::LobbySnapshot> LobbiesOf(vt::online::Platform& client, uint64_t owner) {
  std::vector<vt::lobby::LobbySnapshot> found;
  bool answered = false;
  vt::online::CallResult<vt::online::LobbyMatchList> result([&](const vt::online::LobbyMatchList& e) {
    answered = true;
    for (const vt::lobby::LobbySnapshot& s : e.lobbies)
      if (s.owner == owner) found.push_back(s);
  });
  vt::lobby::LobbyQuery query;
  query.distance = vt::lobby::Distance::Worldwide;
  EXPECT_NE(client.lobbies().search(query, result), 0u);
  EXPECT_TRUE(WaitFor(
      [&] {
        client.runCallbacks();
        return answered;
      },
      std::chrono::seconds(30)));
  return found;
}

size_t Reported(const std::string& report, const std::string& event, const std::string& key,
                const std::string& value) {
  const std::vector<std::string> values = Values(report, event, key);
  return static_cast<size_t>(std::count(values.begin(), values.end(), value));
}

// The frame of the report's first line holding `what`; -1 when none does.
long FrameOf(const std::string& report, const std::string& what) {
  const std::vector<std::string> lines = LinesWith(report, what);
  return lines.empty() ? -1 : std::stol(ReportText(lines.front(), "frame"));
}

// (e) A first-time player picks RANK MATCH and QUICK MATCH and searches alone: the search hosts
// a lobby that a third user's search finds. A cancel shows message 9, and once the lobby is
// closed RANK MATCH is back, while the service lists no lobby of the player any more (asked while
// the game still runs and is logged on). (e') With the account's cloud storage switched off by
// the service, the next start reads no card, and RANK MATCH answers with message 39 and the root
// screen, from which one cancel leads to the main menu.
TEST(RankMatch, ASearchAloneIsCancelledAndACloudlessAccountIsTurnedAway) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string searchAndCancel = kToNetworkMode + kMakeFirstCard + kRootToRankMatch + kRankTopShown +
                                      "frames 60\npress pad1:b1 3\n"  // QUICK MATCH
                                      "wait netmsg 100000 8\nframes 600\npress pad1:b2 3\n" +
                                      kRankTopShown + "frames 900\npress pad1:b2 3\n" + kCancelToMainMenu;
  auto ann = StartPlayer("Ann", service.address(), searchAndCancel, {"--unpaced"}, kRecorded);

  const std::string watcherProfile = WriteTestProfile("Wes", "Wes.txt");
  auto watcher = ProfileClient(service.address(), watcherProfile);
  ASSERT_NE(watcher, nullptr);
  ASSERT_TRUE(WaitFor([] { return Reported(vt::test::ReadFile("Ann.jsonl"), "net_message", "id", "8") > 0; },
                      std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  const uint64_t annId = service.userId("Ann");
  ASSERT_NE(annId, 0u);
  // While the search runs its lobby is there to be found.
  EXPECT_TRUE(WaitFor([&] { return !LobbiesOf(*watcher, annId).empty(); }, std::chrono::seconds(30)));
  // Back on RANK MATCH after the cancel: the search closed its lobby before it let go.
  ASSERT_TRUE(WaitFor(
      [] {
        return Reported(vt::test::ReadFile("Ann.jsonl"), "net_seq_start", "class", "CSteamNetSeqRankTop") ==
               2;
      },
      std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  EXPECT_TRUE(LobbiesOf(*watcher, annId).empty());
  EXPECT_TRUE(ann->running());  // the lobby is gone while its owner is still logged on
  ASSERT_EQ(ann->wait(180), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string report = vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38", "8", "9"}));
  EXPECT_EQ(Values(report, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqRankTop",
                                      "CSteamNetSeqRankSearch", "CSteamNetSeqRankTop", "CSteamNetSeqRoot"}));

  // (e') The same player, the same save data, the cloud storage off.
  ASSERT_EQ(service.admin("cloud " + std::to_string(annId) + " off"), "ok");
  MakeGameFolder("Ann", "nocloud");
  fs::create_directories("nocloud/Ann/System");
  fs::copy_file("Ann/System/_QZGameData.dat", "nocloud/Ann/System/_QZGameData.dat");
  auto again = StartPlayerIn("nocloud", "Ann", service.address(),
                             kToNetworkMode + kAcknowledgeReady + kRootToRankMatch +
                                 "wait netmsg 100000 39\nframes 40\npress pad1:b1 3\n" + kCancelToMainMenu,
                             {"--unpaced"}, kRecorded);
  ASSERT_EQ(again->wait(180), 0) << vt::test::ReadFile("nocloud/Ann.jsonl");
  const std::string turnedAway = vt::test::ReadFile("nocloud/Ann.jsonl");
  EXPECT_EQ(Values(turnedAway, "net_message", "id"), (std::vector<std::string>{"1", "38", "39"}));
  EXPECT_EQ(Values(turnedAway, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqRankTop",
                                      "CSteamNetSeqRoot"}));
  watcher->shutdown();
}

// Two first-time players pick QUICK MATCH at about the same time: their searches, each with its
// own schedule, meet within the frames a player would wait, and both come to the rank room. The
// frames from QUICK MATCH to the room and the wall time are the run's figures.
TEST(RankMatch, TwoQuickSearchesMeetInTheRankRoom) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  // Once in the room the games quit: what the room does is run (a)'s business.
  const std::string script = kToNetworkMode + kMakeFirstCard + kRootToRankMatch + kRankTopShown +
                             "frames 60\npress pad1:b1 3\n"  // QUICK MATCH
                             "wait log 100000 netseq: start CSteamNetSeqRankRoom\nframes 30\nquit\n";
  const auto start = Clock::now();
  auto ann = StartPlayer("Ann", service.address(), script, {"--unpaced"}, kRecorded);
  auto bob = StartPlayer("Bob", service.address(), script, {"--unpaced"}, kRecorded);
  // The wall time from the first QUICK MATCH to the second player in the room, as seen here.
  Clock::time_point searching{}, met{};
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string a = vt::test::ReadFile("Ann.jsonl"), b = vt::test::ReadFile("Bob.jsonl");
        const std::string search = Started("CSteamNetSeqRankSearch"), room = Started("CSteamNetSeqRankRoom");
        if (searching == Clock::time_point{} &&
            (a.find(search) != std::string::npos || b.find(search) != std::string::npos))
          searching = Clock::now();
        return a.find(room) != std::string::npos && b.find(room) != std::string::npos;
      },
      std::chrono::seconds(240)))
      << vt::test::ReadFile("Ann.jsonl") << vt::test::ReadFile("Bob.jsonl");
  met = Clock::now();
  EXPECT_EQ(ann->wait(180), 0) << vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(bob->wait(180), 0) << vt::test::ReadFile("Bob.jsonl");
  for (const char* name : {"Ann", "Bob"}) {
    SCOPED_TRACE(name);
    const std::string report = vt::test::ReadFile(std::string(name) + ".jsonl");
    const long search = FrameOf(report, Started("CSteamNetSeqRankSearch"));
    const long room = FrameOf(report, Started("CSteamNetSeqRankRoom"));
    ASSERT_GE(search, 0);
    ASSERT_GT(room, search);
    std::printf("[ figure ] %s: QUICK MATCH to the rank room: %ld frames\n", name, room - search);
    EXPECT_LT(room - search, 1500);
    // Searching (8) and nothing else on the way: neither a failure (20) nor a cancel (9). In the
    // room, the game that quits first closes it, which the other's room may tell (28).
    EXPECT_EQ(Values(report, "net_message", "id", room),
              (std::vector<std::string>{"1", "2", "42", "38", "8"}));
  }
  std::printf("[ figure ] QUICK MATCH to both in the rank room: %.1f s; the whole run: %.1f s\n",
              std::chrono::duration<double>(met - searching).count(),
              std::chrono::duration<double>(Clock::now() - start).count());
}

// The report's lines of one event, each as its fields' values in order of `keys`.
std::vector<std::string> Rows(const std::string& report, const std::string& event,
                              const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(report, "\"event\":\"" + event + "\"")) {
    std::string row;
    for (const std::string& key : keys) row += (row.empty() ? "" : " ") + ReportText(line, key);
    out.push_back(row);
  }
  return out;
}

// A player's card as the player's own client reads it back from the service.
std::vector<uint8_t> StoredCard(const std::string& address, const fs::path& profile) {
  std::vector<uint8_t> card;
  auto client = ProfileClient(address, profile);
  if (client == nullptr) return card;
  card.resize(2048);
  const int32_t n = client->cloud().read("DCARD.UMS", card);
  card.resize(n > 0 ? static_cast<size_t>(n) : 0);
  client->shutdown();
  return card;
}

// The way from the title to QUICK MATCH, and on into the rank room, where the player is ready by
// decide once both cards have had time to be read.
// A first-time player makes a card on the way; a returning one acknowledges the notice.
std::string ToRankRoomReady(bool returning) {
  return kToNetworkMode + (returning ? kAcknowledgeReady : kMakeFirstCard) + kRootToRankMatch +
         kRankTopShown +
         "frames 60\npress pad1:b1 3\n"  // QUICK MATCH
         "wait log 100000 netseq: start CSteamNetSeqRankRoom\n"
         "frames 240\npress pad1:b1 3\n";
}

// Back on RANK MATCH after a match: PLAYER INFO (the third item) looked at and left, then the
// root screen and the main menu.
const std::string kPlayerInfoAndOut =
    "frames 120\npress pad1:down 3\nframes 10\npress pad1:down 3\nframes 10\npress pad1:b1 3\n"
    "wait log 100000 netseq: start CSteamNetSeqRankCharm\nframes 120\npress pad1:b2 3\n" +
    kRankTopShown + "frames 60\npress pad1:b2 3\n" + kCancelToMainMenu;
const std::string kRankTopAndOut = "frames 120\npress pad1:b2 3\n" + kCancelToMainMenu;

struct RankRun {
  std::string ann, bob;  // the reports
  double seconds = 0;
};

// Run (a) in the folder `under` on `service`: Ann (A) and Bob (B), both new, QUICK MATCH; Ann
// is searching before Bob starts, so that Bob's search finds her lobby. With `again`, run (b):
// the same players a second time, Ann taking the first round and Bob the next two.
RankRun PlayRankMatch(const LobbyService& service, const fs::path& under, bool again = false) {
  RankRun run;
  const auto start = Clock::now();
  fs::create_directories(under);
  // A second run's waits read its own reports, not the first run's.
  for (const char* report : {"Ann.jsonl", "Bob.jsonl"}) fs::remove(under / report);
  auto ann = StartPlayerIn(under, "Ann", service.address(),
                           ToRankRoomReady(again) + NetBattleScript(true, true, again, kPickDuelist) +
                               (again ? kRankTopAndOut : kPlayerInfoAndOut),
                           {"--unpaced"}, kRecorded);
  EXPECT_TRUE(
      WaitFor([&] { return Reported(vt::test::ReadFile(under / "Ann.jsonl"), "net_message", "id", "8") > 0; },
              std::chrono::seconds(120)));
  auto bob = StartPlayerIn(
      under, "Bob", service.address(),
      ToRankRoomReady(again) + NetBattleScript(false, true, again, kPickTester) + kRankTopAndOut,
      {"--unpaced"}, kRecorded);
  EXPECT_EQ(ann->wait(600), 0) << vt::test::ReadFile(under / "Ann.jsonl");
  EXPECT_EQ(bob->wait(600), 0) << vt::test::ReadFile(under / "Bob.jsonl");
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.ann = vt::test::ReadFile(under / "Ann.jsonl");
  run.bob = vt::test::ReadFile(under / "Bob.jsonl");
  return run;
}

// The result rows' change, points, rating and deviation, in order: the same whichever side the
// search seated each player on.
std::vector<std::string> Figures(const std::string& report) {
  std::vector<std::string> out =
      Rows(report, "net_match_result", {"change", "points", "rating_x100", "deviation_x100"});
  std::sort(out.begin(), out.end());
  return out;
}

bool Near(uint32_t value, uint32_t expected) { return value + 1 >= expected && value <= expected + 1; }

// The side a report's player fought on (0 or 1) as its battle start names it; -1 without one.
int SeatOf(const std::string& report) {
  const std::vector<std::string> lines = LinesWith(report, "battle: start barrier passed, role ");
  if (lines.empty()) return -1;
  const std::string role = ReportText(lines.front(), "text");
  return role.back() == '1' ? 0 : role.back() == '2' ? 1 : -1;
}

// `line` with the side (0 or 1) that follows `tag` swapped for the other.
std::string OtherSide(std::string line, const std::string& tag) {
  const size_t at = line.find(tag);
  if (at == std::string::npos) return line;
  const size_t v = at + tag.size();
  const bool digitAfter = v + 1 < line.size() && line[v + 1] >= '0' && line[v + 1] <= '9';
  if (v < line.size() && !digitAfter && (line[v] == '0' || line[v] == '1'))
    line[v] = line[v] == '0' ? '1' : '0';
  return line;
}

// Where two whole reports part: empty when they agree, else the first line that differs.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(no line)", y = i < b.size() ? b[i] : "(no line)";
    if (x != y)
      return "line " + std::to_string(i + 1) + " of " + std::to_string(a.size()) + " and " +
             std::to_string(b.size()) + ":\n  " + x + "\n  " + y;
  }
  return {};
}

// A whole report as two runs of (a) on two fresh services give it alike. Left out or masked:
// - what MaskedEvents leaves out: the frame numbers (how many frames a wait on the service, on the other game
// or in a search pause takes is wall
//   time), and the service's ids (user and lobby ids; the lines kept name none today);
// - the battle's line of every frame: the match's random seed is drawn from the host's clock as
//   character select starts, and each script's taps fall on its own game's frames, which stall for
//   the other game's input differently in every run (both games of one run agree frame by frame,
//   checked apart); the rounds, the match and the result rows stay;
// - the statistics store's "stored" line: it is said when an answer finds nothing left to store,
//   and how many answers find that depends on how the game's store requests and the service's
//   answers fall into frames;
// - the order of the achievement lines: an achievement the battle earns is unlocked in the frame
//   that earns it, before or after a round's end as the battle went; they are compared as a
//   sorted list after the other lines;
// - the seat: sides are counted from the player's own (0 its own, 1 the opponent's). The host
//   draws the two seats at random when the second player joins, and which game hosts depends on
//   whose search finds the other's lobby first, so a player fights on either side;
// - for the same reason the role (host or guest) the `net_held` lines name; what they count is
//   kept (no third member: nobody holds the battlers);
// - the lobbies a search made before the one it met the other player in: two searches that find
//   each other's lobbies in the same moment both close their own to join the other's, find it
//   closed and make new ones, as often as their searches fall together in time. The last lobby
//   each search made stays.
std::vector<std::string> WholeReport(const std::string& report) {
  static const std::regex heldRole("(\"event\":\"net_held\".*\"role\":)\"(host|guest)\"");
  const int seat = SeatOf(report);
  std::vector<std::string> out, achievements;
  // Where the lobby the running search made last stands in `out` (its line and the probe's).
  size_t searchLobby = std::string::npos;
  for (std::string& line : MaskedEvents(report)) {
    line = std::regex_replace(line, heldRole, "$1#");
    if (line.find("\"event\":\"net_seq_start\"") != std::string::npos) searchLobby = std::string::npos;
    if (line.find("\"event\":\"net_room\",\"lobby\":") != std::string::npos) {
      if (searchLobby != std::string::npos) {
        const bool probe = searchLobby + 1 < out.size() &&
                           out[searchLobby + 1].find("net-probe: room") != std::string::npos;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(searchLobby),
                  out.begin() + static_cast<std::ptrdiff_t>(searchLobby + (probe ? 2 : 1)));
      }
      searchLobby = out.size();
    }
    if (line.find("\"event\":\"battle\"") != std::string::npos ||
        line.find("\"text\":\"achievement: statistics stored\"") != std::string::npos)
      continue;
    if (line.find("\"text\":\"achievement: ") != std::string::npos) {
      achievements.push_back(line);
      continue;
    }
    if (seat == 1) {
      line = OtherSide(OtherSide(line, "\"side\":"), "\"winner\":");
      const std::string role = "passed, role 2";  // the battle start's role: 1 side 0, 2 side 1
      if (line.find(role) != std::string::npos) line.replace(line.find(role), role.size(), "passed, role 1");
      const std::string marks0 = ReportText(line, "marks0"), marks1 = ReportText(line, "marks1");
      const std::string marks = "\"marks0\":\"" + marks0 + "\",\"marks1\":\"" + marks1 + "\"";
      if (line.find(marks) != std::string::npos)
        line.replace(line.find(marks), marks.size(),
                     "\"marks0\":\"" + marks1 + "\",\"marks1\":\"" + marks0 + "\"");
    }
    out.push_back(line);
  }
  // The result rows come one per side in the side's order.
  for (auto row = out.begin(); row != out.end(); ++row) {
    auto last = row;
    while (last != out.end() && last->find("\"event\":\"net_match_result\"") != std::string::npos) ++last;
    std::sort(row, last);
    if (last != row) row = last - 1;
  }
  std::sort(achievements.begin(), achievements.end());
  out.insert(out.end(), achievements.begin(), achievements.end());
  return out;
}

// Ann fought as Duelist and Bob as Tester (net character indices 1 and 0), whichever sides the
// search seated them on; the winner's side is Ann's in (a) and Bob's in (b).
void ExpectCharacters(const RankRun& run, bool annWins) {
  const int ann = SeatOf(run.ann);
  ASSERT_TRUE(ann == 0 || ann == 1) << run.ann;
  EXPECT_EQ(SeatOf(run.bob), 1 - ann);
  const std::vector<std::string> annOnSide0 = {"0 1", "1 0"}, annOnSide1 = {"0 0", "1 1"};
  EXPECT_EQ(Rows(run.ann, "net_match_result", {"side", "character"}), ann == 0 ? annOnSide0 : annOnSide1);
  EXPECT_EQ(Rows(run.ann, "match", {"winner"}),
            std::vector<std::string>{std::to_string(annWins ? ann : 1 - ann)});
}

// (a) Both new: QUICK MATCH, the room, both ready, select (Ann Duelist, Bob Tester), VS, Ann
// attacks and Bob stands, Ann wins 2-0; the winner demo's rows, RANK MATCH again, and PLAYER INFO
// for Ann. Both machines report the same rows: Ann 1747.20 / 253.35 with 2,000 points (+2,000),
// Bob 1252.80 / 253.35 with 500 (+500); the cards on the service and the board agree. (b) The
// same players again, Bob winning 2-1. The run (a) on a second fresh service gives each player the
// same whole report, but for what WholeReport masks.
TEST(RankMatch, AWonMatchIsRatedAlikeOnBothMachinesAndStored) {
  LobbyService first("first.db"), second("second.db");
  ASSERT_FALSE(first.address().empty()) << first.readyLine();
  ASSERT_FALSE(second.address().empty()) << second.readyLine();
  const RankRun one = PlayRankMatch(first, "one");
  if (HasFatalFailure() || HasFailure()) return;
  std::printf("[ figure ] run (a): %.1f s\n", one.seconds);
  const std::vector<std::string> keys = {"side",   "character",   "change",
                                         "points", "rating_x100", "deviation_x100"};
  const std::vector<std::string> rows = Rows(one.ann, "net_match_result", keys);
  EXPECT_EQ(rows, Rows(one.bob, "net_match_result", keys));
  ExpectCharacters(one, true);
  EXPECT_EQ(NetFrames(one.ann), NetFrames(one.bob));
  // The winner's row and the loser's, whichever side each fought on.
  EXPECT_EQ(Figures(one.ann), (std::vector<std::string>{"2000 2000 174720 25334", "500 500 125279 25334"}));
  EXPECT_EQ(Rows(one.ann, "match", {"winner", "marks0", "marks1"}),
            Rows(one.bob, "match", {"winner", "marks0", "marks1"}));
  EXPECT_EQ(Reported(one.ann, "net_seq_start", "class", "CSteamNetSeqRankCharm"), 1u);

  for (const std::string* report : {&one.ann, &one.bob}) {
    const long search = FrameOf(*report, Started("CSteamNetSeqRankSearch"));
    const long room = FrameOf(*report, Started("CSteamNetSeqRankRoom"));
    const long demo = FrameOf(*report, "\"event\":\"scene\",\"id\":5,");
    const long back = FrameAfter(*report, Started("CSteamNetSeqRankTop"), demo);
    // When side 1 won, the demo takes no press until the win quote is written: the main side (the
    // pad's, 0 on both games) lost. The after-match is done long before either way.
    const std::vector<std::string> winner = Rows(*report, "match", {"winner"});
    std::printf(
        "[ figure ] %s: QUICK MATCH to the room %ld frames; winner demo to RANK MATCH %ld frames "
        "(side %s won)\n",
        report == &one.ann ? "Ann" : "Bob", room - search, back - demo,
        winner.empty() ? "-" : winner[0].c_str());
    // Ann's search waits for Bob's game to start: her frames count the wait, on a busy machine
    // thousands of them. Bob searches while her lobby is up.
    if (report == &one.bob) {
      EXPECT_LT(room - search, 1500);
    }
    EXPECT_GE(demo, 0);
    EXPECT_GT(back, demo);
  }

  struct Stored {
    const char* name;
    uint32_t rating, deviation, points;
  } stored[] = {{"Ann", 174720, 25334, 2000}, {"Bob", 125279, 25334, 500}};
  for (const Stored& s : stored) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> card =
        StoredCard(first.address(), fs::current_path() / "one" / "profile" / (std::string(s.name) + ".txt"));
    ASSERT_EQ(card.size(), 1640u);
    EXPECT_TRUE(IsValidPlayerCard(card));
    EXPECT_PRED2(Near, CardWord(card, kStatsRatingX100), s.rating);
    EXPECT_PRED2(Near, CardWord(card, kStatsDeviationX100), s.deviation);
    EXPECT_EQ(CardWord(card, kStatsRankPoints), s.points);
    EXPECT_EQ(CardWord(card, kStatsRankPlayed), 1u);
  }
  const std::string board = first.admin("board dump RANK_MATCH_POINT");
  EXPECT_NE(board.find(std::to_string(first.userId("Ann")) + " 2000"), std::string::npos) << board;
  EXPECT_NE(board.find(std::to_string(first.userId("Bob")) + " 500"), std::string::npos) << board;

  // A won rank match: achievement 51; 50 belongs to player matches.
  const std::string won = AchievementName(51), played = AchievementName(50);
  EXPECT_EQ(LinesWith(one.ann, "achievement: " + won + " unlocked").size(), 1u);
  EXPECT_TRUE(LinesWith(one.ann, "achievement: " + played).empty());
  const std::vector<std::string> achievements =
      LinesWith(first.admin("user show " + std::to_string(first.userId("Ann"))), "achievements:");
  ASSERT_EQ(achievements.size(), 1u);
  EXPECT_NE(achievements[0].find(won), std::string::npos) << achievements[0];
  EXPECT_EQ(achievements[0].find(played), std::string::npos) << achievements[0];

  // (b) The same players again, from the stored cards (1747.20 / 253.34 and 1252.79 / 253.34):
  // Ann takes the first round, Bob the next two and the match. Ann 1381.53 / 218.61 and Bob
  // 1618.46 / 218.61, both on 2,500 points (+500 and +2,000), both still in the low class.
  const RankRun b = PlayRankMatch(first, "one", true);
  if (HasFailure()) return;
  std::printf("[ figure ] run (b): %.1f s\n", b.seconds);
  ExpectCharacters(b, false);
  EXPECT_EQ(Rows(b.ann, "net_match_result", keys), Rows(b.bob, "net_match_result", keys));
  const std::vector<std::string> rounds = Rows(b.ann, "round", {"winner"});
  ASSERT_EQ(rounds.size(), 3u) << b.ann;
  EXPECT_NE(rounds[0], rounds[1]);
  EXPECT_EQ(rounds[1], rounds[2]);
  EXPECT_EQ(Rows(b.ann, "match", {"winner"}), std::vector<std::string>{rounds[2]});
  EXPECT_EQ(Rows(b.ann, "round", {"winner"}), Rows(b.bob, "round", {"winner"}));
  // Within 0.01 of the independent figures: both games start from the cards' hundredths.
  const std::vector<std::string> figures = Figures(b.ann);
  ASSERT_EQ(figures.size(), 2u);
  const uint32_t expected[2][4] = {{2000, 2500, 161846, 21861}, {500, 2500, 138153, 21861}};
  for (size_t i = 0; i < 2; ++i) {
    std::istringstream row(figures[i]);
    uint32_t change = 0, points = 0, rating = 0, deviation = 0;
    row >> change >> points >> rating >> deviation;
    EXPECT_EQ(change, expected[i][0]) << figures[i];
    EXPECT_EQ(points, expected[i][1]) << figures[i];
    EXPECT_PRED2(Near, rating, expected[i][2]) << figures[i];
    EXPECT_PRED2(Near, deviation, expected[i][3]) << figures[i];
  }
  struct Second {
    const char* name;
    uint32_t rating, deviation;
  } seconds[] = {{"Ann", 138153, 21861}, {"Bob", 161846, 21861}};
  for (const Second& s : seconds) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> card =
        StoredCard(first.address(), fs::current_path() / "one" / "profile" / (std::string(s.name) + ".txt"));
    ASSERT_EQ(card.size(), 1640u);
    EXPECT_PRED2(Near, CardWord(card, kStatsRatingX100), s.rating);
    EXPECT_PRED2(Near, CardWord(card, kStatsDeviationX100), s.deviation);
    EXPECT_EQ(CardWord(card, kStatsRankPoints), 2500u);
    EXPECT_EQ(CardWord(card, kStatsRankPlayed), 2u);
  }
  const std::string board2 = first.admin("board dump RANK_MATCH_POINT");
  for (const char* name : {"Ann", "Bob"})
    EXPECT_NE(board2.find(std::to_string(first.userId(name)) + " 2500"), std::string::npos) << board2;

  const RankRun two = PlayRankMatch(second, "two");
  ExpectCharacters(two, true);
  EXPECT_EQ(NetFrames(two.ann), NetFrames(two.bob));
  std::printf("[ figure ] run (a) again: Ann on side %d (first run: side %d)\n", SeatOf(two.ann),
              SeatOf(one.ann));
  EXPECT_EQ(FirstDifference(WholeReport(one.ann), WholeReport(two.ann)), "");
  EXPECT_EQ(FirstDifference(WholeReport(one.bob), WholeReport(two.bob)), "");
}

// (c) Ann sets RP ABOUT THE SAME and TRAINING STANDBY ON in CUSTOM MATCH and begins: she is in
// training while her standby search looks for an opponent. Bob searches with QUICK MATCH; Ann's
// standby finds him (message 14), takes her from training into the rank room, and the match is
// played as in (a).
TEST(RankMatch, AStandbySearchTakesThePlayerFromTrainingIntoTheRoom) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string custom =
      "frames 60\npress pad1:down 3\nframes 20\npress pad1:b1 3\n"  // CUSTOM MATCH
      "wait log 100000 netseq: start CSteamNetSeqRankCustom\nframes 60\n"
      "press pad1:down 3\nframes 15\npress pad1:down 3\nframes 15\npress pad1:right 3\nframes 15\n"  // RP
      "press pad1:down 3\nframes 15\npress pad1:down 3\nframes 15\npress pad1:down 3\nframes 15\n"
      "press pad1:right 3\nframes 15\n"                  // TRAINING STANDBY ON
      "press pad1:down 3\nframes 15\npress pad1:b1 3\n"  // BEGIN MATCHING
      "wait scene 3000 20\nframes 200\nwait scene 3000 8 tap pad1:b1 40\nwait scene 3000 1\n"
      "wait log 100000 online: message 14\n"
      "wait log 100000 netseq: start CSteamNetSeqRankRoom\nframes 240\npress pad1:b1 3\n";
  auto ann = StartPlayer("Ann", service.address(),
                         kToNetworkMode + kMakeFirstCard + kRootToRankMatch + kRankTopShown + custom +
                             NetBattleScript(true, true) + kRankTopAndOut,
                         {"--unpaced"}, kRecorded);
  // Bob comes once Ann trains.
  ASSERT_TRUE(
      WaitFor([&] { return !LinesWith(vt::test::ReadFile("Ann.jsonl"), "\"event\":\"battle\"").empty(); },
              std::chrono::seconds(180)))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(),
                         ToRankRoomReady(false) + NetBattleScript(false, true) + kRankTopAndOut,
                         {"--unpaced"}, kRecorded);
  EXPECT_EQ(ann->wait(600), 0) << vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(bob->wait(600), 0) << vt::test::ReadFile("Bob.jsonl");
  const std::string annReport = vt::test::ReadFile("Ann.jsonl"), bobReport = vt::test::ReadFile("Bob.jsonl");
  // Ann's search ran as the standby, behind the training: never the searching message (8), the
  // found notice, then the room.
  EXPECT_EQ(Reported(annReport, "net_message", "id", "8"), 0u);
  const long found = FrameOf(annReport, "online: message 14");
  const long trained = FrameOf(annReport, "\"event\":\"battle\"");
  ASSERT_GT(found, trained);
  EXPECT_GT(FrameAfter(annReport, Started("CSteamNetSeqRankRoom"), found), found);
  const std::vector<std::string> keys = {"side",   "character",   "change",
                                         "points", "rating_x100", "deviation_x100"};
  EXPECT_EQ(Rows(annReport, "net_match_result", keys).size(), 2u);
  EXPECT_EQ(Rows(annReport, "net_match_result", keys), Rows(bobReport, "net_match_result", keys));
}

// (d) Bob's game killed in the second round: Ann's battle tells her the opponent is gone (27 or
// 28) and OK leads to RANK MATCH. Bob's disconnect record, written on the service when the battle started,
// outlives his game; his next start charges it to his card (one disconnect) and removes it.
TEST(RankMatch, AGameKilledMidMatchIsChargedAtItsNextStart) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  auto ann = StartPlayer("Ann", service.address(),
                         ToRankRoomReady(false) + NetBattleFight(true, true, true) +
                             "wait netmsg 100000 27 28\nframes 40\npress pad1:b1 3\n" + kRankTopShown +
                             kRankTopAndOut,
                         {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([&] { return Reported(vt::test::ReadFile("Ann.jsonl"), "net_message", "id", "8") > 0; },
                      std::chrono::seconds(120)));
  auto bob = StartPlayer("Bob", service.address(),
                         ToRankRoomReady(false) + NetBattleScript(false, true, true) + kRankTopAndOut,
                         {"--unpaced"}, kRecorded);
  // Two seconds into the second round's fight (its frame lines carry round 1).
  ASSERT_TRUE(WaitFor(
      [&] {
        return LinesWith(vt::test::ReadFile("Bob.jsonl"), "\"event\":\"battle\",\"round\":1,").size() > 120;
      },
      std::chrono::seconds(300)))
      << vt::test::ReadFile("Bob.jsonl");
  const uint64_t bobId = service.userId("Bob");
  ASSERT_NE(bobId, 0u);
  const std::string record = service.fileStat(bobId, "DISCONNECT.UMS");
  bob->signal(SIGKILL);
  bob->wait(30);
  EXPECT_NE(record.find(" bytes"), std::string::npos) << record;
  EXPECT_EQ(ann->wait(300), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::vector<std::string> told = Values(annReport, "net_message", "id");
  EXPECT_TRUE(std::find(told.begin(), told.end(), "27") != told.end() ||
              std::find(told.begin(), told.end(), "28") != told.end())
      << annReport;
  EXPECT_GT(FrameAfter(annReport, Started("CSteamNetSeqRankTop"), FrameOf(annReport, "\"event\":\"round\"")),
            0);
  // The quitter kept the record.
  EXPECT_EQ(service.fileStat(bobId, "DISCONNECT.UMS"), record);

  auto again = StartPlayer("Bob", service.address(), kToNetworkMode + kAcknowledgeReady + kCancelToMainMenu,
                           {"--unpaced"}, kRecorded);
  EXPECT_EQ(again->wait(300), 0) << vt::test::ReadFile("Bob.jsonl");
  const std::vector<uint8_t> card = StoredCard(service.address(), fs::current_path() / "profile" / "Bob.txt");
  ASSERT_EQ(card.size(), 1640u);
  EXPECT_EQ(CardWord(card, kStatsDisconnects), 1u);
  EXPECT_EQ(service.fileStat(bobId, "DISCONNECT.UMS").find(" bytes"), std::string::npos)
      << service.fileStat(bobId, "DISCONNECT.UMS");
}

// (f) A game closed in the middle of a rank match's battle, the guest's (Bob) or the host's (Ann):
// the other game learns at once from the service that its opponent left the lobby, and tells its
// player "Your opponent has left." (28), well within the 300 frames of silence after which it would
// have said "Another player stopped responding." (27); OK leads to RANK MATCH.
class ClosedMidBattle : public ::testing::TestWithParam<const char*> {};

TEST_P(ClosedMidBattle, TheOtherGameLearnsAtOnceThatItsOpponentLeft) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string closing = GetParam();
  const std::string survivor = closing == "Bob" ? "Ann" : "Bob";
  // The survivor goes through the select into the battle and stands there until told.
  const std::string fight = NetBattleFight(survivor == "Ann", true);
  const std::string toBattle = fight.substr(0, fight.find("wait scene 2400 1\n") + 18);
  const std::string told =
      "wait netmsg 100000 27 28\nframes 40\npress pad1:b1 3\n" + kRankTopShown + kRankTopAndOut;
  auto script = [&](const std::string& who) {
    return ToRankRoomReady(false) + (who == survivor ? toBattle + told : NetBattleScript(who == "Ann", true));
  };
  // Ann searches first and hosts the lobby that Bob's search finds.
  auto ann = StartPlayer("Ann", service.address(), script("Ann"), {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([&] { return Reported(vt::test::ReadFile("Ann.jsonl"), "net_message", "id", "8") > 0; },
                      std::chrono::seconds(120)));
  auto bob = StartPlayer("Bob", service.address(), script("Bob"), {"--unpaced"}, kRecorded);
  auto& leaving = closing == "Ann" ? ann : bob;
  auto& staying = closing == "Ann" ? bob : ann;
  ASSERT_TRUE(CloseTwoSecondsIntoBattle(*leaving, closing + ".jsonl"))
      << vt::test::ReadFile(closing + ".jsonl");
  EXPECT_EQ(staying->wait(300), 0) << vt::test::ReadFile(survivor + ".jsonl");
  const std::string report = vt::test::ReadFile(survivor + ".jsonl");
  EXPECT_EQ(Values(report, "net_message", "id").back(), "28") << report;
  EXPECT_EQ(Reported(report, "net_message", "id", "27"), 0u);
  // From the survivor's last battle frame (its opponent's input stopped) to the message.
  const std::vector<std::string> hashes = LinesWith(report, "\"net_hash\"");
  ASSERT_FALSE(hashes.empty());
  const long lastBattleFrame = std::stol(ReportText(hashes.back(), "frame"));
  const long toldAt = FrameOf(report, "\"event\":\"net_message\",\"id\":28,");
  ASSERT_GE(toldAt, lastBattleFrame) << report;
  EXPECT_LT(toldAt - lastBattleFrame, 300)
      << "the survivor learnt it " << toldAt - lastBattleFrame << " frames late";
  std::printf("%s closed: %s told after %ld frames\n", closing.c_str(), survivor.c_str(),
              toldAt - lastBattleFrame);
  EXPECT_GT(FrameAfter(report, Started("CSteamNetSeqRankTop"), toldAt), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClosedMidBattle, ::testing::Values("Bob", "Ann"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) + "Closes";
                         });

}  // namespace
}  // namespace rank_match_e2e
