// Match steps, the battle start barrier, the end of a battle with the seat rotation, the return
// to the room and the handlers of the late watchers' battler information (what the room makes of
// it between battles is room_hold.cpp's).
//
// Who may send each message and the steps at which it counts are rows of the authority table
// (net_authority.cpp); the handlers here act on what passed it.
#include "online/match_steps.h"

#include <cstring>

#include "app/lib_debug.h"
#include "online/net_authority.h"
#include "online/net_ctrl.h"
#include "online/net_send_queue.h"
#include "online/network_server.h"
#include "online/online_random.h"
#include "online/online_seams.h"
#include "online/room_membership.h"
#include "online/select_sync.h"

namespace match_steps {
namespace {

constexpr int8_t kQueueFront = 0;
constexpr int8_t kQueueBack = 6;      // behind every member waiting for a seat
constexpr int8_t kQueueNextBack = 5;  // a draw's other battler
constexpr uint16_t kRotationMask = 0x3000;
constexpr uint16_t kWinnerSwitches = 0x1000;
constexpr uint16_t kLoserSwitches = 0x2000;
constexpr uint8_t kBothDirect = kNetSessionSide0Direct | kNetSessionSide1Direct;

void CountUpTo999(uint16_t& counter) {
  if (counter < kNetMaxWinCount) ++counter;
}

bool SameName(const char* a, const char* b) { return std::strncmp(a, b, 32) == 0; }

// The host's waits on the road run in the frame's scenes, after the control update has sent the
// frame's room state: the members it left behind (a match given up, members set aside) hear of it
// in this frame. The room-state bit a scene raises would be cleared by the next update before that
// update reads it, and the news would wait for the periodic state.
void SendRoomStateNow() {
  if (const auto& send = GetOnlineSeams().broadcastRoomState) send();
}

// The member leaves its seat and loses its side.
void Unseat(NetSession& s, NetPeer& p) {
  for (NetPeer*& seat : s.battler)
    if (seat == &p) seat = nullptr;
  UnseatMember(p);
}

bool HostHoldsSeat(const NetSession& s) {
  return s.host != nullptr && (s.battler[0] == s.host || s.battler[1] == s.host);
}

// "RANDOM": every connected member that may be seated draws a distinct position; the others,
// watch-only members included, stay out of the queue.
void ShuffleQueue(NetSession& s) {
  bool taken[kNetMaxPeers] = {};
  for (NetPeer& p : s.peers) {
    Unseat(s, p);
    if (!p.IsConnected() || (p.status.flags & kNetPeerWatchOnly) != 0) {
      p.queuePosition = kNetNotQueued;
      continue;
    }
    uint32_t position = DrawRandom32() % kNetMaxPeers;
    while (taken[position]) position = (position + 1) % kNetMaxPeers;
    taken[position] = true;
    p.queuePosition = static_cast<int8_t>(position);
  }
}

// ---- Handlers ----

void OnDisconnectCount(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  NetPeer& p = ctrl.session.peers[sender.member];
  p.status.disconnectCount = std::get<NetMsgByteValue>(m.body).value;  // clamped by the decoder
  p.status.step = kNetStepBattle;
}

void OnBattleGo(NetCtrl& ctrl, const NetMessage&, const NetMsgSender&) {
  GetNetCtrlSignal()->battleGoReceived = 1;
  ctrl.session.local->stepRequest = kNetStepBattle;
  DisarmResendSlot(kNetHostSlot);
}

void OnStepReport4(NetCtrl& ctrl, const NetMessage&, const NetMsgSender& sender) {
  ctrl.session.peers[sender.member].status.step = kNetStepPrepare;
}

void OnStepRequest4(NetCtrl& ctrl, const NetMessage&, const NetMsgSender&) {
  ctrl.session.local->stepRequest = kNetStepPrepare;
  DisarmResendSlot(kNetHostSlot);
}

void OnLeaveBattle(NetCtrl& ctrl, const NetMessage&, const NetMsgSender& sender) {
  ctrl.session.peers[sender.member].status.step = kNetStepBackToRoom;
  PostNetBody(kNetMsgLeaveBattleAck, NetMsgEmpty{}, sender.address);
}

void OnLeaveBattleAck(NetCtrl&, const NetMessage&, const NetMsgSender&) { DisarmResendSlot(kNetHostSlot); }

void OnBackToRoom(NetCtrl& ctrl, const NetMessage&, const NetMsgSender& sender) {
  ctrl.session.peers[sender.member].status.step = kNetStepBackToRoom;
  GetNetCtrlSignal()->signal[0] |= kNetSig0RoomStateChanged;
}

// A late watcher acknowledges a battler it knows under the same name.
void OnSpectatorBattlerInfo(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgSpectatorBattlerInfo>(m.body);
  const NetPeer& p = ctrl.session.peers[b.memberIndex];  // below 6: the decoder's range
  if (!p.IsConnected() || !SameName(p.pub.name, b.name)) return;
  NetMsgSpectatorBattlerAck ack;
  std::memcpy(ack.name, p.pub.name, sizeof ack.name);
  std::memcpy(ack.nameExtra, p.pub.nameExtra, sizeof ack.nameExtra);
  PostNetBody(kNetMsgSpectatorBattlerAck, ack, sender.address);
}

void OnSpectatorBattlerAck(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgSpectatorBattlerAck>(m.body);
  NetSession& s = ctrl.session;
  NetPeer& watcher = s.peers[sender.member];
  for (int i = 0; i < kNetSides; ++i) {
    const NetPeer* last = s.lastBattler[i];
    if (last != nullptr && last->IsConnected() && SameName(last->pub.name, b.name))
      watcher.spectatorAcks |= static_cast<uint8_t>(1 << i);
  }
}

constexpr NetCtrlHandlerRow kHandlers[] = {
    {kNetMsgDisconnectCount, OnDisconnectCount},
    {kNetMsgBattleGo, OnBattleGo},
    {kNetMsgStepReport4, OnStepReport4},
    {kNetMsgStepRequest4, OnStepRequest4},
    {kNetMsgLeaveBattle, OnLeaveBattle},
    {kNetMsgLeaveBattleAck, OnLeaveBattleAck},
    {kNetMsgBackToRoom, OnBackToRoom},
    {kNetMsgSpectatorBattlerInfo, OnSpectatorBattlerInfo},
    {kNetMsgSpectatorBattlerAck, OnSpectatorBattlerAck},
};

}  // namespace
}  // namespace match_steps

