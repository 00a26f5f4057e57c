// The player room on the offscreen GL device over the sample data: three members, the opponent
// ready, a preset message on the watcher's row, counts past 999 held to 999, a name holding the
// text layer's new-line escape drawn as it stands; then the PLAYER ROOM popup open over it with
// KICK greyed; the full room name drawn from the left edge of its place. The room the menu resumes on
// after a match draws its table as the room entered from the menus does. A room waiting for a
// member away shows it, and shows a kept ready press. Set VT_TEST_PICTURES to a folder to keep the
// pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "app/input/app_joystick.h"
#include "battle/battle_records.h"
#include "network_menu_gl_fixture.h"
#include "online/net_ctrl.h"
#include "online/online_objects.h"
#include "online/storage_world.h"
#include "player_room_shape.h"
#include "scene/scene_frame.h"

namespace player_room_gltest {
namespace {

class PlayerRoomGl : public vt::test::NetworkMenuGlFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartNetworkMenuGl("player room")); }
  void TearDown() override {
    scene_.reset();
    w_.reset();
    StopNetworkMenuGl();
  }
  void Frame() {
    w_->enter(me_);
    scene_->Update();
    manager_->Update();
    scene_->DrawScene();
    ResetDrawList(&g_MainDrawList);
  }
  // A room of `members` in the host's session, the host seated: its session.
  NetSession& BuildRoom(int members) {
    w_ = std::make_unique<storage_world::StorageWorld>();
    me_ = w_->add("Host");
    GetOnlineObjects()->networkServer = std::make_unique<net_seq_room::CountingServer>();
    NetCtrl& ctrl = *GetNetCtrl();
    player_room_shape::BuildShape(ctrl, {.host = true, .seated = true, .members = members});
    return ctrl.session;
  }
  // The network menu's scene, its start-up done, on the player room; 40 frames of it.
  void EnterRoomFromTheMenus() {
    scene_ = std::make_unique<CSceneSteamNetworkMenu>();
    scene_->OnEnter();
    scene_->LoadTextures();
    scene_->init.End();
    manager_->CloseNetMessage();
    scene_->ChangeSeq(kNetMenuPlayerRoom);
    for (int f = 0; f < 40; ++f) Frame();
  }
  double Greenness(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) const {
    return ChannelExcess(px, x0, y0, w, h, 1);
  }

  std::unique_ptr<storage_world::StorageWorld> w_;
  int me_ = 0;
};

TEST_F(PlayerRoomGl, ThreeMembersOneReadyAMessageAndThePopup) {
  NetSession& s = BuildRoom(3);
  s.room.privateSlots = 1;
  s.room.rounds = 2;
  s.room.roundTime = 2;
  s.word.sessionFlags = kNetSessionSide1Ready;
  s.peers[0].status.wins = 3;
  s.peers[0].status.nonWins = 12;
  s.peers[1].status.wins = 1250;  // as another player might report it
  s.peers[1].status.ping = 40;
  std::strcpy(s.peers[2].pub.name, "\\nCid");
  s.peers[2].status.ping = 100;
  s.peers[2].status.presetMessage = 1;

  EnterRoomFromTheMenus();
  CSteamNetSeqPlayerRoom& room = scene_->playerRoom;
  ASSERT_EQ(room.state, CSteamNetSeqPlayerRoom::kRoom);
  EXPECT_EQ(room.menu.cachedMessage[2], 1);

  const std::vector<uint8_t> shot = Shoot("player_room");
  // Three rows, each with a lit name; nothing below the third.
  for (int row = 0; row < 3; ++row)
    EXPECT_GT(Brightness(shot, 110, 174 + 30 * row, 130, 16), Brightness(shot, 110, 264, 130, 16) + 10.0)
        << "row " << row;
  // The ready mark on the second row only.
  EXPECT_GT(Greenness(shot, 54, 202, 40, 22), Greenness(shot, 54, 172, 40, 22) + 20.0);
  // The preset message on the watcher's row.
  EXPECT_GT(Brightness(shot, 515, 238, 110, 14), Brightness(shot, 515, 178, 110, 14) + 10.0);

  // The full room name under the rows starts at the left edge of its place (152, 398), as it was
  // drawn at the texture's origin: the columns it lights are those that go dark without it.
  {
    CSteamNetSeqPlayerRoomMenu& menu = room.menu;
    ASSERT_FLOAT_EQ(menu.fullNameAlpha, 1.0f);
    menu.fullNameFade = 0;
    menu.fullNameAlpha = 0.0f;
    Frame();
    const std::vector<uint8_t> unnamed = Shoot("player_room_without_name");
    std::vector<int> lit;
    for (int x = 140; x < 420; ++x)
      if (Brightness(shot, x, 398, 1, 32) > Brightness(unnamed, x, 398, 1, 32) + 8.0) lit.push_back(x);
    ASSERT_FALSE(lit.empty()) << "the full name is drawn";
    EXPECT_GE(lit.front(), 152);
    EXPECT_LT(lit.front(), 162) << "the name begins at the left of its place, not centred in it";
    EXPECT_LT(lit.back(), 152 + 200) << "\"VT ROOM 1\" ends well inside the 256 pixels";
    menu.fullNameFade = 1;
  }

  // A message index past the thirteen presets shows nothing; the next one is rendered at once.
  s.peers[2].status.presetMessage = 13;
  Frame();
  EXPECT_EQ(room.menu.messageTextures[2], 13);
  EXPECT_EQ(room.menu.messages[2], nullptr);
  EXPECT_LT(Brightness(Shoot("player_room_message_13"), 515, 238, 110, 14),
            Brightness(shot, 515, 238, 110, 14) - 10.0);
  s.peers[2].status.presetMessage = 5;
  Frame();
  EXPECT_EQ(room.menu.messageTextures[2], 5);
  EXPECT_NE(room.menu.messages[2], nullptr);

  // Button 2 with the cursor on the host's own row: KICK greyed.
  if (g_AppJoystick == nullptr) StartAppJoystick();
  g_AppJoystick->menuBank[g_MainSide & 3].button[2] = PadState::kPressed;
  w_->enter(me_);
  room.Update();  // the scene's own step would poll the pads first
  g_AppJoystick->ClearAll();
  ASSERT_EQ(room.result, kRoomPopupOpen);
  for (int f = 0; f < 30; ++f) Frame();
  ASSERT_NE(room.roomPopup, nullptr);
  EXPECT_EQ(room.roomPopup->openState, CPauseMenu_Default::kOpen);
  const std::vector<uint8_t> popup = Shoot("player_room_popup");
  EXPECT_GT(std::abs(Brightness(popup, 200, 200, 240, 80) - Brightness(shot, 200, 200, 240, 80)), 5.0)
      << "the popup covers the rows";
}

