// Leaving the online mode.
#include "netmode/net_seq_end.h"

#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/networker.h"

void CSteamNetSeqEnd::Reset() {
  step = 0;
  state = kDropLobbies;
  result = 0;
}

void CSteamNetSeqEnd::Update() {
  switch (state) {
    case kDropLobbies:
      if (GAME_CNetworkServer* server = GetContextNetworkServer()) server->LeaveAll();
      // The room left ends here, as any room ends (a close cut short is finished).
      if (NetCtrl* ctrl = GetNetCtrl()) ctrl->EndRoom();
      if (QZSTEAM_CNetworker* networker = GetContextNetworker()) networker->ClearJoinState(0);
      if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->stalled = 0;
      state = kClearStates;
      break;
    case kClearStates: {
      GAME_CNetworkServer* server = GetContextNetworkServer();
      // Without a context there is nothing left to clear.
      if (server == nullptr || server->ClearStates() >= 0) {
        result = 1;
        state = kWaitMessage;
      }
      break;
    }
    case kWaitMessage:
      if (GetSteamNetworkManager().MessageClosed()) state = net_seq::kEndDone;
      break;
    default:
      break;
  }
}
