// The story script's presentation: text rendering, transitions, ending pictures, the camera's
// pan, zoom and quakes, and the frame's drawing.
#include "scene/story_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/fnt_font.h"
#include "Dxtools/Text/text_texture.h"
#include "Sound/soundproc.h"
#include "app/random.h"
#include "battle/battle_camera.h"
#include "battle/battle_math.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "scene/scene_frame.h"
#include "scene/stage_bg.h"
#include "scene/story_script.h"

namespace {

// Set by SetStoryTextFont and read by the layout, width and drawing code below, so that call must
// come before text is rendered or drawn for the cell sizes to match the font.
StoryFontMetrics g_Metrics;

// The camera height a pan starts from; StepStoryCamera eases g_StoryCameraY from it towards 0.
constexpr int32_t kPanHeight = -47552;
// How far the fixed zoom falls below 1: a zoom moves it from 1.0 at its start to 1 - 0.160105,
// about 0.84, at its end.
constexpr float kZoomSpan = 0.160105f;

// Converts degrees to radians for BattleSin; for example 90 becomes pi/2 and gives 1.
float SinDeg(float degrees) {
  return static_cast<float>(BattleSin(static_cast<double>(degrees) * kBattlePi / 180.0));
}

// True for the first byte of a two-byte text unit; the renderer takes such a byte together with
// the one after it.
bool IsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Frees the texture and clears the slot through the reference, so a second call on the same slot
// frees nothing and later null tests see the slot empty.
void Free(TextureHandle*& t) {
  if (t) FreeTexture(t);
  t = nullptr;
}

// Both inputs are clamped to 0..255 before packing, so Grey(100) is 0xFF646464 and Grey(255, 300)
// is 0xFFFFFFFF.
uint32_t Grey(int level, int alpha = 255) {
  const uint32_t l = static_cast<uint32_t>(std::clamp(level, 0, 255));
  return (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24) | (l << 16) | (l << 8) | l;
}

// A picture's used area stretched over the screen at (x, y).
void FullScreenPicture(TextureHandle* t, int x, int y, uint32_t colour, int priority) {
  // A handle without its device texture draws nothing, because the used width and height are read
  // from that device texture.
  if (t == nullptr || t->dx == nullptr) return;
  DrawSprite(&g_MainDrawList, t, x, y, 640, 480, 0.0f, 0.0f, static_cast<float>(t->dx->usedWidth),
             static_cast<float>(t->dx->usedHeight), colour, 0, priority);
}

// All four corners take the same colour, so this is a flat fill of the 640x480 screen.
void FullScreenRect(uint32_t colour, int priority) {
  DrawRect(&g_MainDrawList, 0, 0, 640, 480, colour, colour, colour, colour, priority);
}

// The glyph width of one unit for English layout (the cell width without a width table).
int UnitWidth(uint16_t unit) {
  if (!g_Metrics.english || g_Metrics.widthFont == nullptr || !g_Metrics.widthFont->exV1)
    return g_Metrics.cellWidth;
  // Three bytes leave a terminating zero after a two-byte unit.
  char bytes[3] = {};
  // A unit above 0xFF holds two bytes, high byte first, in the order the renderer read them from
  // the text; for example 0x8140 gives the bytes 0x81 and 0x40.
  if (unit > 0xFF) {
    bytes[0] = static_cast<char>(unit >> 8), bytes[1] = static_cast<char>(unit & 0xFF);
  } else {
    bytes[0] = static_cast<char>(unit);
  }
  return vt::text::GetFntGlyphWidth(g_Metrics.widthFont, bytes);
}

// Units of the stripped text are drawn at 0.85 x their width in English.
int EnglishWidth(int w) { return static_cast<int>(0.85f * static_cast<float>(w)); }

// Alternates a face between its two pictures. After delay frames, switchCount rises once every
// period frames. When stop is set, the animation ends after 2 x stop switches; for example stop 3
// ends it at the sixth switch.
void StepFaceAnimation(StoryFaceAnimation& a) {
  if (!a.active) return;
  if (a.delay > 0) {
    --a.delay;
    return;
  }
  // A period of 0 or less is reached on every frame, so the picture then switches on each frame.
  if (++a.counter >= a.period) {
    ++a.switchCount;
    a.counter = 0;
  }
  if (a.stop != 0 && 2 * a.stop <= a.switchCount) a.active = 0;
}

// Draws each slot's face picture and name plate. Slots other than the speaker slide outwards and
// dim, while the speaker slides back in at full brightness.
void DrawFaces() {
  StoryScriptState& s = GetStoryState();
  StoryTextures& tex = GetStoryTextures();
  // Slides move one eighth per frame, so a face takes 8 frames to slide fully. Under fast-forward
  // the step is 16, which reaches the 0 or 1 limit in one frame.
  const float step = s.fastForward ? 0.125f * 128.0f : 0.125f;
  const int speakerStyle = s.speaker >= 0 && s.speaker < kStoryWindows ? s.windows[s.speaker].style : 0;
  for (int n = 0; n < kStoryFaceSlots; ++n) {
    StoryWindow& w = s.windows[n];
    float& slide = s.faceSlide[n];
    int brightness = 255;
    int priority = 717;
    // A speaker window of style 2 brings every face forward at full brightness.
    if (n == s.speaker || speakerStyle == 2) {
      slide = std::max(slide - step, 0.0f);
    } else {
      slide = std::min(slide + step, 1.0f);
      // Brightness runs from 255 at slide 0 down to 100 at slide 1; for example slide 0.5 gives
      // 100 + 77 = 177.
      brightness = 100 + static_cast<int>(155.0f * (1.0f - slide));
      priority = 716;
    }
    // The animation of each slot index steps once per frame whether or not a face is drawn, so
    // hidden faces keep time.
    StepFaceAnimation(s.faceAnims[n]);
    // A window is drawn only when its face is armed, a speaker is chosen, and it is the last
    // window used on its side (even n on the left, odd n on the right).
    if (!w.faceArmed || s.speaker < 0 || s.lastWindow[n & 1] != n) continue;
    // n == (speaker & 1) can hold only for windows 0 and 1, so a higher speaker on the same side
    // hides that side's low window; for example speaker 2 hides window 0.
    if (n != s.speaker && n == (s.speaker & 1)) continue;
    // The window's face slot is clamped into the table, so an out-of-range number picks the first
    // or last slot.
    const int slot = std::clamp(w.faceSlot, 0, kStoryFaceSlots - 1);
    const StoryFaceRecord& rec = s.faces[slot];
    const StoryFaceAnimation& anim = s.faceAnims[slot];
    // While the animation runs, even switch counts show the alternate picture if one is loaded;
    // otherwise the main face is shown.
    TextureHandle* face =
        anim.active && anim.switchCount % 2 == 0 && tex.faceAlt[slot] ? tex.faceAlt[slot] : tex.face[slot];
    const uint32_t colour = Grey(brightness);
    const bool left = (n & 1) == 0;
    if ((rec.flags & 1) && face != nullptr && face->dx != nullptr) {
      const int fw = face->dx->usedWidth, fh = face->dx->usedHeight;
      // Faces centre at x 96 on the left and x 544 on the right. They move 16 pixels outwards and
      // down as slide goes to 1.
      int x = left ? 96 - fw / 2 - static_cast<int>(16.0f * slide)
                   : 544 - fw / 2 + static_cast<int>(16.0f * slide);
      int y = 480 - fh + static_cast<int>(16.0f * slide);
      // Window 4 sits 24 pixels further right, with its top fixed at 332 instead of resting on the
      // screen bottom.
      if (n == 4) x += 24, y = 324 + 8;
      // Right-side faces are mirrored by sampling from the right edge with a negative width.
      const float sx = left ? 0.0f : static_cast<float>(fw);
      const float sw = left ? static_cast<float>(fw) : -static_cast<float>(fw);
      // The top four fifths are drawn black and the rest fades from black down to the dimmed
      // colour; for example a 200-pixel face gives 160 black rows and a 40-row gradient.
      if (w.faceBottomFade) {
        const int top = fh * 4 / 5;
        DrawSprite(&g_MainDrawList, face, x, y, fw, top, sx, 0.0f, sw, static_cast<float>(top), 0xFF000000, 0,
                   priority);
        DrawSpriteGradient(&g_MainDrawList, face, x, y + top, fw, fh - top, sx, static_cast<float>(top), sw,
                           static_cast<float>(fh - top), 0xFF000000, 0xFF000000, colour, colour, 0, priority);
      } else {
        DrawSprite(&g_MainDrawList, face, x, y, fw, fh, sx, 0.0f, sw, static_cast<float>(fh), colour, 0,
                   priority);
      }
    }
    TextureHandle* plate = tex.name[slot];
    if ((rec.flags & 2) && plate != nullptr && plate->dx != nullptr) {
      const int pw = plate->dx->usedWidth, ph = plate->dx->usedHeight;
      const int cx = left ? 160 + (n == 4 ? 24 : 0) : 480;
      const int bottom = n == 4 ? 332 : 464;
      const int top = bottom - ph;
      // Plates draw one priority step above their face.
      DrawSprite(&g_MainDrawList, plate, cx - pw / 2, top, pw, ph, 0.0f, 0.0f, static_cast<float>(pw),
                 static_cast<float>(ph), colour, 0, priority + 1);
      // The strip behind the plate is taken from rows 204..235 of the band texture and is mirrored
      // on the right; window 4 gets no strip.
      if (n != 4 && tex.band != nullptr)
        DrawSprite(&g_MainDrawList, tex.band, left ? 0 : 384, top + 26, 256, 32, left ? 0.0f : 128.0f, 204.0f,
                   left ? 128.0f : -128.0f, 32.0f, colour, 0, priority + 1);
    }
  }
}

// The extra-glyph sheet of the language, loaded on first use and kept with the band picture.
TextureHandle* FontExSheet(bool english) {
  // Index 1 holds the English sheet and index 0 the other. The handle lives in the story textures,
  // so FreeStoryTextures with kAll drops it and the next use loads it again.
  TextureHandle*& sheet = GetStoryTextures().fontEx[english ? 1 : 0];
  if (sheet == nullptr) sheet = LoadTexture(english ? ".\\grp\\FontEx00_eng" : ".\\grp\\FontEx00");
  return sheet;
}

// Draws the speaker window's revealed units from its rendered text picture, each with a grey copy
// one pixel down and right as a shadow. It then draws the readings strip and the wait cursor.
void DrawTexts() {
  StoryScriptState& s = GetStoryState();
  StoryTextures& tex = GetStoryTextures();
  if (s.speaker < 0 || s.speaker >= kStoryWindows) return;
  const int n = s.speaker;
  const StoryWindow& w = s.windows[n];
  if (!w.visible) return;
  const bool english = g_Metrics.english;
  // A scale of 0 or 100 means unscaled; for example 150 draws cells at 1.5 times their size.
  const float scale = w.scale == 0 || w.scale == 100 ? 1.0f : static_cast<float>(w.scale) / 100.0f;
  const int cellW = static_cast<int>(static_cast<float>(g_Metrics.advance) * scale);
  const int cellH = static_cast<int>(static_cast<float>(g_Metrics.cellHeight) * scale);
  // Japanese lines leave 12 extra pixels between rows for the readings; English lines leave none.
  const int gap = english ? 0 : 12;
  TextureHandle* picture = tex.text[n];
  // sourceX starts at 32 because RenderStoryTextPixels begins each line's pen at 32 in the
  // picture.
  int line = 0, column = 0, sumWidths = 0, sourceX = 32;
  const int shown = std::min(w.revealed, w.length);
  for (int i = 0; i < shown; ++i) {
    const uint16_t unit = w.text[static_cast<size_t>(i)];
    // A line break restarts the column and the source column at 32, matching the renderer's new
    // line.
    if (unit == kStoryLineBreak) {
      ++line;
      column = sumWidths = 0;
      sourceX = 32;
      continue;
    }
    const int glyph = english ? UnitWidth(unit) : g_Metrics.cellWidth;
    // English places units by the sum of their widths shrunk to 0.85, shifted 48 pixels left and
    // without shakeX. Other text places fixed cells and follows the shake.
    const int dx = english ? w.x + EnglishWidth(sumWidths) - 48 : w.x + column * cellW + s.shakeX;
    const int dw = english ? static_cast<int>(static_cast<float>(EnglishWidth(glyph)) * scale) : cellW;
    const int dy = w.y + line * (cellH + gap) + s.shakeY;
    if (unit == kStorySymbolUnit) {
      if (TextureHandle* sheet = FontExSheet(english))
        DrawSprite(&g_MainDrawList, sheet, dx, dy, dw, cellH, 0.0f, 64.0f, 32.0f, 32.0f, 0xFFFFFFFF, 0, 718);
    } else if (picture != nullptr) {
      // Each line's glyphs sit in their own band of cellHeight rows in the picture, at the source
      // column the renderer's pen had reached.
      const float sy = static_cast<float>(line * g_Metrics.cellHeight);
      DrawSprite(&g_MainDrawList, picture, dx + 1, dy + 1, dw, cellH, static_cast<float>(sourceX), sy,
                 static_cast<float>(glyph), static_cast<float>(g_Metrics.cellHeight), 0xFF404040, 0, 717);
      DrawSprite(&g_MainDrawList, picture, dx, dy, dw, cellH, static_cast<float>(sourceX), sy,
                 static_cast<float>(glyph), static_cast<float>(g_Metrics.cellHeight), 0xFFFFFFFF, 0, 718);
    }
    // The source column always advances by the unscaled glyph width, just as the renderer's pen
    // did.
    sourceX += glyph;
    sumWidths += glyph;
    ++column;
  }
  // Readings, unscaled: whole strips for finished lines, the revealed part of the last.
  if (picture != nullptr) {
    for (int l = 0; l <= line; ++l) {
      const int width = l < line ? 1024 : column * g_Metrics.cellWidth;
      if (width <= 0) continue;
      const int rx = english ? w.x - 80 : w.x - 32 + s.shakeX;
      // The readings were rendered from row 256 on, one band per line, and they draw 8 pixels
      // above the line's text.
      DrawSprite(&g_MainDrawList, picture, rx, w.y + l * (g_Metrics.cellHeight + gap) - 8 + s.shakeY, width,
                 g_Metrics.cellHeight, 0.0f, static_cast<float>(256 + l * g_Metrics.cellHeight),
                 static_cast<float>(width), static_cast<float>(g_Metrics.cellHeight), 0xFFFFFFFF, 0, 717);
    }
  }
  // The wait cursor at the end of the last line.
  if (w.length > 0 && w.revealed >= w.length && s.awaited >= 0 && s.awaited % 100 == n &&
      tex.window != nullptr) {
    // The cursor cycles through three 24-pixel frames of the window texture, holding each for 8
    // frames.
    const int f = (s.frameCounter / 8) % 3;
    // English places the cursor after the width the renderer reported for the block; the other
    // layout places it after the last revealed column.
    const int cx = english ? w.x + EnglishWidth(s.laidOutWidth) - 48 : w.x + column * cellW + s.shakeX;
    const int cy = w.y + line * (cellH + gap) + cellH - 24 + s.shakeY;
    DrawSprite(&g_MainDrawList, tex.window, cx, cy, 24, 24, static_cast<float>(440 + 24 * f), 488.0f, 24.0f,
               24.0f, 0xFFFFFFFF, 0, 718);
  }
}

// Draws the stretch x0..x1 of the 204-pixel-high band at y 32. Edge pieces sample 96 columns from
// x 32, and plain pieces stretch the first 32 columns. Mirrored pieces sample from right to left.
void BandPiece(TextureHandle* band, int x0, int x1, bool edge, bool mirrored, uint32_t colour) {
  const float sx = edge ? 32.0f : 0.0f;
  const float sw = edge ? 96.0f : 32.0f;
  DrawSprite(&g_MainDrawList, band, x0, 32, x1 - x0, 204, mirrored ? sx + sw : sx, 0.0f, mirrored ? -sw : sw,
             204.0f, colour, 0, 716);
}

}  // namespace

