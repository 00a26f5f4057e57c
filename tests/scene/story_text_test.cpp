// The story text layout into its picture: main text in the upper half, readings centred over the
// character before them in the lower half, each clipped to its half, and English glyph widths;
// text pictures reused for later blocks and kept by a script that replaces another.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/Text/fnt_font.h"
#include "Dxtools/Text/fnt_writer.h"
#include "scene/story_draw.h"
#include "scene/story_script.h"
#include "story_fixture.h"
#include "support/test_util.h"

namespace {

using vt::text::FntFont;
using vt::text::PixelFormat;
using vt::text::PixelTarget;

constexpr uint32_t kA = 0x82A0;  // main-text glyph
constexpr uint32_t kI = 0x82A2;  // reading glyph

struct Font {
  std::vector<uint8_t> image;
  FntFont font;
  Font(int size, bool exV1, uint8_t advance) {
    vt::text::FntWriteSpec layout;
    layout.width = layout.height = size;
    layout.exV1 = exV1;
    layout.bitsPerPixel = 4;  // two pixels a byte: the 10- and 20-pixel rows fill whole bytes
    for (uint32_t code : {kA, kI}) {
      vt::text::FntGlyphSpec g;
      g.code = code;
      g.advance = advance;
      g.levels.assign(static_cast<size_t>(size) * size, 15);
      layout.glyphs.push_back(g);
    }
    image = vt::text::WriteFntFont(layout);
    EXPECT_EQ(vt::text::BindFntFont(&font, image, "test"), 1);
  }
};

struct Picture {
  std::vector<uint32_t> px = std::vector<uint32_t>(1024 * 512, 0);
  PixelTarget target{reinterpret_cast<uint8_t*>(px.data()), 1024 * 4, 1024, 512, PixelFormat::kA8R8G8B8};
  bool Set(int x, int y) const { return px[static_cast<size_t>(y) * 1024 + x] != 0; }
  // The set pixels' bounding box within rows y0..y1: {minX, minY, maxX, maxY}, or all -1.
  std::vector<int> Box(int y0, int y1) const {
    std::vector<int> b = {-1, -1, -1, -1};
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < 1024; ++x)
        if (Set(x, y)) {
          if (b[0] < 0 || x < b[0]) b[0] = x;
          if (b[1] < 0) b[1] = y;
          b[2] = std::max(b[2], x);
          b[3] = y;
        }
    return b;
  }
};

class StoryText : public ::testing::Test {
 protected:
  void SetUp() override { GetStoryFontMetrics() = StoryFontMetrics{}; }
  void TearDown() override { GetStoryFontMetrics() = StoryFontMetrics{}; }
  Font main_{20, false, 0};
  Font reading_{10, false, 0};
};

std::string A(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x82\xa0";
  return s;
}

TEST_F(StoryText, MainTextAndReadingPlacement) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<int> upper, lower;
    int width;
  } rows[] = {
      {"one character", A(1), {32, 0, 51, 19}, {-1, -1, -1, -1}, 20},
      // Advance 17: the reading of one 10-pixel unit after the second character starts at
      // 17 x 2 - (10 + 17) / 2 + 32 = 53.
      {"reading over the second", A(2) + "<\x82\xa2>", {32, 0, 71, 19}, {53, 256, 62, 265}, 40},
      {"second line", A(1) + "\r\n" + A(1), {32, 0, 51, 39}, {-1, -1, -1, -1}, 20},
      {"stops at the backslash", A(1) + "\\" + A(3), {32, 0, 51, 19}, {-1, -1, -1, -1}, 20},
      {"a final lead byte ends it", A(1) + "\x82", {32, 0, 51, 19}, {-1, -1, -1, -1}, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Picture p;
    EXPECT_EQ(RenderStoryTextPixels(p.target, row.text, &main_.font, &reading_.font), row.width);
    EXPECT_EQ(p.Box(0, 255), row.upper);
    EXPECT_EQ(p.Box(256, 511), row.lower);
  }
}

TEST_F(StoryText, MainTextNeverRunsIntoTheReadingHalfNorReadingsPastTheirs) {
  std::string many;
  for (int line = 0; line < 30; ++line) many += A(3) + "<\x82\xa2>\r\n";
  Picture p;
  RenderStoryTextPixels(p.target, many, &main_.font, &reading_.font);
  // Rows 256.. hold only readings: 10-pixel glyphs at each 20-pixel line start.
  for (int y = 256; y < 512; ++y) {
    const int line = (y - 256) / 20;
    const int inLine = (y - 256) % 20;
    bool any = false;
    for (int x = 0; x < 1024; ++x) any = any || p.Set(x, y);
    EXPECT_EQ(any, inLine < 10) << "row " << y << " of line " << line;
  }
}

TEST_F(StoryText, ALongLineIsClippedAtThePictureEdgeAndReadingsStopAtOneHundredUnits) {
  Picture p;
  std::string reading = A(1) + "<";
  for (int i = 0; i < 150; ++i) reading += "\x82\xa2";
  reading += ">" + A(60);
  const int width = RenderStoryTextPixels(p.target, reading, &main_.font, &reading_.font);
  EXPECT_EQ(width, 61 * 20);
  const std::vector<int> lower = p.Box(256, 511);
  // One hundred 10-pixel units from 17 - (1000 + 17) / 2 + 32 = -459: the last ends at 540.
  EXPECT_EQ(lower[2], -459 + 1000 - 1);
  EXPECT_EQ(p.Box(0, 255)[2], 1023);
}

