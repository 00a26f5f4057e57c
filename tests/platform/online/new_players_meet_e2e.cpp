// Two new players who set up as the README tells an invited player (a profile of only the
// service, its pin and a registration token of their own) meet through a lobby service on
// 127.0.0.1 that registers invited players only: in a rank quick match, and in a player match
// where one opens a room and the other's quick search finds it. Neither names itself, and a search
// leaves out the rooms of hosts with the searcher's own name: each plays under a default name the
// service gave, held by nobody else and short enough that the room list and the member rows show it
// whole, which its profile keeps, the service knows and the other player sees in the room.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lobby/tls.h"
#include "netmode/net_seq_player_room_menu.h"
#include "netmode/net_seq_player_search.h"
#include "platform/online/net/profile.h"
#include "room_scripts.h"

namespace new_players_meet_e2e {
namespace {

using namespace vt::online::rooms;

// The service registers invited players only and draws its ids from a fixed seed, so that the two
// players' user ids (and the names made from them) are the same on every run.
const std::vector<std::string> kInvitedOnly = {"--registration", "token", "--id-seed", "7"};

// A new player's profile as the README has the operator hand it out: the service, its pin (of the
// certificate beside the database) and a token of the player's own; nothing else.
std::string InvitedProfile(const LobbyService& service, const char* db) {
  const std::string pin = vt::lobby::tls::PinOfCertificate(vt::test::ReadFile(std::string(db) + ".cert.pem"));
  const std::string answer = service.admin("token issue");
  return "service = " + service.address() + "\r\nservice_pin = " + pin +
         "\r\nregistration_token = " + answer.substr(0, answer.find('\n')) + "\r\n";
}

vt::online::Profile ProfileAfter(const std::string& who) {
  vt::online::Profile p;
  EXPECT_EQ(vt::online::LoadProfile((fs::current_path() / "profile" / (who + ".txt")).string(), p),
            vt::online::ProfileLoad::Loaded);
  return p;
}

// The player's name as the game wrote it into the profile: the default name the service gave,
// which the room list's rows and the room's member rows show whole, the token gone; the service
// knows the player by that name. Returns it.
std::string ExpectOwnName(const LobbyService& service, const std::string& who) {
  SCOPED_TRACE(who);
  const vt::online::Profile p = ProfileAfter(who);
  EXPECT_NE(p.userId, 0u);
  EXPECT_FALSE(vt::online::IsDefaultName(p.name, p.userId)) << p.name;
  EXPECT_EQ(RoomRowName(p.name.c_str()), p.name);
  EXPECT_EQ(MemberRowName(p.name.c_str()), p.name);
  EXPECT_EQ(p.registrationToken, "");
  EXPECT_EQ(service.userId(p.name), p.userId) << service.admin("user list");
  return p.name;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both pick RANK MATCH and QUICK MATCH at about the same time: one's search finds the other's
// lobby, and both come to the rank room.
TEST(NewPlayersMeet, InARankQuickMatch) {
  LobbyService service("lobby.db", kInvitedOnly);
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const std::string script = kToNetworkMode + kMakeFirstCard +
                             "frames 60\npress pad1:b1 3\n"  // RANK MATCH
                             "wait log 100000 netseq: start CSteamNetSeqRankTop\n"
                             "frames 60\npress pad1:b1 3\n"  // QUICK MATCH
                             "wait log 100000 netseq: start CSteamNetSeqRankRoom\nframes 30\nquit\n";
  const auto start = Clock::now();
  auto ann = StartWithProfile("Ann", InvitedProfile(service, "lobby.db"), script);
  auto bob = StartWithProfile("Bob", InvitedProfile(service, "lobby.db"), script);
  EXPECT_EQ(ann->wait(300), 0) << vt::test::ReadFile("Ann.jsonl");
  EXPECT_EQ(bob->wait(300), 0) << vt::test::ReadFile("Bob.jsonl");
  std::printf("[ figure ] two new players to the rank room: %.1f s\n", SecondsSince(start));
  for (const char* who : {"Ann", "Bob"}) {
    const std::string report = vt::test::ReadFile(std::string(who) + ".jsonl");
    const std::vector<std::string> inRoom = LinesWith(report, "\"class\":\"CSteamNetSeqRankRoom\"");
    ASSERT_FALSE(inRoom.empty()) << who;
    // Searching (8), and neither a failure (20) nor a cancel (9) on the way to the room. In it, the
    // game that quits first closes it, which the other's room may tell (28).
    EXPECT_EQ(Values(report, "net_message", "id", std::stol(ReportText(inRoom.front(), "frame"))),
              (std::vector<std::string>{"1", "2", "42", "38", "8"}))
        << who;
  }
  EXPECT_NE(ExpectOwnName(service, "Ann"), ExpectOwnName(service, "Bob"));
}

// Ann opens a room of her own (its name is the one she plays under); Bob's QUICK MATCH lists it and
// he joins. Each sees the other's row by the other's own name. (Bob's room has both rows from its
// first frame: his join brought the room's state.)
TEST(NewPlayersMeet, InAPlayerMatchQuickSearch) {
  LobbyService service("lobby.db", kInvitedOnly);
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  const auto start = Clock::now();
  auto ann = StartWithProfile(
      "Ann", InvitedProfile(service, "lobby.db"),
      CreateRoomScript(0) + WaitLog("player room: slot 1 message -1 seat ") + "frames 60\nquit\n");
  ASSERT_TRUE(WaitFor([] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); },
                      std::chrono::seconds(180)))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartWithProfile("Bob", InvitedProfile(service, "lobby.db"), kQuickJoin + "frames 120\nquit\n");
  EXPECT_EQ(bob->wait(300), 0) << vt::test::ReadFile("Bob.jsonl");
  EXPECT_EQ(ann->wait(120), 0) << vt::test::ReadFile("Ann.jsonl");
  std::printf("[ figure ] a new player's room found and joined by another: %.1f s\n", SecondsSince(start));
  const std::string annName = ExpectOwnName(service, "Ann"), bobName = ExpectOwnName(service, "Bob");
  EXPECT_NE(annName, bobName);
  const std::string annReport = vt::test::ReadFile("Ann.jsonl"), bobReport = vt::test::ReadFile("Bob.jsonl");
  // The room was listed under her name, and each room screen shows both by their own names.
  const std::vector<std::string> listed = Values(bobReport, "net_room_list", "room");
  ASSERT_FALSE(listed.empty()) << bobReport;
  for (const std::string& room : listed) EXPECT_EQ(room, annName);
  for (const std::string* report : {&annReport, &bobReport}) {
    ASSERT_FALSE(RowChanges(*report, 0).empty());
    ASSERT_FALSE(RowChanges(*report, 1).empty());
    EXPECT_EQ(RowChanges(*report, 0).front().substr(0, annName.size() + 1), annName + " ");
    EXPECT_EQ(RowChanges(*report, 1).front().substr(0, bobName.size() + 1), bobName + " ");
    const std::vector<std::string> rooms = Values(*report, "net_room", "room");
    ASSERT_FALSE(rooms.empty());
    EXPECT_EQ(rooms.back(), annName);
  }
}

}  // namespace
}  // namespace new_players_meet_e2e
