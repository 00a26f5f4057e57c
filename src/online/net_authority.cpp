// The authority table and the sender rules.
#include "online/net_authority.h"

#include <array>

#include "online/net_send_queue.h"

namespace {

using R = NetSenderRule;

constexpr std::array<NetAuthorityRow, kNetMsgLastType + 1> kRows = [] {
  std::array<NetAuthorityRow, kNetMsgLastType + 1> t{};
  // The host's broadcasts and setups: to guests, from the host only (never before it is known).
  for (int type : {2, 3, 5, 6, 13, 14, 16, 17, 19, 42, 44}) t[type] = {kNetReceiverGuest, R::kHost};
  // The host's answers to a requester (its own decisions come back to it through the loopback).
  for (int type : {23, 29, 32, 35, 38, 50}) t[type] = {kNetReceiverAny, R::kHost};
  t[46] = {kNetReceiverSeatlessGuest, R::kHost};
  // The last battlers' names go to every late watcher, the one the seat rotation seated too: it must
  // acknowledge them before the next battle may start.
  t[52] = {kNetReceiverSeatlessGuest | kNetReceiverBattlerGuest, R::kHost};
  // Only a member that joined during the battle is told the running exchange's tag.
  t[41] = {kNetReceiverSeatlessGuest, R::kHost, NetStateRule::kLocalLateWatcher};
  for (int type : {9, 10, 20, 21, 22, 30, 31, 33, 34}) t[type] = {kNetReceiverHost, R::kNamedSideBattler};
  t[12] = {kNetReceiverHost, R::kEitherBattler};
  // The select sends the stage messages only from the side-0 battler. This replaces taking a
  // stage decision from any member: a spectator could otherwise move the room to the battle set-up.
  for (int type : {27, 28, 36, 37}) t[type] = {kNetReceiverHost, R::kSide0Battler};
  // A battler tells the battler facing it, and that may be the host: a guest back from a battle
  // says it to its opponent until the host's next room state gives it the direct reach again.
  t[7] = {kNetReceiverHost | kNetReceiverBattlerGuest, R::kOppositeBattler};
  t[45] = {kNetReceiverHost | kNetReceiverBattlerGuest, R::kPlayerBattlerOrHost};
  t[47] = {kNetReceiverHost | kNetReceiverBattlerGuest, R::kBattlerOrHost};
  for (int type : {40, 48}) t[type] = {kNetReceiverHost, R::kSeatlessMember};
  for (int type : {1, 18, 39, 43, 49, 51, 53}) t[type] = {kNetReceiverHost, R::kConnectedGuest};
  t[11] = {kNetReceiverHost, R::kConnectedGuestOrLoopback};
  // Select and stage synchronisation, match steps.
  using S = NetStateRule;
  for (int type : {22, 31, 34}) t[type].state = S::kHostAtStep2;
  for (int type : {27, 28, 36, 37}) t[type].state = S::kHostAtStep3;
  t[18].state = S::kSetupOfSenderStep;
  // A count that overtakes the host's own step to battle preparation would leave the sender at
  // step 7 while the host still waits for it at step 4; slot 6 repeats it until the host is there.
  t[39].state = S::kBothAtStep4;
  t[42].state = S::kLocalAtStep4;
  t[43].state = S::kHostPreparing;
  // A guest leaves a battle from steps 7 and 9 (its battle ran). From steps 2 to 4 only once the host
  // itself is off the road: a guest gives up before the battle only when the host did, or after the
  // host's own bounds; while the host is on the road such a message can only be a repeat from the
  // last battle arriving after the sender set out on the next one, or a late watcher moving itself.
  for (int type : {49, 51}) t[type].state = S::kSenderLeavesBattle;
  // A plain state the host sent before the ready can arrive after the guest has taken the select
  // setup; taken, it would end the match that just started (no battle-started bit).
  t[2].state = S::kRoomStateNotStale;
  t[52].state = S::kLocalLateWatcher;
  t[53].state = S::kSenderLateWatcher;
  return t;
}();

// The side a message names: its side byte, or the player of an InputFrames.
int NamedSide(const NetMessage& m) {
  if (auto* p = std::get_if<NetMsgSideValue>(&m.body)) return p->side;
  if (auto* p = std::get_if<NetMsgSelectCursor>(&m.body)) return p->side;
  if (auto* p = std::get_if<NetMsgSelectName>(&m.body)) return p->side;
  if (auto* p = std::get_if<NetMsgSelectDecide>(&m.body)) return p->side;
  if (auto* p = std::get_if<NetMsgStyleCursor>(&m.body)) return p->side;
  if (auto* p = std::get_if<NetMsgInputFrames>(&m.body)) return p->player;
  return -1;
}

bool IsBattlerOf(const NetSessionView& v, int member, int side) {
  return member >= 0 && (side == 0 || side == 1) && v.battler[side] == member;
}

uint16_t StepOf(const NetSessionView& v, int member) { return member >= 0 ? v.step[member] : 0; }
uint16_t FlagsOf(const NetSessionView& v, int member) { return member >= 0 ? v.flags[member] : 0; }

bool MeetsStateRule(const NetSessionView& v, const NetMsgSender& s, const NetMessage& m, NetStateRule rule) {
  const uint16_t local = StepOf(v, v.local);
  const uint16_t sender = StepOf(v, s.member);
  switch (rule) {
    case NetStateRule::kAny:
      return true;
    // Select and stage synchronisation, match steps.
    case NetStateRule::kHostAtStep2:
      return local == 2;
    case NetStateRule::kHostAtStep3:
      return local == 3;
    case NetStateRule::kHostPreparing:
      // A late watcher takes no step of the battle it watches.
      return (local == 3 || local == 4) && (FlagsOf(v, s.member) & kNetPeerLateWatcher) == 0;
    case NetStateRule::kSetupOfSenderStep: {
      const auto* ack = std::get_if<NetMsgWordValue>(&m.body);
      return ack != nullptr && s.member >= 0 && v.setupSent[s.member] != 0 &&
             v.setupSent[s.member] == ack->value;
    }
    case NetStateRule::kBothAtStep4:
      // The host stands at 6 once it reached its own start barrier.
      return sender == 4 && (local == 4 || local == 6);
    case NetStateRule::kSenderLeavesBattle:
      if (sender == 7 || sender == 9) return true;
      return sender >= 2 && sender <= 4 && (FlagsOf(v, s.member) & kNetPeerLateWatcher) == 0 &&
             !v.HostLeftRoom();
    case NetStateRule::kRoomStateNotStale: {
      const auto* state = std::get_if<NetMsgRoomState>(&m.body);
      if (state == nullptr || !v.onBattleRoad || v.local < 0) return true;
      const bool started = SessionBattleStarted(state->word.sessionFlags);
      const NetPeerStatus& listed = state->table.status[v.local];
      // A state that gives the match up lists the guest where the host last had it on the road.
      if (started || (listed.step != 1 && listed.step != 9)) return true;
      // Or in the room as a late watcher, with the host still on the road: the host set the guest
      // (without a seat, short of the step it waited for) aside, as it gave the match up in the
      // same frame or later. Before the ready the host stood in the room.
      const uint16_t host = v.host >= 0 ? state->table.status[v.host].step : 0;
      return (listed.flags & kNetPeerLateWatcher) != 0 && host >= 2 && host <= 7;
    }
    case NetStateRule::kSenderLateWatcher:
      return (FlagsOf(v, s.member) & kNetPeerLateWatcher) != 0;
    case NetStateRule::kLocalAtStep4:
      return local == 4;
    case NetStateRule::kLocalLateWatcher:
      return (FlagsOf(v, v.local) & kNetPeerLateWatcher) != 0;
  }
  return false;
}

}  // namespace

