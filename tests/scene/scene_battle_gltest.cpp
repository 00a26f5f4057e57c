// The battle scene on the offscreen GL device: matches run through the game's logic frame
// on the scene harness, rendered into the scene targets and presented letterboxed every frame,
// give the same per-frame scene, battle and stage reports as the same matches headless on the
// recording device without queueing: the scripted versus match, versus CPU and CPU against CPU.
// A picture of the fight over the stage is written where VT_TEST_PICTURES names a folder. An
// online frame that stalls on the other side's input shows the frame before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "app/input/net_input_link.h"
#include "battle/battle_gl_shots.h"
#include "scene/match_fixture.h"
#include "scene/online_mode_manager.h"

namespace {

using match_test::MatchRun;
using match_test::RunOptions;

struct Row {
  const char* name;
  void (*starter)(int side);
  uint8_t controllers[2];
  int character1;
  int shotFrame;  // -1: no picture
  int frames;     // rendered frames
};
// A whole match rendered costs minutes of CPU on llvmpipe, too much for a test machine of two
// cores: the scripted match renders its first round, its KO and winner calls and the next round's
// call; the CPU rows their first 1500 frames. The whole matches are rendered against headless at
// the battle's own level, and run twice alike through the scene headless.
const Row kRows[] = {
    {"VersusPlayer", nullptr, {0, 0}, match_test::kDuelist, 700, 2600},
    {"VersusCpu", StartVsCpu, {0, 1}, match_test::kDuelist, -1, 1500},
    {"CpuAgainstCpu", StartCpuVsCpu, {1, 1}, match_test::kTester, -1, 1500},
};

// One test per match: a rendered match runs for minutes on llvmpipe.
class SceneBattleGl : public match_test::DrivenMatchTest, public ::testing::WithParamInterface<Row> {};

TEST_P(SceneBattleGl, RenderedMatchReportsAsHeadless) {
  const Row& row = GetParam();
  DrivenMatchSetup setup = VersusSetup(match_test::kDuelist, row.character1);
  setup.starter = row.starter;
  for (int i = 0; i < 2; ++i) setup.sides[i].controller = row.controllers[i];
  std::vector<uint8_t> picture;
  RunOptions rendered;
  rendered.budget = row.frames;
  rendered.gl = true;
  rendered.submit = true;
  rendered.afterFrame = [&](int frame, const DrivenFrame&) {
    if (frame == row.shotFrame) picture = battle_test::ReadSceneTarget(640, 480);
  };
  const MatchRun gl = RunMatch(HarnessScriptedMatch(), setup, rendered);
  RunOptions plain;
  plain.budget = rendered.budget;
  const MatchRun headless = RunMatch(HarnessScriptedMatch(), setup, plain);
  ASSERT_TRUE(gl.started && headless.started);
  EXPECT_EQ(gl.result.route, headless.result.route);
  ExpectSameFrames(gl, headless);
  if (row.shotFrame < 0) return;
  ASSERT_FALSE(picture.empty());
  vt::test::SavePicture(picture, 640, 480, "fight_over_stage");
  // The stage fills the picture: no pixel of the cleared black at the centre of the sky.
  const size_t centre = (static_cast<size_t>(120) * 640 + 320) * 4;
  EXPECT_NE(picture[centre] | picture[centre + 1] | picture[centre + 2], 0);
}

// An online battle frame whose opponent's input has not come advances and draws nothing of the
// battle; it shows the last picture rather than a black play area. Mid-fight the scripted match
// goes over to the input exchange (the other side's frame 0, known empty, comes; its frame 1
// never does): the stalled frame's scene picture is the one before it, fighters and stage.
class SceneBattleStallGl : public match_test::DrivenMatchTest {};

TEST_F(SceneBattleStallGl, AStalledFrameShowsTheFrameBefore) {
  constexpr int kOnline = 400;  // fighting by then
  ScriptedOnlineModeManager online;
  online.inputMode = 1;
  LoopbackNetInputLink link;
  std::vector<uint8_t> before, stalled;
  int stalls = 0;
  RunOptions rendered;
  rendered.budget = kOnline + 3;
  rendered.gl = true;
  rendered.submit = true;
  rendered.afterFrame = [&](int frame, const DrivenFrame&) {
    if (frame == kOnline) {
      link.Reset(1);
      SetNetInputLink(&link);
      SetOnlineModeManager(&online);
    } else if (frame == kOnline + 1) {
      before = battle_test::ReadSceneTarget(640, 480);
    } else if (frame == kOnline + 2) {
      stalled = battle_test::ReadSceneTarget(640, 480);
      stalls = link.frame() == 1 ? 1 : 0;  // the exchange stayed on frame 1
      SetOnlineModeManager(nullptr);
      SetNetInputLink(nullptr);
    }
  };
  const MatchRun run = RunMatch(HarnessScriptedMatch(), VersusSetup(), rendered);
  SetOnlineModeManager(nullptr);
  SetNetInputLink(nullptr);
  ASSERT_TRUE(run.started);
  ASSERT_EQ(stalls, 1);
  ASSERT_EQ(before.size(), 640u * 480u * 4u);
  ASSERT_EQ(stalled.size(), before.size());
  vt::test::SavePicture(before, 640, 480, "frame_before_the_stall");
  vt::test::SavePicture(stalled, 640, 480, "stalled_frame");
  size_t differing = 0, black = 0;
  for (size_t i = 0; i < before.size(); i += 4) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(before[i + c] - stalled[i + c]));
    differing += most > 2 ? 1 : 0;
    black += (stalled[i] | stalled[i + 1] | stalled[i + 2]) == 0 ? 1 : 0;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_LT(black, before.size() / 4 / 100);  // the stage fills the picture
}

INSTANTIATE_TEST_SUITE_P(Matches, SceneBattleGl, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
