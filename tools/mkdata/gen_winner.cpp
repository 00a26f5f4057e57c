// The winner screen's sample data: its parts under .\grp\win_qz\, the winners' pictures, red
// copies and name plates, the online rank plate, the quote icon sheets, the win quote files of
// the drawn fighters in both languages and their short voices.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Dxtools/DirectSoundApp/sound_writer.h"
#include "Dxtools/Text/fnt_font.h"
#include "canvas.h"
#include "glyph_cell.h"
#include "mkdata.h"
#include "platform/glyph/glyph_source.h"

namespace {

using mkdata::Canvas;
using mkdata::Rgb8;
using mkdata::Rgba;

// Builds the winner screen's sample assets and writes them as files under the root. Parts paints
// letter sheets, light strips, plates, glows, a wave band and gradients. Pictures paints each
// fighter's figure, a red copy and a name plate, then the two quote-icon sheets. Quotes writes a
// quote text file per fighter and language and encodes short voice clips. WriteWinner runs the
// three groups in that order and stops at the first group that reports failure.
constexpr const char* kParts = "grp/win_qz/";

// A block letter drawn from strokes in a w x h cell at (x, y).
void Letter(Canvas& c, char ch, float x, float y, float w, float h, const Rgba& col) {
  // Stroke thickness is 16% of the cell width. V(fx) draws a full-height bar at fraction fx across
  // the cell and H(fy) a full-width bar at fraction fy down it, so V(1) ends flush with the right
  // edge.
  const float t = w * 0.16f;
  auto V = [&](float fx) { c.Rect(x + fx * (w - t), y, t, h, col, 1.0f); };
  auto H = [&](float fy) { c.Rect(x, y + fy * (h - t), w, t, col, 1.0f); };
  switch (ch) {
    case 'W':
      V(0), V(1), V(0.5f), H(1);
      break;
    case 'I':
      V(0.5f), H(0), H(1);
      break;
    case 'N':
      V(0), V(1), c.Line(x + t / 2, y, x + w - t / 2, y + h, t, col);
      break;
    case 'E':
      V(0), H(0), H(0.5f), H(1);
      break;
    case 'R':
      V(0), H(0), H(0.5f), c.Rect(x + w - t, y, t, h / 2, col, 1.0f),
          c.Line(x + w / 2, y + h / 2, x + w, y + h, t, col);
      break;
    case 'P':
      V(0), H(0), H(0.5f), c.Rect(x + w - t, y, t, h / 2, col, 1.0f);
      break;
    case 'L':
      V(0), H(1);
      break;
    case 'A':
      V(0), V(1), H(0), H(0.5f);
      break;
    case 'Y':
      c.Line(x, y, x + w / 2, y + h / 2, t, col), c.Line(x + w, y, x + w / 2, y + h / 2, t, col);
      c.Rect(x + w / 2 - t / 2, y + h / 2, t, h / 2, col, 1.0f);
      break;
    case 'C':
      V(0), H(0), H(1);
      break;
    case 'U':
      V(0), V(1), H(1);
      break;
    case '1':
      V(0.5f);
      break;
    case '2':
      H(0), H(0.5f), H(1), c.Rect(x + w - t, y, t, h / 2, col, 1.0f),
          c.Rect(x, y + h / 2, t, h / 2, col, 1.0f);
      break;
    // Characters without a case leave the cell blank.
    default:
      break;
  }
}

// Cells of a sheet: plain letters, then lit copies `litOffset` cells later.
bool LetterSheet(const std::filesystem::path& root, const char* name, const std::string& letters, int cellW,
                 int cellH, int perRow, int litOffset, int sheetW, int sheetH) {
  // Each letter is drawn twice, as a plain copy and as a lit copy. For "WINER" with perRow 3 and
  // litOffset 6, 'R' (i = 4) lands in cell 4 at (72, 48) and its lit copy in cell 10 at (72, 144).
  // A 216 x 192 sheet holds 12 cells, so cells 5 and 11 stay empty.
  Canvas c(sheetW, sheetH);
  for (size_t i = 0; i < letters.size(); ++i) {
    for (int lit = 0; lit < 2; ++lit) {
      const int cell = static_cast<int>(i) + lit * litOffset;
      const float x = static_cast<float>(cell % perRow * cellW),
                  y = static_cast<float>(cell / perRow * cellH);
      const Rgba col = lit ? Rgb8(255, 255, 230) : Rgb8(230, 180, 40);
      // The glyph fills the middle 70% x 76% of the cell, which leaves a margin on each side.
      Letter(c, letters[i], x + cellW * 0.15f, y + cellH * 0.12f, cellW * 0.7f, cellH * 0.76f, col);
    }
  }
  return c.Save(root, std::string(kParts) + name + ".png");
}

bool Parts(const std::filesystem::path& root) {
  // From here on ok is combined with &=, so every file is still attempted after an earlier save
  // fails.
  bool ok = LetterSheet(root, "win_font00", "WINER", 72, 48, 3, 6, 216, 192);
  // Labels: "1P" "2P" then "LAYER" for the player label; cells 16..18 "CPU".
  {
    // The grid is 8 cells of 64 x 80 per row. Row 0 holds the plain "12PLAYER", row 1 the lit
    // copies, and row 2 starts with "CPU" in red.
    Canvas c(512, 240);
    const char* cells = "12PLAYER";
    for (int lit = 0; lit < 2; ++lit)
      for (int i = 0; i < 8; ++i) {
        const int cell = i + lit * 8;
        Letter(c, cells[i], (cell % 8) * 64 + 10.0f, (cell / 8) * 80 + 12.0f, 44, 56,
               lit ? Rgb8(255, 255, 255) : Rgb8(120, 200, 255));
      }
    for (int i = 0; i < 3; ++i)
      Letter(c, "CPU"[i], (16 + i) % 8 * 64 + 10.0f, 2 * 80 + 12.0f, 44, 56, Rgb8(255, 120, 120));
    ok &= c.Save(root, std::string(kParts) + "win_font01.png");
  }
  {
    Canvas c(64, 256);
    for (int x = 0; x < 64; ++x) {
      // k peaks near 0.98 at the two centre columns and falls linearly to about 0.02 at the edges.
      // Squaring it makes the light strip fall off faster toward the sides.
      const float k = 1.0f - std::fabs(x - 31.5f) / 32.0f;
      for (int y = 0; y < 256; ++y) c.Blend(x, y, Rgb8(255, 255, 255), k * k);
    }
    ok &= c.Save(root, std::string(kParts) + "win_light00.png");
  }
  {
    // The caption in row 0, the player plates "1P", "2P" and "CPU" in rows 1 to 3.
    auto face = mkdata::BoldFace(20);
    // With no face available, the whole step fails at once and nothing after this point is
    // written.
    if (!face) return false;
    Canvas c(128, 128);
    c.Rect(0, 0, 128, 32, Rgb8(30, 30, 30, 0.8f));
    ok &= mkdata::PaintText(c, *face, "WINNER", 0, 4, 128, 26, 1, Rgb8(230, 180, 40));
    for (int r = 1; r <= 3; ++r) {
      c.Rect(0, r * 32.0f, 128, 32,
             r == 1   ? Rgb8(40, 90, 200)
             : r == 2 ? Rgb8(200, 50, 50)
                      : Rgb8(90, 90, 90));
      // Each label box starts 4 pixels into its 32-pixel row.
      ok &= mkdata::PaintText(c, *face, r == 1 ? "1P" : r == 2 ? "2P" : "CPU", 0, r * 32 + 4, 128, 26, 1);
    }
    ok &= c.Save(root, std::string(kParts) + "win_player00.png");
  }
  {
    Canvas c(512, 128);
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 12; ++k)
        c.Glow(20.0f + k * 42.0f, row * 32 + 16.0f, 10.0f + row * 2,
               Rgb8(120 + row * 40, 160, 255 - row * 40));
    ok &= c.Save(root, std::string(kParts) + "win_spell00.png");
  }
  {
    Canvas c(512, 256);
    for (int x = 0; x < 512; ++x) {
      // The band's centre follows one full sine period across the 512-pixel width, swinging 60
      // pixels around row 128. The alpha falls linearly to zero 40 pixels away from the centre.
      const float y0 = 128 + 60 * std::sin(x * 2 * 3.14159265f / 512.0f);
      for (int y = 0; y < 256; ++y) {
        const float d = std::fabs(y - y0);
        if (d < 40) c.Blend(x, y, Rgb8(60, 110, 220), 1.0f - d / 40.0f);
      }
    }
    ok &= c.Save(root, std::string(kParts) + "win_wave00.png");
  }
  {
    Canvas c(512, 128);
    // The gradient runs from transparent at the top to mostly opaque orange at row 127.
    c.VerticalGradient(0, 127, Rgb8(255, 220, 120, 0.0f), Rgb8(255, 160, 40, 0.9f));
    ok &= c.Save(root, std::string(kParts) + "win_win01.png");
    Canvas l(512, 8);
    l.Rect(0, 2, 512, 4, Rgb8(255, 230, 160));
    ok &= l.Save(root, std::string(kParts) + "win_win02.png");
  }
  return ok;
}

