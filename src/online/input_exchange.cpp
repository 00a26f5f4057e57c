// The battle's input exchange: history, requests, the lead agreement, relay and batches, and the
// six input handlers. Who may send each input message is the authority table's business
// (net_authority.cpp); the handlers here only judge the exchange's own tag and frame window.
#include "online/input_exchange.h"

#include <algorithm>
#include <array>
#include <span>

#include "online/net_ctrl.h"
#include "online/net_send_queue.h"

namespace input_exchange {
namespace {

constexpr uint8_t kBothDirect = kNetSessionSide0Direct | kNetSessionSide1Direct;
constexpr uint32_t kWindowFrames = 40;       // the lead agreement's window
constexpr uint32_t kBatchPeriod = 10;        // battle frames between two batches to seatless members
constexpr uint16_t kStalledWindowLimit = 5;  // more stalled frames than this in one window add lead
constexpr uint8_t kJudgedWindows = 6;
constexpr uint8_t kStalledWindowsForLead = 3;
constexpr int kLateWatcherRequestSlot = 6;  // the guest-to-host resend slot

NetInputKnownSink g_knownSink = nullptr;

void TellKnown(NetInputKnown how, int player, uint32_t first, uint32_t end) {
  end = std::min(end, kNetInputFrames);
  if (g_knownSink != nullptr && first < end) g_knownSink(how, player, first, end);
}

bool BothDirect(const NetSession& s) { return (s.word.sessionFlags & kBothDirect) == kBothDirect; }

NetInputRecord RecordAt(const NetBattleData& b, int player, uint32_t frame) {
  if (frame >= kNetInputFrames) return {};
  return b.history[static_cast<size_t>(player) * kNetInputFrames + frame];
}

template <class Body>
void Post(uint16_t type, const Body& body, const NetAddress& to) {
  std::array<uint8_t, kNetMsgMaxBytes> bytes;
  const size_t n = BuildNetMessage(type, body, bytes);
  if (n != 0) PostNetMessage(std::span<const uint8_t>(bytes.data(), n), to);
}

void SendFrames(const NetBattleData& b, int player, uint32_t n, const NetAddress& to, NetExchangeLog& log) {
  NetMsgInputFrames m;
  BuildInputFrames(b, player, n, m);
  Post(kNetMsgInputFrames, m, to);
  ++log.inputSent;
}

void SendPairs(const NetBattleData& b, uint32_t n, uint8_t kind, const NetAddress& to, NetExchangeLog& log) {
  NetMsgInputFramesPair m;
  BuildInputFramesPair(b, n, kind, m);
  Post(kNetMsgInputFramesPair, m, to);
  ++log.inputSent;
}

void Note(NetExchangeLog& log, NetExchangeEvent event, const NetBattleData& b) {
  if (event == NetExchangeEvent::kStall) ++log.stalls;
  if (event == NetExchangeEvent::kLeadChange) ++log.leadChanges;
  if (log.observer) log.observer(event, b.battleFrame, b.leadFrames);
}

// A missing frame is asked for when the request wait has run out; the wait then starts again at
// the lead frames, so a request goes out every lead frames + 1 frames while the frame is missing.
template <class Ask>
void AskWhenDue(uint8_t& wait, uint8_t leadFrames, NetBattleData& b, NetExchangeLog& log, Ask&& ask) {
  if (wait != 0) {
    --wait;
    return;
  }
  ask();
  ++b.requestsSinceReceipt;
  ++log.requestsSent;
  wait = leadFrames;
}

// Asks `to` for `player`'s input at the battle frame when the request wait has run out.
void AskForInput(NetBattleData& b, NetExchangeLog& log, int player, const NetAddress& to) {
  AskWhenDue(b.requestWait[player], b.leadFrames, b, log, [&] {
    NetMsgInputRequest r;
    r.frame = b.battleFrame;
    r.player = static_cast<uint16_t>(player);
    r.sessionTag = b.sessionTag;
    Post(kNetMsgInputRequest, r, to);
  });
}

// The window a batch may fill: it must belong to this exchange, not lie behind the battle frame,
// and reach from what is known (`known`) to its count with no frame missing in between.
bool InWindow(const NetBattleData& b, uint8_t tag, uint32_t count, uint32_t known, uint32_t n) {
  return tag == b.sessionTag && count >= b.battleFrame && count >= known && count - known <= n;
}

// Stores the newest-first records of a batch whose frames from `known` to count - 1 are new;
// frames already known are never written again.
template <class RecordOf>
void StoreNew(NetBattleData& b, int player, uint32_t count, uint32_t known, uint32_t n, RecordOf&& recordOf) {
  NetInputRecord* history = b.History(player);
  uint32_t first = count;
  for (uint32_t j = 0; j < n && j < count; ++j) {
    const uint32_t frame = count - 1 - j;
    if (frame < known) break;
    if (frame < kNetInputFrames) history[frame] = recordOf(j);
    first = frame;
  }
  TellKnown(NetInputKnown::kArrived, player, first, count);
}

// ---- Handlers ----

void OnInputFrames(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  const auto& f = std::get<NetMsgInputFrames>(m.body);
  NetBattleData& b = ctrl.battle;
  NetExchangeLog& log = GetNetCtrlSignal()->exchangeLog;
  uint32_t& known = b.receivedCount[f.player];
  if (!InWindow(b, f.sessionTag, f.count, known, f.n)) {
    ++log.inputDropped;
    return;
  }
  StoreNew(b, f.player, f.count, known, f.n, [&](uint32_t j) { return f.records[j]; });
  known = f.count;
  b.requestsSinceReceipt = 0;
  ++log.inputAccepted;
}

void OnInputFramesPair(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  const auto& f = std::get<NetMsgInputFramesPair>(m.body);
  NetBattleData& b = ctrl.battle;
  NetCtrlSignal* signal = GetNetCtrlSignal();
  if (!InWindow(b, f.sessionTag, f.count, std::min(b.receivedCount[0], b.receivedCount[1]), f.n)) {
    ++signal->exchangeLog.inputDropped;
    return;
  }
  for (int p = 0; p < kNetSides; ++p) {
    // A seatless member's two counts move together; a count ahead of the batch stays.
    const uint32_t known = std::min(b.receivedCount[p], f.count);
    StoreNew(b, p, f.count, known, f.n, [&](uint32_t j) { return f.records[j][p]; });
    b.receivedCount[p] = std::max(b.receivedCount[p], f.count);
  }
  b.requestsSinceReceipt = 0;
  ++signal->exchangeLog.inputAccepted;
  if (signal->catchUpMode != kNetCatchUpOff && f.kind == kNetPairPeriodic)
    signal->catchUpMode = kNetCatchUpOff;
  if (signal->catchUpMode == kNetCatchUpCatchingUp && f.kind == kNetPairComplete)
    signal->catchUpMode = kNetCatchUpCaughtUp;
}

void OnInputRequest(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& r = std::get<NetMsgInputRequest>(m.body);
  NetBattleData& b = ctrl.battle;
  const NetSession& s = ctrl.session;
  if (r.sessionTag != b.sessionTag) return;
  NetExchangeLog& log = GetNetCtrlSignal()->exchangeLog;
  const uint32_t count = b.receivedCount[r.player];
  if (count > r.frame) {
    const uint32_t n = count - r.frame > kNetMaxInputFrames ? r.frame + kNetMaxInputFrames : count;
    SendFrames(b, r.player, n, sender.address, log);
    return;
  }
  // A host between battlers that cannot reach each other asks the battler of that player in the
  // requester's stead and fills its own history from the answer.
  const bool relay = ctrl.IsHost() && !BothDirect(s) && s.host != nullptr && s.host->GetSide() < 0;
  const NetPeer* battler = s.battler[r.player];
  if (!relay || battler == nullptr || battler == s.local) return;
  Post(kNetMsgInputRequest, r, battler->address);
}

void OnSpectatorInputRequest(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& r = std::get<NetMsgSpectatorInputRequest>(m.body);
  NetBattleData& b = ctrl.battle;
  NetCtrlSignal* signal = GetNetCtrlSignal();
  // Only a request of the running exchange moves a late watcher into the battle: a stale one from
  // the last battle must not take it out of the room.
  if (r.sessionTag != b.sessionTag) return;
  NetPeer& asker = ctrl.session.peers[sender.member];
  // The pairs still go to a watcher catching up on the battle after the host left it, but only a
  // battle under way takes the watcher into it: back in the room the host has no battle to show,
  // and a step moved there would hold the next battle for as long as the watcher keeps asking.
  if ((asker.status.flags & kNetPeerLateWatcher) != 0 && asker.status.step != 7 &&
      ctrl.IsBattleStarted() != 0) {
    asker.status.step = 7;
    signal->signal[0] |= kNetSig0RoomStateChanged;
  }
  const uint32_t known = std::min(b.receivedCount[0], b.receivedCount[1]);
  if (known <= r.frame) return;
  const bool partial = known - r.frame > kNetMaxInputFramePairs;
  SendPairs(b, partial ? r.frame + kNetMaxInputFramePairs : known,
            partial ? kNetPairPartial : kNetPairComplete, sender.address, signal->exchangeLog);
}

void OnInputTagRequest(NetCtrl& ctrl, const NetMessage&, const NetMsgSender& sender) {
  const NetBattleData& b = ctrl.battle;
  NetMsgInputTag answer;
  answer.sessionTag = b.sessionTag;
  std::copy(std::begin(b.lateJoinParams), std::end(b.lateJoinParams), answer.lateJoinParams);
  answer.lateJoinValue = b.lateJoinValue;
  for (const NetPeer& p : ctrl.session.peers)
    if (p.IsConnected() && SameNetAddress(p.address, sender.address))
      Post(kNetMsgInputTag, answer, p.address);
}

void OnInputTag(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  const auto& t = std::get<NetMsgInputTag>(m.body);
  NetCtrlSignal* signal = GetNetCtrlSignal();
  ctrl.session.local->stepRequest = 7;
  DisarmResendSlot(kLateWatcherRequestSlot);
  // The exchange's tag is one byte: the message's word carries it in its low byte.
  signal->ResetInputHistory(static_cast<uint8_t>(t.sessionTag));
  NetBattleData& b = ctrl.battle;
  std::copy(std::begin(t.lateJoinParams), std::end(t.lateJoinParams), b.lateJoinParams);
  b.lateJoinValue = t.lateJoinValue;
  signal->catchUpMode = kNetCatchUpCatchingUp;
}

using Handler = void (*)(NetCtrl&, const NetMessage&, const NetMsgSender&);
struct HandlerRow {
  uint16_t type;
  Handler handler;
};
constexpr HandlerRow kHandlers[] = {
    {kNetMsgInputTagRequest, OnInputTagRequest}, {kNetMsgInputTag, OnInputTag},
    {kNetMsgInputFrames, OnInputFrames},         {kNetMsgInputFramesPair, OnInputFramesPair},
    {kNetMsgInputRequest, OnInputRequest},       {kNetMsgSpectatorInputRequest, OnSpectatorInputRequest},
};

// The lead agreement at a battle frame whose opponent input is known.
void AgreeOnLead(NetBattleData& b, int side, uint32_t& stalled, NetExchangeLog& log) {
  if (b.leadFrames >= kNetMaxLeadFrames) {
    b.syncFlag = 0;
    return;
  }
  const uint32_t r = b.battleFrame % kWindowFrames;
  if (r == 0) {
    if (side == 1) {
      b.syncFlag = 0;
    } else {
      ++b.windowCount;
      if (b.stallFrames > kStalledWindowLimit) {
        b.syncFlag = 1;
        b.windowCount = 0;
        b.stalledWindowCount = 0;
      } else if (b.windowCount >= kJudgedWindows) {
        b.syncFlag = b.stalledWindowCount >= kStalledWindowsForLead ? 1 : 0;
        b.windowCount = 0;
        b.stalledWindowCount = 0;
      } else {
        if (b.stallFrames > 0) ++b.stalledWindowCount;
        b.syncFlag = 0;
      }
    }
    b.stallFrames = 0;
    return;
  }
  if (r == kWindowFrames / 2 && b.syncFlag != 0) {
    // Both sides add a frame of lead here and wait one frame, still recording their own input.
    ++b.leadFrames;
    b.syncFlag = 0;
    stalled = 1;
    Note(log, NetExchangeEvent::kLeadChange, b);
  } else if (r > kWindowFrames / 2) {
    b.syncFlag = 0;
  }
}

}  // namespace
}  // namespace input_exchange

