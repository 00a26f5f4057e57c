// The player match top screen.
#include "netmode/net_seq_player_top.h"

#include "MenuWindow/info_window.h"
#include "netmode/net_seq_rank_top.h"
#include "netmode/player_room_settings.h"
#include "netmode/steam_network_manager.h"

CSteamNetSeqPlayerTopMenu::CSteamNetSeqPlayerTopMenu()
    : NetLobbyListMenu("PLAYER MATCH", {{{"QUICK MATCH", "STEAM_NET_PLAYER_QUICK SEARCH"},
                                         {"CUSTOM MATCH", "STEAM_NET_PLAYER_CUSTOM SEARCH"},
                                         {"CREATE ROOM", "STEAM_NET_PLAYER_CREATE ROOM"},
                                         {"RETURN", "STEAM_NET_RETURN_NET_MENU"}}}) {}

void CSteamNetSeqPlayerTop::Reset() {
  state = 0;
  result = 0;
  menu.Reset();
  step = 0;
}

void CSteamNetSeqPlayerTop::Start(CInformationWindow* window) {
  state = kCloudCheck;
  result = 0;
  menu.help = window;
  if (window != nullptr) window->SetDirectTexts("", "", 0);
  menu.Show();
  LogNetSeqStart("CSteamNetSeqPlayerTop");
}

void CSteamNetSeqPlayerTop::End() {
  state = 0;
  menu.help = nullptr;
  menu.Clear();
}

void CSteamNetSeqPlayerTop::Draw() {
  if (state == 0) return;
  menu.Draw(1);
}

void CSteamNetSeqPlayerTop::Update() {
  // During the check and its message the menu is drawn but neither animates nor takes input.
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
      if (manager.MessageClosed()) state = kMenu;
      break;
    case kMenu:
      switch (menu.result) {
        case CSteamNetSeqPlayerTopMenu::kQuickItem:
          // A quick search asks for any room, whatever the custom search menu last stored.
          g_PlayerSearchFilter = PlayerSearchFilter{};
          result = 1;
          break;
        case CSteamNetSeqPlayerTopMenu::kCustomItem:
          result = 2;
          break;
        case CSteamNetSeqPlayerTopMenu::kCreateItem:
          result = 3;
          break;
        case CSteamNetSeqPlayerTopMenu::kReturnItem:
        case CMenuManagerBase::kResultCancel:
          result = 4;
          break;
        default:
          break;
      }
      if (result != 0) state = kClosing;
      break;
    case kClosing:
      if (menu.state == CMenuManagerBase::kClosed) state = net_seq::kPlayerTopDone;
      break;
    default:
      break;
  }
}
