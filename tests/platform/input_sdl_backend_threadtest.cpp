// The SDL backend's key events cross threads: the window thread hands every key change over
// while the logic thread takes them frame by frame. Under ThreadSanitizer both run at once, the
// window thread's taps as fast as it can send them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/input/sdl_input_backend.h"

namespace {

TEST(SdlBackendThreads, KeyEventsHandedOverWhileFramesTakeThem) {
  vt::platform::SdlInputBackend backend(nullptr, nullptr);
  std::atomic<bool> done{false};
  // The window thread starts its taps once the logic thread has taken a frame, so that the two
  // overlap however the machine schedules them (a loaded machine once ran all the taps before the
  // first frame).
  std::atomic<bool> framing{false};
  std::thread window([&] {
    while (!framing.load()) std::this_thread::yield();
    SDL_Event e{};
    e.key.keysym.scancode = SDL_SCANCODE_S;
    for (int i = 0; i < 20000; ++i) {
      e.type = i % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
      backend.HandleEvent(&e);
    }
    done = true;
  });
  int frames = 0;
  std::array<uint8_t, 256> keys{};
  while (!done.load()) {
    backend.BeginFrame();
    EXPECT_FALSE(backend.ReadKeyboard(keys));  // no window: never the focus
    ++frames;
    framing = true;
  }
  window.join();
  backend.BeginFrame();
  EXPECT_GT(frames, 0);
}

}  // namespace