// The winners' pictures: a figure in the fighter's colour, one per picture number.
bool Pictures(const std::filesystem::path& root) {
  bool ok = true;
  const Rgba colours[2] = {Rgb8(70, 140, 230), Rgb8(220, 80, 70)};
  const char* names[2] = {"TESTER", "DUELIST"};
  for (int chara = 0; chara < 2; ++chara) {
    for (int pic = 0; pic < 3; ++pic) {
      Canvas c(256, 480);
      // Pictures 0, 1 and 2 are lightened toward white by 0, 20% and 40%.
      const Rgba body = Mix(colours[chara], Rgb8(255, 255, 255), pic * 0.2f);
      c.Ellipse(128, 90, 46, 52, body);
      c.Rect(78, 150, 100, 200, body, 6);
      c.Rect(60, 160, 24, 150, body, 6);
      c.Rect(172, 160, 24, 150, body, 6);
      c.Rect(88, 350, 30, 130, body, 4);
      c.Rect(138, 350, 30, 130, body, 4);
      char path[96];
      // The file name is the fighter number followed by the picture number, so fighter 1, picture
      // 2 becomes win_chara_0102.png.
      std::snprintf(path, sizeof path, "grp/win_qz/win_chara/win_chara_%02d%02d.png", chara, pic);
      ok &= c.Save(root, path);
      Canvas red(256, 480);
      // The red copy is the same soft ellipse for every picture; only its file name changes.
      red.Ellipse(128, 240, 120, 230, Rgb8(200, 30, 30, 0.6f), 30);
      std::snprintf(path, sizeof path, "grp/win_qz/win_chara_red/win_charaR_%02d%02d.png", chara, pic);
      ok &= red.Save(root, path);
    }
    Canvas n(256, 32);
    n.Rect(0, 0, 256, 32, Rgb8(20, 20, 20, 0.7f));
    auto face = mkdata::BoldFace(22);
    // A missing face or a failed glyph returns false right away, which skips the remaining
    // fighters and the icon sheets.
    if (!face || !mkdata::PaintText(n, *face, names[chara], 0, 3, 256, 28, 1)) return false;
    char path[64];
    std::snprintf(path, sizeof path, "grp/win_qz/win_name/win_name%02d.png", chara);
    ok &= n.Save(root, path);
  }
  // The rank plate sheet "net_ranking01" is the online rank screens' panel sheet, written with them.
  // Quote icons: 64 x 32 at (0,0) (0,32) (64,0) (64,32) (64,64), 32 x 32 at (0,64).
  for (const char* sheet : {"grp/FontEx00.png", "grp/FontEx00_eng.png"}) {
    // Both sheets get identical content.
    Canvas c(128, 96);
    const int at[5][2] = {{0, 0}, {0, 32}, {64, 0}, {64, 32}, {64, 64}};
    for (int i = 0; i < 5; ++i)
      c.Rect(at[i][0] + 2.0f, at[i][1] + 2.0f, 60, 28, Rgb8(60 + i * 40, 200 - i * 30, 120), 3);
    // A circle fills the 32 x 32 slot at (0, 64).
    c.Ellipse(16, 80, 14, 14, Rgb8(255, 220, 60));
    ok &= c.Save(root, sheet);
  }
  return ok;
}

