// Player match runs of real game processes against a lobby service on 127.0.0.1 with an ephemeral
// port, beside the room runs: a host alone in her room who trains is told of a member who joined
// once her next training battle starts, and goes back to the room through the training menu; a
// player whose account has cloud storage switched off is told so (40) on every entry to PLAYER
// MATCH and still joins a room; and the ranking board of a player on a board of eleven, paged,
// located, switched to the friends' list and back to its top, with a player's statistics opened.
// Each game waits on what its own screens log, not on frame counts, so that the runs hold on a
// loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "game_processes.h"
#include "room_scripts.h"

namespace player_match_runs_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::rooms;

// OK on the message shown.
const std::string kAcknowledge = "frames 40\n" + kDecide;

std::string WaitMessage(int id) { return "wait netmsg 200000 " + std::to_string(id) + "\n"; }

// QUICK MATCH, the first room of the list, chosen; the join follows.
const std::string kQuickJoinFirstListed = kDecide + WaitSequence("CSteamNetSeqPlayerSearch") +
                                          WaitLog("search: 1 rooms listed") + "frames 60\n" + kDecide +
                                          WaitSequence("CSteamNetSeqPlayerRoom");
// A row of the room screen as the game logs it on every change.
std::string Row(int slot) { return "player room: slot " + std::to_string(slot) + " message "; }

// Ann's way into her room: CREATE ROOM with the creation menu's defaults but a capacity of 3, and
// no connection quality asked (a ping measures wall time, which a busy machine stretches).
const std::string kAnnCreatesRoom = kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + Repeat(kDown, 2) +
                                    kDecide + WaitSequence("CSteamNetSeqPlayerCreate") + "frames 60\n" +
                                    Repeat(kDown, 2) + "press pad1:right 3\nframes 20\n" + Repeat(kUp, 2) +
                                    kDecide + WaitSequence("CSteamNetSeqPlayerRoom");
// A message of the online mode shown, as the report writes it.
std::string NetMessage(int id) { return "\"event\":\"net_message\",\"id\":" + std::to_string(id) + ","; }

class PlayerMatchRuns : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(service.address().empty()) << service.readyLine(); }

  // A user of the service made by logging on once with the profile its game will use; 0 when
  // that failed.
  uint64_t MakeUser(const char* name) {
    auto client =
        ProfileClient(service.address(), WriteTestProfile(name, (std::string(name) + ".txt").c_str()));
    if (client == nullptr) return 0;
    client->shutdown();
    return service.userId(name);
  }

  // Ann's game, and once her report holds `annMark` the guest's; both run to their end, and their
  // reports are read into annReport and guestReport.
  void Play(const std::string& annScript, const std::string& annMark, const std::string& guest,
            const std::string& guestScript) {
    const auto started = Clock::now();
    auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
    ASSERT_TRUE(WaitFor([&] { return Reported("Ann.jsonl", annMark); }, std::chrono::seconds(120)))
        << vt::test::ReadFile("Ann.jsonl");
    auto other = StartPlayer(guest, service.address(), guestScript, {"--unpaced"}, kRecorded);
    EXPECT_EQ(other->wait(240), 0) << vt::test::ReadFile(guest + ".jsonl");
    EXPECT_EQ(ann->wait(120), 0) << vt::test::ReadFile("Ann.jsonl");
    std::printf("[ time ] two games: %.1f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());
    annReport = vt::test::ReadFile("Ann.jsonl");
    guestReport = vt::test::ReadFile(guest + ".jsonl");
  }

  LobbyService service;
  std::string annReport, guestReport;
};