NetSessionView ViewOfSession(const NetSession& s) {
  NetSessionView v;
  auto index = [&](const NetPeer* p) { return p != nullptr ? static_cast<int>(p - s.peers) : -1; };
  v.local = index(s.local);
  v.host = index(s.host);
  v.battler[0] = index(s.battler[0]);
  v.battler[1] = index(s.battler[1]);
  const bool lastBattle = (s.word.sessionFlags & kNetSessionBattleStarted) == 0 &&
                          (s.lastBattler[0] != nullptr || s.lastBattler[1] != nullptr);
  for (int side = 0; side < kNetSides; ++side)
    v.exchangeBattler[side] = lastBattle ? index(s.lastBattler[side]) : v.battler[side];
  for (int i = 0; i < kNetMaxPeers; ++i) {
    v.connected[i] = s.peers[i].IsConnected();
    v.address[i] = s.peers[i].address;
    v.step[i] = s.peers[i].status.step;
    v.flags[i] = s.peers[i].status.flags;
  }
  if (s.local != nullptr) v.stepRequest = s.local->stepRequest;
  v.sessionFlags = s.word.sessionFlags;
  v.onBattleRoad = s.onBattleRoad;
  // The setups wait in the members' resend slots until acknowledged.
  if (const NetSendQueue* queue = GetNetSendQueue()) {
    for (int i = 0; i < kNetMaxPeers && static_cast<size_t>(i) < queue->slots.size(); ++i) {
      const NetResendSlot& slot = queue->slots[static_cast<size_t>(i)];
      if (slot.period == 0 || slot.buffer == nullptr || queue->slotSize < kNetMsgHeaderBytes) continue;
      const uint8_t* bytes = slot.buffer.get();
      switch (NetMsgTypeOf(std::span<const uint8_t>(bytes, kNetMsgHeaderBytes))) {
        case kNetMsgSetupSelect:
          v.setupSent[i] = 2;
          break;
        case kNetMsgSetupStage:
          v.setupSent[i] = 3;
          break;
        case kNetMsgSetupBattle:
          v.setupSent[i] = 4;
          break;
        case kNetMsgSetupStep:  // the step it asks for
          if (queue->slotSize >= kNetMsgHeaderBytes + 2)
            v.setupSent[i] = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
          break;
        default:
          break;
      }
    }
  }
  return v;
}

