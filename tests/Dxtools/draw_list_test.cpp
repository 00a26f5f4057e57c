// Draw lists and the batch renderer on the recording device: order, batching, texture
// coordinates, references, refusals and batch overflow.
#include <gtest/gtest.h>

#include "gfx_test_env.h"

namespace vt::test {
namespace {

using namespace vt::gfx;

// Fixture on the recording device whose one helper flattens the recorded draw calls into quad
// positions, so a test can check drawing order without caring how quads were batched.
class DrawListTest : public RecordingGfx {
 protected:
  // The x position of every quad drawn, in drawing order (vertex 0 of each quad).
  static std::vector<float> DrawnQuadXs() {
    std::vector<float> xs;
    // Steps by four because each quad in these tests contributes four vertices to its draw record,
    // and only vertex 0 is read.
    for (const DeviceRecord* d : Draws())
      for (size_t i = 0; i < d->vertices.size(); i += 4) xs.push_back(d->vertices[i].x);
    return xs;
  }
};

// Lower priorities draw first, and within one priority the newest queued draws first. Tracing the
// queue: priority 0 gives 3, priority 5 gives 5, the three at priority 10 give 6, 2, 1 (reverse of
// queueing), and 1599 gives 4.
TEST_F(DrawListTest, OrderByPriorityThenNewestFirst) {
  struct Case {
    int x, priority;
  };
  // Queued in this order; x names the sprite.
  const Case queued[] = {{1, 10}, {2, 10}, {3, 0}, {4, 1599}, {5, 5}, {6, 10}};
  // Each rectangle is one unit wide at x equal to its name, so the first vertex of each drawn quad
  // identifies which queued call it came from.
  for (const Case& c : queued) DrawRect(nullptr, c.x, 0, 1, 1, ~0u, ~0u, ~0u, ~0u, c.priority);
  // RenderMain returns 1 when it renders; the lost-device test below shows it returning 0.
  ASSERT_EQ(RenderMain(), 1);
  EXPECT_EQ(DrawnQuadXs(), (std::vector<float>{3, 5, 6, 2, 1, 4}));
}

// Neighbouring quads merge into one draw call only when texture, blend and filter all match. A
// change splits the batch even when the same state returns later, so a, b, a gives three calls.
TEST_F(DrawListTest, EqualStateMergesAndEachChangeSplits) {
  TextureHandle* a = SolidTexture(16, 16, 0xFFFFFFFFu);
  TextureHandle* b = SolidTexture(16, 16, 0xFF000000u);
  struct Step {
    TextureHandle* tex;
    uint8_t blend, filter;
    bool tag;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t drawCalls;
  };
  const Case cases[] = {
      {"five equal quads",
       {{a, 1, 1, false}, {a, 1, 1, false}, {a, 1, 1, false}, {a, 1, 1, false}, {a, 1, 1, false}},
       1},
      {"texture change", {{a, 1, 1, false}, {b, 1, 1, false}, {a, 1, 1, false}}, 3},
      {"blend change", {{a, 1, 1, false}, {a, 2, 1, false}}, 2},
      {"filter change", {{a, 1, 1, false}, {a, 1, 2, false}}, 2},
      {"untextured after textured", {{a, 1, 1, false}, {nullptr, 1, 1, false}}, 2},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty main list and no device records, so Draws() counts only this
    // case's calls.
    ResetDrawList(&g_MainDrawList);
    g_D3DDevice->Records().clear();
    // Same priority: the last queued draws first, so queue in reverse to draw in step order.
    for (auto it = c.steps.rbegin(); it != c.steps.rend(); ++it) {
      g_DrawBlendMode = it->blend;
      g_DrawFilterMode = it->filter;
      DrawSprite(nullptr, it->tex, 0, 0, 16, 16, 0, 0, 16, 16, ~0u, 0, 100);
    }
    // Blend and filter are globals read when a quad is queued. Putting them back to 1 keeps later
    // cases and tests on the default state.
    g_DrawBlendMode = g_DrawFilterMode = 1;
    RenderMain();
    EXPECT_EQ(Draws().size(), c.drawCalls) << c.name;
  }
  ResetDrawList(&g_MainDrawList);
  FreeTexture(a);
  FreeTexture(b);
}

// Filter value 15 reuses the filter of the batch before it. With no earlier batch, the render's
// starting linear filter applies. For example, {2, 15, 3, 15} draws linear, linear, anisotropic,
// anisotropic.
TEST_F(DrawListTest, FilterFifteenKeepsThePreviousFilter) {
  struct Case {
    std::vector<uint8_t> filters;  // per batch, in drawing order
    std::vector<TextureFilter> expected;
  };
  const Case cases[] = {
      {{15}, {FILTER_LINEAR}},  // the render starts with linear filtering
      {{1, 15}, {FILTER_POINT, FILTER_POINT}},
      {{2, 15, 3, 15}, {FILTER_LINEAR, FILTER_LINEAR, FILTER_ANISOTROPIC, FILTER_ANISOTROPIC}},
      {{0, 4, 5, 99}, {FILTER_POINT, FILTER_LINEAR, FILTER_LINEAR, FILTER_POINT}},
  };
  for (const Case& c : cases) {
    ResetDrawList(&g_MainDrawList);
    g_D3DDevice->Records().clear();
    for (size_t i = 0; i < c.filters.size(); ++i) {
      g_DrawFilterMode = c.filters[i];
      // Alternate the blend mode so neighbouring batches never merge even when filters are equal.
      g_DrawBlendMode = (i % 2) ? 2 : 1;
      // Priority i makes batches draw in the order the filters are listed, since lower priorities
      // draw first.
      DrawRect(nullptr, 0, 0, 1, 1, ~0u, ~0u, ~0u, ~0u, static_cast<int>(i));
    }
    g_DrawBlendMode = g_DrawFilterMode = 1;
    RenderMain();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), c.expected.size());
    for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(draws[i]->filter, c.expected[i]) << "batch " << i;
  }
}

