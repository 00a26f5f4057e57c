// Scripted pads for the in-process scene harness: each step is one frame, and each press or
// direction is followed by a neutral frame so the next one triggers again.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/scene_harness.h"

namespace scene_test {

constexpr uint32_t kDecide = 0x2;  // the pad button the default key settings give menu button 0
constexpr uint32_t kCancel = 0x4;  // and menu button 1

// `Self` is the script type the steps return, so a fixture can add steps of its own.
template <class Self>
struct PadScriptSteps {
  std::vector<ScenePadFrame> frames;
  Self& Wait(int n) {
    frames.resize(frames.size() + static_cast<size_t>(n));
    return static_cast<Self&>(*this);
  }
  Self& Frame(const ScenePadFrame& f) {
    frames.push_back(f);
    return Wait(1);
  }
  Self& Dir(uint8_t d, int player = 0) {
    ScenePadFrame f;
    f.dir[player] = d;
    return Frame(f);
  }
  Self& Press(uint32_t buttons, int player = 0) {
    ScenePadFrame f;
    f.buttons[player] = buttons;
    return Frame(f);
  }
  // The same direction `times` times on the first pad.
  Self& Dirs(uint8_t d, int times) {
    for (int i = 0; i < times; ++i) Dir(d);
    return static_cast<Self&>(*this);
  }
};

struct PadScript : PadScriptSteps<PadScript> {};

}  // namespace scene_test
