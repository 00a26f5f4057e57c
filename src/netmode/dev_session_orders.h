// The session orders of the development drivers (the development harness's online test and the
// network probe of end-to-end runs): the test room's create request, the search for test rooms
// and the join of a found room, filled and ordered the one way both drivers use.
#pragma once

#include <cstdint>

class GAME_CNetworkServer;
class NetCtrl;

// A test room: a player room for six members, version 256, PSR 0 with bounds 0 to 10,000,000,
// flags 0x2 | 0x2000.
struct DevRoomRequest {
  const char* name = "";  // cut to 19 bytes
  uint8_t privateSlots = 0;
  uint8_t rounds = 2;
  uint8_t roundTime = 2;  // the timer speed: 2 normal
  // 0x4000 in the flags when the local card is valid.
  bool cardFlag = false;
};

// The create request cleared and filled for the local user of `ctrl`.
void FillDevRoomRequest(GAME_CNetworkServer& server, NetCtrl& ctrl, const DevRoomRequest& room);
// Fills the request and orders the creation (phase 1 when accepted); the order's answer.
int OrderDevRoom(GAME_CNetworkServer& server, NetCtrl& ctrl, const DevRoomRequest& room);

// The search request cleared and filled: version 256, PSR 0 to 10,000,000, the rounds and round
// time given, a player match, the local player's area.
void FillDevSearchRequest(GAME_CNetworkServer& server, const NetCtrl& ctrl, uint8_t rounds,
                          uint8_t roundTime);
// Fills the request and orders the search; the order's answer.
int OrderDevSearch(GAME_CNetworkServer& server, const NetCtrl& ctrl, uint8_t rounds, uint8_t roundTime);

// Orders the join of search result `resultIndex` with the local user's id, name and card
// validity (phase 1 when accepted); the order's answer.
int OrderDevJoin(GAME_CNetworkServer& server, NetCtrl& ctrl, int resultIndex);
