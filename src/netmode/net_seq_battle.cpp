// The online match's watcher.
#include "netmode/net_seq_battle.h"

#include <algorithm>
#include <iterator>

#include "app/input/app_joystick.h"
#include "app/lib_debug.h"
#include "battle/battle_records.h"
#include "netmode/steam_network_manager.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/networker.h"

bool CardUploadWait::Over(const char* who) {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  if (signal == nullptr || signal->cardUploadPending == 0) return true;
  if (frames >= kLimit) return true;
  if (++frames == kLimit) {
    DebugPrint("%s: the card upload is still pending after %d frames; going on\n", who, kLimit);
    return true;
  }
  return false;
}

namespace net_seq_battle {
namespace {
uint16_t IndexWord(const NetPeer* p) { return p != nullptr ? p->index : 0; }

bool LocalIsHost(const NetCtrl& ctrl) {
  return ctrl.session.local != nullptr && (ctrl.session.local->status.flags & kNetPeerHost) != 0;
}

// Before its battle runs, the match ends for this member when another side gave it up: on the
// host, it gave the match up itself (a battler of a player room did not follow the road) or a
// battler is back in the room; on a guest, the host's room has no battle started any more (the
// host gave the match up or returned to the room).
bool MatchGivenUp(const NetCtrl& ctrl) {
  const NetSession& s = ctrl.session;
  const NetPeer* me = s.local;
  if (me == nullptr) return false;
  if (!LocalIsHost(ctrl)) return ctrl.IsBattleStarted() == 0;
  if (ctrl.matchGivenUp) return true;
  for (const NetPeer* b : s.battler)
    if (b != nullptr && b != me && (b->status.step == kNetStepRoom || b->status.step == kNetStepBackToRoom))
      return true;
  return false;
}

// The host set this member aside (a member without a seat that held the battlers past their bound
// watches the battle from the room as a late watcher) while the battle goes on: nothing failed.
bool SetAsideWhileTheBattleGoesOn(const NetCtrl& ctrl) {
  const NetPeer* me = ctrl.session.local;
  return me != nullptr && !LocalIsHost(ctrl) && me->GetSide() < 0 &&
         (me->status.flags & kNetPeerLateWatcher) != 0 && ctrl.IsBattleStarted() != 0;
}

// The barrier counts only the frames in which the host says it stands at its own start barrier
// (step 6, or 7 once everybody was there): before that the host may still wait for the other
// battler within its bounds, which end before this barrier's.
bool BarrierCounts(const NetCtrl& ctrl) {
  const NetPeer* host = ctrl.session.host;
  return host != nullptr &&
         (host->status.step == kNetStepCountReported || host->status.step == kNetStepBattle);
}
}  // namespace
}  // namespace net_seq_battle

using net_seq_battle::IndexWord;

void CSteamNetSeqBattle::Arm() {
  state = kWaitScene;
  result = 0;
  quitPromptOpen = 0;
  resetBattleState = 0;
  leaveSession = 0;
  promptCooldown = 0;
  battlerIds[0] = battlerIds[1] = 0;
  barrierFrames = kBarrierFrames;
  barrierCapFrames = kBarrierCapFrames;
  uploadWait.Restart();
}

void CSteamNetSeqBattle::Start() {
  Arm();
  if (NetCtrl* ctrl = GetNetCtrl()) {
    // The room's step to character select comes before the select starts, so the battle settings
    // and seeds of the host's select setup have arrived already: they outlive the reset, or the
    // members would fight with different seeds. A host at character select already has decided
    // the choices that reached it since (the block was reset when both sides became ready): a
    // guest whose select began first, its decision waiting in its resend slot while the host was
    // held, had it answered in the frames before this select began, and would not send it again.
    const NetBattleSettings settings = ctrl->battle.settings;
    const uint32_t seed3 = ctrl->battle.seed3;
    NetSelectRecord select[kNetSides] = {ctrl->battle.select[0], ctrl->battle.select[1]};
    const bool keepChoices = ctrl->IsHost() != 0 && ctrl->session.local->status.step == kNetStepSelect;
    ctrl->battle.Reset();
    ctrl->battle.settings = settings;
    ctrl->battle.seed3 = seed3;
    if (keepChoices) std::copy(std::begin(select), std::end(select), ctrl->battle.select);
  }
  owner_->messageBlock = 0;
}

