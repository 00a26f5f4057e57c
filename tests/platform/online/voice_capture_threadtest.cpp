// The SDL microphone on the headless audio driver, whose one capture device hears silence: it
// opens when a device is counted, its audio thread feeds the recorder, the gate sends nothing,
// and closing stops the feeding. The networked client counts SDL's capture devices unless its
// microphone is scripted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/online/net/net_platform.h"
#include "platform/online/voice_capture.h"

namespace vt::online {
namespace {

TEST(SdlMicrophone, OpensWhenADeviceIsCountedAndSilenceSendsNothing) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const int32_t devices = CaptureDeviceCount();
  VoiceRecorder recorder;
  recorder.start();
  {
    SdlMicrophone microphone(recorder);
    EXPECT_EQ(microphone.isOpen(), devices > 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  uint32_t bytes = 0;
  EXPECT_EQ(recorder.available(bytes), VoiceResult::NoData);
  EXPECT_EQ(bytes, 0u);
}

// The networked client's capture devices: what SDL sees (asked at every check, SDL's audio held
// from the first), unless the microphone is scripted, which is the one device whatever the
// machine has, so that the voice chat's device check never stops a scripted talker.
TEST(NetPlatformCaptureDevices, SdlsCountUnlessTheMicrophoneIsScripted) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const int32_t dummyDevices = CaptureDeviceCount();
  struct Row {
    const char* driver;  // an audio driver that cannot start stands for a machine without devices
    bool scripted;
    int32_t devices;
  } rows[] = {{"no_such_driver", false, 0},
              {"no_such_driver", true, 1},
              {"dummy", false, dummyDevices},
              {"dummy", true, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.driver << (r.scripted ? " scripted" : ""));
    setenv("SDL_AUDIODRIVER", r.driver, 1);
    net::NetOptions o;
    o.port = 1;  // nobody listens: the count needs no service
    o.name = "Talker";
    o.scriptedMicrophone = r.scripted;
    net::NetPlatform client(std::move(o));
    Voice& voice = static_cast<Platform&>(client).voice();
    EXPECT_EQ(voice.captureDeviceCount(), r.devices);
    EXPECT_EQ(voice.captureDeviceCount(), r.devices);  // the next check, SDL's audio still held
    client.shutdown();
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace vt::online
