// A room's membership, seats and room state: adding and removing members, the seat queue and the
// sides, the battlers' room actions, kicks, preset messages, the room-state broadcast and its
// application on the guests (after the table check), and the keep-alives with their silence
// time-outs.
#include "online/room_membership.h"

#include <array>
#include <cstring>
#include <iterator>

#include "app/lib_debug.h"
#include "online/match_steps.h"
#include "online/net_authority.h"
#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_random.h"
#include "online/online_seams.h"
#include "online/peer_waits.h"
#include "online/select_sync.h"

namespace room_membership {
namespace {

// A status or room state goes out when the counter passes it: once every kNetRoomStatePeriodFrames.
constexpr uint16_t kStatusPeriod = kNetRoomStatePeriodFrames - 1;
constexpr int8_t kPassedSeat = 6;  // the queue position of a battler that passed its seat
constexpr uint8_t kBothDirect = kNetSessionSide0Direct | kNetSessionSide1Direct;

bool BattleStarted(const NetSession& s) { return SessionBattleStarted(s.word.sessionFlags); }

void Raise0(uint32_t bit) {
  if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->signal[0] |= bit;
}

// A link counter that stops at its top rather than wrapping back to "just heard".
void CountUp(uint16_t& frames) {
  if (frames != 0xFFFF) ++frames;
}

bool IsQueued(const NetPeer& p) { return p.queuePosition != kNetNotQueued; }

void Seat(NetSession& s, NetPeer& p, int side) {
  s.battler[side] = &p;
  p.status.flags = static_cast<uint16_t>((p.status.flags & ~kNetPeerSide1) | kNetPeerBattler | side);
}

// When the seats change the battlers reach each other directly only if the host fights.
void ResetDirectReach(NetSession& s) {
  s.word.sessionFlags &= static_cast<uint8_t>(~kBothDirect);
  if (s.IsBattler(s.host)) s.word.sessionFlags |= kBothDirect;
}

NetPeer* QueuedAt(NetSession& s, int position) {
  for (NetPeer& p : s.peers)
    if (p.IsConnected() && (p.status.flags & kNetPeerWatchOnly) == 0 && p.queuePosition == position)
      return &p;
  return nullptr;
}

// Queue positions 0 and 1 take the seats: position `side0At` side 0, the other side 1; whoever
// else held a seat loses it, so the seats and the battler flags always name the same members.
// The rule expects two queued members; watch-only members count among the members when positions
// are handed out, so there may be fewer. With one it takes side 0, with none nothing changes.
// Between battles a battler that keeps a seat keeps its ready press, kept or applied, on whichever
// side it now has: the ready bits belong to the sides, the press to the player who made it. A
// member that loses its seat loses its press.
void SeatQueueHead(NetSession& s, int side0At) {
  NetPeer* head[2] = {QueuedAt(s, 0), QueuedAt(s, 1)};
  if (head[0] == nullptr && head[1] == nullptr) return;
  const bool carry = !BattleStarted(s);
  bool applied[kNetMaxPeers] = {}, kept[kNetMaxPeers] = {};
  for (int side = 0; side < kNetSides; ++side)
    if (const NetPeer* b = s.battler[side]; b != nullptr && s.TestSideFlag(side) != 0)
      applied[b->index] = true;
  for (const NetPeer& p : s.peers) kept[p.index] = (p.status.flags & kNetPeerReadyHeld) != 0;
  for (NetPeer& p : s.peers) UnseatMember(p);
  s.battler[0] = s.battler[1] = nullptr;
  if (head[0] != nullptr && head[1] != nullptr) {
    Seat(s, *head[side0At], 0);
    Seat(s, *head[1 - side0At], 1);
  } else {
    Seat(s, head[0] != nullptr ? *head[0] : *head[1], 0);
  }
  if (carry) {
    s.word.sessionFlags &= static_cast<uint8_t>(~kNetSessionBothReady);
    for (int side = 0; side < kNetSides; ++side) {
      NetPeer* b = s.battler[side];
      if (b == nullptr) continue;
      if (applied[b->index]) s.word.sessionFlags |= SessionReadyBit(side);
      if (kept[b->index]) b->status.flags |= kNetPeerReadyHeld;
    }
  }
  ResetDirectReach(s);
}

void ClearMemberCard(NetSession& s, int index) {
  if (s.memberCards != nullptr) s.memberCards[index].Clear();
}

template <class Body>
int Post(uint16_t type, const Body& body, const NetAddress& to) {
  std::array<uint8_t, kNetMsgMaxBytes> bytes;
  const size_t n = BuildNetMessage(type, body, bytes);
  return n != 0 ? PostNetMessage(std::span<const uint8_t>(bytes.data(), n), to) : 0;
}

// The member a seat message stands for: the local member for the loopback (when it holds a seat;
// its own side counts), else the sender when it is the battler of `side` (either side for -1).
NetPeer* SeatedSender(NetSession& s, const NetMsgSender& sender, int side) {
  if (sender.loopback) return s.IsBattler(s.local) ? s.local : nullptr;
  if (sender.member < 0) return nullptr;
  NetPeer* p = &s.peers[sender.member];
  if (side >= 0) return s.battler[side] == p ? p : nullptr;
  return s.IsBattler(p) ? p : nullptr;
}

// ---- Handlers on the host ----

void OnPeerStatus(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgPeerStatus>(m.body);
  NetSession& s = ctrl.session;
  // The dispatch has already cleared 0x04 and 0x08 unless the side's own battler sent them.
  if (b.statusFlags & 0x04)
    s.word.sessionFlags |= kNetSessionSide0Direct;
  else if (b.statusFlags & 0x08)
    s.word.sessionFlags |= kNetSessionSide1Direct;
  if (sender.member < 0) return;
  NetPeer& p = s.peers[sender.member];
  p.status.ping = b.ping;
  // Back from a battle: from step 9 always; from any step once the host itself is off the road (a
  // guest that gave the match up before its battle ran may still stand where the host last had it).
  if ((b.statusFlags & 0x10) != 0 && (p.status.step == 9 || !ViewOfSession(s).HostLeftRoom()))
    p.status.step = 1;
  p.status.flags = static_cast<uint16_t>((p.status.flags & ~kNetPeerStatusMirror) |
                                         ((b.statusFlags & 0x01) != 0 ? kNetPeerStatusMirror : 0));
}

void OnPassSeat(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  NetSession& s = ctrl.session;
  if (BattleStarted(s)) return;
  Raise0(kNetSig0RoomStateChanged);
  NetPeer* p = SeatedSender(s, sender, std::get<NetMsgSideValue>(m.body).side);
  if (p == nullptr) return;
  const int side = p->GetSide();
  s.word.sessionFlags &= static_cast<uint8_t>(~SessionReadyBit(side));
  p->queuePosition = kPassedSeat;
  s.battler[side] = nullptr;
  UnseatMember(*p);
  s.RenumberQueue();
  s.FillSeatsFromQueue();
}

void OnBattleReady(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  NetSession& s = ctrl.session;
  if (BattleStarted(s)) return;
  Raise0(kNetSig0RoomStateChanged);
  const auto& b = std::get<NetMsgSideValue>(m.body);
  NetPeer* p = SeatedSender(s, sender, b.side);
  if (p == nullptr) return;
  ctrl.TakeReadyPress(*p, b.value == 0);
}

void OnSideEntry(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  NetSession& s = ctrl.session;
  if (BattleStarted(s)) return;
  Raise0(kNetSig0RoomStateChanged);
  NetPeer* p = SeatedSender(s, sender, -1);
  if (p == nullptr) return;
  const uint8_t bit = p->GetSide() != 0 ? kNetSessionSide1Entry : kNetSessionSide0Entry;
  if (std::get<NetMsgByteValue>(m.body).value != 0)
    s.word.sessionFlags &= static_cast<uint8_t>(~bit);
  else
    s.word.sessionFlags |= bit;
}

void OnRoomMessage(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  NetSession& s = ctrl.session;
  if (BattleStarted(s)) return;
  Raise0(kNetSig0RoomStateChanged);
  if (sender.member < 0) return;
  // The first message of a frame from a member wins; the presets return to 255 every frame.
  NetPeer& p = s.peers[sender.member];
  if (p.status.presetMessage == 255) p.status.presetMessage = std::get<NetMsgByteValue>(m.body).value;
}

// ---- Handlers on a guest ----

// Where the host is: the address the session server kept when the room was entered; the host's
// current one if the server kept none.
NetAddress HostAddress(const NetCtrl& ctrl) {
  const NetAddress& kept = GetContextNetworkServer()->connect.host;
  if (!IsLocalNetAddress(kept) || ctrl.session.host == nullptr) return kept;
  return ctrl.session.host->address;
}

// Checks a room state's table and applies it with its session word; false when refused.
bool TakeRoomTable(NetCtrl& ctrl, const NetMsgSender& sender, const NetSessionWord& word,
                   const NetMsgMemberTable& table) {
  return TakeHostTable(ctrl, sender.address.userId, word, table, HostAddress(ctrl));
}

// Both battlers of the local table are still members in the host's table.
bool BattlersStay(const NetSession& s, const NetMsgMemberTable& table) {
  for (const NetPeer* p : s.battler)
    if (p != nullptr && table.pub[p->index].userId != p->pub.userId) return false;
  return true;
}

void OnRoomState(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const NetPeer* me = ctrl.session.local;
  const GAME_CNetworkServer* server = GetContextNetworkServer();
  if (server->roomActive == 0 && me->stepRequest != 9) return;
  const auto& b = std::get<NetMsgRoomState>(m.body);
  // A seatless member watching the battle ignores plain room states: the seats the host turns
  // after the battle must not look like a replaced battler to a watcher still catching up. A
  // table without one of the battlers it watches is taken: that battler left and the host gave
  // the battle up (it no longer sends the running state), so the watcher gives it up too.
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  if (me->GetSide() < 0 && me->status.step == 7 && signal->battleRunning != 0 &&
      BattlersStay(ctrl.session, b.table))
    return;
  TakeRoomTable(ctrl, sender, b.word, b.table);
}

void OnRoomStateSelect(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const uint16_t step = ctrl.session.local->status.step;
  if (step != 1 && step != 2) return;
  const auto& b = std::get<NetMsgRoomStateSelect>(m.body);
  // The select scene reads the other side's cursor from these records.
  if (!SelectChoicesValid(b.select)) return RefuseHostChoice();
  if (!TakeRoomTable(ctrl, sender, b.word, b.table)) return;
  ctrl.battle.select[0] = b.select[0];
  ctrl.battle.select[1] = b.select[1];
}

// 5 at steps 3, 4 and 6; 6 at step 7.
void OnRoomStateBattle(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const uint16_t step = ctrl.session.local->status.step;
  // A guest at its start barrier may already be listed at 7 (the host took its count) while the
  // host still waits for the other battler.
  const bool atBarrier = ctrl.session.local->stepRequest == 6;  // its disconnect count reported
  const bool fits =
      m.type == kNetMsgRoomStateRunning ? step == 7 : step == 3 || step == 4 || step == 6 || atBarrier;
  if (!fits) return;
  const auto& b = std::get<NetMsgRoomStateBattle>(m.body);
  if (!SelectChoicesValid(b.select) || !StageChoiceValid(b.settings)) return RefuseHostChoice();
  if (!TakeRoomTable(ctrl, sender, b.word, b.table)) return;
  ctrl.battle.settings = b.settings;
  ctrl.battle.seed3 = b.seed3;
  ctrl.battle.select[0] = b.select[0];
  ctrl.battle.select[1] = b.select[1];
}

void OnBattlerAlive(NetCtrl& ctrl, const NetMessage&, const NetMsgSender&) {
  // The dispatch passes only the battler facing the local battler.
  ctrl.session.local->opponentReachable = 1;
}

// The host's kick and the room's drop both end the membership; the screens tell them apart.
void OnKick(NetCtrl&, const NetMessage& m, const NetMsgSender&) {
  GAME_CNetworkServer* server = GetContextNetworkServer();
  NetCtrlSignal* signal = GetNetCtrlSignal();
  const bool byHost = std::get<NetMsgKick>(m.body).reason == kNetKickByHost;
  if (server->roomActive != 0) {
    server->OrderLeaveSessionEx();
    signal->signal[1] |= byHost ? NETCTRL_SGNL_RECEIVE_KICKED : kNetSig1ReceiveDropped;
  }
  (byHost ? signal->kicked : signal->dropped) = 1;
}

// The member is told why it is out (Kick) and the session server removes it.
void TakeOut(NetCtrl& ctrl, int index, NetKickReason reason) {
  if (index < 0 || index >= kNetMaxPeers) return;
  const NetPeer& p = ctrl.session.peers[index];
  if (!p.IsConnected() || &p == ctrl.session.local) return;
  Post(kNetMsgKick, NetMsgKick{reason}, p.address);
  GetContextNetworkServer()->KickMember(index);
}

constexpr NetCtrlHandlerRow kHandlers[] = {
    {kNetMsgPeerStatus, OnPeerStatus},
    {kNetMsgRoomState, OnRoomState},
    {kNetMsgRoomStateSelect, OnRoomStateSelect},
    {kNetMsgRoomStateBattle, OnRoomStateBattle},
    {kNetMsgRoomStateRunning, OnRoomStateBattle},
    {kNetMsgBattlerAlive, OnBattlerAlive},
    {kNetMsgPassSeat, OnPassSeat},
    {kNetMsgBattleReady, OnBattleReady},
    {kNetMsgRoomMessage, OnRoomMessage},
    {kNetMsgSideEntry, OnSideEntry},
    {kNetMsgKick, OnKick},
};

bool NameEnds(const char (&name)[32]) { return std::memchr(name, 0, sizeof name) != nullptr; }

}  // namespace
}  // namespace room_membership

