// The room-of-three voice rows against a lobby service run in this process on 127.0.0.1: the
// members' voice goes out as ordinary packets through the service's relay, and each member's
// scripted microphone counts as its one capture device, so the voice chat's device check keeps
// every talker recording.
#include <gtest/gtest.h>

#include "platform/online/service_backend.h"
#include "voice_room.h"

namespace voice_room {

template <>
std::unique_ptr<vt::online::test::ServiceBackend> MakeVoiceWorld() {
  return std::make_unique<vt::online::test::ServiceBackend>();
}
INSTANTIATE_TYPED_TEST_SUITE_P(Service, VoiceRoom, vt::online::test::ServiceBackend);

}  // namespace voice_room
