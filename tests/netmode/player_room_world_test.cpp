// The player room on a simulated world: four players in one room, each running the room screen in
// its own context. A guest's preset message reaches the host's row of that guest; the host kicks
// the member under its cursor, who is told 30 and goes back; the two seated players ready up and
// every remaining member, the watcher too, leaves for the match. A member the room drops is told
// so, not that the host removed it, and joins again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "app/input/app_joystick.h"
#include "battle/battle_records.h"
#include "netmode/lobby_world.h"
#include "netmode/net_seq_player_room.h"
#include "online/net_ctrl.h"
#include "online/peer_waits.h"
#include "online/rooms.h"

namespace player_room_world_test {
namespace {

using Room = CSteamNetSeqPlayerRoom;

class PlayerRoomWorld : public lobby_world::LobbyWorld {
 protected:
  void SetUp() override {
    LobbyWorld::SetUp();
    if (g_AppJoystick == nullptr) StartAppJoystick();
    g_AppJoystick->ClearAll();
  }
  void TearDown() override {
    g_AppJoystick->ClearAll();
    rooms.clear();
    LobbyWorld::TearDown();
  }
  // Four players meet in the host's room and each opens the room screen.
  void Meet() {
    Build({"Host", "Bea", "Cid", "Dee"});
    online_rooms::RoomPlan plan;
    plan.maxMembers = 4;
    plan.privateSlots = 0;
    ASSERT_EQ(online_rooms::OrderRoom(*peers, 0, plan), 0);
    ASSERT_TRUE(online_rooms::RunUntil(
        *peers, [&] { return online_rooms::Hosting(*peers, 0); }, 60));
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(online_rooms::SearchAndJoin(*peers, i)) << "member " << i;
    ASSERT_TRUE(online_rooms::RunUntil(
        *peers,
        [&] {
          return online_rooms::TablesAgree(*peers, 0, {1, 2, 3});
        },
        300));
    for (int i = 0; i < 4; ++i) {
      rooms.push_back(std::make_unique<Room>());
      SteamNetworkManager& m = Enter(i);
      m.onlineActive = 1;
      rooms[i]->Reset();
      rooms[i]->Start(nullptr);
      members[static_cast<size_t>(i)]->step = [this, i] {
        if (press[static_cast<size_t>(i)] >= 0)
          g_AppJoystick->menuBank[g_MainSide & 3].button[press[static_cast<size_t>(i)]] = PadState::kPressed;
        press[static_cast<size_t>(i)] = -1;
        rooms[static_cast<size_t>(i)]->Update();
        g_AppJoystick->ClearAll();
      };
    }
    ASSERT_TRUE(RunUntil(
        [&] {
          for (auto& room : rooms)
            if (room->state != Room::kRoom || room->menu.state != CMenuManagerBase::kOpen) return false;
          return Screen(0).rowCount == 4;
        },
        120));
  }
  // Member `i` presses menu button `button` in the next frame, which then runs.
  void PressFrame(int i, int button) {
    press[static_cast<size_t>(i)] = button;
    Frame();
  }
  CSteamNetSeqPlayerRoomMenu& Screen(int i) { return rooms[static_cast<size_t>(i)]->menu; }
  // The slot member `who` holds in member `i`'s session.
  int SlotOf(int i, int who) {
    peers->enter(i);
    const NetSession& s = GetNetCtrl()->session;
    for (int slot = 0; slot < kNetMaxPeers; ++slot)
      if (s.peers[slot].IsConnected() && s.peers[slot].pub.userId == peers->id(who)) return slot;
    return -1;
  }
  // The row number of a slot on member `i`'s screen.
  int RowOf(int i, int slot) {
    int row = 0;
    for (int s = 0; s < slot; ++s)
      if (Screen(i).room.members[s].present != 0) ++row;
    return row;
  }
  // Member `i` opens the PLAYER ROOM popup and chooses `id` in it.
  bool ChooseInPopup(int i, const char* id) {
    Room& room = *rooms[static_cast<size_t>(i)];
    PressFrame(i, 2);
    if (!RunUntil(
            [&] {
              return room.roomPopup != nullptr && room.roomPopup->openState == CPauseMenu_Default::kOpen;
            },
            40))
      return false;
    room.roomPopup->CurrentSet()->SetCursorById(id);
    PressFrame(i, 0);
    return RunUntil([&] { return room.roomPopup == nullptr; }, 40);
  }

