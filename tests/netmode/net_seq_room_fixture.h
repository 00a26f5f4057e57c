// A room built by hand in one member's context, for the match sequences' tests: the local member
// and an opponent seated on the two sides, a third member watching, the session connected. The
// member's own online-mode manager is installed, and its message window can be answered as the
// player would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/input/app_joystick.h"
#include "battle/battle_records.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/storage_world.h"
#include "scene/online_mode_manager.h"

namespace net_seq_room {

struct RoomPlan {
  bool localHost = true;
  uint16_t roomFlags = 0x1;  // a rank room
};

inline void SeatMember(NetSession& s, int index, uint16_t flags, const char* name, uint64_t userId) {
  NetPeer& p = s.peers[index];
  p.state = 2;
  p.status.flags = flags;
  p.pub.userId = userId;
  std::strncpy(p.pub.name, name, sizeof p.pub.name - 1);
}

// Member 0 the local player on side 0, member 1 the opponent on side 1, member 2 a watcher.
inline void BuildRoom(NetCtrl& ctrl, const RoomPlan& plan) {
  NetSession& s = ctrl.session;
  s.Reset();
  s.phase = kNetPhaseConnected;
  s.room.roomFlags = plan.roomFlags;
  const uint16_t hostFlag = kNetPeerHost, guestFlag = kNetPeerGuest;
  SeatMember(s, 0, kNetPeerBattler | (plan.localHost ? hostFlag : guestFlag), "Local", 1001);
  SeatMember(s, 1, kNetPeerBattler | kNetPeerSide1 | (plan.localHost ? guestFlag : hostFlag), "Rival", 1002);
  SeatMember(s, 2, guestFlag, "Watcher", 1003);
  s.local = &s.peers[0];
  s.host = plan.localHost ? &s.peers[0] : &s.peers[1];
  s.battler[0] = &s.peers[0];
  s.battler[1] = &s.peers[1];
  if (GAME_CNetworkServer* server = GetContextNetworkServer()) server->roomActive = 1;
}

// The member's session server: counts the closes and leaves it is ordered (both accepted) and
// records the kicks.
class CountingServer : public storage_world::CardServer {
 public:
  int OrderCloseSession(GAME_RoomParams&) override { return ++closes, 0; }
  int OrderLeaveSession(GAME_ConnectBlock&) override { return ++closes, 0; }
  int KickMember(int index) override { return kicks.push_back(index), 0; }
  int closes = 0;
  std::vector<int> kicks;  // the member indexes kicked, in order
};

// One member of a storage world with its manager installed.
class RoomMember : public ::testing::Test {
 protected:
  void SetUp() override {
    member = world.add("Local");
    auto counting = std::make_unique<CountingServer>();
    server = counting.get();
    GetOnlineObjects()->networkServer = std::move(counting);
    SetSteamNetworkManager(manager.get());
    SetOnlineModeManager(manager.get());
    if (g_AppJoystick == nullptr) StartAppJoystick();
    g_AppJoystick->ClearAll();
  }
  void TearDown() override {
    g_AppJoystick->ClearAll();
    world.enter(member);
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
  }
  NetCtrl& Ctrl() {
    world.enter(member);
    return *GetNetCtrl();
  }
  NetCtrlSignal& Signal() {
    world.enter(member);
    return *GetNetCtrlSignal();
  }
  // The player closes the message window, with NO when `no`.
  void Answer(bool no) {
    manager->messageWindow.declined = no ? 1 : 0;
    manager->messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
  }
  // A menu button of the main side pressed in this frame only (Release takes it back).
  void Press(int button) { g_AppJoystick->menuBank[g_MainSide & 3].button[button] = PadState::kPressed; }
  void Release() { g_AppJoystick->ClearAll(); }

  storage_world::StorageWorld world;
  int member = 0;
  CountingServer* server = nullptr;
  std::unique_ptr<SteamNetworkManager> manager = std::make_unique<SteamNetworkManager>();
};

}  // namespace net_seq_room
