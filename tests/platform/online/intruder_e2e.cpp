// A player match between two game processes through a vantorel-lobbyd child on 127.0.0.1, while a
// third account, a client of the service in the test, finds the room by a lobby search without
// joining its lobby and, round after round through the match, asks for a seat (plain, private and
// spectator in turn), sends a leave to the host and a close to the guest in its own name (the relay
// stamps the true sender), and sends input records for both sides to both games. Rows: with no ticket,
// with its own valid ticket shown to the host, and joined to the lobby on the service but silent.
// In every row the battle is played to its result with one state on both games every frame, the
// intruder is never on a room screen, the relay hands it no input message, and the games' drop
// counts name the rule that refused it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game_processes.h"
#include "member_client.h"
#include "online/net_messages.h"
#include "online/room_membership.h"
#include "online/server_messages.h"
#include "support/test_util.h"

namespace intruder_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::member_client;

enum class Intrusion { kNoTicket, kOwnTicket, kSilentLobbyMember };

// The third account's client and what the relay delivered to it, by message type. Each round
// sends the forged messages first and a join request last; the next round starts once the host
// has refused that request (or a second after the round began, while the host still takes it for
// a lobby member not yet listed). A refusal that came while the guest's battle was still running
// makes the round an answered one: the host had then taken in the whole round (the relay keeps a
// sender's order), and the guest, still in its match, had its part of the round before it.
class Intruder {
 public:
  Intruder(const LobbyService& service, Intrusion how) : service_(service), how_(how) {
    client_ = ProfileClient(service.address(), WriteTestProfile("Eve", "Eve.txt"));
    if (client_ != nullptr) thread_ = std::thread([this] { Run(); });
  }
  ~Intruder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (client_ != nullptr) client_->shutdown();
  }
  bool loggedOn() const { return client_ != nullptr; }
  bool foundRoom() const { return found_.load(); }
  // The silent member's lobby entry: the service's answer, and its own listing in its mirror.
  bool enteredLobby() const { return entered_.load(); }
  bool listedInLobby() const { return listed_.load(); }
  int answeredRounds() const { return answered_.load(); }
  // Read after the thread stopped.
  std::map<uint16_t, int> Received() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Run() {
    vt::online::Platform& p = *client_;
    const uint64_t self = p.identity().selfId();
    vt::online::LobbyId lobby = 0;
    uint64_t host = 0;
    vt::online::CallResult<vt::online::LobbyMatchList> search([&](const vt::online::LobbyMatchList& list) {
      for (const vt::lobby::LobbySnapshot& s : list.lobbies) lobby = s.lobby, host = s.owner;
    });
    vt::online::CallResult<vt::online::LobbyEntered> entered([&](const vt::online::LobbyEntered& e) {
      if (e.response == vt::online::JoinResponse::Success) entered_ = true;
    });
    bool joinedLobby = false;
    const uint16_t kinds[] = {0, kNetJoinPrivateSeat, kNetJoinSpectator};
    // The guest's part of a round counts once the guest is in the room, until its battle ends.
    auto guestInMatch = [] {
      const std::string bob = vt::test::ReadFile("Bob.jsonl");
      return bob.find("\"class\":\"CSteamNetSeqPlayerRoom\"") != std::string::npos &&
             bob.find("\"event\":\"match\"") == std::string::npos;
    };
    int round = 0;
    int refusalsBefore = 0;
    bool roundCounts = false;
    auto next = Clock::now();
    while (!stop_) {
      p.runCallbacks();
      Drain();
      const bool answered = refusals_ > refusalsBefore;
      if (answered && roundCounts && guestInMatch()) ++answered_;
      if (!answered && Clock::now() < next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      refusalsBefore = refusals_;
      next = Clock::now() + std::chrono::seconds(1);
      if (host == 0) {
        if (!search.pending()) p.lobbies().search(vt::online::LobbyQuery{}, search);
        continue;
      }
      found_ = true;
      if (how_ == Intrusion::kSilentLobbyMember) {
        if (!joinedLobby) joinedLobby = p.lobbies().join(lobby, entered) != 0;
        if (entered_ && ListedInLobby(p.lobbies(), lobby, self)) listed_ = true;
        continue;
      }
      const uint64_t guest = service_.userId("Bob");
      roundCounts = guest != 0 && guestInMatch();
      if (how_ == Intrusion::kOwnTicket) {
        NetMsgTicket ticket;
        const vt::online::TicketIssued issued = p.auth().getTicket(ticket.bytes);
        ticket.length = issued.length;
        p.peers().send(host, ServerPacket(kNetMsgTicket, ticket), 0);
      }
      p.peers().send(host, ServerPacket(kNetMsgLeaveNotice, NetMsgServerEmpty{}), 0);
      NetMsgInputFrames input;
      input.n = 1;
      for (uint8_t player : {uint8_t{0}, uint8_t{1}}) {
        input.player = player;
        input.count = static_cast<uint32_t>(60 * round);
        for (uint64_t to : {host, guest})
          if (to != 0) p.peers().send(to, RoomPacket(kNetMsgInputFrames, input), 0);
      }
      if (guest != 0) p.peers().send(guest, ServerPacket(kNetMsgRoomClosed, NetMsgServerEmpty{}), 0);
      p.peers().send(host, ServerPacket(kNetMsgJoinRequest, OwnJoinRequest(self, "Eve", kinds[round % 3])),
                     0);
      ++round;
    }
  }
  void Drain() {
    std::vector<uint8_t> buffer(1300);
    while (client_->peers().nextPacketSize(0) > 0) {
      const vt::online::PacketRead r = client_->peers().read(0, buffer);
      if (!r.ok || r.size < 6) continue;
      const uint16_t type = PacketType(std::span<const uint8_t>(buffer.data(), r.size));
      ++received_[type];
      if (type == kNetMsgJoinRefused) ++refusals_;
    }
  }

  const LobbyService& service_;
  const Intrusion how_;
  std::unique_ptr<vt::online::Platform> client_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> found_{false};
  std::atomic<bool> entered_{false};
  std::atomic<bool> listed_{false};
  std::atomic<int> answered_{0};
  int refusals_ = 0;
  std::map<uint16_t, int> received_;
};

