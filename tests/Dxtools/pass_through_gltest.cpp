// Pixel tests of the GL device's fixed-function shortcuts (llvmpipe through SDL's offscreen
// driver): the pass-through program built per case (texture or none, specular or none) and
// opaque draws without blending give exactly the pixels of the general path, for every blend
// mode of the batch renderer; whole-target clears carried out late read, copy, sample and draw
// as if they had been carried out at once.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx_test_env.h"
#include "platform/gfx/gl_backend.h"

namespace vt::test {
namespace {

using namespace vt::gfx;

class PassThroughGl : public GlWindowGfx {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartGl("pass-through test", 64, 64)); }
  void TearDown() override { StopGl(); }

  static std::vector<uint8_t> ReadBack(Texture* rt) {
    TextureRef sys = g_D3DDevice->CreateTexture(rt->Width(), rt->Height(), 0, FMT_A8R8G8B8, POOL_SYSTEMMEM);
    EXPECT_EQ(g_D3DDevice->GetRenderTargetData(rt, sys.get()), kOk);
    return sys->Pixels();
  }

  // A 16 x 16 texture whose every texel differs in colour and alpha.
  static TextureHandle* PatternTexture() {
    TextureHandle* t = CreateTexture(16, 16, FMT_A8R8G8B8);
    auto* p = static_cast<uint32_t*>(LockTexture(t->dx, nullptr));
    const int pitch = GetTexturePitch(t) / 4;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x)
        p[y * pitch + x] = ((x * 16 + y) << 24) | ((x * 17) << 16) | ((y * 15) << 8) | ((x ^ y) * 13);
    UnlockTexture(t->dx);
    return t;
  }

  static void Quad(float x0, float y0, float x1, float y1, const uint32_t diffuse[4], uint32_t specular) {
    const ScreenVertex v[4] = {
        {x0, y0, 0.0f, 1.0f, diffuse[0], specular, 0.0f, 0.0f},
        {x1, y0, 0.0f, 0.5f, diffuse[1], specular, 1.0f, 0.0f},
        {x0, y1, 0.0f, 1.0f, diffuse[2], specular, 0.0f, 1.0f},
        {x1, y1, 0.0f, 0.5f, diffuse[3], specular, 1.0f, 1.0f},
    };
    const uint32_t indices[6] = {0, 1, 2, 3, 2, 1};
    ASSERT_EQ(g_D3DDevice->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 4, 2, indices, v, sizeof(ScreenVertex)),
              kOk);
  }
};

struct PassCase {
  uint8_t blendMode;  // the batch renderer's modes 1..7
  bool textured;
  uint32_t specular;  // per vertex; its alpha is never used
  TextureFilter filter;
};

// Every blend mode untextured and textured; specular black, coloured and alpha-only.
std::vector<PassCase> Cases() {
  std::vector<PassCase> cases;
  for (uint8_t mode = 1; mode <= 7; ++mode)
    for (bool textured : {false, true})
      for (uint32_t specular : {0u, 0x00302010u, 0xFF000000u})
        cases.push_back({mode, textured, specular, mode % 2 ? FILTER_POINT : FILTER_LINEAR});
  return cases;
}

