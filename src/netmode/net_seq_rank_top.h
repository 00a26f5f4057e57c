// The rank match top screen, "RANK MATCH": QUICK MATCH, CUSTOM MATCH, PLAYER INFO and RETURN.
// Before its menu can be used the screen checks that the player's cloud storage is enabled (the
// card and the after-match storing need it); without it message 39 explains and the player goes
// back to the root screen. The check is made on every entry.
//
// States: 1 the cloud check, 2 message 39 up, 3 the menu, 4 closing, 5 done. Outcomes: 1 rank
// search (QUICK MATCH, every search setting at its default), 2 custom settings, 3 player
// information, 4 back to the root screen.
#pragma once

#include "netmode/net_lobby_menu.h"
#include "netmode/net_seq_base.h"

class CSteamNetSeqRankTopMenu : public NetLobbyListMenu {
 public:
  static constexpr int kQuickItem = 0;
  static constexpr int kCustomItem = 1;
  static constexpr int kInfoItem = 2;
  static constexpr int kReturnItem = 3;
  CSteamNetSeqRankTopMenu();
};

// Both the cloud-enabled flag the online start-up recorded and the platform's word now.
bool RankCloudCheckPasses();

class CSteamNetSeqRankTop : public CSteamNetSeqBase {
 public:
  static constexpr int32_t kCloudCheck = 1;
  static constexpr int32_t kMessage = 2;
  static constexpr int32_t kMenu = 3;
  static constexpr int32_t kClosing = 4;
  static constexpr int kNoCloudMessage = 39;

  void Reset() override;
  void End() override;
  void Draw() override;
  void Start(CInformationWindow* window);
  void Update();

  CSteamNetSeqRankTopMenu menu;
};
