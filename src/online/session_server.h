// The session server over the platform's lobbies: a room is a public lobby whose members are the
// room's members. Every operation is an order that returns at once and a poll the control update
// repeats once a frame (network_server.h). The lobby call objects keep one platform call each;
// the join handshake (messages 55 to 59), the pings (60, 61) and the ticket checks (62 to 66) run
// through HandleMessage.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "online/lobby_keys.h"
#include "online/network_server.h"
#include "online/peer_waits.h"
#include "online/qos_listener.h"
#include "online/search_results.h"
#include "online/server_messages.h"
#include "online/ticket_manager.h"
#include "platform/online/platform.h"

// A lobby call: busy from the platform call until its result arrives, then done with result 0
// (success) or 100.
class QZSTEAM_COverlapedObj {
 public:
  virtual ~QZSTEAM_COverlapedObj() = default;
  void ClearCall() { busy = done = 0, result = 0; }
  uint32_t busy = 0;
  uint32_t done = 0;
  int32_t result = 0;
};

class QZSTEAM_CSessionCreateObj : public QZSTEAM_COverlapedObj {
 public:
  explicit QZSTEAM_CSessionCreateObj(std::function<void(const vt::online::LobbyCreated&)> onCreated)
      : created(std::move(onCreated)) {}
  uint16_t roomFlags = 0;
  uint8_t memberLimit = 0;
  uint8_t privateLimit = 0;
  uint32_t zero[2] = {};  // sent in message 57's reserved tail
  vt::online::LobbyId lobby = 0;
  char roomName[20] = {};
  vt::online::CallResult<vt::online::LobbyCreated> created;
  vt::online::Subscription<vt::online::LobbyDataUpdate> dataUpdate;
};

class QZSTEAM_CSessionJoinObj : public QZSTEAM_COverlapedObj {
 public:
  explicit QZSTEAM_CSessionJoinObj(std::function<void(const vt::online::LobbyEntered&)> onEntered)
      : entered(std::move(onEntered)) {}
  vt::online::LobbyId lobby = 0;
  vt::online::UserId owner = 0;
  uint32_t invited = 0;
  vt::online::CallResult<vt::online::LobbyEntered> entered;
  vt::online::Subscription<vt::online::LobbyDataUpdate> dataUpdate;
};

class QZSTEAM_CSessionSearchObj : public QZSTEAM_COverlapedObj {
 public:
  explicit QZSTEAM_CSessionSearchObj(std::function<void(const vt::online::LobbyMatchList&)> onList)
      : matchList(std::move(onList)) {}
  // Distance 1, no filters, no results; done stays as it is.
  void ResetSearch();
  uint32_t distance = 1;  // 0 close, 2 far
  uint32_t filterCount = 0;
  int32_t found = 0;
  QZSTEAM_SearchResult results[kSearchResultSlots] = {};
  vt::online::CallResult<vt::online::LobbyMatchList> matchList;
};

// Server state bytes.
enum : uint8_t {
  kUserInfoNone = 0,
  kUserInfoOrdered = 2,
  kUserInfoDelivered = 3,
};
enum : uint8_t {
  kHostNone = 0,
  kHostCreating = 1,
  kHostHosting = 3,
  kHostClosing = 4,
};
enum : uint8_t {
  kBattleNone = 0,
  kBattleStartOrdered = 1,
  kBattleStartDone = 2,
  kBattleResetOrdered = 4,
  kBattleResetDone = 5,
};
enum : uint8_t {
  kJoinNone = 0,
  kJoinEntering = 1,
  kJoinRequestSent = 2,
  kJoinAccepted = 3,
  kJoinRefused = 4,
  kJoinFailed = 5,
  kJoinEnteringInvited = 6,
  kJoinJoined = 7,
  kJoinLeft = 8,
};
enum : uint8_t {
  kMemberStateNone = 0,
  kMemberStateJoined = 1,
  kMemberStateSeen = 2,
  kMemberStateRemoved = 3,
};

// While a guest waits for the host's verdict it shows its ticket again this often.
inline constexpr uint32_t kTicketResendFrames = 60;

// Why a server message was dropped before it was handled.
enum class ServerMsgDrop : uint8_t {
  kUndecodable,   // its decoder refused it
  kWrongState,    // not this side's message now (not hosting, not joining, room inactive)
  kWrongSender,   // not from whom the type may come
  kJoinIdentity,  // a join request whose ids are not its sender's
  kNonMember,     // a join request from a user the platform does not list in the host's lobby
  kCount,
};

