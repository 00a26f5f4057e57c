// The player match's first screens in the game binary against a lobby service on 127.0.0.1 with
// an ephemeral port: NETWORK MODE, PLAYER MATCH, CREATE ROOM, the creation menu (the room name
// opened for typing and kept with Enter, capacity 3), the room made on the service, and the
// host's room closed again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_processes.h"

namespace player_match_e2e {
namespace {

using namespace vt::online::game_processes;

// From the root screen (its cursor on RANK MATCH) down to PLAYER MATCH, then CREATE ROOM.
const std::string kRootToCreateRoom =
    "frames 60\npress pad1:down 3\nframes 20\npress pad1:b1 3\n"
    "wait log 100000 netseq: start CSteamNetSeqPlayerTop\nframes 60\n"
    "press pad1:down 3\nframes 20\npress pad1:down 3\nframes 20\npress pad1:b1 3\n"
    "wait log 100000 netseq: start CSteamNetSeqPlayerCreate\nframes 60\n";
// ROOM NAME opened and closed with Enter (the name stays the card's), capacity 3, CREATE ROOM.
const std::string kCreateMenu =
    "press pad1:down 3\nframes 20\npress pad1:b1 3\nframes 40\npress key:Return 3\nframes 20\n"
    "press pad1:down 3\nframes 20\npress pad1:right 3\nframes 20\n"
    "press pad1:up 3\nframes 20\npress pad1:up 3\nframes 20\npress pad1:b1 3\n";

TEST(PlayerMatch, CreateRoomThroughTheCreationMenu) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  // In the room the host cancels and answers YES (above the NO the cursor starts on) to closing
  // it; PLAYER MATCH follows, from which two cancels lead to the main menu.
  const std::string script = kToNetworkMode + kMakeFirstCard + kRootToCreateRoom + kCreateMenu +
                             "wait log 100000 netseq: start CSteamNetSeqPlayerRoom\nframes 120\n"
                             "press pad1:b2 3\nwait netmsg 600 50\nframes 40\npress pad1:up 3\nframes 10\n"
                             "press pad1:b1 3\n"
                             "wait log 100000 netseq: start CSteamNetSeqPlayerTop\nframes 60\n"
                             "press pad1:b2 3\nwait log 100000 netseq: start CSteamNetSeqRoot\n" +
                             kCancelToMainMenu;
  auto ann = StartPlayer("Ann", service.address(), script, {"--unpaced"}, kRecorded);
  ASSERT_EQ(ann->wait(120), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string report = vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(
      Values(report, "net_seq_start", "class"),
      (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqPlayerTop",
                                "CSteamNetSeqPlayerCreate", "CSteamNetSeqPlayerRoomCreate",
                                "CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerTop", "CSteamNetSeqRoot"}));
  // No notice on the way (the account's cloud storage is on, the room was made) but the question
  // of closing the room (50).
  EXPECT_EQ(Values(report, "net_message", "id"), (std::vector<std::string>{"1", "2", "42", "38", "7", "50"}));
  // What the creation menu stored: the card's name kept through the text entry, capacity 3, the
  // other choices at their defaults.
  const std::vector<std::string> settings = LinesWith(report, "\"event\":\"net_room_settings\"");
  ASSERT_EQ(settings.size(), 1u) << report;
  EXPECT_EQ(ReportText(settings[0], "name"), "Ann");
  EXPECT_EQ(ReportText(settings[0], "capacity"), "3");
  EXPECT_EQ(ReportText(settings[0], "private"), "0");
  EXPECT_EQ(ReportText(settings[0], "rounds"), "2");
  EXPECT_EQ(ReportText(settings[0], "timer"), "2");
}

}  // namespace
}  // namespace player_match_e2e