void CSteamNetSeqBattle::Reset() {
  Start();
  const int32_t mode = owner_->netMode;
  if (mode == kNetModePlayerMatch || mode == kNetModePlayerMatchOver) {
    if (NetCtrl* ctrl = GetNetCtrl()) {
      const int role = ctrl->GetBattleRole();
      if (role == NETCTRL_BTLROLE_BATTLER_1P || role == NETCTRL_BTLROLE_BATTLER_2P)
        GetNetCtrlSignal()->SendLocalInput(role - 1, 0, 0);
    }
  }
  step = 0;
}

int CSteamNetSeqBattle::PassGoBarrier() {
  NetCtrl& ctrl = *GetNetCtrl();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  if (ctrl.session.phase == kNetPhaseNone) return 0;
  signal.TickGoWait();
  if (signal.SyncGoStep() == 0) return 0;
  if (net_seq_battle::LocalIsHost(ctrl)) ctrl.SendBattleGo();
  return 1;
}

void CSteamNetSeqBattle::Fail(int messageId, int32_t* flag) {
  if (flag != nullptr) *flag = 1;
  owner_->ShowNetMessage(messageId, kNetMessageOk);
}

int CSteamNetSeqBattle::CheckConnection() {
  const NetCtrl& ctrl = *GetNetCtrl();
  const NetCtrlSignal& signal = *GetNetCtrlSignal();
  const uint32_t word0 = signal.signal[0];
  const bool noSession = ctrl.IsInSession() == 0 || ctrl.session.local == nullptr;
  const bool seatEmpty = !noSession && ctrl.HasBattlers() == 0;
  const bool battlerChanged =
      state == kRunning &&
      (ctrl.session.battler[0] == nullptr || IndexWord(ctrl.session.battler[0]) != battlerIds[0] ||
       ctrl.session.battler[1] == nullptr || IndexWord(ctrl.session.battler[1]) != battlerIds[1]);
  const bool givenUp = !noSession && state != kRunning && net_seq_battle::MatchGivenUp(ctrl);
  if (owner_->netMode == kNetModeRankMatch) {
    // A rank match ends the same way whatever failed: the session goes.
    if (word0 & kNetSig0HostSilentLeft) return Fail(27, &leaveSession), 1;
    if (word0 & kNetSig0MemberSilentDropped) return Fail(27, &leaveSession), 1;
    if (noSession || seatEmpty || battlerChanged || givenUp) return Fail(28, &leaveSession), 1;
    return 0;
  }
  if (word0 & kNetSig0HostSilentLeft) return Fail(29, &leaveSession), 1;
  if (noSession) return Fail(RoomLostMessage(&signal), &leaveSession), 1;
  if (seatEmpty) return Fail(32, &resetBattleState), 1;
  if (battlerChanged) return Fail(31, &leaveSession), 1;
  if (!noSession && state != kRunning && net_seq_battle::SetAsideWhileTheBattleGoesOn(ctrl)) {
    // Back to the room without a message: the match goes on, and the member watches it there.
    owner_->CloseNetMessage();
    return 2;
  }
  if (givenUp) return Fail(32, &resetBattleState), 1;
  // The player barrier is a guest's wait for its host. The host's own wait at its barrier is its
  // start-barrier tick, which gives the match up for every member (or sets aside a member without
  // a seat) in the frame its bound runs out: its own message follows from that give-up above.
  if (state == kBarrier && !net_seq_battle::LocalIsHost(ctrl) && BarrierOver())
    return Fail(32, &resetBattleState), 1;
  return 0;
}

bool CSteamNetSeqBattle::BarrierOver() {
  const bool counted = net_seq_battle::BarrierCounts(*GetNetCtrl()) && --barrierFrames < 0;
  return --barrierCapFrames < 0 || counted;
}

