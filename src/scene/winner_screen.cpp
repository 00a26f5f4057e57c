// The winner screen: clock, particles, the winner's pictures, the quote walk and the voice.
#include "scene/winner_screen.h"

#include <algorithm>
#include <cstdio>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/GrpManager/grp_frame_targets.h"
#include "Dxtools/Text/fnt_font.h"
#include "Sound/soundproc.h"
#include "app/random.h"
#include "app/save_data.h"
#include "battle/chara_list.h"
#include "battle/round_flow.h"
#include "platform/gfx/gfx_types.h"
#include "scene/calc_ease.h"
#include "scene/online_match.h"
#include "scene/online_mode_manager.h"
#include "scene/stage_bg.h"
#include "scene/win_quotes.h"

using namespace vt::text;

namespace {

// The 2-byte unit code that WalkWinQuoteText treats as a line break: it sends x back to the start,
// moves y down kLineHeight, sets u back to 32 and moves the picture row down kRowHeight.
constexpr int kNewLine = 0x81A1;
// Screen pixels between quote lines. kRowHeight below is the matching step between rows of the
// quote picture, and the reading rows start at texel row 256.
constexpr int kLineHeight = 30;
constexpr int kRowHeight = 24;

// These values are written into g_DrawBlendMode for one draw only. kBlendMask is used only by the
// BandShape call in ComposeBackground.
constexpr uint8_t kBlendAlpha = 1;
constexpr uint8_t kBlendAdd = 2;
constexpr uint8_t kBlendMask = 6;
constexpr const char* kParts = ".\\grp\\win_qz\\";

// Element start times (seconds).
constexpr float kStart[kWinElementCount] = {0.0f, 0.0f, 0.4f, 1.2f, 1.6f, 1.7f, 1.7f, 1.6f, 2.5f};

WinnerScreenState g_Screen;
WinnerScreenParts g_Parts;
// Built once by LoadWinnerScreen. Each frame it is filled by ComposeBackground and then run into
// g_Parts.target and emptied by RenderBackground.
GrpDrawList g_List;  // the background's private list: 10 priorities

// Frees only a non-null handle but always nulls the pointer, so a second call on the same slot
// does nothing.
void FreeTex(TextureHandle*& t) {
  if (t) FreeTexture(t);
  t = nullptr;
}

// A missing picture is skipped: the draw list would show a null texture as a plain quad.
void DrawIf(TextureHandle* t, int x, int y, int w, int h, float sx, float sy, float sw, float sh, uint32_t c,
            int priority, GrpDrawList* list = nullptr, uint8_t blend = kBlendAlpha) {
  if (!t) return;
  // The global blend mode is saved and restored around the single DrawSprite, so other draws keep
  // their mode.
  const uint8_t b = g_DrawBlendMode;
  g_DrawBlendMode = blend;
  DrawSprite(list, t, x, y, w, h, sx, sy, sw, sh, c, 0, priority);
  g_DrawBlendMode = b;
}

// Passes left, right, left, right as the four corner colours. BandShape uses this for its
// horizontal fades from clear to solid.
void Rect(GrpDrawList* list, float x, float y, float w, float h, uint32_t left, uint32_t right, int priority,
          uint8_t blend = kBlendAlpha) {
  const uint8_t b = g_DrawBlendMode;
  g_DrawBlendMode = blend;
  DrawRect(list, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
           static_cast<int32_t>(h), left, right, left, right, priority);
  g_DrawBlendMode = b;
}

// Clamps the alpha into the top byte over white: Alpha(300) gives 0xFFFFFFFF and Alpha(-5) gives
// 0x00FFFFFF.
uint32_t Alpha(int a) { return (static_cast<uint32_t>(std::clamp(a, 0, 255)) << 24) | 0xFFFFFF; }
// Opacity 0..1 is scaled to 0..255 and truncated, keeping the low 24 bits of rgb: 0.5 gives alpha
// 0x7F.
uint32_t AlphaOf(float o, uint32_t rgb = 0xFFFFFF) {
  return (static_cast<uint32_t>(std::clamp(o, 0.0f, 1.0f) * 255.0f) << 24) | (rgb & 0xFFFFFF);
}
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The path is kParts followed by the name, cut to 95 characters by snprintf.
TextureHandle* LoadPart(const char* name) {
  char path[96];
  std::snprintf(path, sizeof path, "%s%s", kParts, name);
  return LoadTexture(path);
}

// The lit copy of a letter brightens over 0.4-0.7 s and fades over 0.7-1.0 s.
float LitLevel(float t) {
  // Worked values: t 0.55 gives (0.15 / 0.3) = 0.5 on the rise, and t 0.85 gives 1 - 0.5 = 0.5 on
  // the fade.
  if (t < 0.4f || t >= 1.0f) return 0.0f;
  return t < 0.7f ? (t - 0.4f) / 0.3f : 1.0f - (t - 0.7f) / 0.3f;
}

// A row of letters from a sheet: cells (-1 or 99 leave a gap), lit copies `litOffset` cells on.
void DrawLetterRow(TextureHandle* sheet, const int* cells, int count, int cellW, int cellH, int perRow,
                   int litOffset, float x0, float step, float baseY, float dy, float slide, float t) {
  // The lit level depends only on t, so every letter's lit copy pulses together. Each letter's own
  // drop and opacity come from PlaceWinnerLetter.
  const float lit = LitLevel(t);
  for (int k = 0; k < count; ++k) {
    const WinnerLetter l = PlaceWinnerLetter(t, k, baseY, dy);
    if (l.o <= 0.0f || cells[k] < 0 || cells[k] == 99) continue;
    const int x = static_cast<int>(x0 + step * static_cast<float>(k) + slide);
    for (int copy = 0; copy < 2; ++copy) {
      // A cell maps to texels as (cell % perRow * cellW, cell / perRow * cellH). On the letters
      // sheet (3 per row, 72 x 48), cell 4 is at (72, 48) and its lit copy 10 is at (72, 144).
      const int cell = cells[k] + copy * litOffset;
      const float a = copy ? l.o * lit : l.o;
      if (a <= 0.0f) continue;
      DrawIf(sheet, x, static_cast<int>(l.y), cellW, cellH, static_cast<float>(cell % perRow * cellW),
             static_cast<float>(cell / perRow * cellH), static_cast<float>(cellW), static_cast<float>(cellH),
             AlphaOf(a), 572);
    }
  }
}

// Digits of 20 x 28 texels from (196 + 20 d, 202), 14 apart, centred on x.
void DrawNumberSprites(TextureHandle* sheet, uint32_t value, int centreX, int y, int priority, bool suffix) {
  char digits[16];
  // Example: value 120 gives n 3 and width 42, so the first digit starts 21 left of centreX.
  // Digits are 20 wide but step 14, so neighbours overlap by 6.
  const int n = std::snprintf(digits, sizeof digits, "%u", value);
  const int width = 14 * n + (suffix ? 14 : 0);
  int left = centreX - static_cast<int>(static_cast<float>(width) * 0.5f);
  for (int i = 0; i < n; ++i, left += 14)
    DrawIf(sheet, left, y - 4, 20, 28, static_cast<float>(196 + 20 * (digits[i] - '0')), 202, 20, 28,
           Alpha(255), priority);
  // The suffix cell at u 396 is the cell after digit 9 (196 + 20 * 10).
  if (suffix) DrawIf(sheet, left, y - 4, 20, 28, 396, 202, 20, 28, Alpha(255), priority);
}

void DrawLetters(const WinnerScreenState& s) {
  const float t = s.t;
  // The slide ramps over t 0.8..1.3 through CalcEase. The "WINNER" row moves left by it and the
  // label row moves right by it.
  const float p = Clamp01((t - 0.8f) / 0.5f);
  const float slide = 512.0f * CalcEase(2, p);
  static const int kWinner[6] = {0, 1, 2, 2, 3, 4};
  DrawLetterRow(g_Parts.letters, kWinner, 6, 72, 48, 3, 6, 48, 46, 160, -32, -slide, t);
  static const int kSide[3][7] = {{0, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}, {99, 99, 99, 16, 17, 18, -1}};
  // labelSide is clamped so that kSide and the plate row in DrawCharacter stay in range.
  const int side = std::clamp(s.labelSide, 0, 2);
  // Side 2 draws only 6 cells, and its first three are gaps, so only cells 16..18 show.
  DrawLetterRow(g_Parts.labels, kSide[side], side == 2 ? 6 : 7, 64, 80, 8, 8, 208, 56, 208, 32, slide, t);
}

void DrawLight(float a) {
  if (!g_Parts.light || a <= 0.0f) return;
  // Over a light clock of 0..0.6 s the width eases from 320 down to 0 while the height grows from
  // 0 toward 1920, centred on (480, 240).
  const float w = 320.0f * (1.0f - CalcEase(2, Clamp01(a / 0.6f)));
  const float h = 6.0f * 320.0f * CalcEase(1, Clamp01(a / 0.6f));
  const DxTexture* dx = g_Parts.light->dx;
  // The source is the texture's used size, or 64 x 256 when it has no dx data.
  const float sw = dx ? static_cast<float>(dx->usedWidth) : 64.0f,
              sh = dx ? static_cast<float>(dx->usedHeight) : 256.0f;
  // Once the width falls under 1 pixel (at 0.6 s), the light is no longer drawn.
  if (w < 1.0f || h < 1.0f) return;
  DrawIf(g_Parts.light, static_cast<int>(480.0f - w / 2), static_cast<int>(240.0f - h / 2),
         static_cast<int>(w), static_cast<int>(h), 0, 0, sw, sh, Alpha(255), 572);
}

void DrawBands(float clock, float t) {
  // First phase, over the band clock 0..0.5: the band runs from x 640 to -512 with a black block
  // following at its right edge.
  const float a = clock / 0.5f;
  if (a > 0.0f && a < 1.0f) {
    const float x = 640.0f - 1152.0f * a;
    DrawIf(g_Parts.band, static_cast<int>(x), 324, 512, 144, 0, 0, 512, 128, Alpha(255), 572);
    Rect(nullptr, x + 512.0f, 324, 640, 144, 0xFF000000u, 0xFF000000u, 572);
  }
  // Second phase, from 0.48 s: a mirrored band (negative source width) is led by a black block and
  // moves from 0 to -1152 over 0.5 s. For example, clock 0.73 gives b 0.5 and x -576.
  if (clock >= 0.48f) {
    const float b = Clamp01((clock - 0.48f) / 0.5f);
    const float x = -1152.0f * b;
    Rect(nullptr, x, 324, 640, 144, 0xFF000000u, 0xFF000000u, 572);
    DrawIf(g_Parts.band, static_cast<int>(x + 640.0f), 324, 512, 144, 512, 0, -512, 128, Alpha(255), 572);
    DrawIf(g_Parts.lines, 0, 328, 640, 8, 0, 0, 512, 8, Alpha(255), 572);
    // A negative source height flips the lower edge line vertically.
    DrawIf(g_Parts.lines, 0, 456, 640, 8, 0, 8, 512, -8, Alpha(255), 572);
    // Two bloom passes, modes 3 then 1, cover the strip y 324..468 with strength b.
    for (const int mode : {3, 1}) {
      BloomPass pass{};
      pass.mode = mode;
      pass.x = 0, pass.y = 324, pass.w = 640, pass.h = 144;
      pass.shift = 1.0f;
      pass.value = b;
      pass.colour = 0xFFFFFFFFu;
      pass.list = &g_MainDrawList;
      pass.priority = 572;
      DrawBloomPass(pass);
    }
  }
  // A thin line at y 28 fades in over the second after t 2.2, and AlphaOf clamps it at full.
  if (t >= 2.2f) Rect(nullptr, 0, 28, 640, 2, AlphaOf(t - 2.2f), AlphaOf(t - 2.2f), 572);
}

// The white band at x 480: a core w wide with gradient edges w / 4 wide on both sides.
void BandShape(GrpDrawList* list, float w, uint32_t rgb, float alpha, int priority, uint8_t blend) {
  // Example: w 192 gives e 48 and left 384. The core spans 384..576 and the fades span 336..384
  // and 576..624.
  const float e = w / 4.0f, left = 480.0f - w / 2.0f;
  const uint32_t solid = AlphaOf(alpha, rgb), clear = AlphaOf(0.0f, rgb);
  Rect(list, left - e, 0, e, 480, clear, solid, priority, blend);
  Rect(list, left, 0, w, 480, solid, solid, priority, blend);
  Rect(list, left + w, 0, e, 480, solid, clear, priority, blend);
}

// The background composition, queued into the private list.
void ComposeBackground(const WinnerScreenState& s, float clock, float charaClock) {
  // One hold of the recursive lock covers the reset and every queued command, so RenderBackground
  // never runs a half-built list.
  std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
  ResetDrawList(&g_List);
  const float c = Clamp01(clock / 0.3f);
  // The band width eases out to 192 over 0.3 s: at clock 0.15, c is 0.5 and w is 144.
  const float w = 192.0f * (1.0f - (1.0f - c) * (1.0f - c));
  // The mask draws last and erases the coverage of everything under it where its alpha is high:
  // the band's column stays open onto the screen below the target. (Drawn first, as the order of
  // priorities might suggest otherwise, it would erase nothing.)
  BandShape(&g_List, w, 0x000000, 1.0f, 9, kBlendMask);
  const float c6 = Clamp01(charaClock / 0.6f), c35 = Clamp01(charaClock / 3.5f);
  if (!s.drawKind && s.t >= kStart[kWinChara]) {
    // The red picture comes in from x -384 and settles at 128. At a character clock of 0.6 it has
    // reached about 106 (96 + 32 * 0.314).
    const float x = 320.0f - 128.0f - 96.0f - 480.0f * (1.0f - c6) * (1.0f - c6) +
                    32.0f * (1.0f - (1.0f - c35) * (1.0f - c35));
    DrawIf(s.charaRed, static_cast<int>(x), 0, 256, 480, 0, 0, 256, 480, Alpha(255), 7, &g_List, kBlendAdd);
  }
  // Within a priority the command queued last draws first: the particles go in before the waves
  // so that they show over them.
  for (const WinnerScreenParticle& p : s.particles)
    DrawIf(g_Parts.spell, static_cast<int>(p.x), static_cast<int>(p.y), 512, 32, 0,
           static_cast<float>(p.row * 32), 512, 32, Alpha(128), 5, &g_List);
  // Layer 0 moves 1 pixel per frame and layer 1 half that speed, both wrapping at 800.
  const float scroll[2] = {static_cast<float>(s.frames % 800), static_cast<float>(s.frames % 1600) * 0.5f};
  const int y[2] = {64, 160}, h[2] = {320, 160};
  const float sh[2] = {256, 128};
  // Two copies 800 apart tile each layer with no gap: at scroll 300 they sit at -300 and 500.
  for (int layer = 0; layer < 2; ++layer)
    for (int copy = 0; copy < 2; ++copy)
      DrawIf(g_Parts.wave[layer], static_cast<int>(-scroll[layer] + 800.0f * copy), y[layer], 800, h[layer],
             0, 0, 512, sh[layer], Alpha(255), 5, &g_List);
}

void RenderBackground() {
  TextureHandle* target = g_Parts.target;
  // Without a created list there is nothing to run or reset.
  if (!g_List.slots) return;
  // The device lock is taken before the list lock. All three targets are saved, and the picture
  // target is bound alone so slots 1 and 2 get nothing.
  if (g_D3DDevice && target) {
    auto device = LockD3DDevice();
    std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
    D3DSurface* saved[3];
    SaveRenderTargets(saved);
    g_D3DDevice->SetRenderTarget(0, HandleTexture(target));
    g_D3DDevice->SetRenderTarget(1, nullptr);
    g_D3DDevice->SetRenderTarget(2, nullptr);
    // The frame's clear: transparent, so that the stage shows wherever nothing covers it.
    g_D3DDevice->Clear(vt::gfx::CLEAR_TARGET, 0x00000000u, 1.0f, 0);
    RunDrawList(&g_List);
    RestoreRenderTargets(saved);
    ReleaseRenderTargets(saved);
  }
  // The list is emptied whether or not it ran, so commands never carry over into the next frame.
  std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
  ResetDrawList(&g_List);
}

void DrawBackground(const WinnerScreenState& s, float clock) {
  // For a draw, the background clock starts at 0 and nothing is skipped. Otherwise the background
  // waits for its start time.
  if (s.t < kStart[kWinBackground] && !s.drawKind) return;
  const float c = Clamp01(clock / 0.3f);
  const float w = 192.0f * (1.0f - (1.0f - c) * (1.0f - c));
  // The white band at priority 567 widens over 0.3 s while fading out over 0.6 s.
  const float fade = 1.0f - Clamp01(clock / 0.6f);
  if (fade > 0.0f && w > 0.0f) BandShape(nullptr, w, 0xFFFFFF, fade, 567, kBlendAlpha);
  ComposeBackground(s, clock, WinnerElementClock(kWinChara, s.t, s.drawKind));
  RenderBackground();
  // The composed target fades in over 0.7 s at priority 562, under the 572 layer of the other
  // parts.
  DrawIf(g_Parts.target, 0, 0, 640, 480, 0, 0, 640, 480, AlphaOf(clock / 0.7f), 562);
}

void DrawCharacter(const WinnerScreenState& s, float clock) {
  if (s.t < kStart[kWinChara]) return;
  const float c6 = Clamp01(clock / 0.6f), c35 = Clamp01(clock / 3.5f);
  // The base position is 120 (320 - 128 - 72), with one eased entry term over 0.6 s and one eased
  // drift over 3.5 s.
  const int x =
      static_cast<int>(320.0f - 128.0f - 72.0f - 512.0f * CalcEase(2, 1.0f - c6) + 72.0f * CalcEase(1, c35));
  const DxTexture* dx = s.chara ? s.chara->dx : nullptr;
  // The sprite's size is the texture's used size, or 256 x 480 without dx data.
  const int w = dx ? dx->usedWidth : 256, h = dx ? dx->usedHeight : 480;
  DrawIf(s.chara, x, 0, w, h, 0, 0, static_cast<float>(w), static_cast<float>(h), Alpha(255), 569);
  const float e = Clamp01(clock / 0.4f);
  // At clock 0, in is 1, so the caption starts at x -240 and the name at 624. Both reach 16 and
  // 368 at 0.4 s.
  const float in = (1.0f - e) * (1.0f - e);
  const int capX = static_cast<int>(16.0f - 256.0f * in);
  DrawIf(g_Parts.plates, capX, 28, 128, 32, 0, 0, 128, 32, Alpha(255), 572);
  // Rows 1..3 pick the player plate, while row 0 is the caption drawn just before it.
  const int row = std::clamp(s.labelSide, 0, 2) + 1;
  DrawIf(g_Parts.plates, capX + 80, 28, 128, 32, 0, static_cast<float>(row * 32), 128, 32, Alpha(255), 572);
  DrawIf(s.name, static_cast<int>(368.0f + 256.0f * in), 298, 256, 32, 0, 0, 256, 32, Alpha(255), 572);
}

void DrawRankPlates(float clock) {
  if (!WinnerRankPlatesShown()) return;
  CSteamNetSeqMatchResult& seq = GetNetMatchResultSeq();
  const float e = Clamp01(clock / 0.4f);
  // The plate opens from y 157 until it spans 81..233: top and bottom slices 16 high, the middle
  // stretched between them.
  const float top = 157.0f - 76.0f * e, bottom = 157.0f + 76.0f * e;
  // The left and right plates, one per side of the result rows.
  const int xs[2] = {29, 411};
  // The plate sheet is the online-mode manager's, borrowed for the draw.
  TextureHandle* const plate = GetOnlineModeManager().PlateTexture();
  for (int side = 0; side < 2; ++side) {
    const int x = xs[side];
    DrawIf(plate, x, static_cast<int>(top) - 16, 200, 16, 0, 0, 200, 16, Alpha(255), 572);
    if (bottom - top >= 1.0f)
      DrawIf(plate, x, static_cast<int>(top), 200, static_cast<int>(bottom - top), 0, 16, 200, 16, Alpha(255),
             572);
    DrawIf(plate, x, static_cast<int>(bottom), 200, 16, 0, 32, 200, 16, Alpha(255), 572);
    // Names, bars and points appear only once the plate is fully open (e reaches 1).
    if (e < 1.0f) continue;
    DrawIf(seq.NameTexture(side), x - 25, 97, 256, 32, 0, 0, 256, 32, Alpha(255), 573);
    // The bars' cells sit beside the ranking board's row halves, which the sheet also holds.
    for (int bar = 0; bar < 3; ++bar)
      DrawIf(plate, x + 25, 136 + 10 * bar, 150, 8, 320, static_cast<float>(64 + 16 * bar), 150, 10,
             Alpha(255), 573);
    // The points are centred on the plate's middle, x + 100.
    DrawNumberSprites(plate, seq.ResultRows().rows[side].points, x + 100, 166, 574, false);
  }
}

void DrawStageUnder() {
  // The simple-draw flag is set even when the stage is then skipped because a screen flash is
  // showing.
  g_StageBgSimpleDraw = 1;
  if (g_ScreenFlashAlpha > 0) return;
  DrawStageBg(0);
}

}  // namespace