// (b) Ann, alone in her room, answers the training question (52) YES and goes to training. Bob
// joins while she is still in the training's character select: she is told (53) only once the
// training battle has started. She closes the notice, chooses RETURN TO THE ROOM in the training
// menu and is back in the room with Bob, whom she then leaves by closing it.
TEST_F(PlayerMatchRuns, AHostTrainingIsToldOfAJoinOnceHerBattleStartsAndGoesBackToTheRoom) {
  // The training menu's cursor starts on its first item; RETURN TO THE ROOM is three up from it.
  const std::string backToRoom =
      "frames 60\npress pad1:b9 3\nframes 30\n" + Repeat("press pad1:up 3\nframes 12\n", 3) + kDecide +
      "frames 1\nwait box 200000 ?\nframes 30\npress pad1:up 3\nframes 10\n" + kDecide;
  const std::string annScript = kAnnCreatesRoom + "frames 60\n" + kDecide + WaitMessage(52) + kAnswerYes +
                                "wait scene 200000 20\n" +
                                WaitLog("netmenu: room wait: the members changed") +
                                "frames 200\nwait scene 20000 8 tap pad1:b1 40\nwait scene 20000 1\n" +
                                WaitMessage(53) + kAcknowledge + backToRoom +
                                // The room screen logs its rows in the frame it starts.
                                WaitLog(Row(1)) + kCloseRoom;
  // Bob starts once Ann has left the room for the training's character select.
  Play(annScript, "\"event\":\"scene\",\"id\":20,", "Bob",
       kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + kQuickJoinFirstListed +
           EndedToMainMenu("31 29"));
  ASSERT_FALSE(HasFatalFailure());
  const std::string& bobReport = guestReport;

  // Ann: the training question, the join notice, the close question; the room twice.
  EXPECT_EQ(Values(annReport, "net_message", "id"),
            (std::vector<std::string>{"1", "2", "42", "38", "7", "52", "53", "50"}));
  EXPECT_EQ(Values(annReport, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqPlayerTop",
                                      "CSteamNetSeqPlayerCreate", "CSteamNetSeqPlayerRoomCreate",
                                      "CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerRoom",
                                      "CSteamNetSeqPlayerTop", "CSteamNetSeqRoot"}));
  // Bob's join was seen in the character select, the notice came once the training battle began.
  const long asked = FrameAfter(annReport, NetMessage(52), -1);
  const long joined = FrameAfter(annReport, "netmenu: room wait: the members changed", asked);
  const long battle = FrameAfter(annReport, "\"event\":\"scene\",\"id\":1,\"enter\":1", asked);
  const long told = FrameAfter(annReport, NetMessage(53), asked);
  ASSERT_GT(joined, 0) << annReport;
  EXPECT_LT(joined, battle);
  EXPECT_GE(told, battle);
  // The training menu's question came after the notice, and then the room again.
  EXPECT_GT(FrameAfter(annReport, "\"box\":", told), told);
  // Her room's bar: alone, then with Bob after her return (the room is not on screen while she
  // trains); Bob's row.
  EXPECT_EQ(BarMembers(annReport), (std::vector<std::string>{"1", "2"}));
  ASSERT_FALSE(RowChanges(annReport, 1).empty()) << annReport;
  EXPECT_EQ(RowChanges(annReport, 1).front().substr(0, 4), "Bob ");

  // Bob was in the room with Ann from his join on, and it ended for him with her close (31).
  EXPECT_EQ(BarMembers(bobReport).front(), "2");
  ASSERT_FALSE(RowChanges(bobReport, 0).empty()) << bobReport;
  EXPECT_EQ(RowChanges(bobReport, 0).front().substr(0, 4), "Ann ");
  EXPECT_EQ(Values(bobReport, "net_message", "id"),
            (std::vector<std::string>{"1", "2", "42", "38", "4", "6", "31"}));
}

// (c) Cat's account has cloud storage switched off on the service. Each entry to PLAYER MATCH
// shows message 40 (the menu waits for its OK); she leaves it once, comes back, and joins Ann's
// room through QUICK MATCH all the same.
TEST_F(PlayerMatchRuns, ACloudlessPlayerIsToldOnEveryEntryAndStillJoins) {
  const uint64_t cat = MakeUser("Cat");
  ASSERT_NE(cat, 0u);
  ASSERT_EQ(service.admin("cloud " + std::to_string(cat) + " off"), "ok");
  const std::string catScript =
      kToNetworkMode + kAcknowledgeReady + kRootToPlayerMatch + WaitMessage(40) + kAcknowledge +
      "frames 60\npress pad1:b2 3\n" + WaitSequence("CSteamNetSeqRoot") +
      // The root screen comes back on PLAYER MATCH.
      "frames 60\n" + kDecide + WaitSequence("CSteamNetSeqPlayerTop") + WaitMessage(40) + kAcknowledge +
      "frames 60\n" + kQuickJoinFirstListed + WaitMessage(31) + kAcknowledge +
      // The notice again on the way back.
      WaitSequence("CSteamNetSeqPlayerTop") + WaitMessage(40) + kAcknowledge +
      "frames 60\npress pad1:b2 3\n" + WaitSequence("CSteamNetSeqRoot") + kCancelToMainMenu;
  Play(kAnnCreatesRoom + WaitLog(Row(1)) + kCloseRoom, "\"class\":\"CSteamNetSeqPlayerRoom\"", "Cat",
       catScript);
  ASSERT_FALSE(HasFatalFailure());
  const std::string& catReport = guestReport;

  // No card without the cloud (no 42), the notice on all three entries, the search and join, the
  // close.
  EXPECT_EQ(Values(catReport, "net_message", "id"),
            (std::vector<std::string>{"1", "38", "40", "40", "4", "6", "31", "40"}));
  EXPECT_EQ(
      Values(catReport, "net_seq_start", "class"),
      (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqPlayerTop",
                                "CSteamNetSeqRoot", "CSteamNetSeqPlayerTop", "CSteamNetSeqPlayerSearch",
                                "CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerTop", "CSteamNetSeqRoot"}));
  // Cat is in Ann's room as its second member.
  EXPECT_EQ(BarMembers(annReport), (std::vector<std::string>{"1", "2"}));
  for (const std::string* report : std::initializer_list<const std::string*>{&annReport, &catReport}) {
    ASSERT_FALSE(RowChanges(*report, 1).empty()) << *report;
    EXPECT_EQ(RowChanges(*report, 1).front().substr(0, 4), "Cat ");
  }
}

