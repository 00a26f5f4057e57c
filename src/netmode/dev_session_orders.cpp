// The session orders of the development drivers.
#include "netmode/dev_session_orders.h"

#include <cstring>

#include "netmode/menu_snapshots.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"

namespace {
// Carried by both the room request and the search request, so the rooms and searches of both
// drivers name the same version.
constexpr uint16_t kTestVersion = 256;
// The upper PSR bound of both the room's search range and the search request; the lower bounds and
// the room's own PSR are 0, so the room's own PSR lies inside the range.
constexpr int32_t kTestPsrMax = 10000000;
// 0x2000 lies inside the 0x3000 mask that RotationIndex reads, which maps it to rotation index 0
// on the lobby screens.
constexpr uint16_t kPlayerRoomFlags = 0x2 | 0x2000;
// The bit that SnapshotRoomList shows as `incompleter` in the room list.
constexpr uint16_t kCardFlag = 0x4000;
}  // namespace

void FillDevRoomRequest(GAME_CNetworkServer& server, NetCtrl& ctrl, const DevRoomRequest& room) {
  // Zeroing the request first means that any field not set below is 0 and does not keep an earlier
  // screen's value.
  ClearCreateRequest(server);
  GAME_RoomParams& p = server.roomParams;
  p.playerId = ctrl.cardInfo.userId;
  // The request was just zeroed, so copying at most one byte less than the field leaves its last
  // byte as the terminator, even for a long name.
  std::strncpy(p.name, room.name, sizeof p.name - 1);
  p.roomFlags = kPlayerRoomFlags;
  // The bit needs both the caller's request and a usable local card; either one alone leaves it
  // clear.
  if (room.cardFlag && IsLocalCardValid(ctrl) != 0) p.roomFlags |= kCardFlag;
  p.gameVersion = kTestVersion;
  p.maxMembers = 6;
  p.privateSlots = room.privateSlots;
  p.rounds = room.rounds;
  p.roundTime = room.roundTime;
  p.playerArea = ctrl.cardInfo.country;
  p.playerPsr = 0;
  p.searchPsrMax = kTestPsrMax;
  p.searchPsrMin = 0;
}

int OrderDevRoom(GAME_CNetworkServer& server, NetCtrl& ctrl, const DevRoomRequest& room) {
  FillDevRoomRequest(server, ctrl, room);
  return server.OrderCreateSessionEx();
}

void FillDevSearchRequest(GAME_CNetworkServer& server, const NetCtrl& ctrl, uint8_t rounds,
                          uint8_t roundTime) {
  ClearSearchRequest(server);
  GAME_SearchRequest& q = server.searchRequest;
  q.gameVersion = kTestVersion;
  q.psrUpper = kTestPsrMax;
  q.psrLower = 0;
  q.rounds = rounds;
  q.roundTime = roundTime;
  q.matchType = 1;
  q.playerArea = ctrl.cardInfo.country;
}

int OrderDevSearch(GAME_CNetworkServer& server, const NetCtrl& ctrl, uint8_t rounds, uint8_t roundTime) {
  FillDevSearchRequest(server, ctrl, rounds, roundTime);
  // Cleared before the order, so that a code left from an earlier order is not read as this one's.
  server.errorCode = 0;
  return server.OrderSearchSession(server.searchRequest);
}

int OrderDevJoin(GAME_CNetworkServer& server, NetCtrl& ctrl, int resultIndex) {
  server.PrepareJoinData(ctrl.cardInfo);
  // Narrowed to a byte, so the index must be below 256 to name the intended result.
  server.connect.resultIndex = static_cast<uint8_t>(resultIndex);
  server.errorCode = 0;
  const int r = server.OrderConnectSession(server.connect);
  // Only an accepted order (answer 0) moves the session to the ordered phase; a refused one leaves
  // the phase as it was.
  if (r == 0) ctrl.session.phase = kNetPhaseOrdered;
  return r;
}