WinnerScreenState& GetWinnerScreen() { return g_Screen; }
WinnerScreenParts& GetWinnerScreenParts() { return g_Parts; }

// Example: kWinChara starts at 1.7, so t 2.0 gives 0.3, or 2.0 for a draw. An element index out of
// range gives 0.
float WinnerElementClock(int element, float t, int drawKind) {
  if (element < 0 || element >= kWinElementCount) return 0.0f;
  const float start = drawKind ? 0.0f : kStart[element];
  return t > start ? t - start : 0.0f;
}

WinnerLetter PlaceWinnerLetter(float t, int k, float baseY, float dy) {
  // Each letter starts from where the one before it stands, so they land one after another.
  WinnerLetter l;
  float y = baseY;
  for (int i = 0; i <= k; ++i) {
    // Letter i starts 0.05 s after the one before it and takes 0.1 s. The opacity that remains
    // after the loop is letter k's.
    const float o = std::min((t - 0.05f * static_cast<float>(i)) / 0.1f, 1.0f);
    const float d = o > 0.0f ? 1.0f - o * o : 1.0f;
    // Example: t 0.1, k 1, baseY 160, dy -32. Letter 0 has o 1 and d 0; letter 1 has o 0.5 and d
    // 0.75. That gives y 136 and opacity 0.5.
    y += dy * d;
    l.o = o;
  }
  l.y = y;
  // Before a letter starts its o is negative, so it is raised to 0, which DrawLetterRow skips.
  l.o = std::max(l.o, 0.0f);
  return l;
}

