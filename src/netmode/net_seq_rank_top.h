// The rank match top screen, "RANK MATCH": QUICK MATCH, CUSTOM MATCH, PLAYER INFO and RETURN.
// Before its menu can be used the screen checks that the player's cloud storage is enabled (the
// card and the after-match storing need it); without it message 39 explains and the player goes
// back to the root screen. The check is made on every entry.
//
// Outcomes: 1 rank search (QUICK MATCH, every search setting at its default), 2 custom settings,
// 3 player information, 4 back to the root screen.
#pragma once

#include "netmode/net_seq_lobby_top.h"

class CSteamNetSeqRankTopMenu : public NetLobbyListMenu {
 public:
  static constexpr int kQuickItem = 0;
  static constexpr int kCustomItem = 1;
  static constexpr int kInfoItem = 2;
  static constexpr int kReturnItem = 3;
  CSteamNetSeqRankTopMenu();
};

class CSteamNetSeqRankTop : public NetLobbyTopScreen {
 public:
  static constexpr int kNoCloudMessage = 39;
  static_assert(kDone == net_seq::kRankTopDone);

  CSteamNetSeqRankTop() : NetLobbyTopScreen(menu, "CSteamNetSeqRankTop", kNoCloudMessage, true) {}

  CSteamNetSeqRankTopMenu menu;

 protected:
  void ClearSearchConditions() override;
};
