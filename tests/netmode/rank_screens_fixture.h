// Shared fixture of the rank match screens' tests: the recording device, one simulated user whose
// online objects hang on the current context, the online-mode manager installed, a scripted menu
// pad for player 0 and an information window of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "MenuWindow/info_window.h"
#include "MenuWindow/menu_test_util.h"
#include "app/input/app_joystick.h"
#include "battle/battle_records.h"
#include "netmode/rank_search_settings.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"

namespace rank_screens_test {

class RankScreens : public vt::test::MenuTest {
 protected:
  static constexpr int kInfoLayer = 100;  // a priority nothing else on these screens uses

  void SetUp() override {
    MenuTest::SetUp();
    if (g_AppJoystick == nullptr) g_AppJoystick = &GetAppJoystickInstance();
    ClearPad();
    savedMenuPlayer_ = g_MenuPlayer;
    savedMainSide_ = g_MainSide;
    g_MenuPlayer = 1;
    g_MainSide = 0;
    vt::online::SetCurrentContext(context.get());
    manager = std::make_unique<SteamNetworkManager>();
    SetSteamNetworkManager(manager.get());
    SetOnlineModeManager(manager.get());
    g_RankSearchSettings = RankSearchSettings{};
    info.Reset();
    info.layer = kInfoLayer;
  }
  void TearDown() override {
    ClearPad();
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
    manager.reset();
    vt::online::SetCurrentContext(nullptr);
    g_MenuPlayer = savedMenuPlayer_;
    g_MainSide = savedMainSide_;
    g_RankSearchSettings = RankSearchSettings{};
    MenuTest::TearDown();
  }

  static void ClearPad() {
    for (PadState& p : g_AppJoystick->menuBank) p = PadState{};
  }
  // This frame's input of player 0: a direction digit (0 none) and a menu button (-1 none).
  static void SetPad(int direction, int button) {
    ClearPad();
    PadState& p = g_AppJoystick->menuBank[0];
    if (direction != 0) p.menuDirection = static_cast<uint8_t>(direction | PadState::kChanged);
    if (button >= 0) p.button[button] = PadState::kPressed | PadState::kHeld;
  }
  // Both the start-up's record and the platform's answer.
  void SetCloud(bool recorded, bool platform) {
    GetNetCtrlSignal()->cardSharingOn = recorded ? 1 : 0;
    world.setCloud(user, platform);
  }
  // The band rectangles of the information window queued this frame (three per draw).
  int InfoBandQuads() const { return static_cast<int>(Queued(kInfoLayer + 256).size()); }

  vt::online::sim::SimWorld world;
  vt::online::sim::SimPlatform& user = world.addUser({});
  std::unique_ptr<vt::online::OnlineContext> context = std::make_unique<vt::online::OnlineContext>(user);
  std::unique_ptr<SteamNetworkManager> manager;
  CInformationWindow info;

 private:
  int32_t savedMenuPlayer_ = 0;
  uint8_t savedMainSide_ = 0;
};

}  // namespace rank_screens_test
