// The start-up sequence's stand-in: ready when the platform is logged on, else message 15 and
// back to the main menu once the player acknowledged it.
#include "netmode/net_seq_init.h"

#include "netmode/steam_network_manager.h"
#include "online/networker.h"

namespace net_seq_init {
namespace {
// The networker answers below 100 when the user is logged on.
bool PlatformLoggedOn() {
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  return networker != nullptr && networker->IsLoggedOn(0) < 100;
}
}  // namespace
}  // namespace net_seq_init

void CSteamNetSeqInit::Update() {
  SteamNetworkManager& manager = GetSteamNetworkManager();
  switch (state) {
    case 1:
      if (net_seq_init::PlatformLoggedOn()) {
        outcome = 1;
        state = net_seq::kInitDone;
      } else {
        manager.ShowNetMessage(15, 2);
        state = 2;
      }
      break;
    case 2:
      if (manager.MessageClosed()) {
        manager.messageBlock = 0;
        outcome = 2;
        state = net_seq::kInitDone;
      }
      break;
    default:
      break;
  }
}
