// The player match's first screens in the game binary against a lobby service on 127.0.0.1 with
// an ephemeral port: NETWORK MODE, PLAYER MATCH, CREATE ROOM, the creation menu (the room name
// opened for typing and kept with Enter, capacity 3), the room made on the service, and the
// host's room closed again; the room name typed as a player types it; and a friend's user id typed
// over it faster than the frames.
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

// Ann, a first-time player, through CREATE ROOM to the creation menu, where `typing` runs and
// makes her room, which she closes again on the way back to the main menu; her report.
std::string AnnInTheCreationMenu(const LobbyService& service, const std::string& typing) {
  const std::string script =
      kToNetworkMode + kMakeFirstCard + kRootToCreateRoom + typing + kCloseRoomToMainMenu;
  auto ann = StartPlayer("Ann", service.address(), script, {"--unpaced"}, kRecorded);
  EXPECT_EQ(ann->wait(120), 0) << vt::test::ReadFile("Ann.jsonl");
  return vt::test::ReadFile("Ann.jsonl");
}

TEST(PlayerMatch, CreateRoomThroughTheCreationMenu) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string report = AnnInTheCreationMenu(service, kCreateMenu);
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
  const std::string report = AnnInTheCreationMenu(service, typing);
  EXPECT_EQ(ReportText(StoredSettings(report), "name"), "Annab") << report;
  EXPECT_EQ(
      Values(report, "net_seq_start", "class"),
      (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqPlayerTop",
                                "CSteamNetSeqPlayerCreate", "CSteamNetSeqPlayerRoomCreate",
                                "CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerTop", "CSteamNetSeqRoot"}));
}

// A friend's user id typed over the room name at 5 frames a second, all of it between two frames:
// Ann, typing her room's name, opens the friends panel (Shift+Tab) and its "Add a friend by user
// id" (Return), and Bob's whole id comes through the window system's event queue at once, a key
// press, its text and the release for each digit (the offscreen window has no keyboard focus, so
// only the text counts here); Return follows on the next frame. The request goes to Bob, and the
// service answers "Done.". Closing the panel, Ann types on in the room name, which got none of
// the digits nor the panel's keys; the room is made with that name.
TEST(PlayerMatch, AUserIdTypedFasterThanTheFramesReachesTheFriendsPanelWhole) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  auto bob = ProfileClient(service.address(), WriteTestProfile("Bob", "Bob.txt"));
  ASSERT_NE(bob, nullptr);
  const std::string bobId = std::to_string(bob->identity().selfId());
  std::printf("[ figure ] Bob's user id has %zu digits\n", bobId.size());
  const std::string typing =
      "press pad1:down 3\nframes 20\npress pad1:b1 3\nframes 20\n"
      "type ab\nframes 5\n"
      "hold key:Left_Shift\npress key:Tab 3\nwait log 600 online: panel friends\nframes 5\n"
      "release key:Left_Shift\nframes 10\npress key:Return 3\nframes 10\n"
      "pace 5\ntap text:" +
      bobId +
      "\nframes 1\npress key:Return 3\nwait log 600 online: panel: Done.\npace 0\n"
      "frames 10\npress key:Escape 3\nwait log 600 online: panel none\nframes 10\n"
      "type cd\nframes 5\npress key:Return 3\nframes 20\n"
      "press pad1:up 3\nframes 20\npress pad1:b1 3\n";
  const std::string report = AnnInTheCreationMenu(service, typing);
  EXPECT_EQ(Values(report, "net_panel", "message"), std::vector<std::string>{"Done."}) << report;
  EXPECT_EQ(ReportText(StoredSettings(report), "name"), "Annabcd") << report;
  // Bob has Ann's request.
  const uint64_t annId = service.userId("Ann");
  ASSERT_NE(annId, 0u);
  EXPECT_TRUE(WaitFor(
      [&] {
        bob->runCallbacks();
        for (const vt::online::FriendInfo& f : bob->friends().list())
          if (f.user == annId && f.relation == vt::online::FriendRelation::RequestIn) return true;
        return false;
      },
      std::chrono::seconds(60)));
}

}  // namespace
}  // namespace player_match_e2e
