// A player match between two game processes through a vantorel-lobbyd child on 127.0.0.1, in a
// room with a third member that holds no battler seat and follows the room badly: a member played
// by the test (member_client.h) that keeps talking but never acknowledges a step, one that falls
// silent when the select set-up reaches it, one that asks again with a fresh ticket every 3 s once
// it was dropped (and is taken back, and dropped again for its silence); or a third game that is stopped
// (SIGSTOP) for 5 s or 20 s at the ready, at the select, at the VS screen or at the battle's start, and then
// goes on. In every row the two battlers play their battle to its result with one state on both games every
// frame, and the time the battlers were held for the others, as each game reports it, stays within
// the room's bound for a member without a seat. The member that talks and never follows is watched
// through a second battle as well: set aside as a late watcher in the first, it never acknowledges
// the battlers' information back in the room, and the host drops it within the late watcher's
// bound, so that the battlers ready again and play the second.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game_processes.h"
#include "member_client.h"
#include "online/match_steps.h"
#include "online/peer_waits.h"
#include "room_scripts.h"

namespace third_member_e2e {
namespace {

using namespace vt::online::game_processes;
using namespace vt::online::member_client;
using vt::online::rooms::Reported;

// The moment of the third game's run at which it is stopped, as its own report shows it.
enum class Moment { kNone, kReady, kSelect, kVs, kBattleStart };

struct Row {
  const char* name;
  Moment moment;    // kNone: the third member is the test's client
  Conduct conduct;  // the client's conduct
  int stopSeconds;  // how long the third game stays stopped
  int battles = 1;  // the battles Ann and Bob play
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// What shows the moment in the third game's report: a battler's ready mark on its room screen,
// then the scenes of the match.
std::string MomentMark(Moment m) {
  switch (m) {
    case Moment::kReady:
      return "\"ready\":1";
    case Moment::kSelect:
      return "\"event\":\"scene\",\"id\":20,\"enter\":1";
    case Moment::kVs:
      return "\"event\":\"scene\",\"id\":8,\"enter\":1";
    case Moment::kBattleStart:
      return "\"event\":\"scene\",\"id\":1,\"enter\":1";
    case Moment::kNone:
      break;
  }
  return {};
}

// The last frame a report has reached.
long LastFrame(const std::string& report) {
  long last = -1;
  for (const std::string& line : LinesWith(report, "\"frame\":"))
    last = std::max(last, std::stol(ReportText(line, "frame")));
  return last;
}

// A game's `net_held` lines of one battle: the frames held by step, who held them, the bound they
// carry and the role of the game.
struct Held {
  std::string role;
  std::map<int, long> frames;  // by step
  std::map<int, std::string> by;
  long bound = -1;
  long Total() const {
    long n = 0;
    for (const auto& [step, f] : frames) n += f;
    return n;
  }
  // "2:0 3:0 4:0 7:0"
  std::string Steps() const {
    std::string out;
    for (const auto& [step, f] : frames)
      out += (out.empty() ? "" : " ") + std::to_string(step) + ":" + std::to_string(f);
    return out;
  }
};
Held HeldOf(const std::string& report, int battle) {
  Held held;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_held\"")) {
    if (ReportText(line, "net_battle") != std::to_string(battle)) continue;
    held.role = ReportText(line, "role");
    const int step = std::stoi(ReportText(line, "step"));
    EXPECT_EQ(held.frames.count(step), 0u) << line;
    held.frames[step] = std::stol(ReportText(line, "frames"));
    held.by[step] = ReportText(line, "by");
    held.bound = std::stol(ReportText(line, "bound"));
  }
  return held;
}

// The give-up of the row's waits on the games: far above what they take to reach the event waited
// for.
constexpr std::chrono::seconds kGiveUp(300);

class ThirdMember : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_FALSE(service.address().empty()) << service.readyLine(); }
  LobbyService service;
};

