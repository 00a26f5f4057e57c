// The network menu on the offscreen GL device over the sample data: the connecting message, the
// message that says no service is there, and the root screen opening after the start-up, at
// rest with its help line, and fading in from black when started anew. Set VT_TEST_PICTURES to a folder to keep the pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "Dxtools/Text/system_font.h"
#include "Dxtools/gfx_test_env.h"
#include "FilePacFunc/FilePac.h"
#include "app/text_list.h"
#include "netmode/network_menu_scene.h"
#include "netmode/steam_network_manager.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "support/pictures.h"
#include "support/test_util.h"

namespace network_menu_gltest {
namespace {

using vt::online::OnlineContext;

class NetworkMenuGl : public vt::test::GlWindowGfx {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartGl("network menu", 640, 480));
    vt::test::CopySampleItems({"grp", "Information", "_sysfont.ini", "0003.p"});
    vt::text::LoadSystemFonts();
    // The game texts travel in a pack, mounted as start-up mounts it.
    ASSERT_EQ(MountPack("./0003.p"), 1);
    LoadGameText();
    target_ = CreateRenderTargetTexture(640, 480, vt::gfx::FMT_A8R8G8B8);
    ASSERT_NE(target_, nullptr);
    manager_ = std::make_unique<SteamNetworkManager>();
    SetSteamNetworkManager(manager_.get());
    SetOnlineModeManager(manager_.get());
    g_SceneId = SCENE_NETWORK_MENU;
    g_SceneEnter = 0;
  }
  void TearDown() override {
    scene_.reset();
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
    manager_.reset();
    vt::online::SetCurrentContext(nullptr);
    g_GameTextTable.clear();
    GetPackList().Clear();
    ResetDrawList(&g_MainDrawList);
    FreeTexture(target_);
    vt::text::FreeBitmapFonts();
    StopGl();
  }
  // The scene entered as the dispatcher enters it.
  void Enter() {
    scene_ = std::make_unique<CSceneSteamNetworkMenu>();
    scene_->OnEnter();
    scene_->LoadTextures();
  }
  // One frame of logic: the scene's, then the manager's (its message window), as the game runs them.
  void Frame() {
    scene_->Update();
    manager_->Update();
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

  TextureHandle* target_ = nullptr;
  int width_ = 0;
  std::unique_ptr<SteamNetworkManager> manager_;
  std::unique_ptr<CSceneSteamNetworkMenu> scene_;
};

TEST_F(NetworkMenuGl, WithoutAServiceTheConnectingMessageGivesWayToMessage15) {
  Enter();
  for (int f = 0; f < 4; ++f) Frame();
  ASSERT_EQ(manager_->messageId, 1);
  Shoot("connecting");  // its box opening
  for (int f = 0; f < 30; ++f) Frame();
  ASSERT_EQ(manager_->messageId, 15);
  const std::vector<uint8_t> noService = Shoot("no_service");
  // The message's line is drawn across the middle of its box, above the OK; the box's edge
  // beside it stays dark.
  EXPECT_GT(Brightness(noService, 190, 218, 260, 18), Brightness(noService, 20, 218, 100, 18) + 10.0);
}

TEST_F(NetworkMenuGl, TheRootScreenAfterInitAndFadingInFromBlack) {
  vt::online::sim::SimWorld world;
  vt::online::sim::SimPlatform& user = world.addUser({});
  OnlineContext context(user);
  vt::online::SetCurrentContext(&context);
  Enter();
  // Init has just finished on the service (its own run is another test's): the root screen is
  // resumed on its first item, with no fade.
  scene_->init.state = net_seq::kInitDone;
  scene_->init.outcome = 1;
  manager_->CloseNetMessage();  // Init closes its last message before it ends
  Frame();
  ASSERT_EQ(scene_->state, kNetMenuRoot);
  for (int f = 0; f < 6; ++f) Frame();
  Shoot("root_opening");  // its title slides in as its window opens
  for (int f = 0; f < 40; ++f) Frame();
  const std::vector<uint8_t> resumed = Shoot("root_after_init");
  // Started anew, the screen fades in from black.
  scene_->ChangeSeq(kNetMenuRoot);
  for (int f = 0; f < 10; ++f) Frame();
  const std::vector<uint8_t> fading = Shoot("root_fading_in");
  for (int f = 0; f < 30; ++f) Frame();
  const std::vector<uint8_t> rest = Shoot("root_at_rest");
  // The menu's column: dark a third of the way into the fade, as bright as the resumed screen
  // once it has ended.
  const double atRest = Brightness(rest, 20, 100, 300, 130);
  EXPECT_LT(Brightness(fading, 20, 100, 300, 130), atRest * 0.5);
  EXPECT_NEAR(Brightness(resumed, 20, 100, 300, 130), atRest, 3.0);
  vt::online::SetCurrentContext(nullptr);
}

}  // namespace
}  // namespace network_menu_gltest
