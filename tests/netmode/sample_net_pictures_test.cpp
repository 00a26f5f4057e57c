// The sample game folder's pictures of the network menu: the background, the sheets the room,
// ranking and player card screens cut their cells from, and the character names and strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "netmode/net_seq_rank_charm.h"
#include "platform/image.h"

namespace sample_net_pictures_test {
namespace {

struct CellRect {
  int x, y, w, h;
};

bool LoadPicture(const std::string& name, vt::image::Image* out) {
  std::ifstream f(std::string(VT_SAMPLE_DIR) + "/grp/net_vs_select/" + name + ".png", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return !bytes.empty() && vt::image::DecodeImage(bytes, out, name.c_str());
}

// Whether the cell holds something drawn: a pixel at least half opaque.
bool CellDrawn(const vt::image::Image& img, const CellRect& c) {
  for (int y = c.y; y < c.y + c.h; ++y)
    for (int x = c.x; x < c.x + c.w; ++x)
      if (img.pixels[static_cast<size_t>(y) * img.pitch + x * 4 + 3] >= 128) return true;
  return false;
}

// Every cell the screens draw from each sheet lies inside the sheet and has something in it.
TEST(SampleNetPictures, SheetsHoldEveryCellTheScreensCut) {
  struct Case {
    const char* sheet;
    std::vector<CellRect> cells;
  };
  const Case cases[] = {
      {"net_vs_UI",
       {{0, 0, 94, 24},    {94, 0, 94, 24},    {188, 0, 94, 24},   {0, 24, 94, 24},    {94, 24, 94, 24},
        {188, 24, 94, 24}, {282, 0, 180, 24},  {0, 48, 320, 30},   {0, 78, 320, 30},   {0, 108, 320, 30},
        {0, 138, 320, 30}, {320, 48, 14, 22},  {446, 48, 14, 22},  {460, 48, 14, 22},  {474, 48, 14, 22},
        {320, 70, 22, 26}, {364, 70, 22, 26},  {386, 70, 22, 26},  {430, 70, 22, 26},  {320, 96, 22, 26},
        {408, 96, 22, 26}, {320, 120, 60, 22}, {440, 120, 60, 22}, {320, 142, 60, 22}, {0, 168, 44, 26},
        {44, 168, 44, 26}, {88, 168, 44, 26},  {200, 194, 44, 26}, {244, 194, 44, 26}, {0, 220, 42, 26},
        {42, 220, 34, 26}, {110, 220, 34, 26}}},
      {"net_ranking02", {{0, 0, 320, 30}, {0, 30, 320, 30}}},
      // The rank plate, its bars and the name-plate pieces; the player card's page bar, arrows,
      // narrow digits and slash, label, wide digits and percent cell, panels, field labels,
      // separator and value box, character rows and header; the room's member frame and labels;
      // the ranking board's header label, column heads, row halves and separator.
      {"net_ranking01", {{0, 0, 200, 16},     {0, 16, 200, 16},    {0, 32, 200, 16},    {320, 64, 150, 10},
                         {320, 80, 150, 10},  {320, 96, 150, 10},  {4, 260, 248, 8},    {320, 0, 98, 17},
                         {320, 18, 110, 18},  {320, 36, 110, 19},  {0, 0, 320, 32},     {0, 32, 320, 32},
                         {152, 202, 22, 28},  {174, 202, 22, 28},  {304, 174, 108, 28}, {0, 202, 14, 28},
                         {126, 202, 14, 28},  {140, 202, 14, 28},  {196, 202, 20, 28},  {376, 202, 20, 28},
                         {396, 202, 20, 28},  {0, 230, 272, 42},   {0, 272, 272, 14},   {0, 286, 272, 6},
                         {0, 292, 272, 42},   {0, 334, 272, 14},   {0, 348, 272, 6},    {271, 230, 189, 17},
                         {271, 248, 189, 17}, {271, 266, 189, 17}, {271, 284, 189, 17}, {271, 320, 189, 17},
                         {271, 338, 189, 17}, {271, 410, 189, 5},  {271, 416, 189, 19}, {0, 416, 268, 27},
                         {0, 443, 268, 27},   {0, 470, 268, 18},   {0, 488, 268, 18},   {0, 354, 264, 42},
                         {0, 396, 264, 14},   {0, 410, 264, 6},    {0, 174, 304, 28},   {0, 149, 132, 25},
                         {0, 124, 264, 25},   {132, 149, 146, 25}, {278, 149, 146, 25}, {0, 64, 320, 30},
                         {0, 94, 320, 30},    {416, 202, 20, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    vt::image::Image img;
    ASSERT_TRUE(LoadPicture(c.sheet, &img));
    for (const CellRect& r : c.cells) {
      SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
      ASSERT_LE(r.x + r.w, static_cast<int>(img.info.width));
      ASSERT_LE(r.y + r.h, static_cast<int>(img.info.height));
      EXPECT_TRUE(CellDrawn(img, r));
    }
  }
}

// Cells that the screens draw one over another at one priority, where the one queued first ends
// on top: the column heads lie 74 pixels apart, each over the first 20 pixels of the next (the left
// part over the first 12 of the first piece), so those strips must be clear or they hide the
// start of the next label; the ranking board's header bar lies over its title (the title's letters
// in the bar's rows 3 to 24), so the bar must let it through there; the board's column heads reach
// 15, 16 and 18 pixels into the next one, and its header label over the end of its title (x 173
// to 190 on the screen). And two cells of different screens that share pixels:
// the board's separator ends in the player card's first label's top two rows, which both leave
// clear (else the board shows a piece of the label's frame under every separator, or the card a
// piece of the separator in its label).
TEST(SampleNetPictures, CellsDrawnOverOthersLetThemThrough) {
  vt::image::Image ui, ranking;
  ASSERT_TRUE(LoadPicture("net_vs_UI", &ui));
  ASSERT_TRUE(LoadPicture("net_ranking01", &ranking));
  struct Case {
    const vt::image::Image* sheet;
    CellRect over;
    int mostAlpha;  // the most any pixel of the part lying over the other may have
  };
  const Case cases[] = {
      {&ui, {74, 0, 20, 24}, 0},         {&ui, {168, 0, 20, 24}, 0},        {&ui, {262, 0, 20, 24}, 0},
      {&ui, {74, 24, 20, 24}, 0},        {&ui, {168, 24, 20, 24}, 0},       {&ui, {450, 0, 12, 24}, 0},
      {&ranking, {0, 3, 320, 22}, 127},  {&ranking, {0, 35, 320, 22}, 127}, {&ranking, {117, 149, 15, 25}, 0},
      {&ranking, {248, 124, 16, 25}, 0}, {&ranking, {260, 149, 18, 25}, 0}, {&ranking, {416, 230, 20, 2}, 0},
      {&ranking, {0, 174, 40, 28}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.over.x << "," << c.over.y << " " << c.over.w << "x" << c.over.h);
    int most = 0;
    for (int y = c.over.y; y < c.over.y + c.over.h; ++y)
      for (int x = c.over.x; x < c.over.x + c.over.w; ++x)
        most = std::max<int>(most, c.sheet->pixels[static_cast<size_t>(y) * c.sheet->pitch + x * 4 + 3]);
    EXPECT_LE(most, c.mostAlpha);
  }
}

// Cells that the screens lay side by side into one band across the screen (the halves of the
// ranking board's rows, of its header bar and of its cursor bar) have something in every column
// (faint counts: the cursor bar fades out to the right): a half that is drawn only in part leaves
// a gap in the band.
TEST(SampleNetPictures, BandHalvesSpanTheirWholeWidth) {
  const struct {
    const char* sheet;
    CellRect half;
  } cases[] = {
      {"net_ranking01", {0, 64, 320, 30}}, {"net_ranking01", {0, 94, 320, 30}},
      {"net_ranking01", {0, 0, 320, 32}},  {"net_ranking01", {0, 32, 320, 32}},
      {"net_ranking02", {0, 0, 320, 30}},  {"net_ranking02", {0, 30, 320, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sheet << " " << c.half.x << "," << c.half.y);
    vt::image::Image img;
    ASSERT_TRUE(LoadPicture(c.sheet, &img));
    int emptyColumns = 0;
    for (int x = c.half.x; x < c.half.x + c.half.w; ++x) {
      int most = 0;
      for (int y = c.half.y; y < c.half.y + c.half.h; ++y)
        most = std::max<int>(most, img.pixels[static_cast<size_t>(y) * img.pitch + x * 4 + 3]);
      if (most == 0) ++emptyColumns;
    }
    EXPECT_EQ(emptyColumns, 0);
  }
}

// Every digit cell of the sheet's row 202 holds a different picture: a page counter or a number
// that reads the same cell twice shows a wrong figure.
TEST(SampleNetPictures, DigitCellsDiffer) {
  vt::image::Image img;
  ASSERT_TRUE(LoadPicture("net_ranking01", &img));
  auto cell = [&](int x, int w) {
    std::vector<uint8_t> bytes;
    for (int y = 202; y < 230; ++y)
      for (int i = x; i < x + w; ++i)
        bytes.push_back(img.pixels[static_cast<size_t>(y) * img.pitch + i * 4 + 3]);
    return bytes;
  };
  for (const auto& [x0, w, n] : {std::tuple{0, 14, 11}, std::tuple{196, 20, 11}})
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        EXPECT_NE(cell(x0 + w * a, w), cell(x0 + w * b, w)) << x0 << ": " << a << " " << b;
}

// The player card's name strip holds every character's name where the card cuts it, and every
// character of the online screens has its strip.
TEST(SampleNetPictures, CharacterNamesAndStrips) {
  vt::image::Image names;
  ASSERT_TRUE(LoadPicture("net_charaName", &names));
  for (int i = 0; i < 31; ++i) {
    int x = 0, y = 0;
    CSteamNetSeqRankCharmMenu::NameStripCell(i, &x, &y);
    SCOPED_TRACE(i);
    ASSERT_LE(x + 165, static_cast<int>(names.info.width));
    ASSERT_LE(y + 24, static_cast<int>(names.info.height));
    EXPECT_TRUE(CellDrawn(names, {x, y, 165, 24}));
    vt::image::Image strip;
    char name[32];
    std::snprintf(name, sizeof name, "net_chara/rank_ch01%02d", NetCharaIconTable[static_cast<size_t>(i)]);
    ASSERT_TRUE(LoadPicture(name, &strip)) << name;
    EXPECT_GE(strip.info.width, 390u);
    EXPECT_GE(strip.info.height, 25u);
    EXPECT_TRUE(CellDrawn(strip, {0, 0, 390, 25}));
  }
}

// The background fills the screen, opaque and dark enough that the white menu text drawn over it
// stays the brightest thing on screen, but not one flat colour.
TEST(SampleNetPictures, BackgroundIsAFullScreenDarkPicture) {
  vt::image::Image img;
  ASSERT_TRUE(LoadPicture("net_vs_BG", &img));
  ASSERT_EQ(img.info.width, 640u);
  ASSERT_EQ(img.info.height, 480u);
  int brightest = 0, darkest = 255;
  double sum = 0;
  for (uint32_t y = 0; y < img.info.height; ++y)
    for (uint32_t x = 0; x < img.info.width; ++x) {
      const uint8_t* p = &img.pixels[static_cast<size_t>(y) * img.pitch + x * 4];
      ASSERT_EQ(p[3], 255) << x << "," << y;
      const int level = std::max({p[0], p[1], p[2]});
      brightest = std::max(brightest, level);
      darkest = std::min(darkest, level);
      sum += level;
    }
  EXPECT_LT(brightest, 140);
  EXPECT_LT(sum / (640.0 * 480.0), 60.0);
  EXPECT_GT(brightest - darkest, 15);
}

}  // namespace
}  // namespace sample_net_pictures_test
