// The player match's first screens in the game binary against a lobby service on 127.0.0.1 with
// an ephemeral port: NETWORK MODE, PLAYER MATCH, CREATE ROOM, the creation menu (the room name
// opened for typing and kept with Enter, capacity 3), the room made on the service, and the
// host's room closed again; and the room name typed as a player types it.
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

// In the room the host cancels and answers YES (above the NO the cursor starts on) to closing it;
// PLAYER MATCH follows, from which two cancels lead to the main menu.
const std::string kCloseRoomToMainMenu =
    "wait log 100000 netseq: start CSteamNetSeqPlayerRoom\nframes 120\n"
    "press pad1:b2 3\nwait netmsg 600 50\nframes 40\npress pad1:up 3\nframes 10\n"
    "press pad1:b1 3\n"
    "wait log 100000 netseq: start CSteamNetSeqPlayerTop\nframes 60\n"
    "press pad1:b2 3\nwait log 100000 netseq: start CSteamNetSeqRoot\n" +
    kCancelToMainMenu;

// What the creation menu stored, as one report line; empty when it stored nothing or more than once.
std::string StoredSettings(const std::string& report) {
  const std::vector<std::string> settings = LinesWith(report, "\"event\":\"net_room_settings\"");
  return settings.size() == 1 ? settings[0] : std::string();
}

TEST(PlayerMatch, CreateRoomThroughTheCreationMenu) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string script =
      kToNetworkMode + kMakeFirstCard + kRootToCreateRoom + kCreateMenu + kCloseRoomToMainMenu;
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
  const std::string settings = StoredSettings(report);
  ASSERT_FALSE(settings.empty()) << report;
  EXPECT_EQ(ReportText(settings, "name"), "Ann");
  EXPECT_EQ(ReportText(settings, "capacity"), "3");
  EXPECT_EQ(ReportText(settings, "private"), "0");
  EXPECT_EQ(ReportText(settings, "rounds"), "2");
  EXPECT_EQ(ReportText(settings, "timer"), "2");
}

// The room name typed as a player at a few frames a second types it: the keyboard's decide key
// (U) opens the entry on ROOM NAME and is held well past the entry's start, while the window
// system repeats its letter; then "ab" and Return. The name is the card's with "ab" after it (the
// entry goes on from the shown name), the held key's letters nowhere; the menu's cursor is still
// on ROOM NAME, so that one step up and decide is CREATE ROOM, and the room is made with it.
TEST(PlayerMatch, TheKeyThatOpensTheRoomNameIsNotTyped) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string typing =
      "press pad1:down 3\nframes 20\n"
      "hold key:U\nframes 12\ntype uuuuuu\nrelease key:U\nframes 5\n"
      "type ab\nframes 5\npress key:Return 3\nframes 20\n"
      "press pad1:up 3\nframes 20\npress pad1:b1 3\n";
  const std::string script =
      kToNetworkMode + kMakeFirstCard + kRootToCreateRoom + typing + kCloseRoomToMainMenu;
  auto ann = StartPlayer("Ann", service.address(), script, {"--unpaced"}, kRecorded);
  ASSERT_EQ(ann->wait(120), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string report = vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(ReportText(StoredSettings(report), "name"), "Annab") << report;
  EXPECT_EQ(
      Values(report, "net_seq_start", "class"),
      (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqPlayerTop",
                                "CSteamNetSeqPlayerCreate", "CSteamNetSeqPlayerRoomCreate",
                                "CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerTop", "CSteamNetSeqRoot"}));
}

}  // namespace
}  // namespace player_match_e2e
