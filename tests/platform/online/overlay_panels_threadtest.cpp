// Invitations arrive on a backend's own thread (NetPlatform's I/O thread) while the logic thread
// makes and drops the overlay panels and drains the queue: every invitation ends as exactly one
// of the panels' InvitationReceived or the headless JoinRequested, never both, never lost.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/online/offline_platform.h"
#include "platform/online/overlay/overlay_panels.h"

namespace vt::online::overlay {
namespace {

TEST(OverlayPanelsThreads, InvitationsFromAnotherThreadWhilePanelsComeAndGo) {
  OfflinePlatform platform("Ann");
  constexpr int kInvitations = 20000;
  int asked = 0, joined = 0;
  auto askedSub = platform.subscribe<InvitationReceived>([&](const InvitationReceived&) { ++asked; });
  auto joinedSub = platform.subscribe<JoinRequested>([&](const JoinRequested&) { ++joined; });
  // In bursts, one every third frame: the logic thread waits for each burst at its frame, so that
  // some bursts come while panels are there and some while none are.
  constexpr int kBursts = 100;
  std::atomic<int> turn{-1}, bursts{0};
  std::thread backend([&] {
    for (int burst = 0; burst < kBursts; ++burst) {
      while (turn.load(std::memory_order_acquire) < burst) std::this_thread::yield();
      for (int i = 0; i < kInvitations / kBursts; ++i) platform.deliverInvitation(1000 + i, 7);
      bursts.store(burst + 1, std::memory_order_release);
    }
  });
  std::unique_ptr<OverlayPanels> panels;
  for (int frame = 0; frame < 3 * kBursts || platform.dispatcher().queued(Queue::Client) != 0; ++frame) {
    if (frame % 3 == 0 && frame / 3 < kBursts) {
      turn.store(frame / 3, std::memory_order_release);
      while (bursts.load(std::memory_order_acquire) <= frame / 3) std::this_thread::yield();
    }
    if (frame % 7 == 0) panels.reset();
    if (frame % 7 == 3) panels = std::make_unique<OverlayPanels>(platform);
    if (panels != nullptr) panels->frame({});
    platform.runCallbacks();
  }
  backend.join();
  panels.reset();
  platform.runCallbacks();
  EXPECT_EQ(asked + joined, kInvitations);
  EXPECT_GT(asked, 0);
  EXPECT_GT(joined, 0);
}

}  // namespace
}  // namespace vt::online::overlay
