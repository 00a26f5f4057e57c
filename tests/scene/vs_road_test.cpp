// The road through the VS screens on the recording device with the real loader: versus selections
// into a battle fought to its end; the attract screen into a CPU battle without a press, to the
// title after the load with one; the whole versus road from the main menu back to it, the same on
// two runs.
#include "vs_road.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/text_list.h"
#include "scene/chara_select.h"
#include "scene/select_fixture.h"
#include "scene/vs_result_menu.h"
#include "scene/vs_screen.h"
#include "scene/winner_demo.h"

namespace match_test {
namespace {

TEST_F(VsRoadTest, VersusThroughTheVsScreenToTheJudge) {
  const RoadRun a = RunRoad({});
  ASSERT_EQ(a.leftTo, SCENE_BATTLE);
  // The show is played whole (no press): the battle starts on its last frame, the load long done.
  EXPECT_EQ(a.vsFrames, 564);
  EXPECT_NE(a.match.result.ending, 0) << "the match ran out of frames";
  EXPECT_NE(a.match.result.nextScene, SCENE_BATTLE);
}

TEST_F(VsRoadTest, AttractScreenIntoACpuBattleOrToTheTitle) {
  const RoadRun demo = RunRoad({.scene = SCENE_DEMO_VS_SCREEN, .battleBudget = 600});
  EXPECT_EQ(demo.leftTo, SCENE_BATTLE);
  EXPECT_EQ(demo.vsFrames, 564);
  // Both sides of the attract match are the CPU's.
  const RoadRun pressed = RunRoad({.scene = SCENE_DEMO_VS_SCREEN, .pressAt = 3});
  EXPECT_EQ(pressed.leftTo, SCENE_TITLE);
  EXPECT_GE(pressed.vsFrames, 3);
}

// A match the VS screen enters is a new one for the pads' script: its first frame is the script's
// frame 0 on every road, whatever an earlier match in the process counted up to (a script that
// presses on every 24th frame would otherwise press on other frames from the second road on).
TEST_F(VsRoadTest, TheScriptCountsEachMatchFromItsFirstFrame) {
  for (int road = 0; road < 2; ++road) {
    SCOPED_TRACE(testing::Message() << "road " << road);
    std::vector<uint32_t> asked;
    RoadOptions o;
    o.battleBudget = 30;
    o.script = [&asked](uint32_t frame, int side) {
      if (side == 0) asked.push_back(frame);
      return HarnessPad{};
    };
    const RoadRun run = RunRoad(o);
    ASSERT_EQ(run.leftTo, SCENE_BATTLE);
    ASSERT_EQ(asked.size(), 30u);
    for (uint32_t i = 0; i < asked.size(); ++i) ASSERT_EQ(asked[i], i);
  }
}

}  // namespace
}  // namespace match_test

namespace match_test {
namespace {

// The VS set-ups' draws from the common stream, in number: the attract screen's stage, two
// characters, two styles and two colours; the arcade opponent's style; the random stage.
TEST_F(VsRoadTest, SetUpDrawsFromTheCommonStream) {
  SceneHarness harness;
  SceneHarnessOptions o;
  o.firstScene = SCENE_OPTION;
  ASSERT_TRUE(harness.Start(o));
  ASSERT_TRUE(HarnessLoadCharaList());
  ASSERT_EQ(LoadBgList(), 1);
  struct Row {
    const char* what;
    int mode;
    int stage;
    bool attract;
    int draws;
  } rows[] = {
      {"versus, stage chosen", 1, 3, false, 0},
      {"versus, random stage", 1, 0, false, 1},
      {"arcade: the opponent's style", 0x10, 0, false, 1},
      {"attract: stage, characters, styles, colours", 0, 0, true, 7},
  };
  for (const Row& r : rows) {
    SeedRandomGeneratorsFrom(9);
    g_GameModeFlags = r.mode;
    g_MatchStage = r.stage;
    g_MainSide = 0;
    for (int i = 0; i < 2; ++i) {
      g_PlayerSelections[i] = VersusSetup().sides[i];
    }
    StoryBattleRoute& route = g_StoryBattleRoutes[0];
    route = StoryBattleRoute{};
    route.stages[0].opponent = kTester;
    route.stages[0].stage = 2;
    const int32_t before = g_RandDrawCount;
    int hidden = 0, allCpu = 0;
    if (r.attract)
      GetDemoVSScreen().SetUpMatch(&hidden, &allCpu);
    else
      GetNormalVSScreen().SetUpMatch(&hidden, &allCpu);
    EXPECT_EQ(g_RandDrawCount - before, r.draws) << r.what;
  }
  FreeStageList();
  harness.Stop();
}

}  // namespace
}  // namespace match_test

