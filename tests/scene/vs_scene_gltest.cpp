// Scenes 8 and 13 on the offscreen GL device through the game's frame, the show's pictures loading
// over its first frames while a loader that does not finish holds it: every picture is in place by
// the frame that first draws it, and with VT_TEST_PICTURES set, the normal and the attract screen at
// their flash, portrait, cut-in and panel phases are written into that folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "battle/battle_gl_shots.h"
#include "scene/vs_screen.h"
#include "vs_road.h"

namespace match_test {
namespace {

// A load that is never done: the show plays on and never leaves for the battle.
class HeldLoader : public CCharaDataLoader {
 public:
  int Start() override { return running = 1; }
  int JoinThread() override { return running ? (running = 0, 1) : 0; }
  int HasThread() override { return running; }
  int IsFinished() override { return 0; }
  int running = 0;
};

// The screens' loader for a scope; the game's own one after it.
struct LoaderInPlace {
  explicit LoaderInPlace(CCharaDataLoader* loader) { SetVsScreenLoader(loader); }
  ~LoaderInPlace() { SetVsScreenLoader(nullptr); }
  LoaderInPlace(const LoaderInPlace&) = delete;
  LoaderInPlace& operator=(const LoaderInPlace&) = delete;
};

class VsSceneGl : public VsRoadTest {};

TEST_F(VsSceneGl, NormalAndAttractShows) {
  struct Row {
    const char* name;
    int scene;
  } rows[] = {{"vs_scene_normal", SCENE_VS_SCREEN}, {"vs_scene_attract", SCENE_DEMO_VS_SCREEN}};
  // Frames of the show (from 1) and what each shows.
  struct Moment {
    int frame;
    const char* what;
  } moments[] = {{40, "flash"}, {120, "portraits"}, {264, "cutin_band"}, {390, "panels"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The loader outlives the harness: a failed assertion leaves through the harness's stop, whose
    // leave hook still joins the screen's loader.
    HeldLoader loader;
    LoaderInPlace inPlace(&loader);
    SceneHarness harness;
    SceneHarnessOptions o;
    o.gl = true;
    o.commonResources = true;
    o.firstScene = SCENE_OPTION;
    if (!harness.Start(o)) GTEST_SKIP() << "no GL device";
    ResetAllBattleGlobals();
    ASSERT_TRUE(HarnessLoadCharaList());
    ASSERT_EQ(LoadBgList(), 1);
    SeedRandomGeneratorsFrom(5);
    if (r.scene == SCENE_VS_SCREEN) {
      StartVsPlayer(0);
      const DrivenMatchSetup setup = VersusSetup(kTester, kDuelist);
      for (int i = 0; i < 2; ++i) g_PlayerSelections[i] = setup.sides[i];
      g_MatchStage = setup.stage;
    } else {
      g_AttractDemo = 1;
    }
    g_AppConfig.NoVsMovie = 1;
    ChangeScene(r.scene);
    size_t next = 0;
    for (int frame = 1; frame <= 400 && next < std::size(moments); ++frame) {
      ASSERT_EQ(harness.RunFrame(ScenePadFrame{}).sceneId, r.scene) << "frame " << frame;
      for (int s = 0; s < 2; ++s) {
        const VsSidePictures& p = GetVsSidePictures(s);
        if (g_VsScreenTime >= 0.5f) {
          EXPECT_NE(p.flash, nullptr) << "frame " << frame;
        }
        if (g_VsScreenTime >= 0.7f) {
          EXPECT_NE(p.portrait, nullptr) << "frame " << frame;
        }
        if (g_VsScreenTime >= 4.0f) {
          EXPECT_NE(p.name, nullptr) << "frame " << frame;
        }
        if (g_VsScreenTime >= 4.4f) {
          EXPECT_NE(p.cut, nullptr) << "frame " << frame;
        }
      }
      if (frame == moments[next].frame) {
        const std::vector<uint8_t> px = battle_test::ReadSceneTarget(640, 480);
        ASSERT_FALSE(px.empty());
        vt::test::SavePicture(px, 640, 480, std::string(r.name) + "_" + moments[next].what);
        ++next;
      }
    }
    harness.LeaveScene();
    harness.Stop();
    g_AppConfig.NoVsMovie = 0;
    g_AttractDemo = 0;
  }
}

}  // namespace
}  // namespace match_test