// The same picture (a varied destination, then the case's quad over part of it) drawn once
// through the general path and once through the shortcuts must match in every byte.
TEST_F(PassThroughGl, ShortcutsDrawTheGeneralPathsPixels) {
  TextureHandle* target = CreateRenderTargetTexture(64, 64, FMT_A8R8G8B8);
  TextureHandle* pattern = PatternTexture();
  ASSERT_NE(target, nullptr);
  Device::GlState& gl = *g_D3DDevice->Gl();
  const uint32_t under[4] = {0x10FF0000u, 0x8000FF00u, 0xC00000FFu, 0xFFFFFFFFu};
  const uint32_t over[4] = {0x80C04020u, 0xFF20A0E0u, 0x40FFFFFFu, 0xC0102030u};
  // Draws the destination and, unless `quad` is null, the case's quad over part of it.
  auto draw = [&](const PassCase* quad, bool general) {
    gl.forceGeneralPath = general;
    g_D3DDevice->SetRenderTarget(0, HandleTexture(target));
    g_D3DDevice->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0x40202020u, 1.0f, 0);
    g_D3DDevice->SetPixelProgram(nullptr);
    BlendState b;
    EXPECT_TRUE(BlendModeState(5, &b));
    g_D3DDevice->SetBlendState(b);
    g_D3DDevice->SetTexture(0, nullptr);
    Quad(0, 0, 48, 48, under, 0);
    if (quad != nullptr) {
      EXPECT_TRUE(BlendModeState(quad->blendMode, &b));
      g_D3DDevice->SetBlendState(b);
      g_D3DDevice->SetTexture(0, quad->textured ? HandleTexture(pattern) : nullptr);
      g_D3DDevice->SetFilter(0, quad->filter);
      Quad(8, 4, 60, 40, over, quad->specular);
      g_D3DDevice->SetTexture(0, nullptr);
    }
    gl.forceGeneralPath = false;
    return ReadBack(HandleTexture(target));
  };
  const std::vector<uint8_t> destination = draw(nullptr, true);
  for (const PassCase& c : Cases()) {
    const std::string label = "mode " + std::to_string(c.blendMode) + (c.textured ? " textured" : " plain") +
                              " specular " + std::to_string(c.specular);
    const std::vector<uint8_t> general = draw(&c, true);
    const std::vector<uint8_t> shortcut = draw(&c, false);
    ASSERT_EQ(general.size(), shortcut.size()) << label;
    size_t differing = 0;
    for (size_t i = 0; i < general.size(); ++i) differing += general[i] != shortcut[i];
    EXPECT_EQ(differing, 0u) << label;
    EXPECT_NE(general, destination) << label << ": the quad drew nothing";
  }
  FreeTexture(pattern);
  FreeTexture(target);
}

// Blending an opaque source (full alpha in the texture, or no texture, and on every vertex) with
// mode 1 is drawn without blending; a source with any alpha below full must still blend. Each row
// draws over a destination of varied alpha through the general path and the shortcuts: the
// bytes must match, the rows that blend must differ from an opaque copy of the source.
TEST_F(PassThroughGl, OpaqueSourcesDrawTheGeneralPathsPixels) {
  TextureHandle* target = CreateRenderTargetTexture(64, 64, FMT_A8R8G8B8);
  ASSERT_NE(target, nullptr);
  Device::GlState& gl = *g_D3DDevice->Gl();
  // A 16 x 16 texture of varied colour and full alpha, except texel (hole, hole) when hole >= 0.
  auto texture = [](Format f, int hole) {
    TextureHandle* t = CreateTexture(16, 16, f);
    auto* p = static_cast<uint32_t*>(LockTexture(t->dx, nullptr));
    const int pitch = GetTexturePitch(t) / 4;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const uint32_t alpha = static_cast<int>(x) == hole && static_cast<int>(y) == hole ? 0x00u : 0xFFu;
        p[y * pitch + x] = (alpha << 24) | ((x * 17) << 16) | ((y * 15) << 8) | ((x ^ y) * 13);
      }
    UnlockTexture(t->dx);
    return t;
  };
  TextureHandle* solid = texture(FMT_A8R8G8B8, -1);
  TextureHandle* holed = texture(FMT_A8R8G8B8, 5);
  TextureHandle* noAlpha = texture(FMT_X8R8G8B8, 5);  // its alpha bytes are never read
  // Opaque when first drawn, then given a transparent texel: the upload must see it.
  TextureHandle* changed = texture(FMT_A8R8G8B8, -1);
  struct Row {
    const char* name;
    TextureHandle* texture;  // null: untextured
    uint32_t diffuse;        // every vertex
    float rhw;               // of two corners (1: flat)
    uint32_t specular;
    TextureFilter filter;
    bool blends;  // some pixel is not the plain source
  };
  const Row rows[] = {
      {"opaque texture", solid, 0xFFFFFFFFu, 1.0f, 0, FILTER_POINT, false},
      {"opaque texture, tinted, filtered, specular", solid, 0xFF80C0FFu, 1.0f, 0x00302010u, FILTER_LINEAR,
       false},
      {"no texture", nullptr, 0xFF4080C0u, 1.0f, 0, FILTER_POINT, false},
      {"format without alpha", noAlpha, 0xFFFFFFFFu, 1.0f, 0, FILTER_POINT, false},
      {"one transparent texel", holed, 0xFFFFFFFFu, 1.0f, 0, FILTER_POINT, true},
      {"vertex alpha below full", solid, 0xFEFFFFFFu, 1.0f, 0, FILTER_POINT, true},
      {"perspective corners", solid, 0xFFFFFFFFu, 0.5f, 0, FILTER_LINEAR, false},
      {"changed after a draw", changed, 0xFFFFFFFFu, 1.0f, 0, FILTER_POINT, true},
  };
  const uint32_t under[4] = {0x10FF0000u, 0x8000FF00u, 0x000000FFu, 0xFFFFFFFFu};
  auto draw = [&](const Row& r, bool general, uint8_t mode) {
    gl.forceGeneralPath = general;
    g_D3DDevice->SetRenderTarget(0, HandleTexture(target));
    g_D3DDevice->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0x40202020u, 1.0f, 0);
    g_D3DDevice->SetPixelProgram(nullptr);
    BlendState b;
    EXPECT_TRUE(BlendModeState(5, &b));
    g_D3DDevice->SetBlendState(b);
    g_D3DDevice->SetTexture(0, nullptr);
    Quad(0, 0, 48, 48, under, 0);
    EXPECT_TRUE(BlendModeState(mode, &b));
    g_D3DDevice->SetBlendState(b);
    g_D3DDevice->SetTexture(0, HandleTexture(r.texture));
    g_D3DDevice->SetFilter(0, r.filter);
    const ScreenVertex v[4] = {
        {8, 4, 0.0f, 1.0f, r.diffuse, r.specular, 0.0f, 0.0f},
        {60, 4, 0.0f, r.rhw, r.diffuse, r.specular, 1.0f, 0.0f},
        {8, 40, 0.0f, 1.0f, r.diffuse, r.specular, 0.0f, 1.0f},
        {60, 40, 0.0f, r.rhw, r.diffuse, r.specular, 1.0f, 1.0f},
    };
    const uint32_t indices[6] = {0, 1, 2, 3, 2, 1};
    EXPECT_EQ(g_D3DDevice->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 4, 2, indices, v, sizeof(ScreenVertex)),
              kOk);
    g_D3DDevice->SetTexture(0, nullptr);
    gl.forceGeneralPath = false;
    return ReadBack(HandleTexture(target));
  };
  for (const Row& r : rows) {
    if (r.texture == changed) {
      draw(r, false, 1);  // uploaded opaque and drawn
      auto* p = static_cast<uint32_t*>(LockTexture(changed->dx, nullptr));
      p[5 * (GetTexturePitch(changed) / 4) + 5] &= 0x00FFFFFFu;
      UnlockTexture(changed->dx);
    }
    const std::vector<uint8_t> general = draw(r, true, 1);
    const std::vector<uint8_t> shortcut = draw(r, false, 1);
    const std::vector<uint8_t> copied = draw(r, false, 5);
    ASSERT_EQ(general.size(), shortcut.size()) << r.name;
    size_t differing = 0;
    for (size_t i = 0; i < general.size(); ++i) differing += general[i] != shortcut[i];
    EXPECT_EQ(differing, 0u) << r.name;
    EXPECT_EQ(general != copied, r.blends) << r.name;
  }
  for (TextureHandle* t : {solid, holed, noAlpha, changed}) FreeTexture(t);
  FreeTexture(target);
}

