// The session server over the platform's lobbies.
#include "online/session_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/networker.h"
#include "online/online_objects.h"
#include "online/online_seams.h"
#include "online/room_membership.h"
#include "platform/clock.h"
#include "platform/online/online_context.h"

namespace {

using vt::online::JoinResponse;
using vt::online::LobbyCreated;
using vt::online::LobbyDataUpdate;
using vt::online::LobbyEntered;
using vt::online::LobbyMatchList;
using vt::online::Result;

constexpr int kStarted = 0;
constexpr int kCannotStart = 100;
constexpr int kBusy = 102;
constexpr int kNothing = -1;
constexpr int kRunning = -100;
constexpr int kFailed = 100;
constexpr int kJoinSlot = 6;

vt::online::Platform* CurrentPlatform() {
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context != nullptr ? &context->platform() : nullptr;
}

NetAddress AddressOf(uint64_t user) { return NetAddress{user, kNetChannel, 0}; }

// The largest server message (64, the ticket).
constexpr size_t kLargestServerMessage = 1048;

void WriteU64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void QZSTEAM_CSessionSearchObj::ResetSearch() {
  distance = 1;
  filterCount = 0;
  found = 0;
  for (QZSTEAM_SearchResult& r : results) r = QZSTEAM_SearchResult{};
}

// ---- Construction ----

GAMESTEAM_CNetworkServer::GAMESTEAM_CNetworkServer() : platform_(CurrentPlatform()) {
  create_ = std::make_unique<QZSTEAM_CSessionCreateObj>([this](const LobbyCreated& e) { OnLobbyCreated(e); });
  join_ = std::make_unique<QZSTEAM_CSessionJoinObj>([this](const LobbyEntered& e) { OnLobbyEntered(e); });
  unusedJoin_ = std::make_unique<QZSTEAM_CSessionJoinObj>([](const LobbyEntered&) {});
  search_ =
      std::make_unique<QZSTEAM_CSessionSearchObj>([this](const LobbyMatchList& e) { OnLobbyMatchList(e); });
  if (platform_ != nullptr) {
    // Member data of the lobby created (table 0) and of the lobby joined (table 1).
    create_->dataUpdate = platform_->subscribe<LobbyDataUpdate>([this](const LobbyDataUpdate& e) {
      if (QZSTEAM_CNetworker* n = GetContextNetworker())
        OnLobbyMemberDataUpdate(e, create_->lobby, n->memberCards[0], platform_->lobbies());
    });
    join_->dataUpdate = platform_->subscribe<LobbyDataUpdate>([this](const LobbyDataUpdate& e) {
      if (QZSTEAM_CNetworker* n = GetContextNetworker())
        OnLobbyMemberDataUpdate(e, join_->lobby, n->memberCards[1], platform_->lobbies());
    });
  }
  ResetForNewSession();
  tickets_ = std::make_unique<SteamNetworkTicketManager>();
  tickets_->onMemberVerdict = [this](uint64_t user, int response) { OnMemberVerdict(user, response); };
  ticketManager = tickets_.get();
}

GAMESTEAM_CNetworkServer::~GAMESTEAM_CNetworkServer() {
  ticketManager = nullptr;
  DeleteSearchResults();
}

std::unique_ptr<GAME_SearchResultNode> GAMESTEAM_CNetworkServer::NewSearchResultNode() {
  return std::make_unique<GAMESTEAM_SearchResultNode>();
}

uint32_t GAMESTEAM_CNetworkServer::Frame() const {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr ? signal->frameCounter : 0;
}

void GAMESTEAM_CNetworkServer::ResetForNewSession() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects != nullptr && objects->transport == nullptr && platform_ != nullptr)
    objects->transport = std::make_unique<GAMESTEAM_CNetworkTransport>(*platform_);
  qos_.Reset();
  ClearStates();
  lastHostPing_ = -1;
}

int GAMESTEAM_CNetworkServer::ClearStates() {
  // A create or join still in flight is abandoned: its late result leaves the lobby at once.
  create_->busy = 0;
  join_->busy = 0;
  userInfoState_ = hostState_ = battleState_ = searchState_ = joinState_ = pendingFlag_ = 0;
  memberStates_.fill(0);
  pending_.clear();
  return 0;
}

void GAMESTEAM_CNetworkServer::ClearRoomRecords() {
  memberStates_.fill(kMemberStateNone);
  pending_.clear();
  banned_.clear();
  strangers_.clear();
  // A member of this room that joins a later one has its ticket checked anew, not answered with
  // this room's verdict. The local user's own session (the online mode's self-check) stays.
  tickets_->EndMemberSessions();
  tickets_->roomSelfCheckStarted = 0;
  lobbyKeysMissing_ = false;
}

void GAMESTEAM_CNetworkServer::EndRoomRecords() {
  if (hostState_ == kHostClosing && create_->busy == 0) FinishClose();
  // A lobby entered for a join that never completed is not kept.
  if (joinState_ == kJoinRequestSent || joinState_ == kJoinAccepted || joinState_ == kJoinRefused) {
    DisarmResendSlot(kJoinSlot);
    if (LeaveJoinedLobby() == 0) joinState_ = kJoinNone;
  }
  ClearRoomRecords();
}

void GAMESTEAM_CNetworkServer::LeaveAll() {
  if (hostState_ == kHostHosting) {
    if (create_->busy == 0) LeaveCreatedLobby();
    hostState_ = kHostClosing;
  }
  // The joined branch ends the join: join state 8 (the host state is the creator's).
  if (joinState_ == kJoinRequestSent || joinState_ == kJoinAccepted || joinState_ == kJoinRefused ||
      joinState_ == kJoinJoined) {
    LeaveJoinedLobby();
    joinState_ = kJoinLeft;
  }
  create_->busy = 0;
  join_->busy = 0;
}

// ---- The networker's lobby calls ----

int GAMESTEAM_CNetworkServer::CreateLobby() {
  if (create_->busy != 0) return kBusy;
  if (create_->created.pending()) return kCannotStart;
  if (platform_ == nullptr) return kCannotStart;
  create_->ClearCall();
  if (QZSTEAM_CNetworker* n = GetContextNetworker()) n->memberCards[0].Clear();
  platform_->lobbies().create(create_->memberLimit, create_->created);
  create_->busy = 1;
  GetOnlineSeams().voiceRecording(true);
  return kStarted;
}

int GAMESTEAM_CNetworkServer::JoinLobby() {
  if (platform_ == nullptr) return kCannotStart;
  join_->ClearCall();
  if (QZSTEAM_CNetworker* n = GetContextNetworker()) n->memberCards[1].Clear();
  join_->entered.cancel();
  platform_->lobbies().join(join_->lobby, join_->entered);
  join_->busy = 1;
  GetOnlineSeams().voiceRecording(true);
  return kStarted;
}

int GAMESTEAM_CNetworkServer::LeaveCreatedLobby() {
  if (platform_ != nullptr && create_->lobby != 0) platform_->lobbies().leave(create_->lobby);
  create_->lobby = 0;
  create_->done = 1;
  create_->result = 0;
  GetOnlineSeams().voiceRecording(false);
  return kStarted;
}