using namespace input_exchange;

void BuildInputFrames(const NetBattleData& battle, int player, uint32_t n, NetMsgInputFrames& message) {
  message.count = n;
  message.sessionTag = battle.sessionTag;
  message.player = static_cast<uint8_t>(player);
  message.n = 0;
  message.reserved = 0;
  for (uint32_t j = 0; j < kNetMaxInputFrames && j < n; ++j)
    message.records[message.n++] = RecordAt(battle, player, n - 1 - j);
}

void BuildInputFramesPair(const NetBattleData& battle, uint32_t n, uint8_t kind,
                          NetMsgInputFramesPair& message) {
  message.count = n;
  message.sessionTag = battle.sessionTag;
  message.kind = kind;
  message.n = 0;
  message.reserved = 0;
  for (uint32_t j = 0; j < kNetMaxInputFramePairs && j < n; ++j, ++message.n)
    for (int p = 0; p < kNetSides; ++p) message.records[message.n][p] = RecordAt(battle, p, n - 1 - j);
}

void SetNetInputKnownSink(NetInputKnownSink sink) { g_knownSink = sink; }

void InstallInputHandlers(NetCtrl& ctrl) {
  for (const HandlerRow& row : kHandlers) {
    const Handler handler = row.handler;
    ctrl.dispatcher.SetHandler(row.type, [&ctrl, handler](const NetMessage& m, const NetMsgSender& sender) {
      handler(ctrl, m, sender);
    });
  }
}

