// The ping and delay overlay: textures and drawing on the main draw list.
#include "directnet/net_overlay.h"

#include <algorithm>
#include <cstdio>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/font_manage.h"
#include "directnet/net_ping.h"

namespace {

constexpr int kTextHeight = 12;
constexpr int kCell = 6;
// Glyphs are queued one priority above the boxes, so text and boxes go into different slots.
constexpr int32_t kGlyphPriority = 1598;
constexpr int32_t kBoxPriority = 1597;
constexpr uint32_t kBoxColour = 0x80000000u;
constexpr uint32_t kShadowColour = 0xFF000000u;
// Indexed by the colour index, which DrawNumber first clamps to 0..2: 0 white, 1 yellow, 2 red.
constexpr uint32_t kColours[3] = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u};
constexpr int kScreenWidth = 640;
constexpr int kNameWidth = 126;
constexpr int kCommentWidth = 240;
// Signs texture cells of "+-*/,()".
constexpr int kSignDash = 1;
constexpr int kSignComma = 4;
constexpr int kSignOpen = 5;
constexpr int kSignClose = 6;

// nameX is the left side's x; the right side mirrors it from the 640-pixel width.
struct LayoutRow {
  int nameX;
  int nameY;
  int unused;
  int commentY;  // -1: no comments
};
// The three layouts differ only in commentY: layout 1 has -1, so the battle draws names without
// comment boxes.
constexpr LayoutRow kLayout[3] = {{28, 1, 0, 15}, {28, 1, 0, -1}, {28, 1, 0, 15}};

// A cut of a texture with its shadow one pixel right and down. The shadow is queued after the
// glyph: a slot's chain runs from its last command, so the shadow is drawn under the glyph.
void DrawGlyph(TextureHandle* t, int x, int y, int sx, int w, uint32_t colour) {
  // The cut and the destination have the same size, so glyphs are never scaled: w pixels from sx,
  // the full 12-pixel height.
  const auto fx = static_cast<float>(sx), fw = static_cast<float>(w), fh = static_cast<float>(kTextHeight);
  DrawSprite(nullptr, t, x, y, w, kTextHeight, fx, 0, fw, fh, colour, 0, kGlyphPriority);
  DrawSprite(nullptr, t, x + 1, y + 1, w, kTextHeight, fx, 0, fw, fh, kShadowColour, 0, kGlyphPriority);
}

void DrawBox(int x, int y, int w, int h) {
  DrawRect(nullptr, x, y, w, h, kBoxColour, kBoxColour, kBoxColour, kBoxColour, kBoxPriority);
}

// A name or comment box at x of the given width; its text cut to the box.
void DrawTextBox(const NetDelayOverlay& o, int slot, int x, int y, int width) {
  // The box reaches one pixel past the text on every side: a height of 14 for 12-pixel text, and
  // width + 2.
  DrawBox(x - 1, y - 1, width + 2, 14);
  // Text wider than its box is cut at the box's edge: a 300-pixel comment shows its first 240
  // pixels. A zero width draws the box alone.
  const int w = std::min(o.widths[slot], width);
  if (w > 0) DrawGlyph(o.textures[slot], x, y, 0, w, kColours[0]);
}

}  // namespace

int NetDelayOverlay::Create(const char* name0, const char* name1, const char* comment0,
                            const char* comment1) {
  // Release first, so a second Create frees the earlier textures and the ready flag is 0 until
  // every slot is rendered again.
  Release();
  char text[1024];
  // Every call writes the one shared buffer. Each result is rendered before the next call
  // overwrites it. A null value becomes empty text, and snprintf cuts anything over 1023
  // characters.
  const auto format = [&](const char* pattern, const char* value) {
    std::snprintf(text, sizeof text, pattern, value ? value : "");
    return text;
  };
  const char* texts[kSlotCount] = {"0123456789", "+-*/,()", "PING:DELAY:", nullptr,
                                   nullptr,      nullptr,   nullptr};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const char* t = texts[slot];
    switch (slot) {
      case kName0:
        t = format("Name:%s", name0);
        break;
      case kName1:
        t = format("Name:%s", name1);
        break;
      case kComment0:
        t = format("Comment:%s", comment0);
        break;
      case kComment1:
        t = format("Comment:%s", comment1);
        break;
      default:
        break;
    }
    // The peer's texts are drawn as they are: a backslash in them is no escape.
    int width = 0;
    textures[slot] = vt::text::RenderTextTexture(kTextHeight, t, &width, 0, 1);
    // Textures rendered before a failure stay in their slots; Release or the destructor frees
    // them.
    if (!textures[slot]) return 0;
    widths[slot] = width;
  }
  ready = 1;
  return 1;
}

