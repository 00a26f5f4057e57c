// The network menu's sample pictures under .\grp\net_vs_select\: the background drawn behind
// every online menu screen, the UI atlas of the room list and room screens, and the ranking
// board's cursor bar sheet (the board's other parts are the rank plate sheet of the winner data).
#include <cstdio>
#include <memory>
#include <string>

#include "canvas.h"
#include "glyph_cell.h"
#include "mkdata.h"
#include "platform/glyph/glyph_source.h"

namespace gen_net_menu {
namespace {

using mkdata::Canvas;
using mkdata::Rgb8;
using mkdata::Rgba;

constexpr const char* kFolder = "grp/net_vs_select/";

// A calm dark backdrop: a deep blue gradient, a darker band behind the titles, two faint panels
// where the menus sit and a soft vignette, so white text stays the brightest thing on screen.
Canvas Background() {
  Canvas c(640, 480, Rgb8(0, 0, 0));
  c.VerticalGradient(0, 479, Rgb8(16, 22, 40), Rgb8(6, 8, 16));
  c.Glow(480, 150, 360, Rgb8(40, 60, 110, 0.35f));
  c.Rect(0, 58, 640, 44, Rgb8(0, 0, 0, 0.35f), 2);
  c.Rect(0, 100, 640, 1, Rgb8(90, 110, 160, 0.5f));
  c.Rect(24, 112, 592, 270, Rgb8(30, 40, 66, 0.35f), 6);
  c.Rect(24, 112, 592, 1, Rgb8(90, 110, 160, 0.35f));
  c.Rect(24, 381, 592, 1, Rgb8(90, 110, 160, 0.35f));
  c.Rect(0, 392, 640, 80, Rgb8(0, 0, 0, 0.3f), 8);
  for (int i = 0; i < 8; ++i)
    c.Line(400.0f + 40 * i, 480, 560.0f + 40 * i, 0, 1.0f, Rgb8(70, 90, 140, 0.08f));
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const float dx = (x - 320) / 320.0f, dy = (y - 240) / 240.0f;
      const float k = 0.45f * (dx * dx + dy * dy) / 2.0f;
      c.Blend(x, y, Rgb8(0, 0, 0), k);
    }
  return c;
}

// A framed cell with a label centred in it.
// `textWidth` (0: the whole cell) is the part the label is centred in, `textLeft` pixels in, for
// cells that another one drawn over them covers in part.
bool Cell(Canvas& c, vt::glyph::GlyphFace& face, int x, int y, int w, int h, const Rgba& fill,
          const char* text, int textWidth = 0, int textLeft = 0) {
  c.Rect(x, y, w, h, Rgb8(150, 170, 220, 0.9f));
  c.Rect(x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f, fill);
  return text[0] == '\0' || mkdata::PaintText(c, face, text, x + textLeft, y + (h - 16) / 2 + 1,
                                              textWidth > 0 ? textWidth : w - textLeft, 16, 1);
}

// A connection strength icon: `bars` of four rising bars lit, in a 22 x 24 box.
void Bars(Canvas& c, int x, int y, int bars) {
  for (int b = 0; b < 4; ++b) {
    const float h = 5.0f + 4 * b;
    c.Rect(x + 3.0f + 4 * b, y + 21 - h, 3, h, b < bars ? Rgb8(120, 230, 140) : Rgb8(70, 80, 100));
  }
}

// The UI atlas (512 x 256):
//   column heads: six 94 x 24 pieces at (0|94|188, 0|24) and the left part (282, 0, 180, 24), each
//   framed without the strip the next piece shares;
//   room bar halves 320 x 30 at rows 48 and 78, selected halves at rows 108 and 138;
//   digits 14 x 22 at (320 + 14 d, 48), separator (460, 48), slash (474, 48);
//   rotation icons (320 + 22 v, 70), skill icons (386 + 22 v, 70), 22 x 26;
//   connection icons (320 + 22 bars, 96), 22 x 26 (their last two rows left clear for the timer cells);
//   timer cells 60 x 22 at (260 + 60 v, 120) for speeds 1-3 and (320, 142) for speed 4;
//   away, ready and connection marks 44 x 26 at (0|44|88, 168); the non-win and win labels
//   44 x 26 at (200|244, 194); the seat badge frame (0, 220, 42, 26) and badges (42 + 34 s, 220, 34, 26).
bool UiAtlas(Canvas& c) {
  auto small = mkdata::BoldFace(12);
  auto narrow = mkdata::BoldFace(10);
  auto digits = mkdata::BoldFace(18);
  if (!small || !narrow || !digits) return false;
  bool ok = true;
  const Rgba head = Rgb8(40, 52, 86);
  const char* heads[6] = {"MEMBERS", "PRIVATE", "ROUNDS", "TIME", "RULES", "PING"};
  // The screens lay the 94-wide pieces 74 pixels apart, after the 180-wide left part that reaches
  // 12 pixels into the first piece; of two commands at one priority the one queued first is drawn
  // last, on top, so each piece's last 20 pixels (and the left part's last 12) lie over the next
  // one's start. Those strips are left clear: the pieces tile whichever way round they are drawn,
  // and no label is cut.
  for (int i = 0; i < 6; ++i) ok &= Cell(c, *small, 94 * (i % 3), 24 * (i / 3), 74, 24, head, heads[i]);
  ok &= Cell(c, *small, 282, 0, 168, 24, head, "ROOM NAME", 160);
  for (int half = 0; half < 2; ++half) {
    c.Rect(0, 48 + 30.0f * half, 320, 30, Rgb8(24, 32, 56, 0.85f));
    c.Rect(0, 108 + 30.0f * half, 320, 30, Rgb8(120, 36, 44, 0.85f));
  }
  c.Rect(0, 48, 320, 1, Rgb8(120, 140, 200));
  c.Rect(0, 107, 320, 1, Rgb8(120, 140, 200));
  c.Rect(0, 108, 320, 1, Rgb8(240, 150, 150));
  c.Rect(0, 167, 320, 1, Rgb8(240, 150, 150));
  for (int d = 0; d < 10; ++d)
    ok &= mkdata::PaintGlyph(c, *digits, static_cast<char>('0' + d), 320 + 14 * d, 48, 14, 22, 1);
  c.Rect(466, 50, 2, 18, Rgb8(150, 170, 220));
  ok &= mkdata::PaintGlyph(c, *digits, '/', 474, 48, 14, 22, 1);
  const char* rotation = "LWR";
  const char* skill = "ABP";
  for (int v = 0; v < 3; ++v) {
    ok &= Cell(c, *small, 320 + 22 * v, 70, 22, 26, Rgb8(50, 70, 120), std::string(1, rotation[v]).c_str());
    ok &= Cell(c, *small, 386 + 22 * v, 70, 22, 26, Rgb8(90, 60, 110), std::string(1, skill[v]).c_str());
  }
  for (int v = 0; v <= 4; ++v) {
    c.Rect(320 + 22.0f * v, 96, 22, 24, Rgb8(30, 40, 60));
    Bars(c, 320 + 22 * v, 96, v);
  }
  const char* speeds[4] = {"SLOW", "NORMAL", "FAST", "FASTEST"};
  for (int v = 1; v <= 3; ++v)
    ok &= Cell(c, *small, 260 + 60 * v, 120, 60, 22, Rgb8(40, 60, 90), speeds[v - 1]);
  ok &= Cell(c, *small, 320, 142, 60, 22, Rgb8(40, 60, 90), speeds[3]);
  ok &= Cell(c, *small, 0, 168, 44, 26, Rgb8(90, 90, 90), "AWAY");
  ok &= Cell(c, *small, 44, 168, 44, 26, Rgb8(40, 130, 70), "READY");
  // The room's rows draw a measured ping's bars icon over the connection label, 10 pixels in: its
  // word sits wholly under that spot, in a face narrow enough to fit it, so that the icon leaves
  // no letter of it showing and an unmeasured ping still shows the whole word.
  ok &= Cell(c, *narrow, 88, 168, 44, 26, Rgb8(40, 60, 90), "PING", 22, 10);
  ok &= Cell(c, *small, 200, 194, 44, 26, Rgb8(110, 50, 50), "LOSE");
  ok &= Cell(c, *small, 244, 194, 44, 26, Rgb8(50, 80, 130), "WIN");
  ok &= Cell(c, *small, 0, 220, 42, 26, Rgb8(20, 24, 36), "");
  // Seat badges: side 1P, side 2P, no seat.
  const char* seats[3] = {"1P", "2P", "-"};
  for (int seat = 0; seat < 3; ++seat)
    ok &= Cell(c, *small, 42 + 34 * seat, 220, 34, 26, seat < 2 ? Rgb8(160, 60, 60) : Rgb8(60, 80, 130),
               seats[seat]);
  return ok;
}

// The ranking board's cursor bar: two 320 x 30 halves at rows 0 and 30, a warm band fading to
// the right so the row's text stays readable through it.
Canvas RankingCursor() {
  Canvas c(512, 64);
  for (int half = 0; half < 2; ++half)
    for (int x = 0; x < 320; ++x) {
      const float t = (half * 320 + x) / 640.0f;
      const Rgba col = Rgb8(230, 50, 60, 0.75f - 0.6f * t);
      for (int y = 0; y < 30; ++y) c.Blend(x, half * 30 + y, col);
      c.Blend(x, half * 30, Rgb8(255, 200, 200, 0.9f - 0.6f * t));
      c.Blend(x, half * 30 + 29, Rgb8(255, 200, 200, 0.9f - 0.6f * t));
    }
  return c;
}

bool WriteNetMenu(const std::filesystem::path& root) {
  const std::string folder = kFolder;
  bool ok = Background().Save(root, folder + "net_vs_BG.png");
  Canvas ui(512, 256);
  ok &= UiAtlas(ui);
  ok &= ui.Save(root, folder + "net_vs_UI.png");
  ok &= RankingCursor().Save(root, folder + "net_ranking02.png");
  return ok;
}

}  // namespace
}  // namespace gen_net_menu

MKDATA_STEP("61_net_menu", gen_net_menu::WriteNetMenu);