int GAMESTEAM_CNetworkServer::LeaveJoinedLobby() {
  if (join_->busy != 0) return kBusy;
  if (platform_ != nullptr && join_->lobby != 0) platform_->lobbies().leave(join_->lobby);
  join_->lobby = 0;
  join_->done = 1;
  join_->result = 0;
  GetOnlineSeams().voiceRecording(false);
  return kStarted;
}

int GAMESTEAM_CNetworkServer::RequestLobbyList() {
  if (search_->busy != 0) return kBusy;
  if (platform_ == nullptr) return kCannotStart;
  search_->ClearCall();
  const vt::online::LobbyQuery query = MakeLobbyQuery(
      std::span<const GAME_SearchFilter>(searchFilters, search_->filterCount), search_->distance);
  search_->matchList.cancel();
  platform_->lobbies().search(query, search_->matchList);
  search_->busy = 1;
  return kStarted;
}

void GAMESTEAM_CNetworkServer::OnLobbyCreated(const LobbyCreated& e) {
  if (create_->busy == 0) {
    // Abandoned: the lobby is not wanted.
    if (e.result == Result::Ok && e.lobby != 0 && platform_ != nullptr) platform_->lobbies().leave(e.lobby);
    for (GAME_LobbyKey& key : lobbyKeys) std::memset(key.value, 0, sizeof key.value);
    return;
  }
  if (e.result == Result::Ok && e.lobby != 0) {
    create_->lobby = e.lobby;
    QZSTEAM_CNetworker* n = GetContextNetworker();
    const int64_t handle = n != nullptr ? n->ownCardHandle : -1;
    // The service may refuse writes past its rate (a player who makes several lobbies in a second):
    // a lobby without its keys is never found, so the missing ones are written again later.
    const int written = WriteCreatedLobbyData(platform_->lobbies(), e.lobby, create_->roomName,
                                              platform_->identity().selfId(), lobbyKeys, handle);
    lobbyKeysMissing_ = written < kCreatedLobbyWrites;
    if (n != nullptr)
      n->ownCardHandlePending =
          platform_->lobbies().memberData(e.lobby, platform_->identity().selfId(), kCardHandleKey).empty();
    create_->result = 0;
  } else {
    create_->result = kFailed;
  }
  create_->busy = 0;
  create_->done = 1;
}

void GAMESTEAM_CNetworkServer::OnLobbyEntered(const LobbyEntered& e) {
  if (join_->busy == 0) {
    if (e.response == JoinResponse::Success && e.lobby != 0 && platform_ != nullptr)
      platform_->lobbies().leave(e.lobby);
    join_->lobby = 0;
    join_->owner = 0;
    join_->invited = 0;
    return;
  }
  if (e.response == JoinResponse::Success) {
    join_->lobby = e.lobby;
    join_->owner = platform_->lobbies().owner(e.lobby);
    if (QZSTEAM_CNetworker* n = GetContextNetworker()) n->PublishCardHandle(e.lobby);
    join_->result = 0;
  } else {
    join_->result = kFailed;
  }
  join_->busy = 0;
  join_->done = 1;
}

void GAMESTEAM_CNetworkServer::OnLobbyMatchList(const LobbyMatchList& e) {
  if (search_->busy == 0) {
    search_->ResetSearch();
    return;
  }
  // A search the platform reports failed is delivered as a failure, not as an empty list.
  if (e.result == Result::Ok) {
    search_->found = TakeLobbyMatchList(e, platform_->lobbies(), search_->results);
    search_->result = 0;
  } else {
    search_->found = 0;
    search_->result = kFailed;
  }
  search_->busy = 0;
  search_->done = 1;
}

// ---- Orders and polls ----

int GAMESTEAM_CNetworkServer::OrderGetUserInfo(GAME_UserInfo&) {
  QZSTEAM_CNetworker* n = GetContextNetworker();
  const int r = n != nullptr ? n->IsLoggedOn(0) : kCannotStart;
  if (r == 0) userInfoState_ = kUserInfoOrdered;
  return r;
}

int GAMESTEAM_CNetworkServer::PollGetUserInfo(GAME_UserInfo& info) {
  if (userInfoState_ == kUserInfoDelivered) return kNothing;
  QZSTEAM_CNetworker* n = GetContextNetworker();
  if (n == nullptr || platform_ == nullptr || n->IsLoggedOn(0) != 0) {
    // Only an order fails, once: unordered, a user who is not logged on is not a failure to
    // report every frame.
    const bool ordered = userInfoState_ == kUserInfoOrdered;
    userInfoState_ = kUserInfoNone;
    return ordered ? kFailed : kNothing;
  }
  info = GAME_UserInfo{};
  CopyLobbyText(info.name, sizeof info.name, platform_->identity().personaName(), 39);
  info.userId = platform_->identity().selfId();
  const std::string country = platform_->utils().ipCountry();
  if (!country.empty()) {
    info.country = static_cast<uint8_t>(country[0]);
    if (country.size() > 1) info.country |= static_cast<uint16_t>(static_cast<uint8_t>(country[1]) << 8);
  }
  userInfoState_ = kUserInfoDelivered;
  return 0;
}

int64_t GAMESTEAM_CNetworkServer::TakeOwnCardHandle() {
  int64_t handle = -1;
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  if (signal != nullptr && signal->cardSharingOn != 0 && platform_ != nullptr &&
      platform_->cloud().cloudEnabledForAccount())
    handle = GetOnlineSeams().localCardHandle();
  if (QZSTEAM_CNetworker* n = GetContextNetworker()) {
    n->ownCardHandle = handle;
    n->ownCardHandlePending = true;
  }
  return handle;
}

int GAMESTEAM_CNetworkServer::OrderCreateSession(GAME_RoomParams& request) {
  if (hostState_ != kHostNone) return kBusy;
  QZSTEAM_CSessionCreateObj& c = *create_;
  c.roomFlags = 0;
  c.memberLimit = c.privateLimit = 0;
  std::memset(c.roomName, 0, sizeof c.roomName);
  for (GAME_LobbyKey& key : lobbyKeys) std::memset(key.value, 0, sizeof key.value);
  c.roomFlags = request.roomFlags;
  c.memberLimit = request.maxMembers;
  c.privateLimit = request.privateSlots;
  // The room name ends on a character boundary within its 20 bytes.
  request.name[sizeof request.name - 1] = 0;
  CopyLobbyText(request.name, sizeof request.name,
                std::string_view(request.name, strnlen(request.name, sizeof request.name)), 19);
  std::memcpy(c.roomName, request.name, sizeof c.roomName);
  SetLobbyKeys(lobbyKeys, request,
               platform_ != nullptr ? platform_->identity().personaName() : std::string());
  const int64_t handle = TakeOwnCardHandle();
  WriteU64(request.cardReference, platform_ != nullptr ? platform_->identity().selfId() : 0);
  WriteU64(request.cardReference + 8, static_cast<uint64_t>(handle));
  const int r = CreateLobby();
  if (r == 0) {
    hostState_ = kHostCreating;
    GetNetCtrl()->BeginRoom();
  }
  return r;
}

