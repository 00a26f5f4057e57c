// A text scene on the GL device with the sample game folder's fonts: Japanese and English glyph
// text, Japanese messages with ruby, an English message, outlined and small system-font text.
// Set VT_TEST_PICTURES to a folder to keep the picture.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Dxtools/Text/fnt_font.h"
#include "Dxtools/Text/font_manage.h"
#include "Dxtools/Text/system_font.h"
#include "gfx_test_env.h"
#include "support/pictures.h"

namespace vt::text {
namespace {

using namespace vt::gfx;

class TextSceneGl : public vt::test::GlWindowGfx {
 protected:
  // Stops at a failed GL start, then copies the sample folder's font files and its grp folder
  // (hence the recursive option) into the working directory, where the font loaders look for them
  // by bare name.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartGl("text scene", 640, 480));
    for (const char* name : {"_sysfont.ini", "fontl.fnt", "fonts.fnt", "font.fnt", "fontl_eng.fnt", "grp"})
      std::filesystem::copy(std::filesystem::path(VT_SAMPLE_DIR) / name, name,
                            std::filesystem::copy_options::recursive);
  }
  // Clears the language query the test sets, so no later test sees it, and frees both font sets
  // before GL stops.
  void TearDown() override {
    SetMessageLanguageQuery(nullptr);
    FreeBitmapFonts();
    FreeStoryFonts();
    StopGl();
  }
};

TEST_F(TextSceneGl, JapaneseAndEnglishThroughAllThreePaths) {
  LoadSystemFonts();
  LoadStoryFonts();
  // Every story font and every system font texture must load before any text is rendered.
  for (int i = 0; i < kStoryFontCount; ++i) ASSERT_NE(g_StoryFonts[i], nullptr) << i;
  for (const SystemFont& f : g_SystemFonts) ASSERT_NE(f.texture, nullptr);

  // Glyph text: "日本語とEnglishのテスト 123".
  int textWidth = 0;
  // The width of the rendered line comes back through textWidth; the sprite draw and the pixel
  // regions below both use it.
  TextureHandle* line = RenderTextTexture(22,
                                          "\x93\xfa\x96\x7b\x8c\xea\x82\xc6"
                                          "English\x82\xcc\x83\x65\x83\x58\x83\x67 123",
                                          &textWidth, 0, 0);
  ASSERT_NE(line, nullptr);
  EXPECT_GT(textWidth, 150);
  // Messages: "漢字<かんじ>のテスト■ＡＢＣ" with readings, and an English one.
  TextureHandle* jp = RenderMessageTexture(16, 512,
                                           "\x8a\xbf\x8e\x9a<\x82\xa9\x82\xf1\x82\xb6>"
                                           "\x82\xcc\x83\x65\x83\x58\x83\x67\x81\xa1\x82\x60\x82\x61\x82\x62",
                                           g_StoryFonts[0], g_StoryFonts[1]);
  // The Japanese message is rendered before this query is set and the English one after it.
  SetMessageLanguageQuery([] { return true; });
  TextureHandle* en =
      RenderMessageTexture(16, 32, "Hello, world! An English message.", g_StoryFonts[3], nullptr);
  ASSERT_NE(jp, nullptr);
  ASSERT_NE(en, nullptr);

  // The scene goes to an offscreen 640x480 target so that it can be read back. The clear colour
  // 0xFF202050 has channels 0x20, 0x20 and 0x50, none above 200 and not all below 16, so the
  // counts see only text and outline.
  TextureHandle* target = CreateRenderTargetTexture(640, 480, FMT_A8R8G8B8);
  ASSERT_NE(target, nullptr);
  SetRenderTargetTexture(target);
  ClearScreen(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF202050u);
  DrawSprite(nullptr, line, 20, 20, textWidth, 22, 0, 0, float(textWidth), 22, 0xFFFFFFFFu, 0, 300);
  // The readings come from the message texture's rows 256 to 268 and go to y 80; the main text
  // comes from rows 0 to 40 and goes to y 94. The regions counted below follow these places.
  DrawMessageTexture(jp, 0, 80, 640, 12, 0, 256, 640, 12, 0xFFFFFFFFu, 0, 44);  // readings
  DrawMessageTexture(jp, 0, 94, 640, 40, 0, 0, 640, 40, 0xFFFFFFFFu, 0, 44);
  DrawMessageTexture(en, 0, 150, 640, 20, 0, 0, 640, 20, 0xFFFFFFFFu, 0, 44);
  EXPECT_EQ(DrawOutlinedText(320, 200, "OUTLINED TEXT 0123", 255, 255, 16, 24, 1, 10), 1);
  EXPECT_EQ(DrawSmallText(20, 240, "small text"), 1);
  EXPECT_EQ(DrawSysFontText(20, 280, "MENU ITEM", 255, 255, 2, 1, 14, 24, 11, 1), 1);
  ASSERT_EQ(RenderMain(), 1);

  // The render target is copied into a system-memory texture of the same size so the CPU can read
  // its pixels.
  Texture* rt = HandleTexture(target);
  TextureRef sys = g_D3DDevice->CreateTexture(rt->Width(), rt->Height(), 0, FMT_A8R8G8B8, POOL_SYSTEMMEM);
  ASSERT_EQ(g_D3DDevice->GetRenderTargetData(rt, sys.get()), kOk);
  const std::vector<uint8_t>& px = sys->Pixels();
  const int w = static_cast<int>(sys->Width());
  vt::test::SavePicture(px, w, static_cast<int>(sys->Height()), "text_scene");
  // Bright (text) and black (outline) pixels per region.
  auto count = [&](int x0, int y0, int x1, int y1, bool black) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
        n += black ? (p[0] < 16 && p[1] < 16 && p[2] < 16) : (p[0] > 200 && p[1] > 200 && p[2] > 200);
      }
    return n;
  };
  EXPECT_GT(count(20, 20, 20 + textWidth, 42, false), 150);  // glyph text
  // Nothing bright lies more than 4 pixels right of the reported width.
  EXPECT_EQ(count(20 + textWidth + 4, 20, 640, 42, false), 0);
  EXPECT_GT(count(0, 80, 640, 92, false), 20);       // readings
  EXPECT_GT(count(16, 94, 200, 114, false), 100);    // first message line
  EXPECT_GT(count(16, 114, 100, 134, false), 30);    // second line "ＡＢＣ"
  EXPECT_GT(count(0, 150, 640, 170, false), 100);    // English message
  EXPECT_GT(count(100, 196, 540, 228, false), 200);  // outlined text, centred on 320
  EXPECT_GT(count(100, 196, 540, 228, true), 50);    // and its black outline
  // Text centred on 320 leaves the strip from 0 to 100 empty.
  EXPECT_EQ(count(0, 196, 100, 228, false), 0);
  EXPECT_GT(count(20, 240, 300, 264, false), 50);  // small text
  EXPECT_GT(count(20, 280, 200, 304, false), 50);  // menu font, fixed cells

  // The default target and an empty draw list are restored before the textures are freed.
  SetRenderTargetTexture(nullptr);
  ResetDrawList(&g_MainDrawList);
  FreeTexture(target);
  FreeTexture(line);
  FreeTexture(jp);
  FreeTexture(en);
}

}  // namespace
}  // namespace vt::text
