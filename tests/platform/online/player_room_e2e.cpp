// Three game processes in one player room, against a lobby service on 127.0.0.1 with an ephemeral
// port. In the first run Ann creates the room (capacity 3, one win, latency 2+), Bob finds it
// through CUSTOM MATCH with a win-count filter and joins after the connection check, Cat joins
// through QUICK MATCH. Bob and Cat send preset messages, Bob passes his seat to Cat and Cat passes
// it back, Ann kicks Cat (message 30) and closes the room (message 31 for Bob), and no room of
// Ann's is left on the service. In the second, Ann and Bob ready up, fight a battle from the room
// that Cat watches with the same battle state every frame, and all three come back to the room
// with the seats rotated. Each game waits on what its own room shows of the others (the room's row
// lines in its log), not on frame counts, so that the runs hold on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game_processes.h"

namespace player_room_e2e {
namespace {

using namespace vt::online::game_processes;

// PLAYER ROOM popup: KICK, PASS, MESSAGE, INVITE, RETURN, the cursor on KICK.
const std::string kPassSeat = "frames 60\n" + kPopup + kDown + kDecide;
// MESSAGE, then preset `preset` of the MESSAGE popup (its cursor starts on the first).
std::string SendPreset(int preset) {
  return "frames 60\n" + kPopup + Repeat(kDown, 2) + kDecide + "frames 40\n" + Repeat(kDown, preset) +
         kDecide;
}
// A message that ends the room, its OK, PLAYER MATCH, the root screen, the main menu and out.
std::string EndedToMainMenu(const std::string& messages) {
  return "wait netmsg 200000 " + messages + "\nframes 40\n" + kDecide +
         WaitSequence("CSteamNetSeqPlayerTop") + "frames 60\npress pad1:b2 3\n" +
         WaitSequence("CSteamNetSeqRoot") + kCancelToMainMenu;
}
// A row of the room screen as the game logs it on every change: its preset message (-1 none) and
// its seat (0 side 1P, 1 side 2P, 2 none; the sides of the first two members are drawn at random).
std::string Row(int slot, int message) {
  return "player room: slot " + std::to_string(slot) + " message " + std::to_string(message) + " ";
}
constexpr int kNoSeat = 2;
std::string Unseated(int slot, int message) { return Row(slot, message) + "seat " + std::to_string(kNoSeat); }

// The host closes the room (question 50), and goes from PLAYER MATCH to the main menu and out.
const std::string kCloseRoom = "frames 60\npress pad1:b2 3\nwait netmsg 200000 50\n" + kAnswerYes +
                               WaitSequence("CSteamNetSeqPlayerTop") + "frames 60\npress pad1:b2 3\n" +
                               WaitSequence("CSteamNetSeqRoot") + kCancelToMainMenu;

// Ann: in the room she waits for Cat to be seated and Bob to be seated again, kicks Cat (the
// third row), and once the row is gone closes the room.
std::string AnnScript() {
  return CreateRoomScript(2) + WaitLog(Unseated(1, 1)) + WaitLog(Unseated(2, 2)) + "frames 60\n" +
         Repeat(kDown, 2) + kPopup + kDecide + "wait netmsg 200000 51\n" + kAnswerYes +
         WaitLog("player room: slot 2 empty") + kCloseRoom;
}

// Bob: CUSTOM MATCH, WIN COUNT 1 (one right of DOESN'T MATTER), BEGIN SEARCH. In the room he waits
// for Cat, sends the second preset, waits for Cat's, passes his seat, and waits for it to come back
// and for the room to end.
std::string BobScript() {
  return kToNetworkMode + kMakeFirstCard + kRootToPlayerMatch + kDown + kDecide +
         WaitSequence("CSteamNetSeqPlayerCustom") + "frames 60\n" + kDown +
         "press pad1:right 3\nframes 20\n" + "press pad1:up 3\nframes 20\n" + kDecide + kJoinFirstListed +
         WaitLog(Unseated(2, -1)) + SendPreset(1) + WaitLog(Row(2, 2)) + kPassSeat + WaitLog(Unseated(2, 2)) +
         EndedToMainMenu("31 29");
}

// Cat: QUICK MATCH. In the room she waits for Bob's message, sends the third preset, waits for
// Bob's seat and passes it back, and waits to be kicked.
std::string CatScript() {
  return kQuickJoin + WaitLog(Row(1, 1)) + SendPreset(2) + WaitLog(Unseated(1, 1)) + kPassSeat +
         EndedToMainMenu("30");
}

bool Reported(const std::string& report, const std::string& what) {
  return vt::test::ReadFile(report).find(what) != std::string::npos;
}

// The room's rows for one member slot in a report, as "name seat/message" in order of change
// (a change of another field, such as the away mark, repeats none).
std::vector<std::string> RowChanges(const std::string& report, int slot) {
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_room\"")) {
    if (ReportText(line, "slot") != std::to_string(slot)) continue;
    const std::string row =
        ReportText(line, "present") == "0"
            ? "gone"
            : ReportText(line, "name") + " " + ReportText(line, "seat") + "/" + ReportText(line, "message");
    if (out.empty() || out.back() != row) out.push_back(row);
  }
  return out;
}

