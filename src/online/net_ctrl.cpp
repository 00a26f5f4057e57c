// The net-battle control state: queries, resets, the completions of the session server's
// operations and the per-frame update.
#include "online/net_ctrl.h"

#include <cstring>

#include "online/input_exchange.h"
#include "online/match_steps.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_objects.h"
#include "online/online_seams.h"
#include "online/room_membership.h"

// Links the session to this object's member cards, then wires the dispatcher's three callbacks
// before the room, input and match handlers are installed on it.
NetCtrl::NetCtrl() {
  session.memberCards = memberCards;
  // Every logged message counts as a sign of life from the members at its sender's address.
  dispatcher.markHeard = [this](const NetMsgSender& sender) { MarkPeerHeard(sender); };
  // Step promotion goes only through the installed seam; with no promoteStep seam, the
  // dispatcher's call does nothing.
  dispatcher.promoteStep = [](uint16_t type, const NetMsgSender& sender) {
    if (const auto& promote = GetOnlineSeams().promoteStep) promote(type, sender);
  };
  // Bytes the dispatcher passes on to the session server are dropped when the context has no
  // network server.
  dispatcher.handleServerMessage = [](std::span<const uint8_t> message, const NetAddress& from) {
    if (GAME_CNetworkServer* server = GetContextNetworkServer()) server->HandleMessage(message, from);
  };
  InstallRoomHandlers(*this);
  InstallInputHandlers(*this);
  InstallMatchHandlers(*this);
}

int NetCtrl::IsHost() const {
  return session.local != nullptr && (session.local->status.flags & kNetPeerHost) != 0 ? 1 : 0;
}

int NetCtrl::IsGuest() const {
  return session.local != nullptr && (session.local->status.flags & kNetPeerGuest) != 0 ? 1 : 0;
}

// Returns 1 when there is no server or no active room. Otherwise a seated local member needs only
// the opposing seat filled (side 0 checks battler[1]), and a seatless one needs both seats filled;
// with no local member the answer is 0.
int NetCtrl::HasBattlers() const {
  const GAME_CNetworkServer* server = GetContextNetworkServer();
  if (server == nullptr || server->roomActive == 0) return 1;
  if (session.local == nullptr) return 0;
  const int side = session.local->GetSide();
  if (side >= 0) return session.battler[1 - side] != nullptr ? 1 : 0;
  return session.battler[0] != nullptr && session.battler[1] != nullptr ? 1 : 0;
}

int NetCtrl::IsBattleStarted() const { return SessionBattleStarted(session.word.sessionFlags) ? 1 : 0; }

// The local member's side picks the role: 0 is the 1P battler, 1 the 2P battler, and any other
// side counts as a spectator.
int NetCtrl::GetBattleRole() const {
  if (session.local == nullptr) return NETCTRL_BTLROLE_NONE;
  switch (session.local->GetSide()) {
    case 0:
      return NETCTRL_BTLROLE_BATTLER_1P;
    case 1:
      return NETCTRL_BTLROLE_BATTLER_2P;
    default:
      return NETCTRL_BTLROLE_SPECTATOR;
  }
}

// The host closes the whole session and a guest only leaves it; the result is the server order's
// own return value, or 0 with no local member.
int NetCtrl::CloseSession() {
  if (session.local == nullptr) return 0;
  GAME_CNetworkServer* server = GetContextNetworkServer();
  return IsHost() ? server->OrderCloseSessionEx() : server->OrderLeaveSessionEx();
}

// Clears only this object's room-side state; the resend slots, signal fields and server room
// records are cleared by ClearRoom, which calls this first.
void NetCtrl::ResetSessionBlock() {
  session.Reset();
  roomHold = {};
  stepWait = {};
  seatlessHold = {};
  matchGivenUp = false;
  for (PlayerCardStore& card : memberCards) card.Clear();
}

// Ends the room before resetting the battle and preparing the server, so the room's records are
// closed while the old battle state still exists.
void NetCtrl::ResetSession() {
  EndRoom();
  battle.Reset();
  GetContextNetworkServer()->ResetForNewSession();
}