bool WinnerRankPlatesShown() {
  // Only an online rank match shows them; offline the net mode is 0.
  const int32_t mode = GetOnlineModeManager().NetMode();
  return mode == 13 || mode == 15;
}

QuoteWalk WalkWinQuoteText(std::string_view walk, int n, int x, int y, bool english, const FntFont* font,
                           int jpnWidth) {
  QuoteWalk w;
  // With no frames counted there is nothing due, and result stays 0.
  if (n == 0) return w;
  if (walk.empty()) {
    w.result = 1;
    return w;
  }
  int sx = x, sy = y, u = 32, v = 0;
  // Unit j is bytes 2j and 2j + 1. Units are due while j <= n / 2, so one new unit comes every two
  // frames.
  for (size_t j = 0;; ++j) {
    const size_t at = j * 2;
    // The end of the text, or a lone byte before it: the walk is over.
    if (at + 1 >= walk.size() || walk[at] == '\0' || walk[at + 1] == '\0') {
      // At the end, a line that holds units counts as complete, so its reading is drawn whole.
      if (w.partialUnits > 0) ++w.completeLines;
      w.partialUnits = 0;
      w.result = 1;
      return w;
    }
    if (n / 2 < static_cast<int>(j)) return w;
    QuoteUnit q;
    q.code =
        static_cast<uint16_t>((static_cast<uint8_t>(walk[at]) << 8) | static_cast<uint8_t>(walk[at + 1]));
    // A unit fades in 8 alpha per frame: at n 10, unit 0 has alpha 80, unit 4 has 16 and unit 5
    // has 0.
    q.alpha = std::min((n - 2 * static_cast<int>(j)) * 8, 255);
    q.x = sx;
    q.y = sy;
    q.u = u;
    q.v = v;
    if (q.code == kNewLine) {
      sx = x;
      sy += kLineHeight;
      u = 32;
      v += kRowHeight;
      // A break counts as a complete line only once its own alpha is above 0.
      if (q.alpha != 0) ++w.completeLines;
      w.partialUnits = 0;
      w.units.push_back(q);
      continue;
    }
    if (english) {
      const char unit[3] = {walk[at], walk[at + 1], '\0'};
      q.ws = font ? GetFntGlyphWidth(font, unit) : 24;
      // English: the source width is the font's glyph width (24 with no font), and the screen
      // width is 80% of it, truncated. A source of 20 gives 16 on screen.
      q.wd = static_cast<int>(static_cast<float>(q.ws) * 0.8f);
    } else {
      q.ws = 24;
      q.wd = jpnWidth;
    }
    w.units.push_back(q);
    ++w.partialUnits;
    // The screen x advances by the drawn width, and the picture u advances by the source width.
    sx += q.wd;
    u += q.ws;
  }
}