// What the host knows when a join request (55) comes: whether it hosts, its room, and what it knows
// of the sender.
struct JoinHostView {
  bool hosting = false;
  uint16_t protocolVersion = 0;
  NetRoomSettings room;
  NetSessionWord word;
  bool lobbyMember = false;        // the platform lists the sender in the host's lobby
  bool strangerAnswerDue = false;  // a non-member that kept asking past its grace
  bool invited = false;            // the host invited the sender into its lobby
  bool banned = false;             // kicked or removed from this room
  int memberIndex = -1;            // the sender's member record, -1 none
};
// The host's answer: refused with a reason, dropped unanswered (a request in another's name, or a
// stranger's: a stranger's is answered with `reason` once due, 0 before), accepted again for a
// member, or admitted into a seat of the kind given.
struct JoinDecision {
  enum Kind : uint8_t { kRefuse, kDropIdentity, kDropStranger, kAcceptAgain, kAdmit };
  Kind kind = kRefuse;
  uint16_t reason = 0;
  bool privateSeat = false;
  bool watchOnly = false;
  bool privateNotInvited = false;  // a private seat asked for without an invitation
};
JoinDecision DecideJoinRequest(const NetMsgJoinRequest& request, uint64_t sender, const JoinHostView& view);

class GAMESTEAM_CNetworkServer : public GAME_CNetworkServer {
 public:
  GAMESTEAM_CNetworkServer();
  ~GAMESTEAM_CNetworkServer() override;

  int OrderGetUserInfo(GAME_UserInfo& info) override;
  int OrderCreateSession(GAME_RoomParams& request) override;
  int OrderCloseSession(GAME_RoomParams& request) override;
  int OrderSearchSession(GAME_SearchRequest& request) override;
  int OrderConnectSession(GAME_ConnectBlock& connect) override;
  int OrderConnectInvitedSession(GAME_ConnectBlock& connect) override;
  int OrderLeaveSession(GAME_ConnectBlock& connect) override;
  int OrderSetBattleStarted() override;
  int OrderRankRoomStart() override { return 0; }
  int OrderBattleStateReset() override;
  int OrderPendingFlag() override;
  int KickMember(int index) override;
  void RefuseForRoom(uint64_t userId) override;
  int PollGetUserInfo(GAME_UserInfo& info) override;
  int PollCreateSession(GAME_RoomParams& request) override;
  int PollCloseSession(GAME_RoomParams& request) override;
  int PollSearchSession(GAME_SearchRequest& request) override;
  int PollConnectSession(GAME_ConnectBlock& connect) override;
  int PollConnectInvitedSession(GAME_ConnectBlock& connect) override;
  int PollLeaveSession(GAME_ConnectBlock& connect) override;
  int PollSetBattleStarted() override;
  int PollRankRoomStart() override { return 0; }
  int PollBattleStateReset() override;
  int PollPendingFlag() override;
  int PollMemberState(int index) override;
  int PollKick(int index) override;
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override;
  void ResetForNewSession() override;
  void LeaveAll() override;
  int ClearStates() override;
  void ClearRoomRecords() override;
  void EndRoomRecords() override;
  void HandleMessage(std::span<const uint8_t> message, const NetAddress& from) override;
  void FillCardDescriptor(uint64_t& cardHandle, const NetPeerPublic& member) override;
  void Update() override;
  int GetPing(bool restart) override;
  int PrepareMemberTable(NetPeer* peers, const NetPeerPublic* blocks, const NetPeerStatus* tails) override;
  int StartPings(int count, const int* indices) override;
  int StartPingsAll() override;
  int UpdatePings() override;
  int ShowInviteOverlay() override;
  int ShowStatsOverlay(uint64_t userId) override;
  void EndFrame() override;

  // The networker's lobby calls on the call objects.
  int CreateLobby();
  int JoinLobby();
  int LeaveCreatedLobby();
  int LeaveJoinedLobby();
  int RequestLobbyList();

  uint8_t UserInfoState() const { return userInfoState_; }
  uint8_t HostState() const { return hostState_; }
  uint8_t BattleState() const { return battleState_; }
  uint8_t SearchState() const { return searchState_; }
  uint8_t JoinState() const { return joinState_; }
  uint8_t MemberState(int index) const { return memberStates_[static_cast<size_t>(index)]; }
  const QZSTEAM_CSessionCreateObj& CreateObj() const { return *create_; }
  const QZSTEAM_CSessionJoinObj& JoinObj() const { return *join_; }
  const QZSTEAM_CSessionSearchObj& SearchObj() const { return *search_; }
  GAMESTEAM_QoSListner& QoS() { return qos_; }
  int32_t LastHostPing() const { return lastHostPing_; }
  uint8_t RoomDataReceived() const { return roomDataReceived_; }
  uint8_t AuthOk() const { return authOk_; }
  uint32_t AuthResult() const { return authResult_; }
  uint32_t Drops(ServerMsgDrop why) const { return drops_[static_cast<size_t>(why)]; }
  // Private-seat requests of members the host did not invite, taken as plain joins.
  uint32_t PrivateSeatsNotInvited() const { return privateNotInvited_; }
  // Departures this game was told of, by the leaving member's or host's notice or by the service's
  // lobby: members taken out of the room (host), rooms closed under this member (guest).
  uint32_t MembersLeft() const { return membersLeft_; }
  uint32_t RoomsClosed() const { return roomsClosed_; }
  // Hosts this member learnt had gone away without closing their room (the service closed the
  // lobby with the host's connection).
  uint32_t HostsLost() const { return hostsLost_; }
  bool AwaitsTicket(uint64_t user) const override;