namespace net_ctrl {
namespace {
// What BeginRoom and EndRoom both clear.
void ClearRoom(NetCtrl& ctrl, GAME_CNetworkServer& server) {
  // The session block is reset first, so the resend slots are disarmed only after the records they
  // were sending to are gone.
  ctrl.ResetSessionBlock();
  DisarmAllResendSlots();
  if (NetCtrlSignal* signal = GetNetCtrlSignal()) {
    signal->memberJoined = 0;
    std::memset(signal->peerNames, 0, sizeof signal->peerNames);
  }
  server.ClearRoomRecords();
}
}  // namespace
}  // namespace net_ctrl

// Unlike EndRoom, it clears the kick, drop and host-lost signals and marks the room active, but
// ends no server room records.
void NetCtrl::BeginRoom() {
  GAME_CNetworkServer* server = GetContextNetworkServer();
  battle.Reset();
  if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->kicked = signal->dropped = signal->hostLost = 0;
  server->roomActive = 1;
  net_ctrl::ClearRoom(*this, *server);
}

// The server's room records are ended before the shared clear; roomActive and the battle state are
// left as they are.
void NetCtrl::EndRoom() {
  GAME_CNetworkServer* server = GetContextNetworkServer();
  server->EndRoomRecords();
  net_ctrl::ClearRoom(*this, *server);
}

// Copies the session server's user info into the card info and marks it received; OnSessionCreated
// later reads the id and name from here.
void NetCtrl::StoreUserInfo() {
  const GAME_UserInfo& info = GetContextNetworkServer()->userInfo;
  cardInfo.userId = info.userId;
  std::memcpy(cardInfo.name, info.name, sizeof cardInfo.name);
  cardInfo.country = info.country;
  cardInfo.secondWord = info.secondWord;
  cardInfo.infoState = kNetInfoReceived;
}

// Takes the room, session word, settings, seed and select data from the connect block. The peer
// table is applied only when the applyPeerTable seam is installed, and the phase becomes connected
// last.
void NetCtrl::OnSessionJoined() {
  GAME_CNetworkServer* server = GetContextNetworkServer();
  server->roomActive = 1;
  const GAME_ConnectBlock& c = server->connect;
  session.room = c.room;
  session.word = c.word;
  if (const auto& apply = GetOnlineSeams().applyPeerTable) apply(c.host);
  battle.settings = c.settings;
  battle.seed3 = c.seed3;
  battle.select[0] = c.select[0];
  battle.select[1] = c.select[1];
  session.phase = kNetPhaseConnected;
}

void NetCtrl::OnSessionEnded() { EndRoom(); }

// Builds the host's own session after a create completes: room parameters from the server, a
// member count of 1, and the first free peer record as the local member.
void NetCtrlSignal::OnSessionCreated() {
  NetCtrl* ctrl = GetNetCtrl();
  GAME_CNetworkServer* server = GetContextNetworkServer();
  NetSession& s = ctrl->session;
  server->roomActive = 1;
  ctrl->ResetSessionBlock();

  const GAME_RoomParams& p = server->roomParams;
  std::memcpy(s.room.roomName, p.name, sizeof s.room.roomName);
  s.room.roomFlags = p.roomFlags;
  s.room.protocolVersion = p.gameVersion;
  s.room.maxMembers = p.maxMembers;
  s.room.privateSlots = p.privateSlots;
  s.room.rounds = p.rounds;
  s.room.roundTime = p.roundTime;
  s.room.rttFilter = static_cast<uint8_t>(p.rttFilter);
  s.word.memberCount = 1;

  NetPeer* me = nullptr;
  for (NetPeer& peer : s.peers) {
    if (peer.state == 0) {
      me = &peer;
      break;
    }
  }
  // The block was just reset: every record is free.
  const NetCtrlCardInfo& info = ctrl->cardInfo;
  me->pub.userId = info.userId;
  CopyName32(me->pub.name, info.name);
  std::memcpy(me->pub.nameExtra, info.name + 32, sizeof me->pub.nameExtra);
  me->pub.hasValidCard = info.card.HasValidCard() ? 1 : 0;
  me->pub.memberOption = p.memberOption;
  std::memcpy(me->pub.cardReference, p.cardReference, sizeof me->pub.cardReference);
  me->pub.hasCardReference = cardSharingOn;

  // The creator is host, battler in seat 0 and local member at once, standing at the room step
  // with record state 2.
  me->status.flags = kNetPeerHost | kNetPeerBattler;  // side 0
  s.local = s.host = s.battler[0] = me;
  me->status.step = 1;
  me->state = 2;
  // The host always reaches its opponent directly.
  s.word.sessionFlags |= kNetSessionSide0Direct | kNetSessionSide1Direct;
  // The seat queue is empty: the host is the only member and sits in seat 0.
  s.phase = kNetPhaseConnected;
}

