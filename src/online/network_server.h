// The session server's base: the records the net-battle control hands to the server (user
// information, the create request's room parameters, the search request, the connect block), the
// lobby key and search filter tables, the search-result list, and every order and poll. The
// platform server derives from it; until then the base is what every context gets.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "online/net_records.h"
#include "online/qz_lists.h"

class SteamNetworkTicketManager;
struct NetCtrlCardInfo;

// What PollGetUserInfo delivers about the local user.
struct GAME_UserInfo {
  uint64_t userId = 0;
  char name[40] = {};    // the persona name, NUL-terminated
  uint16_t country = 0;  // two letters, the first in the low byte; 0 when unknown
  uint16_t secondWord = 0;
};

// The create request: what the control layer and the online screens fill before a room is
// created. The room settings take the name, both u16, the limits, rounds, round time and the RTT
// filter's low byte; the lobby keys take the rest.
struct GAME_RoomParams {
  uint64_t playerId = 0;
  char name[20] = {};        // the order forces the 20th byte to 0
  uint16_t roomFlags = 0;    // bit 0 rank room, 0x100/0x200 policy, 0x3000 rotation, 0x4000 incompleter
  uint16_t gameVersion = 0;  // the protocol version word of the room (256)
  int16_t ignored = 0;
  uint8_t maxMembers = 0;
  uint8_t privateSlots = 0;
  uint8_t spectatorLimit = 0;
  uint8_t rounds = 0;
  uint8_t roundTime = 0;
  uint16_t playerArea = 0;
  uint16_t searchAreaFilter = 0;
  uint16_t rttFilter = 0;  // the room settings keep its low byte
  int32_t playerPsr = 0;
  int32_t searchPsrMax = 0;
  int32_t searchPsrMin = 0;
  uint16_t incompleteFilter = 0;
  // Written back by the create order: the local user id (bytes 0-7), the card handle (8-15, -1
  // none), 8 bytes nothing reads (left 0). The host's own member record carries it.
  uint8_t cardReference[24] = {};
  uint8_t memberOption = 0;  // the host's member option byte
};

struct GAME_SearchRequest {
  uint16_t gameVersion = 0;
  int16_t ignored = 0;
  int32_t ownPsr = 0;
  int32_t psrUpper = 0;
  int32_t psrLower = 0;
  uint8_t rounds = 0;
  uint8_t roundTime = 0;
  uint8_t matchType = 0;  // 0 rank match, otherwise player match
  uint8_t policyLevel = 0;
  uint8_t rttFilter = 0;
  uint16_t incompleter = 0;
  uint16_t incompleteFilter = 0;
  uint16_t playerArea = 0;
  uint16_t areaRestriction = 0;  // 1: only the own area
};

// What a join works with: where the host is, and the room snapshot the host sent.
struct GAME_ConnectBlock {
  NetAddress host;
  NetRoomSettings room;
  NetSessionWord word;
  NetBattleSettings settings;
  uint32_t seed3 = 0;
  NetSelectRecord select[kNetSides];
  // The room snapshot's member table, checked before it was kept.
  NetPeerPublic pub[kNetMaxPeers];
  NetPeerStatus status[kNetMaxPeers];
  // The local user's join data, filled before a join is ordered.
  uint64_t joinerId = 0;
  char joinerName[32] = {};
  uint8_t joinerNameExtra[8] = {};
  uint16_t cardValid = 0;   // 1: the local card is in a valid state
  uint8_t resultIndex = 0;  // the search result to join
  uint8_t privateWish = 0;
  uint8_t spectatorWish = 0;
  uint16_t protocolVersion = 256;
  uint16_t furtherWord = 0;
};

struct GAME_LobbyKey {
  const char* key = nullptr;
  char value[64] = {};  // a decimal text
};

struct GAME_SearchFilter {
  const char* key = nullptr;
  char value[64] = {};
  uint32_t kind = 0;        // 0 near-value, 1 numerical, 2 string
  uint32_t comparison = 0;  // 0 <, 1 >, 2 ==, 3 <=, 4 >=, 5 !=
};

inline constexpr int kLobbyKeyCount = 25;
inline constexpr int kSearchFilterCount = 18;
inline constexpr int kSearchResultNodes = 20;