// On a 128-texel texture the left and top edges are moved in by half a texel, 0.5 / 128 =
// 0.00390625. The right and bottom edges stay at 64 / 128 = 0.5 exactly.
TEST_F(DrawListTest, SourceRectangleGivesHalfTexelInsetOnLeftAndTopOnly) {
  TextureHandle* t = CreateTexture(128, 128, FMT_A8R8G8B8);
  DrawSprite(nullptr, t, 0, 0, 64, 64, 0, 0, 64, 64, ~0u, 0, 0);
  RenderMain();
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  const auto& v = draws[0]->vertices;
  EXPECT_FLOAT_EQ(v[0].u, 0.00390625f);
  EXPECT_FLOAT_EQ(v[0].v, 0.00390625f);
  EXPECT_FLOAT_EQ(v[3].u, 0.5f);
  EXPECT_FLOAT_EQ(v[3].v, 0.5f);
  EXPECT_FLOAT_EQ(v[1].u, 0.5f);
  EXPECT_FLOAT_EQ(v[1].v, 0.00390625f);
  // The list is reset before the texture is freed, so no queued command is left pointing at it.
  ResetDrawList(&g_MainDrawList);
  FreeTexture(t);
}

// A render consumes what was queued. The second RenderMain adds no draw records, so the count
// stays at one.
TEST_F(DrawListTest, SecondRenderWithoutResetDrawsNothing) {
  DrawRect(nullptr, 0, 0, 4, 4, ~0u, ~0u, ~0u, ~0u, 3);
  EXPECT_EQ(RenderMain(), 1);
  size_t first = Draws().size();
  EXPECT_EQ(first, 1u);
  RenderMain();
  EXPECT_EQ(Draws().size(), first);
}

// Reference trace: the handle's reference plus the test's AddRef. Queueing adds one, and
// FreeTexture drops the handle's, leaving 2. Rendering and then resetting drops the command's,
// leaving 1, and the test releases the last.
TEST_F(DrawListTest, TextureFreedWhileQueuedStillDrawsAndIsReleasedAfter) {
  TextureHandle* t = SolidTexture(16, 16, 0xFF112233u);
  Texture* raw = HandleTexture(t);
  raw->AddRef();  // the test's own look at the object
  DrawSprite(nullptr, t, 0, 0, 16, 16, 0, 0, 16, 16, ~0u, 0, 1);
  FreeTexture(t);
  EXPECT_EQ(raw->RefCount(), 2u);  // the test and the queued command
  RenderMain();
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0]->textureSerial, raw->Serial());
  ResetDrawList(&g_MainDrawList);
  EXPECT_EQ(raw->RefCount(), 1u);
  raw->Release();
}

