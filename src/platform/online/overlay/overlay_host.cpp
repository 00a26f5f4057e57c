// The process's one set of panels over the current online context.
#include "platform/online/overlay/overlay_host.h"

#include <memory>

#include "platform/online/online_context.h"
#include "platform/online/overlay/overlay_draw.h"

namespace vt::online::overlay {

namespace {

// Logic thread only: stepped, drawn and released there.
struct Host {
  FriendsKey key;
  std::vector<std::string> achievements;
  OnlineContext* context = nullptr;
  std::unique_ptr<OverlayPanels> panels;
  PanelPainter painter;
};

Host& TheHost() {
  static Host host;
  return host;
}

bool KeyHeld(std::span<const uint8_t, 256> keyboard, uint8_t code) {
  return code != 0 && (keyboard[code] & 0x80) != 0;
}

}  // namespace

void SetFriendsKey(const FriendsKey& key) { TheHost().key = key; }

PanelInput ReadPanelInput(std::span<const uint8_t, 256> keyboard, uint8_t padDirection, uint32_t padButtons) {
  const FriendsKey& k = TheHost().key;
  PanelInput in;
  in.toggle = KeyHeld(keyboard, k.key) && ((k.modifier == 0 && k.modifier2 == 0) ||
                                           KeyHeld(keyboard, k.modifier) || KeyHeld(keyboard, k.modifier2));
  in.up = KeyHeld(keyboard, 0xC8) || padDirection == 8 || padDirection == 7 || padDirection == 9;
  in.down = KeyHeld(keyboard, 0xD0) || padDirection == 2 || padDirection == 1 || padDirection == 3;
  in.left = KeyHeld(keyboard, 0xCB) || padDirection == 4;
  in.right = KeyHeld(keyboard, 0xCD) || padDirection == 6;
  in.decide =
      KeyHeld(keyboard, 0x1C) || KeyHeld(keyboard, 0x9C) || (padButtons & 1u) != 0;  // Return, keypad Enter
  in.cancel = KeyHeld(keyboard, 0x01) || (padButtons & 2u) != 0;                     // Escape
  in.erase = KeyHeld(keyboard, 0x0E);                                                // Backspace
  // The digit row: 1-9 are 0x02-0x0A, 0 is 0x0B.
  for (int code = 0x02; code <= 0x0B; ++code)
    if (KeyHeld(keyboard, static_cast<uint8_t>(code))) in.digit = code == 0x0B ? 0 : code - 1;
  return in;
}

void SetOverlayAchievements(std::vector<std::string> names) { TheHost().achievements = std::move(names); }

bool StepOverlay(const PanelInput& input) {
  Host& h = TheHost();
  OnlineContext* context = CurrentContext();
  if (context != h.context) {
    h.panels.reset();
    h.context = context;
    if (context != nullptr) h.panels = std::make_unique<OverlayPanels>(context->platform(), h.achievements);
  }
  if (h.panels == nullptr) return false;
  h.panels->frame(input);
  return h.panels->takesInput();
}

void DrawOverlay() {
  Host& h = TheHost();
  if (h.panels != nullptr) h.painter.draw(h.panels->view());
}

void ReleaseOverlay() {
  Host& h = TheHost();
  h.panels.reset();
  h.context = nullptr;
  h.painter.release();
}

const OverlayPanels* CurrentOverlay() { return TheHost().panels.get(); }

}  // namespace vt::online::overlay