// One room of a search's answer; the platform server's nodes carry the room's settings. The base
// holds no room: every answer is 0, the texts are empty, and the ping is -1 (not measured) rather
// than 0, which would show as the best connection.
class GAME_SearchResultNode : public QZ_ListNode {
 public:
  virtual uint32_t IsValid() const { return 0; }
  // No caller; answers 0.
  virtual uint32_t Reserved() const { return 0; }
  virtual const char* GetName() const { return ""; }
  virtual uint64_t GetPlayerId() const { return 0; }
  virtual const char* GetHostName() const { return ""; }
  virtual int32_t GetPlayerPsr() const { return 0; }
  virtual uint16_t GetPlayerArea() const { return 0; }
  virtual uint16_t GetSearchAreaFilter() const { return 0; }
  virtual int16_t GetRttFilter() const { return 0; }
  virtual int32_t GetSearchPsrMax() const { return 0; }
  virtual int32_t GetSearchPsrMin() const { return 0; }
  virtual uint16_t GetGameVersion() const { return 0; }
  virtual uint16_t GetFlags() const { return 0; }
  virtual uint8_t GetMemberMax() const { return 0; }
  virtual uint8_t GetMemberCount() const { return 0; }
  virtual uint8_t GetPrivateMax() const { return 0; }
  virtual uint8_t GetPrivateNow() const { return 0; }
  virtual uint8_t GetRounds() const { return 0; }
  virtual uint8_t GetRoundTime() const { return 0; }
  virtual int32_t GetPing() const { return -1; }
  virtual int16_t GetCatalogVersion() const { return 0; }
};

class GAME_CNetworkServer {
 public:
  GAME_CNetworkServer() = default;
  GAME_CNetworkServer(const GAME_CNetworkServer&) = delete;
  GAME_CNetworkServer& operator=(const GAME_CNetworkServer&) = delete;
  virtual ~GAME_CNetworkServer();

  // Orders return at once: 0 started, 100 cannot start, 102 busy or not allowed now. Polls are
  // repeated once a frame: -1 nothing ordered (or already delivered), -100 running, 0 finished,
  // 100 or more failed.
  //
  // The base has no service behind it: every order answers 100 ("cannot start") and every poll
  // -1 ("nothing ordered"). A poll answering 0 would report a finished operation every frame.
  virtual int OrderGetUserInfo(GAME_UserInfo& info);
  virtual int OrderCreateSession(GAME_RoomParams& request);
  virtual int OrderCloseSession(GAME_RoomParams& request);
  virtual int OrderSearchSession(GAME_SearchRequest& request);
  virtual int OrderConnectSession(GAME_ConnectBlock& connect);
  virtual int OrderConnectInvitedSession(GAME_ConnectBlock& connect);
  virtual int OrderLeaveSession(GAME_ConnectBlock& connect);
  virtual int OrderSetBattleStarted();
  virtual int OrderRankRoomStart();
  virtual int OrderBattleStateReset();
  virtual int OrderPendingFlag();
  virtual int KickMember(int index);
  // The user's join requests are refused (reason 2) for the rest of the room's life.
  virtual void RefuseForRoom(uint64_t /*userId*/) {}
  // Host: a member admitted whose ticket has no verdict yet. The base checks no tickets.
  virtual bool AwaitsTicket(uint64_t /*userId*/) const { return false; }
  virtual int PollGetUserInfo(GAME_UserInfo& info);
  virtual int PollCreateSession(GAME_RoomParams& request);
  virtual int PollCloseSession(GAME_RoomParams& request);
  virtual int PollSearchSession(GAME_SearchRequest& request);
  virtual int PollConnectSession(GAME_ConnectBlock& connect);
  virtual int PollConnectInvitedSession(GAME_ConnectBlock& connect);
  virtual int PollLeaveSession(GAME_ConnectBlock& connect);
  virtual int PollSetBattleStarted();
  virtual int PollRankRoomStart();
  virtual int PollBattleStateReset();
  virtual int PollPendingFlag();
  virtual int PollMemberState(int index);
  virtual int PollKick(int index);
  virtual std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode();
  // Before a new room: the base keeps nothing per session.
  virtual void ResetForNewSession() {}
  virtual void LeaveAll() {}
  virtual int ClearStates() { return 0; }
  // The server's part of a room's begin and end (NetCtrl::BeginRoom, NetCtrl::EndRoom): the
  // member records and the lists the host keeps for one room. EndRoomRecords first finishes a
  // close that a reset cut short as the close's poll finishes it, and leaves a lobby a join it cut
  // short had entered. The base keeps nothing per room.
  virtual void ClearRoomRecords() {}
  virtual void EndRoomRecords() {}
  virtual void ReportError() {}
  // Server messages (types the control layer does not handle); the base takes nothing.
  virtual void HandleMessage(std::span<const uint8_t> message, const NetAddress& from);
  // The member card handle of `member` (its public part) into `cardHandle`; the base leaves it.
  virtual void FillCardDescriptor(uint64_t& cardHandle, const NetPeerPublic& member);
  virtual void Update() {}
  virtual int FixedOne() { return 1; }
  virtual int GetPing(bool restart);  // -1: no ping
  virtual void* ReturnArgument(void* p) { return p; }
  // A guest's room table is about to be applied: `peers` are the session's records, `blocks` and
  // `tails` the table's public and status parts. The base keeps nothing.
  virtual int PrepareMemberTable(NetPeer* peers, const NetPeerPublic* blocks, const NetPeerStatus* tails);
  // Pings of search results: `indices` name result nodes. The base measures nothing (100).
  virtual int StartPings(int count, const int* indices);
  virtual int StartPingsAll();
  virtual int UpdatePings();
  virtual int FixedZero() { return 0; }
  virtual int ShowInviteOverlay() { return 0; }
  virtual int FixedZeroAfterOverlay() { return 0; }
  virtual int ShowStatsOverlay(uint64_t userId);
  virtual void EndFrame() {}
  SteamNetworkTicketManager* GetTicketManager() const { return ticketManager; }