// Each of the three queued sprites takes one reference. The first reset returns all three; a
// second reset on an already empty list must not release again.
TEST_F(DrawListTest, ResetBeforeRenderDropsReferencesOnce) {
  TextureHandle* t = SolidTexture(16, 16, ~0u);
  Texture* raw = HandleTexture(t);
  uint32_t before = raw->RefCount();
  for (int i = 0; i < 3; ++i) DrawSprite(nullptr, t, 0, 0, 16, 16, 0, 0, 16, 16, ~0u, 0, 1599);
  EXPECT_EQ(raw->RefCount(), before + 3);
  ResetDrawList(&g_MainDrawList);
  EXPECT_EQ(raw->RefCount(), before);
  ResetDrawList(&g_MainDrawList);
  EXPECT_EQ(raw->RefCount(), before);
  FreeTexture(t);
}

// A reset relinks only the slots queued into since the last one: after any pattern of queued
// slots, in rounds on the same list, the list must be as a whole relink leaves it (every head
// linked to the next and nothing else in the chain, no command marked queued or holding a
// reference).
TEST_F(DrawListTest, ResetLeavesTheListAsAWholeRelink) {
  constexpr uint32_t kSlots = 12;
  const std::vector<std::vector<int32_t>> rounds[] = {
      {{5}, {}, {5}},    {{0, 11}, {3}, {11}, {0}}, {{4, 4, 7}, {6}, {2, 9, 5}}, {{11, 0, 6, 6, 1}, {10, 10}},
      {{3, 12, -1}, {}},  // refused priorities touch nothing
  };
  TextureHandle* t = SolidTexture(8, 8, ~0u);
  Texture* raw = HandleTexture(t);
  const uint32_t refs = raw->RefCount();
  for (const auto& c : rounds) {
    // A fresh list for each case, so rounds within one case reuse a single list across several
    // resets.
    GrpDrawList list;
    CreateDrawList(&list, kSlots, 4);
    for (size_t r = 0; r < c.size(); ++r) {
      for (int32_t p : c[r]) DrawSprite(&list, t, 0, 0, 8, 8, 0, 0, 8, 8, ~0u, 0, p);
      ResetDrawList(&list);
      // The trace is set after the reset so every expectation below reports the case and round it
      // checks.
      SCOPED_TRACE(testing::Message() << "case starting with slot " << c[0][0] << ", round " << r);
      for (uint32_t i = 0; i < kSlots; ++i) {
        EXPECT_EQ(list.slots[i].kind, kDrawKindHead);
        EXPECT_EQ(list.slots[i].next, i + 1 < kSlots ? &list.slots[i + 1] : nullptr) << "slot " << i;
      }
      for (const GrpDrawCommand* cmd : list.pool) EXPECT_FALSE(cmd->queued || cmd->holdsRef);
      EXPECT_EQ(raw->RefCount(), refs);
      // The commands are taken again and queue as on a fresh list.
      EXPECT_EQ(list.nextFree, 0u);
    }
    // After all rounds the list must still link correctly. A command queued in the last slot ends
    // the chain with nullptr, and one queued in slot 0 leads on to slot 1's head.
    DrawSprite(&list, t, 1, 0, 8, 8, 0, 0, 8, 8, ~0u, 0, kSlots - 1);
    DrawSprite(&list, t, 2, 0, 8, 8, 0, 0, 8, 8, ~0u, 0, 0);
    ASSERT_EQ(list.slots[0].next->v[0].x, 2.0f);
    EXPECT_EQ(list.slots[0].next->next, &list.slots[1]);
    ASSERT_EQ(list.slots[kSlots - 1].next->v[0].x, 1.0f);
    EXPECT_EQ(list.slots[kSlots - 1].next->next, nullptr);
    DestroyDrawList(&list);
    EXPECT_EQ(raw->RefCount(), refs);
  }
  FreeTexture(t);
}