void MakeWinQuoteText(std::string_view text) {
  WinnerScreenState& s = g_Screen;
  // The old picture is freed first, so replacing the quote does not keep two pictures.
  FreeTex(s.quotePicture);
  s.quoteText = std::string(text);
  // The walk runs over the text without markup, while the picture is rendered from the marked-up
  // text.
  s.walkText = StripMessageMarkup(s.quoteText.c_str(), 2);
  const bool english = MessageLanguageIsEnglish();
  const FntFont* font = g_StoryFonts[english ? 3 : 0];
  const FntFont* ruby = g_StoryFonts[1];
  // Without text or font the picture stays null, and DrawWinQuoteUnits then draws only the icons.
  if (!s.quoteText.empty() && font)
    s.quotePicture = RenderMessageTexture(32, 512, s.quoteText.c_str(), font, ruby);
}

void LoadWinnerScreen(int drawKind) {
  WinnerScreenState& s = g_Screen;
  // Only the clocks and the quote and voice flags are reset. labelSide, character, picture and
  // voice stay as the caller set them.
  s.drawKind = drawKind;
  s.frames = 0;
  s.t = 0.0f;
  s.quoteStarted = 0;
  s.quoteFrames = 0;
  s.voiceStarted = 0;
  WinnerScreenParts& p = g_Parts;
  // Freeing before each load keeps repeated loads from holding old textures.
  for (TextureHandle** t : {&p.letters, &p.labels, &p.light, &p.plates, &p.spell, &p.wave[0], &p.wave[1],
                            &p.band, &p.lines, &p.icons})
    FreeTex(*t);
  p.letters = LoadPart("win_font00");
  p.labels = LoadPart("win_font01");
  p.light = LoadPart("win_light00");
  p.plates = LoadPart("win_player00");
  p.spell = LoadPart("win_spell00");
  p.wave[0] = LoadPart("win_wave00");
  p.wave[1] = LoadPart("win_wave00");
  p.band = LoadPart("win_win01");
  p.lines = LoadPart("win_win02");
  p.icons = LoadTexture(MessageLanguageIsEnglish() ? ".\\grp\\FontEx00_eng" : ".\\grp\\FontEx00");
  // The list (10 priorities, 100 commands) and the target are created once and kept across loads,
  // until FreeWinnerScreenTarget.
  if (!g_List.slots) {
    CreateDrawList(&g_List, 10, 100);
    GrowDrawCommandPool(&g_List, 100);
  }
  if (!p.target && g_D3DDevice) {
    auto device = LockD3DDevice();
    p.target = CreateRenderTargetTexture(640, 480, vt::gfx::FMT_A8R8G8B8);
  }
  FreeTex(s.chara);
  FreeTex(s.charaRed);
  FreeTex(s.name);
  // Pictures only for a character the list holds: its number names the files.
  if (!drawKind && GetCharaListEntry(s.character)) {
    char path[96];
    // Example: character 3 with picture 1 names win_chara_0301, and the name file is win_name03.
    std::snprintf(path, sizeof path, ".\\grp\\win_qz\\win_chara\\win_chara_%02d%02d", s.character, s.picture);
    s.chara = LoadTexture(path);
    std::snprintf(path, sizeof path, ".\\grp\\win_qz\\win_chara_red\\win_charaR_%02d%02d", s.character,
                  s.picture);
    s.charaRed = LoadTexture(path);
    std::snprintf(path, sizeof path, ".\\grp\\win_qz\\win_name\\win_name%02d", s.character);
    s.name = LoadTexture(path);
  }
  for (WinnerScreenParticle& q : s.particles) {
    // Start positions come from random stream 1: x from the draw value % 640 minus 128, y from %
    // 460 plus 10, row from % 4.
    q.x = static_cast<float>(RandStreamNext(1) % 640 - 128);
    q.y = static_cast<float>(RandStreamNext(1) % 460 + 10);
    q.speed = static_cast<float>(RandStreamNext(1)) * (1.0f / 2147483648.0f) + 0.2f;
    q.row = RandStreamNext(1) % 4;
  }
  StopBgm();
  // The BGM is started only when loading it succeeds.
  if (LoadBgm(98)) StartBgm();
}