StoryFontMetrics& GetStoryFontMetrics() { return g_Metrics; }

// Takes the cell sizes from the chosen story font and picks the English layout from the selected
// language. An index out of range changes nothing, while a missing font keeps the old sizes but
// still updates the language.
void SetStoryTextFont(int index) {
  if (index < 0 || index >= vt::text::kStoryFontCount) return;
  const vt::text::FntFont* font = vt::text::g_StoryFonts[index];
  if (font != nullptr) {
    g_Metrics.cellWidth = font->width;
    g_Metrics.cellHeight = font->height;
    // Cells advance at 0.85 of the font width; for example a width of 24 gives 20.
    g_Metrics.advance = static_cast<int32_t>(static_cast<float>(font->width) * 0.85f);
  }
  g_Metrics.english = BattleSeamSelectLanguage() == 1;
  // English widths come from story font 3, the same font RenderStoryBlock draws English text with.
  g_Metrics.widthFont = g_Metrics.english ? vt::text::g_StoryFonts[3] : nullptr;
}

// Lays out one block into a locked picture: main glyphs go into the upper 256 rows and readings
// written between < and > go into the lower 256. It returns the drawn width of the last line and,
// through rows, how far down the upper half was written.
int RenderStoryTextPixels(const vt::text::PixelTarget& target, std::string_view block,
                          const vt::text::FntFont* main, const vt::text::FntFont* reading, int32_t* rows) {
  using vt::text::PixelTarget;
  // Main text only into rows 0..255, readings only into 256..511.
  PixelTarget upper = target;
  upper.height = std::min(target.height, 256);
  PixelTarget lower = target;
  // A target of 256 rows or fewer has no lower half, so readings are laid out there but not drawn.
  lower.height = std::max(0, std::min(target.height - 256, 256));
  if (lower.height > 0)
    lower.bits = target.bits + static_cast<std::ptrdiff_t>(256) * target.pitch;
  else
    lower.bits = nullptr;
  const bool widths = g_Metrics.english && main != nullptr && main->exV1;
  const int cellW = main ? main->width : 0;
  const int cellH = main ? main->height : 0;
  const int advance = static_cast<int>(static_cast<float>(cellW) * 0.85f);
  int penX = 32, penY = 0, column = 0;
  size_t i = 0;
  // Positions past the end read as 0, so looking ahead from the last byte stops just as a
  // terminator would.
  auto at = [&](size_t k) -> uint8_t { return k < block.size() ? static_cast<uint8_t>(block[k]) : 0; };
  // A lead byte followed by 0 counts as a single byte.
  auto unitLen = [&](size_t k) -> size_t { return IsLead(at(k)) && at(k + 1) != 0 ? 2 : 1; };
  // The text ends at the end of the block, at a 0 byte, or at a backslash.
  while (i < block.size() && at(i) != 0 && at(i) != '\\') {
    const uint8_t c = at(i);
    if (IsLead(c) && at(i + 1) == 0) break;  // a final lead byte ends the text
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break, and a lone CR or LF also breaks. Each break moves down one cell
      // height.
      i += (c == '\r' && at(i + 1) == '\n') ? 2 : 1;
      penY += cellH;
      penX = 32;
      column = 0;
      continue;
    }
    if (c == '<') {
      ++i;
      int count = 0;
      // Counts the reading's units, at most 100, up to a >, a 0 byte or a backslash.
      for (size_t k = i; count < 100 && at(k) != 0 && at(k) != '>' && at(k) != '\\'; k += unitLen(k)) ++count;
      const int rw = reading ? reading->width : 0;
      // A reading is centred over the current column; for example advance 20, column 3 and 4 units
      // of width 10 give 60 - (40 + 20) / 2 + 32 = 62.
      int rx = advance * column - (count * rw + advance) / 2 + 32;
      for (int u = 0; u < count; ++u) {
        const size_t len = unitLen(i);
        if (reading && lower.bits) {
          const std::string unit(block.substr(i, len));
          vt::text::DrawFntGlyphToPixels(reading, lower, rx, penY, unit.c_str(), 0xFFFFFFFF);
        }
        rx += rw;
        i += len;
      }
      // Whatever is left of an over-long reading is passed over up to its ">".
      while (at(i) != 0 && at(i) != '>' && at(i) != '\\') i += unitLen(i);
      // The closing > is consumed. A reading cut off by a 0 or a backslash also ends the text at
      // the loop test.
      if (at(i) == '>') ++i;
      continue;
    }
    // A stray > outside a reading is dropped.
    if (c == '>') {
      ++i;
      continue;
    }
    const size_t len = unitLen(i);
    const std::string unit(block.substr(i, len));
    // Only English with a font carrying width data gets proportional advance; otherwise each unit
    // moves the pen by the full cell width, not the 0.85 advance.
    const int w = widths ? vt::text::GetFntGlyphWidth(main, unit.c_str()) : cellW;
    if (main) vt::text::DrawFntGlyphToPixels(main, upper, penX, penY, unit.c_str(), 0xFFFFFFFF);
    penX += w;
    ++column;
    i += len;
  }
  // Glyphs and readings of a line sit in their cells from the line's pen row down.
  if (rows != nullptr) *rows = std::clamp(penY + std::max(cellH, reading ? reading->height : 0), 0, 256);
  // The pen started at 32, so this is the last line's drawn width; for example 5 units of width 20
  // give 100.
  return penX - 32;
}