using namespace match_steps;

void PromoteStepRequest(uint16_t, const NetMsgSender&) {
  NetCtrl* ctrl = GetNetCtrl();
  NetPeer* me = ctrl->session.local;
  if (me == nullptr || ctrl->IsGuest() == 0 || (me->status.flags & kNetPeerLateWatcher) != 0) return;
  if (me->status.step != kNetStepPrepare && me->stepRequest != kNetStepCountReported) return;
  me->stepRequest = kNetStepBattle;
  DisarmResendSlot(kNetHostSlot);
}

void InstallMatchHandlers(NetCtrl& ctrl) {
  InstallSelectHandlers(ctrl);
  InstallNetCtrlHandlers(ctrl, kHandlers);
}

// ---- Steps ----

uint32_t NetControlFrame() {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr ? signal->frameCounter : 0;
}

namespace {
// A member the host waits for at a step: connected, not a late watcher, and not a seatless member
// whose ticket has no verdict yet (it may be nobody it claims to be; a battler is waited for, as
// the battle cannot go on without it, within the bounds of its ticket and of the steps).
bool StepWaitsFor(const NetSession& s, const NetPeer& p, int step) {
  if (!p.IsConnected() || &p == s.local || (p.status.flags & kNetPeerLateWatcher) != 0 ||
      p.status.step == step)
    return false;
  const GAME_CNetworkServer* server = GetContextNetworkServer();
  return s.IsBattler(&p) || server == nullptr || !server->AwaitsTicket(p.pub.userId);
}

// Who keeps the host from a step: battlers, members without a seat that the host asked for the
// step (its setup waits in their resend slots; at the start barrier every member is asked), and
// members short of a step nobody was asked for yet (a room polling for the step).
struct StepShortfall {
  bool seated = false;
  bool unasked = false;
  uint8_t seatless = 0;  // bit i: member index i
  bool Any() const { return seated || unasked || seatless != 0; }
};

StepShortfall ShortfallAt(const NetSession& s, int step) {
  StepShortfall out;
  const NetSessionView view = ViewOfSession(s);
  for (const NetPeer& p : s.peers) {
    if (!StepWaitsFor(s, p, step)) continue;
    if (s.IsBattler(&p))
      out.seated = true;
    else if (step == kNetStepBattle || view.setupSent[p.index] == step)
      out.seatless |= static_cast<uint8_t>(1u << p.index);
    else
      out.unasked = true;
  }
  return out;
}
}  // namespace

