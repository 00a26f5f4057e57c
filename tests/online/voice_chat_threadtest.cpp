// Voice chat against a mixer running on its own thread: received voice plays to its end while the
// logic thread submits more, and a member whose voice's mixer is stuck inside a buffer-end
// notice is released within the mixer voice's bound: the logic thread does not wait for the
// stalled mixer, and the notice that finishes later touches nothing that was freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "online/voice_chat.h"
#include "platform/audio/sound_mixer.h"
#include "platform/online/sim/sim_world.h"

namespace voice_chat_threadtest {

using namespace std::chrono_literals;
using vt::audio::NullSoundDevice;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;

std::vector<uint8_t> VoiceStream(SimWorld& world, SimPlatform& talker, double hz) {
  std::vector<int16_t> tone(1600);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * i / 16000));
  world.speak(talker, tone);
  for (int f = 0; f < 8; ++f) world.step();
  std::vector<uint8_t> message(8 + 1024);
  uint32_t n = 0;
  EXPECT_EQ(talker.voice().get(std::span<uint8_t>(message).subspan(8), n), vt::online::VoiceResult::Ok);
  message.resize(8 + n);
  const uint32_t size = 8 + n;
  const uint8_t header[8] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0x01, 0xFF,
                             static_cast<uint8_t>(n),    static_cast<uint8_t>(n >> 8),    0,    0};
  std::copy(header, header + 8, message.begin());
  return message;
}

// A listener and a talker, the listener's voices on a null device that a thread of its own mixes.
class VoiceOnAMixingThread : public ::testing::Test {
 protected:
  void SetUp() override {
    talker.voice().startRecording();
    sound.Init(device);
    sound.setBlockEndHook([this](int32_t) {
      if (!stall.load(std::memory_order_acquire)) return;
      stalled.store(true, std::memory_order_release);
      while (stall.load(std::memory_order_acquire)) std::this_thread::sleep_for(1ms);
    });
    manager.Start();
    manager.KeepPeer(talker.id());
    mixer = std::thread([this] {
      while (!quit.load(std::memory_order_acquire)) {
        device->Advance(vt::audio::kDeviceRate / 100);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  void TearDown() override {
    stall.store(false, std::memory_order_release);
    quit.store(true, std::memory_order_release);
    mixer.join();
  }

  SimWorld world{{.seed = 5}};
  SimPlatform& self = world.addUser({.name = "Listener"});
  SimPlatform& talker = world.addUser({.name = "Talker"});
  std::shared_ptr<NullSoundDevice> device = std::make_shared<NullSoundDevice>();
  QZSTEAM_CVoiceSound sound;
  QZSTEAM_CVoiceChatManager manager{&self, sound};
  std::atomic<bool> stall{false}, stalled{false}, quit{false};
  std::thread mixer;
};

TEST_F(VoiceOnAMixingThread, ReceivedVoicePlaysToItsEndWhileMoreArrives) {
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(manager.OnMessage(talker.id(), VoiceStream(world, talker, 500 + 50 * i)));
  const int32_t voice = manager.peers().at(talker.id()).voice;
  ASSERT_GT(voice, 0);
  const uint64_t submitted = sound.blocksSubmitted(voice);
  EXPECT_EQ(submitted, 12u);
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (sound.blocksEnded(voice) < submitted && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(sound.blocksEnded(voice), submitted);
}

TEST_F(VoiceOnAMixingThread, AMemberWhoseMixerStallsIsReleasedWithinTheBound) {
  ASSERT_TRUE(manager.OnMessage(talker.id(), VoiceStream(world, talker, 700)));
  const int32_t voice = manager.peers().at(talker.id()).voice;
  ASSERT_GT(voice, 0);
  stall.store(true, std::memory_order_release);
  ASSERT_TRUE(manager.OnMessage(talker.id(), VoiceStream(world, talker, 900)));
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!stalled.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(stalled.load(std::memory_order_acquire)) << "the mixer never reached a notice";

  // The member leaves: the next update releases its voice while the mixer is stuck in a notice.
  manager.BeginPeerRefresh();
  const auto start = std::chrono::steady_clock::now();
  manager.Update();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(manager.peers().empty());
  EXPECT_FALSE(sound.hasVoice(voice));
  // It waited for the notice in progress, and no longer than the bound (twice, with room for a
  // loaded machine); a wait without a bound would never return.
  EXPECT_GE(waited, vt::online::MixerVoice::kReleaseWait);
  EXPECT_LT(waited, 2 * vt::online::MixerVoice::kReleaseWait + 1s);
  // The stalled notice ends after its voice went; the mixer goes on with nothing of it.
  stall.store(false, std::memory_order_release);
  std::this_thread::sleep_for(20ms);
}

}  // namespace voice_chat_threadtest
