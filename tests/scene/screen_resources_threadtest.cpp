// Start-up's second half: the system sounds and the screen graphics load on a worker while the
// logic thread runs the boot logos' frames (sounds played and the effect volume set meanwhile);
// the first scene after the logos waits for them. Run under ThreadSanitizer (VT_TSAN) this shows
// the worker shares nothing with the frames but through the wait.
#include <gtest/gtest.h>

#include <filesystem>

#include "Sound/soundproc.h"
#include "app/app_services.h"
#include "app/background_load.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "battle/character_draw.h"
#include "scene/continue_screen.h"
#include "scene/scene_frame.h"
#include "scene/scene_harness.h"
#include "support/null_sound.h"

namespace {

class ScreenResourcesThread : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::copy(fs::path(VT_SAMPLE_DIR), ".",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    vt::SetDebugQuiet(true);
    ASSERT_TRUE(vt::test::StartNullSound(&gameData_));
  }
  void TearDown() override {
    harness_.Stop();
    vt::test::StopNullSound();
    vt::SetDebugQuiet(false);
  }
  GameData gameData_;
  SceneHarness harness_;
};

TEST_F(ScreenResourcesThread, LoadWhileTheLogosRunAndTheNextSceneWaits) {
  SceneHarnessOptions o;  // the boot scene first, as start-up sets it
  ASSERT_TRUE(harness_.Start(o));
  vt::AppServices& services = vt::Services();
  services.LoadCommonResources();
  ASSERT_TRUE(vt::CommonResourceLoad().Pending());
  EXPECT_EQ(g_BattleHudTextures.gauge[0], nullptr);
  EXPECT_EQ(g_SeSlots[5], nullptr);
  services.StartBackgroundLoading();
  for (int frame = 0; frame < 20; ++frame) {
    // The options' effect volume, applied meanwhile, reaches the sounds decoded on the worker.
    if (frame == 5) {
      gameData_.SeVolume = 3;
      ApplySoundVolumes();
    }
    EXPECT_EQ(harness_.RunFrame().sceneId, SCENE_BOOT);
  }
  ChangeScene(SCENE_TITLE);
  harness_.RunFrame();
  EXPECT_FALSE(vt::CommonResourceLoad().Pending());
  EXPECT_NE(g_BattleHudTextures.gauge[0], nullptr);
  EXPECT_NE(g_ContinueScreen.logo, nullptr);
  ASSERT_NE(g_SeSlots[5], nullptr);
  EXPECT_EQ(g_SeSlots[5]->volume(), -500);
  EXPECT_EQ(g_SeSlotNames[5], "SE005");
  services.FreeCommonResources();
  EXPECT_EQ(g_BattleHudTextures.gauge[0], nullptr);
}

TEST_F(ScreenResourcesThread, ASystemSoundAskedForDuringTheLogosWaitsForTheSounds) {
  ASSERT_TRUE(harness_.Start(SceneHarnessOptions{}));
  vt::Services().LoadCommonResources();
  vt::Services().StartBackgroundLoading();
  harness_.RunFrame();
  RequestSoundEffect(5);  // a coin's sound, say
  harness_.RunFrame();
  ASSERT_NE(g_SeSlots[5], nullptr);
  EXPECT_EQ(g_SeSlots[5]->IsPlaying(), 1);
  vt::Services().FreeCommonResources();
}

TEST_F(ScreenResourcesThread, ShutdownDuringTheLoadStopsItAndFreesWhatItMade) {
  ASSERT_TRUE(harness_.Start(SceneHarnessOptions{}));
  vt::Services().LoadCommonResources();
  vt::Services().StartBackgroundLoading();
  harness_.RunFrame();
  vt::Services().FreeCommonResources();
  EXPECT_FALSE(vt::CommonResourceLoad().Pending());
  EXPECT_EQ(g_BattleHudTextures.gauge[0], nullptr);
  EXPECT_EQ(g_ContinueScreen.logo, nullptr);
  for (int slot = 0; slot < kSystemSeCount; ++slot) EXPECT_EQ(g_SeSlots[slot], nullptr) << slot;
}

}  // namespace