int NetCtrl::SeatlessHold::Slot(int step) {
  switch (step) {
    case kNetStepSelect:
      return 0;
    case kNetStepStage:
      return 1;
    case kNetStepPrepare:
      return 2;
    case kNetStepBattle:
      return 3;
    default:
      return -1;
  }
}

int NetCtrl::SeatlessHold::StepOfSlot(int slot) {
  constexpr int kOrder[kSteps] = {kNetStepSelect, kNetStepStage, kNetStepPrepare, kNetStepBattle};
  return slot >= 0 && slot < kSteps ? kOrder[slot] : 0;
}

uint32_t NetCtrl::SeatlessHold::Total() const {
  uint32_t n = 0;
  for (uint16_t f : frames) n += f;
  return n;
}

int NetCtrl::SyncStep(int step) {
  NetPeer* me = session.local;
  if (me == nullptr) return 0;
  if (IsHost() != 0) {
    const StepShortfall shortfall = ShortfallAt(session, step);
    const int slot = SeatlessHold::Slot(step);
    if (!shortfall.seated && !shortfall.unasked && shortfall.seatless != 0 && slot >= 0) {
      // The battlers are all there and only members without a seat hold the step. They may hold
      // the battlers kNetSeatlessHoldFrames of the battle's road in all; each frame counts once,
      // whichever step is asked for in it. Past that, from the next frame on, the host goes on
      // without them.
      const uint32_t now = NetControlFrame();
      const bool countedNow = seatlessHold.counted && seatlessHold.lastFrame == now;
      if (seatlessHold.Total() < kNetSeatlessHoldFrames || countedNow) {
        if (!countedNow) {
          seatlessHold.counted = true;
          seatlessHold.lastFrame = now;
          ++seatlessHold.frames[slot];
          seatlessHold.members[slot] |= shortfall.seatless;
        }
        return 0;
      }
      MakeLateWatchers(shortfall.seatless);
      match_steps::SendRoomStateNow();
    } else if (shortfall.Any()) {
      DropStepLaggards(step);
      return 0;
    }
  } else if (me->stepRequest != step) {
    return 0;
  }
  if (stepWait.step == step) stepWait = {};
  me->status.step = static_cast<uint16_t>(step);
  me->stepRequest = 0;
  return 1;
}

// A member the host asked for the step (its setup waits in the member's resend slot) and that has
// not acknowledged it is left behind once the host has waited kNetStepWaitFrames for it without a
// break, as a member short of the start barrier is: a member that talks but never follows cannot
// hold the room. Waiting for a step nobody was asked for yet (a room polling for its start) counts
// nothing, and leaves the wait for another step alone: the battle sequence polls step 3 in every
// frame in which the select waits for step 4.
void NetCtrl::DropStepLaggards(int step) {
  const NetSessionView view = ViewOfSession(session);
  auto asked = [&](const NetPeer& p) {
    return StepWaitsFor(session, p, step) && view.setupSent[p.index] == step;
  };
  bool anyAsked = false;
  for (const NetPeer& p : session.peers) anyAsked = anyAsked || asked(p);
  const uint32_t now = NetControlFrame();
  if (!anyAsked) {
    if (stepWait.step == step) stepWait = {};
    return;
  }
  if (stepWait.step != step || now - stepWait.lastFrame > 1)
    stepWait = {static_cast<uint16_t>(step), now, now};
  stepWait.lastFrame = now;
  // The wait's first frame is its frame 1: the member is left behind in frame kNetStepWaitFrames +
  // 1, as at the start barrier.
  if (now - stepWait.since < kNetStepWaitFrames) return;
  if (GetContextNetworkServer() == nullptr) return;
  for (const NetPeer& p : session.peers)
    if (asked(p)) LeftBehind(p.index);
  stepWait = {};
  match_steps::SendRoomStateNow();
}

