// Frames drawn on the GL device (llvmpipe through SDL's offscreen driver) with the software
// renderer's threads as every test's environment sets them up (tests/CMakeLists.txt), under
// ThreadSanitizer's watch like every thread test. Mesa 22.3's llvmpipe rasteriser thread unlocks
// a finished scene's fence after marking it finished; the drawing thread, seeing it finished
// without taking that lock, may free the fence first, and the unlock then writes into freed heap
// (it once broke the heap of a rendered game run). Without a rasteriser thread
// (LP_NUM_THREADS=0) llvmpipe rasterises on the drawing thread and nothing is left to race.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx_test_env.h"

namespace vt::test {
namespace {

using namespace vt::gfx;

class GlFrames : public GlWindowGfx {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartGl("gl frames", 320, 240)); }
  void TearDown() override { StopGl(); }
};

TEST_F(GlFrames, EachFrameIsDrawnWhileTheDrawingThreadWaitsForTheLastOne) {
  TextureHandle* target = CreateRenderTargetTexture(64, 64, FMT_A8R8G8B8);
  TextureHandle* sprite = SolidTexture(16, 16, 0xFFFFFFFFu);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(sprite, nullptr);
  uint32_t colour = 0;
  for (uint32_t frame = 1; frame <= 60; ++frame) {
    colour = 0xFF000000u | frame << 16 | (255 - frame) << 8 | frame;
    SetRenderTargetTexture(target);
    ClearScreen(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u);
    DrawSprite(nullptr, sprite, 0, 0, 32, 32, 0, 0, 16, 16, colour, 0, 1);
    RenderMain();
    ResetDrawList(&g_MainDrawList);
    SetRenderTargetTexture(nullptr);
    ClearScreen(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u);
    DrawSprite(nullptr, sprite, 0, 0, 320, 240, 0, 0, 16, 16, colour, 0, 1);
    RenderMain();
    ResetDrawList(&g_MainDrawList);
    PresentFrame(g_D3DManager, 0.0f);
    // The frame's end as the renderer reports it, its fence polled rather than waited for: the
    // drawing thread sees the frame done without taking the renderer's own locks, and a renderer
    // thread that still touches the frame's fence after that is a race ThreadSanitizer reports.
    GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(drawn, nullptr);
    GLenum state = GL_TIMEOUT_EXPIRED;
    while (state == GL_TIMEOUT_EXPIRED) state = glClientWaitSync(drawn, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    glDeleteSync(drawn);
    ASSERT_NE(state, static_cast<GLenum>(GL_WAIT_FAILED));
  }
  // The last frame's sprite is in the target, the clear colour beside it.
  Texture* rt = HandleTexture(target);
  TextureRef sys = g_D3DDevice->CreateTexture(rt->Width(), rt->Height(), 0, FMT_A8R8G8B8, POOL_SYSTEMMEM);
  ASSERT_EQ(g_D3DDevice->GetRenderTargetData(rt, sys.get()), kOk);
  const std::vector<uint8_t> px = sys->Pixels();
  auto at = [&](int x, int y) {
    const uint8_t* p = px.data() + (static_cast<size_t>(y) * rt->Width() + x) * 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  };
  EXPECT_EQ(at(8, 8), colour);
  EXPECT_EQ(at(48, 48), 0xFF000000u);
  FreeTexture(sprite);
  FreeTexture(target);
}

}  // namespace
}  // namespace vt::test