// An opaque white quad, its right corners at `rhw`.
void WhiteQuad(float x0, float y0, float x1, float y1, float rhw) {
  BlendState bs;
  ASSERT_TRUE(BlendModeState(5, &bs));
  g_D3DDevice->SetBlendState(bs);
  g_D3DDevice->SetPixelProgram(nullptr);
  g_D3DDevice->SetTexture(0, nullptr);
  const uint32_t c = 0xFFFFFFFFu;
  const ScreenVertex v[4] = {{x0, y0, 0.0f, 1.0f, c, 0, 0.0f, 0.0f},
                             {x1, y0, 0.0f, rhw, c, 0, 1.0f, 0.0f},
                             {x0, y1, 0.0f, 1.0f, c, 0, 0.0f, 1.0f},
                             {x1, y1, 0.0f, rhw, c, 0, 1.0f, 1.0f}};
  const uint32_t indices[6] = {0, 1, 2, 3, 2, 1};
  ASSERT_EQ(g_D3DDevice->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 4, 2, indices, v, sizeof(ScreenVertex)),
            kOk);
}

// A whole-target clear to the colour the target was last cleared to clears only what was written
// since. Every way of writing a target must widen that rectangle: after each row the target is
// cleared again and every pixel must have the clear colour.
TEST_F(PassThroughGl, RepeatedClearsRemoveEveryWrite) {
  TextureHandle* a = CreateRenderTargetTexture(64, 64, FMT_A8R8G8B8);
  TextureHandle* b = CreateRenderTargetTexture(64, 64, FMT_A8R8G8B8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Texture* ta = HandleTexture(a);
  Texture* tb = HandleTexture(b);
  const uint32_t kClear = 0xFF112233u;
  struct Row {
    const char* name;
    void (*write)(Texture* a, Texture* b);  // a is target 0 and cleared to kClear
  };
  const Row rows[] = {
      {"nothing written", [](Texture*, Texture*) {}},
      {"a quad in the middle", [](Texture*, Texture*) { WhiteQuad(20, 20, 30, 30, 1.0f); }},
      {"two quads far apart", [](Texture*, Texture*) {
         WhiteQuad(0, 0, 4, 4, 1.0f);
         WhiteQuad(60, 60, 64, 64, 1.0f);
       }},
      {"a quad reaching past the target", [](Texture*, Texture*) { WhiteQuad(-50, 40, 200, 90, 1.0f); }},
      {"a perspective quad", [](Texture*, Texture*) { WhiteQuad(10, 10, 50, 50, 0.25f); }},
      {"a line", [](Texture*, Texture*) {
         const ScreenVertex v[2] = {{3, 60, 0.0f, 1.0f, ~0u, 0, 0, 0}, {61, 2, 0.0f, 1.0f, ~0u, 0, 0, 0}};
         const uint32_t indices[2] = {0, 1};
         ASSERT_EQ(g_D3DDevice->DrawIndexedPrimitiveUP(PT_LINELIST, 0, 2, 1, indices, v, sizeof(ScreenVertex)),
                   kOk);
       }},
      {"a part cleared to another colour", [](Texture*, Texture*) {
         g_D3DDevice->SetViewport(Viewport{8, 8, 16, 16, 0.0f, 1.0f});
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF445566u, 1.0f, 0);
       }},
      {"a copy from another target", [](Texture* a, Texture* b) {
         g_D3DDevice->SetRenderTarget(0, b);
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF778899u, 1.0f, 0);
         g_D3DDevice->SetRenderTarget(0, a);
         EXPECT_EQ(g_D3DDevice->CopyRenderTarget(b, Rect{40, 8, 56, 24}, a), kOk);
       }},
      {"a read back between", [](Texture* a, Texture*) {
         WhiteQuad(30, 0, 40, 10, 1.0f);
         ReadBack(a);
       }},
  };
  auto pixel = [](const std::vector<uint8_t>& px, size_t i) {
    const uint8_t* p = px.data() + i * 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  };
  for (const Row& r : rows) {
    // Start from a clear carried out (the draw makes it happen), then write, then clear again.
    g_D3DDevice->SetRenderTarget(0, ta);
    g_D3DDevice->Clear(CLEAR_TARGET, kClear, 1.0f, 0);
    WhiteQuad(0, 0, 1, 1, 1.0f);
    g_D3DDevice->SetRenderTarget(0, ta);
    g_D3DDevice->Clear(CLEAR_TARGET, kClear, 1.0f, 0);
    r.write(ta, tb);
    const std::vector<uint8_t> written = ReadBack(ta);
    g_D3DDevice->SetRenderTarget(0, ta);
    g_D3DDevice->Clear(CLEAR_TARGET, kClear, 1.0f, 0);
    WhiteQuad(0, 0, 0, 0, 1.0f);  // an empty draw: the waiting clear is carried out in the framebuffer
    const std::vector<uint8_t> px = ReadBack(ta);
    size_t wrong = 0, changed = 0;
    for (size_t i = 0; i < px.size() / 4; ++i) {
      wrong += pixel(px, i) != kClear;
      changed += pixel(written, i) != kClear;
    }
    EXPECT_EQ(wrong, 0u) << r.name;
    if (std::string(r.name) != "nothing written") {
      EXPECT_GT(changed, 0u) << r.name << ": wrote nothing";
    }
  }
  g_D3DDevice->SetRenderTarget(0, nullptr);
  FreeTexture(a);
  FreeTexture(b);
}