// Message texts are drawn from double-byte units: English lines are written in full-width form.
std::string FullWidth(const std::string& ascii) {
  std::string out;
  for (unsigned char ch : ascii) {
    // Each input byte becomes two output bytes, high byte first. A space maps to a fixed code;
    // every other character goes through FntFullWidthCode. For example, "A b" yields 6 bytes.
    const uint32_t code = ch == ' ' ? 0x8140u : vt::text::FntFullWidthCode(ch);
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
  }
  return out;
}

// Quote files: generic quotes, one for each opponent, a flag-1 and a flag-2 one for the other
// drawn fighter, one admitting the generic quotes, an icon and a reading.
bool Quotes(const std::filesystem::path& root) {
  struct Lang {
    const char* folder;
    const char* generic1;
    const char* generic2;
    const char* specific;
    const char* won;
    const char* lost;
    const char* admits;
  };
  // Japanese lines in Shift-JIS: 勝った (kanji with a reading), よし, まだまだ.
  const Lang langs[2] = {
      {"eng", "A clean win.", "Train harder and come back.", "You fought well, rival.",
       "That settles it between us.", "Lucky, but a win is a win.", "Again? Fine by me."},
      {"jpn", "<\x8F\x9F\x82\xC1\x82\xBD>\x8F\x9F\x82\xC1\x82\xBD\x81I", "\x82\xE6\x82\xB5\x81I",
       "\x82\xDC\x82\xBE\x82\xDC\x82\xBE\x81I", "\x82\xE6\x82\xB5\x81I", "\x82\xDC\x82\xBE\x81I",
       "\x82\xE6\x82\xB5\x81I"},
  };
  const char* names[2] = {"Tester", "Duelist"};
  bool ok = true;
  for (const Lang& l : langs) {
    // Only the English texts are widened. The Japanese strings are already double-byte and pass
    // through unchanged.
    const bool eng = std::string(l.folder) == "eng";
    auto T = [eng](const char* text) { return eng ? FullWidth(text) : std::string(text); };
    for (int chara = 0; chara < 2; ++chara) {
      const int other = 1 - chara;
      const std::string v = chara == 0 ? "tester_win" : "duelist_win";
      std::string t = "// win quotes: opponent flags picture voice text\r\n";
      // Lines follow the column order of the header line. The generic lines carry 255 in the
      // opponent column, and the specific lines carry the other fighter's index.
      t += "255 0 0 " + v + "0.ogg " + T(l.generic1) + "\r\n";
      t += "255 0 1 " + v + "1.ogg " + T(l.generic2) + "\x87\x40\r\n";
      t += std::to_string(other) + " 0 2 " + v + "2.ogg " + T(l.specific) + "\r\n";
      t += std::to_string(other) + " 1 2 " + v + "0.ogg " + T(l.won) + "\r\n";
      t += std::to_string(other) + " 2 1 " + v + "1.ogg " + T(l.lost) + "\r\n";
      t += "4 512 0 " + v + "2.ogg " + T(l.admits) + "\r\n";
      // Lines end in CR LF, and the list is closed by an END line.
      t += "END\r\n";
      ok &= mkdata::WriteText(root, std::string("story/battle/") + l.folder + "/" + names[chara] + "_win.txt",
                              t);
    }
  }
  // Short voices: a rising and a falling tone per quote number.
  for (int chara = 0; chara < 2; ++chara) {
    for (int n = 0; n < 3; ++n) {
      constexpr int kRate = 22050;
      // 0.6 seconds of mono audio, which is 13230 samples at 22050 Hz.
      std::vector<int16_t> pcm(kRate * 6 / 10);
      for (size_t i = 0; i < pcm.size(); ++i) {
        const double s = static_cast<double>(i) / kRate;
        // Number 0 falls, 1 stays flat and 2 rises. For the first fighter, n = 0 goes from 440 Hz
        // down to 440 × 0.82 = 360.8 Hz at 0.6 s, and n = 2 goes up to 519.2 Hz.
        const double f = (chara ? 330.0 : 440.0) * (1.0 + (n - 1) * 0.3 * s);
        // The envelope ramps up over the first 0.05 s, then decays linearly to silence at 0.6 s.
        const double env = std::min(1.0, s * 20) * std::max(0.0, 1.0 - s / 0.6);
        // A peak of 8000 stays well inside the int16 range.
        pcm[i] = static_cast<int16_t>(8000 * env * std::sin(2 * 3.14159265358979 * f * s));
      }
      const std::vector<uint8_t> ogg = EncodeOggVorbis(pcm, 1, kRate, 0.1f);
      char path[64];
      std::snprintf(path, sizeof path, "se/windemo_se/%s_win%d.ogg", chara ? "duelist" : "tester", n);
      // An empty encoding counts as a failure and no file is written.
      ok &= !ogg.empty() && mkdata::WriteBytes(root, path, ogg.data(), ogg.size());
    }
  }
  return ok;
}

// && short-circuits, so Pictures and Quotes are skipped once an earlier group fails.
bool WriteWinner(const std::filesystem::path& root) { return Parts(root) && Pictures(root) && Quotes(root); }

}  // namespace

MKDATA_STEP("60_winner", WriteWinner);
