// The voice chat of a room of three, made through the session server on a test world (the
// simulated one or the real service): each member's scripted microphone is heard by the other two
// on one mixer voice per talker, in 11000 Hz blocks that keep the talker's tones and their order,
// the mixer plays every block, and a member who leaves is released the frame after the room
// forgets it. A test file instantiates the rows for its world, defining MakeVoiceWorld for it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "Dxtools/DirectSoundApp/DirectSoundApp.h"
#include "online/net_ctrl.h"
#include "online/voice_chat.h"
#include "peers.h"
#include "platform/audio/sound_mixer.h"
#include "rooms.h"

namespace voice_room {

using namespace online_peers;
using namespace online_rooms;
using vt::audio::NullSoundDevice;

constexpr int kMembers = 3;
constexpr uint32_t kMicRate = 16000;
constexpr uint32_t kDeviceFramesPerFrame = vt::audio::kDeviceRate / 60;
// Each talker says a first tone for half a second, then a second one.
constexpr double kTones[kMembers][2] = {{400, 1600}, {600, 2000}, {800, 2400}};

inline std::vector<int16_t> Tone(double hz, uint32_t samples, uint32_t rate = kMicRate) {
  std::vector<int16_t> out(samples);
  for (uint32_t i = 0; i < samples; ++i)
    out[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * hz * i / rate));
  return out;
}

inline std::vector<int16_t> Speech(int member) {
  std::vector<int16_t> s = Tone(kTones[member][0], kMicRate / 2);
  const std::vector<int16_t> b = Tone(kTones[member][1], kMicRate / 2);
  s.insert(s.end(), b.begin(), b.end());
  return s;
}

// Mean power of one frequency (Goertzel) over n samples, sample(i) giving the i-th.
template <class Sample>
double GoertzelPower(size_t n, double hz, uint32_t rate, Sample sample) {
  const double c = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = sample(i) + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return n == 0 ? 0 : (s1 * s1 + s2 * s2 - c * s1 * s2) / (static_cast<double>(n) * static_cast<double>(n));
}

// Mean power of one frequency, from samples taken `stride` apart.
inline double Power(std::span<const int16_t> s, double hz, uint32_t rate, size_t stride = 1) {
  return GoertzelPower((s.size() + stride - 1) / stride, hz, rate,
                       [&](size_t i) { return static_cast<double>(s[i * stride]); });
}

// Mean power of one frequency over Hann-windowed stretches of `window` samples: a tone played in
// pieces, each in its own phase (a gap where a block came late), counts as the whole of it, and a
// tone 200 Hz away barely shows (the window's side lobes fall fast).
inline double WindowedPower(std::span<const int16_t> s, double hz, uint32_t rate, size_t window = 4096) {
  double sum = 0;
  size_t windows = 0;
  for (size_t at = 0; at + window <= s.size(); at += window, ++windows)
    sum += GoertzelPower(window, hz, rate, [&](size_t i) {
      const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(window - 1));
      return hann * s[at + i];
    });
  return windows == 0 ? 0 : sum / static_cast<double>(windows);
}

// The world a room lives in; each instantiating file defines it for its backend.
template <class Backend>
std::unique_ptr<Backend> MakeVoiceWorld();

