// The network menu in the game binary against a lobby service on 127.0.0.1: a logged-on player
// reaches the root screen, leaves it with a cancel through the fade to black and the leaving
// sequence, and is back in the main menu with the online mode off; a service that stops while the
// root screen is up shows message 16 and, after its OK, leads back the same way. A first-time
// player's card is stored where the player's own client reads it, and the same run gives the same
// report twice; a disconnect record left on the service is charged to the card and removed; an
// account without cloud storage goes on without a card; an empty stored card is replaced by a new
// one; no service at all is message 15; a lobby named on the command line and an invitation
// accepted on the root screen lead into another game's room, and a closed lobby is refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "lobbyd/sqlite_store.h"
#include "netmode/player_stats.h"
#include "online/player_card.h"
#include "platform/online/game_processes.h"
#include "platform/online/net/net_install.h"
#include "platform/online/net/net_startup.h"

namespace network_menu_e2e {
namespace {

using namespace vt::online::game_processes;

// Back on the root screen, down to RETURN MAIN MENU (the fourth item) and decided, to the main
// menu and out.
const std::string kReturnToMainMenu =
    "frames 60\npress pad1:down 3\nframes 10\npress pad1:down 3\nframes 10\npress pad1:down 3\nframes 10\n"
    "press pad1:b1 3\nwait scene 3000 25\nframes 30\nquit\n";

// A game's wall time, for the figures of the log.
class Stopwatch {
 public:
  explicit Stopwatch(std::string what) : what_(std::move(what)) {}
  ~Stopwatch() {
    const double s = std::chrono::duration<double>(Clock::now() - start_).count();
    std::printf("[ time ] %s: %.1f s\n", what_.c_str(), s);
  }