using namespace room_membership;

NetMsgMemberTable MemberTableOf(const NetSession& s) {
  NetMsgMemberTable t;
  for (int i = 0; i < kNetMaxPeers; ++i) {
    t.pub[i] = s.peers[i].pub;
    t.status[i] = s.peers[i].status;
  }
  return t;
}

// ---- The table check ----

const char* NetRoomTableCheckName(NetRoomTableCheck check) {
  static constexpr const char* kNames[] = {"ok",
                                           "too many members",
                                           "name unterminated",
                                           "zero user id",
                                           "duplicate user id",
                                           "count mismatch",
                                           "no host",
                                           "two hosts",
                                           "host not sender",
                                           "two battlers on a side",
                                           "no local user",
                                           "local is host",
                                           "bad maximum members",
                                           "bad private slots",
                                           "bad rounds",
                                           "bad round time",
                                           "bad version"};
  static_assert(std::size(kNames) == static_cast<size_t>(NetRoomTableCheck::kCount));
  const auto i = static_cast<size_t>(check);
  return i < std::size(kNames) ? kNames[i] : "?";
}

NetRoomTableCheck CheckRoomTable(const NetRoomSettings* settings, const NetSessionWord& word,
                                 const NetMsgMemberTable& table, uint64_t senderUserId,
                                 uint64_t localUserId) {
  using C = NetRoomTableCheck;
  if (word.memberCount > kNetMaxPeers) return C::kTooManyMembers;
  for (const NetPeerPublic& p : table.pub)
    if (!NameEnds(p.name)) return C::kNameUnterminated;
  int connected = 0, hosts = 0, host = -1, local = -1;
  int battlers[kNetSides] = {};
  for (int i = 0; i < kNetMaxPeers; ++i) {
    const uint16_t flags = table.status[i].flags;
    if (flags == 0) continue;  // a free record
    const uint64_t id = table.pub[i].userId;
    if (id == 0) return C::kZeroUserId;
    for (int j = 0; j < i; ++j)
      if (table.status[j].flags != 0 && table.pub[j].userId == id) return C::kDuplicateUserId;
    ++connected;
    if (flags & kNetPeerHost) {
      ++hosts;
      host = i;
    }
    if (flags & kNetPeerBattler) ++battlers[flags & kNetPeerSide1];
    if (id == localUserId) local = i;
  }
  if (connected != word.memberCount) return C::kCountMismatch;
  if (hosts == 0) return C::kNoHost;
  if (hosts > 1) return C::kTwoHosts;
  if (table.pub[host].userId != senderUserId) return C::kHostNotSender;
  if (battlers[0] > 1 || battlers[1] > 1) return C::kTwoBattlersOnSide;
  if (local < 0) return C::kNoLocalUser;
  if (local == host) return C::kLocalIsHost;
  if (settings == nullptr) return C::kOk;
  if (settings->maxMembers < 2 || settings->maxMembers > kNetMaxPeers) return C::kBadMaxMembers;
  if (settings->privateSlots >= settings->maxMembers) return C::kBadPrivateSlots;
  if (settings->rounds < 1 || settings->rounds > 3) return C::kBadRounds;
  if (settings->roundTime > 4) return C::kBadRoundTime;
  if (settings->protocolVersion != kNetProtocolVersion) return C::kBadVersion;
  return C::kOk;
}

