// Shared part of the network menu's GL tests: the offscreen device over the sample data (pictures,
// texts, system fonts, the game texts' pack), a render target to shoot, an online-mode manager of
// the test's own, and the scene.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Dxtools/Text/system_font.h"
#include "Dxtools/gfx_test_env.h"
#include "FilePacFunc/FilePac.h"
#include "app/text_list.h"
#include "battle/battle_records.h"
#include "netmode/network_menu_scene.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "platform/online/online_context.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "support/test_util.h"

namespace vt::test {

class NetworkMenuGlFixture : public GlWindowGfx {
 protected:
  void StartNetworkMenuGl(const char* title) {
    ASSERT_NO_FATAL_FAILURE(StartGl(title, 640, 480));
    CopySampleItems({"grp", "Information", "_sysfont.ini", "0003.p"});
    text::LoadSystemFonts();
    // The game texts travel in a pack, mounted as start-up mounts it.
    ASSERT_EQ(MountPack("./0003.p"), 1);
    LoadGameText();
    target_ = CreateRenderTargetTexture(640, 480, gfx::FMT_A8R8G8B8);
    ASSERT_NE(target_, nullptr);
    manager_ = std::make_unique<SteamNetworkManager>();
    SetSteamNetworkManager(manager_.get());
    SetOnlineModeManager(manager_.get());
    g_SceneId = SCENE_NETWORK_MENU;
    g_SceneEnter = 0;
  }
  void StopNetworkMenuGl() {
    scene_.reset();
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
    manager_.reset();
    online::SetCurrentContext(nullptr);
    g_GameTextTable.clear();
    GetPackList().Clear();
    ResetDrawList(&g_MainDrawList);
    FreeTexture(target_);
    text::FreeBitmapFonts();
    StopGl();
  }
  // The scene entered as the dispatcher enters it.
  void Enter() {
    scene_ = std::make_unique<CSceneSteamNetworkMenu>();
    scene_->OnEnter();
    scene_->LoadTextures();
  }
  // The scene entered past its start-up (another test's business): the card named "Player One"
  // is read, sharing is on, the root screen is up.
  void EnterAtRoot(online::OnlineContext& context) {
    g_MenuPlayer = 1;
    g_MainSide = 0;
    online::SetCurrentContext(&context);
    Enter();
    scene_->init.state = net_seq::kInitDone;
    scene_->init.outcome = 1;
    manager_->CloseNetMessage();
    GetNetCtrlSignal()->cardSharingOn = 1;
    std::strcpy(GetNetCtrl()->cardInfo.name, "Player One");
    Frame();
    ASSERT_EQ(scene_->state, kNetMenuRoot);
  }
  // One frame of logic: the scene's, then the manager's (its message window), as the game runs them.
  void Frame() {
    scene_->Update();
    manager_->Update();
  }
  // The scene polls the devices itself: the tests move the menus directly between frames.
  void Frames(int n) {
    for (int f = 0; f < n; ++f) Frame();
  }
  std::vector<uint8_t> Shoot(const char* name) {
    return ShootOverBands(
        target_, name,
        [this] {
          scene_->DrawScene();
          manager_->Draw();
        },
        width_, false);  // the scene draws its own background
  }
  // The mean brightness of a block of the last picture (its rows are width_ pixels long).
  double Brightness(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) const {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const uint8_t* p = px.data() + (static_cast<size_t>(y) * width_ + x) * 4;
        sum += (p[0] + p[1] + p[2]) / 3.0;
      }
    return sum / (w * h);
  }

  // How far one channel (0 blue, 1 green, 2 red) stands above the mean of the other two, on
  // average over a block of the last picture.
  double ChannelExcess(const std::vector<uint8_t>& px, int x0, int y0, int w, int h, int channel) const {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const uint8_t* p = px.data() + (static_cast<size_t>(y) * width_ + x) * 4;
        sum += p[channel] - (p[(channel + 1) % 3] + p[(channel + 2) % 3]) / 2.0;
      }
    return sum / (w * h);
  }

  // Brightest pixel level of a block: text drawn there lifts it.
  int Peak(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) const {
    int peak = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const uint8_t* p = px.data() + (static_cast<size_t>(y) * width_ + x) * 4;
        peak = std::max({peak, static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2])});
      }
    return peak;
  }

  TextureHandle* target_ = nullptr;
  int width_ = 0;
  std::unique_ptr<SteamNetworkManager> manager_;
  std::unique_ptr<CSceneSteamNetworkMenu> scene_;
};

}  // namespace vt::test