void NetCtrlSignal::ResetInputHistory(uint8_t tag) {
  NetCtrl* ctrl = GetNetCtrl();
  NetBattleData& b = ctrl->battle;
  if (tag == b.sessionTag) return;
  // A last batch for the seatless members before the history goes.
  if (tag > 0) ctrl->SendInputUpdates(1);
  b.battleFrame = 0;
  b.requestWait[0] = b.requestWait[1] = 0;
  b.stallFrames = 0;
  b.requestsSinceReceipt = 0;
  b.windowCount = 0;
  b.stalledWindowCount = 0;
  b.sessionTag = tag;
  b.syncFlag = 0;
  const NetPeer* local = ctrl->session.local;
  b.leadFrames = local != nullptr && local->GetSide() >= 0 ? 1 : 0;
  // Frame 0 is known to every member as an empty record.
  b.ClearHistory();
  b.receivedCount[0] = b.receivedCount[1] = 1;
}

void NetCtrlSignal::CheckRemoteInput() {
  stalled = 0;
  NetCtrl* ctrl = GetNetCtrl();
  const NetSession& s = ctrl->session;
  NetBattleData& b = ctrl->battle;
  const NetPeer* local = s.local;
  if (local == nullptr) return;
  const int side = local->GetSide();

  if (side >= 0) {
    const int o = 1 - side;
    if (b.battleFrame >= b.receivedCount[o]) {
      const NetPeer* target = BothDirect(s) ? s.battler[o] : s.host;
      // Without anyone to ask the frame still waits; the wait stays 0, so the request goes out as
      // soon as someone is known.
      if (target != nullptr && target != local && target->IsConnected())
        AskForInput(b, exchangeLog, o, target->address);
      ++b.stallFrames;
      inputSuppressed = 1;
      stalled = 1;
      Note(exchangeLog, NetExchangeEvent::kStall, b);
      return;
    }
    b.requestWait[o] = 0;
    AgreeOnLead(b, side, stalled, exchangeLog);
    return;
  }

  if (ctrl->IsHost()) {
    for (int p = 0; p < kNetSides; ++p) {
      const NetPeer* battler = s.battler[p];
      if (battler == nullptr) continue;
      if (b.battleFrame < b.receivedCount[p]) {
        b.requestWait[p] = 0;
        continue;
      }
      AskForInput(b, exchangeLog, p, battler->address);
      stalled = 1;
    }
    if (stalled != 0) Note(exchangeLog, NetExchangeEvent::kStall, b);
    return;
  }

  // A seatless member: both counts move together with the host's batches.
  if (b.battleFrame < std::min(b.receivedCount[0], b.receivedCount[1])) {
    b.requestWait[0] = 0;
    return;
  }
  if (s.host != nullptr && s.host != local) {
    AskWhenDue(b.requestWait[0], b.leadFrames, b, exchangeLog, [&] {
      NetMsgSpectatorInputRequest r;
      r.frame = b.battleFrame;
      r.sessionTag = b.sessionTag;
      Post(kNetMsgSpectatorInputRequest, r, s.host->address);
    });
  }
  stalled = 1;
  Note(exchangeLog, NetExchangeEvent::kStall, b);
}