// Renders a block into a 1024x512 picture, reusing the given one while its size and format still
// match, and otherwise freeing it and making a new one. Returns the picture to keep, or null when
// there is no main font or creation fails; in both of those cases the picture passed in has been
// freed.
TextureHandle* RenderStoryBlock(std::string_view block, int32_t* laidOutWidth, TextureHandle* picture,
                                int32_t* rows) {
  constexpr int kWidth = 1024, kHeight = 512;
  // English draws with story font 3 and other text with font 0; readings always use font 1.
  const vt::text::FntFont* main = vt::text::g_StoryFonts[g_Metrics.english ? 3 : 0];
  const vt::text::FntFont* reading = vt::text::g_StoryFonts[1];
  if (main == nullptr) {
    Free(picture);
    return nullptr;
  }
  // The picture follows the display depth, 4-4-4-4 on a 16-bit display and 8-8-8-8 otherwise, so a
  // change of depth forces a new picture below.
  const uint32_t format = (g_AdapterInfo && FormatBitsPerPixel(g_AdapterInfo->displayFormat) == 16)
                              ? vt::gfx::FMT_A4R4G4B4
                              : vt::gfx::FMT_A8R8G8B8;
  // A new picture is all clear; one made for an earlier block is cleared where that block wrote.
  // Making and freeing the 2 MiB picture for every block cost far more than that clear.
  int32_t written = rows != nullptr ? std::clamp(*rows, 0, kHeight / 2) : kHeight / 2;
  const DxTexture* dx = picture != nullptr ? picture->dx : nullptr;
  // A mismatch in size or format, or a handle without a device texture, gives a fresh picture that
  // needs no clearing.
  if (dx == nullptr || dx->texture == nullptr || dx->desc.Width != kWidth || dx->desc.Height != kHeight ||
      dx->desc.format != format) {
    Free(picture);
    picture = CreateTexture(kWidth, kHeight, format);
    written = 0;
  }
  if (picture == nullptr) return nullptr;
  vt::text::PixelTarget target;
  if (vt::text::LockTargetTexture(picture, &target)) {
    // The same number of rows is cleared in each half, from the top and from row 256; for example
    // 64 rows at a pitch of 4096 clears 262144 bytes twice.
    const size_t bytes = static_cast<size_t>(written) * static_cast<size_t>(target.pitch);
    std::memset(target.bits, 0, bytes);
    std::memset(target.bits + static_cast<std::ptrdiff_t>(kHeight / 2) * target.pitch, 0, bytes);
    int32_t used = 0;
    *laidOutWidth = RenderStoryTextPixels(target, block, main, reading, &used);
    // The rows written now are kept for the clear of the next reuse. If the lock fails, neither
    // the rows nor the width is updated.
    if (rows != nullptr) *rows = used;
    vt::text::UnlockTargetTexture(picture);
  }
  return picture;
}

