// Fuzz target: bytes as a voice message from a room member or a stranger into the voice chat.
// The first byte picks the sender; the rest is the message, in an allocation of exactly its size.
// Only a message of type 0xFF01 is taken; a voice from anyone but the member makes no voice; the
// manager never holds more than the member's one voice.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "online/voice_chat.h"
#include "platform/audio/sound_mixer.h"
#include "platform/online/sim/sim_world.h"

namespace {

struct Fixture {
  vt::online::sim::SimWorld world{{.seed = 1}};
  vt::online::sim::SimPlatform& self = world.addUser({.name = "Listener"});
  vt::online::sim::SimPlatform& member = world.addUser({.name = "Member"});
  vt::online::sim::SimPlatform& stranger = world.addUser({.name = "Stranger"});
  std::shared_ptr<vt::audio::NullSoundDevice> device = std::make_shared<vt::audio::NullSoundDevice>();
  QZSTEAM_CVoiceSound sound;
  QZSTEAM_CVoiceChatManager manager{&self, sound};

  Fixture() {
    sound.Init(device);
    manager.Start();
    manager.KeepPeer(member.id());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  if (size == 0) return 0;
  const bool fromMember = (data[0] & 1) != 0;
  const size_t n = size - 1;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[n == 0 ? 1 : n]);
  if (n != 0) std::memcpy(exact.get(), data + 1, n);
  const std::span<const uint8_t> message(exact.get(), n);

  const size_t voicesBefore = f.sound.voiceCount();
  const bool taken = f.manager.OnMessage(fromMember ? f.member.id() : f.stranger.id(), message);
  const bool voiceType = n >= 4 && message[2] == 0x01 && message[3] == 0xFF;
  if (taken != voiceType) std::abort();
  if (!fromMember && f.sound.voiceCount() != voicesBefore) std::abort();
  if (f.sound.voiceCount() > 1) std::abort();
  // The mixer plays what came in, so the voice's queue never stays full.
  f.device->Advance(vt::audio::kDeviceRate / 10);
  return 0;
}