int NetCtrlSignal::SendLocalInput(int side, uint32_t buttons, uint32_t extra) {
  if (inputSuppressed != 0) return 0;
  NetCtrl* ctrl = GetNetCtrl();
  const NetSession& s = ctrl->session;
  const NetPeer* local = s.local;
  if (local == nullptr || (side != 0 && side != 1) || local->GetSide() != side) return 0;
  NetBattleData& b = ctrl->battle;
  if (side == 0 && b.syncFlag != 0) buttons |= kNetSyncMark;
  const uint32_t n = b.receivedCount[side];
  if (n < kNetInputFrames) b.History(side)[n] = {buttons, extra};
  b.receivedCount[side] = n + 1;
  TellKnown(NetInputKnown::kWritten, side, n, n + 1);

  const NetPeer* opposite = s.battler[1 - side];
  if (opposite == nullptr) return 1;
  if (BothDirect(s)) SendFrames(b, side, n + 1, opposite->address, exchangeLog);
  if (s.host != nullptr && s.host != local && s.host != opposite)
    SendFrames(b, side, n + 1, s.host->address, exchangeLog);
  return 1;
}

void NetCtrl::GetFrameInput(NetInputRecord* out, int player) {
  if (player != 0 && player != 1) {
    *out = {};
    return;
  }
  NetInputRecord r = RecordAt(battle, player, battle.battleFrame);
  if ((r.buttons & kNetSyncMark) != 0) {
    if (player == 0 && session.local != nullptr && session.local->GetSide() == 1 &&
        battle.battleFrame % kWindowFrames < kWindowFrames / 2)
      battle.syncFlag = 1;
    r.buttons &= ~kNetSyncMark;
  }
  *out = r;
}

