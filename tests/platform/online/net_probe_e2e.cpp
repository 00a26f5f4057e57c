// Two game processes meet in a room through a vantorel-lobbyd child process on 127.0.0.1: one
// runs the network probe as host, the other as guest. The guest finds the room, pings it and
// joins; both report hosting or join state 7, one member-table digest, their seats and sides and
// the host ping; after the guest leaves the host is alone again, and a guest killed without a word
// is kicked once it has been silent for 301 frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game_processes.h"
#include "support/test_util.h"

namespace net_probe_e2e {

using namespace vt::online::game_processes;

// One "net_probe" report line's numbers and digest.
struct ProbeLine {
  long frame = 0;
  std::map<std::string, long> num;
  std::string digest;
};

long NumberAfter(const std::string& line, const std::string& key) {
  const std::string text = ReportText(line, key);
  return text.empty() ? -9999 : std::stol(text);
}

std::vector<ProbeLine> ProbeLines(const std::string& report) {
  std::vector<ProbeLine> out;
  for (const std::string& line : LinesWith(report, "\"net_probe\"")) {
    ProbeLine p;
    p.frame = NumberAfter(line, "frame");
    for (const char* key : {"host_state", "join_state", "member", "side", "ping", "members"})
      p.num[key] = NumberAfter(line, key);
    const size_t at = line.find("\"digest\":\"");
    if (at != std::string::npos) p.digest = line.substr(at + 10, line.find('"', at + 10) - at - 10);
    out.push_back(p);
  }
  return out;
}

// How long a game may use no processor time before the test gives up on it. A run of about a
// thousand rendered frames took about 20 s on a quiet machine and past 120 s on six cores at load
// 33: a loaded machine makes it slower, and the waits go on while the games run.
constexpr int kExitWait = 300;
// The games record their frames instead of rendering them: the rows are about the room, and the
// guest's ping comes some 400 frames after its join with no news between, which rendered frames on
// two cores beside busy loops (about one a second) stretched past the waits' quiet limit.

class NetProbe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(service.address().empty()) << service.readyLine(); }
  std::unique_ptr<Game> Start(const char* name, const char* role, int frames) {
    return StartPlayer(name, service.address(), "frames " + std::to_string(frames + 60) + "\nquit\n",
                       {"--frames", std::to_string(frames), "--net-probe", role}, kRecorded);
  }
  LobbyService service;
};

TEST_F(NetProbe, AHostAndAGuestMeetInARoomAndPartAgain) {
  // The guest logs on, finds the room, joins, has its five pings to the host (one a status period)
  // and, a run without an end, leaves once it has reported the ping; then it quits. A budget of
  // frames for all that would bound the service's answers by the guest's paced frames: on a
  // loaded machine it joined too late to have its ping before leaving. Its wait is on its own
  // frames, far above the few hundred the road takes. The host outlives it: it runs until it
  // has reported itself alone again after the guest's end, then it is stopped as a player quits
  // (a budget of frames would race the guest's, which fall far behind the host's on a loaded
  // machine).
  auto host = Start("Ann", "host", 60 * 60 * 10);
  auto guest =
      StartPlayer("Bob", service.address(), "wait log 36000 net-probe: left the room\nframes 60\nquit\n",
                  {"--net-probe", "guest"}, kRecorded);
  EXPECT_EQ(guest->wait(kExitWait), 0);
  const bool alone = WaitFor(
      [] {
        const std::vector<ProbeLine> lines = ProbeLines(vt::test::ReadFile("Ann.jsonl"));
        return !lines.empty() && lines.back().num.at("members") == 1 &&
               std::any_of(lines.begin(), lines.end(),
                           [](const ProbeLine& l) { return l.num.at("members") == 2; });
      },
      std::chrono::seconds(kExitWait));
  EXPECT_TRUE(alone) << "the host did not report itself alone after the guest's end";
  host->signal(SIGTERM);
  EXPECT_EQ(host->wait(kExitWait), 0);
  const std::vector<ProbeLine> ann = ProbeLines(vt::test::ReadFile("Ann.jsonl"));
  const std::vector<ProbeLine> bob = ProbeLines(vt::test::ReadFile("Bob.jsonl"));
  ASSERT_FALSE(ann.empty()) << vt::test::ReadFile("Ann.trace");
  ASSERT_FALSE(bob.empty()) << vt::test::ReadFile("Bob.trace");
  // The guest joined: join state 7, a seat of its own, a measured ping.
  bool joined = false, pinged = false;
  std::vector<std::string> guestDigests;
  int guestSide = -1;
  for (const ProbeLine& b : bob) {
    if (b.num.at("join_state") != 7) continue;
    joined = true;
    EXPECT_EQ(b.num.at("members"), 2);
    EXPECT_GE(b.num.at("member"), 1);
    guestSide = static_cast<int>(b.num.at("side"));
    pinged = pinged || b.num.at("ping") >= 0;
    guestDigests.push_back(b.digest);
  }
  ASSERT_TRUE(joined) << vt::test::ReadFile("Bob.trace");
  EXPECT_TRUE(pinged);
  // The second member fills the other seat: host and guest sit on opposite sides.
  ASSERT_TRUE(guestSide == 0 || guestSide == 1);
  bool sameDigest = false;
  for (const ProbeLine& a : ann) {
    EXPECT_TRUE(a.num.at("host_state") == 3 || a.frame < 300) << a.frame;
    if (a.num.at("members") == 2) {
      EXPECT_EQ(a.num.at("side"), 1 - guestSide);
      for (const std::string& d : guestDigests) sameDigest = sameDigest || d == a.digest;
    }
  }
  EXPECT_TRUE(sameDigest);
  // After the guest's leave the host is alone again.
  EXPECT_EQ(ann.back().num.at("members"), 1);
  EXPECT_EQ(ann.back().num.at("host_state"), 3);
}

TEST_F(NetProbe, AGuestKilledWithoutAWordIsKickedAfterItsSilence) {
  constexpr int kFrames = 1100;
  auto host = Start("Cat", "host", kFrames);
  auto guest = Start("Dan", "guest", kFrames);
  // Until the guest reports itself in the room and the host reports it as a member.
  auto reported = [](const char* report, const char* key, long value) {
    for (const ProbeLine& l : ProbeLines(vt::test::ReadFile(report)))
      if (l.num.at(key) == value) return true;
    return false;
  };
  ASSERT_TRUE(
      WaitFor([&] { return reported("Dan.jsonl", "join_state", 7) && reported("Cat.jsonl", "members", 2); },
              std::chrono::seconds(40)))
      << vt::test::ReadFile("Dan.trace");
  guest->signal(SIGKILL);
  guest->wait(10);
  const long killedAt = ProbeLines(vt::test::ReadFile("Cat.jsonl")).back().frame;
  EXPECT_EQ(host->wait(kExitWait), 0);
  const std::vector<ProbeLine> cat = ProbeLines(vt::test::ReadFile("Cat.jsonl"));
  ASSERT_GT(cat.back().frame, killedAt + 400) << "the host's run ended too soon to see the kick";
  EXPECT_EQ(cat.back().num.at("members"), 1);
}

}  // namespace net_probe_e2e