bool NetSessionView::HostLeftRoom() const {
  if ((sessionFlags & kNetSessionBattleStarted) != 0) return true;
  const uint16_t s = host >= 0 ? step[host] : 0;
  return s >= 2 && s <= 7;
}

NetReceiverRole ReceiverRoleOf(const NetSessionView& v) {
  if (v.local < 0) return kNetReceiverNone;
  if (v.local == v.host) return kNetReceiverHost;
  return v.IsBattler(v.local) ? kNetReceiverBattlerGuest : kNetReceiverSeatlessGuest;
}

NetAuthorityRow NetAuthorityRowOf(uint16_t type) {
  return type <= kNetMsgLastType ? kRows[type] : NetAuthorityRow{};
}

NetMsgSender ResolveNetSender(const NetSessionView& v, const NetAddress& from) {
  NetMsgSender s;
  s.address = from;
  if (IsLocalNetAddress(from)) {
    s.loopback = true;
    s.member = v.local;
    return s;
  }
  // Only the local member speaks as itself: a remote address never stands for the local record.
  for (int i = 0; i < kNetMaxPeers; ++i) {
    if (i != v.local && v.connected[i] && SameNetAddress(v.address[i], from)) {
      s.member = i;
      break;
    }
  }
  return s;
}

NetMsgVerdict CheckNetAuthority(const NetSessionView& v, const NetMsgSender& s, const NetMessage& m) {
  const NetAuthorityRow row = NetAuthorityRowOf(m.type);
  if ((row.receivers & ReceiverRoleOf(v)) == 0) return NetMsgVerdict::kWrongReceiver;
  const int who = s.member;
  const bool isHost = who >= 0 && who == v.host;
  const bool isGuest = who >= 0 && !s.loopback && v.connected[who] && who != v.host;
  bool ok = false;
  switch (row.sender) {
    case R::kNone:
      break;
    case R::kHost:
      ok = isHost;
      break;
    case R::kNamedSideBattler:
      ok = IsBattlerOf(v, who, NamedSide(m));
      break;
    case R::kEitherBattler:
      ok = v.IsBattler(who);
      break;
    case R::kSide0Battler:
      ok = IsBattlerOf(v, who, 0);
      break;
    case R::kOppositeBattler:
      for (int side = 0; side < kNetSides; ++side)
        if (IsBattlerOf(v, v.local, side)) ok = !s.loopback && IsBattlerOf(v, who, 1 - side);
      break;
    case R::kPlayerBattlerOrHost: {
      const int player = NamedSide(m);
      // Nobody speaks for the receiver's own input.
      if (IsBattlerOf(v, v.local, player)) return NetMsgVerdict::kWrongReceiver;
      ok = IsBattlerOf(v, who, player) || isHost;
      break;
    }
    case R::kBattlerOrHost:
      ok = v.IsBattler(who) || isHost;
      break;
    case R::kConnectedGuest:
      ok = isGuest;
      break;
    case R::kConnectedGuestOrLoopback:
      ok = isGuest || s.loopback;
      break;
    case R::kSeatlessMember:
      // Seatless in the exchange asked about: a member the turned seats put in the next battle
      // may still be catching up on the last one.
      ok = isGuest && !v.FightsExchange(who);
      break;
  }
  if (!ok) return NetMsgVerdict::kWrongSender;
  return MeetsStateRule(v, s, m, row.state) ? NetMsgVerdict::kAccepted : NetMsgVerdict::kWrongState;
}

uint8_t AcceptedPeerStatusFlags(const NetSessionView& v, const NetMsgSender& s, uint8_t flags) {
  if (!IsBattlerOf(v, s.member, 0)) flags &= static_cast<uint8_t>(~0x04);
  if (!IsBattlerOf(v, s.member, 1)) flags &= static_cast<uint8_t>(~0x08);
  return flags;
}
