// Player-match room creation and the host's room wait.
#include "netmode/net_seq_player_room_create.h"

#include <cstring>

#include "app/lib_debug.h"
#include "netmode/menu_snapshots.h"
#include "netmode/player_room_settings.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"

namespace net_seq_player_room_create {
namespace {
constexpr int kMsgWait = 7;
constexpr int kMsgCreateFailed = 18;
constexpr int kMsgNameFailed = 19;
// The pending-flag order's error code that gets message 19.
constexpr uint32_t kNameRefused = 8;
constexpr uint16_t kPlayerRoomVersion = 256;
constexpr int32_t kSearchPsrMax = 10'000'000;

// Returns 0 when there is no signal block, which reads as neither done nor failed, so the waits
// simply continue.
uint32_t SignalWord(int w) {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr ? signal->signal[w] : 0;
}
}  // namespace
}  // namespace net_seq_player_room_create

namespace nprc = net_seq_player_room_create;

// Example: rotation 1, skill 2 and a valid card give 0x2 | 0x4000 | 0x1000 | 0x200 = 0x5202.
uint16_t PlayerRoomFlags(int32_t rotation, int32_t skill, bool cardValid) {
  uint16_t flags = 0x2;
  if (cardValid) flags |= 0x4000;
  flags |= rotation == 0 ? 0x2000 : rotation == 1 ? 0x1000 : 0x3000;
  if (skill == 1) flags |= 0x100;
  if (skill == 2) flags |= 0x200;
  return flags;
}

void FillPlayerRoomRequest(GAME_CNetworkServer& server, const PlayerRoomSettings& settings,
                           const char (&name)[20], uint64_t userId, uint16_t country, bool cardValid) {
  // Cleared first so that fields not set below hold no values from an earlier request.
  ClearCreateRequest(server);
  GAME_RoomParams& p = server.roomParams;
  p.playerId = userId;
  // The name is kept terminated: at most 19 bytes and a zero, never split inside a character.
  CopyBoundedName(p.name, sizeof p.name, name, sizeof p.name - 1);
  p.roomFlags = PlayerRoomFlags(settings.rotationType, settings.playerSkill, cardValid);
  p.gameVersion = nprc::kPlayerRoomVersion;
  p.ignored = 0;
  p.maxMembers = static_cast<uint8_t>(settings.capacity);
  p.privateSlots = static_cast<uint8_t>(settings.privateSlots);
  p.rounds = static_cast<uint8_t>(settings.roundsToWin);
  p.roundTime = static_cast<uint8_t>(settings.timerSpeed);
  p.playerArea = country;
  p.searchAreaFilter = 0;
  p.rttFilter = static_cast<uint16_t>(settings.latency);
  p.playerPsr = 0;
  // Player PSR 0 with a search range from 0 to kSearchPsrMax.
  p.searchPsrMax = nprc::kSearchPsrMax;
  p.searchPsrMin = 0;
}

void CSteamNetSeqPlayerRoomCreate::Reset() {
  state = 0;
  result = 0;
  step = 0;
}

// The wait message shows before the first Update; any failure later replaces it with an OK
// message.
void CSteamNetSeqPlayerRoomCreate::Start(CInformationWindow*) {
  LogNetSeqStart("CSteamNetSeqPlayerRoomCreate");
  state = kPassName;
  result = 0;
  GetSteamNetworkManager().ShowNetMessage(nprc::kMsgWait, kNetMessageWait);
}

