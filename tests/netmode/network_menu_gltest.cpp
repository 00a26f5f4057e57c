// The network menu on the offscreen GL device over the sample data: the connecting message, the
// message that says no service is there, and the root screen opening after the start-up, at
// rest with its help line, and fading in from black when started anew; on a simulated service,
// the first visit's player-card question and the notice that the mode is ready, the fade to black
// when the player leaves the root screen, and the message that the service was lost over it.
// Set VT_TEST_PICTURES to a folder to keep the pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Dxtools/Text/system_font.h"
#include "Dxtools/gfx_test_env.h"
#include "FilePacFunc/FilePac.h"
#include "app/text_list.h"
#include "netmode/network_menu_gl_fixture.h"
#include "netmode/network_menu_scene.h"
#include "netmode/steam_network_manager.h"
#include "online/peers.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "platform/online/world.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "support/pictures.h"
#include "support/test_util.h"

namespace network_menu_gltest {
namespace {

using vt::online::OnlineContext;

class NetworkMenuGl : public vt::test::NetworkMenuGlFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartNetworkMenuGl("network menu")); }
  void TearDown() override {
    scene_.reset();
    peers_.reset();
    world_.reset();
    StopNetworkMenuGl();
  }
  // The game gone online on a simulated service that has no card for the player yet: the scene
  // entered in the context of a user with the game's online system, the manager ours again.
  void GoOnline() {
    world_ = std::make_unique<vt::online::test::SimBackend>(
        vt::online::sim::WorldOptions{.seed = 5542, .controlLatencyFrames = 1});
    peers_ = std::make_unique<online_peers::Peers>(*world_);
    me_ = peers_->add({.name = "Player"});
    SetOnlineModeManager(manager_.get());
    peers_->enter(me_);
    Enter();
    vt::online::SetCurrentContext(nullptr);
  }
  // Init taken as done on the service (its own run is another test's): the root screen resumed.
  void SkipInit() {
    scene_->init.state = net_seq::kInitDone;
    scene_->init.outcome = 1;
    manager_->CloseNetMessage();
  }
  // One frame of the game and of the service, the scene in the user's context.
  void OnlineFrame() {
    peers_->frame([this](int) { Frame(); });
  }
  // Online frames until `done` holds (false after `maxFrames`).
  bool RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int f = 0; f < maxFrames && !done(); ++f) OnlineFrame();
    return done();
  }
  // Message `id` is open and waits for the player.
  bool MessageOpen(int id) const {
    return manager_->messageId == id && manager_->messageWindow.openState == CPauseMenu_Default::kOpen;
  }
  // The first and last row of the message box's edges: the rows whose pixel at x 600 is lit
  // (-1, -1 without any).
  std::pair<int, int> BoxEdges(const std::vector<uint8_t>& px) const {
    int first = -1, last = -1;
    for (int y = 0; y < 480; ++y)
      if (Brightness(px, 600, y, 1, 1) > 150.0) {
        if (first < 0) first = y;
        last = y;
      }
    return {first, last};
  }

  std::unique_ptr<vt::online::test::SimBackend> world_;
  std::unique_ptr<online_peers::Peers> peers_;
  int me_ = 0;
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
  // The reason (here: no online system at all) on the line below it, inside the box, above the OK.
  EXPECT_GT(Brightness(noService, 190, 230, 260, 14), Brightness(noService, 20, 230, 100, 14) + 10.0);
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

// A message's box shows every line of its text and each of its answers between its two edges:
// each line brighter than the box beside it, each answer's label brighter than the row (and its
// cursor bar) just right of it.
struct MessageBoxRow {
  const char* picture;
  int id;
  std::vector<int> lineTops;    // each text line, 18 rows from here, across the middle of the screen
  std::vector<int> answerTops;  // each answer's label, 15 rows from here, in the middle
};