void RefuseRoomTable(NetRoomTableCheck check) {
  DebugPrint("room: a member table from the host refused (%s); leaving the room\n",
             NetRoomTableCheckName(check));
  NetCtrlSignal* signal = GetNetCtrlSignal();
  const auto reason = static_cast<size_t>(check);
  static_assert(static_cast<size_t>(NetRoomTableCheck::kCount) <=
                sizeof(NetCtrlSignal::refusedRoomTables) / sizeof(NetCtrlSignal::refusedRoomTables[0]));
  ++signal->refusedRoomTables[reason];
  LeaveRoomWithError(kNetErrorBadRoomTable);
}

void InstallRoomHandlers(NetCtrl& ctrl) { InstallNetCtrlHandlers(ctrl, kHandlers); }

void ApplyJoinedPeerTable(const NetAddress& host) {
  NetCtrl* ctrl = GetNetCtrl();
  const GAME_ConnectBlock& c = GetContextNetworkServer()->connect;
  NetMsgMemberTable table;
  std::copy(std::begin(c.pub), std::end(c.pub), table.pub);
  std::copy(std::begin(c.status), std::end(c.status), table.status);
  const NetRoomTableCheck check = CheckRoomTable(&c.room, c.word, table, host.userId, ctrl->cardInfo.userId);
  if (check != NetRoomTableCheck::kOk) return RefuseRoomTable(check);
  ctrl->ApplyPeerTable(table.pub, table.status, host);
}

