// The rank match room on the offscreen GL device over the sample data: both panels with the
// players' numbers and the countdown at 19.59, the countdown's pulse below 500 frames, both
// players ready, and message 11 once the match is entered. Set VT_TEST_PICTURES to a folder to
// keep the pictures.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Dxtools/Text/system_font.h"
#include "Dxtools/gfx_test_env.h"
#include "FilePacFunc/FilePac.h"
#include "app/text_list.h"
#include "net_seq_room_fixture.h"
#include "netmode/network_menu_scene.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/storage_world.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "support/pictures.h"
#include "support/test_util.h"

namespace rank_room_gltest {
namespace {

class RankRoomGl : public vt::test::GlWindowGfx {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartGl("rank room", 640, 480));
    vt::test::CopySampleItems({"grp", "Information", "_sysfont.ini", "0003.p"});
    vt::text::LoadSystemFonts();
    ASSERT_EQ(MountPack("./0003.p"), 1);
    LoadGameText();
    target_ = CreateRenderTargetTexture(640, 480, vt::gfx::FMT_A8R8G8B8);
    ASSERT_NE(target_, nullptr);
    SetSteamNetworkManager(&manager_);
    SetOnlineModeManager(&manager_);
    g_SceneId = SCENE_NETWORK_MENU;
    g_SceneEnter = 0;
    member_ = world_.add("Hoshi");
    world_.enter(member_);
    NetCtrl& ctrl = *GetNetCtrl();
    net_seq_room::BuildRoom(ctrl, {.localHost = true});
    std::strncpy(ctrl.session.peers[0].pub.name, "Hoshi", 31);
    std::strncpy(ctrl.session.peers[1].pub.name, "Rival of the West", 31);
    // Both cards read, with numbers to show.
    const uint32_t numbers[2][5] = {{2000, 12, 9, 3, 7}, {500, 4, 1, 0, 2}};
    for (int i = 0; i < 2; ++i) {
      PlayerCardStore& store = ctrl.memberCards[i];
      store.state = kCardValid;
      PlayerStatsBlock block = PlayerCardStats(store.card());
      SetStatsU32(block, kStatsRankPoints, numbers[i][0]);
      SetStatsU32(block, kStatsRankPlayed, numbers[i][1]);
      SetStatsU32(block, kStatsRankWon, numbers[i][2]);
      SetStatsU32(block, kStatsDisconnects, numbers[i][3]);
      SetStatsU32(block, kStatsBestStreak, numbers[i][4]);
    }
    manager_.onlineActive = 1;
    manager_.resumeState = 7;  // the rank room
    scene_ = std::make_unique<CSceneSteamNetworkMenu>();
    scene_->OnEnter();
    scene_->LoadTextures();
    ASSERT_EQ(scene_->state, kNetMenuRankRoom);
  }
  void TearDown() override {
    scene_.reset();
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
    g_GameTextTable.clear();
    GetPackList().Clear();
    ResetDrawList(&g_MainDrawList);
    FreeTexture(target_);
    vt::text::FreeBitmapFonts();
    StopGl();
  }
  void Frames(int n) {
    for (int f = 0; f < n; ++f) {
      world_.enter(member_);
      scene_->Update();
      manager_.Update();
      // The frame's drawing too: the panels open as they are drawn.
      scene_->DrawScene();
      manager_.Draw();
      ResetDrawList(&g_MainDrawList);
    }
  }
  // The countdown shows `v` frames after the next frame.
  void CountdownAt(int32_t v) {
    scene_->rankRoom.countdown = v + 1;
    Frames(1);
    ASSERT_EQ(scene_->rankRoom.menu.displayedCountdown, v);
  }
  std::vector<uint8_t> Shoot(const char* name) {
    return ShootOverBands(
        target_, name,
        [this] {
          scene_->DrawScene();
          manager_.Draw();
        },
        width_, false);
  }
  const uint8_t* Px(const std::vector<uint8_t>& px, int x, int y) const {
    return px.data() + (static_cast<size_t>(y) * width_ + x) * 4;
  }
  // The mean (B, G, R) of the countdown's first digit cell, over the pixels that are near white
  // in `reference` (the digit's own ink, not what shows around it); all of the cell without one.
  std::array<double, 3> DigitColour(const std::vector<uint8_t>& px,
                                    const std::vector<uint8_t>* reference = nullptr) const {
    std::array<double, 3> sum{};
    const int left = (649 - 21 * 5) / 2;
    int n = 0;
    for (int y = 342; y < 374; ++y)
      for (int x = left; x < left + 24; ++x) {
        if (reference != nullptr) {
          const uint8_t* r = Px(*reference, x, y);
          if (r[0] < 200 || r[1] < 200 || r[2] < 200) continue;
        }
        ++n;
        for (int c = 0; c < 3; ++c) sum[static_cast<size_t>(c)] += Px(px, x, y)[c];
      }
    for (double& v : sum) v /= std::max(n, 1);
    return sum;
  }
  double Brightness(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) const {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const uint8_t* p = Px(px, x, y);
        sum += (p[0] + p[1] + p[2]) / 3.0;
      }
    return sum / (w * h);
  }

  TextureHandle* target_ = nullptr;
  int width_ = 640;
  storage_world::StorageWorld world_;
  int member_ = 0;
  SteamNetworkManager manager_;
  std::unique_ptr<CSceneSteamNetworkMenu> scene_;
};

