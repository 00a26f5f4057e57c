// The network menu in the game binary against a lobby service on 127.0.0.1: a logged-on player
// reaches the root screen, leaves it with a cancel through the fade to black and the leaving
// sequence, and is back in the main menu with the online mode off; a service that stops while the
// root screen is up shows message 16 and, after its OK, leads back the same way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/online/game_processes.h"

namespace network_menu_e2e {
namespace {

using namespace vt::online::game_processes;

// From the title to the main menu, down to NETWORK MODE (the sixth item), decided, once the game
// is logged on.
const std::string kToNetworkMode =
    "wait log 100000 online: logged on\n"
    "wait scene 12000 3\n" +
    std::string("frames 30\npress pad1:b0 3\n") + "frames 30\npress pad1:b0 3\n" +
    "frames 30\npress pad1:b0 3\nframes 30\npress pad1:b0 3\nframes 30\npress pad1:b0 3\n" +
    "wait scene 1500 2\nframes 60\npress pad1:b0 3\nframes 60\npress pad1:b0 3\nwait scene 600 25\n" +
    "frames 180\n" + "press pad1:down 3\nframes 20\npress pad1:down 3\nframes 20\npress pad1:down 3\n" +
    "frames 20\npress pad1:down 3\nframes 20\npress pad1:down 3\nframes 20\n" +
    "press pad1:b1 3\nwait scene 600 100\n";

// A first-time player: YES (above the NO the cursor starts on) to making a player card (42), then
// OK on the closing notice (38).
const std::string kMakeFirstCard =
    "wait netmsg 100000 42\nframes 40\npress pad1:up 3\nframes 10\npress pad1:b1 3\nwait netmsg 100000 "
    "38\nframes 40\npress pad1:b1 3\n";

// The values of `key` on the report's lines of `event`, in order.
std::vector<std::string> Values(const std::string& report, const std::string& event, const std::string& key) {
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(report, "\"event\":\"" + event + "\""))
    out.push_back(ReportText(line, key));
  return out;
}

TEST(NetworkMenuOnline, TheRootScreenLeadsBackToTheMainMenuOnCancel) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  auto game = StartPlayer(
      "Ann", service.address(),
      kToNetworkMode + kMakeFirstCard + "frames 120\npress pad1:b2 3\nwait scene 3000 25\nframes 30\nquit\n",
      {"--unpaced"});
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
      {"--unpaced"});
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

}  // namespace
}  // namespace network_menu_e2e