 private:
  // A member the host admitted that has not shown a valid ticket yet.
  struct PendingMember {
    uint64_t user = 0;
    uint32_t firstReplyFrame = 0;
    bool ticketSeen = false;
  };

  vt::online::Platform* Platform() const { return platform_; }
  uint32_t Frame() const;
  void Drop(ServerMsgDrop why) { ++drops_[static_cast<size_t>(why)]; }
  // The local user's card handle (-1 none) made the networker's own, with publish pending.
  int64_t TakeOwnCardHandle();
  // The host side of a join request.
  void OnJoinRequest(const NetMsgJoinRequest& request, const NetAddress& from);
  void SendRefusal(uint16_t reason, const NetAddress& to);
  void SendJoinAccepted(const NetAddress& to);
  // The guest side of message 57.
  void OnJoinAccepted(const NetMsgJoinAccepted& accepted, const NetAddress& from);
  void OnMemberLeft(const NetAddress& from);
  void OnRoomClosed();
  // Guest (or a join waiting for its answer): the service closes a room's lobby when its host
  // leaves it (a close, or a quit that closes the room on the way out) or goes away without leaving
  // (its game killed, its link lost, or stood still past the service's bound), and says which. The
  // first is taken as the host's close notices (59), whichever comes first; the second as the
  // host's silence past its bound, at once. A join still waiting for its answer gives up either
  // way. Taken where the host's notices are (TakesRoomNotices).
  void WatchHostLobby();
  void OnTicketVerdictFromHost(const NetMsgTicketVerdict& verdict, bool fromLoopback);
  void OnMemberVerdict(uint64_t user, int response);
  void CheckPendingMembers();
  void OnLobbyCreated(const vt::online::LobbyCreated& e);
  // Writes the own lobby's keys that are still missing (refused by the service's write rate).
  void WriteMissingLobbyKeys();
  void OnLobbyEntered(const vt::online::LobbyEntered& e);
  void OnLobbyMatchList(const vt::online::LobbyMatchList& e);
  void CancelPending(uint64_t user);
  // Host: a join request from a user that is not in the lobby; true when it is to be refused now.
  bool StrangerAskedLongEnough(uint64_t user);
  // Host: the user is in the lobby now; a later stranger's grace starts anew.
  void ForgetStranger(uint64_t user);
  // Host: members the lobby no longer lists have left, as if they had sent message 58.
  void RemoveMembersGoneFromLobby();
  int MemberIndexOf(uint64_t user) const;
  bool IsBanned(uint64_t user) const;
  // Posts a header-only message `times` times.
  void PostBare(uint16_t type, const NetAddress& to, int times);
  int JoinPoll(GAME_ConnectBlock& connect, uint8_t startState);
  // The close's own work once the lobby is left: the host's tickets end, the card is saved.
  void FinishClose();
  bool FromLocal(const NetAddress& from) const;
  bool FromHostAddress(const NetAddress& from) const;
  // The authority of the server's types: true when `type` from `from` may be handled now.
  bool ServerMessageAllowed(uint16_t type, const NetAddress& from, bool toSelfVerdict);

  vt::online::Platform* platform_ = nullptr;
  std::unique_ptr<QZSTEAM_CSessionCreateObj> create_;
  std::unique_ptr<QZSTEAM_CSessionJoinObj> join_;
  std::unique_ptr<QZSTEAM_CSessionSearchObj> search_;
  std::unique_ptr<QZSTEAM_CSessionJoinObj> unusedJoin_;
  std::unique_ptr<SteamNetworkTicketManager> tickets_;
  GAMESTEAM_QoSListner qos_;
  int32_t lastHostPing_ = -1;
  uint8_t userInfoState_ = 0;
  uint8_t hostState_ = 0;
  uint8_t battleState_ = 0;
  uint8_t searchState_ = 0;
  uint8_t joinState_ = 0;
  uint8_t pendingFlag_ = 0;
  std::array<uint8_t, kNetMaxPeers> memberStates_{};
  uint8_t roomDataReceived_ = 0;
  uint8_t authOk_ = 0;
  bool lobbyKeysMissing_ = false;
  uint32_t authResult_ = 0;
  uint32_t lastTicketSendFrame_ = 0;
  std::vector<PendingMember> pending_;
  std::vector<uint64_t> banned_;  // kicked or removed users of the current room
  struct Stranger {
    uint64_t user = 0;
    uint32_t firstMs = 0;  // the platform clock's milliseconds at its first request
  };
  std::vector<Stranger> strangers_;  // non-members that asked to join, at most kStrangersKept
  uint32_t privateNotInvited_ = 0;
  uint32_t membersLeft_ = 0;
  uint32_t roomsClosed_ = 0;
  uint32_t hostsLost_ = 0;
  std::array<uint32_t, static_cast<size_t>(ServerMsgDrop::kCount)> drops_{};
};

// FNV-1a over what every member's table agrees on: each connected record's index, user id, flags
// and step, in index order (the pings and link fields differ from member to member).
uint64_t MemberTableDigest(const NetSession& session);