// The last `net_drops` line of a report with `at` "room" or "battle"; its field as a number.
long DropCount(const std::string& report, const std::string& field) {
  const std::vector<std::string> lines = LinesWith(report, "\"net_drops\"");
  if (lines.empty()) return -1;
  long most = 0;
  for (const std::string& line : lines) most = std::max(most, std::stol(ReportText(line, field)));
  return most;
}

class Intruders : public ::testing::TestWithParam<Intrusion> {
 protected:
  void SetUp() override { ASSERT_FALSE(service.address().empty()) << service.readyLine(); }
  LobbyService service;
};

TEST_P(Intruders, TheMatchIsPlayedAndTheIntruderGetsNothing) {
  const Intrusion how = GetParam();
  Intruder eve(service, how);
  ASSERT_TRUE(eve.loggedOn());
  const NetMatchRun run = PlayNetMatch(service, 1);
  ASSERT_TRUE(run.hostInRoom) << vt::test::ReadFile("Ann.jsonl");
  EXPECT_TRUE(eve.foundRoom());
  const std::map<uint16_t, int> received = eve.Received();
  EXPECT_EQ(run.guestExit, 0) << vt::test::ReadFile("Bob.trace");
  EXPECT_EQ(run.hostExit, 0) << vt::test::ReadFile("Ann.trace");
  const std::string reports[2] = {vt::test::ReadFile("Ann.jsonl"), vt::test::ReadFile("Bob.jsonl")};

  // The battle ran to its result on both games, with one state every frame.
  const auto ann = NetFrames(reports[0]);
  const auto bob = NetFrames(reports[1]);
  EXPECT_GT(ann.size(), 600u);
  EXPECT_EQ(ann, bob);
  for (const std::string& report : reports) EXPECT_EQ(LinesWith(report, "\"net_stats\"").size(), 1u);

  // Nobody but the two players was ever on a room screen.
  for (const std::string& report : reports)
    for (const std::string& line : LinesWith(report, "\"event\":\"net_room\"")) {
      const std::string name = ReportText(line, "name");
      EXPECT_TRUE(name.empty() || name == "Ann" || name == "Bob") << line;
    }

  for (const std::string& report : reports)
    for (const std::string& line : LinesWith(report, "\"net_drops\"")) std::printf("%s\n", line.c_str());
  // The relay handed the intruder nothing but refusals: no room state, no set-up, no input.
  for (const auto& [type, count] : received)
    EXPECT_EQ(type, kNetMsgJoinRefused) << count << " messages of type " << type;
  if (how == Intrusion::kSilentLobbyMember) {
    // It really was in the room's lobby: the service let it in, and its mirror lists it.
    EXPECT_TRUE(eve.enteredLobby());
    EXPECT_TRUE(eve.listedInLobby());
    return;
  }
  // Which rules refused it, for every round answered while the guest was in its match (however
  // many rounds the machine's speed allowed): the host counts the join request as a non-member's,
  // and its leave and input (and ticket) as from the wrong sender; the guest its two input records
  // by sender.
  const int rounds = eve.answeredRounds();
  std::printf("%d rounds answered while the guest was in its match\n", rounds);
  EXPECT_GT(rounds, 0);
  EXPECT_GE(DropCount(reports[0], "non_member_join"), rounds);
  EXPECT_GE(DropCount(reports[0], "sender"), (how == Intrusion::kOwnTicket ? 4 : 3) * rounds);
  EXPECT_GE(DropCount(reports[1], "sender"), 2 * rounds);
}