// The member counts of the room bar in a report, in order of change.
std::vector<std::string> BarMembers(const std::string& report) {
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_room\""))
    if (const std::string n = ReportText(line, "members"); !n.empty() && (out.empty() || out.back() != n))
      out.push_back(n);
  return out;
}

// One call of a client of the service, answered within 30 s (its callbacks run meanwhile);
// nothing when it could not be made or was not answered.
template <class Event, class Order>
std::optional<Event> Ask(vt::online::Platform& client, Order order) {
  std::optional<Event> answer;
  vt::online::CallResult<Event> result([&](const Event& e) { answer = e; });
  if (order(result) == 0) return std::nullopt;
  WaitFor(
      [&] {
        client.runCallbacks();
        return !result.pending();
      },
      std::chrono::seconds(30));
  return answer;
}

// A fourth user, who only looks at the service from outside.
std::unique_ptr<vt::online::Platform> Onlooker(const std::string& address) {
  return ProfileClient(address, WriteTestProfile("Dan", "Dan.txt"));
}

// Ann, Bob and Cat in turn on one service: Bob starts once Ann's room is made, Cat once Bob is in
// it, so that the seats go in order of joining. The reports are read once all three have ended.
class PlayerRoom : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(service.address().empty()) << service.readyLine(); }

  // `annInRoom` runs once Ann's room is up, before Bob starts; `seconds` bounds Cat's run.
  void Play(const std::string& annScript, const std::string& bobScript, const std::string& catScript,
            int seconds, const std::function<void()>& annInRoom = {}) {
    const auto started = Clock::now();
    const std::string inRoom = "\"class\":\"CSteamNetSeqPlayerRoom\"";
    auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
    ASSERT_TRUE(WaitFor([&] { return Reported("Ann.jsonl", inRoom); }, std::chrono::seconds(120)))
        << vt::test::ReadFile("Ann.jsonl");
    if (annInRoom) annInRoom();
    if (HasFatalFailure()) return;
    auto bob = StartPlayer("Bob", service.address(), bobScript, {"--unpaced"}, kRecorded);
    ASSERT_TRUE(WaitFor([&] { return Reported("Bob.jsonl", inRoom); }, std::chrono::seconds(120)))
        << vt::test::ReadFile("Bob.jsonl");
    auto cat = StartPlayer("Cat", service.address(), catScript, {"--unpaced"}, kRecorded);
    EXPECT_EQ(cat->wait(seconds), 0) << vt::test::ReadFile("Cat.jsonl");
    EXPECT_EQ(ann->wait(120), 0) << vt::test::ReadFile("Ann.jsonl");
    EXPECT_EQ(bob->wait(120), 0) << vt::test::ReadFile("Bob.jsonl");
    std::printf("[ time ] three games: %.1f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());
    annReport = vt::test::ReadFile("Ann.jsonl");
    bobReport = vt::test::ReadFile("Bob.jsonl");
    catReport = vt::test::ReadFile("Cat.jsonl");
  }

  LobbyService service;
  std::string annReport, bobReport, catReport;
};