// Sets the frame count for the mode the script chose. Modes 0 and 1 with no frames end at once as
// mode -1, and mode 30000 becomes 30002 plus its second parameter, running 60 frames by default.
void StartStoryTransition() {
  StoryScriptState& s = GetStoryState();
  const int32_t* p = s.transParam;
  int timer = 0;
  switch (s.transMode) {
    case 0:
      // Mode 0 runs at least one frame, so a zero-length fade still applies its end colour on that
      // step.
      timer = p[1] == 0 ? 1 : p[1];
      break;
    case 1:
      timer = p[1];
      break;
    case 30000:
      timer = p[0] == 0 ? 60 : p[0];
      // For example p1 = 10 gives mode 30012, the ending-picture dissolve drawn by DrawStoryScene,
      // and p1 = 0 gives 30002.
      s.transMode = 30002 + p[1];
      break;
    case 30001:
      timer = 30;
      break;
    case 30010:
      timer = 45;
      break;
    case 50000:
      timer = 20;
      // Speaker -2 stops the text and faces from drawing while the upper band fades.
      s.speaker = -2;
      break;
    case 50001:
      // A lower band fade of no frames finishes on its first step.
      timer = std::max(p[1], 1);
      break;
    case 60000:
      timer = 90;
      // The volume at the start is saved so the fade can scale from it and restore it at the end.
      s.musicFadeStart = g_BgmVolume;
      break;
    default:
      timer = 0;  // modes the table does not list (40002 of FS) get no timer and draw nothing
      break;
  }
  // A negative parameter gives no frames at all.
  s.transTimer = std::max(timer, 0);
  s.transTotal = s.transTimer;
  // Modes 0 and 1 with no frames end at once as -1; other modes keep their number.
  if (s.transTimer == 0 && s.transMode != 40002)
    s.transMode = s.transMode == 0 || s.transMode == 1 ? -1 : s.transMode;
}