void CSteamNetSeqBattle::StepRunning() {
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  SteamNetworkManager& m = *owner_;
  if (signal.battleRunning == 0) {
    // The battle scene ended the battle (or a blocking message stopped it).
    m.CloseNetMessage();
    state = kEnded;
    return;
  }
  if (promptCooldown > 0) --promptCooldown;
  if (quitPromptOpen == 1) {
    if (!m.MessageClosed()) return;
    if (m.messageWindow.declined == 0) {
      leaveSession = 1;
      state = kResetOrder;
    }
    quitPromptOpen = 0;
    promptCooldown = kPromptCooldown;
    return;
  }
  if (m.netMode != kNetModePlayerMatch || g_AppJoystick == nullptr) return;
  if (g_AppJoystick->IsPlayerMenuButton2Pressed(g_MainSide) == 0 || promptCooldown != 0 || g_CommandLock != 0)
    return;
  m.ShowNetMessage(net_seq_battle::LocalIsHost(*GetNetCtrl()) ? 50 : 49, kNetMessageYesNo);
  quitPromptOpen = 1;
}

void CSteamNetSeqBattle::StepFailed() {
  if (!uploadWait.Over("battle")) return;
  SteamNetworkManager& m = *owner_;
  if (m.netMode == kNetModeRankMatch || m.netMode == kNetModeRankMatchOver) {
    // The player who saw the failure is not the one who left: the record of this battle goes, so
    // that it is not charged at the next start. Logged off, it stays.
    QZSTEAM_CNetworker* networker = GetContextNetworker();
    if (networker != nullptr && networker->IsLoggedOn(0) == 0 &&
        GetNetCtrlSignal()->WriteDisconnectRecord(1) != 1)
      return;
  }
  if (!m.MessageClosed()) return;
  m.CloseNetMessage();
  state = kResetOrder;
}

void CSteamNetSeqBattle::Update() {
  NetCtrl& ctrl = *GetNetCtrl();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  SteamNetworkManager& m = *owner_;
  if (state == kWaitScene || state == kBarrier || state == kRunning) {
    const int check = CheckConnection();
    if (check == 1) state = kFailed;
    if (check == 2) state = kResetOrder;
  }
  switch (state) {
    case kWaitScene:
      if (signal.battleRunning == 0) {
        ctrl.SyncStep(kNetStepStage);
        break;
      }
      m.ShowNetMessage(10, kNetMessageWait);
      state = kBattleStart;
      break;
    case kBattleStart:
      if (signal.StartBattleExchange() != 0) state = kBarrier;
      break;
    case kBarrier:
      if (PassGoBarrier() == 0) break;
      m.battleGo = 1;
      m.CloseNetMessage();
      DebugPrint("battle: start barrier passed, role %d\n", ctrl.GetBattleRole());
      state = kRunning;
      battlerIds[0] = IndexWord(ctrl.session.battler[0]);
      battlerIds[1] = IndexWord(ctrl.session.battler[1]);
      break;
    case kRunning:
      StepRunning();
      break;
    case kEnded:
      result = 0;
      state = net_seq::kBattleDone;
      break;
    case kFailed:
      StepFailed();
      break;
    case kResetOrder:
      if (resetBattleState == 1)
        state = ctrl.OrderBattleStateReset() == 0 ? kResetRunning : kLeaving;
      else
        state = kLeaving;
      break;
    case kResetRunning:
      if (signal.PollBattleStateReset() != -100) state = kLeaving;
      break;
    case kLeaving:
      if (leaveSession == 1) ctrl.CloseSession();
      state = kFinishing;
      break;
    case kFinishing:
      if (m.netMode == kNetModeRankMatch) {
        ctrl.ResetSession();
        result = 1;
      } else if (leaveSession == 1) {
        ctrl.ResetSession();
        result = 2;
      } else {
        ctrl.ReturnToRoom();
        result = 3;
      }
      state = net_seq::kBattleDone;
      signal.battleRunning = 0;
      m.battleGo = 0;
      m.messageBlock = 0;
      break;
    default:
      break;
  }
}
