// The name plates' textures (recording device, a fake glyph source of 8-pixel boxes 10 apart):
// the name is centred in the left 256 pixels of its 512 x 32 texture, a long name is cut on a
// character boundary with "..." after it, and an empty name leaves the texture clear.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/gfx_test_env.h"
#include "netmode/steam_network_manager.h"
#include "platform/glyph/glyph_source.h"

namespace name_texture_test {
namespace {

class NameTextureTest : public vt::test::RecordingGfx {
 protected:
  void SetUp() override {
    RecordingGfx::SetUp();
    vt::glyph::SetGlyphSource(&fake);
  }
  void TearDown() override {
    manager.reset();  // frees its textures and fonts while the device lives
    vt::glyph::SetGlyphSource(nullptr);
    RecordingGfx::TearDown();
  }
  // The first and last columns of the texture with a lit pixel (-1 when none).
  std::pair<int, int> LitColumns(TextureHandle* t) {
    auto* bits = static_cast<uint8_t*>(LockTexture(t->dx, nullptr));
    int first = -1, last = -1;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 512; ++x) {
        uint32_t v;
        std::memcpy(&v, bits + size_t(y) * t->dx->lockPitch + size_t(x) * 4, 4);
        if (v == 0) continue;
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
    UnlockTexture(t->dx);
    return {first, last};
  }
  vt::glyph::FakeGlyphSource fake{{12, 4, 16}, {}};
  std::unique_ptr<SteamNetworkManager> manager = std::make_unique<SteamNetworkManager>();
};

TEST_F(NameTextureTest, NamesAreCentredInTheLeftHalfAndCutAtTwelveBytes) {
  const struct {
    const char* name;
    const char* shown;
  } rows[] = {{"AB", "AB"}, {"ABCDEFGHIJKL", "ABCDEFGHIJKL"}, {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKL..."}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    manager->RenderNameTexture(1, row.name);
    EXPECT_EQ(std::string(manager->NamePlate(1)), row.shown);
    TextureHandle* t = manager->nameTextures[1];
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->dx->desc.Width, 512u);
    const int width = 10 * static_cast<int>(std::strlen(row.shown));
    const auto [first, last] = LitColumns(t);
    EXPECT_EQ(first, (256 - width) / 2);
    EXPECT_LT(last, 256);
  }
  // An empty name: a clear texture; other slots are refused.
  manager->RenderNameTexture(0, "");
  ASSERT_NE(manager->nameTextures[0], nullptr);
  EXPECT_EQ(LitColumns(manager->nameTextures[0]).first, -1);
  manager->RenderNameTexture(2, "X");
  EXPECT_STREQ(manager->NamePlate(2), "");
}

}  // namespace
}  // namespace name_texture_test
