// The ping and delay overlay of a direct match: its seven text textures, and the drawing of the
// last three one-second ping averages, the delay level with its margin, and each side's name
// (and, outside the battle, comment) in boxes at the top corners of the 640 x 480 screen.
#pragma once

#include <cstdint>

struct TextureHandle;

namespace net {
class NetPingList;
}

struct NetDelayOverlay {
  enum Slot { kDigits, kSigns, kLabels, kName0, kName1, kComment0, kComment1, kSlotCount };

  TextureHandle* textures[kSlotCount] = {};
  int32_t widths[kSlotCount] = {};
  int32_t ready = 0;  // 1 when all seven textures exist

  NetDelayOverlay() = default;
  NetDelayOverlay(const NetDelayOverlay&) = delete;
  NetDelayOverlay& operator=(const NetDelayOverlay&) = delete;
  ~NetDelayOverlay() { Release(); }

  // Renders the seven textures at a height of 12 pixels: side n's name and comment are the own
  // texts when n is the own side (0 host, 1 client), else the peer's; the caller picks them.
  // 0 on the first failure (the ready flag stays 0), else 1.
  int Create(const char* name0, const char* name1, const char* comment0, const char* comment1);
  // Frees every texture there is and clears the ready flag.
  void Release();
  // Three digits of 6 pixels from x at y 1 (capped at 999, leading zeros kept), three dashes
  // for a negative value; colour 0 white, 1 yellow, 2 red; a comma after it with `comma`.
  void DrawNumber(int32_t x, int32_t colourIndex, int32_t value, int32_t comma) const;
};

// What the overlay shows beside the names: the three places of the ping list (milliseconds,
// or net::NetPingList::kNotYet / kSilent), the delay level and the margin in 10 µs units.
struct NetDelayOverlayValues {
  int32_t ping[3] = {-1, -1, -1};
  int32_t level = 0;
  int32_t margin = 0;
};

// Read under the ping list's lock by the caller.
NetDelayOverlayValues MakeNetDelayOverlayValues(const net::NetPingList& list, int32_t level, int32_t margin);

// Layout index 0 character select, 1 battle (no comments), 2 winner demo; other indexes draw
// nothing. Nothing is drawn before the textures are ready.
void DrawNetDelayOverlay(const NetDelayOverlay& overlay, int32_t layoutIndex, int32_t namesOnly,
                         const NetDelayOverlayValues& values);

void ReleaseNetDelayOverlayMember(NetDelayOverlay* overlay);
