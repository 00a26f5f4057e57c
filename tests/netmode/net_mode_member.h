// One player's online-mode manager in a world of several players in one process: installed as
// the process's manager while that player's frame runs, its frame run after the player's screen,
// and the messages it showed kept in order. A message that waits for the player is answered
// through `Answer`.
#pragma once

#include <memory>
#include <vector>

#include "netmode/steam_network_manager.h"

namespace net_mode_member {

struct NetModeMember {
  std::unique_ptr<SteamNetworkManager> manager = std::make_unique<SteamNetworkManager>();
  std::vector<int> shown;  // messages in the order they were shown
  int lastId = 0;

  // Makes this player's manager the one GetSteamNetworkManager answers.
  SteamNetworkManager& Install() {
    SetSteamNetworkManager(manager.get());
    return *manager;
  }
  // The manager's frame (its message window, its sequences); a new message is recorded.
  void Update() {
    manager->Update();
    Note();
  }
  // Records a message that came up since the last look (for a manager the game's own frame ran).
  void Note() {
    if (manager->messageId != lastId) {
      lastId = manager->messageId;
      if (lastId != 0) shown.push_back(lastId);
    }
  }
  // The player closes the message: YES/OK, or NO.
  void Answer(bool yes = true) {
    CGameMenu_Network& w = manager->messageWindow;
    w.declined = yes ? 0 : 1;
    w.SetOpenState(CPauseMenu_Default::kClosed);
  }
};

}  // namespace net_mode_member