// ---- Membership and seats (host) ----

int NetSession::AddPeer(const void* nameAndExtra, uint32_t userIdLow, uint32_t userIdHigh,
                        uint8_t hasValidCard, bool privateSlot, bool watchOnly, const NetAddress* address,
                        const void* cardReference, bool joinedDuringBattle, uint8_t memberOption,
                        uint8_t hasCardReference) {
  NetPeer* p = nullptr;
  for (NetPeer& q : peers) {
    if (q.state == 0) {
      p = &q;
      break;
    }
  }
  const uint64_t userId = static_cast<uint64_t>(userIdHigh) << 32 | userIdLow;
  // Every guest refuses a table with a nameless user id, so such a member is never added.
  if (p == nullptr || userId == 0) return -1;
  ++word.memberCount;
  if (privateSlot) ++word.privateMemberCount;
  if (watchOnly) ++word.watchMemberCount;
  p->Reset();
  ClearMemberCard(*this, p->index);

  p->state = 2;
  p->pub.userId = userId;
  // At most 31 characters: a name without its NUL would make every guest refuse the table.
  const auto* bytes = static_cast<const uint8_t*>(nameAndExtra);
  char name[33] = {};
  std::memcpy(name, bytes, 32);
  CopyName32(p->pub.name, name);
  std::memcpy(p->pub.nameExtra, bytes + 32, sizeof p->pub.nameExtra);
  p->pub.hasValidCard = hasValidCard;
  p->pub.memberOption = memberOption;
  p->pub.zero51 = 0;
  p->pub.hasCardReference = hasCardReference;
  if (hasCardReference == 1 && cardReference != nullptr)
    std::memcpy(p->pub.cardReference, cardReference, sizeof p->pub.cardReference);
  p->queuePosition = static_cast<int8_t>(word.memberCount - 1);
  if (address != nullptr) p->address = *address;
  // The flags before the queue is renumbered: a watch-only member never takes a position.
  p->status.flags = static_cast<uint16_t>(kNetPeerGuest | (privateSlot ? kNetPeerPrivateSlot : 0) |
                                          (watchOnly ? kNetPeerWatchOnly : 0) |
                                          (joinedDuringBattle ? kNetPeerLateWatcher : 0));
  RenumberQueue();
  if (!watchOnly && IsQueued(*p) && p->queuePosition < 2) {
    const int side = battler[0] == nullptr ? 0 : battler[1] == nullptr ? 1 : -1;
    if (side >= 0) {
      Seat(*this, *p, side);
      AssignSidesRandom();
      if (!BattleStarted(*this)) word.sessionFlags &= static_cast<uint8_t>(~SessionReadyBit(p->GetSide()));
    }
  }
  p->status.presetMessage = 255;
  p->status.step = 1;
  p->status.wins = p->status.nonWins = 0;
  Raise0(kNetSig0RoomStateChanged);
  return p->index;
}