namespace match_test {
namespace {

// The whole versus road from the main menu: "VERSUS" → "PLAYER VS PLAYER", both sides chosen, the
// first stage, the VS screen with the real loader, the battle fought to the judge's end, the
// winner demo with its quote and the result menu's "RETURN MAIN MENU". Every frame from the VS
// screen's entry on is kept; two runs in one process must agree on each of them, so nothing one
// road leaves behind may reach the next one's battle.
struct WholeRoad {
  bool reachedVs = false;
  std::vector<SceneFrameReport> frames;  // from the VS screen's first frame on
  size_t vsFrames = 0;                   // the first of them, the VS screen's
  int battleFrames = 0;
  int lastScene = 0;
};

class WholeVersusRoad : public VsRoadTest {
 protected:
  void SetUp() override {
    VsRoadTest::SetUp();
    select_test::CopySampleFolders();
    namespace fs = std::filesystem;
    for (const char* f : {"GameText.ini", "se"})
      if (!fs::exists(f) && fs::exists(fs::path(VT_SAMPLE_DIR) / f))
        fs::copy(fs::path(VT_SAMPLE_DIR) / f, f, fs::copy_options::recursive);
  }

  WholeRoad Run() {
    using select_test::kDecide;
    using select_test::Script;
    WholeRoad road;
    SceneHarness h;
    SceneHarnessOptions o;
    o.commonResources = true;
    o.firstScene = SCENE_MAIN_MENU;
    if (!h.Start(o)) {
      ADD_FAILURE() << "the scene harness did not start";
      return road;
    }
    LoadGameText();
    // Start-up seeds the generators from the clock: each road starts as a new process would.
    SeedRandomGeneratorsFrom(5);
    g_BattleDrawSubmit = false;
    g_AppConfig.NoVsMovie = 1;
    SetMovieClock([&h] { return static_cast<int64_t>(h.framesRun()) * 1000000000 / 60; });
    auto keep = [&](const SceneFrameReport& r) {
      road.frames.push_back(r);
      road.lastScene = r.sceneId;
      return r.sceneId;
    };

    // Main menu → "VERSUS" → "PLAYER VS PLAYER" (the box's fade-out), the select.
    select_test::Play(h, Script().Wait(1).Dir(2).Press(kDecide).Press(kDecide).Wait(24));
    EXPECT_EQ(g_SceneId, SCENE_CHARA_SELECT);
    if (g_SceneId == SCENE_CHARA_SELECT && select_test::RunUntilGridReady(h)) {
      select_test::Play(h, Script().WholeSide(0).Wait(2).WholeSide(1).Wait(2));
      EXPECT_EQ(GetCharaSelectScene().state, kSelectStage);
      select_test::WaitForStagePanel(h);
      select_test::Play(h, Script().Dir(2).Press(kDecide).Wait(1));
      select_test::RunUntilSceneLeaves(h);
    }
    road.reachedVs = g_SceneId == SCENE_VS_SCREEN;
    if (road.reachedVs) {
      // The show is played whole; the load is waited for before it ends, so the show and not the
      // load's wall time decides the battle's first frame.
      for (int frame = 1; frame <= 1000 && g_SceneId == SCENE_VS_SCREEN; ++frame) {
        if (frame == 500) GetCharaDataLoader().WaitForLoadEnd();
        keep(h.RunFrame(ScenePadFrame{}));
      }
      EXPECT_EQ(g_SceneId, SCENE_BATTLE);
      road.vsFrames = road.frames.size();
    }
    if (g_SceneId == SCENE_BATTLE) {
      const DrivenMatchResult m =
          RunDrivenMatch(h, select_test::SideZeroAttacks(), kBudget, [&](const DrivenFrame& f) {
            keep(f);
            ++road.battleFrames;
          });
      EXPECT_EQ(m.nextScene, SCENE_WINNER_DEMO);
    }
    if (g_SceneId == SCENE_WINNER_DEMO) {
      // The winner screen until the quote is done and a press opens the menu.
      for (int frame = 1; frame < 1500 && g_SceneId == SCENE_WINNER_DEMO &&
                          (g_VsResultMenu == nullptr || GetWinnerDemo().step != kStepResultMenu);
           ++frame) {
        ScenePadFrame p;
        if (frame > 200 && frame % 2) p.buttons[0] = p.buttons[1] = kDecide;
        keep(h.RunFrame(p));
      }
      for (int i = 0; i < 40; ++i) keep(h.RunFrame(ScenePadFrame{}));
      // Down to "RETURN MAIN MENU" and decide; the menu closes and fades.
      for (int i = 0; i < 8 && g_VsResultMenu != nullptr &&
                      g_VsResultMenu->sets[0]->CursorElement()->id != "RETURN_TITLE";
           ++i) {
        ScenePadFrame down;
        down.dir[0] = 2;
        keep(h.RunFrame(down));
        for (int k = 0; k < 8; ++k) keep(h.RunFrame(ScenePadFrame{}));
      }
      ScenePadFrame decide;
      decide.buttons[0] = kDecide;
      keep(h.RunFrame(decide));
      for (int i = 0; i < 200 && g_SceneId == SCENE_WINNER_DEMO; ++i) keep(h.RunFrame(ScenePadFrame{}));
    }
    h.LeaveScene();
    h.Stop();
    SetMovieClock({});
    g_AppConfig.NoVsMovie = 0;
    g_BattleDrawSubmit = true;
    return road;
  }
};

TEST_F(WholeVersusRoad, TwoRunsInOneProcessGiveTheSameFrames) {
  const WholeRoad a = Run();
  ASSERT_TRUE(a.reachedVs);
  EXPECT_GT(a.battleFrames, 600);
  EXPECT_EQ(a.lastScene, SCENE_MAIN_MENU);
  const WholeRoad b = Run();
  ASSERT_TRUE(b.reachedVs);
  // The first frame that differs tells more than the counts. The VS screen's frames hold the
  // last match's battle state until the battle's entry resets it: only their scene is compared.
  ASSERT_EQ(a.vsFrames, b.vsFrames);
  for (size_t i = 0; i < std::min(a.frames.size(), b.frames.size()); ++i) {
    ASSERT_EQ(a.frames[i].sceneId, b.frames[i].sceneId) << "frame " << i;
    ASSERT_EQ(a.frames[i].enter, b.frames[i].enter) << "frame " << i;
    if (i < a.vsFrames) continue;
    ASSERT_EQ(a.frames[i].battleHash, b.frames[i].battleHash) << "frame " << i;
    ASSERT_EQ(a.frames[i].stageHash, b.frames[i].stageHash) << "frame " << i;
  }
  EXPECT_EQ(a.frames.size(), b.frames.size());
  EXPECT_EQ(a.battleFrames, b.battleFrames);
  EXPECT_EQ(b.lastScene, SCENE_MAIN_MENU);
}

}  // namespace
}  // namespace match_test
