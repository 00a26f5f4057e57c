// The process's one set of panels over the current online context.
#include "platform/online/overlay/overlay_host.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/input/input_backend.h"
#include "platform/online/online_context.h"
#include "platform/online/overlay/overlay_draw.h"

namespace vt::online::overlay {

namespace {

// Logic thread only: stepped, drawn and released there.
struct Host {
  // Shift+Tab from FriendsKey's defaults until SetFriendsKey replaces it.
  FriendsKey key;
  std::vector<std::string> achievements;
  // The context the panels were made over; StepOverlay compares it with the current one each
  // frame.
  OnlineContext* context = nullptr;
  std::unique_ptr<OverlayPanels> panels;
  PanelPainter painter;
};

Host& TheHost() {
  static Host host;
  return host;
}

// Code 0 marks "no key", so an unset modifier is never counted as held.
bool KeyHeld(std::span<const uint8_t, 256> keyboard, uint8_t code) {
  return code != 0 && (keyboard[code] & 0x80) != 0;
}

}  // namespace

void SetFriendsKey(const FriendsKey& key) { TheHost().key = key; }

std::optional<FriendsKey> ParseFriendsKey(std::string_view text) {
  auto equal = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  FriendsKey key{0, 0, 0};
  std::string_view name = text;
  // A '+' that is the last character does not split the text, so the whole text goes to the name
  // lookup.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos && plus + 1 < text.size()) {
    const std::string_view modifier = text.substr(0, plus);
    name = text.substr(plus + 1);
    if (equal(modifier, "Shift")) {
      // Each modifier sets both of its codes, because ReadPanelInput accepts either one being
      // held.
      key.modifier = 0x2A, key.modifier2 = 0x36;
    } else if (equal(modifier, "Ctrl")) {
      key.modifier = 0x1D, key.modifier2 = 0x9D;
    } else if (equal(modifier, "Alt")) {
      key.modifier = 0x38, key.modifier2 = 0xB8;
    } else {
      return std::nullopt;
    }
  }
  // The length bound is checked before the name is copied into a string for SDL.
  if (name.empty() || name.size() > 32) return std::nullopt;
  const SDL_Scancode sdl = SDL_GetScancodeFromName(std::string(name).c_str());
  if (sdl == SDL_SCANCODE_UNKNOWN) return std::nullopt;
  key.key = vt::platform::ScanCodeFromSdl(sdl);
  // A key the game has no code for, or a modifier key as the key itself, is refused.
  for (uint8_t modifier : {0x2A, 0x36, 0x1D, 0x9D, 0x38, 0xB8})
    if (key.key == modifier) return std::nullopt;
  if (key.key == 0) return std::nullopt;
  return key;
}

PanelInput ReadPanelInput(std::span<const uint8_t, 256> keyboard, uint8_t padDirection, uint32_t padButtons) {
  const FriendsKey& k = TheHost().key;
  PanelInput in;
  // E.g. with the default, Tab counts only while a Shift is held; a key with both modifiers at 0
  // counts on its own.
  in.toggle = KeyHeld(keyboard, k.key) && ((k.modifier == 0 && k.modifier2 == 0) ||
                                           KeyHeld(keyboard, k.modifier) || KeyHeld(keyboard, k.modifier2));
  // Pad directions are keypad digits: 7, 8 and 9 (the top row) count as up and 1, 2 and 3 as down,
  // so a diagonal moves only vertically.
  in.up = KeyHeld(keyboard, 0xC8) || padDirection == 8 || padDirection == 7 || padDirection == 9;
  in.down = KeyHeld(keyboard, 0xD0) || padDirection == 2 || padDirection == 1 || padDirection == 3;
  in.left = KeyHeld(keyboard, 0xCB) || padDirection == 4;
  in.right = KeyHeld(keyboard, 0xCD) || padDirection == 6;
  in.decide =
      KeyHeld(keyboard, 0x1C) || KeyHeld(keyboard, 0x9C) || (padButtons & 1u) != 0;  // Return, keypad Enter
  in.cancel = KeyHeld(keyboard, 0x01) || (padButtons & 2u) != 0;                     // Escape
  in.erase = KeyHeld(keyboard, 0x0E);                                                // Backspace
  // Digits are not read from the keys: what the keyboard types comes as text (`typed`).
  return in;
}

void SetOverlayAchievements(std::vector<std::string> names) { TheHost().achievements = std::move(names); }

// A switch of context drops the old panels before making new ones, so only one set is subscribed
// to a platform at a time.
bool StepOverlay(const PanelInput& input) {
  Host& h = TheHost();
  OnlineContext* context = CurrentContext();
  if (context != h.context) {
    h.panels.reset();
    h.context = context;
    // The achievement names are copied at creation; a later SetOverlayAchievements is seen only
    // when panels are next made.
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

// Nulling the context makes the next StepOverlay that finds a current context build fresh panels.
void ReleaseOverlay() {
  Host& h = TheHost();
  h.panels.reset();
  h.context = nullptr;
  h.painter.release();
}

const OverlayPanels* CurrentOverlay() { return TheHost().panels.get(); }

}  // namespace vt::online::overlay