void NetCtrl::LeftBehind(int member) {
  if (member < 0 || member >= kNetMaxPeers) return;
  const NetPeer& p = session.peers[member];
  if (!p.IsConnected() || &p == session.local) return;
  if (IsRankRoom() != 0) return DropMember(member);
  if (session.IsBattler(&p)) return GiveUpMatch();
  MakeLateWatchers(static_cast<uint8_t>(1u << member));
}

void NetCtrl::GiveUpMatch() {
  if (IsHost() == 0) return;
  if (!matchGivenUp) DebugPrint("road: a battler did not follow; the match is given up\n");
  matchGivenUp = true;
  session.word.sessionFlags &= static_cast<uint8_t>(~(kNetSessionBattleStarted | kNetSessionBothReady));
  // No setup of the given-up road reaches anybody any more.
  for (const NetPeer& p : session.peers)
    if (&p != session.local) DisarmResendSlot(p.index);
  GetNetCtrlSignal()->signal[0] |= kNetSig0RoomStateChanged;
}

bool NetCtrl::HostBeforeBattle() const {
  if (IsHost() == 0) return false;
  const uint16_t step = session.local->status.step;
  return step == kNetStepSelect || step == kNetStepStage || step == kNetStepPrepare ||
         step == kNetStepCountReported;
}

// Members without a seat that held the battlers past the battle's bound watch the battle as members
// that joined while it ran do: no more setups and no BattleGo, the plain room state, input only on
// their request, at the room's step for the host, and the battle's battlers to acknowledge before
// the next battle may start. Their own games learn it from the room state and go back to the room.
void NetCtrl::MakeLateWatchers(uint8_t members) {
  for (NetPeer& p : session.peers) {
    if ((members & (1u << p.index)) == 0 || !p.IsConnected()) continue;
    p.status.flags |= kNetPeerLateWatcher;
    p.status.step = kNetStepRoom;
    p.spectatorAcks = 0;
    DisarmResendSlot(p.index);
  }
  GetNetCtrlSignal()->signal[0] |= kNetSig0RoomStateChanged;
}

int NetCtrl::SyncStageStep() {
  // The host stands at 6 from its start barrier on, past battle preparation.
  if (session.local != nullptr &&
      (session.local->status.step == kNetStepPrepare || session.local->status.step == kNetStepCountReported))
    return 1;
  return SyncStep(kNetStepPrepare);
}

// A guest passes on its request of step 7 (BattleGo, or the promotion when BattleGo was lost and
// the battle's traffic arrives) or on BattleGo alone, whatever became of its request.
int NetCtrlSignal::SyncGoStep() {
  NetCtrl* ctrl = GetNetCtrl();
  NetPeer* me = ctrl->session.local;
  if (me == nullptr) return 0;
  if (ctrl->IsHost() == 0 && battleGoReceived != 0) {
    me->status.step = kNetStepBattle;
    me->stepRequest = 0;
    return 1;
  }
  return ctrl->SyncStep(kNetStepBattle);
}

void NetCtrlSignal::TickGoWait() {
  NetCtrl* ctrl = GetNetCtrl();
  if (ctrl->IsHost() == 0) return;
  ++startWaitFrames;
  if (startWaitFrames <= kNetGoWaitFrames) return;
  // The members it waited for did not follow the step. In a rank match they stay out of the room,
  // and a late watcher (it joined while the battle was starting) only goes; in a player room the
  // battlers' match is given up and members without a seat watch, while a late watcher, which
  // holds nobody at the barrier, is left alone.
  GAME_CNetworkServer* server = GetContextNetworkServer();
  const bool rank = ctrl->IsRankRoom() != 0;
  for (const NetPeer& p : ctrl->session.peers) {
    if (!p.IsConnected() || &p == ctrl->session.local || p.status.step == kNetStepBattle) continue;
    if ((p.status.flags & kNetPeerLateWatcher) != 0) {
      if (rank) server->KickMember(p.index);
    } else {
      ctrl->LeftBehind(p.index);
    }
  }
  if (startWaitFrames == kNetGoWaitFrames + 1) match_steps::SendRoomStateNow();
}