 private:
  std::string what_;
  Clock::time_point start_ = Clock::now();
};

// The player-card-made flag of a game folder's save data: the configuration's last word.
int32_t CardMadeFlag(const fs::path& game) {
  const std::string data = vt::test::ReadFile(game / "System" / "_QZGameData.dat");
  if (data.size() != 400) return -1;
  int32_t flag = 0;
  std::memcpy(&flag, data.data() + 396, sizeof flag);
  return flag;
}

// A returning player's game folder under `under`: a fresh copy of the sample with the save data
// of the first run ("one").
void ReturningPlayerFolder(const char* under) {
  MakeGameFolder("Ann", under);
  fs::create_directories(fs::path(under) / "Ann" / "System");
  fs::copy_file("one/Ann/System/_QZGameData.dat", fs::path(under) / "Ann" / "System" / "_QZGameData.dat");
}

TEST(NetworkMenuOnline, TheRootScreenLeadsBackToTheMainMenuOnCancel) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  auto game = StartPlayer("Ann", service.address(), kToNetworkMode + kMakeFirstCard + kCancelToMainMenu,
                          {"--unpaced"}, kRecorded);
  ASSERT_EQ(game->wait(180), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string report = vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(Values(report, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot"}));
  // Init, the root, leaving, off.
  EXPECT_EQ(Values(report, "net_mode", "mode"), (std::vector<std::string>{"1", "4", "17", "0"}));
  // Connecting, reading the card, the offer of a new card, the closing notice.
  EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38"}));
}

TEST(NetworkMenuOnline, AServiceLostOnTheRootScreenShowsMessage16) {
  auto service = std::make_unique<LobbyService>();
  ASSERT_FALSE(service->address().empty()) << service->readyLine();
  auto game = StartPlayer(
      "Bob", service->address(),
      kToNetworkMode + kMakeFirstCard +
          "wait netmsg 100000 16\nframes 40\npress pad1:b1 3\nwait scene 3000 25\nframes 30\nquit\n",
      {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor(
      [] {
        return vt::test::ReadFile("Bob.jsonl").find("\"class\":\"CSteamNetSeqRoot\"") != std::string::npos;
      },
      std::chrono::seconds(120)));
  service.reset();
  ASSERT_EQ(game->wait(180), 0) << vt::test::ReadFile("Bob.jsonl");
  const std::string report = vt::test::ReadFile("Bob.jsonl");
  EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38", "16"}));
  EXPECT_EQ(Values(report, "net_mode", "mode"), (std::vector<std::string>{"1", "4", "17", "0"}));
}

// First time on a service: messages 1, 2, 42, YES, 38, the root screen, RETURN MAIN MENU. The
// card the game made is on the service for the player's own client, and the save data holds the
// card-made flag. The same run on a second, fresh service gives the same report. Then, as a
// returning player on the first service: a disconnect record of count 2 left there is charged
// (+3) to the card and removed; and with the account's cloud storage switched off the game goes
// on without reading a card.
TEST(NetworkMenuOnline, ACardIsMadeOnceChargedForALeftMatchAndSkippedWithoutCloud) {
  LobbyService first("first.db"), second("second.db");
  ASSERT_FALSE(first.address().empty()) << first.readyLine();
  ASSERT_FALSE(second.address().empty()) << second.readyLine();
  const std::string firstTime = kToNetworkMode + kMakeFirstCard + kReturnToMainMenu;
  {
    Stopwatch time("two first-time runs side by side");
    auto one = StartPlayerIn("one", "Ann", first.address(), firstTime, {"--unpaced"}, kRecorded);
    auto two = StartPlayerIn("two", "Ann", second.address(), firstTime, {"--unpaced"}, kRecorded);
    ASSERT_EQ(one->wait(180), 0) << vt::test::ReadFile("one/Ann.jsonl");
    ASSERT_EQ(two->wait(180), 0) << vt::test::ReadFile("two/Ann.jsonl");
  }
  const std::string report = vt::test::ReadFile("one/Ann.jsonl");
  EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38"}));
  EXPECT_EQ(Values(report, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot"}));
  EXPECT_EQ(Values(report, "net_mode", "mode"), (std::vector<std::string>{"1", "4", "17", "0"}));
  EXPECT_EQ(MaskedEvents(report), MaskedEvents(vt::test::ReadFile("two/Ann.jsonl")));
  EXPECT_EQ(CardMadeFlag("one/Ann"), 1);

  const fs::path profile = fs::current_path() / "one" / "profile" / "Ann.txt";
  {
    auto client = ProfileClient(first.address(), profile);
    ASSERT_NE(client, nullptr);
    std::vector<uint8_t> card(2048);
    ASSERT_EQ(client->cloud().read("DCARD.UMS", card), 1640);
    card.resize(1640);
    EXPECT_TRUE(IsValidPlayerCard(card));
    EXPECT_EQ(card[0], kPlayerCardMarker);
    EXPECT_EQ(CardWord(card, kStatsRatingX100), 150000u);
    EXPECT_EQ(CardWord(card, kStatsDeviationX100), 35000u);
    EXPECT_EQ(CardWord(card, kStatsDisconnects), 0u);
    // A rank match that was started and never finished, twice.
    const uint8_t left[4] = {2, 0, 0, 0};
    ASSERT_TRUE(client->cloud().write("DISCONNECT.UMS", left));
    client->shutdown();
  }

  // The returning player, in a fresh game folder with the save data of the first run.
  ReturningPlayerFolder("back");
  {
    Stopwatch time("a returning player charged for a left match");
    auto back =
        StartPlayerIn("back", "Ann", first.address(), kToNetworkMode + kAcknowledgeReady + kCancelToMainMenu,
                      {"--unpaced"}, kRecorded);
    ASSERT_EQ(back->wait(180), 0) << vt::test::ReadFile("back/Ann.jsonl");
  }
  const std::string backReport = vt::test::ReadFile("back/Ann.jsonl");
  // The card read (2), no offer of a new one, the closing notice after the charge.
  EXPECT_EQ(Values(backReport, "net_message", "id"), (std::vector<std::string>{"1", "2", "38"}));
  EXPECT_EQ(Values(backReport, "net_mode", "mode"), (std::vector<std::string>{"1", "4", "17", "0"}));
  {
    auto client = ProfileClient(first.address(), profile);
    ASSERT_NE(client, nullptr);
    std::vector<uint8_t> card(1640);
    ASSERT_EQ(client->cloud().read("DCARD.UMS", card), 1640);
    EXPECT_TRUE(IsValidPlayerCard(card));
    EXPECT_EQ(CardWord(card, kStatsDisconnects), 3u);
    EXPECT_EQ(CardWord(card, kStatsRatingX100), 150000u);
    EXPECT_FALSE(client->cloud().exists("DISCONNECT.UMS"));
    client->shutdown();
  }

  // The service's switch of the account's cloud storage.
  const uint64_t ann = first.userId("Ann");
  ASSERT_NE(ann, 0u);
  ASSERT_EQ(first.admin("cloud " + std::to_string(ann) + " off"), "ok");
  ReturningPlayerFolder("nocloud");
  {
    Stopwatch time("a player without cloud storage");
    auto off =
        StartPlayerIn("nocloud", "Ann", first.address(),
                      kToNetworkMode + kAcknowledgeReady + kCancelToMainMenu, {"--unpaced"}, kRecorded);
    ASSERT_EQ(off->wait(180), 0) << vt::test::ReadFile("nocloud/Ann.jsonl");
  }
  const std::string offReport = vt::test::ReadFile("nocloud/Ann.jsonl");
  // No card read (no 2): the closing notice right after connecting.
  EXPECT_EQ(Values(offReport, "net_message", "id"), (std::vector<std::string>{"1", "38"}));
  EXPECT_EQ(Values(offReport, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot"}));
}

// A 0-byte DCARD.UMS in the service's storage (put there behind the service's back: no client
// writes an empty file) is a card too short to be one, not a failing service: the start-up offers
// a new card (messages 1, 2, 42), writes it in place of the empty file and reaches the root screen.
TEST(NetworkMenuOnline, AnEmptyStoredCardIsReplacedByANewOne) {
  LobbyService service("empty.db");
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string profile = WriteTestProfile("Ann", "Ann.txt");
  {
    auto client = ProfileClient(service.address(), profile);  // the account the game logs in to
    ASSERT_NE(client, nullptr);
    client->shutdown();
  }
  const uint64_t ann = service.userId("Ann");
  ASSERT_NE(ann, 0u);
  {
    auto store = vt::lobbyd::SqliteStore::Open((fs::current_path() / "empty.db").string());
    ASSERT_NE(store, nullptr);
    store->putFile(ann, "DCARD.UMS", {});
  }
  ASSERT_EQ(service.fileStat(ann, "DCARD.UMS"), "0 bytes");
  {
    Stopwatch time("a player whose stored card is empty");
    auto game = StartPlayer("Ann", service.address(), kToNetworkMode + kMakeFirstCard + kCancelToMainMenu,
                            {"--unpaced"}, kRecorded);
    ASSERT_EQ(game->wait(180), 0) << vt::test::ReadFile("Ann.jsonl");
  }
  const std::string report = vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38"}));
  EXPECT_EQ(Values(report, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot"}));
  EXPECT_EQ(Values(report, "net_mode", "mode"), (std::vector<std::string>{"1", "4", "17", "0"}));
  auto client = ProfileClient(service.address(), profile);
  ASSERT_NE(client, nullptr);
  std::vector<uint8_t> card(1640);
  ASSERT_EQ(client->cloud().read("DCARD.UMS", card), 1640);
  EXPECT_TRUE(IsValidPlayerCard(card));
  EXPECT_EQ(CardWord(card, kStatsRatingX100), 150000u);
  client->shutdown();
}

// No service where the game was told to find one: message 15, OK, the main menu, and nothing of
// the online mode written (no user id in the profile, no card-made flag).
TEST(NetworkMenuOnline, WithoutAServiceTheMenuSaysSoAndGoesBack) {
  const vt::test::ReservedPort nobody;
  ASSERT_NE(nobody.number(), 0);
  const std::string script =
      kTitleToNetworkMode +
      "wait netmsg 100000 15\nframes 40\npress pad1:b1 3\nwait scene 3000 25\nframes 30\nquit\n";
  Stopwatch time("no service");
  auto game = StartPlayer("Eve", nobody.address(), script, {"--unpaced"}, kRecorded);
  ASSERT_EQ(game->wait(180), 0) << vt::test::ReadFile("Eve.jsonl");
  const std::string report = vt::test::ReadFile("Eve.jsonl");
  EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "15"}));
  EXPECT_EQ(Values(report, "net_seq_start", "class"), (std::vector<std::string>{"CSteamNetSeqInit"}));
  EXPECT_NE(CardMadeFlag("Eve"), 1);
  vt::online::Profile after;
  ASSERT_EQ(vt::online::LoadProfile((fs::current_path() / "profile" / "Eve.txt").string(), after),
            vt::online::ProfileLoad::Loaded);
  EXPECT_EQ(after.userId, 0u);
}

bool Reported(const std::string& report, const std::string& what) {
  return vt::test::ReadFile(report).find(what) != std::string::npos;
}

// A log-on that comes only once the boot is past its logos: the service starts when the game has
// reached the title, or the attract loop's first fight, and the way to the network menu still
// leads there (the presses through the boot stop at the title, wherever the game is).
TEST(NetworkMenuOnline, TheWayToTheMenuHoldsWhenTheLogOnComesAfterTheLogos) {
  struct Row {
    const char* reached;
    const char* sceneLine;
  } rows[] = {{"the title", "\"event\":\"scene\",\"id\":2,"},
              {"the attract loop", "\"event\":\"scene\",\"id\":1,"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reached);
    const fs::path dir = fs::current_path() / ("late" + std::to_string(&row - rows));
    fs::create_directories(dir);
    // The port stays free for the service while the game runs to the title.
    const vt::test::ReservedPort port;
    ASSERT_NE(port.number(), 0);
    const std::string address = port.address();
    auto game = StartPlayerIn(dir, "Ann", address, kToNetworkMode + kMakeFirstCard + kCancelToMainMenu,
                              {"--unpaced"}, kRecorded);
    ASSERT_TRUE(WaitFor([&] { return Reported((dir / "Ann.jsonl").string(), row.sceneLine); },
                        std::chrono::seconds(120)));
    LobbyService service((dir / "lobby.db").c_str(), {"--listen", address});
    ASSERT_EQ(service.address(), address) << service.readyLine();
    ASSERT_EQ(game->wait(180), 0) << vt::test::ReadFile((dir / "Ann.jsonl").string());
    const std::string report = vt::test::ReadFile((dir / "Ann.jsonl").string());
    EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38"}));
    EXPECT_EQ(Values(report, "net_mode", "mode"), (std::vector<std::string>{"1", "4", "17", "0"}));
  }
}

// Another game's room, hosted by a probe. Bob, started with +connect_lobby of it, goes from the
// boot into the network menu and, once started up, joins it (the room tells both guests that it
// was closed when the probe quits, and PLAYER MATCH follows). Ann, on the root screen, is invited by the
// probe's user: NO keeps her there; invited again, YES breaks off (InviteBreak) and joins (Invite). Once the
// probe has quit its lobby is closed, and Dan, started with it, is refused with message 23.
TEST(NetworkMenuOnline, InvitationsLeadIntoAnotherGamesRoom) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  // Unpaced like the games it hosts, and so in their pace group: its room counts a guest's silence in
  // its own frames, which a host of its own pace would run past a guest the machine starves.
  auto host = StartPlayer("Cat", service.address(), "frames 1000000\nquit\n",
                          {"--net-probe", "host", "--unpaced"}, kRecorded);
  const std::string lobby = ReportedLobby("Cat.jsonl", std::chrono::seconds(60));
  ASSERT_FALSE(lobby.empty()) << vt::test::ReadFile("Cat.trace");

  // PLAYER MATCH follows the room: a cancel there leads to the root screen.
  const std::string playerMatchToRoot =
      "frames 120\npress pad1:b2 3\nwait log 100000 netseq: start CSteamNetSeqRoot\n";
  // In the room until the probe's host quits: the room says so (31, or 29 for a host gone silent),
  // and OK leads to PLAYER MATCH.
  const std::string joinedThenLeave =
      "wait log 100000 netseq: start CSteamNetSeqPlayerRoom\n"
      "wait netmsg 100000 29 31\nframes 40\npress pad1:b1 3\n"
      "wait log 100000 netseq: start CSteamNetSeqPlayerTop\n" +
      playerMatchToRoot + kCancelToMainMenu;
  // The platform's panel shows the invitation first; accepted there, the root asks (message 55).
  const std::string answer55 =
      "wait log 200000 online: panel incoming\nframes 10\npress key:Return 3\nwait log 200000 online: "
      "message "
      "55 kind 1\nframes 40\n";
  Stopwatch time("a join from the command line, an invitation answered twice, a closed lobby");
  auto bob = StartPlayer("Bob", service.address(), kMakeFirstCard + joinedThenLeave,
                         {"--unpaced", "+connect_lobby", lobby}, kRecorded);
  auto ann = StartPlayer("Ann", service.address(),
                         kToNetworkMode + kMakeFirstCard + answer55 + "press pad1:b1 3\n" + answer55 +
                             "press pad1:up 3\nframes 10\npress pad1:b1 3\n" + joinedThenLeave,
                         {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqRoot\""); },
                      std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  const std::string invite = "invite " + std::to_string(service.userId("Cat")) + " " +
                             std::to_string(service.userId("Ann")) + " " + lobby;
  ASSERT_EQ(service.admin(invite), "ok");
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "online: join request declined"); },
                      std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  ASSERT_EQ(service.admin(invite), "ok");
  // Both in the room: the probe quits, and its lobby closes with it.
  const std::string inRoom = "\"class\":\"CSteamNetSeqPlayerRoom\"";
  ASSERT_TRUE(WaitFor([&] { return Reported("Bob.jsonl", inRoom) && Reported("Ann.jsonl", inRoom); },
                      std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  host->signal(SIGTERM);
  EXPECT_EQ(host->wait(60), 0);
  auto dan = StartPlayer("Dan", service.address(),
                         kMakeFirstCard + "wait netmsg 100000 23\nframes 40\npress pad1:b1 3\n" +
                             "wait log 100000 netseq: start CSteamNetSeqPlayerTop\n" + playerMatchToRoot +
                             kCancelToMainMenu,
                         {"--unpaced", "+connect_lobby", lobby}, kRecorded);
  EXPECT_EQ(bob->wait(180), 0) << vt::test::ReadFile("Bob.jsonl");
  EXPECT_EQ(ann->wait(180), 0) << vt::test::ReadFile("Ann.jsonl");
  ASSERT_EQ(dan->wait(180), 0) << vt::test::ReadFile("Dan.jsonl");

  // The player room until its host quits: PLAYER MATCH follows, a cancel there leads to the root
  // screen and one more to the main menu.
  const std::vector<std::string> joinedAndBack = {"CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerTop",
                                                  "CSteamNetSeqRoot"};
  const std::string bobReport = vt::test::ReadFile("Bob.jsonl");
  std::vector<std::string> classes = {"CSteamNetSeqInit", "CSteamNetSeqInvite"};
  classes.insert(classes.end(), joinedAndBack.begin(), joinedAndBack.end());
  EXPECT_EQ(Values(bobReport, "net_seq_start", "class"), classes);
  // Starting up, reading the card, the new card, ready, joining, the room closed with its host's
  // game (31).
  EXPECT_EQ(Values(bobReport, "net_message", "id"),
            (std::vector<std::string>{"1", "2", "42", "38", "6", "31"}));
  EXPECT_EQ(Values(bobReport, "net_mode", "mode"),
            (std::vector<std::string>{"1", "2", "11", "9", "4", "17", "0"}));

  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  classes = {"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqInviteBreak", "CSteamNetSeqInvite"};
  classes.insert(classes.end(), joinedAndBack.begin(), joinedAndBack.end());
  EXPECT_EQ(Values(annReport, "net_seq_start", "class"), classes);
  EXPECT_EQ(Values(annReport, "net_message", "id"),
            (std::vector<std::string>{"1", "2", "42", "38", "55", "55", "6", "31"}));
  EXPECT_EQ(LinesWith(annReport, "online: join request declined").size(), 1u);
  EXPECT_EQ(LinesWith(annReport, "online: join request accepted").size(), 1u);

  // The closed lobby: 23, then OK leads to the player-match top, and a cancel to the root screen.
  const std::string danReport = vt::test::ReadFile("Dan.jsonl");
  EXPECT_EQ(Values(danReport, "net_message", "id"),
            (std::vector<std::string>{"1", "2", "42", "38", "6", "23"}));
  EXPECT_EQ(Values(danReport, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqInvite", "CSteamNetSeqPlayerTop",
                                      "CSteamNetSeqRoot"}));
}

}  // namespace
}  // namespace network_menu_e2e