int NetSession::RemovePeer(int index) {
  if (index < 0 || index >= kNetMaxPeers) return index;
  NetPeer& p = peers[index];
  // The local member leaves by closing the room, never through here.
  if (!p.IsConnected() || &p == local) return index;
  const uint16_t flags = p.status.flags;
  p.Reset();
  ClearMemberCard(*this, index);
  if (word.memberCount > 0) --word.memberCount;
  if ((flags & kNetPeerPrivateSlot) != 0 && word.privateMemberCount > 0) --word.privateMemberCount;
  if ((flags & kNetPeerWatchOnly) != 0 && word.watchMemberCount > 0) --word.watchMemberCount;
  if (host == &p) host = nullptr;
  // A seatless member's leaving leaves the battlers' readiness alone. A battler's takes its own
  // press with it; between battles the battler that stays keeps its press (a player's press is
  // never lost to another's leaving). A battle on its way spent both presses: both go.
  const bool started = BattleStarted(*this);
  for (int side = 0; side < kNetSides; ++side) {
    if (battler[side] != nullptr && !battler[side]->IsConnected()) {
      battler[side] = nullptr;
      word.sessionFlags &= static_cast<uint8_t>(~(started ? kNetSessionBothReady : SessionReadyBit(side)));
    }
    if (lastBattler[side] != nullptr && !lastBattler[side]->IsConnected()) lastBattler[side] = nullptr;
  }
  RenumberQueue();
  if (!BattleStarted(*this)) FillSeatsFromQueue();
  DisarmResendSlot(index);
  Raise0(kNetSig0RoomStateChanged);
  return index;
}

