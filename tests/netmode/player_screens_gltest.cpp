// The player match screens on the offscreen GL device over the sample data: PLAYER MATCH with its
// help line, message 40 over it when the account has no cloud storage, and the room creation menu
// with a room name being typed and the rotation, skill and latency icons beside their choices.
// Set VT_TEST_PICTURES to a folder to keep the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "app/input/key_input_ring.h"
#include "battle/battle_records.h"
#include "netmode/network_menu_gl_fixture.h"
#include "netmode/network_menu_scene.h"
#include "netmode/steam_network_manager.h"
#include "netmode/virtual_keyboard.h"
#include "online/net_ctrl.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/menu_player.h"

namespace player_screens_gltest {
namespace {

std::array<uint8_t, 256> g_heldKeys;
const uint8_t* HeldKeys() { return g_heldKeys.data(); }
int NoPadButton() { return 0; }
void NoInputFlag() {}

class PlayerScreensGl : public vt::test::NetworkMenuGlFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartNetworkMenuGl("player screens"));
    g_heldKeys.fill(0);
    ASSERT_NO_FATAL_FAILURE(EnterAtRoot(context_));
  }
  void TearDown() override {
    StopNetworkMenuGl();
    g_MenuPlayer = 0;
  }
  // From the root screen's menu to PLAYER MATCH.
  void ToPlayerTop() {
    Frames(40);
    // PLAYER MATCH is item 1, wherever the root screen resumed.
    CMenuManagerBase& root = scene_->root.menu;
    for (int m = 0; m < 4 && root.selected != 1; ++m) root.MoveCursor(root.selected > 1 ? 8 : 2);
    root.Act(1);
    for (int f = 0; f < 60 && scene_->state != kNetMenuPlayerTop; ++f) Frame();
    ASSERT_EQ(scene_->state, kNetMenuPlayerTop);
  }

  vt::online::sim::SimWorld world_;
  vt::online::sim::SimPlatform& user_ = world_.addUser({.name = "Player One"});
  vt::online::OnlineContext context_{user_};
};

TEST_F(PlayerScreensGl, PlayerMatchWithItsHelpLineAndMessage40WithoutCloud) {
  ToPlayerTop();
  Frames(40);
  ASSERT_EQ(scene_->playerTop.state, CSteamNetSeqPlayerTop::kMenu);
  scene_->playerTop.menu.MoveCursor(2);
  scene_->playerTop.menu.MoveCursor(2);  // onto CREATE ROOM
  Frames(20);
  ASSERT_EQ(scene_->info.key1, "STEAM_NET_PLAYER_CREATE ROOM");
  const std::vector<uint8_t> top = Shoot("player_match");
  // The four labels at 108, 140, 172 and 204 and the help line stand out of their dark rows.
  for (int y : {108, 140, 172, 204}) EXPECT_GT(Peak(top, 30, y, 200, 16), 180) << y;
  EXPECT_GT(Peak(top, 48, 395, 400, 24), 150);

  // RETURN, cloud storage off for the account, PLAYER MATCH again: message 40 over the menu.
  scene_->playerTop.menu.Act(2);
  for (int f = 0; f < 60 && scene_->state != kNetMenuRoot; ++f) Frame();
  ASSERT_EQ(scene_->state, kNetMenuRoot);
  world_.setCloud(user_, false);
  ToPlayerTop();
  Frame();  // the check
  ASSERT_EQ(manager_->messageId, 40);
  Frames(20);
  const std::vector<uint8_t> message = Shoot("player_match_no_cloud");
  EXPECT_GT(Brightness(message, 190, 218, 260, 18), Brightness(message, 20, 218, 100, 18) + 10.0);
  // OK: the menu takes over.
  manager_->messageWindow.Input(0, kMenuButtonDecide);
  for (int f = 0; f < 60 && scene_->playerTop.state != CSteamNetSeqPlayerTop::kMenu; ++f) Frame();
  EXPECT_EQ(scene_->playerTop.state, CSteamNetSeqPlayerTop::kMenu);
  EXPECT_EQ(scene_->state, kNetMenuPlayerTop);
}

TEST_F(PlayerScreensGl, CreationMenuWithANameBeingTyped) {
  KeyInputRing ring;
  GAMESTEAM_VirtualKeyboard keyboard{VirtualKeyboardInput{&ring, HeldKeys, NoPadButton, NoInputFlag}};
  std::memset(g_PlayerRoomName, 0, sizeof g_PlayerRoomName);
  std::strcpy(g_PlayerRoomName, "Player One");
  ToPlayerTop();
  Frames(40);
  scene_->playerTop.menu.MoveCursor(2);
  scene_->playerTop.menu.MoveCursor(2);
  scene_->playerTop.menu.Act(1);
  for (int f = 0; f < 60 && scene_->state != kNetMenuPlayerCreate; ++f) Frame();
  ASSERT_EQ(scene_->state, kNetMenuPlayerCreate);
  CSteamNetSeqPlayerCreateMenu& menu = scene_->playerCreate.menu;
  menu.keyboard = &keyboard;
  Frames(5);
  // Capacity 4, two private slots, BEGINNERS and 2+ (the skill and latency icons move with them).
  const struct { int downs, rights; } choices[] = {{2, 2}, {1, 2}, {4, 1}, {1, 2}};
  for (const auto& c : choices) {
    for (int d = 0; d < c.downs; ++d) menu.Input(2, kMenuButtonNone);
    for (int r = 0; r < c.rights; ++r) menu.Input(6, kMenuButtonNone);
  }
  for (int u = 0; u < 7; ++u) menu.Input(8, kMenuButtonNone);  // back to ROOM NAME
  Frames(30);                                                  // the cursor bars left behind fade out
  ASSERT_EQ(scene_->info.key1, CSteamNetSeqPlayerCreateMenu::kRoomName);
  menu.Input(0, kMenuButtonDecide);
  ASSERT_EQ(menu.keyboardOn, 1);
  Frames(GAMESTEAM_VirtualKeyboard::kStartDelay + 2);
  for (const char* c = " VT"; *c; ++c) ring.Push(*c);
  Frames(30);
  ASSERT_STREQ(g_PlayerRoomName, "Player One VT");
  const std::vector<uint8_t> px = Shoot("player_create_typing");
  EXPECT_EQ(menu.nameText, "Player One VT_");
  // The name in its box right of ROOM NAME, the labels down the left, the three icons.
  EXPECT_GT(Peak(px, 300, 158, 236, 20), 180);
  for (int y : {138, 160, 182, 204, 226, 248, 270, 292, 314}) EXPECT_GT(Peak(px, 96, y, 120, 14), 150) << y;
  EXPECT_GT(Brightness(px, 260, 264, 22, 70), Brightness(px, 200, 264, 22, 70) + 10.0);
  // Enter: the underscore goes, the menu takes input again.
  g_heldKeys[GAMESTEAM_VirtualKeyboard::kKeyEnter] = 0x80;
  Frame();
  g_heldKeys.fill(0);
  Frame();
  EXPECT_EQ(menu.keyboardOn, 0);
  EXPECT_EQ(menu.nameText, "Player One VT");
  EXPECT_EQ(scene_->state, kNetMenuPlayerCreate);
}

}  // namespace
}  // namespace player_screens_gltest