// The accepted bounds are inclusive: z 500 and priority 1599 are taken, while z 501, priority
// 1600, priority -1 and the line at 1856 return 0 and queue nothing.
TEST_F(DrawListTest, RefusalsReturnZero) {
  struct Case {
    const char* name;
    int (*call)();
    int expected;
  };
  const Case cases[] = {
      {"DrawSprite3D z 500",
       [] { return DrawSprite3D(nullptr, nullptr, 0, 0, 500, 8, 8, 0, 0, 0, 0, 8, 8, 0, 0, 0, ~0u, 0, 1); },
       1},
      {"DrawSprite3D z 501",
       [] { return DrawSprite3D(nullptr, nullptr, 0, 0, 501, 8, 8, 0, 0, 0, 0, 8, 8, 0, 0, 0, ~0u, 0, 1); },
       0},
      {"priority 1599", [] { return DrawRect(nullptr, 0, 0, 1, 1, 0, 0, 0, 0, 1599); }, 1},
      {"priority 1600", [] { return DrawRect(nullptr, 0, 0, 1, 1, 0, 0, 0, 0, 1600); }, 0},
      {"priority -1", [] { return DrawSprite(nullptr, nullptr, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, -1); }, 0},
      {"line at 1856", [] { return DrawLine(0, 0, 1, 1, 0, 0, 0, 1856); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

// A private list's priorities run from 0 to one below its slot count: 8 slots accept 7 and refuse
// 8.
TEST_F(DrawListTest, PrivateListRefusesPrioritiesBeyondItsSlots) {
  GrpDrawList list;
  CreateDrawList(&list, 8, 4);
  EXPECT_EQ(DrawRect(&list, 0, 0, 1, 1, 0, 0, 0, 0, 7), 1);
  EXPECT_EQ(DrawRect(&list, 0, 0, 1, 1, 0, 0, 0, 0, 8), 0);
  DestroyDrawList(&list);
}

// A command inserted into slot 1599 ends the chain, so its next is nullptr. Inserting it again, in
// the same slot or another, returns 0, and the render draws it only once.
TEST_F(DrawListTest, CommandInLastSlotCannotBeLinkedTwice) {
  GrpDrawCommand* c = AllocQuadCommand(nullptr);
  *c = GrpDrawCommand{};
  c->kind = kDrawKindQuad;
  EXPECT_EQ(InsertDrawCommand(g_MainDrawList.slots, 1599, c), 1);
  EXPECT_EQ(c->next, nullptr);  // the end of the chain
  EXPECT_EQ(InsertDrawCommand(g_MainDrawList.slots, 1599, c), 0);
  EXPECT_EQ(InsertDrawCommand(g_MainDrawList.slots, 3, c), 0);
  RenderMain();
  EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(DrawListTest, LongRunsSplitAtTheBatchLimitsAndKeepTheirState) {
  struct Case {
    int quads;
    std::vector<uint32_t> primitivesPerCall;
  };
  // 16383 indices hold 2730 quads (6 indices each).
  const Case cases[] = {
      {2730, {5460}},
      {2731, {5460, 2}},
      {6000, {5460, 5460, 1080}},
  };
  for (const Case& c : cases) {
    ResetDrawList(&g_MainDrawList);
    g_D3DDevice->Records().clear();
    // Every quad has the same state and priority, so only the batch limit can split the run.
    for (int i = 0; i < c.quads; ++i) DrawRect(nullptr, i % 640, 0, 2, 2, ~0u, ~0u, ~0u, ~0u, 700);
    RenderMain();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), c.primitivesPerCall.size()) << c.quads;
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i]->primitiveCount, c.primitivesPerCall[i]);
      EXPECT_EQ(draws[i]->blend, draws[0]->blend);
      // Each split call indexes only into its own vertices, so vertex numbering starts over in
      // every call.
      for (uint32_t idx : draws[i]->indices) ASSERT_LT(idx, draws[i]->vertices.size());
    }
  }
}

// DrawTriangle accepts the command (returns 1), but only the rectangle reaches the device, as one
// quad of two triangles.
TEST_F(DrawListTest, TrianglesHoldTheirPlaceButAreNotDrawn) {
  GrpDrawCommand tri;
  EXPECT_EQ(DrawTriangle(&tri), 1);
  DrawRect(nullptr, 0, 0, 1, 1, 0, 0, 0, 0, 396);
  RenderMain();
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0]->primitiveCount, 2u);
}

// Two lines with equal state merge into one untextured line-list call of two primitives, with
// texture serial 0.
TEST_F(DrawListTest, LinesAreDrawnAsLineLists) {
  DrawLine(0, 0, 10, 10, 0xFFFF0000u, 0xFF00FF00u, 0, 5);
  DrawLine(5, 0, 10, 10, 0xFFFF0000u, 0xFF00FF00u, 0, 5);
  RenderMain();
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0]->primitive, PT_LINELIST);
  EXPECT_EQ(Draws()[0]->primitiveCount, 2u);
  EXPECT_EQ(Draws()[0]->textureSerial, 0u);
}