namespace net_ctrl {
namespace {

using Server = GAME_CNetworkServer;

// Step 7: each poll of the session server and the bits its outcome raises, in polling order: 0
// raises the done bit, 100 or more the failed bit, anything else nothing.
struct PollRow {
  // Index into NetCtrlSignal::signal of the word that takes the done bit; failedWord does the same
  // for the failed bit.
  int doneWord;
  uint32_t done;
  int failedWord;
  uint32_t failed;
  int (*poll)(Server& server, int member);
  bool perMember = false;  // polled for members 0 to 5
};

// The order here is the polling order within a frame; only the battle-started row splits its bits,
// done into word 0 and failed into word 1.
const PollRow kPolls[] = {
    {0, kNetSig0UserInfoDone, 0, kNetSig0UserInfoFailed,
     [](Server& s, int) { return s.PollGetUserInfo(s.userInfo); }},
    {0, kNetSig0CreateDone, 0, kNetSig0CreateFailed,
     [](Server& s, int) { return s.PollCreateSession(s.roomParams); }},
    {0, kNetSig0CloseDone, 0, kNetSig0CloseFailed,
     [](Server& s, int) { return s.PollCloseSession(s.roomParams); }},
    {0, kNetSig0ConnectDone, 0, kNetSig0ConnectFailed,
     [](Server& s, int) { return s.PollConnectSession(s.connect); }},
    {0, kNetSig0InvitedDone, 0, kNetSig0InvitedFailed,
     [](Server& s, int) { return s.PollConnectInvitedSession(s.connect); }},
    // A failed leave raises the connect-failed bit: word 0 has no leave-failed bit.
    {0, kNetSig0LeaveDone, 0, kNetSig0ConnectFailed,
     [](Server& s, int) { return s.PollLeaveSession(s.connect); }},
    {0, kNetSig0SearchDone, 0, kNetSig0SearchFailed,
     [](Server& s, int) { return s.PollSearchSession(s.searchRequest); }},
    {0, kNetSig0MemberStateDone, 0, kNetSig0MemberStateFailed,
     [](Server& s, int m) { return s.PollMemberState(m); }, true},
    {0, kNetSig0KickDone, 0, kNetSig0KickFailed, [](Server& s, int m) { return s.PollKick(m); }, true},
    {0, kNetSig0BattleStartedDone, 1, kNetSig1BattleStartedFailed,
     [](Server& s, int) { return s.PollSetBattleStarted(); }},
    {1, kNetSig1BattleResetDone, 1, kNetSig1BattleResetFailed,
     [](Server& s, int) { return s.PollBattleStateReset(); }},
    {1, kNetSig1RankStartDone, 1, kNetSig1RankStartFailed,
     [](Server& s, int) { return s.PollRankRoomStart(); }},
    {1, kNetSig1PendingFlagDone, 1, kNetSig1PendingFlagFailed,
     [](Server& s, int) { return s.PollPendingFlag(); }},
};

}  // namespace
}  // namespace net_ctrl

// A ring of names: an out-of-range index restarts at 0, a null name is stored as empty, and after
// the last slot is written the index wraps to 0.
void NetCtrlCardInfo::AddRecentOpponent(const char* opponent) {
  if (recentIndex >= kRecentOpponents) recentIndex = 0;
  CopyName32(recentOpponents[recentIndex], opponent != nullptr ? opponent : "");
  recentIndex = static_cast<uint16_t>((recentIndex + 1) % kRecentOpponents);
}