TEST_F(StoryText, EnglishPensAdvanceByTheGlyphWidths) {
  Font english(20, true, 12);
  GetStoryFontMetrics().english = true;
  Picture p;
  EXPECT_EQ(RenderStoryTextPixels(p.target, A(3), &english.font, &reading_.font), 36);
}

std::string Readings(int n) {
  std::string s = "<";
  for (int i = 0; i < n; ++i) s += "\x82\xa2";
  return s + ">";
}

// The story's fonts are the test fonts while a test runs.
class StoryPicture : public story_test::StoryTest {
 protected:
  void SetUp() override {
    StoryTest::SetUp();
    std::copy(std::begin(vt::text::g_StoryFonts), std::end(vt::text::g_StoryFonts), saved_);
    vt::text::g_StoryFonts[0] = &main_.font;
    vt::text::g_StoryFonts[1] = &reading_.font;
    SetStoryTextFont(0);
  }
  void TearDown() override {
    StoryTest::TearDown();
    std::copy(std::begin(saved_), std::end(saved_), vt::text::g_StoryFonts);
    GetStoryFontMetrics() = StoryFontMetrics{};
  }
  static std::vector<uint8_t> Pixels(TextureHandle* t) { return HandleTexture(t)->Pixels(); }
  static uint64_t Serial(TextureHandle* t) { return t != nullptr ? HandleTexture(t)->Serial() : 0; }
  Font main_{20, false, 0};
  Font reading_{10, false, 0};
  vt::text::FntFont* saved_[vt::text::kStoryFontCount] = {};
};

TEST_F(StoryPicture, ABlockRenderedIntoAnEarlierBlocksPictureLooksAsInANewOne) {
  std::string lines, full;
  for (int line = 0; line < 3; ++line) lines += A(5) + Readings(4) + "\r\n";
  for (int line = 0; line < 13; ++line) full += A(50) + Readings(100) + "\r\n";
  const struct Row {
    const char* name;
    std::string first, second;
  } rows[] = {
      {"three lines with readings, then one character", lines, A(1)},
      {"a reading, then none", A(3) + Readings(3), A(3)},
      {"both halves full, then nothing", full, ""},
      {"one character, then three lines", A(1), lines},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int32_t newWidth = -1, width = -1, written = 0;
    TextureHandle* fresh = RenderStoryBlock(row.second, &newWidth);
    TextureHandle* picture = RenderStoryBlock(row.first, &width, nullptr, &written);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(picture, nullptr);
    const int count = g_TextureCount.load();
    EXPECT_EQ(RenderStoryBlock(row.second, &width, picture, &written), picture);
    EXPECT_EQ(g_TextureCount.load(), count);
    EXPECT_EQ(width, newWidth);
    EXPECT_TRUE(Pixels(picture) == Pixels(fresh)) << "the first block shows through";
    FreeTexture(fresh);
    FreeTexture(picture);
  }
}

TEST_F(StoryPicture, APictureOfAnotherSizeIsFreedAndANewOneMade) {
  const int count = g_TextureCount.load();
  TextureHandle* small = CreateTexture(256, 256, vt::gfx::FMT_A8R8G8B8);
  int32_t width = 0, written = 256;
  TextureHandle* picture = RenderStoryBlock(A(2), &width, small, &written);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(HandleTexture(picture)->Width(), 1024u);
  EXPECT_EQ(HandleTexture(picture)->Height(), 512u);
  EXPECT_EQ(g_TextureCount.load(), count + 1) << "the small picture is freed";
  EXPECT_EQ(width, 40);
  EXPECT_EQ(written, 20);
  FreeTexture(picture);
}

// A script loaded over another keeps what the new one would load or make again, but not a window
// picture the old one chose; ending the script frees it all.
TEST_F(StoryPicture, AScriptLoadedOverAnotherKeepsItsSharedPicturesAndTheEndFreesThem) {
  vt::test::CopySampleItems({"story/window", "grp/FontEx00.png"});
  StoryTextures& tex = GetStoryTextures();
  const int count = g_TextureCount.load();
  // The symbol unit draws from the extra-glyph sheet.
  LoadStoryScriptText("GW 2\r\nMD 0 0\r\n\x81\xdd" + A(2) + "\\\r\nBT\r\n");
  for (int f = 0; f < 10; ++f) Frame();
  ASSERT_NE(tex.text[0], nullptr);
  ASSERT_NE(tex.band, nullptr);
  ASSERT_NE(tex.window, nullptr);
  ASSERT_NE(tex.fontEx[0], nullptr);
  const uint64_t text = Serial(tex.text[0]), band = Serial(tex.band), sheet = Serial(tex.fontEx[0]);
  const uint64_t chosenWindow = Serial(tex.window);

  LoadStoryScriptText("MD 0 0\r\n" + A(1) + "\\\r\nBT\r\n");
  EXPECT_EQ(tex.text[0], nullptr) << "no text until the new script's first block";
  EXPECT_EQ(Serial(tex.band), band);
  EXPECT_EQ(Serial(tex.fontEx[0]), sheet);
  ASSERT_NE(tex.window, nullptr);
  EXPECT_NE(Serial(tex.window), chosenWindow) << "the window picture starts as window01 again";
  Frame();
  EXPECT_EQ(Serial(tex.text[0]), text);

  // Ended with the text picture set aside again.
  LoadStoryScriptText("BT\r\n");
  ASSERT_EQ(tex.text[0], nullptr);
  EndStoryScript();
  EXPECT_EQ(g_TextureCount.load(), count);
}

}  // namespace