void NetSession::RenumberQueue() {
  // A member that may wait for a seat but has no position counts as a cleared record, at the
  // front: the host of a new room, whose record was only reset, is first in the queue.
  for (NetPeer& p : peers)
    if (p.IsConnected() && (p.status.flags & kNetPeerWatchOnly) == 0 && !IsQueued(p)) p.queuePosition = 0;
  int next = 0;
  for (int pass = 0; pass <= kNetMaxPeers; ++pass) {
    for (NetPeer& p : peers) {
      if (!p.IsConnected() || (p.status.flags & kNetPeerWatchOnly) != 0) {
        p.queuePosition = kNetNotQueued;
        continue;
      }
      if (IsQueued(p) && next <= p.queuePosition && p.queuePosition <= pass)
        p.queuePosition = static_cast<int8_t>(next++);
    }
  }
}

void NetSession::FillSeatsFromQueue() {
  for (NetPeer& p : peers) {
    // A member already seated keeps its one seat.
    if (!p.IsConnected() || (p.status.flags & kNetPeerWatchOnly) != 0 || p.queuePosition != 1 ||
        IsBattler(&p))
      continue;
    const int side = battler[0] == nullptr ? 0 : battler[1] == nullptr ? 1 : -1;
    if (side >= 0) Seat(*this, p, side);
  }
  ResetDirectReach(*this);
}

// One draw for every call, however many members are queued.
void NetSession::AssignSidesRandom() { SeatQueueHead(*this, static_cast<int>(DrawRandom32() & 1)); }

// No draw: the member at position 0 takes side 0 when it held a seat, else side 1.
void NetSession::AssignSidesKeep() {
  const NetPeer* first = QueuedAt(*this, 0);
  SeatQueueHead(*this, first != nullptr && (first->status.flags & kNetPeerBattler) != 0 ? 0 : 1);
}

void UnseatMember(NetPeer& p) {
  p.status.flags &= static_cast<uint16_t>(~(kNetPeerBattler | kNetPeerSide1 | kNetPeerReadyHeld));
}

// ---- Room actions ----

int NetCtrl::SendPassSeat() {
  const NetPeer* me = session.local;
  if (me == nullptr || me->GetSide() < 0 || session.host == nullptr) return 0;
  return Post(kNetMsgPassSeat, NetMsgSideValue{static_cast<uint8_t>(me->GetSide()), 0},
              session.host->address);
}

int NetCtrl::SendBattleReady(int cancel) {
  const NetPeer* me = session.local;
  if (me == nullptr || me->GetSide() < 0 || session.host == nullptr) return 0;
  const NetMsgSideValue body{static_cast<uint8_t>(me->GetSide()), static_cast<uint8_t>(cancel != 0 ? 1 : 0)};
  return Post(kNetMsgBattleReady, body, session.host->address);
}

int NetCtrl::SendRoomMessage(int preset) {
  if (session.local == nullptr || session.host == nullptr) return 0;
  return Post(kNetMsgRoomMessage, NetMsgByteValue{static_cast<uint8_t>(preset), 0}, session.host->address);
}

int NetCtrl::KickMember(int index) {
  if (IsHost() == 0 || index < 0 || index >= kNetMaxPeers) return 0;
  if ((session.word.sessionFlags & kNetSessionBothReady) == kNetSessionBothReady) return 0;
  const NetPeer& p = session.peers[index];
  if (!p.IsConnected() || &p == session.host || (p.status.flags & kNetPeerHost) != 0) return 0;
  // A user the host kicked does not come back into this room: its next join request is refused
  // with the kick's own reason.
  DebugPrint("room: user %llu was kicked out of this room; its join request is refused\n",
             static_cast<unsigned long long>(p.pub.userId));
  GetContextNetworkServer()->RefuseForRoom(p.pub.userId);
  TakeOut(*this, index, kNetKickByHost);
  return 1;
}