TEST_F(PlayerRoom, ThreeGamesMeetPassSeatsAndPartInARoom) {
  // The open room is on the service: an onlooker's search finds it, and it is Ann's.
  vt::online::LobbyId annLobby = 0;
  Play(AnnScript(), BobScript(), CatScript(), 240, [&] {
    auto dan = Onlooker(service.address());
    ASSERT_NE(dan, nullptr);
    const auto found =
        Ask<vt::online::LobbyMatchList>(*dan, [&](auto& r) { return dan->lobbies().search({}, r); });
    ASSERT_TRUE(found.has_value() && found->result == vt::online::Result::Ok);
    ASSERT_EQ(found->lobbies.size(), 1u);
    EXPECT_EQ(found->lobbies[0].owner, service.userId("Ann"));
    annLobby = found->lobbies[0].lobby;
  });
  ASSERT_FALSE(HasFatalFailure());

  // What the creation menu stored, and the room bar that all three saw.
  const std::vector<std::string> settings = LinesWith(annReport, "\"event\":\"net_room_settings\"");
  ASSERT_EQ(settings.size(), 1u) << annReport;
  EXPECT_EQ(ReportText(settings[0], "capacity"), "3");
  EXPECT_EQ(ReportText(settings[0], "rounds"), "1");
  EXPECT_EQ(ReportText(settings[0], "latency"), "2");
  for (const std::string* report : {&annReport, &bobReport, &catReport}) {
    const std::vector<std::string> bars = LinesWith(*report, "\"room\":\"Ann\"");
    ASSERT_FALSE(bars.empty()) << *report;
    EXPECT_EQ(ReportText(bars.back(), "capacity"), "3");
    EXPECT_EQ(ReportText(bars.back(), "rounds"), "1");
    EXPECT_EQ(ReportText(bars.back(), "latency"), "2");
  }
  EXPECT_EQ(BarMembers(annReport), (std::vector<std::string>{"1", "2", "3", "2"}));

  // Ann's rows. Alone she sits on side 1P; with Bob the two sides are drawn, Bob on the other
  // one. Cat waits; the preset messages stay on their rows; Bob's pass gives Cat his side, hers
  // gives it back; the kick takes Cat's row. Seats: 0 side 1P, 1 side 2P, 2 none; -1 no message.
  const std::vector<std::string> annRows = RowChanges(annReport, 0);
  ASSERT_FALSE(annRows.empty()) << annReport;
  const std::string annSide = annRows.back().substr(4, 1);
  const std::string bobSide = annSide == "0" ? "1" : "0";
  const std::vector<std::string> annExpected = annSide == "0"
                                                   ? std::vector<std::string>{"Ann 0/-1"}
                                                   : std::vector<std::string>{"Ann 0/-1", "Ann 1/-1"};
  EXPECT_EQ(annRows, annExpected);
  EXPECT_EQ(RowChanges(annReport, 1),
            (std::vector<std::string>{"Bob " + bobSide + "/-1", "Bob " + bobSide + "/1", "Bob 2/1",
                                      "Bob " + bobSide + "/1"}));
  EXPECT_EQ(RowChanges(annReport, 2),
            (std::vector<std::string>{"Cat 2/-1", "Cat 2/2", "Cat " + bobSide + "/2", "Cat 2/2", "gone"}));

  // The roads: Bob through the custom search, Cat through the quick one, both through the list,
  // the connection check (5) and the join (6); Cat kicked (30), Bob told the room is gone (31).
  const std::vector<std::string> joined = {"CSteamNetSeqPlayerRoom", "CSteamNetSeqPlayerTop",
                                           "CSteamNetSeqRoot"};
  auto road = [&](std::vector<std::string> classes) {
    classes.insert(classes.begin(), {"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqPlayerTop"});
    classes.insert(classes.end(), joined.begin(), joined.end());
    return classes;
  };
  const struct {
    const std::string* report;
    std::vector<std::string> classes;
    std::vector<std::string> messages;
  } roads[] = {
      {&annReport,
       road({"CSteamNetSeqPlayerCreate", "CSteamNetSeqPlayerRoomCreate"}),
       {"1", "2", "42", "38", "7", "51", "50"}},
      {&bobReport,
       road({"CSteamNetSeqPlayerCustom", "CSteamNetSeqPlayerSearch"}),
       {"1", "2", "42", "38", "4", "5", "6", "31"}},
      {&catReport, road({"CSteamNetSeqPlayerSearch"}), {"1", "2", "42", "38", "4", "5", "6", "30"}},
  };
  for (const auto& r : roads) {
    EXPECT_EQ(Values(*r.report, "net_seq_start", "class"), r.classes);
    EXPECT_EQ(Values(*r.report, "net_message", "id"), r.messages);
  }

  // The closed room is gone from the service: joining it is answered that it does not exist.
  auto dan = Onlooker(service.address());
  ASSERT_NE(dan, nullptr);
  const auto entered =
      Ask<vt::online::LobbyEntered>(*dan, [&](auto& r) { return dan->lobbies().join(annLobby, r); });
  ASSERT_TRUE(entered.has_value());
  EXPECT_EQ(entered->response, vt::online::JoinResponse::DoesNotExist);
}