int NetCtrlSignal::ReportDisconnectCount(int count) {
  NetCtrl* ctrl = GetNetCtrl();
  NetPeer* me = ctrl->session.local;
  if (me == nullptr) return 0;
  const auto clamped = static_cast<uint8_t>(count < 0 ? 0 : count > 5 ? 5 : count);
  me->stepRequest = kNetStepCountReported;
  if (ctrl->IsHost() != 0) {
    me->status.disconnectCount = clamped;
    startWaitFrames = 0;
    // The host stands at its start barrier; the guests' barriers count from the room state that
    // says so. Raised here, in the battle sequence's frame, the bit is cleared by the next control
    // update before that update reads it, so the periodic state (within 61 frames) is the one that
    // tells them: their barriers start that much after the host's, which only widens the order of
    // the waits.
    me->status.step = kNetStepCountReported;
    signal[0] |= kNetSig0RoomStateChanged;
  } else if (ctrl->session.host != nullptr) {
    ArmNetBody(kNetHostSlot, kNetMsgDisconnectCount, NetMsgByteValue{clamped, 0},
               ctrl->session.host->address);
  }
  return 1;
}

int NetCtrl::SendBattleGo() {
  if (IsHost() == 0) return 0;
  for (const NetPeer& p : session.peers)
    if (p.IsConnected() && &p != session.local && (p.status.flags & kNetPeerLateWatcher) == 0)
      PostNetBody(kNetMsgBattleGo, NetMsgEmpty{}, p.address);
  return 1;
}

// ---- The end of a battle ----

void NetCtrl::FinishBattle() {
  session.lastBattler[0] = session.battler[0];
  session.lastBattler[1] = session.battler[1];
  // New last battlers: what a late watcher acknowledged, and when the host first asked it, were of
  // the battlers before them (a member that joined between the ready and the select was asked then).
  for (NetPeer& p : session.peers) p.spectatorAcks = 0;
  roomHold = {};
  SetHostFinished();
  if (GAME_CNetworkServer* server = GetContextNetworkServer()) server->roomActive = 0;
}

void NetCtrl::SetHostFinished() {
  if (IsHost() != 0) session.local->status.step = kNetStepFinished;
}

void NetCtrl::UpdateSeatsAfterBattle(int winnerSide) {
  if (IsHost() == 0) return;
  NetSession& s = session;
  NetPeer* winner = winnerSide >= 0 ? s.battler[winnerSide & 1] : nullptr;
  NetPeer* loser = winnerSide >= 0 ? s.battler[1 - (winnerSide & 1)] : nullptr;
  if (winnerSide >= 0) {
    if (winner != nullptr) CountUpTo999(winner->status.wins);
    if (loser != nullptr) CountUpTo999(loser->status.nonWins);
  } else {
    for (NetPeer* b : s.battler)
      if (b != nullptr) CountUpTo999(b->status.nonWins);
  }
  if (s.word.memberCount <= 2) return;

  const uint16_t rule = s.room.roomFlags & kRotationMask;
  const bool switching = rule == kWinnerSwitches || rule == kLoserSwitches;
  if (switching && winnerSide >= 0) {
    // One battler stays in front of the queue, the other goes to its back.
    NetPeer* stays = rule == kLoserSwitches ? winner : loser;
    NetPeer* goes = rule == kLoserSwitches ? loser : winner;
    if (stays != nullptr) stays->queuePosition = kQueueFront;
    if (goes != nullptr) {
      goes->queuePosition = kQueueBack;
      Unseat(s, *goes);
    }
    s.RenumberQueue();
    if (rule == kLoserSwitches) {
      // The winner keeps its seat and takes side 0, whichever side it won on.
      s.AssignSidesKeep();
      return;
    }
  } else if (switching) {
    const bool r = (DrawRandom32() & 1) != 0;
    NetPeer* side0 = s.battler[0];
    NetPeer* side1 = s.battler[1];
    if (side0 != nullptr) {
      side0->queuePosition = r ? kQueueNextBack : kQueueBack;
      Unseat(s, *side0);
    }
    if (side1 != nullptr) {
      side1->queuePosition = r ? kQueueBack : kQueueNextBack;
      Unseat(s, *side1);
    }
  } else {
    ShuffleQueue(s);
  }
  s.RenumberQueue();
  s.AssignSidesRandom();
}