void NetDelayOverlay::Release() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (textures[slot]) FreeTexture(textures[slot]);
    textures[slot] = nullptr;
    widths[slot] = 0;
  }
  ready = 0;
}

void NetDelayOverlay::DrawNumber(int32_t x, int32_t colourIndex, int32_t value, int32_t comma) const {
  // An index below 0 picks white and one above 2 picks red.
  const uint32_t colour = kColours[std::clamp(colourIndex, 0, 2)];
  if (value < 0) {
    for (int i = 0; i < 3; ++i)
      DrawGlyph(textures[kSigns], x + kCell * i, 1, kCell * kSignDash, kCell, colour);
  } else {
    const int v = std::min(value, 999);
    // The value 57 gives the digits {0, 5, 7} and is drawn as "057"; the digit d is cut from x 6d
    // of the digits texture.
    const int digits[3] = {v / 100, v / 10 % 10, v % 10};
    for (int i = 0; i < 3; ++i)
      DrawGlyph(textures[kDigits], x + kCell * i, 1, kCell * digits[i], kCell, colour);
  }
  // The comma takes a fourth cell, at x + 18.
  if (comma) DrawGlyph(textures[kSigns], x + kCell * 3, 1, kCell * kSignComma, kCell, colour);
}

NetDelayOverlayValues MakeNetDelayOverlayValues(const net::NetPingList& list, int32_t level, int32_t margin) {
  NetDelayOverlayValues v;
  for (int i = 0; i < 3; ++i) v.ping[i] = list.OverlayValue(i);
  v.level = level;
  v.margin = margin;
  return v;
}

void DrawNetDelayOverlay(const NetDelayOverlay& o, int32_t layoutIndex, int32_t namesOnly,
                         const NetDelayOverlayValues& values) {
  if (!o.ready || layoutIndex < 0 || layoutIndex > 2) return;
  g_DrawFilterMode = 1;  // point sampling
  if (!namesOnly) {
    // The label cuts assume 6 pixels a character: "PING:" is pixels 0..30 of the labels texture
    // and "DELAY:" is 30..66.
    DrawBox(216, 0, 114, 14);
    DrawGlyph(o.textures[NetDelayOverlay::kLabels], 217, 1, 0, 30, kColours[0]);
    for (int i = 0; i < 3; ++i) {
      // A place with no entry yet shows white dashes, a second without an answer red ones.
      const int32_t v = values.ping[i];
      const int colour = v == net::NetPingList::kSilent ? 2 : 0;
      // Every negative value is passed as -1, so DrawNumber draws dashes. The numbers start at
      // 247, 271 and 295: three 6-pixel digits plus a comma cell make a 24-pixel step. Only the
      // first two have a comma.
      o.DrawNumber(247 + 24 * i, colour, v < 0 ? -1 : v, i < 2);
    }
    DrawBox(327, 0, 86, 14);
    DrawGlyph(o.textures[NetDelayOverlay::kLabels], 328, 1, 30, 36, kColours[0]);
    // Level at 364, "(" at 382, margin at 388, ")" at 406. The margin is in 10 µs units, so /100
    // shows milliseconds: 2500 is drawn as "025".
    o.DrawNumber(364, 0, values.level, 0);
    DrawGlyph(o.textures[NetDelayOverlay::kSigns], 382, 1, kCell * kSignOpen, kCell, kColours[0]);
    o.DrawNumber(388, 0, values.margin / 100, 0);
    DrawGlyph(o.textures[NetDelayOverlay::kSigns], 406, 1, kCell * kSignClose, kCell, kColours[0]);
  }
  const LayoutRow& row = kLayout[layoutIndex];
  for (int side = 0; side < 2; ++side) {
    // Right side: 640 - 28 - 126 = 486 for the name, and 640 - 28 - 240 = 372 for the comment.
    const int nameX = side == 0 ? row.nameX : kScreenWidth - row.nameX - kNameWidth;
    DrawTextBox(o, NetDelayOverlay::kName0 + side, nameX, row.nameY, kNameWidth);
    if (row.commentY != -1) {
      const int commentX = side == 0 ? row.nameX : kScreenWidth - row.nameX - kCommentWidth;
      DrawTextBox(o, NetDelayOverlay::kComment0 + side, commentX, row.commentY, kCommentWidth);
    }
  }
}

void ReleaseNetDelayOverlayMember(NetDelayOverlay* overlay) {
  if (overlay) overlay->Release();
}
