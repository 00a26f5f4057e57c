// The return to the network menu through the game's online wiring: with the online mode on, the
// match just played is reset (the main side kept, the online-match flag set, the network mode,
// the menu player of the main side, both players joined); with it off, only the scene changes.
// Back after a match, the screen the menu resumes on draws with the sheets the scene has loaded,
// also when the running scene is entered again and reloads them.
#include <gtest/gtest.h>

#include <memory>

#include "Dxtools/gfx_test_env.h"
#include "app/online_wiring.h"
#include "app/save_data.h"
#include "battle/battle_records.h"
#include "directnet/direct_net_state.h"
#include "netmode/network_menu_scene.h"
#include "netmode/steam_network_manager.h"
#include "online/storage_world.h"
#include "player_room_shape.h"
#include "scene/credits.h"
#include "scene/game_modes.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_fixture.h"
#include "scene/scene_frame.h"
#include "support/test_util.h"

namespace network_menu_return_test {
namespace {

class NetworkMenuReturn : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    InstallOnlineWiring();
  }
  void TearDown() override {
    GetSteamNetworkManager().onlineActive = 0;
    SetOnlineModeManager(nullptr);
    SceneTest::TearDown();
  }
};

TEST_F(NetworkMenuReturn, AnOnlineMatchIsResetKeepingTheSide) {
  struct Row {
    const char* what;
    bool online;
    uint8_t paused, challenge;
    int32_t directSession, networkMatch, mode, menuPlayer, joined;
  };
  const Row rows[] = {
      {"online: the match's words reset, the side kept", true, 0, 0, 0, 1, MODE_NETWORK, 1 << 1, 1},
      {"offline: nothing of the match is touched", false, 1, 1, 1, 0, MODE_VS_PLAYER, 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GetSteamNetworkManager().onlineActive = row.online ? 1 : 0;
    // As an online match on side 2P leaves the words when its result screen hands back.
    g_MainSide = 1;
    g_Paused = 1;
    g_ChallengeState = 1;
    g_DirectNetSession = 1;
    g_NetworkMatch = 0;
    g_GameModeFlags = MODE_VS_PLAYER;
    g_MenuPlayer = 5;
    for (CreditPlayer& p : g_CreditState.players) p.joined = 0;
    ReturnToNetworkMenu();
    EXPECT_EQ(g_SceneId, SCENE_NETWORK_MENU);
    EXPECT_EQ(g_MainSide, 1);
    EXPECT_EQ(g_Paused, row.paused);
    EXPECT_EQ(g_ChallengeState, row.challenge);
    EXPECT_EQ(g_DirectNetSession, row.directSession);
    EXPECT_EQ(g_NetworkMatch, row.networkMatch);
    EXPECT_EQ(g_GameModeFlags, row.mode);
    EXPECT_EQ(g_MenuPlayer, row.menuPlayer);
    for (const CreditPlayer& p : g_CreditState.players) EXPECT_EQ(p.joined, row.joined);
  }
}

// The scene as the dispatcher makes and runs it, over the recording device and the sample sheets,
// with a player room of two in the member's session.
class NetworkMenuSheets : public vt::test::RecordingGfx {
 protected:
  void SetUp() override {
    RecordingGfx::SetUp();
    scene_test::ResetSceneWords();
    FillDefaultGameData(config_);
    g_GameData = &config_;
    vt::test::CopySampleItems({"grp/net_vs_select", "Information"});
    InstallOnlineWiring();
    SetSteamNetworkManager(manager_.get());
    SetOnlineModeManager(manager_.get());
    me_ = world_->add("Host");
    GetOnlineObjects()->networkServer = std::make_unique<net_seq_room::CountingServer>();
    player_room_shape::BuildShape(*GetNetCtrl(), {.host = true, .seated = true, .members = 2});
  }
  void TearDown() override {
    world_->enter(me_);
    ResetSceneSpine();  // the scene and the manager free their sheets while the device lives
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
    manager_.reset();
    world_.reset();
    g_GameData = nullptr;
    scene_test::ResetSceneWords();
    RecordingGfx::TearDown();
  }
  // One frame of the dispatcher, drawn and rendered: the sheets the screens hold are read.
  CSceneSteamNetworkMenu* DispatchAndDraw() {
    world_->enter(me_);
    DispatchScene(1);
    auto* scene = dynamic_cast<CSceneSteamNetworkMenu*>(GetNetworkMenuScene());
    if (scene == nullptr) return nullptr;
    scene->DrawScene();
    RenderMain();
    ResetDrawList(&g_MainDrawList);
    return scene;
  }
  // Every screen that draws with a sheet holds the one the scene has now.
  static void ExpectLentSheets(CSceneSteamNetworkMenu& s) {
    ASSERT_NE(s.uiParts, nullptr);
    ASSERT_NE(s.rankingParts1, nullptr);
    ASSERT_NE(s.rankingParts2, nullptr);
    EXPECT_EQ(s.playerRoom.menu.atlas, s.uiParts);
    EXPECT_EQ(s.playerSearch.menu.atlas, s.uiParts);
    EXPECT_EQ(s.playerCreate.menu.atlas, s.uiParts);
    EXPECT_EQ(s.rankCharm.menu.panel, s.rankingParts1);
    EXPECT_EQ(s.ranking.menu.board1, s.rankingParts1);
    EXPECT_EQ(s.ranking.menu.board2, s.rankingParts2);
  }

  GameData config_{};
  std::unique_ptr<SteamNetworkManager> manager_ = std::make_unique<SteamNetworkManager>();
  std::unique_ptr<storage_world::StorageWorld> world_ = std::make_unique<storage_world::StorageWorld>();
  int me_ = 0;
};

// A match hands back to the network menu (the battle sequence's outcome, or a standby search that
// found a room): the menu resumes on the screen the manager names, and that screen draws with the
// sheets loaded on entry. The running scene entered again reloads them: the screens take the new
// ones (drawing with the freed ones would be a use after free).
TEST_F(NetworkMenuSheets, TheScreenResumedAfterAMatchDrawsWithTheLoadedSheets) {
  const struct {
    const char* what;
    int32_t netMode;  // the match that ran (0: a standby search in training)
    int32_t result;   // the battle sequence's outcome
    int32_t resumed;  // the scene's state on entry
  } rows[] = {
      {"a player match back to its room", kNetModePlayerMatch, 3, kNetMenuPlayerRoom},
      {"a player match back to the top", kNetModePlayerMatch, 2, kNetMenuPlayerTop},
      {"a rank match back to the top", kNetModeRankMatch, 1, kNetMenuRankTop},
      {"a standby search that found a room", 0, 1, kNetMenuRankRoom},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    world_->enter(me_);
    ResetSceneSpine();
    ChangeScene(SCENE_BATTLE);
    manager_->onlineActive = 1;
    auto match = [&] {
      manager_->resumeState = 0;
      if (row.netMode == 0) {
        manager_->netMode = kNetModeRankTop;
        manager_->StartStandbyRankSearch();
        manager_->standbySearch.state = net_seq::kRankSearchDone;
        manager_->standbySearch.result = row.result;
      } else {
        manager_->netMode = row.netMode;
        manager_->battle.state = net_seq::kBattleDone;
        manager_->battle.result = row.result;
      }
      manager_->UpdateSequences();
      ASSERT_EQ(g_SceneId, SCENE_NETWORK_MENU);
      ASSERT_NE(g_SceneEnter, 0);
    };
    ASSERT_NO_FATAL_FAILURE(match());
    CSceneSteamNetworkMenu* scene = DispatchAndDraw();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->state, row.resumed);
    ASSERT_NO_FATAL_FAILURE(ExpectLentSheets(*scene));

    // The same scene entered again while it runs.
    ASSERT_NO_FATAL_FAILURE(match());
    ASSERT_EQ(DispatchAndDraw(), scene);
    EXPECT_EQ(scene->state, row.resumed);
    ASSERT_NO_FATAL_FAILURE(ExpectLentSheets(*scene));
    DispatchAndDraw();
  }
}

}  // namespace
}  // namespace network_menu_return_test