// Advances at most one state per call: name order, wait, create order, wait, then a one-frame
// kPause before kDone. Every failure goes through `fail`, which shows an OK message and parks in
// kFailed, so kGaveUp is set only after the player closes that message.
void CSteamNetSeqPlayerRoomCreate::Update() {
  SteamNetworkManager& m = GetSteamNetworkManager();
  GAME_CNetworkServer* server = GetContextNetworkServer();
  auto fail = [&](int message) {
    m.ShowNetMessage(message, kNetMessageOk);
    state = kFailed;
  };
  switch (state) {
    case kPassName:
      if (server == nullptr) {
        fail(nprc::kMsgCreateFailed);
        break;
      }
      // The whole 20-byte name, its terminator included.
      CopyBoundedName(server->roomParams.name, sizeof server->roomParams.name, g_PlayerRoomName,
                      sizeof server->roomParams.name - 1);
      // Cleared so that a failure read in kWaitName carries only this order's error code.
      server->errorCode = 0;
      if (server->OrderPendingFlag() == 0)
        state = kWaitName;
      else
        fail(nprc::kMsgCreateFailed);
      break;
    case kWaitName: {
      const uint32_t w1 = nprc::SignalWord(1);
      // Done is tested before failed, so a frame carrying both bits goes on to creation; only
      // kNameRefused gets the name message, and anything else gets the general one.
      if ((w1 & kNetSig1PendingFlagDone) != 0)
        state = kCreate;
      else if ((w1 & kNetSig1PendingFlagFailed) != 0)
        fail(server != nullptr && server->errorCode == nprc::kNameRefused ? nprc::kMsgNameFailed
                                                                          : nprc::kMsgCreateFailed);
      break;
    }
    case kCreate: {
      NetCtrl* ctrl = GetNetCtrl();
      if (server == nullptr || ctrl == nullptr) {
        fail(nprc::kMsgCreateFailed);
        break;
      }
      // The user id and country come from the control layer's card info; everything else comes
      // from the creation screen's globals.
      FillPlayerRoomRequest(*server, g_PlayerRoomSettings, g_PlayerRoomName, ctrl->cardInfo.userId,
                            ctrl->cardInfo.country, IsLocalCardValid(*ctrl) != 0);
      if (server->OrderCreateSessionEx() == 0)
        state = kWaitCreate;
      else
        fail(nprc::kMsgCreateFailed);
      break;
    }
    case kWaitCreate: {
      const uint32_t w0 = nprc::SignalWord(0);
      if ((w0 & kNetSig0CreateDone) != 0) {
        result = kCreated;
        state = kPause;
        // On success the wait message is closed directly, with no OK message to acknowledge.
        m.CloseNetMessage();
      } else if ((w0 & kNetSig0CreateFailed) != 0) {
        fail(nprc::kMsgCreateFailed);
      }
      break;
    }
    case kFailed:
      if (m.MessageClosed()) {
        result = kGaveUp;
        state = kPause;
      }
      break;
    case kPause:
      // kPause lasts one frame between a result and kDone.
      state = kDone;
      break;
    default:
      break;
  }
}

// Reset clears memberJoined, which Update only ever sets.
void CSteamNetSeqPlayerRoomWait::Reset() {
  state = kWatching;
  result = 0;
  memberJoined = 0;
  step = 0;
}

// The join notice is checked before the loss checks, so a notice and a loss in the same frame end
// in kSessionLost.
void CSteamNetSeqPlayerRoomWait::Update() {
  SteamNetworkManager& m = GetSteamNetworkManager();
  // A member who joined is told only once a training battle runs and no character select is
  // pending, so the message never lands on the training menu.
  if (m.standbyContext[SteamNetworkManager::kStandbyRunGate] != 0 &&
      m.standbyContext[SteamNetworkManager::kStandbyPauseRequest] == 0 && memberJoined == 1) {
    m.ShowNetMessage(53, kNetMessageOk);
    state = kFinished;
  }
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  const uint32_t w0 = signal != nullptr ? signal->signal[0] : 0;
  const uint32_t w1 = signal != nullptr ? signal->signal[1] : 0;
  // Only the first member-state signal is counted; later ones change nothing.
  if ((w0 & kNetSig0MemberStateDone) != 0 && memberJoined == 0) {
    memberJoined = 1;
    DebugPrint("netmenu: room wait: the members changed\n");
  }
  const NetCtrl* ctrl = GetNetCtrl();
  // Any of the four conditions ends the wait, overwriting kFinished if it was set.
  if ((w1 & NETCTRL_SGNL_RECEIVE_KICKED) != 0 || (w0 & kNetSig0HostSilentLeft) != 0 || ctrl == nullptr ||
      ctrl->session.phase == kNetPhaseNone) {
    if (state == kFinished) DebugPrint("netmenu: room wait: session lost after the join notice\n");
    state = kSessionLost;
  }
}