INSTANTIATE_TEST_SUITE_P(Rows, Intruders,
                         ::testing::Values(Intrusion::kNoTicket, Intrusion::kOwnTicket,
                                           Intrusion::kSilentLobbyMember),
                         [](const ::testing::TestParamInfo<Intrusion>& info) {
                           switch (info.param) {
                             case Intrusion::kNoTicket:
                               return std::string("NoTicket");
                             case Intrusion::kOwnTicket:
                               return std::string("OwnTicket");
                             case Intrusion::kSilentLobbyMember:
                               return std::string("SilentLobbyMember");
                           }
                           return std::string();
                         });

// A silent member: Cat joins Ann's room third, after Bob, through QUICK MATCH like any player, and
// then her game freezes (SIGSTOP). Ann's room lists Cat gone (her slot empty) within the silence
// bound of 300 frames after she went silent; Ann and Bob ready up and play their battle to its
// result with one state on both games.
TEST(SilentMember, TheTwoBattlersPlayAndTheRoomListsTheSilentMemberGone) {
  LobbyService service;
  ASSERT_FALSE(service.address().empty()) << service.readyLine();
  auto script = [&](bool host) {
    // Ann readies once her room has listed Cat and then listed her gone.
    std::string s = host ? CreateRoomScript(0) + WaitLog("player room: slot 2 message -1 seat ") +
                               WaitLog("player room: slot 2 empty")
                         : kQuickJoin + WaitLog("player room: slot 0 message -1 seat ");
    return s + "frames 180\n" + kDecide + NetBattleScript(host, true) + "frames 60\nquit\n";
  };
  auto inRoom = [](const std::string& who) {
    return vt::test::ReadFile(who + ".jsonl").find("\"class\":\"CSteamNetSeqPlayerRoom\"") !=
           std::string::npos;
  };
  auto ann = StartPlayer("Ann", service.address(), script(true), {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([&] { return inRoom("Ann"); }, std::chrono::seconds(120)))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), script(false), {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([&] { return inRoom("Bob"); }, std::chrono::seconds(180)))
      << vt::test::ReadFile("Bob.jsonl");
  // Cat keeps pace with Ann and Bob until she freezes (Game::Freeze): her freeze is to be met by
  // the room's silence bound, not by Ann's and Bob's frames standing still with hers.
  auto cat =
      StartPlayer("Cat", service.address(), kQuickJoin + "frames 1000000\nquit\n", {"--unpaced"}, kRecorded);
  // Cat is in the room once Ann's screen lists her (slot 2).
  ASSERT_TRUE(
      WaitFor([&] { return !LinesWith(vt::test::ReadFile("Ann.jsonl"), "\"slot\":2,\"present\":1").empty(); },
              std::chrono::seconds(180)))
      << vt::test::ReadFile("Cat.jsonl");
  cat->Freeze();
  long frozenAt = 0;
  for (const std::string& line : LinesWith(vt::test::ReadFile("Ann.jsonl"), "\"frame\":"))
    frozenAt = std::max(frozenAt, std::stol(ReportText(line, "frame")));
  EXPECT_EQ(bob->wait(600), 0) << vt::test::ReadFile("Bob.trace");
  EXPECT_EQ(ann->wait(120), 0) << vt::test::ReadFile("Ann.trace");
  cat->signal(SIGCONT);
  cat->signal(SIGKILL);
  cat->wait(30);
  const std::string reports[2] = {vt::test::ReadFile("Ann.jsonl"), vt::test::ReadFile("Bob.jsonl")};
  const auto annFrames = NetFrames(reports[0]);
  EXPECT_GT(annFrames.size(), 600u);
  EXPECT_EQ(annFrames, NetFrames(reports[1]));
  for (const std::string& report : reports) EXPECT_EQ(LinesWith(report, "\"net_stats\"").size(), 1u);
  long goneAt = -1;
  for (const std::string& line : LinesWith(reports[0], "\"slot\":2,\"present\":0"))
    if (const long f = std::stol(ReportText(line, "frame")); f > frozenAt && goneAt < 0) goneAt = f;
  ASSERT_GT(goneAt, 0) << reports[0];
  std::printf("the silent member was listed gone %ld frames after it went silent\n", goneAt - frozenAt);
  EXPECT_LT(goneAt - frozenAt, 300 + 120);
}

}  // namespace
}  // namespace intruder_e2e