TEST_P(ThirdMember, TheBattlersPlayTheirBattleAndAreHeldNoLongerThanTheBound) {
  const Row& row = GetParam();
  const auto started = std::chrono::steady_clock::now();
  const double cpuBefore = ProcessorSeconds();
  // Ann readies once her room lists the third member (slot 2); Bob once he is in her room. For a
  // second battle, Ann readies again once her room has dropped the third member, and Bob once his
  // room shows her ready (his own row is not, and the third member's is gone).
  std::string annScript = CreateRoomScript(0) + WaitLog("player room: slot 2 message -1 seat ") +
                          "frames 60\n" + kDecide + NetBattleScript(true, true);
  std::string bobScript = kQuickJoin + WaitLog("player room: slot 0 message -1 seat ") + "frames 180\n" +
                          kDecide + NetBattleScript(false, true);
  if (row.battles == 2) {
    annScript +=
        WaitLog("player room: slot 2 empty") + "frames 180\n" + kDecide + NetBattleScript(true, true);
    bobScript += WaitLog(" ready 1 away ") + "frames 60\n" + kDecide + NetBattleScript(false, true);
  }
  annScript += "frames 60\nquit\n";
  bobScript += "frames 60\nquit\n";
  auto ann = StartPlayer("Ann", service.address(), annScript, {"--unpaced"}, kRecorded);
  ASSERT_TRUE(WaitFor([&] { return Reported("Ann.jsonl", "\"class\":\"CSteamNetSeqPlayerRoom\""); }, kGiveUp))
      << vt::test::ReadFile("Ann.jsonl");
  auto bob = StartPlayer("Bob", service.address(), bobScript, {"--unpaced"}, kRecorded);
  // The third member comes once Bob holds the second seat.
  ASSERT_TRUE(WaitFor([&] { return Reported("Ann.jsonl", "\"slot\":1,\"present\":1"); }, kGiveUp))
      << vt::test::ReadFile("Bob.jsonl");

  std::unique_ptr<LobbyMember> member;
  std::unique_ptr<Game> cat;
  long stoppedAt = -1;
  if (row.moment == Moment::kNone) {
    member = std::make_unique<LobbyMember>(service, "Dee", row.conduct);
    ASSERT_TRUE(member->loggedOn());
  } else {
    // Cat keeps pace with Ann and Bob (alone, her frames could outrun the host's many times over on
    // a loaded machine, and her count of the host's silence with them) until she freezes
    // (Game::Freeze): her stop is to be met by the room's bounds, not by Ann's and Bob's frames
    // standing still.
    cat = StartPlayer("Cat", service.address(), kQuickJoin + "frames 1000000\nquit\n", {"--unpaced"},
                      kRecorded);
    const std::string mark = MomentMark(row.moment);
    ASSERT_TRUE(WaitFor([&] { return Reported("Cat.jsonl", mark); }, kGiveUp))
        << vt::test::ReadFile("Cat.jsonl");
    cat->Freeze();
    stoppedAt = LastFrame(vt::test::ReadFile("Ann.jsonl"));
    // The stop is wall time by nature; it ends early only when the battlers are done.
    const auto resume = std::chrono::steady_clock::now() + std::chrono::seconds(row.stopSeconds);
    WaitFor([&] { return std::chrono::steady_clock::now() >= resume || !bob->running(); }, kGiveUp);
    cat->signal(SIGCONT);
  }
  const int bobExit = bob->wait(kGiveUp.count());
  const int annExit = ann->wait(kGiveUp.count());
  if (cat != nullptr) {
    cat->signal(SIGKILL);
    cat->wait(30);
  }
  if (member != nullptr) member->Stop();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = ProcessorSeconds() - cpuBefore;
  const std::string reports[2] = {vt::test::ReadFile("Ann.jsonl"), vt::test::ReadFile("Bob.jsonl")};
  // The row's figures first, whatever became of it: by battle, what each game held and saw.
  std::vector<Held> held[2];
  std::vector<std::string> winner[2], battleFrames[2];
  for (int i = 0; i < 2; ++i) {
    for (int b = 0; b < row.battles; ++b) held[i].push_back(HeldOf(reports[i], b));
    for (const std::string& line : LinesWith(reports[i], "\"event\":\"match\""))
      winner[i].push_back(ReportText(line, "winner"));
    for (const std::string& line : LinesWith(reports[i], "\"net_stats\""))
      battleFrames[i].push_back(ReportText(line, "battle_frames"));
  }
  for (int b = 0; b < row.battles; ++b) {
    auto at = [b](const std::vector<std::string>& v) {
      return b < static_cast<int>(v.size()) ? v[b] : "none";
    };
    std::printf(
        "[ row ] %s battle %d | host held %s | guest held %s | winner %s | battle frames %s | wall %.1f s | "
        "cpu %.1f s\n",
        row.name, b, held[0][b].Steps().c_str(), held[1][b].Steps().c_str(), at(winner[0]).c_str(),
        at(battleFrames[0]).c_str(), seconds, cpu);
  }
  // Back in the room after the first battle, the host's frames until its room showed the third
  // member gone.
  long roomHeld = -1;
  if (row.battles == 2) {
    const std::vector<std::string> matches = LinesWith(reports[0], "\"event\":\"match\"");
    const long firstResult = matches.empty() ? -1 : std::stol(ReportText(matches[0], "frame"));
    long back = -1;
    for (const std::string& line : LinesWith(reports[0], "\"event\":\"scene\",\"id\":100,\"enter\":1")) {
      const long frame = std::stol(ReportText(line, "frame"));
      if (firstResult >= 0 && back < 0 && frame > firstResult) back = frame;
    }
    for (const std::string& line : LinesWith(reports[0], "\"slot\":2,\"present\":0"))
      if (back >= 0 && roomHeld < 0 && std::stol(ReportText(line, "frame")) >= back)
        roomHeld = std::stol(ReportText(line, "frame")) - back;
    std::printf("[ room ] the host's room showed the third member gone %ld frames after its return\n",
                roomHeld);
  }
  if (cat != nullptr)
    std::printf("[ third ] stopped at Ann's frame %ld for %d s\n", stoppedAt, row.stopSeconds);
  EXPECT_EQ(bobExit, 0) << vt::test::ReadFile("Bob.trace");
  EXPECT_EQ(annExit, 0) << vt::test::ReadFile("Ann.trace");

  // Every battle ran to its result on both games, with one state every frame.
  const auto annFrames = NetFrames(reports[0]);
  EXPECT_GT(annFrames.size(), 600u * row.battles);
  EXPECT_EQ(annFrames, NetFrames(reports[1]));
  EXPECT_EQ(winner[0].size(), static_cast<size_t>(row.battles));
  EXPECT_EQ(winner[0], winner[1]);
  EXPECT_EQ(battleFrames[0].size(), static_cast<size_t>(row.battles));
  EXPECT_EQ(battleFrames[0], battleFrames[1]);

  // How long the battlers were held by the third member, on the host's frame clock: within the
  // bound for members without a seat, at each of the road's steps together, in every battle. Only
  // the host waits for members; the guest says so with nothing held.
  for (int b = 0; b < row.battles; ++b) {
    SCOPED_TRACE(testing::Message() << "battle " << b);
    const Held& host = held[0][b];
    const Held& guest = held[1][b];
    EXPECT_EQ(host.role, "host");
    EXPECT_EQ(guest.role, "guest");
    for (const Held* h : {&host, &guest}) {
      EXPECT_EQ(h->bound, static_cast<long>(kNetSeatlessHoldFrames));
      EXPECT_EQ(h->frames.size(), 4u) << reports[h == &host ? 0 : 1];
    }
    EXPECT_LE(host.Total(), static_cast<long>(kNetSeatlessHoldFrames));
    EXPECT_EQ(guest.Total(), 0);
    for (const auto& [step, by] : host.by)
      EXPECT_TRUE(by.empty() || by == "2:Dee" || by == "2:Cat" || by == "2") << step << " " << by;
  }
  const Held& host = held[0][0];

  if (member != nullptr) {
    // The test's member never takes the select step it is asked for: it holds the battlers there,
    // and only there, for the whole bound.
    EXPECT_EQ(host.frames.count(kNetStepSelect) == 1 ? host.frames.at(kNetStepSelect) : -1,
              static_cast<long>(kNetSeatlessHoldFrames));
    const MemberLog log = member->log();
    // The member was really in: in the room's lobby on the service, admitted with its ticket, and
    // asked for the select step.
    EXPECT_TRUE(log.enteredLobby);
    EXPECT_TRUE(log.listedInLobby);
    EXPECT_TRUE(log.admitted);
    EXPECT_TRUE(log.ticketHeld);
    EXPECT_TRUE(log.setupSeen);
    std::printf(
        "[ member ] drops %d, join requests %d (%d after a drop), taken back %d, refusals %zu, late-watcher "
        "states %d\n",
        log.drops, log.joinRequests, log.rejoins, log.acceptedAfterDrop, log.refusals.size(),
        log.lateWatcherStates);
    for (const auto& [type, count] : log.received)
      std::printf("[ member ] received type %u: %d\n", type, count);
    // Set aside past the bound, a member that talks watches the battle as a late watcher; one that
    // fell silent is dropped for its silence, and told so. Back in the room, the one that talks
    // never acknowledges the battlers' information and is dropped within the late watcher's bound
    // (counted from the host's first asking, which comes in its first frames back).
    if (row.conduct == Conduct::kTalksNeverFollows) {
      EXPECT_GT(log.lateWatcherStates, 0);
      EXPECT_EQ(log.dropped, row.battles == 2);
      if (row.battles == 2) {
        EXPECT_GE(roomHeld, static_cast<long>(kNetWatcherAckFrames));
        EXPECT_LE(roomHeld, static_cast<long>(kNetWatcherAckFrames) + 60);
      }
    } else {
      EXPECT_TRUE(log.dropped);
    }
    if (row.conduct == Conduct::kRejoinsAfterDrop) {
      // A member dropped for its silence may join again: every request after a drop is taken, none
      // refused, and the member, silent again, is dropped again for it.
      ASSERT_TRUE(log.dropped);
      EXPECT_GE(log.drops, 2);
      EXPECT_GE(log.rejoins, 1);
      EXPECT_GE(log.acceptedAfterDrop, 1);
      EXPECT_TRUE(log.refusals.empty()) << log.refusals.size() << " refusals, the first for reason "
                                        << (log.refusals.empty() ? 0 : log.refusals[0]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ThirdMember,
    ::testing::Values(Row{"TalksNeverFollows", Moment::kNone, Conduct::kTalksNeverFollows, 0, 2},
                      Row{"SilentAtSetup", Moment::kNone, Conduct::kSilentAtSetup, 0},
                      Row{"RejoinsAfterDrop", Moment::kNone, Conduct::kRejoinsAfterDrop, 0},
                      Row{"Stopped5sAtReady", Moment::kReady, Conduct::kTalksNeverFollows, 5},
                      Row{"Stopped20sAtReady", Moment::kReady, Conduct::kTalksNeverFollows, 20},
                      Row{"Stopped5sAtSelect", Moment::kSelect, Conduct::kTalksNeverFollows, 5},
                      Row{"Stopped20sAtSelect", Moment::kSelect, Conduct::kTalksNeverFollows, 20},
                      Row{"Stopped5sAtVs", Moment::kVs, Conduct::kTalksNeverFollows, 5},
                      Row{"Stopped20sAtVs", Moment::kVs, Conduct::kTalksNeverFollows, 20},
                      Row{"Stopped5sAtBattleStart", Moment::kBattleStart, Conduct::kTalksNeverFollows, 5},
                      Row{"Stopped20sAtBattleStart", Moment::kBattleStart, Conduct::kTalksNeverFollows, 20}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace third_member_e2e