template <class Backend>
class VoiceRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& d : devices) d = std::make_shared<NullSoundDevice>();
    // Member 0's sound takes the game's sound device when its voice chat starts; the others
    // are given a device of their own first, which they keep.
    GetSoundDeviceRecord().device = devices[0];
    for (int i = 0; i < kMembers; ++i)
      peers.add({.name = i == 0 ? "Host" : i == 1 ? "Rival" : "Third", .country = "JP"});
    for (int i = 1; i < kMembers; ++i) {
      peers.enter(i);
      ASSERT_TRUE(GetVoiceSound()->Init(devices[i]));
    }
    for (int i = 0; i < kMembers; ++i) {
      peers.enter(i);
      GetVoiceSound()->onSubmit = [this, i](int32_t handle, std::span<const int16_t> s) {
        heard[i][handle].emplace_back(s.begin(), s.end());
      };
    }
    ASSERT_TRUE(FetchUserInfo(peers));
    ASSERT_EQ(OrderRoom(peers, 0, {}), 0);
    ASSERT_TRUE(RunUntil(
        peers, [&] { return Hosting(peers, 0); }, 60));
    ASSERT_TRUE(SearchAndJoin(peers, 1));
    ASSERT_TRUE(SearchAndJoin(peers, 2));
    ASSERT_TRUE(RunUntil(
        peers,
        [&] {
          return TablesAgree(peers, 0, {1, 2});
        },
        61));
  }
  void TearDown() override { GetSoundDeviceRecord().device = nullptr; }

  // One frame; each member's mixer plays a frame's worth of its voices.
  void Frame() {
    peers.frame([this](int member) { devices[member]->Advance(kDeviceFramesPerFrame); });
  }
  QZSTEAM_CVoiceChatManager& Manager(int member) {
    peers.enter(member);
    return *GetVoiceChatManager();
  }
  QZSTEAM_CVoiceSound& Sound(int member) {
    peers.enter(member);
    return *GetVoiceSound();
  }
  // Each member says its second of speech, and frames run until every listener has been handed
  // the whole of both others' (a second at 11000 Hz each): about 90 frames on the simulated world;
  // on the real service as long as its relay takes, which a loaded machine makes longer. The bound
  // is a give-up only.
  void SpeakAndListen() {
    for (int i = 0; i < kMembers; ++i) world.speak(peers.platform(i), Speech(i));
    const auto heardAll = [&] {
      for (int listener = 0; listener < kMembers; ++listener)
        for (int talker = 0; talker < kMembers; ++talker) {
          if (talker == listener) continue;
          size_t total = 0;
          if (const auto it = heard[listener].find(VoiceOf(listener, talker)); it != heard[listener].end())
            for (const auto& block : it->second) total += block.size();
          if (total < kVoiceChatRate) return false;
        }
      return true;
    };
    for (int f = 0; f < 90 || (f < 90 + 3600 && !heardAll()); ++f) Frame();
  }
  int32_t VoiceOf(int listener, int talker) {
    const auto& p = Manager(listener).peers();
    auto it = p.find(peers.id(talker));
    return it == p.end() ? -1 : it->second.voice;
  }

  std::unique_ptr<Backend> made = MakeVoiceWorld<Backend>();
  Backend& world = *made;
  Peers peers{world};
  std::shared_ptr<NullSoundDevice> devices[kMembers];
  // Per listener and voice handle, the blocks submitted in order.
  std::map<int32_t, std::vector<std::vector<int16_t>>> heard[kMembers];
};

TYPED_TEST_SUITE_P(VoiceRoom);

TYPED_TEST_P(VoiceRoom, EachMemberHearsTheOtherTwoOnOneVoicePerTalkerWithTheirTonesInOrder) {
  this->SpeakAndListen();
  for (int i = 0; i < kMembers; ++i) {
    EXPECT_TRUE(this->Manager(i).active());
    EXPECT_EQ(this->Manager(i).peers().size(), 2u);
    EXPECT_TRUE(this->Sound(i).initialised());
  }

  for (int listener = 0; listener < kMembers; ++listener) {
    SCOPED_TRACE(testing::Message() << "listener " << listener);
    EXPECT_EQ(this->Sound(listener).voiceCount(), 2u);
    for (int talker = 0; talker < kMembers; ++talker) {
      if (talker == listener) continue;
      SCOPED_TRACE(testing::Message() << "talker " << talker);
      const int32_t voice = this->VoiceOf(listener, talker);
      ASSERT_GT(voice, 0);
      EXPECT_EQ(this->Manager(listener).peers().at(this->peers.id(talker)).sessionState, 0);
      const auto& blocks = this->heard[listener][voice];
      ASSERT_FALSE(blocks.empty());
      // A second of speech comes back as about a second at 11000 Hz, in whole 20 ms frames.
      size_t total = 0;
      for (const auto& b : blocks) {
        EXPECT_EQ(b.size() % 220, 0u) << b.size();
        total += b.size();
      }
      EXPECT_GE(total, 10000u);
      EXPECT_LE(total, 11220u);
      // Block by block the first tone, then the second: never the first after the second.
      const double a = kTones[talker][0], b = kTones[talker][1];
      int firsts = 0, seconds = 0;
      for (const auto& block : blocks) {
        const double pa = Power(block, a, kVoiceChatRate), pb = Power(block, b, kVoiceChatRate);
        if (pa > 10 * pb) {
          EXPECT_EQ(seconds, 0) << "the first tone after the second";
          ++firsts;
        } else if (pb > 10 * pa) {
          ++seconds;
        }
      }
      EXPECT_GE(firsts, 15);
      EXPECT_GE(seconds, 15);
      // Another talker's tones are not in this voice.
      std::vector<int16_t> all;
      for (const auto& block : blocks) all.insert(all.end(), block.begin(), block.end());
      const int other = 3 - listener - talker;
      EXPECT_GT(Power(all, a, kVoiceChatRate), 100 * Power(all, kTones[other][0], kVoiceChatRate));
    }
  }
}