// A whole-target clear waits for the target's next use; every way of using a target must see it.
TEST_F(PassThroughGl, WaitingClearsAreSeenByEveryUse) {
  TextureHandle* a = CreateRenderTargetTexture(32, 32, FMT_A8R8G8B8);
  TextureHandle* b = CreateRenderTargetTexture(32, 32, FMT_A8R8G8B8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Texture* ta = HandleTexture(a);
  Texture* tb = HandleTexture(b);
  const uint32_t white[4] = {~0u, ~0u, ~0u, ~0u};
  auto pixel = [](const std::vector<uint8_t>& px, int width, int x, int y) {
    const uint8_t* p = px.data() + (static_cast<size_t>(y) * width + x) * 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  };
  auto opaque = [] {
    BlendState bs;
    ASSERT_TRUE(BlendModeState(5, &bs));
    g_D3DDevice->SetBlendState(bs);
    g_D3DDevice->SetPixelProgram(nullptr);
    g_D3DDevice->SetTexture(0, nullptr);
  };
  struct Row {
    const char* name;
    void (*run)(Texture* a, Texture* b);  // leaves the picture to check in a
    uint32_t inside, outside;             // at (4, 4) and at (28, 28)
  };
  const Row rows[] = {
      // Both targets cleared together; only the first is drawn into: the second keeps the clear.
      {"read back a target nothing drew into",
       [](Texture* a, Texture* b) {
         g_D3DDevice->SetRenderTarget(0, b);
         g_D3DDevice->SetRenderTarget(1, a);
         g_D3DDevice->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF112233u, 1.0f, 0);
         g_D3DDevice->SetRenderTarget(1, nullptr);
       },
       0xFF112233u, 0xFF112233u},
      {"the later of two clears",
       [](Texture* a, Texture*) {
         g_D3DDevice->SetRenderTarget(0, a);
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF112233u, 1.0f, 0);
         g_D3DDevice->Clear(CLEAR_TARGET, 0x80445566u, 1.0f, 0);
       },
       0x80445566u, 0x80445566u},
      {"a part cleared after the whole",
       [](Texture* a, Texture*) {
         g_D3DDevice->SetRenderTarget(0, a);
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF112233u, 1.0f, 0);
         g_D3DDevice->SetViewport(Viewport{0, 0, 16, 16, 0.0f, 1.0f});
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF445566u, 1.0f, 0);
       },
       0xFF445566u, 0xFF112233u},
      {"a draw over part of a cleared target",
       [](Texture* a, Texture*) {
         g_D3DDevice->SetRenderTarget(0, a);
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF112233u, 1.0f, 0);
       },
       0xFFFFFFFFu, 0xFF112233u},
      {"a copy of a cleared target",
       [](Texture* a, Texture* b) {
         g_D3DDevice->SetRenderTarget(0, b);
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF778899u, 1.0f, 0);
         g_D3DDevice->SetRenderTarget(0, a);
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF112233u, 1.0f, 0);
         EXPECT_EQ(g_D3DDevice->CopyRenderTarget(b, Rect{0, 0, 32, 32}, a), kOk);
       },
       0xFF778899u, 0xFF778899u},
      {"a cleared target sampled",
       [](Texture* a, Texture* b) {
         g_D3DDevice->SetRenderTarget(0, b);
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF778899u, 1.0f, 0);
         g_D3DDevice->SetRenderTarget(0, a);
         g_D3DDevice->Clear(CLEAR_TARGET, 0xFF112233u, 1.0f, 0);
         g_D3DDevice->SetTexture(0, b);
       },
       0xFF778899u, 0xFF112233u},
  };
  for (const Row& r : rows) {
    // Both targets start from a known picture drawn (not cleared) into them.
    for (Texture* t : {ta, tb}) {
      g_D3DDevice->SetRenderTarget(0, t);
      opaque();
      const uint32_t grey[4] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
      Quad(0, 0, 32, 32, grey, 0);
    }
    opaque();
    r.run(ta, tb);
    // The "draw" and "sampled" rows draw over the top-left quarter (white, or the sampled target).
    if (std::string(r.name).find("draw") != std::string::npos ||
        std::string(r.name).find("sampled") != std::string::npos) {
      BlendState bs;
      ASSERT_TRUE(BlendModeState(5, &bs));
      g_D3DDevice->SetBlendState(bs);
      Quad(0, 0, 16, 16, white, 0);
    }
    g_D3DDevice->SetTexture(0, nullptr);
    g_D3DDevice->SetRenderTarget(0, nullptr);
    const std::vector<uint8_t> px = ReadBack(ta);
    const int w = static_cast<int>(ta->Width());
    EXPECT_EQ(pixel(px, w, 4, 4), r.inside) << r.name;
    EXPECT_EQ(pixel(px, w, 28, 28), r.outside) << r.name;
  }
  FreeTexture(a);
  FreeTexture(b);
}

}  // namespace
}  // namespace vt::test
