// The rank match screens on the offscreen GL device over the sample data: RANK MATCH with its help
// line, message 39 over it when the account has no cloud storage, the custom settings with a
// choice's help text, and PLAYER INFO's summary page and first character page.
// Set VT_TEST_PICTURES to a folder to keep the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/battle_records.h"
#include "netmode/network_menu_gl_fixture.h"
#include "netmode/network_menu_scene.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/player_card.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/menu_player.h"

namespace rank_screens_gltest {
namespace {

class RankScreensGl : public vt::test::NetworkMenuGlFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartNetworkMenuGl("rank screens"));
    ASSERT_NO_FATAL_FAILURE(EnterAtRoot(context_));
    // The card's figures PLAYER INFO shows.
    NetCtrl& ctrl = *GetNetCtrl();
    PlayerCardStore& store = *ctrl.GetPlayerCardStore();
    store.state = kCardValid;
    const PlayerStatsBlock stats = PlayerCardStats(store.card());
    SetStatsU32(stats, kStatsRankPlayed, 8);
    SetStatsU32(stats, kStatsRankWon, 6);
    SetStatsU32(stats, kStatsPlayerPlayed, 4);
    SetStatsU32(stats, kStatsPlayerWon, 1);
    SetStatsU32(stats, kStatsRankPoints, 2500);
    SetStatsU32(stats, kStatsDisconnects, 1);
    SetStatsU32(stats, kStatsBestStreak, 4);
    SetStatsU16(stats, kStatsCharaRankPlayed + 0, 5);
    SetStatsU16(stats, kStatsCharaRankWon + 0, 4);
    SetStatsU16(stats, kStatsCharaRankPlayed + 2, 3);
    SetStatsU16(stats, kStatsCharaRankWon + 2, 2);
    SetStatsU16(stats, kStatsCharaPlayerPlayed + 2, 4);
    SetStatsU16(stats, kStatsCharaPlayerWon + 2, 1);
  }
  void TearDown() override {
    StopNetworkMenuGl();
    g_MenuPlayer = 0;
  }
  // From the root screen's menu to RANK MATCH.
  void ToRankTop() {
    Frames(40);
    scene_->root.menu.Act(1);
    for (int f = 0; f < 60 && scene_->state != kNetMenuRankTop; ++f) Frame();
    ASSERT_EQ(scene_->state, kNetMenuRankTop);
  }

  vt::online::sim::SimWorld world_;
  vt::online::sim::SimPlatform& user_ = world_.addUser({.name = "Player One"});
  vt::online::OnlineContext context_{user_};
};

TEST_F(RankScreensGl, RankMatchWithItsHelpLineAndMessage39WithoutCloud) {
  ToRankTop();
  Frames(40);
  ASSERT_EQ(scene_->rankTop.state, CSteamNetSeqRankTop::kMenu);
  scene_->rankTop.menu.MoveCursor(2);  // onto CUSTOM MATCH
  Frames(20);
  const std::vector<uint8_t> top = Shoot("rank_match");
  // The menu's labels and the help line's text stand out of their dark rows.
  EXPECT_GT(Peak(top, 30, 140, 200, 16), 180);
  EXPECT_GT(Peak(top, 48, 395, 400, 24), 150);

  // Back to the root screen, cloud storage off for the account, RANK MATCH again.
  scene_->rankTop.menu.Act(2);  // cancel
  for (int f = 0; f < 60 && scene_->state != kNetMenuRoot; ++f) Frame();
  ASSERT_EQ(scene_->state, kNetMenuRoot);
  world_.setCloud(user_, false);
  ToRankTop();
  Frame();  // the check
  ASSERT_EQ(manager_->messageId, 39);
  Frames(20);
  const std::vector<uint8_t> message = Shoot("rank_match_no_cloud");
  EXPECT_GT(Brightness(message, 190, 218, 260, 18), Brightness(message, 20, 218, 100, 18) + 10.0);
  // OK leads back to the root screen.
  manager_->messageWindow.Input(0, kMenuButtonDecide);
  for (int f = 0; f < 60 && scene_->state != kNetMenuRoot; ++f) Frame();
  EXPECT_EQ(scene_->state, kNetMenuRoot);
}

TEST_F(RankScreensGl, CustomMenuShowsTheChoicesHelp) {
  ToRankTop();
  Frames(40);
  scene_->rankTop.menu.MoveCursor(2);
  scene_->rankTop.menu.Act(1);
  for (int f = 0; f < 60 && scene_->state != kNetMenuRankCustom; ++f) Frame();
  ASSERT_EQ(scene_->state, kNetMenuRankCustom);
  Frames(5);
  scene_->rankCustom.menu.Input(2, kMenuButtonNone);  // AREA SETTINGS
  scene_->rankCustom.menu.Input(6, kMenuButtonNone);  // SAME REGION
  Frames(30);
  ASSERT_EQ(scene_->info.key2, "STEAM_NET_RANK_CUSTOM_GUIDE1_1");
  const std::vector<uint8_t> px = Shoot("rank_custom");
  // Two help lines: the element's and the choice's.
  EXPECT_GT(Peak(px, 48, 395, 400, 20), 150);
  EXPECT_GT(Peak(px, 48, 422, 400, 20), 150);
}

TEST_F(RankScreensGl, PlayerInfoSummaryAndFirstCharacterPage) {
  ToRankTop();
  Frames(40);
  scene_->rankTop.menu.MoveCursor(2);
  scene_->rankTop.menu.MoveCursor(2);
  scene_->rankTop.menu.Act(1);
  for (int f = 0; f < 60 && scene_->state != kNetMenuRankCharm; ++f) Frame();
  ASSERT_EQ(scene_->state, kNetMenuRankCharm);
  Frames(40);
  const std::vector<uint8_t> summary = Shoot("player_info_page0");
  // The two panels are drawn over the backdrop.
  EXPECT_GT(Brightness(summary, 60, 160, 200, 180), 20.0);
  scene_->rankCharm.menu.page = 1;
  Frames(10);
  const std::vector<uint8_t> page1 = Shoot("player_info_page1");
  EXPECT_GT(Peak(page1, 60, 178, 160, 20), 150);  // the first character's name
}

}  // namespace
}  // namespace rank_screens_gltest
