// The SDL microphone on the headless audio driver, whose one capture device hears silence: it
// opens when a device is counted, its audio thread feeds the recorder, the gate sends nothing,
// and closing stops the feeding. The networked client counts SDL's capture devices unless its
// microphone is scripted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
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

// The networked client's capture devices: what SDL sees now, asked again each time (a device
// plugged in or out counts at the next check), unless the microphone is scripted, which is the one
// device whatever the machine has, so that the voice chat's device check never stops a scripted
// talker.
TEST(NetPlatformCaptureDevices, SdlsCountUnlessTheMicrophoneIsScripted) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const int32_t dummyDevices = CaptureDeviceCount();
  auto client = [](bool scripted) {
    net::NetOptions o;
    o.port = 1;  // nobody listens: the count needs no service
    o.name = scripted ? "Scripted" : "Machine";
    o.scriptedMicrophone = scripted;
    return std::make_unique<net::NetPlatform>(std::move(o));
  };
  auto machine = client(false), scripted = client(true);
  struct Row {
    const char* driver;  // an audio driver that cannot start stands for a machine without devices
    int32_t machine;
    int32_t scripted;
  } rows[] = {{"dummy", dummyDevices, 1}, {"no_such_driver", 0, 1}, {"dummy", dummyDevices, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.driver);
    setenv("SDL_AUDIODRIVER", r.driver, 1);
    EXPECT_EQ(static_cast<Platform&>(*machine).voice().captureDeviceCount(), r.machine);
    EXPECT_EQ(static_cast<Platform&>(*scripted).voice().captureDeviceCount(), r.scripted);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace vt::online
