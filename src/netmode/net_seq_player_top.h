// The player match top screen, "PLAYER MATCH": QUICK MATCH, CUSTOM MATCH, CREATE ROOM and RETURN.
// Every entry checks that the player's cloud storage is enabled; without it message 40 says so and
// the menu, open behind the message, takes no input until the message is closed. Unlike the rank
// match, nothing here needs the cloud, so the player goes on to the menu.
//
// States: 1 the cloud check, 2 message 40 up, 3 the menu, 4 closing, 5 done. Outcomes: 1 room
// search with no conditions (QUICK MATCH), 2 custom search conditions, 3 room creation, 4 back to
// the root screen.
#pragma once

#include "netmode/net_lobby_menu.h"
#include "netmode/net_seq_base.h"

class CSteamNetSeqPlayerTopMenu : public NetLobbyListMenu {
 public:
  static constexpr int kQuickItem = 0;
  static constexpr int kCustomItem = 1;
  static constexpr int kCreateItem = 2;
  static constexpr int kReturnItem = 3;
  CSteamNetSeqPlayerTopMenu();
};

class CSteamNetSeqPlayerTop : public CSteamNetSeqBase {
 public:
  static constexpr int32_t kCloudCheck = 1;
  static constexpr int32_t kMessage = 2;
  static constexpr int32_t kMenu = 3;
  static constexpr int32_t kClosing = 4;
  static constexpr int kNoCloudMessage = 40;

  void Reset() override;
  void End() override;
  void Draw() override;
  void Start(CInformationWindow* window);
  void Update();
  int32_t DoneValue() const { return net_seq::kPlayerTopDone; }
  int32_t Outcome() const { return result; }

  CSteamNetSeqPlayerTopMenu menu;
};
