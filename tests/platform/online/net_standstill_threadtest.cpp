// NetPlatform whose I/O thread stands still while the in-thread lobby service goes on: held 12.5 s
// in its warning hook (as a trace written to a stalled disk would hold it) 3 s after its login,
// when it warns that UDP was not confirmed. The service still holds the client (it closes a
// connection after 20 s of silence); the client counts its own silence only over the time its
// thread ran: it stays logged on, and a file call made meanwhile gets the answer the service sent
// while the thread stood. Held again and again instead, a moment of running between holds, a
// client's call that the service never answers still ends, a minute after its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/online/service_backend.h"

namespace vt::online::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Quiet's stop: with the 3 s before it, past the client's 15 s on the wall clock, within the
// service's 20 s.
constexpr auto kStood = 12500ms;

// Holds the I/O thread of a platform in its warning hook at the warnings `holdAt` picks (asked with
// the text and how many holds came before), each until `release` says so (asked with the time the
// hold began), and keeps every warning's text. By default it holds at the first warning that UDP
// was not confirmed. Unhooked (a hold cut short) before it goes, as the platform outlives it.
class HeldInTheHook {
 public:
  using HoldAt = std::function<bool(std::string_view text, int held)>;
  HeldInTheHook(
      Platform& p, std::function<bool(Clock::time_point from)> release,
      HoldAt holdAt =
          [](std::string_view text, int held) {
            return held == 0 && text.find("UDP not confirmed") != std::string_view::npos;
          })
      : platform_(p), release_(std::move(release)), holdAt_(std::move(holdAt)) {
    p.setWarningHook([this](int, const char* text) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        texts_.emplace_back(text);
      }
      if (!holdAt_(text, held_.load())) return;
      released_ = false;
      ++held_;
      // The standstill itself: a span of time by its nature.
      const Clock::time_point from = Clock::now();
      while (!leaving_.load() && !release_(from)) std::this_thread::sleep_for(10ms);
      released_ = true;
    });
  }
  ~HeldInTheHook() {
    leaving_ = true;
    platform_.setWarningHook({});  // waits for a warning under way
  }
  bool holding() const { return held_.load() > 0; }
  bool released() const { return released_.load(); }  // the last hold
  // The warnings that hold `part`.
  std::vector<std::string> with(std::string_view part) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> out;
    for (const std::string& t : texts_)
      if (t.find(part) != std::string::npos) out.push_back(t);
    return out;
  }

 private:
  Platform& platform_;
  const std::function<bool(Clock::time_point)> release_;
  const HoldAt holdAt_;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::atomic<int> held_{0};
  std::atomic<bool> released_{false}, leaving_{false};
};

// The figure a warning gives after `label` (such as "stood still for "), in ms.
long Figure(const std::string& text, std::string_view label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::stol(text.substr(at + label.size()));
}

TEST(NetPlatformStandstill,
     AClientWhoseThreadStoodStillWithinTheServicesBoundStaysLoggedOnAndGetsItsAnswers) {
  ServiceBackend world;
  world.blockUdp(true);
  // Quiet makes no call: no answer waits to be read at its return, only its own ping can be.
  Platform& quiet = world.addUser({.name = "Quiet", .country = "JP"});
  // Writing sends a file while its thread stands, which is held until the call's bound (10 s) has
  // passed on the wall clock; the service's answer waits in the socket meanwhile.
  Platform& writing = world.addUser({.name = "Writing", .country = "JP"});
  std::atomic<Clock::rep> calledAt{0};
  HeldInTheHook quietHook(quiet, [](Clock::time_point from) { return Clock::now() >= from + kStood; });
  HeldInTheHook writingHook(writing, [&](Clock::time_point) {
    const Clock::rep called = calledAt.load();
    return called != 0 &&
           Clock::now() >= Clock::time_point(Clock::duration(called)) + net::timing::kFileCall + 1s;
  });

  ASSERT_TRUE(ServiceBackend::waitFor([&] { return writingHook.holding(); }));
  std::atomic<bool> written{false}, writeEnded{false};
  std::thread worker([&] {
    calledAt = Clock::now().time_since_epoch().count();
    written = writing.cloud().write("held.bin", Bytes(1000, 7));
    writeEnded = true;
  });
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return writeEnded.load(); }));
  worker.join();
  // The call's bound passed while the thread stood; counted over the time the thread ran, it did
  // not: the answer read at the return ended the call.
  EXPECT_TRUE(written.load());
  EXPECT_TRUE(writingHook.released());

  // Each thread's next turn after the hold tells the stop it saw.
  for (const HeldInTheHook* hook : {&quietHook, &writingHook})
    ASSERT_TRUE(ServiceBackend::waitFor([&] { return !hook->with("stood still for ").empty(); }));
  // After the return each client asked the service at once and kept its connection: a call made
  // now is answered on the same login, and no client called the service lost.
  std::vector<uint8_t> back(1000);
  EXPECT_EQ(writing.cloud().read("held.bin", back), 1000);
  EXPECT_TRUE(quiet.cloud().write("after.bin", Bytes(1, 1)));
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    const HeldInTheHook& hook = i == 0 ? quietHook : writingHook;
    EXPECT_EQ(world.user(i).logins(), 1);
    EXPECT_TRUE(world.user(i).identity().loggedOn());
    EXPECT_TRUE(hook.with("the connection is lost").empty());
    // The thread's own figure of its stop: at least the hold.
    const std::vector<std::string> stood = hook.with("stood still for ");
    ASSERT_EQ(stood.size(), 1u);
    EXPECT_GE(Figure(stood[0], "stood still for "), i == 0 ? kStood.count() : 10000) << stood[0];
  }
}

