// The rank match in the game binary against a lobby service on 127.0.0.1 with an ephemeral
// port: a player who searches alone and cancels sees message 9 and is back on RANK MATCH with no
// lobby of theirs left on the service; with the account's cloud storage switched off, RANK MATCH
// shows message 39 and leads back to the root screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game_processes.h"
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

// A screen's start as the report writes it.
std::string Started(const char* screen) { return std::string("\"class\":\"") + screen + "\""; }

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
  const std::string script = kToNetworkMode + kMakeFirstCard + kRootToRankMatch + kRankTopShown +
                             "frames 60\npress pad1:b1 3\n"  // QUICK MATCH
                             "wait log 100000 netseq: start CSteamNetSeqRankRoom\n"
                             "frames 120\npress pad1:b2 3\n" +
                             kCancelToMainMenu;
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
    // Searching (8) and nothing else on the way: neither a failure (20) nor a cancel (9).
    EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38", "8"}));
  }
  std::printf("[ figure ] QUICK MATCH to both in the rank room: %.1f s; the whole run: %.1f s\n",
              std::chrono::duration<double>(met - searching).count(),
              std::chrono::duration<double>(Clock::now() - start).count());
}

}  // namespace
}  // namespace rank_match_e2e