// A member dropped for its silence, for not following a step or for holding the room may ask
// again: a link that failed for a while or a slow machine is no reason to keep a player out. It
// comes back as the room's rules take any joiner (a late watcher while a battle is on its way).
// It is told that it was dropped, not that the host removed it.
void NetCtrl::DropMember(int index) { TakeOut(*this, index, kNetKickDropped); }

void NetCtrl::BroadcastRoomState() {
  const NetPeer* me = session.local;
  if (me == nullptr) return;
  const NetMsgRoomStateBattle full = FullRoomState(*this);

  std::array<uint8_t, kNetMsgMaxBytes> plain, byStep;
  const size_t plainSize = BuildNetMessage(kNetMsgRoomState, NetMsgRoomState{full.word, full.table}, plain);
  size_t stepSize = plainSize;
  switch (me->status.step) {
    case 2:
      stepSize = BuildNetMessage(
          kNetMsgRoomStateSelect,
          NetMsgRoomStateSelect{full.word, full.table, {full.select[0], full.select[1]}}, byStep);
      break;
    case 3:
    case 4:
    case 6:
      stepSize = BuildNetMessage(kNetMsgRoomStateBattle, full, byStep);
      break;
    case 7:
      stepSize = BuildNetMessage(kNetMsgRoomStateRunning, full, byStep);
      break;
    default:
      byStep = plain;
      break;
  }
  for (const NetPeer& p : session.peers) {
    if (!p.IsConnected() || &p == me) continue;
    // Members that joined during the battle watch it and take the plain state only.
    if ((p.status.flags & kNetPeerLateWatcher) != 0)
      PostNetMessage(std::span<const uint8_t>(plain.data(), plainSize), p.address);
    else
      PostNetMessage(std::span<const uint8_t>(byStep.data(), stepSize), p.address);
  }
}

void NetCtrl::ApplyPeerTable(const NetPeerPublic* pub, const NetPeerStatus* status,
                             const NetAddress& hostAddress) {
  NetSession& s = session;
  // The battlers as they were: the 40 bytes of name and what follows it tell whether they changed.
  uint8_t keptName[kNetSides][40] = {};
  bool keptSeat[kNetSides] = {};
  for (int side = 0; side < kNetSides; ++side) {
    if (s.battler[side] == nullptr) continue;
    keptSeat[side] = true;
    std::memcpy(keptName[side], s.battler[side]->pub.name, 32);
    std::memcpy(keptName[side] + 32, s.battler[side]->pub.nameExtra, 8);
  }
  GetContextNetworkServer()->PrepareMemberTable(s.peers, pub, status);
  for (int i = 0; i < kNetMaxPeers; ++i) {
    NetPeer& p = s.peers[i];
    // A member's preset message travels in one room state only. Two states read in one frame
    // (a slow frame, or the host's frames running ahead) must not lose it to the second: the
    // member keeps the last preset it sent until it sends another or its place is another's.
    const uint8_t preset = p.pub.userId == pub[i].userId ? p.status.presetMessage : 255;
    p.pub = pub[i];
    p.status = status[i];
    if (p.status.presetMessage == 255 && p.status.flags != 0) p.status.presetMessage = preset;
    if (p.status.flags != 0) {
      p.state = 2;
    } else {
      p.state = 0;
      p.ClearLink();
    }
  }
  for (NetPeer*& last : s.lastBattler)
    if (last != nullptr && !last->IsConnected()) last = nullptr;
  if (s.word.memberCount < 2) s.word.sessionFlags &= static_cast<uint8_t>(~kNetSessionBothReady);

  // The local member by user id: two users may share a persona name.
  s.local = s.host = s.battler[0] = s.battler[1] = nullptr;
  for (NetPeer& p : s.peers) {
    if (!p.IsConnected()) continue;
    if (p.pub.userId == cardInfo.userId) s.local = &p;
    if ((p.status.flags & kNetPeerHost) != 0) s.host = &p;
    if (p.GetSide() >= 0) s.battler[p.GetSide()] = &p;
  }
  if (s.host != nullptr) s.host->address = hostAddress;

  bool changed = false;
  for (int side = 0; side < kNetSides; ++side) {
    const NetPeer* b = s.battler[side];
    if ((b != nullptr) != keptSeat[side]) changed = true;
    if (b != nullptr && keptSeat[side] &&
        (std::memcmp(keptName[side], b->pub.name, 32) != 0 ||
         std::memcmp(keptName[side] + 32, b->pub.nameExtra, 8) != 0))
      changed = true;
  }
  if (changed && s.local != nullptr) s.local->opponentReachable = s.IsBattler(s.host) ? 1 : 0;
}

