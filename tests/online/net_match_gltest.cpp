// The online match of a real member against protocol bots, rendered on the offscreen GL device:
// the character select with both sides' cursors (the other side's moved by its member over the
// network), the stage select, the VS screen, a battle frame and the winner demo, each written as
// a picture where VT_TEST_PICTURES names a folder. The frames between the pictures go through the
// scene process's render skip (the battle's fast forward), so that only a few hundred frames are
// drawn.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "battle/battle_gl_shots.h"
#include "scene_member.h"

namespace net_match_gltest {

using namespace online_match;
using scene_member::kDuelistCell;
using scene_member::SceneMember;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class NetMatchGl : public scene_member::SceneMemberTest {};

// Share of pixels that are not black, and the number of distinct colours (a few hundred at least
// in any screen with characters, panels or text).
struct PictureLook {
  double lit = 0;
  size_t colours = 0;
};
PictureLook Look(const std::vector<uint8_t>& bgra) {
  PictureLook l;
  std::set<uint32_t> colours;
  size_t lit = 0;
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const uint32_t c = bgra[i] | (bgra[i + 1] << 8) | (bgra[i + 2] << 16);
    if (c != 0) ++lit;
    if (colours.size() < 5000) colours.insert(c);
  }
  l.lit = bgra.empty() ? 0 : static_cast<double>(lit) / static_cast<double>(bgra.size() / 4);
  l.colours = colours.size();
  return l;
}

TEST_F(NetMatchGl, TheOnlineScreensRendered) {
  MatchWorld w(scene_member::ScenePlan());
  std::string why;
  const int real = scene_member::MakeSceneRoom(w, &why);
  ASSERT_GT(real, 0) << why;

  SceneHarness h;
  SceneHarnessOptions o;
  o.gl = true;
  o.width = kWidth;
  o.height = kHeight;
  o.commonResources = true;
  ASSERT_TRUE(h.Start(o));
  SceneMember m(w, h, real);

  std::map<std::string, std::vector<uint8_t>> shots;
  int sceneFrames = 0, lastScene = -1, since = -1, stageSince = -1, rendered = 0;
  bool stageSeen = false;
  const auto shoot = [&](const std::string& name) {
    if (shots.count(name) != 0) return;
    shots[name] = battle_test::ReadSceneTarget(kWidth, kHeight);
    vt::test::SavePicture(shots[name], kWidth, kHeight, name);
  };
  m.afterRealFrame = [&] {
    CSceneProcess& process = GetSceneProcess();
    if (process.skip.counter == 0) ++rendered;
    sceneFrames = g_SceneId == lastScene ? sceneFrames + 1 : 0;
    lastScene = g_SceneId;
    bool draw = false;  // the next frames are drawn (a picture is near)
    switch (g_SceneId) {
      case SCENE_CHARA_SELECT:
        draw = true;
        // Both cursors on the grid: the other side's moved there over the network.
        if (since < 0 && g_SelectGridReady && g_CharaSelectSides[1].cursorCell == kDuelistCell &&
            g_CharaSelectSides[0].cursorCell == scene_member::kTesterCell)
          since = 0;
        if (since >= 0 && ++since == 12) shoot("net_select_cursors");
        if (!stageSeen && GetCharaSelectScene().state == kSelectStage && g_StageSelect.panel == 0.0f) {
          stageSeen = true;
          stageSince = 0;
        }
        if (stageSince >= 0 && ++stageSince == 28) shoot("net_stage_select");
        break;
      case SCENE_VS_SCREEN:
        draw = true;
        if (sceneFrames == 90) shoot("net_vs_screen");
        break;
      case SCENE_BATTLE:
        draw = m.live().hashes.size() >= 290 && shots.count("net_battle") == 0;
        if (m.live().hashes.size() >= 300) shoot("net_battle");
        break;
      case SCENE_WINNER_DEMO:
        draw = shots.count("net_winner_demo") == 0;
        if (sceneFrames == 60) shoot("net_winner_demo");
        break;
      default:
        break;
    }
    // Frames far from a picture are skipped as the battle's fast forward skips them: the logic
    // runs, nothing is drawn.
    if (!draw) process.skip.counter = 2;
  };
  m.Enter();
  ASSERT_TRUE(m.RunUntil([&] { return m.AllBackInRoom(1); }, 9000)) << "real scene " << g_SceneId;

  const char* names[] = {"net_select_cursors", "net_stage_select", "net_vs_screen", "net_battle", "net_winner_demo"};
  std::set<std::vector<uint8_t>> distinct;
  for (const char* name : names) {
    ASSERT_EQ(shots.count(name), 1u) << name << " was not taken";
    const std::vector<uint8_t>& px = shots[name];
    ASSERT_EQ(px.size(), static_cast<size_t>(kWidth * kHeight * 4)) << name;
    const PictureLook l = Look(px);
    EXPECT_GT(l.lit, 0.2) << name << " is mostly black";
    EXPECT_GT(l.colours, 200u) << name << " has almost no picture in it";
    distinct.insert(px);
  }
  EXPECT_EQ(distinct.size(), 5u) << "two pictures are the same";
  EXPECT_LT(rendered, 1500) << "the skipped frames were drawn";
}

}  // namespace net_match_gltest
