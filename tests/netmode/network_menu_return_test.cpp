// The return to the network menu through the game's online wiring: with the online mode on, the
// match just played is reset (the main side kept, the online-match flag set, the network mode,
// the menu player of the main side, both players joined); with it off, only the scene changes.
#include <gtest/gtest.h>

#include "app/online_wiring.h"
#include "battle/battle_records.h"
#include "directnet/direct_net_state.h"
#include "netmode/steam_network_manager.h"
#include "scene/credits.h"
#include "scene/game_modes.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_fixture.h"
#include "scene/scene_frame.h"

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

}  // namespace
}  // namespace network_menu_return_test
