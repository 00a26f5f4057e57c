// The rank match top screen.
#include "netmode/net_seq_rank_top.h"

#include "MenuWindow/info_window.h"
#include "netmode/rank_search_settings.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "platform/online/online_context.h"

CSteamNetSeqRankTopMenu::CSteamNetSeqRankTopMenu()
    : NetLobbyListMenu("RANK MATCH", {{{"QUICK MATCH", "STEAM_NET_RANK_QUICK SEARCH"},
                                       {"CUSTOM MATCH", "STEAM_NET_RANK_CUSTOM SEARCH"},
                                       {"PLAYER INFO", "STEAM_NET_RANK_PLAYER INFO"},
                                       {"RETURN", "STEAM_NET_RETURN_NET_MENU"}}}) {}

bool RankCloudCheckPasses() {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  if (signal == nullptr || signal->cardSharingOn == 0) return false;
  // Asked afresh: the account's setting may have changed since the start-up.
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context != nullptr && context->platform().cloud().cloudEnabledForAccount();
}

void CSteamNetSeqRankTop::Reset() {
  state = 0;
  result = 0;
  menu.Reset();
  step = 0;
}

void CSteamNetSeqRankTop::Start(CInformationWindow* window) {
  state = kCloudCheck;
  result = 0;
  menu.help = window;
  if (window != nullptr) window->SetDirectTexts("", "", 0);
  menu.Show();
  LogNetSeqStart("CSteamNetSeqRankTop");
}

void CSteamNetSeqRankTop::End() {
  state = 0;
  menu.help = nullptr;
  menu.Clear();
}

void CSteamNetSeqRankTop::Draw() {
  if (state == 0) return;
  menu.Draw(1);
}

void CSteamNetSeqRankTop::Update() {
  // The menu stays frozen (drawn, neither animating nor taking input) during the check and its
  // message.
  if (state != kCloudCheck && state != kMessage) menu.Update();
  SteamNetworkManager& manager = GetSteamNetworkManager();
  switch (state) {
    case kCloudCheck:
      if (RankCloudCheckPasses()) {
        state = kMenu;
      } else {
        manager.ShowNetMessage(kNoCloudMessage, kNetMessageOk);
        state = kMessage;
      }
      break;
    case kMessage:
      if (manager.MessageClosed()) {
        state = net_seq::kRankTopDone;
        result = 4;
      }
      break;
    case kMenu:
      switch (menu.result) {
        case CSteamNetSeqRankTopMenu::kQuickItem:
          // A quick search never inherits what an earlier custom search set.
          g_RankSearchSettings = RankSearchSettings{};
          result = 1;
          state = kClosing;
          break;
        case CSteamNetSeqRankTopMenu::kCustomItem:
          result = 2;
          state = kClosing;
          break;
        case CSteamNetSeqRankTopMenu::kInfoItem:
          result = 3;
          state = kClosing;
          break;
        case CSteamNetSeqRankTopMenu::kReturnItem:
        case CMenuManagerBase::kResultCancel:
          result = 4;
          state = kClosing;
          break;
        default:
          break;
      }
      break;
    case kClosing:
      if (menu.state == CMenuManagerBase::kClosed) state = net_seq::kRankTopDone;
      break;
    default:
      break;
  }
}