// Matches on at most the first 31 characters; a null opponent is never recent.
int NetCtrlCardInfo::IsRecentOpponent(const char* opponent) const {
  if (opponent == nullptr) return 0;
  // An entry never written names nobody (an empty host name is not a recent opponent).
  for (const auto& entry : recentOpponents)
    if (entry[0] != '\0' && std::strncmp(entry, opponent, 31) == 0) return 1;
  return 0;
}

// Runs once per frame and always returns 1: it drains received messages, polls the server
// operations into the signal words, and then acts on those bits.
int NetCtrlSignal::NetCtrlUpdate() {
  // 1.
  NetSendQueue* queue = GetNetSendQueue();
  NetCtrl* ctrl = GetNetCtrl();
  GAME_CNetworkServer* server = GetContextNetworkServer();
  const OnlineSeams& seams = GetOnlineSeams();
  auto call = [](const std::function<void()>& seam) {
    if (seam) seam();
  };

  // 2. The preset messages last only for the room state of one frame.
  if (ctrl->IsHost()) ctrl->ClearPresetMessages();

  // 3.
  selectSetupSeen = 0;
  // The signal words are cleared before the drain and the polls, so every bit tested below comes
  // from this frame only.
  signal[0] = signal[1] = 0;
  inputSuppressed = 0;

  // 4, 5.
  NetByteBuffer& receive = queue->receive;
  // Only the unread span between read and fill is dispatched; the buffer is rewound even when
  // nothing was read.
  if (receive.data != nullptr && receive.read < receive.fill)
    ctrl->dispatcher.Drain(
        std::span<const uint8_t>(receive.data.get() + receive.read, receive.fill - receive.read),
        ctrl->session, frameCounter);
  receive.Rewind();

  // 6.
  if (ctrl->IsHost())
    call(seams.hostKeepAlive);
  else if (ctrl->IsGuest())
    call(seams.guestKeepAlive);

  // 7.
  server->Update();
  // Per-member rows are polled once for each of kNetMaxPeers members and their bits are ORed
  // together; a result between 1 and 99 raises no bit and counts as still pending.
  for (const net_ctrl::PollRow& row : net_ctrl::kPolls) {
    for (int m = 0; m < (row.perMember ? kNetMaxPeers : 1); ++m) {
      const int r = row.poll(*server, m);
      if (r == 0) signal[row.doneWord] |= row.done;
      if (r >= 100) signal[row.failedWord] |= row.failed;
    }
  }

  // 8.
  ++frameCounter;

  // 9.
  const uint32_t w = signal[0];
  // User info is stored before OnSessionCreated runs, so a create completing in the same frame
  // copies the fresh id and name into the host's record.
  if (w & kNetSig0UserInfoDone) ctrl->StoreUserInfo();
  if (w & kNetSig0MemberStateDone) memberJoined = 1;
  if (w & kNetSig0CreateDone) OnSessionCreated();
  if (w & (kNetSig0ConnectDone | kNetSig0InvitedDone)) ctrl->OnSessionJoined();
  // A join that failed, by a search's result or by an invitation, ends the room it began.
  if (w & (kNetSig0CloseDone | kNetSig0CloseFailed | kNetSig0CreateFailed | kNetSig0LeaveDone |
           kNetSig0ConnectFailed | kNetSig0InvitedFailed))
    ctrl->OnSessionEnded();

  // 10.
  if (ctrl->IsHost() && (signal[0] & kNetSig0RoomStateChanged) != 0) call(seams.broadcastRoomState);

  // 11.
  call(seams.syncCards);

  // 12. A busy upload (-100) stays pending for the next frame.
  if (cardSharingOn != 0 && cardUploadPending != 0 &&
      vt::online::CurrentContext()->platform().cloud().cloudEnabledForAccount() && seams.uploadCard &&
      seams.uploadCard() != -100)
    cardUploadPending = 0;

  // 13.
  server->EndFrame();
  return 1;
}

// Both accessors return the objects held in the current online context.
NetCtrl* GetNetCtrl() { return GetContextObject(&OnlineObjects::netCtrl); }
NetCtrlSignal* GetNetCtrlSignal() { return GetContextObject(&OnlineObjects::netCtrlSignal); }