  std::vector<std::unique_ptr<Room>> rooms;
  std::array<int, 4> press = {-1, -1, -1, -1};
};

TEST_F(PlayerRoomWorld, MessageKickAndTheMatchStartWithAWatcher) {
  Meet();

  // Bea's third preset message on the host's row of Bea.
  ASSERT_TRUE(ChooseInPopup(1, "MESSAGE"));
  Room& bea = *rooms[1];
  ASSERT_EQ(bea.result, kRoomMessagePopup);
  ASSERT_TRUE(RunUntil([&] { return bea.messagePopup->openState == CPauseMenu_Default::kOpen; }, 40));
  bea.messagePopup->CurrentSet()->cursor = 3;
  PressFrame(1, 0);
  const int beaSlot = SlotOf(0, 1);
  ASSERT_GT(beaSlot, 0);
  ASSERT_TRUE(RunUntil([&] { return Screen(0).cachedMessage[beaSlot] == 3; }, 120));
  for (int f = 0; f < 60; ++f) Frame();
  EXPECT_EQ(Screen(0).cachedMessage[beaSlot], 3) << "the message stays on the row";

  // The host kicks Dee: the cursor on Dee's row, KICK, YES.
  const int deeSlot = SlotOf(0, 3);
  ASSERT_GT(deeSlot, 0);
  Screen(0).cursor = RowOf(0, deeSlot);
  Frame();
  ASSERT_EQ(Screen(0).SelectedMember(), deeSlot);
  ASSERT_TRUE(ChooseInPopup(0, "KICK"));
  ASSERT_EQ(members[0]->manager->messageId, 51);
  Answer(0, true);
  ASSERT_TRUE(RunUntil([&] { return rooms[3]->state == Room::kEnding; }, 300));
  EXPECT_EQ(members[3]->manager->messageId, 30);
  Answer(3, true);
  ASSERT_TRUE(RunUntil([&] { return rooms[3]->state == Room::kDone; }, 120));
  EXPECT_EQ(rooms[3]->Outcome(), Room::kBackToTop);
  ASSERT_TRUE(RunUntil([&] { return Screen(0).rowCount == 3; }, 300));
  EXPECT_EQ(Screen(0).cursor, 0) << "the member change put the cursor on the first row";
  members[3]->step = nullptr;

  // The two seated players ready up; the third member watches and leaves with them.
  peers->enter(0);
  const NetSession& s = GetNetCtrl()->session;
  ASSERT_NE(s.battler[0], nullptr);
  ASSERT_NE(s.battler[1], nullptr);
  std::vector<int> seated;
  for (int who = 0; who < 3; ++who) {
    const int slot = SlotOf(0, who);
    if (slot == s.battler[0]->index || slot == s.battler[1]->index) seated.push_back(who);
  }
  ASSERT_EQ(seated.size(), 2u);
  for (int who : seated) PressFrame(who, 0);
  ASSERT_TRUE(RunUntil(
      [&] {
        for (int i = 0; i < 3; ++i)
          if (rooms[static_cast<size_t>(i)]->Outcome() != Room::kMatch) return false;
        return true;
      },
      600));
  for (int i = 0; i < 3; ++i) {
    peers->enter(i);
    EXPECT_EQ(GetNetCtrl()->session.local->status.step, 2)
        << "member " << i << " went on to character select";
  }
}

// Dee's messages stop reaching the host (her link fails one way) past the room's silence bound:
// the host drops her. Her room screen tells her that the room went on without her (26), not that
// the host removed her (30); once her link is back she finds the room and joins it again.
TEST_F(PlayerRoomWorld, AMemberTheRoomDropsIsToldSoAndJoinsAgain) {
  Meet();
  auto& dee = static_cast<vt::online::sim::SimPlatform&>(peers->platform(3));
  auto& host = static_cast<vt::online::sim::SimPlatform&>(peers->platform(0));
  world->sim().link(dee, host).set({.partitioned = true});
  ASSERT_TRUE(
      RunUntil([&] { return rooms[3]->state == Room::kEnding; }, static_cast<int>(kNetSilenceFrames) + 120));
  world->sim().link(dee, host).set({});
  EXPECT_EQ(members[3]->manager->messageId, 26);
  EXPECT_EQ(std::count(Shown(3).begin(), Shown(3).end(), 30), 0);
  Answer(3, true);
  ASSERT_TRUE(RunUntil([&] { return rooms[3]->state == Room::kDone; }, 120));
  EXPECT_EQ(rooms[3]->Outcome(), Room::kBackToTop);
  ASSERT_TRUE(RunUntil([&] { return Screen(0).rowCount == 3; }, 300));
  members[3]->step = nullptr;

  // The room keeps no grudge: her join is taken and every table has her again.
  ASSERT_TRUE(online_rooms::SearchAndJoin(*peers, 3));
  EXPECT_TRUE(online_rooms::RunUntil(
      *peers,
      [&] {
        return online_rooms::TablesAgree(*peers, 0, {1, 2, 3});
      },
      300));
}

// Dee, kicked from the host's room (30), makes a room of her own and opens its screen. When that
// room ends under her (its session gone without her own cancel), she is told that her room ended,
// not that she was removed: the kick was the other room's, and went with it.
TEST_F(PlayerRoomWorld, APlayerKickedFromOneRoomIsToldThatItsOwnRoomEndedNotThatItWasKicked) {
  Meet();
  const int deeSlot = SlotOf(0, 3);
  ASSERT_GT(deeSlot, 0);
  Screen(0).cursor = RowOf(0, deeSlot);
  Frame();
  ASSERT_TRUE(ChooseInPopup(0, "KICK"));
  Answer(0, true);
  ASSERT_TRUE(RunUntil([&] { return rooms[3]->state == Room::kEnding; }, 300));
  ASSERT_EQ(members[3]->manager->messageId, 30);
  Answer(3, true);
  ASSERT_TRUE(RunUntil([&] { return rooms[3]->state == Room::kDone; }, 120));

  online_rooms::RoomPlan plan;
  plan.name = "DEES";
  ASSERT_EQ(online_rooms::OrderRoom(*peers, 3, plan), 0);
  ASSERT_TRUE(online_rooms::RunUntil(
      *peers, [&] { return online_rooms::Hosting(*peers, 3); }, 60));
  rooms[3] = std::make_unique<Room>();
  Enter(3);
  rooms[3]->Reset();
  rooms[3]->Start(nullptr);
  ASSERT_TRUE(RunUntil([&] { return rooms[3]->state == Room::kRoom; }, 60));
  peers->enter(3);
  ASSERT_EQ(GetNetCtrl()->IsHost(), 1);
  ASSERT_EQ(GetNetCtrl()->CloseSession(), 0);
  ASSERT_TRUE(RunUntil([&] { return rooms[3]->state == Room::kEnding; }, 60));
  EXPECT_EQ(members[3]->manager->messageId, 31) << "\"The room was closed.\"";
}

}  // namespace
}  // namespace player_room_world_test
