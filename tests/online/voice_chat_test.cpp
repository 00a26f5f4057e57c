// Voice chat: in a room of three made through the session server, each member's scripted
// microphone is heard by the other two on one mixer voice per talker, in 11000 Hz blocks that keep
// the talker's tones and their order, and a member who leaves is released the frame after the
// room forgets it. Around it, on one manager: what a hostile peer sends is consumed, counted and
// dropped without a read past the message; an inactive manager does nothing; the capture devices
// are counted every 61 frames; the session callbacks mark known peers only.
#include "online/voice_chat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "Dxtools/DirectSoundApp/DirectSoundApp.h"
#include "online/net_ctrl.h"
#include "online/net_messages.h"
#include "online/net_send_queue.h"
#include "peers.h"
#include "platform/audio/sound_mixer.h"
#include "platform/online/sim/sim_world.h"
#include "platform/online/world.h"
#include "rooms.h"

namespace voice_chat_test {

using namespace online_peers;
using namespace online_rooms;
using vt::audio::NullSoundDevice;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;
using vt::online::test::SimBackend;
using Bytes = std::vector<uint8_t>;

constexpr int kMembers = 3;
constexpr uint32_t kMicRate = 16000;
constexpr uint32_t kDeviceFramesPerFrame = vt::audio::kDeviceRate / 60;
// Each talker says a first tone for half a second, then a second one.
constexpr double kTones[kMembers][2] = {{400, 1600}, {600, 2000}, {800, 2400}};

std::vector<int16_t> Tone(double hz, uint32_t samples, uint32_t rate = kMicRate) {
  std::vector<int16_t> out(samples);
  for (uint32_t i = 0; i < samples; ++i)
    out[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * hz * i / rate));
  return out;
}

std::vector<int16_t> Speech(int member) {
  std::vector<int16_t> s = Tone(kTones[member][0], kMicRate / 2);
  const std::vector<int16_t> b = Tone(kTones[member][1], kMicRate / 2);
  s.insert(s.end(), b.begin(), b.end());
  return s;
}

