// The player match top screen, "PLAYER MATCH": QUICK MATCH, CUSTOM MATCH, CREATE ROOM and RETURN.
// Without cloud storage message 40 says so on every entry, and the menu, open behind the message,
// takes no input until the message is closed; nothing here needs the cloud, so the player goes
// on to the menu.
//
// Outcomes: 1 room search with no conditions (QUICK MATCH), 2 custom search conditions, 3 room
// creation, 4 back to the root screen.
#pragma once

#include "netmode/net_seq_lobby_top.h"

class CSteamNetSeqPlayerTopMenu : public NetLobbyListMenu {
 public:
  static constexpr int kQuickItem = 0;
  static constexpr int kCustomItem = 1;
  static constexpr int kCreateItem = 2;
  static constexpr int kReturnItem = 3;
  CSteamNetSeqPlayerTopMenu();
};

class CSteamNetSeqPlayerTop : public NetLobbyTopScreen {
 public:
  static constexpr int kNoCloudMessage = 40;
  static_assert(kDone == net_seq::kPlayerTopDone);

  CSteamNetSeqPlayerTop() : NetLobbyTopScreen(menu, "CSteamNetSeqPlayerTop", kNoCloudMessage, false) {}

  CSteamNetSeqPlayerTopMenu menu;

 protected:
  void ClearSearchConditions() override;
};