TYPED_TEST_P(VoiceRoom, TheMixerPlaysEveryBlockAndTheListenerHearsBothTalkersButNotItself) {
  this->devices[0]->SetCapture(true);
  this->SpeakAndListen();
  this->devices[0]->Advance(vt::audio::kDeviceRate);  // what is still queued plays out
  for (int talker = 1; talker < kMembers; ++talker) {
    const int32_t voice = this->VoiceOf(0, talker);
    EXPECT_GT(this->Sound(0).blocksSubmitted(voice), 20u);
    EXPECT_EQ(this->Sound(0).blocksEnded(voice), this->Sound(0).blocksSubmitted(voice));
  }
  const std::vector<int16_t> out = this->devices[0]->TakeCaptured();  // interleaved stereo
  // Interleaved stereo read as one stream at twice the rate: a tone keeps its frequency. Measured
  // in windows of about 46 ms: on the real service a block that came late leaves a gap and the tone
  // goes on in another phase, and over the whole output the pieces' phases would cancel by as
  // much as the gaps happened to fall.
  auto power = [&](double hz) { return WindowedPower(out, hz, vt::audio::kDeviceRate * 2); };
  const double own = power(kTones[0][0]) + power(kTones[0][1]);
  // A member that heard itself would have its own tones at the others' level. Without it they hold
  // only what spills over from the others' tones and from the gaps' edges: about a fiftieth of the
  // weakest tone on an idle machine, up to a twentieth on one loaded to six times its cores.
  for (int talker = 1; talker < kMembers; ++talker)
    for (double hz : kTones[talker]) EXPECT_GT(power(hz), 5 * own) << hz;
}

TYPED_TEST_P(VoiceRoom, AMemberWhoLeavesIsReleasedTheFrameAfterTheRoomForgetsIt) {
  for (int i = 0; i < kMembers; ++i) this->world.speak(this->peers.platform(i), Speech(i));
  for (int f = 0; f < 20; ++f) this->Frame();
  const int32_t voices[2] = {this->VoiceOf(0, 2), this->VoiceOf(1, 2)};
  ASSERT_GT(voices[0], 0);
  ASSERT_GT(voices[1], 0);

  this->peers.enter(2);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  EXPECT_FALSE(this->Manager(2).active());
  EXPECT_EQ(this->Sound(2).voiceCount(), 0u);

  auto inRoom = [&](int listener) {
    this->peers.enter(listener);
    for (const NetPeer& p : GetNetCtrl()->session.peers)
      if (p.IsConnected() && p.pub.userId == this->peers.id(2)) return true;
    return false;
  };
  // The room's per-frame refresh stops keeping it (in use 0); the next frame's update releases
  // it. Counted from the frame the listener's room table lost it, that is at most two frames.
  bool released[2] = {};
  int forgottenAt[2] = {-1, -1};
  for (int f = 0; f < 120 && !(released[0] && released[1]); ++f) {
    bool unkept[2];
    for (int l = 0; l < 2; ++l) {
      const auto& p = this->Manager(l).peers();
      unkept[l] = p.count(this->peers.id(2)) != 0 && p.at(this->peers.id(2)).inUse == 0;
      if (forgottenAt[l] < 0 && !inRoom(l)) forgottenAt[l] = f;
    }
    this->Frame();
    for (int l = 0; l < 2; ++l) {
      if (released[l]) continue;
      SCOPED_TRACE(testing::Message() << "listener " << l << " frame " << f);
      const bool gone = this->Manager(l).peers().count(this->peers.id(2)) == 0;
      EXPECT_EQ(gone, unkept[l]);
      if (gone) {
        EXPECT_GE(forgottenAt[l], 0);
        EXPECT_LE(f - forgottenAt[l], 1);
        EXPECT_FALSE(this->Sound(l).hasVoice(voices[l]));
        EXPECT_EQ(this->Sound(l).voiceCount(), 1u);
        released[l] = true;
      }
    }
  }
  EXPECT_TRUE(released[0]);
  EXPECT_TRUE(released[1]);
}

REGISTER_TYPED_TEST_SUITE_P(VoiceRoom, EachMemberHearsTheOtherTwoOnOneVoicePerTalkerWithTheirTonesInOrder,
                            TheMixerPlaysEveryBlockAndTheListenerHearsBothTalkersButNotItself,
                            AMemberWhoLeavesIsReleasedTheFrameAfterTheRoomForgetsIt);

}  // namespace voice_room
