// The session server's base: its answers without a service, the control layer's session
// operations and the search-result list.
#include "online/network_server.h"

#include <cstring>

#include "online/net_ctrl.h"
#include "online/online_objects.h"
#include "online/session_server.h"

namespace {
// The order and poll answers of a server with no service behind it, given here once so every stub
// below returns the same two values.
constexpr int kCannotStart = 100;
constexpr int kNothingOrdered = -1;
}  // namespace

GAME_CNetworkServer::~GAME_CNetworkServer() { DeleteSearchResults(); }

int GAME_CNetworkServer::OrderGetUserInfo(GAME_UserInfo&) { return kCannotStart; }
int GAME_CNetworkServer::OrderCreateSession(GAME_RoomParams&) { return kCannotStart; }
int GAME_CNetworkServer::OrderCloseSession(GAME_RoomParams&) { return kCannotStart; }
int GAME_CNetworkServer::OrderSearchSession(GAME_SearchRequest&) { return kCannotStart; }
int GAME_CNetworkServer::OrderConnectSession(GAME_ConnectBlock&) { return kCannotStart; }
int GAME_CNetworkServer::OrderConnectInvitedSession(GAME_ConnectBlock&) { return kCannotStart; }
int GAME_CNetworkServer::OrderLeaveSession(GAME_ConnectBlock&) { return kCannotStart; }
int GAME_CNetworkServer::OrderSetBattleStarted() { return kCannotStart; }
int GAME_CNetworkServer::OrderRankRoomStart() { return kCannotStart; }
int GAME_CNetworkServer::OrderBattleStateReset() { return kCannotStart; }
int GAME_CNetworkServer::OrderPendingFlag() { return kCannotStart; }
int GAME_CNetworkServer::KickMember(int) { return kCannotStart; }
int GAME_CNetworkServer::PollGetUserInfo(GAME_UserInfo&) { return kNothingOrdered; }
int GAME_CNetworkServer::PollCreateSession(GAME_RoomParams&) { return kNothingOrdered; }
int GAME_CNetworkServer::PollCloseSession(GAME_RoomParams&) { return kNothingOrdered; }
int GAME_CNetworkServer::PollSearchSession(GAME_SearchRequest&) { return kNothingOrdered; }
int GAME_CNetworkServer::PollConnectSession(GAME_ConnectBlock&) { return kNothingOrdered; }
int GAME_CNetworkServer::PollConnectInvitedSession(GAME_ConnectBlock&) { return kNothingOrdered; }
int GAME_CNetworkServer::PollLeaveSession(GAME_ConnectBlock&) { return kNothingOrdered; }
int GAME_CNetworkServer::PollSetBattleStarted() { return kNothingOrdered; }
int GAME_CNetworkServer::PollRankRoomStart() { return kNothingOrdered; }
int GAME_CNetworkServer::PollBattleStateReset() { return kNothingOrdered; }
int GAME_CNetworkServer::PollPendingFlag() { return kNothingOrdered; }
int GAME_CNetworkServer::PollMemberState(int) { return kNothingOrdered; }
int GAME_CNetworkServer::PollKick(int) { return kNothingOrdered; }

std::unique_ptr<GAME_SearchResultNode> GAME_CNetworkServer::NewSearchResultNode() {
  return std::make_unique<GAME_SearchResultNode>();
}

void GAME_CNetworkServer::HandleMessage(std::span<const uint8_t>, const NetAddress&) {}
int GAME_CNetworkServer::GetPing(bool) { return -1; }
void GAME_CNetworkServer::FillCardDescriptor(uint64_t&, const NetPeerPublic&) {}
int GAME_CNetworkServer::PrepareMemberTable(NetPeer*, const NetPeerPublic*, const NetPeerStatus*) { return 0; }
int GAME_CNetworkServer::StartPings(int, const int*) { return kCannotStart; }
int GAME_CNetworkServer::StartPingsAll() { return kCannotStart; }
int GAME_CNetworkServer::UpdatePings() { return 0; }
int GAME_CNetworkServer::ShowStatsOverlay(uint64_t) { return 0; }