TEST_F(NetworkMenuGl, AFirstVisitAsksForAPlayerCardThenSaysTheModeIsReady) {
  GoOnline();
  const MessageBoxRow rows[] = {{"card_question", 42, {195, 217}, {245, 263}},  // YES and NO
                                {"ready_notice", 38, {218}, {243}}};            // OK
  for (const MessageBoxRow& row : rows) {
    SCOPED_TRACE(row.picture);
    ASSERT_TRUE(RunUntil([this, &row] { return MessageOpen(row.id); }, 400));
    for (int f = 0; f < 10; ++f) OnlineFrame();
    const std::vector<uint8_t> px = Shoot(row.picture);
    const auto [top, bottom] = BoxEdges(px);
    EXPECT_LT(top, row.lineTops.front());
    EXPECT_GT(bottom, row.answerTops.back() + 15);
    for (int y : row.lineTops)
      EXPECT_GT(Brightness(px, 190, y, 260, 18), Brightness(px, 20, y, 100, 18) + 10.0) << y;
    for (int y : row.answerTops)
      EXPECT_GT(Brightness(px, 295, y, 50, 15), Brightness(px, 360, y, 50, 15) + 10.0) << y;
    // The player's answer: YES (above NO, where the cursor starts) to the question, OK to the notice.
    CGameMenu_Network& w = manager_->messageWindow;
    if (row.id == 42) w.Input(8, kMenuButtonNone);
    w.Input(0, kMenuButtonDecide);
  }
  // With the card made, the notice closed leads to the root screen.
  EXPECT_TRUE(RunUntil([this] { return scene_->state == kNetMenuRoot; }, 100));
  EXPECT_EQ(scene_->init.outcome, 1);
}

TEST_F(NetworkMenuGl, LeavingTheRootScreenFadesToBlack) {
  GoOnline();
  SkipInit();
  for (int f = 0; f < 40; ++f) OnlineFrame();
  ASSERT_EQ(scene_->root.state, CSteamNetSeqRoot::kMenu);
  const std::vector<uint8_t> rest = Shoot("root_before_leaving");
  scene_->root.menu.Act(2);  // the cancel button
  for (int f = 0; f < 10; ++f) OnlineFrame();
  ASSERT_EQ(scene_->root.state, CSteamNetSeqRoot::kFadeOut);
  const std::vector<uint8_t> fading = Shoot("root_fading_out");
  ASSERT_TRUE(RunUntil([this] { return scene_->root.fade.Alpha() == 255; }, 40));
  const std::vector<uint8_t> black = Shoot("root_faded_out");
  // The screen's title a third of the way to black; then nothing at all is left, title included.
  const double title = Brightness(rest, 30, 30, 150, 20);
  EXPECT_LT(Brightness(fading, 30, 30, 150, 20), title * 0.8);
  EXPECT_GT(Brightness(fading, 30, 30, 150, 20), title * 0.5);
  EXPECT_LT(Brightness(black, 0, 0, 640, 480), 0.5);
  // Only then does the online mode end and the game go back to the main menu.
  EXPECT_TRUE(RunUntil([] { return g_SceneId != SCENE_NETWORK_MENU; }, 60));
  EXPECT_EQ(manager_->onlineActive, 0);
}

TEST_F(NetworkMenuGl, LosingTheServiceOverTheRootScreenShowsMessage16) {
  GoOnline();
  SkipInit();
  for (int f = 0; f < 40; ++f) OnlineFrame();
  ASSERT_EQ(scene_->root.state, CSteamNetSeqRoot::kMenu);
  ASSERT_EQ(manager_->messageId, 0);
  const std::vector<uint8_t> rest = Shoot("root_before_loss");
  world_->sim().setNetworkAlive(static_cast<vt::online::sim::SimPlatform&>(peers_->platform(me_)), false);
  ASSERT_TRUE(RunUntil([this] { return MessageOpen(16); }, 100));
  for (int f = 0; f < 10; ++f) OnlineFrame();
  const std::vector<uint8_t> lost = Shoot("service_lost");
  EXPECT_EQ(manager_->netMode, kNetModeLeaving);
  const auto [top, bottom] = BoxEdges(lost);
  EXPECT_LT(top, 218);
  EXPECT_GT(bottom, 258);
  EXPECT_GT(Brightness(lost, 190, 218, 260, 18), Brightness(lost, 20, 218, 100, 18) + 10.0);
  // The root screen stays behind the message, dimmed: its menu and its help line.
  for (int y : {100, 400}) {
    SCOPED_TRACE(y);
    const double before = Brightness(rest, 20, y, 280, 25);
    EXPECT_LT(Brightness(lost, 20, y, 280, 25), before * 0.5);
    EXPECT_GT(Brightness(lost, 20, y, 280, 25), before * 0.15);
  }
}

}  // namespace
}  // namespace network_menu_gltest