// Mean power of one frequency (Goertzel), from samples taken `stride` apart.
double Power(std::span<const int16_t> s, double hz, uint32_t rate, size_t stride = 1) {
  const double w = 2 * M_PI * hz / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += stride, ++n) {
    const double s0 = s[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return n == 0 ? 0 : (s1 * s1 + s2 * s2 - c * s1 * s2) / (static_cast<double>(n) * n);
}

// A voice message: the 8-byte header (size and n as given) and `body` payload bytes.
Bytes VoiceMessage(uint32_t n, size_t body, uint16_t size) {
  Bytes m(8 + body, 0x5A);
  m[0] = static_cast<uint8_t>(size);
  m[1] = static_cast<uint8_t>(size >> 8);
  m[2] = 0x01;
  m[3] = 0xFF;
  for (int i = 0; i < 4; ++i) m[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  return m;
}
Bytes VoiceMessage(std::span<const uint8_t> payload) {
  Bytes m = VoiceMessage(static_cast<uint32_t>(payload.size()), 0, static_cast<uint16_t>(8 + payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// ---- A room of three ----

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
  int32_t VoiceOf(int listener, int talker) {
    const auto& p = Manager(listener).peers();
    auto it = p.find(peers.id(talker));
    return it == p.end() ? -1 : it->second.voice;
  }

  SimBackend world{{.seed = 39, .controlLatencyFrames = 2}};
  Peers peers{world};
  std::shared_ptr<NullSoundDevice> devices[kMembers];
  // Per listener and voice handle, the blocks submitted in order.
  std::map<int32_t, std::vector<std::vector<int16_t>>> heard[kMembers];
};

TEST_F(VoiceRoom, EachMemberHearsTheOtherTwoOnOneVoicePerTalkerWithTheirTonesInOrder) {
  for (int i = 0; i < kMembers; ++i) world.speak(peers.platform(i), Speech(i));
  for (int f = 0; f < 90; ++f) Frame();
  for (int i = 0; i < kMembers; ++i) {
    EXPECT_TRUE(Manager(i).active());
    EXPECT_EQ(Manager(i).peers().size(), 2u);
    EXPECT_TRUE(Sound(i).initialised());
  }

  for (int listener = 0; listener < kMembers; ++listener) {
    SCOPED_TRACE(testing::Message() << "listener " << listener);
    EXPECT_EQ(Sound(listener).voiceCount(), 2u);
    for (int talker = 0; talker < kMembers; ++talker) {
      if (talker == listener) continue;
      SCOPED_TRACE(testing::Message() << "talker " << talker);
      const int32_t voice = VoiceOf(listener, talker);
      ASSERT_GT(voice, 0);
      EXPECT_EQ(Manager(listener).peers().at(peers.id(talker)).sessionState, 0);
      const auto& blocks = heard[listener][voice];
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

TEST_F(VoiceRoom, TheMixerPlaysEveryBlockAndTheListenerHearsBothTalkersButNotItself) {
  devices[0]->SetCapture(true);
  for (int i = 0; i < kMembers; ++i) world.speak(peers.platform(i), Speech(i));
  for (int f = 0; f < 90; ++f) Frame();
  devices[0]->Advance(vt::audio::kDeviceRate);  // what is still queued plays out
  for (int talker = 1; talker < kMembers; ++talker) {
    const int32_t voice = VoiceOf(0, talker);
    EXPECT_GT(Sound(0).blocksSubmitted(voice), 20u);
    EXPECT_EQ(Sound(0).blocksEnded(voice), Sound(0).blocksSubmitted(voice));
  }
  const std::vector<int16_t> out = devices[0]->TakeCaptured();  // interleaved stereo
  auto power = [&](double hz) { return Power(out, hz, vt::audio::kDeviceRate * 2, 1); };
  // Interleaved stereo read as one stream at twice the rate: a tone keeps its frequency.
  const double own = power(kTones[0][0]) + power(kTones[0][1]);
  for (int talker = 1; talker < kMembers; ++talker)
    for (double hz : kTones[talker]) EXPECT_GT(power(hz), 20 * own) << hz;
}

TEST_F(VoiceRoom, AMemberWhoLeavesIsReleasedTheFrameAfterTheRoomForgetsIt) {
  for (int i = 0; i < kMembers; ++i) world.speak(peers.platform(i), Speech(i));
  for (int f = 0; f < 20; ++f) Frame();
  const int32_t voices[2] = {VoiceOf(0, 2), VoiceOf(1, 2)};
  ASSERT_GT(voices[0], 0);
  ASSERT_GT(voices[1], 0);

  peers.enter(2);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  EXPECT_FALSE(Manager(2).active());
  EXPECT_EQ(Sound(2).voiceCount(), 0u);

  auto inRoom = [&](int listener) {
    peers.enter(listener);
    for (const NetPeer& p : GetNetCtrl()->session.peers)
      if (p.IsConnected() && p.pub.userId == peers.id(2)) return true;
    return false;
  };
  // The room's per-frame refresh stops keeping it (in use 0); the next frame's update releases
  // it. Counted from the frame the listener's room table lost it, that is at most two frames.
  bool released[2] = {};
  int forgottenAt[2] = {-1, -1};
  for (int f = 0; f < 120 && !(released[0] && released[1]); ++f) {
    bool unkept[2];
    for (int l = 0; l < 2; ++l) {
      const auto& p = Manager(l).peers();
      unkept[l] = p.count(peers.id(2)) != 0 && p.at(peers.id(2)).inUse == 0;
      if (forgottenAt[l] < 0 && !inRoom(l)) forgottenAt[l] = f;
    }
    Frame();
    for (int l = 0; l < 2; ++l) {
      if (released[l]) continue;
      SCOPED_TRACE(testing::Message() << "listener " << l << " frame " << f);
      const bool gone = Manager(l).peers().count(peers.id(2)) == 0;
      EXPECT_EQ(gone, unkept[l]);
      if (gone) {
        EXPECT_GE(forgottenAt[l], 0);
        EXPECT_LE(f - forgottenAt[l], 1);
        EXPECT_FALSE(Sound(l).hasVoice(voices[l]));
        EXPECT_EQ(Sound(l).voiceCount(), 1u);
        released[l] = true;
      }
    }
  }
  EXPECT_TRUE(released[0]);
  EXPECT_TRUE(released[1]);
}

TEST_F(VoiceRoom, AStrangersVoiceIsConsumedAndIgnored) {
  SimPlatform& stranger = static_cast<SimPlatform&>(world.addUser({.name = "Stranger"}));
  // A real voice stream, recorded by the stranger's own microphone.
  stranger.voice().startRecording();
  world.speak(stranger, Tone(500, kMicRate / 5));
  for (int f = 0; f < 15; ++f) world.step();
  uint8_t payload[1024];
  uint32_t n = 0;
  ASSERT_EQ(stranger.voice().get(payload, n), vt::online::VoiceResult::Ok);
  ASSERT_GT(n, 0u);
  const Bytes message = VoiceMessage(std::span<const uint8_t>(payload, n));
  Bytes packet = {static_cast<uint8_t>(message.size()), static_cast<uint8_t>(message.size() >> 8)};
  packet.insert(packet.end(), message.begin(), message.end());

  const uint32_t before = Manager(0).drops(VoiceDrop::kNotPeer);
  world.sim().injectForged(stranger.id(), peers.id(0), packet);
  for (int f = 0; f < 10 && Manager(0).drops(VoiceDrop::kNotPeer) == before; ++f) Frame();
  EXPECT_EQ(Manager(0).drops(VoiceDrop::kNotPeer), before + 1);
  EXPECT_EQ(Sound(0).voiceCount(), 0u);
  EXPECT_EQ(Manager(0).peers().count(stranger.id()), 0u);
}

// ---- One manager ----

// A listener's manager over a simulated user, its sound on a null device, with one known peer
// whose microphone gives real voice streams.
struct Listener {
  Listener() {
    talker.voice().startRecording();
    sound.Init(device);
    manager.Start();
    manager.KeepPeer(talker.id());
  }
  // A stream of the talker's microphone: `seconds` of a tone.
  Bytes Stream(double hz, double seconds) {
    world.speak(talker, Tone(hz, static_cast<uint32_t>(kMicRate * seconds)));
    for (int f = 0; f < static_cast<int>(seconds * 60) + 2; ++f) world.step();
    Bytes out(1024);
    uint32_t n = 0;
    EXPECT_EQ(talker.voice().get(out, n), vt::online::VoiceResult::Ok);
    out.resize(n);
    return out;
  }
  SimWorld world{{.seed = 3}};
  SimPlatform& self = world.addUser({.name = "Listener"});
  SimPlatform& talker = world.addUser({.name = "Talker"});
  SimPlatform& stranger = world.addUser({.name = "Stranger"});
  std::shared_ptr<NullSoundDevice> device = std::make_shared<NullSoundDevice>();
  QZSTEAM_CVoiceSound sound;
  QZSTEAM_CVoiceChatManager manager{&self, sound};
};

TEST(VoiceChat, HostileMessagesAreConsumedCountedAndDroppedWithoutAReadPastTheirEnd) {
  Listener l;
  const Bytes stream = l.Stream(700, 0.1);
  ASSERT_FALSE(stream.empty());
  Bytes garbage(40, 0xEE);
  struct Row {
    const char* name;
    Bytes message;  // each row's bytes sit in an allocation of exactly their size
    bool taken;
    VoiceDrop counted;  // kCount: nothing counted
    bool heard;         // a voice made and a block submitted
  };
  const Row rows[] = {
      {"a real stream", VoiceMessage(stream), true, VoiceDrop::kCount, true},
      {"n = 0", VoiceMessage(0, 0, 8), true, VoiceDrop::kCount, false},
      {"n = 1025", VoiceMessage(1025, 1025, 1033), true, VoiceDrop::kBadLength, false},
      {"n = 0xFFFFFFFF", VoiceMessage(0xFFFFFFFF, 0, 8), true, VoiceDrop::kBadLength, false},
      {"n one above the payload", VoiceMessage(21, 20, 28), true, VoiceDrop::kBadLength, false},
      {"n one below the payload", VoiceMessage(19, 20, 28), true, VoiceDrop::kBadLength, false},
      {"truncated: the header says 40", VoiceMessage(32, 12, 40), true, VoiceDrop::kBadLength, false},
      {"header size not the message's", VoiceMessage(20, 20, 30), true, VoiceDrop::kBadLength, false},
      {"no length field", Bytes{6, 0, 0x01, 0xFF, 0, 0}, true, VoiceDrop::kBadLength, false},
      {"huge", VoiceMessage(65528, 65528, 0), true, VoiceDrop::kBadLength, false},
      {"undecodable payload", VoiceMessage(garbage), true, VoiceDrop::kDecompress, false},
      {"another type", Bytes{8, 0, 0x02, 0xFF, 0, 0, 0, 0}, false, VoiceDrop::kCount, false},
      {"no header", Bytes{0x01, 0xFF}, false, VoiceDrop::kCount, false},
      {"zero bytes", Bytes{}, false, VoiceDrop::kCount, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QZSTEAM_CVoiceSound sound;
    sound.Init(l.device);
    QZSTEAM_CVoiceChatManager manager{&l.self, sound};
    manager.Start();
    manager.KeepPeer(l.talker.id());
    int submits = 0;
    sound.onSubmit = [&](int32_t, std::span<const int16_t>) { ++submits; };
    auto exact = std::make_unique<uint8_t[]>(r.message.size() + (r.message.empty() ? 1 : 0));
    if (!r.message.empty()) std::memcpy(exact.get(), r.message.data(), r.message.size());
    EXPECT_EQ(manager.OnMessage(l.talker.id(), std::span<const uint8_t>(exact.get(), r.message.size())),
              r.taken);
    for (int w = 0; w < static_cast<int>(VoiceDrop::kCount); ++w)
      EXPECT_EQ(manager.drops(static_cast<VoiceDrop>(w)), w == static_cast<int>(r.counted) ? 1u : 0u) << w;
    EXPECT_EQ(sound.voiceCount(), r.heard ? 1u : 0u);
    EXPECT_EQ(submits, r.heard ? 1 : 0);
    // A message that passed its length check marks its sender as heard from.
    const bool passed = r.taken && (r.counted == VoiceDrop::kCount || r.counted == VoiceDrop::kDecompress);
    EXPECT_EQ(manager.peers().at(l.talker.id()).sessionState, passed ? 0 : kVoicePeerAdded);
  }
}

TEST(VoiceChat, VoiceOffTakesNoMessageAndRefusesTheStart) {
  Listener l;
  QZSTEAM_CVoiceSound sound;
  QZSTEAM_CVoiceChatManager manager{&l.self, sound};
  manager.setVoiceOff(true);
  manager.Start();
  EXPECT_FALSE(manager.active());
  EXPECT_FALSE(manager.OnMessage(l.talker.id(), VoiceMessage(0, 0, 8)));
}

TEST(VoiceChat, AnInactiveManagerAddsNobodyAndLeavesThePlatformAlone) {
  Listener l;
  QZSTEAM_CVoiceSound sound;
  sound.Init(l.device);
  QZSTEAM_CVoiceChatManager manager{&l.self, sound};
  manager.KeepPeer(l.talker.id());
  for (int f = 0; f < 200; ++f) manager.Update();
  EXPECT_TRUE(manager.peers().empty());
  EXPECT_EQ(l.self.captureDeviceQueries(), 0u);
  // Its voice is still taken off the receive path, and ignored.
  EXPECT_TRUE(manager.OnMessage(l.talker.id(), VoiceMessage(l.Stream(700, 0.1))));
  EXPECT_EQ(manager.drops(VoiceDrop::kNotPeer), 1u);
  EXPECT_EQ(sound.voiceCount(), 0u);
}

TEST(VoiceChat, WithoutASoundDeviceReceivedVoiceIsDecompressedAndDropped) {
  Listener l;
  QZSTEAM_CVoiceSound sound;  // never given a device
  QZSTEAM_CVoiceChatManager manager{&l.self, sound};
  manager.Start();
  manager.KeepPeer(l.talker.id());
  EXPECT_TRUE(manager.OnMessage(l.talker.id(), VoiceMessage(l.Stream(700, 0.1))));
  EXPECT_EQ(manager.peers().at(l.talker.id()).voice, 0);
  EXPECT_EQ(sound.voiceCount(), 0u);
}

TEST(VoiceChat, TheCaptureDevicesAreCountedEvery61FramesAndRecordingFollowsThem) {
  Listener l;
  l.manager.BeginPeerRefresh();  // no peer: nothing is sent, only the microphone is polled
  struct Row {
    int32_t devices;  // set before the frames
    int frames;
    uint64_t queries;  // counted so far
    int32_t seen;      // the count the manager holds
    bool recording;    // the platform records after the frames
  };
  const Row rows[] = {
      {1, 60, 0, 0, true},                       // not yet
      {1, 1, 1, 1, true},                        // the 61st frame
      {0, 60, 1, 1, true},                       // none until the next check
      {0, 1, 2, 0, false},                       // the 122nd: recording stops
      {1, 60, 2, 0, false}, {1, 1, 3, 1, true},  // the 183rd: a device again, recording starts again
  };
  int frame = 0;
  for (const Row& r : rows) {
    l.world.setCaptureDevices(l.self, r.devices);
    for (int f = 0; f < r.frames; ++f, ++frame) l.manager.Update();
    SCOPED_TRACE(testing::Message() << "after frame " << frame);
    EXPECT_EQ(l.self.captureDeviceQueries(), r.queries);
    EXPECT_EQ(l.manager.captureDevices(), r.seen);
    uint32_t bytes = 0;
    EXPECT_EQ(l.self.voice().available(bytes) != vt::online::VoiceResult::NotRecording, r.recording);
  }
  EXPECT_TRUE(l.manager.active());
}

TEST(VoiceChat, SessionCallbacksMarkKnownPeersOnly) {
  Listener l;
  using vt::online::Queue;
  using vt::online::SessionError;
  struct Row {
    const char* name;
    bool request;  // else a failure
    bool known;
    int32_t state;  // the talker's after the event
  };
  const Row rows[] = {
      {"failure of a peer", false, true, static_cast<int32_t>(SessionError::Timeout)},
      {"request of a peer", true, true, 0},
      {"failure of a stranger", false, false, kVoicePeerAdded},
      {"request of a stranger", true, false, kVoicePeerAdded},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QZSTEAM_CVoiceChatManager manager{&l.self, l.sound};
    manager.Start();
    manager.KeepPeer(l.talker.id());
    const uint64_t who = r.known ? l.talker.id() : l.stranger.id();
    if (r.request)
      l.self.dispatcher().post(Queue::Client, vt::online::P2PSessionRequest{who});
    else
      l.self.dispatcher().post(Queue::Client, vt::online::P2PSessionFail{who, SessionError::Timeout});
    l.self.runCallbacks();
    EXPECT_EQ(manager.peers().at(l.talker.id()).sessionState, r.state);
    EXPECT_EQ(manager.peers().count(l.stranger.id()), 0u);
  }
}

TEST(VoiceChat, OnePeerNoLongerKeptGoesPerFrameInUserIdOrder) {
  Listener l;
  l.manager.KeepPeer(l.stranger.id());
  l.manager.KeepPeer(l.self.id());  // the own user is never a peer
  ASSERT_EQ(l.manager.peers().size(), 2u);
  l.manager.BeginPeerRefresh();
  l.manager.Update();
  ASSERT_EQ(l.manager.peers().size(), 1u);
  EXPECT_EQ(l.manager.peers().begin()->first, std::max(l.talker.id(), l.stranger.id()));
  l.manager.Update();
  EXPECT_TRUE(l.manager.peers().empty());
}

}  // namespace voice_chat_test