void UpdateWinnerScreen() {
  WinnerScreenState& s = g_Screen;
  for (WinnerScreenParticle& p : s.particles) {
    // A particle moves left by its speed each frame. Once its 512-wide strip is wholly past the
    // left edge, it comes back at x 640 with a new y, row and speed from the common random
    // functions.
    p.x -= p.speed;
    if (p.x < -512.0f) {
      p.x = 640.0f;
      p.y = static_cast<float>(RandInt(460) + 10);
      p.row = RandInt(4);
      p.speed = static_cast<float>(RandFloat()) + 0.2f;
    }
  }
  // The test reads t from the previous frame. frames 150 gives exactly 2.5, which is not past the
  // threshold, so the flag is set on the update after frames reaches 151.
  if (s.t > 2.5f) s.quoteStarted = 1;
  ++s.frames;
  s.t = static_cast<float>(s.frames) / 60.0f;
}

void DrawWinnerScreen() {
  WinnerScreenState& s = g_Screen;
  // The captured battle picture fades out over the first half second.
  if (g_CaptureTarget) {
    // Example: t 0.25 gives 255 - 127 = 128.
    const int a = 255 - static_cast<int>(std::min(s.t / 0.5f, 1.0f) * 255.0f);
    if (a > 0) DrawSprite(nullptr, g_CaptureTarget, 0, 0, 640, 480, 0, 0, 640, 480, Alpha(a), 0, 210);
  }
  const auto clock = [&s](int e) { return WinnerElementClock(e, s.t, s.drawKind); };
  DrawBackground(s, clock(kWinBackground));
  if (s.drawKind) return;  // a draw shows the background alone
  DrawLetters(s);
  if (s.t >= kStart[kWinLight]) DrawLight(clock(kWinLight));
  if (s.t >= kStart[kWinBand]) DrawBands(clock(kWinBand), s.t);
  DrawCharacter(s, clock(kWinChara));
  // The rank plates use the character's clock for their opening.
  if (s.t >= kStart[kWinRank]) DrawRankPlates(clock(kWinChara));
}