namespace {
// value x t / T for a transition's time left t of T frames; in 64 bits, as a script may ask for
// fades of millions of frames.
int Share(int value, int t, int T) { return static_cast<int>(int64_t{value} * t / T); }
}  // namespace

// Counts down one frame, or drops straight to 1 under fast-forward so the final step still runs.
// It applies the mode's effect for the time left and sets the mode to -1 when the count reaches 0.
void StepStoryTransition() {
  StoryScriptState& s = GetStoryState();
  if (s.transTimer <= 0) return;
  s.transTimer = s.fastForward && s.transTimer > 1 ? 1 : s.transTimer - 1;
  const int t = s.transTimer;
  const int T = std::max(s.transTotal, 1);
  const int32_t* p = s.transParam;
  const bool done = t == 0;
  switch (s.transMode) {
    case 0: {
      // Even p1 fades the overlay away, odd p1 raises it; 0 and 1 white, 2 and 3 black.
      const int a = (p[0] & 1) == 0 ? Share(255, t, T) : 255 - Share(255, t, T);
      // For example p0 = 2 with t = 15 of T = 30 gives alpha 127 over black.
      s.overlayColour = static_cast<uint32_t>(a) << 24 | (p[0] == 0 || p[0] == 1 ? 0xFFFFFFu : 0u);
      break;
    }
    case 1: {
      static constexpr int kOffsets[4][2] = {{0, 8}, {0, -8}, {8, 0}, {-8, 0}};
      int k = 0;
      // p0 = 0 switches between the two vertical offsets by frame parity, p0 = 1 between the two
      // horizontal ones, and any other value picks a random offset from stream 1.
      if (p[0] == 0)
        k = t & 1;
      else if (p[0] == 1)
        k = 2 + (t & 1);
      else
        k = RandStreamNext(1) % 4;
      // The last frame clears the shake.
      s.shakeX = done ? 0 : kOffsets[k][0];
      s.shakeY = done ? 0 : kOffsets[k][1];
      break;
    }
    case 50000:
      // A nonzero p0 raises the upper band from 0 to 255 and shows it. Zero fades it out, and at
      // the end clears the speaker and hides the band.
      if (p[0] != 0) {
        s.bandShown = 1;
        s.upperBand = 255 - Share(255, t, T);
      } else {
        s.upperBand = Share(255, t, T);
        if (done) s.speaker = -1, s.bandShown = 0;
      }
      break;
    case 50001:
      if (p[0] == 0) {
        // The lower band uses the same rule with p0 reversed: zero fades it out, and nonzero
        // raises it from 0 to 255.
        s.lowerBand = Share(255, t, T);
        if (done) s.speaker = -1, s.bandShown = 0;
      } else {
        s.bandShown = 1;
        s.lowerBand = Share(255, T - t, T);
      }
      break;
    case 60000:
      // The volume falls linearly from the saved value to -3200 as t runs out; for example a start
      // of 0 with t = 45 of 90 gives -1600. At the end the music stops and the saved volume is set
      // again.
      SetBgmVolume((s.musicFadeStart + 3200) * t / T - 3200);
      if (done) {
        StopBgm();
        SetBgmVolume(s.musicFadeStart);
      }
      break;
    default:
      break;
  }
  if (done) s.transMode = -1;
}