TEST_F(RankRoomGl, BothPanelsAndTheCountdownAt1959ThenItsPulseBelow500) {
  Frames(30);  // the title in, both panels open
  ASSERT_GE(scene_->rankRoom.menu.panelOpen[0], 1.0f);
  ASSERT_GE(scene_->rankRoom.menu.panelOpen[1], 1.0f);
  CountdownAt(1199);
  ASSERT_GT(DigitColour(Shoot("rank_room_1959"))[2], 20.0) << "the digit cell is drawn";
  // At 500 ("08.20") the digits are still white; the same first digit at 480 ("08.00") pulses.
  CountdownAt(500);
  const std::vector<uint8_t> whiteShot = Shoot("rank_room_500");
  const std::array<double, 3> white = DigitColour(whiteShot, &whiteShot);
  ASSERT_GT(white[2], 200.0) << "the digit's ink is drawn";

  // Below 500 the digits pulse from white to red: at 480 the green and blue of the cell are
  // scaled by 102 / 255, its red stays.
  CountdownAt(480);
  const std::array<double, 3> pulse = DigitColour(Shoot("rank_room_pulse"), &whiteShot);
  EXPECT_NEAR(pulse[2] / white[2], 1.0, 0.05);
  EXPECT_NEAR(pulse[1] / white[1], 102.0 / 255.0, 0.05);
  EXPECT_NEAR(pulse[0] / white[0], 102.0 / 255.0, 0.05);
}

TEST_F(RankRoomGl, BothReadyThenMessage11) {
  Frames(30);
  world_.enter(member_);
  GetNetCtrl()->session.word.sessionFlags = kNetSessionSide0Ready | kNetSessionSide1Ready;
  Frames(20);
  EXPECT_EQ(scene_->rankRoom.menu.localReady, 1);
  Shoot("rank_room_ready");
  // The members take step 2: the host enters the match and shows message 11.
  world_.enter(member_);
  for (int i = 1; i < 3; ++i) GetNetCtrl()->session.peers[i].status.step = kNetStepSelect;
  Frames(1);
  ASSERT_EQ(manager_.messageId, 11);
  Frames(20);
  const std::vector<uint8_t> px = Shoot("rank_room_message11");
  EXPECT_GT(Brightness(px, 100, 200, 440, 60), 0.0);
}

}  // namespace
}  // namespace rank_room_gltest
