// NetPlatform whose I/O thread stands still while the in-thread lobby service goes on: held 12.5 s
// in its warning hook (as a trace written to a stalled disk would hold it) 3 s after its login,
// when it warns that UDP was not confirmed. The service still holds the client (it closes a
// connection after 20 s of silence); the client counts its own silence only over the time its
// thread ran: it stays logged on, and a file call made meanwhile gets the answer the service sent
// while the thread stood.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// Holds the I/O thread of a platform in its warning hook the first time it warns that UDP was not
// confirmed, until `release` says so (it is asked with the time the hold began), and keeps every
// warning's text. Unhooked (a hold cut short) before it goes, as the platform outlives it.
class HeldInTheHook {
 public:
  HeldInTheHook(Platform& p, std::function<bool(Clock::time_point from)> release)
      : platform_(p), release_(std::move(release)) {
    p.setWarningHook([this](int, const char* text) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        texts_.emplace_back(text);
      }
      if (std::string_view(text).find("UDP not confirmed") == std::string_view::npos ||
          holding_.exchange(true))
        return;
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
  bool holding() const { return holding_.load(); }
  bool released() const { return released_.load(); }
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
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::atomic<bool> holding_{false}, released_{false}, leaving_{false};
};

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
    const size_t at = stood[0].find("stood still for ") + 16;
    EXPECT_GE(std::stol(stood[0].substr(at)), i == 0 ? kStood.count() : 10000) << stood[0];
  }
}

}  // namespace
}  // namespace vt::online::test
