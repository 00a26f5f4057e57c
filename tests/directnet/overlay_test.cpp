// The ping and delay overlay on the recording device: what each number looks like, the three
// ping places (white dashes before an entry, red for a silent second), the delay figures, the
// name and comment boxes of both sides per layout, and each glyph drawn over its shadow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Dxtools/Text/font_manage.h"
#include "Dxtools/gfx_test_env.h"
#include "directnet/net_overlay.h"
#include "directnet/net_ping.h"
#include "platform/glyph/glyph_source.h"

namespace overlay_test {
namespace {

// A queued quad as the overlay draws it: position and size, colour, and which texture cut.
struct Quad {
  int priority = 0;
  int x = 0, y = 0, w = 0, h = 0;
  uint32_t colour = 0;
  int slot = -1;  // overlay texture slot, -1 for an untextured box
  int sx = 0;     // source x in the texture
  int filter = 0;
};

class OverlayTest : public vt::test::RecordingGfx {
 protected:
  void SetUp() override {
    RecordingGfx::SetUp();
    vt::glyph::SetGlyphSource(&fake);
  }
  void TearDown() override {
    overlay.Release();
    vt::glyph::SetGlyphSource(nullptr);
    RecordingGfx::TearDown();
  }

  void Create(const char* name1 = "Bob") {
    ASSERT_EQ(overlay.Create("Alice", name1, "first comment", "second comment"), 1);
  }

  // The main list's quads by priority, in the order they were queued; shadows only when asked.
  std::vector<Quad> Queued(bool withShadows = false) const {
    std::vector<Quad> out;
    int priority = 0;
    for (const GrpDrawCommand* c = &g_MainDrawList.slots[0]; c; c = c->next) {
      if (c->kind == kDrawKindHead) {
        priority = static_cast<int>(c - g_MainDrawList.slots);
        continue;
      }
      Quad q;
      q.priority = priority;
      q.x = static_cast<int>(c->v[0].x);
      q.y = static_cast<int>(c->v[0].y);
      q.w = static_cast<int>(c->v[1].x - c->v[0].x);
      q.h = static_cast<int>(c->v[2].y - c->v[0].y);
      q.colour = c->v[0].diffuse;
      q.filter = c->filterMode;
      for (int s = 0; s < NetDelayOverlay::kSlotCount; ++s) {
        if (overlay.textures[s] && c->texture && c->texture == overlay.textures[s]->dx->texture) {
          q.slot = s;
          q.sx = static_cast<int>(std::lround(c->v[0].u * static_cast<float>(c->texture->Width()) - 0.5f));
        }
      }
      if (!withShadows && q.colour == 0xFF000000u) continue;
      out.push_back(q);
    }
    // A slot's chain runs from its last command: put them back in queueing order for reading.
    std::reverse(out.begin(), out.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const Quad& a, const Quad& b) { return a.priority < b.priority; });
    return out;
  }

  // The glyphs at y 1 from x0 to x1 as text ("-" dash, "," comma, digits), with one colour each.
  std::string Text(int x0, int x1, uint32_t* colour = nullptr) const {
    std::string s;
    for (const Quad& q : Queued()) {
      if (q.slot < 0 || q.y != 1 || q.x < x0 || q.x >= x1 || q.w != 6) continue;
      if (q.slot == NetDelayOverlay::kDigits) s += static_cast<char>('0' + q.sx / 6);
      if (q.slot == NetDelayOverlay::kSigns) s += "+-*/,()"[q.sx / 6];
      if (colour) *colour = q.colour;
    }
    return s;
  }