// The hundreds pick the character picture and the last two digits pick the letter. For example 305
// gives ed_chaBG03f_00, or ed_chaBG03_00 unlettered, and a negative number gives an empty name.
std::string EndingPictureName(int a, bool lettered) {
  if (a < 0) return {};
  char name[96];
  const int letter = a % 100;
  if (lettered && letter <= 25)
    std::snprintf(name, sizeof name, ".\\grp\\ending\\ed_bg\\ed_chaBG%02d%c_00", a / 100, 'a' + letter);
  else
    std::snprintf(name, sizeof name, ".\\grp\\ending\\ed_bg\\ed_chaBG%02d_00", a / 100);
  return name;
}

void LoadEndingPicture(int a) {
  StoryScriptState& s = GetStoryState();
  StoryTextures& tex = GetStoryTextures();
  if (a < 0) return;  // a negative number names no picture
  // Pictures alternate between two slots, so the previous picture is still there for the 30012
  // dissolve. The value 30000 means no picture yet, and the first load then uses slot 0.
  s.endingIndex = s.endingIndex == 30000 ? 0 : s.endingIndex ^ 1;
  TextureHandle*& slot = tex.ending[s.endingIndex];
  Free(slot);
  // Letters run a..z only: past z the unlettered picture is taken.
  if (a % 100 <= 25) slot = LoadTexture(EndingPictureName(a, true).c_str());
  if (slot == nullptr) slot = LoadTexture(EndingPictureName(a, false).c_str());
  s.pictureVisible[0] = 1;
}

void CaptureStoryStage() {
  // No copy of the finished scene is taken yet: without a capture the dissolve draws nothing.
  Free(GetStoryTextures().capture);
}

// Puts the camera at the pan height with the eased angle at 0. A length below 1 stops any running
// pan and centres the camera.
void StartStoryPan(int frames) {
  StoryScriptState& s = GetStoryState();
  g_StoryCameraY = kPanHeight;
  s.panAngle = 0.0f;
  if (frames >= 1) {
    s.panLength = frames;
  } else {
    s.panLength = 0;
    g_CameraX = g_CameraY = 0;
  }
}