// A client whose I/O thread stands still again and again, 1.2 s at a time with a moment of running
// between (as a process stopped and let go by turns), while the service answers every ping it
// sends at its returns but withholds the answer to a file call. Counted over the time the thread
// ran, the call's 10 s would take minutes to pass; its bound moves on by the standstills for a
// minute at most, so the call ends unanswered at the first turn at or after its start + 70 s, which
// its own warning tells, and the client stays logged on throughout.
TEST(NetPlatformStandstill, ACallWhoseThreadStandsStillAgainAndAgainEndsAMinuteAfterItsBound) {
  constexpr auto kEachStop = 1200ms;
  ServiceBackend world;
  world.blockUdp(true);
  Platform& waiting = world.addUser({.name = "Waiting", .country = "JP"});
  world.failNext(waiting, 1, Result::Timeout);
  std::atomic<bool> called{false}, endTold{false}, givenUp{false};
  // The first hold (at the UDP warning) lasts until the call is made; then each return's warning
  // is held in turn, until the call's end is told (or the test gives up on it).
  HeldInTheHook hook(
      waiting,
      [&](Clock::time_point from) {
        return givenUp.load() || (called.load() && Clock::now() >= from + kEachStop);
      },
      [&](std::string_view text, int held) {
        if (text.find("a request had no answer within its bound") != std::string_view::npos) endTold = true;
        if (endTold.load() || givenUp.load()) return false;
        return (held == 0 && text.find("UDP not confirmed") != std::string_view::npos) ||
               (held > 0 && text.find("stood still for ") != std::string_view::npos);
      });
  ASSERT_TRUE(ServiceBackend::waitFor([&] { return hook.holding(); }));
  std::atomic<int32_t> size{0};
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    called = true;
    size = waiting.cloud().size("none.bin");
    ended = true;
  });
  // Far above the call's 70 s: without the minute's cap it would end only after 10 s of running,
  // which the holds leave it only once the test gives up.
  const bool endedInTime = ServiceBackend::waitFor([&] { return ended.load(); }, 240s);
  givenUp = true;
  worker.join();
  ASSERT_TRUE(endedInTime);
  EXPECT_EQ(size.load(), -1);  // no answer: the service's would have been 0

  // The call's end, on the client's own record: it waited its 10 s and the minute its bound moved
  // on by, though the thread stood still for longer, and it ended at the first turn after that: no
  // later than the longest gap between two turns, a standstill's or one of under a second.
  const std::vector<std::string> told = hook.with("a request had no answer within its bound");
  ASSERT_EQ(told.size(), 1u);
  const std::vector<std::string> stood = hook.with("stood still for ");
  long stoodInAll = 0, longest = 1000;
  for (const std::string& line : stood) {
    stoodInAll += Figure(line, "stood still for ");
    longest = std::max(longest, Figure(line, "stood still for "));
  }
  const long waited = Figure(told[0], "it waited "), bound = Figure(told[0], "its bound "),
             moved = Figure(told[0], " moved on ");
  EXPECT_EQ(bound, 10000) << told[0];
  EXPECT_EQ(moved, 60000) << told[0];
  EXPECT_GT(stoodInAll, 60000);
  EXPECT_GE(waited, bound + moved) << told[0];
  EXPECT_LE(waited, bound + moved + longest) << told[0];
  std::printf("[ row ] %s; %zu standstills, %ld ms in all\n", told[0].c_str(), stood.size(), stoodInAll);
  // The service answered each return's ping: the client never took it for lost.
  EXPECT_EQ(world.user(0).logins(), 1);
  EXPECT_TRUE(waiting.identity().loggedOn());
  EXPECT_TRUE(hook.with("the connection is lost").empty());
}

}  // namespace
}  // namespace vt::online::test
