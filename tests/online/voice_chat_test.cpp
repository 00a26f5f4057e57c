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
#include "voice_room.h"

namespace voice_chat_test {

using namespace online_peers;
using namespace online_rooms;
using vt::audio::NullSoundDevice;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;
using vt::online::test::SimBackend;
using Bytes = std::vector<uint8_t>;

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

}  // namespace voice_chat_test

namespace voice_room {
template <>
std::unique_ptr<vt::online::test::SimBackend> MakeVoiceWorld() {
  return std::make_unique<vt::online::test::SimBackend>(
      vt::online::sim::WorldOptions{.seed = 39, .controlLatencyFrames = 2});
}
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, VoiceRoom, vt::online::test::SimBackend);
}  // namespace voice_room

namespace voice_chat_test {

using voice_room::kDeviceFramesPerFrame;
using voice_room::kMembers;
using voice_room::kMicRate;
using voice_room::Power;
using voice_room::Tone;

// Forged packets need the simulated world.
class SimVoiceRoom : public voice_room::VoiceRoom<SimBackend> {};

TEST_F(SimVoiceRoom, AStrangersVoiceIsConsumedAndIgnored) {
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