// Only the first zoom since zoomRan was cleared saves the fixed-zoom setting; later zooms leave
// that saved copy alone.
void StartStoryZoom(int frames) {
  StoryScriptState& s = GetStoryState();
  if (!s.zoomRan) {
    s.savedFixedZoomOn = g_FixedZoomOn;
    s.savedFixedZoom = g_FixedZoom;
    s.zoomRan = 1;
  }
  g_FixedZoomOn = 1;
  // A zoom of no frames takes its end value at once (no division by zero).
  s.zoomLength = frames;
  s.zoomRemaining = frames <= 0 ? 0.0f : 90.0f;
  // A timed zoom starts at 1.0, and a zoom of no frames starts at its end value, 1 - kZoomSpan.
  g_FixedZoom = 1.0f - SinDeg(90.0f - s.zoomRemaining) * kZoomSpan;
}

// Centres the camera at zoom and scale 1 and rebuilds its matrices from those values.
void ResetStoryCamera() {
  g_CameraX = g_CameraY = 0;
  g_CameraTargetX = g_CameraTargetY = 0;
  g_CameraZoom = g_CameraTargetZoom = 1.0f;
  g_CameraScale = 1.0f;
  BuildBattleCameraMatrices();
}

// Steps once per drawn frame: the pan first, then the zoom, then either a quake or a sway. A quake
// takes precedence over a sway.
void StepStoryCamera() {
  StoryScriptState& s = GetStoryState();
  const float ff = s.fastForward ? 128.0f : 1.0f;
  if (s.panLength > 0) {
    // The angle grows by 0.45 x frameCounter / panLength degrees per frame, so it speeds up as
    // frameCounter grows; for example frameCounter 10 with panLength 90 adds 0.05 degrees.
    s.panAngle = std::min(s.panAngle + 0.005f * static_cast<float>(s.frameCounter) * 90.0f /
                                           static_cast<float>(s.panLength) * ff,
                          90.0f);
    // The height eases from kPanHeight to 0 as 1 - sin(angle); at 30 degrees it is half the
    // starting height.
    g_StoryCameraY = FloatToInt32(static_cast<float>(kPanHeight) * (1.0f - SinDeg(s.panAngle)));
    if (s.panAngle >= 90.0f) s.panLength = 0, g_StoryCameraY = 0;
  }
  if (s.zoomLength > 0 && s.zoomRemaining > 0.0f) {
    // The zoom's remaining 90 degrees fall evenly over zoomLength frames; for example 45 frames
    // take 2 degrees each.
    s.zoomRemaining = std::max(s.zoomRemaining - 90.0f / static_cast<float>(s.zoomLength) * ff, 0.0f);
    g_FixedZoom = 1.0f - SinDeg(90.0f - s.zoomRemaining) * kZoomSpan;
  }
  if (s.quakeFrames > 0) {
    --s.quakeFrames;
    // The quake flips side every third frame, and g_BattleState[1] takes plus or minus the
    // amplitude; the last frame zeroes both.
    if (s.quakeCounter++ % 3 == 0) g_StorySwayOn ^= 1;
    g_BattleState[1] = g_StorySwayOn ? s.quakeAmplitude : -s.quakeAmplitude;
    if (s.quakeFrames == 0) g_BattleState[1] = 0, g_StorySwayOn = 0;
  } else if (s.swayOn) {
    // A sway grows its angle by 0.8 degrees per frame up to 90, or shrinks it while dying. The
    // offset follows the amplitude times the sine of that angle.
    s.swayAngle = s.swayDying ? std::max(s.swayAngle - 0.8f, 0.0f) : std::min(s.swayAngle + 0.8f, 90.0f);
    const float sn = SinDeg(s.swayAngle);
    g_BattleState[0] = FloatToInt32(static_cast<float>(s.swayAmplitude) * sn);
    // Flips come every 7 frames at angle 0 and every 2 frames at 90, so a full sway swings faster;
    // for example a sine of 0.5 gives a period of 4.
    const int period = static_cast<int>(5.0f - 5.0f * sn) + 2;
    if (++s.swayCounter >= period) {
      s.swayCounter = 0;
      g_StorySwayOn ^= 1;
    }
    if (s.swayDying && s.swayAngle <= 0.0f) s.swayOn = 0;
  } else {
    // With neither a quake nor a sway, the shake outputs and counters are zeroed on every frame.
    g_BattleState[0] = 0;
    g_StorySwayOn = 0;
    s.quakeCounter = s.swayCounter = 0;
  }
}

// kAll frees everything, including the band and the glyph sheets. Other releases keep each
// window's text picture as its spare and keep the band, and kScript also keeps the window texture.
void FreeStoryTextures(StoryTextureRelease release) {
  StoryTextures& tex = GetStoryTextures();
  for (int n = 0; n < kStoryWindows; ++n) {
    if (release == StoryTextureRelease::kAll) {
      Free(tex.text[n]);
      Free(tex.spareText[n]);
      tex.textRows[n] = 0;
    } else if (tex.text[n] != nullptr) {
      // A window holds one picture at a time, in use or set aside.
      Free(tex.spareText[n]);
      tex.spareText[n] = std::exchange(tex.text[n], nullptr);
    }
  }
  for (TextureHandle*& t : tex.face) Free(t);
  for (TextureHandle*& t : tex.faceAlt) Free(t);
  for (TextureHandle*& t : tex.name) Free(t);
  for (TextureHandle*& t : tex.ending) Free(t);
  Free(tex.picture);
  Free(tex.capture);
  if (release != StoryTextureRelease::kScript) Free(tex.window);
  if (release == StoryTextureRelease::kAll) {
    Free(tex.band);
    Free(tex.fontEx[0]);
    Free(tex.fontEx[1]);
  }
}

