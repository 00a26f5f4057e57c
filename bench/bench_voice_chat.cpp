// Voice chat of a room of five peers, as one listener hears it: per frame the listener's Update,
// then OnMessage for each talker's voice message of that frame (decoded to 11000 Hz and submitted
// to that talker's mixer voice), then the mixer mixing one frame of the sound device. One talker
// and four talkers (every other peer of the five talking at once). The talkers' messages are what
// their microphones' recorders made of a steady tone, recorded beforehand frame by frame, so the
// timed loop holds the listener's work only; the counter gives the wire bytes per second of one
// talker (message headers included).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "online/voice_chat.h"
#include "platform/audio/sound_mixer.h"
#include "platform/online/sim/sim_world.h"

namespace {

using vt::online::VoiceResult;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;

constexpr int kPeers = 5;
constexpr int kRecordedFrames = 600;  // ten seconds, played round
constexpr uint32_t kMicRate = 16000;

// One talker's voice messages, one list per frame (empty when its recorder had no whole frame).
std::vector<std::vector<uint8_t>> RecordTalker(SimWorld& world, SimPlatform& talker, double hz) {
  talker.voice().startRecording();
  std::vector<std::vector<uint8_t>> frames(kRecordedFrames);
  std::vector<int16_t> pcm(kMicRate / 60);
  uint64_t at = 0;
  for (auto& message : frames) {
    for (int16_t& s : pcm)
      s = static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * static_cast<double>(at++) / kMicRate));
    world.speak(talker, pcm);
    world.step();
    std::vector<uint8_t> payload(1024);
    uint32_t n = 0;
    if (talker.voice().get(payload, n) != VoiceResult::Ok || n == 0) continue;
    const uint32_t size = 8 + n;
    message = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0x01, 0xFF,
               static_cast<uint8_t>(n),    static_cast<uint8_t>(n >> 8),    0,    0};
    message.insert(message.end(), payload.begin(), payload.begin() + n);
  }
  return frames;
}

void BM_ListenerFramesWithTalkers(benchmark::State& state) {
  const int talkers = static_cast<int>(state.range(0));
  SimWorld world({.seed = 5});
  SimPlatform& self = world.addUser({.name = "Listener"});
  std::vector<SimPlatform*> others;
  for (int i = 1; i < kPeers; ++i) others.push_back(&world.addUser({.name = "Peer" + std::to_string(i)}));
  std::vector<std::vector<std::vector<uint8_t>>> recorded;
  uint64_t wireBytes = 0;
  for (int t = 0; t < talkers; ++t) {
    recorded.push_back(RecordTalker(world, *others[static_cast<size_t>(t)], 400 + 300 * t));
    for (const auto& m : recorded.back()) wireBytes += m.size();
  }
  auto device = std::make_shared<vt::audio::NullSoundDevice>();
  QZSTEAM_CVoiceSound sound;
  if (!sound.Init(device)) return state.SkipWithError("no voice sound");
  QZSTEAM_CVoiceChatManager manager(&self, sound);
  manager.Start();
  for (SimPlatform* p : others) manager.KeepPeer(p->id());
  size_t frame = 0;
  auto listenerFrame = [&] {
    manager.Update();
    for (int t = 0; t < talkers; ++t) {
      const std::vector<uint8_t>& m = recorded[static_cast<size_t>(t)][frame];
      if (!m.empty()) manager.OnMessage(others[static_cast<size_t>(t)]->id(), m);
    }
    device->Advance(vt::audio::kDeviceRate / 60);
    frame = (frame + 1) % kRecordedFrames;
  };
  // A second first: every talker has its voice and the mixer its queue, as in a room that talks.
  for (int f = 0; f < 60; ++f) listenerFrame();
  if (sound.voiceCount() != static_cast<size_t>(talkers)) return state.SkipWithError("a talker has no voice");
  for (auto _ : state) listenerFrame();
  state.counters["wire_bytes_per_s_per_talker"] =
      static_cast<double>(wireBytes) / talkers / (kRecordedFrames / 60.0);
  state.SetLabel(std::to_string(talkers) + " of " + std::to_string(kPeers - 1) + " peers talking");
}
BENCHMARK(BM_ListenerFramesWithTalkers)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
