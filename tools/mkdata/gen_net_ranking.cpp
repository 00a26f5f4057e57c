// The online rank screens' sample sheets under .\grp\net_vs_select\: the panel sheet
// "net_ranking01" (the winner demo's rank plate and its bars, the name-plate pieces, the player
// card's page bar, arrows, digit cells, panels, labels, value boxes, character rows and header,
// the rank room's panel frame, and the ranking board's header label, column heads, row halves and
// separator), the character-name strip "net_charaName" and the character strips
// "net_chara\rank_ch01NN" of the online screens' 31 characters.
#include <cstdio>
#include <memory>
#include <string>

#include "canvas.h"
#include "glyph_cell.h"
#include "mkdata.h"
#include "netmode/net_seq_rank_charm.h"
#include "platform/glyph/glyph_source.h"
#include "sample_roster.h"

namespace gen_net_ranking {
namespace {

using mkdata::Canvas;
using mkdata::Rgb8;
using mkdata::Rgba;

constexpr const char* kFolder = "grp/net_vs_select/";

const Rgba kRim = Rgb8(150, 170, 220, 0.95f);
const Rgba kDeep = Rgb8(18, 24, 44, 0.88f);
const Rgba kDeepRight = Rgb8(24, 20, 44, 0.88f);

// A label cell: a rim, a fill and the text centred; the cell's first `clearTop` rows stay empty.
bool Label(Canvas& c, vt::glyph::GlyphFace& face, int x, int y, int w, int h, const Rgba& fill,
           const char* text, int clearTop = 0) {
  y += clearTop;
  h -= clearTop;
  c.Rect(x, y, w, h, kRim);
  c.Rect(x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f, fill);
  return mkdata::PaintText(c, face, text, x, y + (h - 14) / 2, w, 14, 1);
}

// A panel cut in three: a top with a title rim (42 high), a body the screens stretch (14 high), a
// bottom rim (6 high), each as wide as the panel, one under the other from `y`.
void Panel(Canvas& c, int y, int w, int topH, const Rgba& fill) {
  // Hard edges: a soft one would spill into the digit cells just above the first panel.
  c.Rect(0, y, w, topH, kRim);
  c.Rect(2, y + 2.0f, w - 4.0f, topH - 2.0f, fill);
  c.Rect(6, y + 10.0f, w - 12.0f, 1, Rgb8(110, 130, 190, 0.8f));
  const int body = y + topH;
  c.Rect(0, body, w, 14, kRim);
  c.Rect(2, body, w - 4.0f, 14, fill);
  const int bottom = body + 14;
  c.Rect(0, bottom, w, 6, kRim);
  c.Rect(2, bottom, w - 4.0f, 4, fill);
}

// The winner demo's rank plate: top, middle (stretched) and bottom slices at rows 0, 16 and 32, 200
// wide, and its three bars at (320, 64 + 16 i), beside the ranking board's row halves, which take
// rows 64 to 123 from x 0. The player card's page bar and the ranking board's header bar (two 320 x
// 32 halves at rows 0 and 32) share those rows, so the halves and the plate are one design: a
// see-through dark band between a thin double light line and a single one. The ranking board draws
// the bar over its title (the title at the screen's own layer, the bar at the backgrounds'), so the
// band stays light enough and the lines stay clear of the title's letters for the title to read
// through it.
void PlateAndPageBar(Canvas& c) {
  const Rgba dark = Rgb8(30, 40, 70, 0.4f), light = Rgb8(200, 200, 255);
  for (int half = 0; half < 2; ++half) {
    const float y = 32.0f * half;
    c.Rect(0, y, 320, 32, dark);
    c.Rect(0, y, 320, 1, light);
    c.Rect(0, y + 2, 320, 1, light);
    c.Rect(0, y + 30, 320, 1, light);
  }
  for (int i = 0; i < 3; ++i) c.Rect(320, 64 + 16.0f * i, 150, 10, Rgb8(80 + 60 * i, 200, 255 - 60 * i));
}

// The ranking board's cells. Its header label (0,174, 304 x 28) lies on the header bar from x 173,
// over the end of the title "RANKING MENU" (x 30 to about 190; the label at the labels' priority is
// drawn over it), so the label's plate takes only its right 208 pixels. Its four column heads are
// laid along one band at y 105: (0,149, 132 wide) at x 0, (0,124, 264) at x 117, (132,149, 146) at
// x 365 and (278,149, 146) at x 493, so each of the first three reaches 15, 16 and 18 pixels into
// the next one; of two commands at one priority the one queued first ends on top, so those tails
// are left clear and the heads tile whichever way round they are drawn. A row's background is two
// 320 x 30 halves (rows 64 and 94) laid side by side, one band across the screen. The separator
// (416,202, 20 x 30) is a thin upright line at its left edge (the screen puts it at x 125, 367 and
// 492, on the heads' joins); its last two rows are the player card's first field label's top rows
// (271,230, 189 x 17), so both leave them clear: the line stops at row 229 and the card's labels
// start two rows into their cells.
bool RankingBoardCells(Canvas& c, vt::glyph::GlyphFace& face) {
  bool ok = Label(c, face, 96, 174, 208, 28, Rgb8(40, 60, 100, 0.85f), "RANK MATCH LEADERBOARD");
  const Rgba head = Rgb8(60, 36, 80);
  const struct {
    int x, y, drawn;
    const char* text;
  } heads[] = {
      {0, 149, 117, "RANK"}, {0, 124, 248, "PLAYER"}, {132, 149, 128, "POINTS"}, {278, 149, 146, "WIN RATE"}};
  for (const auto& h : heads) ok &= Label(c, face, h.x, h.y, h.drawn, 25, head, h.text);
  for (int half = 0; half < 2; ++half) {
    const float y = 64.0f + 30 * half;
    c.Rect(0, y, 320, 30, Rgb8(24, 32, 58, 0.7f));
    c.Rect(0, y, 320, 1, Rgb8(130, 150, 210, 0.8f));
    c.Rect(0, y + 29, 320, 1, Rgb8(70, 90, 150, 0.8f));
  }
  c.Rect(416, 204, 1, 26, Rgb8(200, 210, 255, 0.9f));
  c.Rect(417, 204, 1, 26, Rgb8(10, 12, 30, 0.6f));
  return ok;
}

bool PanelSheet(const std::filesystem::path& root) {
  auto small = mkdata::BoldFace(12);
  auto digits = mkdata::BoldFace(22);
  auto narrow = mkdata::BoldFace(18);
  if (!small || !digits || !narrow) return false;
  Canvas c(512, 512);
  bool ok = true;
  PlateAndPageBar(c);
  ok &= RankingBoardCells(c, *small);
  // Header tags: the name plate's, the room's disconnects and win streak labels.
  ok &= Label(c, *small, 320, 0, 98, 17, Rgb8(120, 40, 50), "PLAYER");
  ok &= Label(c, *small, 320, 18, 110, 18, Rgb8(40, 60, 100), "DISCONNECTS");
  ok &= Label(c, *small, 320, 36, 110, 19, Rgb8(40, 60, 100), "WIN STREAK");
  // The page bar's label.
  ok &= Label(c, *small, 304, 174, 108, 28, Rgb8(40, 60, 100), "PLAYER CARD");
  // Row 202: the page counter's 14 x 28 digits and slash, the two arrows, the 20 x 28 digits and
  // the percent cell after them.
  for (int d = 0; d < 10; ++d) {
    const char text[2] = {static_cast<char>('0' + d), 0};
    ok &= mkdata::PaintText(c, *narrow, text, 14 * d, 204, 14, 24, 1);
  }
  c.Line(150, 206, 143, 226, 2.0f, Rgb8(255, 255, 255));
  for (int side = 0; side < 2; ++side) {
    const float x = 152.0f + 22 * side;
    const float tip = side == 0 ? x + 4 : x + 18, back = side == 0 ? x + 18 : x + 4;
    for (int k = 0; k < 14; ++k) {
      const float t = k / 13.0f;
      c.Line(tip + (back - tip) * t, 216 - 10 * t, tip + (back - tip) * t, 216 + 10 * t, 1.5f,
             Rgb8(255, 220, 90));
    }
  }
  for (int d = 0; d < 10; ++d) {
    const char text[2] = {static_cast<char>('0' + d), 0};
    ok &= mkdata::PaintText(c, *digits, text, 196 + 20 * d, 203, 20, 26, 1);
  }
  ok &= mkdata::PaintText(c, *narrow, "%", 396, 205, 20, 24, 1, Rgb8(255, 220, 90));
  // The card's two panels, rows 230 and 292; the room's member frame, row 354.
  Panel(c, 230, 272, 42, kDeep);
  Panel(c, 292, 272, 42, kDeepRight);
  Panel(c, 354, 264, 42, kDeep);
  // The summary's field labels at x 271, a separator and a value box.
  const struct {
    int row;
    const char* text;
  } labels[] = {{230, "TOTAL WIN"},        {248, "RANK MATCH"},  {266, "PLAYER MATCH"},
                {284, "RANK MATCH POINT"}, {320, "DISCONNECTS"}, {338, "HIGHEST WIN STREAK"}};
  // Two clear rows at the top: the first label's are the board separator's last (above).
  for (const auto& l : labels) ok &= Label(c, *small, 271, l.row, 189, 17, Rgb8(60, 36, 80), l.text, 2);
  c.Rect(271, 411, 189, 3, Rgb8(200, 200, 255, 0.9f));
  c.Rect(271, 416, 189, 19, kRim);
  c.Rect(272, 417, 187, 17, Rgb8(8, 10, 20, 0.9f));
  // A character row in two 268 x 27 halves, and the page header in two 268 x 18 halves.
  for (int half = 0; half < 2; ++half) {
    const float y = 416.0f + 27 * half;
    c.Rect(0, y, 268, 27, Rgb8(60, 70, 110, 0.55f));
    c.Rect(0, y + 26, 268, 1, Rgb8(150, 170, 220, 0.7f));
  }
  c.Rect(0, 470, 268, 18, Rgb8(90, 30, 40, 0.9f));
  c.Rect(0, 488, 268, 18, Rgb8(90, 30, 40, 0.9f));
  ok &= mkdata::PaintText(c, *small, "CHARACTER", 8, 472, 180, 14, 1);
  ok &= mkdata::PaintText(c, *small, "MATCHES", 13, 490, 100, 14, 1);
  ok &= mkdata::PaintText(c, *small, "WIN RATE", 150, 490, 100, 14, 1);
  return ok && c.Save(root, std::string(kFolder) + "net_ranking01.png");
}

// The character strips: a band in a colour of the character's own, fading out to the right so the
// numbers drawn over it stay readable; a character without a fighter of its own shows its number.
bool CharacterStrips(const std::filesystem::path& root) {
  auto face = mkdata::BoldFace(14);
  if (!face) return false;
  Canvas names(512, 512);
  bool ok = true;
  for (size_t i = 0; i < mkdata::kSampleRoster.size(); ++i) {
    const mkdata::SampleRosterEntry& e = mkdata::kSampleRoster[i];
    int x = 0, y = 0;
    CSteamNetSeqRankCharmMenu::NameStripCell(static_cast<int>(i), &x, &y);
    ok &= mkdata::PaintText(names, *face, e.name, x + 4, y + 4, 157, 16, 1);
    Canvas strip(390, 25);
    const Rgba tone =
        Rgb8(60 + (e.number * 53) % 160, 70 + (e.number * 97) % 150, 90 + (e.number * 31) % 140);
    for (int px = 0; px < 390; ++px) {
      const float k = px < 120 ? 0.85f : px < 260 ? 0.85f * (260 - px) / 140.0f : 0.0f;
      for (int py = 1; py < 24; ++py) strip.Blend(px, py, tone, k);
    }
    // Tester and Duelist are the drawn fighters; the others carry their number.
    if (e.number >= 2) {
      char number[12];
      std::snprintf(number, sizeof number, "%02d", e.number);
      ok &= mkdata::PaintText(strip, *face, number, 124, 5, 40, 16, 1, Rgb8(230, 230, 230));
    }
    char path[64];
    std::snprintf(path, sizeof path, "%snet_chara/rank_ch01%02d.png", kFolder, e.number);
    ok &= strip.Save(root, path);
  }
  return ok && names.Save(root, std::string(kFolder) + "net_charaName.png");
}

bool WriteNetRanking(const std::filesystem::path& root) { return PanelSheet(root) && CharacterStrips(root); }

}  // namespace
}  // namespace gen_net_ranking

MKDATA_STEP("62_net_ranking", gen_net_ranking::WriteNetRanking);