// The error code is cleared before ordering, so an error left by an earlier operation is not read
// as this one's. The info state moves on only when the order answers 0; the base's 100 leaves it
// as it was.
int GAME_CNetworkServer::OrderGetUserInfoEx() {
  errorCode = 0;
  const int r = OrderGetUserInfo(userInfo);
  if (r == 0) GetNetCtrl()->cardInfo.infoState = kNetInfoOrdered;
  return r;
}

namespace {
// The phase a session order moves to once it is accepted.
int AcceptedMovesPhase(int result, uint32_t phase) {
  if (result == 0) GetNetCtrl()->session.phase = phase;
  return result;
}
}  // namespace

int GAME_CNetworkServer::OrderCreateSessionEx() {
  errorCode = 0;
  return AcceptedMovesPhase(OrderCreateSession(roomParams), kNetPhaseOrdered);
}

// Closing and leaving both move to the closing phase, while creating and connecting by invitation
// both move to the ordered phase.
int GAME_CNetworkServer::OrderCloseSessionEx() {
  errorCode = 0;
  return AcceptedMovesPhase(OrderCloseSession(roomParams), kNetPhaseClosing);
}

int GAME_CNetworkServer::OrderConnectInvitedEx() {
  errorCode = 0;
  return AcceptedMovesPhase(OrderConnectInvitedSession(connect), kNetPhaseOrdered);
}

int GAME_CNetworkServer::OrderLeaveSessionEx() {
  errorCode = 0;
  return AcceptedMovesPhase(OrderLeaveSession(connect), kNetPhaseClosing);
}

void GAME_CNetworkServer::PrepareJoinData(const NetCtrlCardInfo& me) {
  // Clearing first keeps an earlier join's host, room snapshot, result index and wishes from
  // carrying into this one.
  ClearConnectParams();
  connect.joinerId = me.userId;
  std::memcpy(connect.joinerName, me.name, sizeof connect.joinerName);
  // Takes the 8 bytes that follow the first 32 bytes of me.name, so me.name must hold at least 40
  // bytes.
  std::memcpy(connect.joinerNameExtra, me.name + 32, sizeof connect.joinerNameExtra);
  connect.cardValid = me.card.HasValidCard() ? 1 : 0;
  connect.protocolVersion = 256;
}

// Nodes come from the virtual NewSearchResultNode, so a derived server fills the list with its own
// node type. release() hands each node to the list, which DeleteSearchResults later unlinks and
// deletes. Nothing is cleared first: a second call adds 20 more nodes.
void GAME_CNetworkServer::FillSearchResultList() {
  for (int i = 0; i < kSearchResultNodes; ++i) {
    searchResults_.InsertBefore(NewSearchResultNode().release(), nullptr);
    ++nodeCount_;
  }
}

GAME_SearchResultNode* GAME_CNetworkServer::GetSearchResult(int n) {
  // An index outside the list answers null rather than walking off either end of it.
  if (n < 0 || n >= nodeCount_) return nullptr;
  QZ_ListNode* node = searchResults_.Head();
  int at = 0;
  // From the node answered last when n lies in the upper half of the way to it, else from the
  // head.
  if (cursor_ != nullptr && 2 * n > cursorIndex_) {
    node = cursor_;
    at = cursorIndex_;
  }
  for (; at < n; ++at) node = node->next;
  for (; at > n; --at) node = node->prev;
  // Keeping the node and its index makes a run of calls for n, n+1, ... take one step each.
  cursor_ = static_cast<GAME_SearchResultNode*>(node);
  cursorIndex_ = n;
  return cursor_;
}

void GAME_CNetworkServer::DeleteSearchResults() {
  while (QZ_ListNode* node = searchResults_.Head()) {
    searchResults_.Remove(node);
    delete node;
  }
  nodeCount_ = 0;
  // The cursor is reset so a later GetSearchResult never starts from a deleted node.
  cursor_ = nullptr;
  cursorIndex_ = 0;
}

// The server is owned by the context's online objects, so the pointer is valid only as long as
// they are.
GAME_CNetworkServer* GetContextNetworkServer() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  // The platform's server, made on first use in the context.
  if (objects->networkServer == nullptr) objects->networkServer = std::make_unique<GAMESTEAM_CNetworkServer>();
  return objects->networkServer.get();
}