// Line ends go through the sprite view and projection matrices and are then divided by w. A
// projection with w of 2 halves (3, 4) to (1.5, 2) and (13, 9) to (6.5, 4.5), and gives rhw 0.5. A
// view translation of (100, 50) moves (3, 4) to (103, 54).
TEST_F(DrawListTest, ThreeDLinesAreProjectedThroughTheSpriteMatricesWithTheirColours) {
  D3DMatrix wOfTwo = D3DMatrix::Identity();
  wOfTwo.m[3][3] = 2.0f;
  struct Case {
    const char* name;
    D3DMatrix view, projection;
    float x0, y0, x1, y1, rhw;
  };
  const Case cases[] = {
      {"identity", D3DMatrix::Identity(), D3DMatrix::Identity(), 3, 4, 13, 9, 1.0f},
      {"view moves", D3DMatrix::Translation(100, 50, 0), D3DMatrix::Identity(), 103, 54, 113, 59, 1.0f},
      {"w of 2 halves", D3DMatrix::Identity(), wOfTwo, 1.5f, 2, 6.5f, 4.5f, 0.5f},
  };
  const float a[3] = {3, 4, 0}, b[3] = {13, 9, 0};
  for (const Case& c : cases) {
    g_D3DDevice->Records().clear();
    g_SpriteViewMatrix = c.view;
    g_SpriteProjMatrix = c.projection;
    ASSERT_EQ(QueueLine3D(a, b, 0xFFFF0000u, 0x800000FFu, 5), 1) << c.name;
    RenderMain();
    ResetDrawList(&g_MainDrawList);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u) << c.name;
    EXPECT_EQ(draws[0]->primitive, PT_LINELIST) << c.name;
    EXPECT_EQ(draws[0]->primitiveCount, 1u) << c.name;
    EXPECT_EQ(draws[0]->textureSerial, 0u) << c.name;
    ASSERT_EQ(draws[0]->vertices.size(), 2u) << c.name;
    const ScreenVertex* v = draws[0]->vertices.data();
    EXPECT_FLOAT_EQ(v[0].x, c.x0) << c.name;
    EXPECT_FLOAT_EQ(v[0].y, c.y0) << c.name;
    EXPECT_FLOAT_EQ(v[1].x, c.x1) << c.name;
    EXPECT_FLOAT_EQ(v[1].y, c.y1) << c.name;
    EXPECT_FLOAT_EQ(v[0].rhw, c.rhw) << c.name;
    EXPECT_EQ(v[0].diffuse, 0xFFFF0000u) << c.name;
    EXPECT_EQ(v[1].diffuse, 0x800000FFu) << c.name;
  }
  // Both sprite matrices are globals set by this test, so they are put back for the tests after
  // it.
  ResetSpriteViewMatrix();
  ResetSpriteProjMatrix();
}

// After ForceLost, the first cooperative-level check reports the device lost and the next reports
// it not reset. RenderMain then returns 0 and draws nothing, yet the queued sprite's reference is
// still returned.
TEST_F(DrawListTest, LostDeviceSkipsRenderingAndDropsReferences) {
  TextureHandle* t = SolidTexture(16, 16, ~0u);
  uint32_t before = HandleTexture(t)->RefCount();
  DrawSprite(nullptr, t, 0, 0, 16, 16, 0, 0, 16, 16, ~0u, 0, 1);
  g_D3DDevice->ForceLost();
  EXPECT_EQ(TestCooperativeLevel(), kErrDeviceLost);
  EXPECT_EQ(TestCooperativeLevel(), kErrDeviceNotReset);
  EXPECT_EQ(RenderMain(), 0);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(HandleTexture(t)->RefCount(), before);
  ResetDrawList(&g_MainDrawList);
  FreeTexture(t);
}

}  // namespace
}  // namespace vt::test

namespace vt::test {
namespace {

// While a scene target is bound as a render target, a sprite of it samples another texture with a
// nonzero serial. Once the back buffer is restored, the sprite samples the target itself.
TEST_F(DrawListTest, SpriteOfABoundTargetReadsACopy) {
  ASSERT_EQ(CreateFrameRenderTargets(), 1);
  BindSceneRenderTargets();
  // Target 1 drawn over the screen while targets 0..2 are bound (as the drop layer does).
  DrawSprite(nullptr, g_SceneTargets[1], 0, 0, 640, 480, 0, 0, 640, 480, ~0u, 0, 522);
  RenderMain();
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  uint64_t target1 = HandleTexture(g_SceneTargets[1])->Serial();
  EXPECT_NE(draws[0]->textureSerial, target1);
  EXPECT_NE(draws[0]->textureSerial, 0u);
  // Unbinding the scene targets here is what lets the second sprite sample target 1 directly.
  RestoreBackBufferTargets();
  // Unbound, the target itself is sampled.
  DrawSprite(nullptr, g_SceneTargets[1], 0, 0, 640, 480, 0, 0, 640, 480, ~0u, 0, 522);
  RenderMain();
  EXPECT_EQ(Draws().back()->textureSerial, target1);
}

}  // namespace
}  // namespace vt::test