int GAMESTEAM_CNetworkServer::PollCreateSession(GAME_RoomParams&) {
  if (hostState_ != kHostCreating) return kNothing;
  if (create_->busy != 0) return kRunning;
  if (create_->result < 0) return create_->result;
  if (create_->result == 0) {
    hostState_ = kHostHosting;
    return 0;
  }
  hostState_ = kHostNone;
  return kFailed;
}

void GAMESTEAM_CNetworkServer::PostBare(uint16_t type, const NetAddress& to, int times) {
  const uint8_t bytes[4] = {4, 0, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
  for (int i = 0; i < times; ++i) PostNetMessage(bytes, to);
}

int GAMESTEAM_CNetworkServer::OrderCloseSession(GAME_RoomParams&) {
  if (create_->busy != 0 || hostState_ != kHostHosting) return kBusy;
  LeaveCreatedLobby();
  if (TakesRoomNotices(roomActive, create_->roomFlags)) {
    const NetCtrl* ctrl = GetNetCtrl();
    for (const NetPeer& peer : ctrl->session.peers)
      if (peer.IsConnected() && (peer.status.flags & kNetPeerGuest) != 0)
        PostBare(kNetMsgRoomClosed, AddressOf(peer.pub.userId), 3);
  }
  hostState_ = kHostClosing;
  return 0;
}

int GAMESTEAM_CNetworkServer::PollCloseSession(GAME_RoomParams&) {
  if (hostState_ != kHostClosing) return kNothing;
  if (create_->busy != 0) return kRunning;
  if (create_->result < 0) return create_->result;
  FinishClose();
  return 0;
}

void GAMESTEAM_CNetworkServer::FinishClose() {
  hostState_ = kHostNone;
  battleState_ = kBattleNone;
  tickets_->End(0, NetAddress{});
  tickets_->EndAllSessions();
  GetOnlineSeams().saveCardOnLeave();
}

int GAMESTEAM_CNetworkServer::OrderSearchSession(GAME_SearchRequest& request) {
  if (search_->busy != 0 || searchState_ != 0) return kBusy;
  search_->filterCount = static_cast<uint32_t>(BuildSearchFilters(
      searchFilters, request, platform_ != nullptr ? platform_->identity().selfId() : 0, search_->distance));
  const int r = RequestLobbyList();
  if (r == 0) searchState_ = 1;
  return r;
}

int GAMESTEAM_CNetworkServer::PollSearchSession(GAME_SearchRequest& request) {
  if (searchState_ != 1) return kNothing;
  if (search_->busy != 0) return kRunning;
  if (search_->done == 0) {
    searchState_ = 0;
    return kFailed;
  }
  if (search_->result < 0) return search_->result;
  if (search_->result >= kFailed) {
    searchState_ = 0;
    validResults = 0;
    return search_->result;
  }
  validResults = FillSearchResultNodes(
      *this, std::span<const QZSTEAM_SearchResult>(search_->results, static_cast<size_t>(search_->found)),
      request, platform_->lobbies());
  cursor_ = nullptr;
  cursorIndex_ = 0;
  searchState_ = 0;
  return 0;
}

int GAMESTEAM_CNetworkServer::OrderConnectSession(GAME_ConnectBlock& connect) {
  if (join_->busy != 0 || joinState_ != kJoinNone) return kBusy;
  // Only a kept result of the last search can be joined.
  const int n = connect.resultIndex;
  if (n >= validResults) return kCannotStart;
  auto* node = static_cast<GAMESTEAM_SearchResultNode*>(GetSearchResult(n));
  if (node == nullptr || node->IsValid() == 0 || node->result == nullptr) return kCannotStart;
  join_->lobby = node->result->lobby;
  join_->owner = 0;
  join_->invited = 0;
  tickets_->RearmForJoin();
  const int r = JoinLobby();
  if (r == 0) {
    joinState_ = kJoinEntering;
    GetNetCtrl()->BeginRoom();
  }
  return r;
}

int GAMESTEAM_CNetworkServer::OrderConnectInvitedSession(GAME_ConnectBlock&) {
  if (join_->busy != 0 || joinState_ != kJoinNone) return kBusy;
  QZSTEAM_CNetworker* n = GetContextNetworker();
  join_->lobby = n != nullptr ? n->InvitedLobby() : 0;
  join_->owner = 0;
  join_->invited = 1;
  tickets_->RearmForJoin();
  const int r = JoinLobby();
  if (r == 0) {
    joinState_ = kJoinEnteringInvited;
    GetNetCtrl()->BeginRoom();
  }
  return r;
}

int GAMESTEAM_CNetworkServer::PollConnectSession(GAME_ConnectBlock& connect) {
  if (join_->invited != 0) return kNothing;
  return JoinPoll(connect, kJoinEntering);
}

int GAMESTEAM_CNetworkServer::PollConnectInvitedSession(GAME_ConnectBlock& connect) {
  if (join_->invited == 0) return kNothing;
  return JoinPoll(connect, kJoinEnteringInvited);
}

int GAMESTEAM_CNetworkServer::JoinPoll(GAME_ConnectBlock& connect, uint8_t startState) {
  NetSendQueue* queue = GetNetSendQueue();
  const uint8_t otherStart = startState == kJoinEntering ? kJoinEnteringInvited : kJoinEntering;
  if (joinState_ == otherStart) joinState_ = kJoinFailed;  // the other poll's start: a failure here
  switch (joinState_) {
    case kJoinEntering:
    case kJoinEnteringInvited: {
      if (join_->busy != 0) return kRunning;
      if (join_->done == 0) {
        joinState_ = kJoinNone;
        return kFailed;
      }
      if (join_->result < 0) return join_->result;
      if (join_->result >= kFailed) {
        joinState_ = kJoinNone;
        return join_->result;
      }
      if (join_->lobby == 0 || join_->owner == 0) {
        // Entered, but nobody owns the lobby: it is left, not kept.
        LeaveJoinedLobby();
        joinState_ = kJoinFailed;
        return kRunning;
      }
      NetMsgJoinRequest request;
      request.userId = connect.joinerId;
      std::memcpy(request.name, connect.joinerName, sizeof request.name);
      std::memcpy(request.nameExtra, connect.joinerNameExtra, sizeof request.nameExtra);
      request.cardValid = connect.cardValid;
      if (startState == kJoinEnteringInvited)
        request.joinFlags = kNetJoinPrivateSeat;
      else
        request.joinFlags = static_cast<uint16_t>((connect.privateWish != 0 ? kNetJoinPrivateSeat : 0) |
                                                  (connect.spectatorWish != 0 ? kNetJoinSpectator : 0));
      request.protocolVersion = connect.protocolVersion;
      request.extraWord = connect.furtherWord;
      request.cardHandle = static_cast<uint64_t>(TakeOwnCardHandle());
      request.platformId = platform_->identity().selfId();
      const NetCtrlSignal* signal = GetNetCtrlSignal();
      request.cardFlag = static_cast<uint16_t>(
          static_cast<int16_t>(static_cast<int8_t>(signal != nullptr ? signal->cardSharingOn : 0)));
      roomDataReceived_ = 0;
      authOk_ = 0;
      // The host is the lobby's owner as the platform names it, whoever the room data says.
      connect.host = AddressOf(join_->owner);
      uint8_t bytes[kLargestServerMessage];
      const size_t size = BuildNetServerMessage(kNetMsgJoinRequest, request, bytes);
      SetResendSlot(kJoinSlot, std::span<const uint8_t>(bytes, size), connect.host);
      joinState_ = kJoinRequestSent;
      return kRunning;
    }
    case kJoinRequestSent: {
      const int32_t frames = queue != nullptr && queue->slots.size() > kJoinSlot
                                 ? queue->slots[kJoinSlot].frames
                                 : kJoinRequestFrames + 1;
      if (frames <= kJoinRequestFrames) {
        // The room data is in and the verdict is not: the ticket goes again now and then, in
        // case it or the verdict was lost.
        if (roomDataReceived_ != 0 && Frame() - lastTicketSendFrame_ >= kTicketResendFrames) {
          tickets_->ResendTicket(connect.host);
          lastTicketSendFrame_ = Frame();
        }
        return kRunning;
      }
      DisarmResendSlot(kJoinSlot);
      LeaveJoinedLobby();
      joinState_ = kJoinFailed;
      return kRunning;
    }
    case kJoinRefused:
      DisarmResendSlot(kJoinSlot);
      LeaveJoinedLobby();
      joinState_ = kJoinFailed;
      return kRunning;
    case kJoinAccepted:
      qos_.Reset();
      qos_.AddPeer(join_->owner, Frame());
      DisarmResendSlot(kJoinSlot);
      lastHostPing_ = -1;
      joinState_ = kJoinJoined;
      return 0;
    case kJoinFailed:
      if (join_->busy != 0) return kRunning;
      if (join_->result < 0) return join_->result;
      // A failed join keeps no ticket alive.
      tickets_->ForgetOwnTicket();
      joinState_ = kJoinNone;
      return kFailed;
    default:
      return kNothing;
  }
}

int GAMESTEAM_CNetworkServer::OrderLeaveSession(GAME_ConnectBlock& connect) {
  if (join_->busy != 0 || joinState_ != kJoinJoined) return kBusy;
  const int r = LeaveJoinedLobby();
  if (r != 0) return r;
  joinState_ = kJoinLeft;
  PostBare(kNetMsgLeaveNotice, connect.host, 3);
  tickets_->End(0, connect.host);
  GetOnlineSeams().saveCardOnLeave();
  return 0;
}

int GAMESTEAM_CNetworkServer::PollLeaveSession(GAME_ConnectBlock&) {
  if (joinState_ != kJoinLeft) return kNothing;
  joinState_ = kJoinNone;
  return 0;
}

int GAMESTEAM_CNetworkServer::OrderSetBattleStarted() {
  battleState_ = kBattleStartOrdered;
  return 0;
}

int GAMESTEAM_CNetworkServer::PollSetBattleStarted() {
  switch (battleState_) {
    case kBattleStartOrdered:
      if (hostState_ == kHostHosting && (create_->roomFlags & 1) != 0 && platform_ != nullptr)
        platform_->lobbies().setData(create_->lobby, "BTL_STARTED", "1");
      battleState_ = kBattleStartDone;
      return 0;
    case kBattleStartDone:
      return 0;
    case 3:
      return kFailed;
    default:
      return kNothing;
  }
}

int GAMESTEAM_CNetworkServer::OrderBattleStateReset() {
  battleState_ = kBattleResetOrdered;
  return 0;
}

int GAMESTEAM_CNetworkServer::PollBattleStateReset() {
  switch (battleState_) {
    case kBattleResetOrdered:
      battleState_ = kBattleResetDone;
      return 0;
    case kBattleResetDone:
      return 0;
    case 6:
      return kFailed;
    default:
      return kNothing;
  }
}

int GAMESTEAM_CNetworkServer::OrderPendingFlag() {
  pendingFlag_ = 1;
  return 0;
}

int GAMESTEAM_CNetworkServer::PollPendingFlag() {
  if (pendingFlag_ != 1) return kNothing;
  pendingFlag_ = 0;
  return 0;
}

int GAMESTEAM_CNetworkServer::PollMemberState(int index) {
  if (index < 0 || index >= kNetMaxPeers || memberStates_[static_cast<size_t>(index)] != kMemberStateJoined)
    return kNothing;
  memberStates_[static_cast<size_t>(index)] = kMemberStateSeen;
  return 0;
}

int GAMESTEAM_CNetworkServer::PollKick(int index) {
  if (index < 0 || index >= kNetMaxPeers || memberStates_[static_cast<size_t>(index)] != kMemberStateRemoved)
    return kNothing;
  memberStates_[static_cast<size_t>(index)] = kMemberStateNone;
  return 0;
}

int GAMESTEAM_CNetworkServer::KickMember(int index) {
  if (index < 0 || index >= kNetMaxPeers) return 0;
  NetCtrl* ctrl = GetNetCtrl();
  NetPeer& peer = ctrl->session.peers[index];
  if (&peer == ctrl->session.local) {
    if (LeaveJoinedLobby() != 0) return 0;
  }
  const uint64_t user = peer.pub.userId;
  const bool connected = peer.IsConnected();
  ctrl->session.RemovePeer(index);
  memberStates_[static_cast<size_t>(index)] = kMemberStateRemoved;
  // The host ends the ticket session of every member it removes, so that the user's next join
  // is not answered as a duplicate.
  if (connected && ctrl->IsHost()) {
    tickets_->EndSessionOf(user);
    CancelPending(user);
  }
  return 0;
}

void GAMESTEAM_CNetworkServer::RefuseForRoom(uint64_t userId) {
  if (userId != 0 && !IsBanned(userId)) banned_.push_back(userId);
}

// ---- Pings ----

int GAMESTEAM_CNetworkServer::GetPing(bool restart) {
  if (joinState_ != kJoinJoined) return lastHostPing_;
  if (join_->owner != 0) {
    if (qos_.Update(Frame()) == 0) {
      const int ping = qos_.GetPing(join_->owner);
      // A measurement that was given up keeps the last ping.
      if (ping >= 0) lastHostPing_ = ping;
      if (restart) qos_.AddPeer(join_->owner, Frame());
    }
  }
  return lastHostPing_;
}

int GAMESTEAM_CNetworkServer::StartPings(int count, const int* indices) {
  if (searchState_ == 1 || validResults <= 0 || count <= 0 || indices == nullptr) return kCannotStart;
  qos_.Reset();
  for (int i = 0; i < count && i < validResults; ++i) {
    // Only the kept results can be pinged.
    if (indices[i] < 0 || indices[i] >= validResults) continue;
    auto* node = static_cast<GAMESTEAM_SearchResultNode*>(GetSearchResult(indices[i]));
    if (node == nullptr || node->IsValid() == 0) continue;
    qos_.AddPeer(node->owner(), Frame());
    node->pingPending = 1;
  }
  return 0;
}

int GAMESTEAM_CNetworkServer::StartPingsAll() {
  int indices[kSearchResultNodes];
  for (int i = 0; i < kSearchResultNodes; ++i) indices[i] = i;
  return StartPings(validResults, indices);
}

int GAMESTEAM_CNetworkServer::UpdatePings() {
  const int r = qos_.Update(Frame());
  for (int i = 0; i < validResults; ++i) {
    auto* node = static_cast<GAMESTEAM_SearchResultNode*>(GetSearchResult(i));
    if (node == nullptr || node->IsValid() == 0 || node->pingPending == 0) continue;
    const int p = qos_.GetPing(node->owner());
    if (p >= 0) {
      node->ping = p;
      node->pingPending = 0;
    }
  }
  return r;
}

void GAMESTEAM_CNetworkServer::EndFrame() {
  CheckPendingMembers();
  tickets_->RunCallbacks();
}

// ---- Overlays, cards, the member table ----

int GAMESTEAM_CNetworkServer::ShowInviteOverlay() {
  if (platform_ == nullptr) return 0;
  const vt::online::LobbyId lobby = hostState_ == kHostHosting ? create_->lobby : join_->lobby;
  if (lobby != 0) platform_->overlay().showInviteOverlay(lobby);
  return 0;
}

int GAMESTEAM_CNetworkServer::ShowStatsOverlay(uint64_t userId) {
  if (platform_ != nullptr) platform_->overlay().showStatsOverlay(userId);
  return 0;
}

void GAMESTEAM_CNetworkServer::FillCardDescriptor(uint64_t& cardHandle, const NetPeerPublic& member) {
  if (member.hasValidCard == 0 && member.hasCardReference == 0) return;
  const NetCtrl* ctrl = GetNetCtrl();
  QZSTEAM_CNetworker* n = GetContextNetworker();
  const NetMemberCardTable* table = nullptr;
  if (n != nullptr && ctrl->IsHost() && hostState_ == kHostHosting)
    table = &n->memberCards[0];
  else if (n != nullptr && ctrl->session.local != nullptr && !ctrl->IsHost() && joinState_ == kJoinJoined)
    table = &n->memberCards[1];
  cardHandle = CardHandleFor(member, table);
}

int GAMESTEAM_CNetworkServer::PrepareMemberTable(NetPeer* peers, const NetPeerPublic* blocks,
                                                 const NetPeerStatus* tails) {
  const uint64_t self = platform_ != nullptr ? platform_->identity().selfId() : 0;
  for (int i = 0; i < kNetMaxPeers; ++i) {
    if (peers[i].pub.userId != self && blocks[i].userId != self && peers[i].pub.userId != blocks[i].userId &&
        tails[i].flags != 0) {
      peers[i].Reset();
      peers[i].address = AddressOf(blocks[i].userId);
    }
  }
  return 0;
}

void GAMESTEAM_CNetworkServer::WriteMissingLobbyKeys() {
  vt::online::Lobbies& lobbies = platform_->lobbies();
  const vt::online::LobbyId lobby = create_->lobby;
  bool missing = false;
  auto write = [&](const char* key, std::string_view value) {
    if (value.empty() || !lobbies.data(lobby, key).empty()) return;
    if (!lobbies.setData(lobby, key, value)) missing = true;
  };
  write("name", std::string_view(create_->roomName, strnlen(create_->roomName, sizeof create_->roomName)));
  write(kOwnerIdKey, std::to_string(static_cast<int64_t>(platform_->identity().selfId())));
  for (const GAME_LobbyKey& key : lobbyKeys)
    if (key.key != nullptr) write(key.key, std::string_view(key.value, strnlen(key.value, sizeof key.value)));
  lobbyKeysMissing_ = missing;
}

void GAMESTEAM_CNetworkServer::Update() {
  NetCtrl* ctrl = GetNetCtrl();
  // 1. The lobby's seat counts follow the room; so does a player room's battle mark, from the
  // battle start the game orders to the reset it orders back in the room, which tells the service
  // that the members are in a battle rather than in the room between battles. (A rank room's mark
  // is set once, at its battle start, and stays: the room is found no more.)
  if (ctrl->IsHost() && hostState_ == kHostHosting && platform_ != nullptr) {
    vt::online::Lobbies& lobbies = platform_->lobbies();
    const bool playerRoom = (create_->roomFlags & 1) == 0;
    const bool battle = battleState_ == kBattleStartOrdered || battleState_ == kBattleStartDone;
    const struct {
      const char* key;
      int count;
    } counts[] = {{"PRIVATE_NOW", ctrl->session.word.privateMemberCount},
                  {"BTL_SPECTATOR_NOW", ctrl->session.word.watchMemberCount},
                  {playerRoom ? kLobbyKeyNames[kKeyStarted] : nullptr, battle ? 1 : 0}};
    for (const auto& c : counts) {
      if (c.key == nullptr) continue;
      int64_t now = 0;
      ParseLobbyDecimal(lobbies.data(create_->lobby, c.key), 0, 255, now);
      if (now != c.count) lobbies.setData(create_->lobby, c.key, std::to_string(c.count));
    }
  }
  RemoveMembersGoneFromLobby();
  WatchHostLobby();
  // The keys of the own lobby that the service refused at its creation.
  if (lobbyKeysMissing_ && hostState_ == kHostHosting && platform_ != nullptr) WriteMissingLobbyKeys();
  // 2. The own card handle once it is pending.
  if (QZSTEAM_CNetworker* n = GetContextNetworker(); n != nullptr && n->ownCardHandlePending) {
    if (hostState_ == kHostHosting)
      n->PublishCardHandle(create_->lobby);
    else if (joinState_ == kJoinJoined)
      n->PublishCardHandle(join_->lobby);
  }
  // 3. Voice chat learns who is in the room.
  GetOnlineSeams().refreshVoicePeers();
}

// ---- Server messages ----

bool GAMESTEAM_CNetworkServer::FromLocal(const NetAddress& from) const {
  return IsLocalNetAddress(from) || (platform_ != nullptr && from.userId == platform_->identity().selfId());
}

bool GAMESTEAM_CNetworkServer::FromHostAddress(const NetAddress& from) const {
  return connect.host.userId != 0 && SameNetAddress(from, connect.host);
}

int GAMESTEAM_CNetworkServer::MemberIndexOf(uint64_t user) const {
  const NetCtrl* ctrl = GetNetCtrl();
  for (int i = 0; i < kNetMaxPeers; ++i) {
    const NetPeer& p = ctrl->session.peers[i];
    if (p.IsConnected() && p.pub.userId == user && user != 0) return i;
  }
  return -1;
}

bool GAMESTEAM_CNetworkServer::IsBanned(uint64_t user) const {
  return std::find(banned_.begin(), banned_.end(), user) != banned_.end();
}

bool GAMESTEAM_CNetworkServer::ServerMessageAllowed(uint16_t type, const NetAddress& from,
                                                    bool toSelfVerdict) {
  const bool local = FromLocal(from);
  const NetCtrl* ctrl = GetNetCtrl();
  auto drop = [this](ServerMsgDrop why) {
    Drop(why);
    return false;
  };
  switch (type) {
    case kNetMsgJoinRequest:  // anyone but the local member; OnJoinRequest checks the lobby membership
      return local ? drop(ServerMsgDrop::kWrongSender) : true;
    case kNetMsgPing:
      if (hostState_ != kHostHosting) return drop(ServerMsgDrop::kWrongState);
      return local ? drop(ServerMsgDrop::kWrongSender) : true;
    case kNetMsgJoinRefused:
    case kNetMsgJoinAccepted:
      if (joinState_ != kJoinRequestSent) return drop(ServerMsgDrop::kWrongState);
      return FromHostAddress(from) ? true : drop(ServerMsgDrop::kWrongSender);
    case kNetMsgTicketVerdict:
      if (local && toSelfVerdict) return true;  // the own ticket's self-check
      if (joinState_ != kJoinRequestSent) return drop(ServerMsgDrop::kWrongState);
      return FromHostAddress(from) && !toSelfVerdict ? true : drop(ServerMsgDrop::kWrongSender);
    case kNetMsgLeaveNotice:
      if (!ctrl->IsHost()) return drop(ServerMsgDrop::kWrongState);
      return !local && MemberIndexOf(from.userId) >= 0 ? true : drop(ServerMsgDrop::kWrongSender);
    case kNetMsgRoomClosed:
      if (!TakesRoomNotices(roomActive, ctrl->session.room.roomFlags))
        return drop(ServerMsgDrop::kWrongState);
      return FromHostAddress(from) ? true : drop(ServerMsgDrop::kWrongSender);
    case kNetMsgPingReply:
      return !local && qos_.IsMeasuring(from.userId) ? true : drop(ServerMsgDrop::kWrongSender);
    case kNetMsgStartAuth:
    case kNetMsgServerIdentity:
      return local ? true : drop(ServerMsgDrop::kWrongSender);
    case kNetMsgTicket:
      if (local) return true;
      return ctrl->IsHost() && hostState_ == kHostHosting && MemberIndexOf(from.userId) >= 0
                 ? true
                 : drop(ServerMsgDrop::kWrongSender);
    case kNetMsgEndAuth:
      return local || tickets_->HasSession(from.userId) ? true : drop(ServerMsgDrop::kWrongSender);
    default:
      return false;
  }
}

void GAMESTEAM_CNetworkServer::HandleMessage(std::span<const uint8_t> message, const NetAddress& from) {
  NetServerMessage m;
  if (DecodeNetServerMessage(message, m) != NetMsgVerdict::kAccepted) {
    Drop(ServerMsgDrop::kUndecodable);
    return;
  }
  const auto* verdict = std::get_if<NetMsgTicketVerdict>(&m.body);
  if (!ServerMessageAllowed(m.type, from, verdict != nullptr && verdict->toSelf != 0)) return;
  switch (m.type) {
    case kNetMsgJoinRequest:
      OnJoinRequest(std::get<NetMsgJoinRequest>(m.body), from);
      break;
    case kNetMsgJoinRefused:
      errorCode = std::get<NetMsgJoinRefused>(m.body).reason;
      joinState_ = kJoinRefused;
      break;
    case kNetMsgJoinAccepted:
      OnJoinAccepted(std::get<NetMsgJoinAccepted>(m.body), from);
      break;
    case kNetMsgLeaveNotice:
      OnMemberLeft(from);
      break;
    case kNetMsgRoomClosed:
      OnRoomClosed();
      break;
    case kNetMsgPing: {
      NetMsgPingTime reply = std::get<NetMsgPingTime>(m.body);
      PostNetServerMessage(kNetMsgPingReply, reply, AddressOf(from.userId));
      break;
    }
    case kNetMsgPingReply:
      qos_.OnPingReply(from.userId, std::get<NetMsgPingTime>(m.body).time);
      break;
    case kNetMsgStartAuth:
      tickets_->OnStartAuth(std::get<NetMsgStartAuth>(m.body).toSelf);
      break;
    case kNetMsgServerIdentity:
      tickets_->OnServerIdentity(std::get<NetMsgServerIdentity>(m.body).toSelf, connect.host);
      lastTicketSendFrame_ = Frame();
      break;
    case kNetMsgTicket: {
      const auto& ticket = std::get<NetMsgTicket>(m.body);
      const int begun = tickets_->OnTicket(ticket, from);
      if (!FromLocal(from)) {
        for (PendingMember& p : pending_)
          if (p.user == from.userId) p.ticketSeen = true;
        // A ticket the check refuses at once takes the member out again.
        if (begun != 0) {
          const int index = MemberIndexOf(from.userId);
          if (index >= 0) GetNetCtrl()->DropMember(index);
        }
      }
      break;
    }
    case kNetMsgTicketVerdict:
      OnTicketVerdictFromHost(*verdict, FromLocal(from));
      break;
    case kNetMsgEndAuth:
      // The session begun for the sender ends, whatever id the message names.
      tickets_->OnEndAuth(from);
      break;
    default:
      break;
  }
}

void GAMESTEAM_CNetworkServer::SendRefusal(uint16_t reason, const NetAddress& to) {
  NetMsgJoinRefused refusal;
  refusal.reason = reason;
  PostNetServerMessage(kNetMsgJoinRefused, refusal, to);
}

void GAMESTEAM_CNetworkServer::SendJoinAccepted(const NetAddress& to) {
  const NetCtrl* ctrl = GetNetCtrl();
  const NetSession& s = ctrl->session;
  NetMsgJoinAccepted a;
  a.room = s.room;
  a.word = s.word;
  a.table = MemberTableOf(s);
  a.settings = ctrl->battle.settings;
  a.seed3 = ctrl->battle.seed3;
  a.select[0] = ctrl->battle.select[0];
  a.select[1] = ctrl->battle.select[1];
  PostNetServerMessage(kNetMsgJoinAccepted, a, to);
}

JoinDecision DecideJoinRequest(const NetMsgJoinRequest& request, uint64_t sender, const JoinHostView& v) {
  JoinDecision d;
  auto refuse = [&d](uint16_t reason) {
    d.kind = JoinDecision::kRefuse;
    d.reason = reason;
    return d;
  };
  // A peer that hosts no room takes nobody.
  if (!v.hosting) return refuse(1);
  // The joiner speaks for itself only.
  if (request.userId != sender || request.platformId != sender || sender == 0) {
    d.kind = JoinDecision::kDropIdentity;
    return d;
  }
  // Only a member of the host's lobby may ask for a seat. A stranger learns nothing of the room:
  // no version check, no room state, no ticket exchange; once its grace is over it is refused
  // with reason 2, the reason the room gives a user it will not take (as it answers a kicked one).
  if (!v.lobbyMember) {
    if (v.strangerAnswerDue) d.reason = 2;
    d.kind = JoinDecision::kDropStranger;
    return d;
  }
  // A game of another protocol version cannot play in the room; a user the host kicked stays out
  // and is told so.
  if (request.protocolVersion != v.protocolVersion) return refuse(kNetRefuseVersion);
  if (v.banned) return refuse(kNetRefuseKicked);
  // A member asking again (its answer was lost) keeps its record and is sent the room again.
  if (v.memberIndex >= 0) {
    d.kind = JoinDecision::kAcceptAgain;
    return d;
  }
  // A new member needs a free seat of the kind it asks for. Seats are counted signed: a hostile
  // table can never make a negative count look free.
  const NetRoomSettings& room = v.room;
  const NetSessionWord& word = v.word;
  const int normalFree = (room.maxMembers - room.privateSlots - room.maxWatchMembers) -
                         (word.memberCount - word.privateMemberCount - word.watchMemberCount);
  // A private slot is kept for the users the host invited; anyone else asking for one joins as a
  // plain member would.
  const bool privateWish = (request.joinFlags & kNetJoinPrivateSeat) != 0;
  d.privateNotInvited = privateWish && !v.invited;
  if (privateWish && v.invited) {
    if (word.privateMemberCount < room.privateSlots)
      d.privateSeat = true;
    else if (normalFree <= 0)
      return refuse(3);
  } else if ((request.joinFlags & kNetJoinSpectator) != 0) {
    if (word.watchMemberCount >= room.maxWatchMembers) return refuse(4);
    d.watchOnly = true;
  } else if (normalFree <= 0) {
    return refuse(2);
  }
  d.kind = JoinDecision::kAdmit;
  return d;
}

void GAMESTEAM_CNetworkServer::OnJoinRequest(const NetMsgJoinRequest& request, const NetAddress& from) {
  NetCtrl* ctrl = GetNetCtrl();
  NetSession& s = ctrl->session;
  JoinHostView view;
  view.hosting = hostState_ == kHostHosting;
  view.protocolVersion = s.room.protocolVersion;
  view.room = s.room;
  view.word = s.word;
  // The membership is checked here, on the request, and not in the transport's session
  // acceptance: searchers that are not in the lobby ping the host (message 60) and must be
  // answered.
  const bool ownName = request.userId == from.userId && request.platformId == from.userId && from.userId != 0;
  if (view.hosting && ownName && platform_ != nullptr) {
    view.lobbyMember = platform_->lobbies().isMember(create_->lobby, from.userId);
    view.invited = platform_->overlay().invited(create_->lobby, from.userId);
    if (!view.lobbyMember)
      view.strangerAnswerDue = StrangerAskedLongEnough(from.userId);
    else
      ForgetStranger(from.userId);
  }
  view.banned = IsBanned(from.userId);
  view.memberIndex = MemberIndexOf(from.userId);
  const JoinDecision d = DecideJoinRequest(request, from.userId, view);
  if (d.privateNotInvited) ++privateNotInvited_;
  int index = -1;
  switch (d.kind) {
    case JoinDecision::kDropIdentity:
      Drop(ServerMsgDrop::kJoinIdentity);
      return;
    case JoinDecision::kDropStranger:
      Drop(ServerMsgDrop::kNonMember);
      if (d.reason != 0) SendRefusal(d.reason, from);
      return;
    case JoinDecision::kRefuse:
      SendRefusal(d.reason, from);
      if (d.reason == 1) return;
      break;
    case JoinDecision::kAcceptAgain:
      index = view.memberIndex;
      break;
    case JoinDecision::kAdmit: {
      uint8_t name40[40];
      std::memcpy(name40, request.name, 32);
      std::memcpy(name40 + 32, request.nameExtra, 8);
      uint8_t cardRef[24] = {};
      WriteU64(cardRef, request.platformId);
      WriteU64(cardRef + 8, static_cast<uint64_t>(request.cardHandle));
      // The member is added, and may be seated, before its ticket has a verdict: the room table
      // it is sent next (message 57) comes before the ticket exchange, and a rank room's guest
      // checks its seat in that table at once, so a seat held back until the verdict ends every
      // rank match with "Your opponent has left.". A member without a verdict is bounded instead:
      // the ticket's own bound removes it, and a seatless one holds up no step (match_steps.cpp).
      index = s.AddPeer(name40, static_cast<uint32_t>(from.userId), static_cast<uint32_t>(from.userId >> 32),
                        request.cardValid != 0 ? 1 : 0, d.privateSeat, d.watchOnly, &from, cardRef,
                        (s.word.sessionFlags & kNetSessionBattleStarted) != 0, request.memberByte,
                        static_cast<uint8_t>(request.cardFlag));
      if (index < 0)
        SendRefusal(2, from);  // no free record
      else
        pending_.push_back(PendingMember{from.userId, Frame(), false});
      break;
    }
  }
  // A member taken (again) is sent the room, and the member-state poll reports a new one once.
  if (index >= 0) {
    SendJoinAccepted(from);
    if (memberStates_[static_cast<size_t>(index)] != kMemberStateSeen)
      memberStates_[static_cast<size_t>(index)] = kMemberStateJoined;
  }
  // Whatever the answer, the host's own ticket is checked once per room.
  if (tickets_->roomSelfCheckStarted == 0) {
    tickets_->Begin(1);
    tickets_->roomSelfCheckStarted = 1;
  }
}

void GAMESTEAM_CNetworkServer::OnJoinAccepted(const NetMsgJoinAccepted& accepted, const NetAddress& from) {
  // 1.
  if (accepted.room.protocolVersion != kNetProtocolVersion) {
    errorCode = 1;
    joinState_ = kJoinRefused;
    return;
  }
  // Room data that does not hold together is a refusal: nothing of it is kept.
  const uint64_t self = platform_ != nullptr ? platform_->identity().selfId() : 0;
  if (CheckRoomTable(&accepted.room, accepted.word, accepted.table, from.userId, self) !=
      NetRoomTableCheck::kOk) {
    errorCode = kNetErrorBadRoomTable;
    joinState_ = kJoinRefused;
    return;
  }
  // 2.
  connect.host = from;
  connect.room = accepted.room;
  connect.word = accepted.word;
  for (int i = 0; i < kNetMaxPeers; ++i) {
    connect.pub[i] = accepted.table.pub[i];
    connect.status[i] = accepted.table.status[i];
  }
  connect.settings = accepted.settings;
  connect.seed3 = accepted.seed3;
  connect.select[0] = accepted.select[0];
  connect.select[1] = accepted.select[1];
  roomDataReceived_ = 1;
  // 3.
  if (tickets_->mayBegin != 0 && tickets_->authenticatedWithHost == 0) {
    tickets_->Begin(0);
    tickets_->mayBegin = 0;
  }
}

void GAMESTEAM_CNetworkServer::OnTicketVerdictFromHost(const NetMsgTicketVerdict& verdict,
                                                       bool fromLoopback) {
  authOk_ = verdict.ok;
  tickets_->OnVerdictFromHost(roomDataReceived_ != 0 && verdict.ok == 1, verdict.toSelf);
  if (verdict.toSelf == 0 && !fromLoopback) {
    if (roomDataReceived_ != 0 && verdict.ok == 1) {
      joinState_ = kJoinAccepted;
    } else {
      joinState_ = kJoinFailed;
      tickets_->ForgetOwnTicket();
      PostBare(kNetMsgLeaveNotice, connect.host, 1);
    }
  }
  if (verdict.callerResult != 0) authResult_ = verdict.callerResult;
}

void GAMESTEAM_CNetworkServer::OnMemberLeft(const NetAddress& from) {
  NetCtrl* ctrl = GetNetCtrl();
  for (int i = 0; i < kNetMaxPeers; ++i) {
    NetPeer& p = ctrl->session.peers[i];
    if (!p.IsConnected() || !SameNetAddress(p.address, from) || &p == ctrl->session.local) continue;
    const uint64_t user = p.pub.userId;
    ctrl->session.RemovePeer(i);
    memberStates_[static_cast<size_t>(i)] = kMemberStateRemoved;
    tickets_->EndSessionOf(user);
    CancelPending(user);
    ++membersLeft_;
    return;
  }
}

void GAMESTEAM_CNetworkServer::OnRoomClosed() {
  errorCode = 0;
  // A join still waiting for its room (the answer or the ticket's verdict) gives up at once, as a
  // refused one does, instead of asking a host that closed the room until its bound.
  if (joinState_ == kJoinRequestSent || joinState_ == kJoinAccepted) {
    joinState_ = kJoinRefused;
    ++roomsClosed_;
    return;
  }
  // One close comes as three notices, and mid-battle as the lobby's close too: only the first ends
  // the session, and only it is a room closed.
  if (OrderLeaveSession(connect) != 0) return;
  ++roomsClosed_;
  GetNetCtrl()->session.phase = kNetPhaseClosing;
}

void GAMESTEAM_CNetworkServer::WatchHostLobby() {
  if (platform_ == nullptr || !platform_->identity().loggedOn() || join_->lobby == 0) return;
  const bool pending = joinState_ == kJoinRequestSent || joinState_ == kJoinAccepted;
  // A rank room's lobby closes as each member hands its match back, which a member whose winner
  // screen started late may not have reached yet: there only a running battle reads it.
  NetCtrlSignal* signal = GetNetCtrlSignal();
  const uint16_t roomFlags = GetNetCtrl()->session.room.roomFlags;
  const bool joined = joinState_ == kJoinJoined && signal != nullptr &&
                      ((roomFlags & 1) != 0 ? roomActive != 0 && signal->battleRunning != 0
                                            : TakesRoomNotices(roomActive, roomFlags));
  if (!pending && !joined) return;
  // Only a lobby this game's mirror still holds tells of its close: a mirror lost with the game's
  // own connection tells nothing of the host.
  const vt::online::Lobbies& lobbies = platform_->lobbies();
  if (!lobbies.isMember(join_->lobby, platform_->identity().selfId()) || lobbies.owner(join_->lobby) != 0)
    return;
  if (joined && lobbies.ownerLost(join_->lobby)) {
    if (GetNetCtrl()->session.phase != kNetPhaseClosing) {
      ++hostsLost_;
      signal->LeaveLostHost();
    }
    return;
  }
  OnRoomClosed();
}

bool GAMESTEAM_CNetworkServer::StrangerAskedLongEnough(uint64_t user) {
  // The service tells the host of a new lobby member over the control connection while the
  // member's join request comes through the relay, so the request may come first: a stranger is
  // answered only once it has kept asking past the grace, and a member whose entry the mirror
  // did not show yet is taken at a later resend. The grace is the service connection's, in its
  // time: a game's frames run faster than that when it runs unpaced.
  constexpr size_t kStrangersKept = 16;
  const uint32_t now = vt::platform::GetClock().Milliseconds();
  auto it = std::find_if(strangers_.begin(), strangers_.end(),
                         [user](const Stranger& s) { return s.user == user; });
  if (it == strangers_.end()) {
    if (strangers_.size() >= kStrangersKept)
      strangers_.erase(std::min_element(
          strangers_.begin(), strangers_.end(),
          [now](const Stranger& a, const Stranger& b) { return now - a.firstMs > now - b.firstMs; }));
    strangers_.push_back(Stranger{user, now});
    return false;
  }
  return now - it->firstMs > kStrangerGraceMs;
}

void GAMESTEAM_CNetworkServer::ForgetStranger(uint64_t user) {
  strangers_.erase(std::remove_if(strangers_.begin(), strangers_.end(),
                                  [user](const Stranger& s) { return s.user == user; }),
                   strangers_.end());
}

void GAMESTEAM_CNetworkServer::RemoveMembersGoneFromLobby() {
  NetCtrl* ctrl = GetNetCtrl();
  // Without the service connection the lobby mirror is empty and tells nothing of who left.
  if (platform_ == nullptr || !platform_->identity().loggedOn() || ctrl == nullptr || !ctrl->IsHost() ||
      hostState_ != kHostHosting)
    return;
  const vt::online::Lobbies& lobbies = platform_->lobbies();
  for (int i = 0; i < kNetMaxPeers; ++i) {
    const NetPeer& p = ctrl->session.peers[i];
    if (!p.IsConnected() || &p == ctrl->session.local) continue;
    if (!lobbies.isMember(create_->lobby, p.pub.userId)) OnMemberLeft(p.address);
  }
}

bool GAMESTEAM_CNetworkServer::AwaitsTicket(uint64_t user) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [user](const PendingMember& p) { return p.user == user; });
}