  vt::glyph::FakeGlyphSource fake{{12, 4, 16}, {5, 12, 0, 12, 6, 64}};
  NetDelayOverlay overlay;
};

TEST_F(OverlayTest, DrawNumber) {
  Create();
  struct Case {
    int32_t value;
    int32_t colourIndex;
    int32_t comma;
    const char* text;
    uint32_t colour;
  };
  const Case cases[] = {
      {0, 0, 0, "000", 0xFFFFFFFF},         {999, 1, 0, "999", 0xFFFFFF00},
      {1000, 2, 0, "999", 0xFFFF0000},      {-1, 0, 0, "---", 0xFFFFFFFF},
      {7, 0, 1, "007,", 0xFFFFFFFF},        {INT32_MIN, 2, 1, "---,", 0xFFFF0000},
      {INT32_MAX, 0, 0, "999", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    ResetDrawList(&g_MainDrawList);
    overlay.DrawNumber(100, c.colourIndex, c.value, c.comma);
    uint32_t colour = 0;
    EXPECT_EQ(Text(100, 124, &colour), c.text) << c.value;
    EXPECT_EQ(colour, c.colour) << c.value;
    for (const Quad& q : Queued()) EXPECT_EQ((q.x - 100) % 6, 0);
  }
}

TEST_F(OverlayTest, PingPlacesAndDelay) {
  Create();
  net::NetPingList list;
  list.Reset(0);
  list.Add(4000);  // 40 ms in the second that will be two places back
  list.Pulse(1'000'000'000);
  list.Pulse(2'000'000'000);  // a silent second
  DrawNetDelayOverlay(overlay, 0, 0, MakeNetDelayOverlayValues(list, 2, 1950));
  uint32_t colour = 0;
  EXPECT_EQ(Text(247, 271, &colour), "---,");
  EXPECT_EQ(colour, 0xFFFF0000u) << "a second without answers is red";
  EXPECT_EQ(Text(271, 295, &colour), "040,");
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  EXPECT_EQ(Text(295, 320, &colour), "---");
  EXPECT_EQ(colour, 0xFFFFFFFFu) << "a place before its entry is white";
  EXPECT_EQ(Text(364, 382), "002");
  EXPECT_EQ(Text(382, 388), "(");
  EXPECT_EQ(Text(388, 406), "019");  // the margin in milliseconds
  EXPECT_EQ(Text(406, 412), ")");

  // Before the first second every place shows white dashes; an average above 999 ms shows 999.
  ResetDrawList(&g_MainDrawList);
  list.Reset(0);
  DrawNetDelayOverlay(overlay, 0, 0, MakeNetDelayOverlayValues(list, 1, 0));
  EXPECT_EQ(Text(247, 320, &colour), "---,---,---");
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  ResetDrawList(&g_MainDrawList);
  for (int i = 0; i < 3; ++i) list.Add(150'000);
  list.Advance();
  DrawNetDelayOverlay(overlay, 0, 0, MakeNetDelayOverlayValues(list, 18, 25199));
  EXPECT_EQ(Text(247, 271), "999,");
  EXPECT_EQ(Text(364, 382), "018");
  EXPECT_EQ(Text(388, 406), "251");
}

TEST_F(OverlayTest, LabelsBoxesAndShadows) {
  Create();
  DrawNetDelayOverlay(overlay, 0, 0, {});
  std::vector<Quad> boxes, labels;
  for (const Quad& q : Queued()) {
    EXPECT_EQ(q.filter, 1) << "point sampling";
    if (q.slot < 0) boxes.push_back(q);
    if (q.slot == NetDelayOverlay::kLabels) labels.push_back(q);
  }
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].x, 217);
  EXPECT_EQ(labels[0].sx, 0);
  EXPECT_EQ(labels[0].w, 30);  // "PING:"
  EXPECT_EQ(labels[1].x, 328);
  EXPECT_EQ(labels[1].sx, 30);
  EXPECT_EQ(labels[1].w, 36);  // "DELAY:"
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].x, 216);
  EXPECT_EQ(boxes[0].w, 114);
  EXPECT_EQ(boxes[0].h, 14);
  EXPECT_EQ(boxes[1].x, 327);
  EXPECT_EQ(boxes[1].w, 86);
  for (const Quad& b : boxes) {
    EXPECT_EQ(b.priority, 1597);
    EXPECT_EQ(b.colour, 0x80000000u);
  }
  // Each glyph has its shadow one pixel right and down at the same priority, drawn before it.
  int glyphs = 0;
  for (const Quad& q : Queued()) {
    if (q.slot < 0) continue;
    ++glyphs;
    EXPECT_EQ(q.priority, 1598);
  }
  int drawnShadowFirst = 0;
  int priority = 0;
  const GrpDrawCommand* prev = nullptr;
  for (const GrpDrawCommand* c = &g_MainDrawList.slots[0]; c; c = c->next) {
    if (c->kind == kDrawKindHead) {
      priority = static_cast<int>(c - g_MainDrawList.slots);
      prev = nullptr;
      continue;
    }
    if (priority == 1598 && prev && prev->v[0].diffuse == 0xFF000000u && c->v[0].diffuse != 0xFF000000u) {
      EXPECT_EQ(prev->v[0].x, c->v[0].x + 1);
      EXPECT_EQ(prev->v[0].y, c->v[0].y + 1);
      EXPECT_EQ(prev->texture, c->texture);
      EXPECT_EQ(prev->v[0].u, c->v[0].u);
      ++drawnShadowFirst;
    }
    prev = c;
  }
  EXPECT_GT(glyphs, 20);
  EXPECT_EQ(drawnShadowFirst, glyphs);
}

TEST_F(OverlayTest, NameAndCommentBoxesPerLayout) {
  Create("A name much longer than its box can hold");
  struct Case {
    const char* what;
    int32_t layout;
    int32_t namesOnly;
    bool comments;
    bool ping;
  };
  const Case cases[] = {
      {"character select", 0, 0, true, true},
      {"battle: no comments", 1, 0, false, true},
      {"winner demo", 2, 0, true, true},
      {"names only", 0, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDrawList(&g_MainDrawList);
    DrawNetDelayOverlay(overlay, c.layout, c.namesOnly, {});
    std::vector<Quad> names[2], comments[2];
    bool ping = false;
    for (const Quad& q : Queued()) {
      if (q.slot == NetDelayOverlay::kName0 || q.slot == NetDelayOverlay::kName1)
        names[q.slot - NetDelayOverlay::kName0].push_back(q);
      if (q.slot == NetDelayOverlay::kComment0 || q.slot == NetDelayOverlay::kComment1)
        comments[q.slot - NetDelayOverlay::kComment0].push_back(q);
      if (q.slot == NetDelayOverlay::kLabels) ping = true;
    }
    EXPECT_EQ(ping, c.ping);
    ASSERT_EQ(names[0].size(), 1u);
    ASSERT_EQ(names[1].size(), 1u);
    EXPECT_EQ(names[0][0].x, 28);
    EXPECT_EQ(names[0][0].y, 1);
    EXPECT_EQ(names[0][0].w, 60);  // "Name:Alice"
    EXPECT_EQ(names[1][0].x, 486);
    EXPECT_EQ(names[1][0].w, 126) << "cut to the box";
    EXPECT_EQ(comments[0].size(), c.comments ? 1u : 0u);
    EXPECT_EQ(comments[1].size(), c.comments ? 1u : 0u);
    if (c.comments) {
      EXPECT_EQ(comments[0][0].x, 28);
      EXPECT_EQ(comments[0][0].y, 15);
      EXPECT_EQ(comments[1][0].x, 640 - 28 - 240);
    }
    // The boxes: one pixel larger on each side, 14 high.
    int nameBoxes = 0, commentBoxes = 0;
    for (const Quad& q : Queued()) {
      if (q.slot >= 0) continue;
      if (q.w == 128 && q.h == 14 && q.y == 0 && (q.x == 27 || q.x == 485)) ++nameBoxes;
      if (q.w == 242 && q.h == 14 && q.y == 14 && (q.x == 27 || q.x == 371)) ++commentBoxes;
    }
    EXPECT_EQ(nameBoxes, 2);
    EXPECT_EQ(commentBoxes, c.comments ? 2 : 0);
  }
}

TEST_F(OverlayTest, NothingBeforeCreateOrAfterRelease) {
  const int before = g_TextureCount.load();
  DrawNetDelayOverlay(overlay, 0, 0, {});
  EXPECT_TRUE(Queued(true).empty());
  Create();
  EXPECT_EQ(overlay.ready, 1);
  EXPECT_EQ(g_TextureCount.load(), before + NetDelayOverlay::kSlotCount);
  DrawNetDelayOverlay(overlay, 3, 0, {});  // no such layout
  DrawNetDelayOverlay(overlay, -1, 0, {});
  EXPECT_TRUE(Queued(true).empty());
  ReleaseNetDelayOverlayMember(&overlay);
  EXPECT_EQ(overlay.ready, 0);
  EXPECT_EQ(g_TextureCount.load(), before);
  DrawNetDelayOverlay(overlay, 0, 0, {});
  EXPECT_TRUE(Queued(true).empty());
}

}  // namespace
}  // namespace overlay_test