// The battle role a game had when its battle's start barrier passed (1 side 1P, 2 side 2P, 3
// watching), in order of battles.
std::vector<std::string> BattleRoles(const std::string& report) {
  std::vector<std::string> out;
  const std::string mark = "battle: start barrier passed, role ";
  for (const std::string& line : LinesWith(report, mark)) {
    const size_t at = line.find(mark) + mark.size();
    out.push_back(line.substr(at, line.find('"', at) - at));
  }
  return out;
}

// Ann and Bob ready up once Cat is in the room at its first step, and play one battle of one round,
// which Ann wins; Cat watches it. All three come back to the room, where Ann keeps her seat (on
// side 1P, the winner's) and Cat takes Bob's; then Ann closes the room.
TEST_F(PlayerRoom, ABattleFromTheRoomWatchedByTheThird) {
  const std::string readyOnceCatIsHere =
      WaitLog(Unseated(2, -1) + " ready 0 away 0") + "frames 60\n" + kDecide;
  const std::string watch =
      "wait scene 20000 20\nwait scene 20000 1\nwait scene 20000 5\nwait scene 20000 100\n";
  // Seats are handed out again once every member is back: the winner, first in the queue, on side 1P.
  const std::string annSeatedAgain = WaitLog("player room: slot 0 message -1 seat 0 ");
  // The room asks for no connection quality: a ping measures wall time, and on a machine busy
  // enough to starve the games even a loopback room can read as too weak (the first run's check).
  Play(CreateRoomScript(0) + readyOnceCatIsHere + NetBattleScript(true, true) + annSeatedAgain + kCloseRoom,
       kQuickJoin + readyOnceCatIsHere + NetBattleScript(false, true) + EndedToMainMenu("31 29"),
       kQuickJoin + watch + EndedToMainMenu("31 29"), 300);
  ASSERT_FALSE(HasFatalFailure());

  // Ann and Bob fought on the two sides, Cat watched.
  const std::vector<std::string> annRole = BattleRoles(annReport), bobRole = BattleRoles(bobReport);
  ASSERT_EQ(annRole.size(), 1u);
  ASSERT_EQ(bobRole.size(), 1u);
  EXPECT_EQ(std::set<std::string>({annRole[0], bobRole[0]}), (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(BattleRoles(catReport), (std::vector<std::string>{"3"}));
  // Ann's side won.
  const std::vector<std::string> winner = Values(annReport, "match", "winner");
  ASSERT_EQ(winner.size(), 1u);
  EXPECT_EQ(std::stoi(winner[0]) + 1, std::stoi(annRole[0]));

  // One battle state on all three games for every battle frame, the watcher's too.
  const auto annFrames = NetFrames(annReport);
  EXPECT_GT(annFrames.size(), 600u);
  for (const std::string* report : {&bobReport, &catReport}) {
    const auto frames = NetFrames(*report);
    EXPECT_EQ(frames.size(), annFrames.size());
    size_t differing = 0;
    for (const auto& [key, hash] : annFrames)
      if (const auto it = frames.find(key); it == frames.end() || it->second != hash) ++differing;
    EXPECT_EQ(differing, 0u);
  }

  // Back in the room: the rows as the host shows them last, Ann and Cat seated, Bob waiting.
  EXPECT_EQ(RowChanges(annReport, 0).back(), "Ann 0/-1");
  EXPECT_EQ(RowChanges(annReport, 1).back(), "Bob 2/-1");
  const std::string catLast = RowChanges(annReport, 2).back();
  EXPECT_EQ(catLast, "Cat 1/-1");
  // Everyone came back to the room before Ann closed it: Bob and Cat are told it is gone (31).
  for (const std::string* report : {&annReport, &bobReport, &catReport}) {
    const std::vector<std::string> classes = Values(*report, "net_seq_start", "class");
    EXPECT_EQ(std::count(classes.begin(), classes.end(), "CSteamNetSeqPlayerRoom"), 2);
  }
  EXPECT_EQ(Values(bobReport, "net_message", "id").back(), "31");
  EXPECT_EQ(Values(catReport, "net_message", "id").back(), "31");
}

// An invitation from a room to a friend on the root screen: Bob waits on the root screen of
// NETWORK MODE; Ann, his friend on the service, creates a room, chooses INVITE in its popup and
// Bob in her invite panel; Bob accepts in his incoming panel, answers 55 YES and, through
// InviteBreak and Invite, is in Ann's room, where she sees his row.
TEST_F(PlayerRoom, AFriendOnTheRootScreenInvitedIntoTheRoom) {
  // Both users exist before their games start (a profile's first log-on makes its user), friends.
  for (const char* name : {"Ann", "Bob"})
    ASSERT_NE(ProfileClient(service.address(), WriteTestProfile(name, (std::string(name) + ".txt").c_str())),
              nullptr)
        << name;
  const uint64_t ann = service.userId("Ann"), bob = service.userId("Bob");
  ASSERT_EQ(service.admin("friend add " + std::to_string(ann) + " " + std::to_string(bob)).rfind("ok", 0),
            0u);

  auto bobGame = StartPlayer("Bob", service.address(), kAcceptInvitationOnRoot + "frames 60\nquit\n",
                             {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([] { return Reported("Bob.jsonl", "\"class\":\"CSteamNetSeqRoot\""); },
                      std::chrono::seconds(120)))
      << vt::test::ReadFile("Bob.jsonl");
  auto annGame = StartPlayer("Ann", service.address(),
                             kInviteFromRoom + WaitLog("player room: slot 1 ") + "frames 60\nquit\n",
                             {"--unpaced"}, kRecorded);
  EXPECT_EQ(bobGame->wait(180), 0) << vt::test::ReadFile("Bob.jsonl");
  EXPECT_EQ(annGame->wait(60), 0) << vt::test::ReadFile("Ann.jsonl");
  const std::string annReport = vt::test::ReadFile("Ann.jsonl");
  const std::string bobReport = vt::test::ReadFile("Bob.jsonl");

  // Ann's room, its invite panel and the invitation sent.
  std::vector<std::string> lobby;
  for (const std::string& line : LinesWith(annReport, "\"event\":\"net_room\",\"lobby\""))
    lobby.push_back(ReportText(line, "lobby"));
  ASSERT_EQ(lobby.size(), 1u) << annReport;
  EXPECT_EQ(Values(annReport, "net_invite_panel", "lobby"), lobby);
  EXPECT_EQ(Values(annReport, "net_panel", "message"),
            (std::vector<std::string>{"Inviting Bob...", "Invitation sent to Bob."}));
  // Bob: the invitation shown, the join it requested, the question and the join of that room.
  EXPECT_EQ(Values(bobReport, "net_invitation", "text"),
            std::vector<std::string>{"Ann invites you to a lobby."});
  EXPECT_EQ(Values(bobReport, "join_requested", "lobby"), lobby);
  EXPECT_EQ(Values(bobReport, "net_joined", "lobby"), lobby);
  EXPECT_EQ(Values(bobReport, "net_seq_start", "class"),
            (std::vector<std::string>{"CSteamNetSeqInit", "CSteamNetSeqRoot", "CSteamNetSeqInviteBreak",
                                      "CSteamNetSeqInvite", "CSteamNetSeqPlayerRoom"}));
  const std::vector<std::string> messages = Values(bobReport, "net_message", "id");
  EXPECT_NE(std::find(messages.begin(), messages.end(), "55"), messages.end()) << bobReport;
  // Ann's room shows Bob's row.
  const std::vector<std::string> bobRows = RowChanges(annReport, 1);
  ASSERT_FALSE(bobRows.empty()) << annReport;
  EXPECT_EQ(bobRows.front().substr(0, 4), "Bob ");
}

}  // namespace
}  // namespace player_room_e2e