  // The session operations of the control layer: each clears the error code, gives the order
  // its record and moves the control's state on when the order was accepted (0).
  int OrderGetUserInfoEx();     // info state 1
  int OrderCreateSessionEx();   // phase 1
  int OrderCloseSessionEx();    // phase 3
  int OrderConnectInvitedEx();  // phase 1
  int OrderLeaveSessionEx();    // phase 3
  // Zero-fills the connect block before a new join.
  void ClearConnectParams() { connect = GAME_ConnectBlock{}; }
  // Zero-fills the connect block and fills the local user's join data from `me`: its user id, its
  // name with the 8 bytes after it, whether its card is valid, protocol version 256.
  void PrepareJoinData(const NetCtrlCardInfo& me);

  // The search-result list: 20 nodes made through NewSearchResultNode, appended in turn.
  void FillSearchResultList();
  // Node n (0 is the head), walked to from the node answered last or from the head.
  GAME_SearchResultNode* GetSearchResult(int n);
  // Unlinks and deletes every node.
  void DeleteSearchResults();
  int SearchResultNodeCount() const { return nodeCount_; }

  GAME_UserInfo userInfo;
  GAME_RoomParams roomParams;
  GAME_SearchRequest searchRequest;
  GAME_ConnectBlock connect;
  uint32_t roomActive = 1;
  uint32_t errorCode = 0;
  // Storage only; the lobby keys work fills both tables.
  GAME_LobbyKey lobbyKeys[kLobbyKeyCount];
  GAME_SearchFilter searchFilters[kSearchFilterCount];
  int32_t validResults = 0;
  SteamNetworkTicketManager* ticketManager = nullptr;

 protected:
  QZ_LooseList searchResults_;
  int nodeCount_ = 0;
  GAME_SearchResultNode* cursor_ = nullptr;  // the node GetSearchResult answered last
  int cursorIndex_ = 0;
};

// Whether a room's close (the host's notices, the service's closing of its lobby) is taken now,
// on the host that sends the notices and on the member that reads them. A player room goes on
// after its battles, and its close is one at any step, the after-match included: a host that closes
// or quits while its members watch the winner screen has closed the room, and they are told so
// rather than left to its silence. After a rank match's battle each member ends the room itself:
// the host's close then is the match's own end, no news.
inline bool TakesRoomNotices(uint32_t roomActive, uint16_t roomFlags) {
  return (roomFlags & 1) == 0 || roomActive != 0;
}

// The current context's session server, made on first use (nullptr without a context).
GAME_CNetworkServer* GetContextNetworkServer();