int StartWinnerVoice() {
  WinnerScreenState& s = g_Screen;
  // The voice starts once per load, because LoadWinnerScreen resets voiceStarted.
  if (s.voiceStarted) return 0;
  s.voiceStarted = 1;
  // The attract sound's mute rule (BackgroundSound off, or no options) silences the voice too.
  const bool muted = ApplyMuteRule(0) == kSilentVolume;
  const int32_t v = WinnerVoiceVolume(g_BgmVolume, muted);
  // The BGM volume is set even when there is no voice name to play.
  if (g_BgmStream) g_BgmStream->SetVolume(v);
  if (s.voice.empty()) return 0;
  const std::string path = ".\\se\\windemo_se\\" + s.voice;
  // Returns PlayVoiceStream's result, and 0 when no voice is named.
  return PlayVoiceStream(path.c_str());
}

void DrawWinQuoteUnits(const QuoteWalk& w, int x, int y) {
  WinnerScreenState& s = g_Screen;
  static const int kIcons[5][2] = {{0, 0}, {0, 32}, {64, 0}, {64, 32}, {64, 64}};
  // Sums the screen widths since the last break, counting units still at alpha 0. The partial
  // reading therefore reaches as far as every due unit.
  int partialWidth = 0;
  for (const QuoteUnit& q : w.units) {
    if (q.code == kNewLine) {
      partialWidth = 0;
      continue;
    }
    partialWidth += q.wd;
    if (q.alpha == 0) continue;
    // Codes 0x8740..0x8744 index the five cells of kIcons, and 0x81DD uses the cell at (0, 64)
    // stretched to the unit's width.
    if (q.code >= 0x8740 && q.code <= 0x8744) {
      // Right edge at the end of the glyph box, 4 px above the glyph top.
      const int* at = kIcons[q.code - 0x8740];
      DrawIf(g_Parts.icons, q.x + q.wd - 64, q.y - 4, 64, 32, static_cast<float>(at[0]),
             static_cast<float>(at[1]), 64, 32, Alpha(q.alpha), 777);
    } else if (q.code == 0x81DD) {
      DrawIf(g_Parts.icons, q.x, q.y, q.wd, 22, 0, 64, 32, 32, Alpha(q.alpha), 777);
    } else if (s.quotePicture) {
      // The shadow has black colour bits and only the unit's alpha. It is offset 1 pixel down and
      // right at 776, under the glyph at 777.
      DrawSprite(nullptr, s.quotePicture, q.x + 1, q.y + 1, q.wd, 22, q.u, q.v, q.ws, 24,
                 static_cast<uint32_t>(q.alpha) << 24, 0, 776);
      DrawSprite(nullptr, s.quotePicture, q.x, q.y, q.wd, 22, q.u, q.v, q.ws, 24, Alpha(q.alpha), 0, 777);
    }
  }
  if (!s.quotePicture) return;
  // The readings: each complete line's row whole, the line being written as wide as its units.
  for (int i = 0; i < w.completeLines; ++i)
    DrawSprite(nullptr, s.quotePicture, x - 32, y + kLineHeight * i - 7, 1024, 22, 0,
               static_cast<float>(256 + kRowHeight * i), 1024, 24, Alpha(255), 0, 777);
  if (w.partialUnits > 0 && partialWidth > 0) {
    const int i = w.completeLines;
    DrawSprite(nullptr, s.quotePicture, x - 32, y + kLineHeight * i - 7, partialWidth, 22, 0,
               static_cast<float>(256 + kRowHeight * i), static_cast<float>(partialWidth), 24, Alpha(255), 0,
               777);
  }
}

