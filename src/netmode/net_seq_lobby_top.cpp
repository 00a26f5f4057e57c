// The top screens of the rank match and the player match.
#include "netmode/net_seq_lobby_top.h"

#include "MenuWindow/info_window.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "platform/online/online_context.h"

// True only when the start-up turned card sharing on and the platform still reports cloud storage
// enabled for the account; a missing signal or context gives false.
bool NetCloudCheckPasses() {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  if (signal == nullptr || signal->cardSharingOn == 0) return false;
  // Asked afresh: the account's setting may have changed since the start-up.
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context != nullptr && context->platform().cloud().cloudEnabledForAccount();
}

void NetLobbyTopScreen::Reset() {
  state = 0;
  result = 0;
  menu_.Reset();
  step = 0;
}

void NetLobbyTopScreen::Start(CInformationWindow* window) {
  // Each start begins at the cloud check, so the first Update chooses between the menu and the
  // no-cloud message before any choice is read.
  state = kCloudCheck;
  result = 0;
  menu_.help = window;
  if (window != nullptr) window->SetDirectTexts("", "", 0);
  menu_.Show();
  LogNetSeqStart(name_);
}

void NetLobbyTopScreen::End() {
  state = 0;
  menu_.help = nullptr;
  menu_.Clear();
}

void NetLobbyTopScreen::Draw() {
  if (state == 0) return;
  menu_.Draw(1);
}

void NetLobbyTopScreen::Update() {
  // The menu is not stepped during the cloud check or while its message is up, so no choice is
  // taken behind the message.
  if (state != kCloudCheck && state != kMessage) menu_.Update();
  SteamNetworkManager& manager = GetSteamNetworkManager();
  switch (state) {
    case kCloudCheck:
      if (NetCloudCheckPasses()) {
        state = kMenu;
      } else {
        manager.ShowNetMessage(noCloudMessage_, kNetMessageOk);
        state = kMessage;
      }
      break;
    case kMessage:
      if (!manager.MessageClosed()) break;
      if (leavesWithoutCloud_) {
        result = kReturnOutcome;
        state = kDone;
      } else {
        state = kMenu;
      }
      break;
    case kMenu: {
      const int32_t item = menu_.result;
      if (item == CMenuManagerBase::kResultCancel) {
        result = kReturnOutcome;
      } else if (item >= 0 && item < NetLobbyListMenu::kChoiceCount) {
        // Outcomes are the choice index plus one (choice 0 gives 1), keeping 0 for nothing
        // decided; choice 0 also clears the search conditions.
        result = item + 1;
        if (item == 0) ClearSearchConditions();
      }
      if (result != 0) state = kClosing;
      break;
    }
    case kClosing:
      // kDone comes only once the menu itself reports kClosed.
      if (menu_.state == CMenuManagerBase::kClosed) state = kDone;
      break;
    default:
      break;
  }
}
