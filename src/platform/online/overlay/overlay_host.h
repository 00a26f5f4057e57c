// The process's overlay panels: made over the current online context's platform on the first
// frame that has one, stepped with the frame's keys and pads before the game sees them, drawn over
// the finished scene, and gone before the context they stand on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/online/overlay/overlay_panels.h"

namespace vt::online::overlay {

// The friends key as game scan codes: `key` with either of the two modifiers held (0: none
// needed). Shift+Tab by default.
struct FriendsKey {
  uint8_t key = 0x0F;        // Tab
  uint8_t modifier = 0x2A;   // left Shift
  uint8_t modifier2 = 0x36;  // right Shift
};
void SetFriendsKey(const FriendsKey& key);
// "Shift+Tab", "Ctrl+F1", "F12": at most one modifier (Shift, Ctrl or Alt, either side's key
// counts) and one key by its SDL name; nothing for anything else. Letters' case does not matter.
std::optional<FriendsKey> ParseFriendsKey(std::string_view text);

// A frame's panel input from the keyboard (game scan codes; a key is down when its bit 0x80 is
// set) and the first pad's direction (a numeric-keypad digit) and buttons (bit 0 decides, bit 1
// cancels; the game maps its own decide and cancel onto them). The typed characters are not in
// the key state: they come from the window system's text events (`PanelInput::typed`).
PanelInput ReadPanelInput(std::span<const uint8_t, 256> keyboard, uint8_t padDirection, uint32_t padButtons);

// Names the player panel asks about (the game's achievements); set before the panels are made.
void SetOverlayAchievements(std::vector<std::string> names);

// One frame of the panels: true when a panel takes this frame's input from the game.
bool StepOverlay(const PanelInput& input);
// Queues the open panel on the main draw list, over the scene.
void DrawOverlay();
// The panels go (before their platform does), their pictures with them.
void ReleaseOverlay();
// The panels as they stand, nullptr when none are made.
const OverlayPanels* CurrentOverlay();

}  // namespace vt::online::overlay