void NetCtrl::ReturnToRoom() {
  NetPeer* me = session.local;
  session.word.sessionFlags = 0;
  session.onBattleRoad = false;
  if (GAME_CNetworkServer* server = GetContextNetworkServer()) server->roomActive = 1;
  if (me == nullptr) return;
  if (IsHost() != 0) {
    matchGivenUp = false;
    // The silence bound starts again with the room: a battler held in a long load could not talk.
    for (NetPeer& p : session.peers)
      if (&p != me) p.silenceFrames = 0;
    session.RenumberQueue();
    session.word.sessionFlags &= static_cast<uint8_t>(~kBothDirect);
    if (HostHoldsSeat(session)) session.word.sessionFlags |= kBothDirect;
    me->status.step = kNetStepBackToRoom;
  } else {
    me->stepRequest = kNetStepBackToRoom;
    if (session.host != nullptr)
      ArmNetBody(kNetHostSlot, kNetMsgBackToRoom, NetMsgEmpty{}, session.host->address);
  }
}

int NetCtrlSignal::StartBattleExchange() {
  const NetCtrl* ctrl = GetNetCtrl();
  if ((ctrl->session.room.roomFlags & 0x2) != 0 && UpdateBattleStart() != 1) return 0;
  if (ctrl->session.phase == kNetPhaseNone) return 0;
  battleGoReceived = 0;
  ReportDisconnectCount(static_cast<int>(DisconnectCountAtStart()));
  ResetInputHistory(0);
  return 1;
}

void NetCtrlSignal::ResetForRoom() {
  NetCtrl* ctrl = GetNetCtrl();
  NetPeer* me = ctrl->session.local;
  if (me != nullptr && me->stepRequest == kNetStepBackToRoom) me->stepRequest = 0;
  if (ctrl->IsHost() != 0) me->status.step = kNetStepRoom;
  stalled = 0;
  catchUpMode = kNetCatchUpOff;
  // The kicked and dropped words stay: a Kick that reached the member on its way back (from its
  // battle's end, where the room is inactive, to the room screen's first frame) ends this session,
  // and the room screen tells it once the session is gone. Joining a room clears them.
  DisarmResendSlot(kNetHostSlot);
  // The next battle of this room starts anew: the storage transfer's disconnect-record requests
  // and the server's battle-started state (its poll answers "nothing ordered" again, so the next
  // battle start orders the mark once more).
  RearmBattleStartTransfer();
  if (GAME_CNetworkServer* server = GetContextNetworkServer()) {
    server->roomActive = 1;
    server->OrderBattleStateReset();
  }
}

void NetCtrl::AllMembersAtStep1() {
  // The seats are the host's: a guest takes them from the host's table.
  if (IsHost() == 0 || session.word.memberCount < 2) return;
  for (const NetPeer& p : session.peers)
    if (p.IsConnected() && p.status.step != kNetStepRoom) return;
  const int empty = (session.battler[0] == nullptr ? 1 : 0) + (session.battler[1] == nullptr ? 1 : 0);
  if (empty == 2) {
    session.RenumberQueue();
    session.AssignSidesRandom();
  } else if (empty == 1) {
    session.RenumberQueue();
    session.FillSeatsFromQueue();
  }
}

void NetCtrl::MarkReadyForNext() {
  if (IsHost() != 0) session.local->status.flags |= kNetPeerReadyForNext;
}
