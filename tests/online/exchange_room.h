// A room for the input exchange's tests and figures: members of the Peers harness seated by
// Peers::seatRoom (with the host fighting, the battlers reach each other directly), each with a
// fresh battle block and exchange 0 started.
#pragma once

#include <string>

#include "online/net_ctrl.h"
#include "peers.h"

namespace exchange_room {

inline void SeatExchangeRoom(online_peers::Peers& peers, int members, bool hostFights) {
  for (int i = 0; i < members; ++i) peers.add({.name = "Member " + std::to_string(i), .country = "JP"});
  peers.seatRoom(hostFights);
  for (int i = 0; i < members; ++i) {
    peers.enter(i);
    // The room's battle is under way, as the room state tells every member.
    GetNetCtrl()->session.word.sessionFlags |= kNetSessionBattleStarted;
    if (hostFights)
      GetNetCtrl()->session.word.sessionFlags |= kNetSessionSide0Direct | kNetSessionSide1Direct;
    GetNetCtrl()->battle.Reset();
    GetNetCtrlSignal()->ResetInputHistory(0);
  }
  vt::online::SetCurrentContext(nullptr);
}

}  // namespace exchange_room