// Between battles the host's room waits for a member still away (on its winner screen): its row
// shows the AWAY mark, and the opponent's press, kept by the host until the room may start, shows
// as the ready mark. Once the member is back the kept press counts: the side is ready and stays
// marked, and the AWAY mark is gone.
TEST_F(PlayerRoomGl, TheRoomWaitingForAMemberShowsItAwayAndAKeptPressReady) {
  NetSession& s = BuildRoom(3);
  s.peers[2].status.step = 9;  // back from the battle, not in the room yet
  s.peers[1].status.flags |= kNetPeerReadyHeld;

  EnterRoomFromTheMenus();
  ASSERT_EQ(scene_->playerRoom.state, CSteamNetSeqPlayerRoom::kRoom);
  ASSERT_EQ(s.word.sessionFlags & kNetSessionSide1Ready, 0) << "the room holds: the press is only kept";
  const std::vector<uint8_t> waiting = Shoot("player_room_waiting");
  // The kept press on the opponent's row (while the sides are hidden); the AWAY mark on the third
  // row, none on the host's.
  EXPECT_GT(Greenness(waiting, 54, 202, 40, 22), Greenness(waiting, 54, 232, 40, 22) + 20.0);
  EXPECT_GT(Brightness(waiting, 54, 232, 40, 22), Brightness(waiting, 54, 172, 40, 22) + 10.0);

  s.peers[2].status.step = 1;
  for (int f = 0; f < 10; ++f) Frame();
  EXPECT_NE(s.word.sessionFlags & kNetSessionSide1Ready, 0) << "the kept press counts once nobody is away";
  EXPECT_EQ(s.peers[1].status.flags & kNetPeerReadyHeld, 0);
  const std::vector<uint8_t> back = Shoot("player_room_back");
  EXPECT_GT(Greenness(back, 54, 202, 40, 22), Greenness(back, 54, 232, 40, 22) + 20.0);
  EXPECT_LT(Brightness(back, 54, 232, 40, 22), Brightness(waiting, 54, 232, 40, 22) - 10.0);
}