void NetCtrl::MarkPeerHeard(const NetMsgSender& sender) {
  // The local member's own messages (loopback or id 0) tell nothing about a link.
  if (IsLocalNetAddress(sender.address)) return;
  for (NetPeer& peer : session.peers)
    if (SameNetAddress(peer.address, sender.address)) peer.silenceFrames = 0;
}

void NetCtrl::ClearPresetMessages() {
  for (NetPeer& peer : session.peers) peer.status.presetMessage = 255;
}

// ---- Keep-alives ----

void NetCtrlSignal::HostKeepAlive() {
  NetCtrl* ctrl = GetNetCtrl();
  NetSession& s = ctrl->session;
  NetPeer* me = s.local;
  if (me == nullptr) return;
  if (++me->silenceFrames > kStatusPeriod) {
    me->silenceFrames = 0;
    signal[0] |= kNetSig0RoomStateChanged;  // the room state goes out every 61 frames
  }
  GAME_CNetworkServer* server = GetContextNetworkServer();
  if (server->roomActive == 0) return;
  for (NetPeer& p : s.peers) {
    if (!p.IsConnected() || &p == me) continue;
    CountUp(p.silenceFrames);
    // Repeated every frame until the member is gone. A battler of a player room silent before its
    // battle runs stays a member: the match is given up for both battlers alike.
    if (p.silenceFrames > kNetSilenceFrames) {
      if (ctrl->IsRankRoom() == 0 && ctrl->HostBeforeBattle() && s.IsBattler(&p)) {
        ctrl->GiveUpMatch();
        continue;
      }
      ctrl->DropMember(p.index);
      signal[0] |= kNetSig0MemberSilentDropped;
    }
  }
  for (int i = 0; i < kNetMaxPeers; ++i) {
    char name[32];
    CopyName32(name, s.peers[i].pub.name);
    if (std::memcmp(name, peerNames[i], sizeof name) != 0) {
      std::memcpy(peerNames[i], name, sizeof name);
      signal[0] |= kNetSig0RoomStateChanged;
    }
  }
}

void NetCtrlSignal::LeaveLostHost() {
  // Ordered once: a leave under way is not ordered again.
  if (GetNetCtrl()->session.phase == kNetPhaseClosing) return;
  GetContextNetworkServer()->OrderLeaveSessionEx();
  signal[0] |= kNetSig0HostSilentLeft;
  hostLost = 1;
}

void NetCtrlSignal::GuestKeepAlive() {
  NetCtrl* ctrl = GetNetCtrl();
  NetSession& s = ctrl->session;
  NetPeer* me = s.local;
  NetPeer* host = s.host;
  if (me == nullptr || host == nullptr) return;
  CountUp(host->silenceFrames);
  CountUp(me->silenceFrames);
  GAME_CNetworkServer* server = GetContextNetworkServer();
  // The bound waits while the room is inactive: a member on the after-match screens hears its host
  // again once both are back.
  if (host->silenceFrames > kNetSilenceFrames) {
    if (server->roomActive != 0) LeaveLostHost();
    return;
  }
  if (me->silenceFrames <= kStatusPeriod) return;
  NetMsgPeerStatus status;
  // Back from a battle: at step 9, or back in the room from a road the host's table still has it
  // on (it gave the match up before its battle ran, at its start barrier too, where the host may
  // have taken its count: step 7). Its BackToRoom may never have gone out: the room screen takes
  // the resend slot back as it starts. A late watcher at 7 still watches.
  const uint16_t step = me->status.step;
  const bool lateWatcher = (me->status.flags & kNetPeerLateWatcher) != 0;
  const bool leftRoad = !s.onBattleRoad && (step == 2 || step == 3 || step == 4 || step == 6 ||
                                            (step == kNetStepBattle && !lateWatcher));
  if ((step == 9 || leftRoad) && me->stepRequest != 9) status.statusFlags |= 0x10;
  const int side = me->GetSide();
  if (side >= 0 && me->opponentReachable != 0) status.statusFlags |= side == 0 ? 0x04 : 0x08;
  status.ping = static_cast<uint16_t>(server->GetPing(me->status.step == 1));
  if (side >= 0 && (s.word.sessionFlags & kBothDirect) != kBothDirect) {
    // An opponent whose address is not known yet (the local form) would be the guest itself.
    const NetPeer* opponent = s.battler[1 - side];
    if (opponent != nullptr && !IsLocalNetAddress(opponent->address))
      Post(kNetMsgBattlerAlive, NetMsgEmpty{}, opponent->address);
  }
  Post(kNetMsgPeerStatus, status, host->address);
  me->silenceFrames = 0;
}
