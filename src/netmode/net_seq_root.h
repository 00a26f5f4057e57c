// The online mode's root screen: RANK MATCH, PLAYER MATCH, RANKING BOARD and RETURN MAIN MENU.
// Outcomes: 1 player match, 2 rank match, 3 ranking board, 4 leave the online mode. `Resume`
// starts at state 2 with the menu on the given item (0 from Init or the rank-match top, 1 from the
// player-match top, 2 from the ranking board).
//
// For now a stand-in: it logs its start and, on its first step, asks to leave the online mode.
#pragma once

#include "netmode/net_seq_base.h"

class CSteamNetSeqRoot : public CSteamNetSeqBase {
 public:
  void Reset() override;
  void Start(CInformationWindow* window);
  void Resume(CInformationWindow* window, int item);
  // The network menu's step of this screen.
  void OwnerStep();
  int32_t resumeItem = 0;
};
