// A talker's voice submitted to and released on the logic thread while another thread mixes:
// release returns within its bound and no notice reaches the owner after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "platform/online/voice_playback.h"

namespace vt::online {
namespace {

constexpr auto kGiveUp = std::chrono::seconds(120);

TEST(MixerVoiceThreads, ReleasedWhileTheMixingThreadPlaysIt) {
  auto device = std::make_shared<audio::NullSoundDevice>();
  std::atomic<bool> stop{false};
  std::thread mixer([&] {
    while (!stop.load(std::memory_order_acquire)) device->Advance(64);
  });
  for (int round = 0; round < 50; ++round) {
    // Owned by the test: a notice after release would touch it after its end.
    auto owner = std::make_unique<std::atomic<int>>(0);
    std::atomic<bool> released{false};
    std::atomic<int> late{0};
    auto voice = MixerVoice::Create(device, 11000, [&, counter = owner.get()](uint64_t) {
      if (released.load(std::memory_order_acquire)) late.fetch_add(1);
      counter->fetch_add(1);
    });
    ASSERT_NE(voice, nullptr);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(voice->Submit(std::vector<int16_t>(11, 100), i));
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 5)));
    // Release waits for a notice in progress, a bounded time at most; one that waited on the
    // mixer without a bound could hang, which only the give-up, far beyond those bounds, ends.
    auto release = std::async(std::launch::async, [&] { voice.reset(); });
    if (release.wait_for(kGiveUp) != std::future_status::ready) {
      // Nothing frees a release that hangs: the run ends here rather than at its time limit.
      ADD_FAILURE() << "release hung, round " << round;
      std::abort();
    }
    release.get();
    released.store(true, std::memory_order_release);
    // Let the mixer make a few more passes before the owner goes.
    const uint64_t mixed = device->framesMixed();
    while (device->framesMixed() < mixed + 256) std::this_thread::yield();
    EXPECT_EQ(late.load(), 0) << "round " << round;
  }
  stop.store(true, std::memory_order_release);
  mixer.join();
}

}  // namespace
}  // namespace vt::online