// Back in the room after a match (the battle sequence hands back, the dispatcher makes the scene
// and enters it), the room shows its whole table: column heads, the room bar's values, the seat
// badges, the WIN/LOSE labels with their counts and the connection boxes, as the same room entered
// from the menus does. As on the road, the guest's ping is measured only after the match (its
// first figure comes some seconds after it joined; the host never measures its own): its box
// shows the bars icon over the label then, and no letter of the label beside the icon.
TEST_F(PlayerRoomGl, TheRoomAfterAMatchDrawsItsTableAsFromTheMenus) {
  NetSession& s = BuildRoom(2);
  s.room.rounds = 2;
  s.room.roundTime = 2;
  s.peers[0].status.wins = 1;
  s.peers[1].status.nonWins = 1;
  ASSERT_EQ(s.peers[0].status.ping, 0xFFFF);
  ASSERT_EQ(s.peers[1].status.ping, 0xFFFF);
  auto settle = [&] {
    for (int f = 0; f < 40; ++f) Frame();
    ASSERT_EQ(scene_->state, kNetMenuPlayerRoom);
    ASSERT_EQ(scene_->playerRoom.state, CSteamNetSeqPlayerRoom::kRoom);
  };

  // From the menus: the room is started after the scene has loaded its sheets.
  Enter();
  scene_->init.End();
  manager_->CloseNetMessage();
  scene_->ChangeSeq(kNetMenuPlayerRoom);
  ASSERT_NO_FATAL_FAILURE(settle());
  const std::vector<uint8_t> fromMenus = Shoot("player_room_from_the_menus");
  // The same room without the sheet: what the table's cells bring.
  TextureHandle* const sheet = scene_->playerRoom.menu.atlas;
  ASSERT_NE(sheet, nullptr);
  scene_->playerRoom.menu.atlas = nullptr;
  const std::vector<uint8_t> bare = Shoot("player_room_without_its_sheet");
  scene_->playerRoom.menu.atlas = sheet;
  scene_.reset();

  // After a match: the battle sequence hands the player match back to its room.
  s.peers[1].status.ping = 40;
  manager_->onlineActive = 1;
  manager_->netMode = kNetModePlayerMatch;
  manager_->battle.state = net_seq::kBattleDone;
  manager_->battle.result = 3;
  g_SceneId = SCENE_WINNER_DEMO;
  manager_->UpdateSequences();
  ASSERT_EQ(g_SceneId, SCENE_NETWORK_MENU);
  ASSERT_NE(g_SceneEnter, 0);
  manager_->onlineActive = 0;  // as in the room from the menus: the manager's frame leaves it be
  scene_ = std::make_unique<CSceneSteamNetworkMenu>();
  w_->enter(me_);
  scene_->Process(1);  // the dispatcher's entry
  ResetDrawList(&g_MainDrawList);
  ASSERT_NO_FATAL_FAILURE(settle());
  const std::vector<uint8_t> afterMatch = Shoot("player_room_after_a_match");

  const struct {
    const char* what;
    int x, y, w, h;
  } cells[] = {
      {"column heads", 0, 100, 640, 24},
      {"room bar values", 160, 130, 380, 30},
      {"seat badges", 10, 170, 42, 56},
      {"WIN labels and counts", 263, 173, 78, 52},
      {"LOSE labels and counts", 361, 173, 78, 52},
      {"connection boxes left of the bars' spot", 452, 171, 9, 54},
      {"connection boxes right of the bars' spot", 483, 171, 11, 54},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.what);
    const double menus = Brightness(fromMenus, c.x, c.y, c.w, c.h);
    EXPECT_GT(std::abs(menus - Brightness(bare, c.x, c.y, c.w, c.h)), 4.0) << "the sheet draws there";
    EXPECT_NEAR(Brightness(afterMatch, c.x, c.y, c.w, c.h), menus, 1.0);
  }
  // Each connection box, with or without the icon over it, is its plain fill on both sides of the
  // icon's spot (461-482): the label's word lies wholly under that spot.
  for (int row = 0; row < 2; ++row) {
    const int y = 170 + 30 * row;
    for (const auto& [what, shot] :
         {std::pair{"from the menus", &fromMenus}, std::pair{"after the match", &afterMatch}}) {
      SCOPED_TRACE(std::string(what) + ", row " + std::to_string(row));
      EXPECT_NEAR(Brightness(*shot, 483, y + 1, 11, 24), Brightness(*shot, 452, y + 1, 9, 24), 2.0)
          << "a letter of the label beside the bars' spot";
    }
  }
  // The guest's box: the label from the menus, the bars after the match; the host's: the label.
  EXPECT_GT(Greenness(afterMatch, 461, 200, 22, 24), Greenness(fromMenus, 461, 200, 22, 24) + 10.0);
  EXPECT_NEAR(Greenness(afterMatch, 461, 170, 22, 24), Greenness(fromMenus, 461, 170, 22, 24), 1.0);
}

}  // namespace
}  // namespace player_room_gltest
