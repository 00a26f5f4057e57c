// A new player's road into NETWORK MODE as the README's "Online service" section describes it, in
// the game binary against lobby services the test starts on 127.0.0.1: a profile holding only the
// lines the README names (service, service_pin, registration_token) logs in and reaches the root
// screen; a profile with one of those lines wrong, or a service that will not have the player,
// shows message 15 with its own reason on the box's second line and in the debug output. And the
// ranking board of a service nobody has scored on yet: its notice closed, the empty board stays
// up and cancel leaves it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lobby/tls.h"
#include "platform/online/game_processes.h"
#include "platform/online/net/profile.h"

namespace online_road_e2e {
namespace {

using namespace vt::online::game_processes;

// The pin the README tells the operator to publish, from the certificate beside the database.
std::string PinOf(const char* db) {
  return vt::lobby::tls::PinOfCertificate(vt::test::ReadFile(std::string(db) + ".cert.pem"));
}

// A fresh registration token of the service (the first line of "token issue"'s answer).
std::string IssueToken(const LobbyService& service) {
  const std::string answer = service.admin("token issue");
  return answer.substr(0, answer.find('\n'));
}

// Into NETWORK MODE, message 15 acknowledged, back to the main menu and out.
const std::string kFailedStart =
    kTitleToNetworkMode +
    "wait netmsg 100000 15\nframes 40\npress pad1:b1 3\nwait scene 3000 25\nframes 30\nquit\n";

TEST(OnlineRoad, TheReadmesProfileLogsInAndEachWrongLineSaysWhy) {
  LobbyService invited("invited.db", {"--registration", "token"});
  LobbyService closed("closed.db", {"--registration", "closed"});
  ASSERT_FALSE(invited.address().empty()) << invited.readyLine();
  ASSERT_FALSE(closed.address().empty()) << closed.readyLine();
  const std::string pin = PinOf("invited.db");
  ASSERT_FALSE(pin.empty());
  const std::string good = IssueToken(invited), revoked = IssueToken(invited), spent = IssueToken(invited);
  ASSERT_EQ(good.size(), 32u) << good;
  ASSERT_EQ(invited.admin("token revoke 2"), "ok");
  {
    // Another invited player takes the one use of `spent`.
    const std::string other = "profile-other.txt";
    vt::test::WriteFile(other,
                        "service = " + invited.address() + "\r\nregistration_token = " + spent + "\r\n");
    auto client = ProfileClient(invited.address(), fs::current_path() / other);
    ASSERT_NE(client, nullptr);
    client->shutdown();
  }
  const vt::test::ReservedPort nobody;
  ASSERT_NE(nobody.number(), 0);
  auto lines = [](const std::string& service, const std::string& pinLine, const std::string& token) {
    std::string text = "service = " + service + "\r\n";
    if (!pinLine.empty()) text += "service_pin = " + pinLine + "\r\n";
    if (!token.empty()) text += "registration_token = " + token + "\r\n";
    return text;
  };
  const std::string otherPin = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

  struct Row {
    const char* name;  // the player, their files' names
    std::string profile;
    std::string detail;  // part of message 15's second line; empty: the login succeeds
  } rows[] = {
      {"Readme", lines(invited.address(), pin, good), ""},
      {"WrongPin", lines(invited.address(), otherPin, IssueToken(invited)),
       "The service's certificate changed"},
      {"Revoked", lines(invited.address(), pin, revoked),
       "The invitation token was refused: it was revoked."},
      {"Spent", lines(invited.address(), pin, spent), "The invitation token was refused: it is used up."},
      {"NoToken", lines(invited.address(), pin, ""), "registers invited players only"},
      {"Closed", lines(closed.address(), PinOf("closed.db"), ""), "The service registers no new players."},
      {"Nobody", lines(nobody.address(), "", ""), "The service did not answer at " + nobody.address() + "."},
      {"Damaged", lines(invited.address(), pin, "") + "secret = AAECAwQF\r\n",
       "The online profile cannot be used: line 3: the secret"},
      {"NoService", "name = Nemo\r\n", "No online service is set"},
  };
  // A few games at a time: each boots to the title unpaced.
  constexpr size_t kAtOnce = 3;
  for (size_t first = 0; first < std::size(rows); first += kAtOnce) {
    std::vector<std::unique_ptr<Game>> games;
    for (size_t i = first; i < std::min(first + kAtOnce, std::size(rows)); ++i)
      games.push_back(StartWithProfile(
          rows[i].name, rows[i].profile,
          rows[i].detail.empty() ? kToNetworkMode + kMakeFirstCard + kCancelToMainMenu : kFailedStart));
    for (size_t i = first; i < first + games.size(); ++i)
      EXPECT_EQ(games[i - first]->wait(300), 0) << rows[i].name << "\n"
                                                << vt::test::ReadFile(std::string(rows[i].name) + ".jsonl");
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string report = vt::test::ReadFile(std::string(row.name) + ".jsonl");
    if (row.detail.empty()) {
      // Connecting, the card read, a first card made, the closing notice: online.
      EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38"}));
      vt::online::Profile after;
      ASSERT_EQ(vt::online::LoadProfile((fs::current_path() / "profile" / "Readme.txt").string(), after),
                vt::online::ProfileLoad::Loaded);
      EXPECT_NE(after.userId, 0u);
      // The name the service gave, which the service knows the player by.
      EXPECT_FALSE(vt::online::IsDefaultName(after.name, after.userId)) << after.name;
      EXPECT_EQ(invited.userId(after.name), after.userId) << invited.admin("user list");
      EXPECT_EQ(after.registrationToken, "") << "the token is spent and let go";
      continue;
    }
    EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "15"}));
    const std::vector<std::string> details = Values(report, "net_message", "detail");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_NE(details[1].find(row.detail), std::string::npos) << details[1];
    // The same reason in the debug output.
    EXPECT_NE(vt::test::ReadFile(std::string(row.name) + ".trace").find("message 15 kind 2: " + details[1]),
              std::string::npos);
  }
}

// A service nobody has scored on: RANKING BOARD (the third item of the root screen) reads the
// ranking, says there is none to show, and once that is closed the empty board stays up without
// the notice; cancel goes back to the root screen, and one more to the main menu.
TEST(OnlineRoad, AnEmptyRankingBoardIsLeftWithCancel) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string script = kToNetworkMode + kMakeFirstCard +
                             "frames 60\npress pad1:down 3\nframes 20\npress pad1:down 3\nframes 20\n"
                             "press pad1:b1 3\nwait netmsg 100000 35\nframes 40\npress pad1:b1 3\n"
                             "frames 120\npress pad1:b2 3\n"
                             "wait log 100000 netseq: start CSteamNetSeqRoot\n" +
                             kCancelToMainMenu;
  auto game = StartPlayer("Ann", service.address(), script, {"--unpaced"}, kRecorded);
  ASSERT_EQ(game->wait(300), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string report = vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(Values(report, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqRanking",
                                      "CSteamNetSeqRoot"}));
  // The wait while the ranking is read, then the one notice of the empty board.
  EXPECT_EQ(Values(report, "net_message", "id"),
            (std::vector<std::string>{"1", "2", "42", "38", "63", "35"}));
  const std::vector<std::string> texts = Values(report, "net_message", "text");
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_NE(texts[4].find("ranking"), std::string::npos) << texts[4];
}

}  // namespace
}  // namespace online_road_e2e