void NetCtrl::SendInputUpdates(int force) {
  if (IsHost() == 0) return;
  NetExchangeLog& log = GetNetCtrlSignal()->exchangeLog;
  // A host that fights reaches its opponent directly and never relays.
  if (!BothDirect(session) && session.local->GetSide() < 0) {
    for (int p = 0; p < kNetSides; ++p)
      if (const NetPeer* other = session.battler[1 - p])
        SendFrames(battle, p, battle.receivedCount[p], other->address, log);
  }
  if (battle.battleFrame == 0 || (battle.battleFrame % kBatchPeriod != 0 && force == 0)) return;
  const uint32_t n = std::min(battle.receivedCount[0], battle.receivedCount[1]);
  for (const NetPeer& p : session.peers) {
    if (!p.IsConnected() || &p == session.host || &p == session.battler[0] || &p == session.battler[1])
      continue;
    SendPairs(battle, n, kNetPairPeriodic, p.address, log);
  }
}

int StepInputExchange(uint32_t buttons, uint32_t extra, NetInputRecord out[kNetSides]) {
  NetCtrlSignal* signal = GetNetCtrlSignal();
  NetCtrl* ctrl = GetNetCtrl();
  signal->CheckRemoteInput();
  const int role = ctrl->GetBattleRole();
  if (role == NETCTRL_BTLROLE_BATTLER_1P || role == NETCTRL_BTLROLE_BATTLER_2P)
    signal->SendLocalInput(role == NETCTRL_BTLROLE_BATTLER_1P ? 0 : 1, buttons, extra);
  if (signal->stalled != 0) return 0;
  ctrl->GetFrameInput(&out[0], 0);
  ctrl->GetFrameInput(&out[1], 1);
  ctrl->SendInputUpdates(0);
  if (signal->inputSuppressed == 0) ++ctrl->battle.battleFrame;
  return 1;
}