void GAMESTEAM_CNetworkServer::CancelPending(uint64_t user) {
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [user](const PendingMember& p) { return p.user == user; }),
                 pending_.end());
}

void GAMESTEAM_CNetworkServer::OnMemberVerdict(uint64_t user, int response) {
  const bool pending = std::any_of(pending_.begin(), pending_.end(),
                                   [user](const PendingMember& p) { return p.user == user; });
  if (response == 0) {
    CancelPending(user);  // the member is who it says
    return;
  }
  const int index = MemberIndexOf(user);
  if (index < 0 || !GetNetCtrl()->IsHost()) return;
  const auto why = static_cast<vt::online::TicketResponse>(response);
  if (pending && why != vt::online::TicketResponse::TicketCanceled &&
      why != vt::online::TicketResponse::UserNotConnected) {
    // A new member whose ticket does not hold is taken out and stays out.
    GetNetCtrl()->DropMember(index);
  } else {
    // The member cancelled its ticket (it left) or logged off: it has left, its leave notices
    // may have been lost.
    KickMember(index);
  }
}

void GAMESTEAM_CNetworkServer::CheckPendingMembers() {
  if (pending_.empty()) return;
  const uint32_t now = Frame();
  std::vector<uint64_t> late;
  for (const PendingMember& p : pending_)
    if (!p.ticketSeen && now - p.firstReplyFrame > kPendingTicketFrames) late.push_back(p.user);
  for (uint64_t user : late) {
    const int index = MemberIndexOf(user);
    if (index >= 0)
      GetNetCtrl()->DropMember(index);
    else
      CancelPending(user);
  }
}

uint64_t MemberTableDigest(const NetSession& session) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  for (const NetPeer& p : session.peers) {
    if (!p.IsConnected()) continue;
    mix(p.index, 1);
    mix(p.pub.userId, 8);
    mix(p.status.flags, 2);
    mix(p.status.step, 2);
  }
  return h;
}