// Draws the upper band by the speaker window's style: style 0 spans the screen plainly, style 2
// has ornaments on both sides, and other styles have one ornament on the speaker's side, left for
// even and right for odd. Nothing is drawn while the lower band shows.
void DrawStoryBand() {
  StoryScriptState& s = GetStoryState();
  TextureHandle* band = GetStoryTextures().band;
  if (band == nullptr || s.lowerBand != 0) return;
  const bool fading = s.transMode == 50000 || s.transMode == 50001;
  if (s.speaker < 0) {
    // Without a speaker, the band shows only during a band fade, at its faded alpha.
    if (!fading || s.upperBand == 0) return;
    BandPiece(band, 0, 640, false, false, Grey(255, s.upperBand));
    return;
  }
  const uint32_t c = 0xFFFFFFFF;
  const int style = s.speaker < kStoryWindows ? s.windows[s.speaker].style : 0;
  if (style == 0) {
    BandPiece(band, 0, 640, false, false, c);
  } else if (style == 2) {
    BandPiece(band, 0, 64, false, false, c);
    BandPiece(band, 64, 160, true, false, c);
    BandPiece(band, 160, 480, false, false, c);
    BandPiece(band, 480, 576, true, true, c);
    BandPiece(band, 576, 640, false, false, c);
  } else if ((s.speaker & 1) == 0) {
    BandPiece(band, 0, 64, false, false, c);
    BandPiece(band, 64, 160, true, false, c);
    BandPiece(band, 160, 640, false, false, c);
  } else {
    BandPiece(band, 0, 480, false, false, c);
    BandPiece(band, 480, 576, true, true, c);
    BandPiece(band, 576, 640, false, false, c);
  }
}

// Stretches the band's first 32 columns across the screen from y 324, at the lower band's alpha.
void DrawStoryLowerBand() {
  StoryScriptState& s = GetStoryState();
  TextureHandle* band = GetStoryTextures().band;
  if (band == nullptr || !s.bandShown || s.lowerBand <= 0) return;
  DrawSprite(&g_MainDrawList, band, 0, 324, 640, 204, 0.0f, 0.0f, 32.0f, 204.0f, Grey(255, s.lowerBand), 0,
             716);
}

// Draws one frame of the story: steps the transition and draws its fade or dissolve. When drawing
// is on, it then draws the overlays, steps the camera, and draws the bands, stage, ending picture,
// faces and text, with layering set by priority numbers.
void DrawStoryScene() {
  StoryScriptState& s = GetStoryState();
  StoryTextures& tex = GetStoryTextures();
  if (s.transTimer != 0) StepStoryTransition();
  // The running transition's own drawing.
  const int t = s.transTimer;
  const int T = std::max(s.transTotal, 1);
  // In mode 30002 the stage picture, or black when there is none, goes from opaque to clear as t
  // runs out.
  if (s.transMode == 30002 && t > 0) {
    const int a = Share(255, t, T);
    if (s.stageShown == 1 && tex.picture != nullptr)
      FullScreenPicture(tex.picture, s.shakeX, s.shakeY, Grey(255, a), 256);
    else
      FullScreenRect(static_cast<uint32_t>(a) << 24, 256);
  } else if (s.transMode == 30012 && t > 0) {
    const int a = Share(255, t, T);
    // The dissolve shows the previous ending picture fading away over the new one.
    TextureHandle* previous =
        s.endingIndex == 0 || s.endingIndex == 1 ? tex.ending[s.endingIndex ^ 1] : nullptr;
    if (previous != nullptr)
      FullScreenPicture(previous, 0, 0, Grey(255, a), 257);
    else
      FullScreenRect(static_cast<uint32_t>(a) << 24, 257);
  } else if (s.transMode == 30010 && t > 0 && tex.capture != nullptr) {
    // The fade argument rises from 0 towards 1 as the dissolve runs.
    DrawFadeScreen(&g_MainDrawList, tex.capture, 0, 0, 640, 480, 0.0f, 0.0f, 640.0f, 480.0f, 0xFFFFFFFF, 0,
                   1.0f - static_cast<float>(t) / static_cast<float>(T), 271);
  }
  if (!s.drawingOn) return;
  // skipAlpha, from 0 to 1, becomes the alpha of the black overlay.
  if (s.skipFade != 0) FullScreenRect(static_cast<uint32_t>(s.skipAlpha * 255.0f) << 24, 726);
  if ((s.overlayColour >> 24) != 0) FullScreenRect(s.overlayColour, 726);
  // The camera steps only while drawing is on, so pans, zooms and quakes pause when it is off.
  StepStoryCamera();
  DrawStoryBand();
  DrawStoryLowerBand();
  // In the battle the battle's own drawing half steps the camera (the pan height included).
  if (g_SceneId != SCENE_BATTLE) BattleDrawCameraStep();
  if ((s.stageShown == 0 || s.stageShown == 1) && s.stageVisible) DrawStageBg(1);
  TextureHandle* ending = s.endingIndex == 0 || s.endingIndex == 1 ? tex.ending[s.endingIndex] : nullptr;
  if (s.pictureVisible[0] && ending != nullptr)
    FullScreenPicture(ending, s.shakeX, s.shakeY, 0xFFFFFFFF, 257);
  DrawFaces();
  DrawTexts();
}
