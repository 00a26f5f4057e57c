// A headless window thread waits for work instead of pumping every millisecond: whoever hands it
// work (a posted call, the logic thread's hand-off, a quit) wakes it from another thread, and a
// wake-up that comes while it is busy must not be lost, or the hand-off would stall a whole bound.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/window_events.h"

namespace {

using vt::platform::WaitForWindowWork;
using vt::platform::WakeWindowThread;

// A wait that ends on its bound here means the wake-up was lost: the bound only gives up.
constexpr std::chrono::milliseconds kGiveUp{120000};

// Empties a wake-up left by an earlier row.
void Settle() { WaitForWindowWork(std::chrono::milliseconds(0)); }

TEST(WindowWake, AWakeFromAnotherThreadEndsTheWait) {
  Settle();
  std::atomic<bool> waiting{false};
  bool woken = false;
  std::thread window([&] {
    waiting = true;
    woken = WaitForWindowWork(kGiveUp);
  });
  while (!waiting.load()) std::this_thread::yield();
  WakeWindowThread();
  window.join();
  EXPECT_TRUE(woken);
}

TEST(WindowWake, AWakeWhileBusyIsKeptForTheNextWaitAndTakenOnce) {
  Settle();
  std::thread other([] { WakeWindowThread(); });
  other.join();
  EXPECT_TRUE(WaitForWindowWork(kGiveUp));
  // Taken: the next wait has nothing to end it but its bound.
  EXPECT_FALSE(WaitForWindowWork(std::chrono::milliseconds(1)));
}

TEST(WindowWake, APostedCallWakesTheWaitAndRunsOnTheWindowThread) {
  Settle();
  std::atomic<bool> waiting{false};
  std::thread::id ranOn;
  bool woken = false;
  std::thread window([&] {
    waiting = true;
    woken = WaitForWindowWork(kGiveUp);
    vt::platform::RunWindowThreadCalls();
  });
  while (!waiting.load()) std::this_thread::yield();
  const std::thread::id windowId = window.get_id();
  vt::platform::PostToWindowThread([&] { ranOn = std::this_thread::get_id(); });
  window.join();
  EXPECT_TRUE(woken);
  EXPECT_EQ(ranOn, windowId);
}

// Which video drivers give the pump a window system to wait on.
TEST(WindowWake, OnlyAWindowSystemIsWaitedOn) {
  EXPECT_FALSE(vt::platform::VideoDriverWaitsForEvents()) << "no SDL events at all";
  for (const char* driver : {"offscreen", "dummy"}) {
    SDL_setenv("SDL_VIDEODRIVER", driver, 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << driver << ": " << SDL_GetError();
    EXPECT_FALSE(vt::platform::VideoDriverWaitsForEvents()) << driver;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
}

}  // namespace
