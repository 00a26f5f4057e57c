// The sample game folder's pictures of the network menu: the background and the sheets the room
// and ranking screens cut their cells from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
       {{0, 0, 94, 24},     {94, 0, 94, 24},    {188, 0, 94, 24},   {0, 24, 94, 24},   {94, 24, 94, 24},
        {188, 24, 94, 24},  {282, 0, 180, 24},  {0, 48, 320, 30},   {0, 78, 320, 30},  {0, 108, 320, 30},
        {0, 138, 320, 30},  {320, 48, 14, 22},  {446, 48, 14, 22},  {460, 48, 14, 22}, {474, 48, 14, 22},
        {320, 70, 22, 26},  {364, 70, 22, 26},  {386, 70, 22, 26},  {430, 70, 22, 26}, {320, 96, 22, 26},
        {408, 96, 22, 26},  {320, 120, 60, 22}, {440, 120, 60, 22}, {320, 142, 60, 22}, {0, 168, 44, 26},
        {44, 168, 44, 26},  {88, 168, 44, 26},  {200, 194, 44, 26}, {244, 194, 44, 26}, {0, 220, 42, 26},
        {42, 220, 34, 26},  {212, 220, 34, 26}}},
      {"net_ranking02", {{0, 0, 320, 30}, {0, 30, 320, 30}}},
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
