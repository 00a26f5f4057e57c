// Sound for tests on a device that plays nothing: options with the background sound on and the
// attract mute off, so effects take the volume they are given; the device and the music list
// started. Stop releases it all again.
#pragma once

#include <memory>

#include "Sound/soundproc.h"
#include "app/save_data.h"
#include "platform/audio/sound_mixer.h"

namespace vt::test {

// False when the sound did not start.
inline bool StartNullSound(GameData* data) {
  vt::audio::SetSoundDeviceOverride(std::make_shared<vt::audio::NullSoundDevice>());
  *data = GameData{};
  data->BackgroundSound = 1;
  g_GameData = data;
  g_AttractMute = 0;
  return InitSound() == 1;
}

inline void StopNullSound() {
  ReleaseSound();
  g_SeVolume = 0;
  g_GameData = nullptr;
  vt::audio::SetSoundDeviceOverride(nullptr);
}

}  // namespace vt::test
