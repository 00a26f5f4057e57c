// The SDL2 input backend: joysticks and game controllers listed once at start, the keyboard
// from the window's key events while the game window has focus. Snapshots are taken on the window
// thread after each pump pass and handed to the logic thread under a mutex.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/input/input_backend.h"

struct SDL_Window;

namespace vt::platform {

// At most this many key changes wait, in all and per key; a flood beyond them is dropped.
inline constexpr size_t kMostKeyEvents = 256;

// The keyboard's state frame by frame from its key events: a key changes at most once a frame,
// so a press and release between two frames show as one frame down and the next up, several
// taps between two frames one after another, and a release and new press of a held key as a
// frame up and then down. Changes beyond one a frame wait for the following frames.
class KeyEventFrames {
 public:
  // Changes (game scan code, down) in the order they happened.
  void Add(const std::vector<std::pair<uint8_t, bool>>& events);
  // This frame's state: bit 7 for each key down.
  void NextFrame(std::array<uint8_t, 256>& out);

 private:
  std::array<bool, 256> down_{};
  std::array<std::deque<bool>, 256> waiting_;
};

class SdlInputBackend : public InputBackend {
 public:
  // textSink receives every typed character of code 0x7F or below (window thread).
  SdlInputBackend(SDL_Window* window, std::function<void(char)> textSink);
  ~SdlInputBackend() override;

  bool Open() override;
  void Close() override;
  const std::vector<PadInfo>& Pads() const override;
  void BeginFrame() override;
  bool ReadJoystick(int index, JoystickState& out) override;
  bool Reacquire(int index) override;
  bool ReadController(int index, ControllerState& out) override;
  bool ReadKeyboard(std::array<uint8_t, 256>& out) override;
  bool ReadMouse(MouseState& out) override;

  // Window-thread side (exposed for tests that inject SDL events): one event, one snapshot.
  void HandleEvent(const void* sdlEvent);
  void CaptureSnapshot();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::platform