int UpdateDrawWinnerScreen(int kind, int gate) {
  WinnerScreenState& s = g_Screen;
  // Kind 2 neither updates nor draws.
  if (kind == 2) return 1;
  // The gate only stops the clock and the quote counter; drawing still happens on every call.
  if (gate) UpdateWinnerScreen();
  DrawStageUnder();
  DrawWinnerScreen();
  // Any kind other than 0 (a draw) returns 1 after drawing, with no quote.
  if (kind != 0) return 1;
  if (!s.quoteStarted) return 0;
  if (gate) ++s.quoteFrames;
  StartWinnerVoice();
  // The quote is always drawn: nothing sets the arcade variant that would hide it.
  const bool english = MessageLanguageIsEnglish();
  const int x = english ? 60 : 80, y = english ? 338 : 342;
  const QuoteWalk w =
      WalkWinQuoteText(s.walkText, s.quoteFrames, x, y, english, g_StoryFonts[english ? 3 : 0]);
  DrawWinQuoteUnits(w, x, y);
  return w.result;
}

void FreeWinnerScreenParts() {
  WinnerScreenState& s = g_Screen;
  WinnerScreenParts& p = g_Parts;
  // The render target and the draw list are left to FreeWinnerScreenTarget. The voice name is not
  // cleared here.
  for (TextureHandle** t : {&p.letters, &p.labels, &p.light, &p.plates, &p.spell, &p.wave[0], &p.wave[1],
                            &p.band, &p.lines, &p.icons})
    FreeTex(*t);
  FreeTex(s.chara);
  FreeTex(s.charaRed);
  FreeTex(s.name);
  FreeTex(s.quotePicture);
  s.quoteText.clear();
  s.walkText.clear();
}

void FreeWinnerScreenTarget() {
  // The list is destroyed under its lock and the target is freed under the device lock, matching
  // how LoadWinnerScreen took the locks to create them.
  if (g_List.slots) {
    std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
    DestroyDrawList(&g_List);
  }
  if (g_Parts.target) {
    auto device = LockD3DDevice();
    FreeTex(g_Parts.target);
  }
}
