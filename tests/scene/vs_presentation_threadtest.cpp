// The VS presentation's entry load reads the two cut-in masks on a helper thread while the logic
// thread makes the render targets and opens the movie or the still with its music (run under
// ThreadSanitizer in the thread build): each side gets its own mask, in place when LoadVsScreen
// returns, and every texture made is freed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Sound/soundproc.h"
#include "app/app_config.h"
#include "battle/battle_records.h"
#include "battle/chara_list.h"
#include "boot_title_fixture.h"
#include "scene/scene_frame.h"
#include "scene/vs_presentation.h"

namespace {

class VsMaskReads : public boot_title_test::HarnessTest {
 protected:
  void SetUp() override {
    HarnessTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("vs_masks_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // The sample show (movie, still, music) with masks of two widths, so a side given the other
    // side's mask shows.
    const std::filesystem::path sample(VT_SAMPLE_DIR);
    for (const char* folder : {"bgm", "dat"})
      std::filesystem::copy(sample / folder, folder, std::filesystem::copy_options::recursive);
    boot_title_test::WritePicture("grp/vsdemo_QZ/vs_mask00.png", 256, 512, 0x80FFFFFF);
    boot_title_test::WritePicture("grp/vsdemo_QZ/vs_mask01.png", 128, 512, 0x40FFFFFF);
    LoadCharaSelectList(
        "[CharaNo_000]\nName=Tester\nFile1=tester\n[CharaNo_001]\nName=Duelist\nFile1=duelist\n");
    ASSERT_TRUE(Start(SCENE_OPTION));
    LoadBgmList();
    g_PlayerSelections[0] = PlayerSelection{};
    g_PlayerSelections[1] = PlayerSelection{};
    g_PlayerSelections[1].character = 1;
    g_PlayerSelections[1].side = 1;
  }
  void TearDown() override {
    FreeVsScreen();
    StopBgm();
    FreeCharaSelectList();
    for (PlayerSelection& s : g_PlayerSelections) s = PlayerSelection{};
    g_AppConfig.NoVsMovie = 0;
    HarnessTest::TearDown();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, old_;
};

TEST_F(VsMaskReads, EachSideHasItsOwnMaskWhenTheLoadReturns) {
  struct Case {
    int noVsMovie;
    bool movie;
  } cases[] = {{0, true}, {1, false}};
  const int before = g_TextureCount.load();
  for (const Case& c : cases) {
    g_AppConfig.NoVsMovie = c.noVsMovie;
    // Entered again and again, as the screens are match after match.
    for (int entry = 0; entry < 3; ++entry) {
      BuildVsInfo(-1);
      LoadVsScreen();
      EXPECT_EQ(VsScreenHasMovie(), c.movie) << c.noVsMovie;
      EXPECT_EQ(GetVsStillBackground() != nullptr, !c.movie) << c.noVsMovie;
      const int widths[2] = {256, 128};
      for (int s = 0; s < 2; ++s) {
        TextureHandle* mask = GetVsSidePictures(s).mask;
        ASSERT_NE(mask, nullptr) << "side " << s << " entry " << entry;
        ASSERT_NE(mask->dx, nullptr);
        EXPECT_EQ(mask->dx->usedWidth, widths[s]) << "side " << s << " entry " << entry;
        EXPECT_EQ(mask->dx->usedHeight, 512);
      }
      for (int frame = 0; frame < 3; ++frame) {
        UpdateVsScreen();
        DrawVsScreen();
      }
      FreeVsScreen();
      EXPECT_EQ(g_TextureCount.load(), before) << c.noVsMovie << " entry " << entry;
    }
  }
}

TEST_F(VsMaskReads, MissingMasksLeaveBothSidesWithout) {
  std::filesystem::remove_all("grp");
  g_AppConfig.NoVsMovie = 1;
  BuildVsInfo(-1);
  LoadVsScreen();
  EXPECT_EQ(GetVsSidePictures(0).mask, nullptr);
  EXPECT_EQ(GetVsSidePictures(1).mask, nullptr);
  EXPECT_NE(GetVsStillBackground(), nullptr);
  UpdateVsScreen();
  DrawVsScreen();
}

}  // namespace