// The board as Ann's report shows it at each change: "list total top cursor | first row | cursor
// row" with a row as "rank name", leaving out the frames in which rows were still being read.
std::vector<std::string> BoardSteps(const std::string& report) {
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_ranking\"")) {
    if (ReportText(line, "first_name").empty() || ReportText(line, "cursor_name").empty()) continue;
    const std::string step = ReportText(line, "friends") + " " + ReportText(line, "total") + " " +
                             ReportText(line, "top") + " " + ReportText(line, "cursor") + " | " +
                             ReportText(line, "first_rank") + " " + ReportText(line, "first_name") + " | " +
                             ReportText(line, "cursor_rank") + " " + ReportText(line, "cursor_name");
    if (out.empty() || out.back() != step) out.push_back(step);
  }
  return out;
}

// The items of `expected` that `steps` does not hold in that order (after the ones found before).
std::vector<std::string> Missing(const std::vector<std::string>& steps,
                                 const std::vector<std::string>& expected) {
  std::vector<std::string> missing;
  auto at = steps.begin();
  for (const std::string& e : expected) {
    const auto found = std::find(at, steps.end(), e);
    if (found == steps.end()) {
      missing.push_back(e);
    } else {
      at = found + 1;
    }
  }
  return missing;
}

// (d) Eleven players on the rank-match board, each uploading through a client of their own
// profile; Ann, Bob and Cat are friends (Cat has no score). Ann's RANKING BOARD: seven rows down
// (the rows move from the seventh), six up, her own row located, the friends' list, a row down
// and back to the top through the popup, a player's statistics opened and closed, and RETURN.
TEST_F(PlayerMatchRuns, TheRankingBoardPagesLocatesSwitchesListsAndOpensStatistics) {
  struct Player {
    const char* name;
    int32_t points;
    int32_t rate;  // the stored win rate, x 100 as the rank match uploads it
  };
  // In order of points (the board's order); the first letters differ, as the test profiles' keys
  // follow from them.
  const std::array<Player, 11> players{{{"Ed", 3000, 90},
                                        {"Fay", 2900, 80},
                                        {"Gus", 2800, 75},
                                        {"Bob", 2700, 70},
                                        {"Hal", 2600, 65},
                                        {"Ivy", 2500, 60},
                                        {"Jon", 2400, 55},
                                        {"Ann", 2300, 29},
                                        {"Kim", 2200, 40},
                                        {"Lou", 2100, 30},
                                        {"Max", 2000, 0}}};
  for (const Player& p : players) {
    auto client =
        ProfileClient(service.address(), WriteTestProfile(p.name, (std::string(p.name) + ".txt").c_str()));
    ASSERT_NE(client, nullptr) << p.name;
    const auto found = Ask<vt::online::BoardFound>(
        *client, [&](auto& r) { return client->boards().find("RANK_MATCH_POINT", r); });
    ASSERT_TRUE(found.has_value() && found->found) << p.name;
    // The rank match's details: a counter, the character, the win rate (one 64-bit value each).
    const std::array<int32_t, 16> details{1, 0, 0, 0, p.rate, 0};
    const auto uploaded = Ask<vt::online::ScoreUploaded>(*client, [&](auto& r) {
      return client->boards().upload(found->board, vt::online::UploadMethod::KeepBest, p.points, details, r);
    });
    ASSERT_TRUE(uploaded.has_value() && uploaded->success) << p.name;
    client->shutdown();
  }
  const uint64_t ann = service.userId("Ann"), bob = service.userId("Bob"), cat = MakeUser("Cat");
  ASSERT_NE(cat, 0u);
  for (const auto& [a, b] : {std::pair{ann, bob}, std::pair{ann, cat}, std::pair{bob, cat}})
    ASSERT_EQ(service.admin("friend add " + std::to_string(a) + " " + std::to_string(b)), "ok");

  // Each step the service answers is waited for on the board's log line; moves on rows already
  // read are answered in the frame.
  auto board = [](int list, int total, int top, int cursor) {
    return WaitLog("ranking: list " + std::to_string(list) + " total " + std::to_string(total) + " top " +
                   std::to_string(top) + " cursor " + std::to_string(cursor) + " rank");
  };
  const std::string popupDown = kPopup + "press pad1:down 3\nframes 20\n";
  const std::string script = kToNetworkMode + kMakeFirstCard + "frames 60\n" + Repeat(kDown, 2) + kDecide +
                             WaitSequence("CSteamNetSeqRanking") + board(0, 11, 0, 0) + "frames 30\n" +
                             Repeat(kDown, 7) + Repeat(kUp, 6) +
                             // LOCATE (the popup's second command), then FRIENDS (its first).
                             popupDown + kDecide + board(0, 11, 5, 7) + "frames 30\n" + kPopup + kDecide +
                             board(1, 2, 0, 0) + "frames 30\n" + kDown +
                             // TOP (the third).
                             popupDown + "press pad1:down 3\nframes 20\n" + kDecide + board(1, 2, 0, 0) +
                             "frames 30\n" +
                             // The statistics of the row under the cursor, in the platform's player panel,
                             // closed with the pad's cancel.
                             kDecide + WaitLog("online: panel player") + "frames 30\npress pad1:b2 3\n" +
                             WaitLog("online: panel none") + "frames 30\npress pad1:b2 3\n" +
                             WaitSequence("CSteamNetSeqRoot") + kCancelToMainMenu;
  const auto started = Clock::now();
  auto game = StartPlayer("Ann", service.address(), script, {"--unpaced"}, kRecorded);
  ASSERT_EQ(game->wait(180), 0) << vt::test::ReadFile("Ann.jsonl");
  std::printf("[ time ] one game: %.1f s\n", std::chrono::duration<double>(Clock::now() - started).count());
  const std::string report = vt::test::ReadFile("Ann.jsonl");

  // Every step as the board showed it, in order: "list total top cursor | first row | cursor
  // row". Between them the board may show a list being read (the rows of the last list, a total
  // not counted yet).
  const std::vector<std::string> steps = BoardSteps(report);
  EXPECT_EQ(Missing(steps,
                    {
                        "0 11 0 0 | 1 Ed | 1 Ed",    // the global list from the top
                        "0 11 0 1 | 1 Ed | 2 Fay",   //
                        "0 11 0 2 | 1 Ed | 3 Gus",   //
                        "0 11 0 3 | 1 Ed | 4 Bob",   //
                        "0 11 0 4 | 1 Ed | 5 Hal",   //
                        "0 11 0 5 | 1 Ed | 6 Ivy",   // the sixth row, the last shown
                        "0 11 1 6 | 2 Fay | 7 Jon",  // the rows move by one
                        "0 11 2 7 | 3 Gus | 8 Ann",  //
                        "0 11 2 6 | 3 Gus | 7 Jon",  // up within the page
                        "0 11 2 5 | 3 Gus | 6 Ivy",  //
                        "0 11 2 4 | 3 Gus | 5 Hal",  //
                        "0 11 2 3 | 3 Gus | 4 Bob",  //
                        "0 11 2 2 | 3 Gus | 3 Gus",  //
                        "0 11 1 1 | 2 Fay | 2 Fay",  // the rows move back
                        "0 11 5 7 | 6 Ivy | 8 Ann",  // her own row, the page as low as it goes
                        "1 2 0 0 | 4 Bob | 4 Bob",   // the friends with a score
                        "1 2 0 1 | 4 Bob | 8 Ann",   //
                        "1 2 0 0 | 4 Bob | 4 Bob",   // back to the top
                    }),
            std::vector<std::string>{})
      << ::testing::PrintToString(steps);
  // Ann's row shows her stored rate as it is.
  const std::vector<std::string> lines = LinesWith(report, "\"cursor_name\":\"Ann\"");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(ReportText(lines.back(), "cursor_rate"), "29");
  EXPECT_EQ(ReportText(lines.back(), "cursor_score"), "2300");
  // Decide opened the statistics of the row under the cursor: Bob's.
  const std::vector<std::string> stats = LinesWith(report, "\"event\":\"net_ranking_stats\"");
  ASSERT_EQ(stats.size(), 1u) << report;
  EXPECT_EQ(ReportText(stats[0], "position"), "0");
  EXPECT_EQ(ReportText(stats[0], "user"), std::to_string(bob));
  EXPECT_EQ(Values(report, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqRanking",
                                      "CSteamNetSeqRoot"}));
}

}  // namespace
}  // namespace player_match_runs_e2e
