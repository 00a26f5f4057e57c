// The match steps of a player room.
#include "online/net_match_stand_in.h"

#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_objects.h"

namespace {

int LocalSide(const NetCtrl& ctrl) {
  const int role = ctrl.GetBattleRole();
  return role == NETCTRL_BTLROLE_BATTLER_1P ? 0 : role == NETCTRL_BTLROLE_BATTLER_2P ? 1 : -1;
}

bool AllInRoom(const NetSession& s) {
  int members = 0;
  for (const NetPeer& p : s.peers) {
    if (!p.IsConnected()) continue;
    ++members;
    if (p.status.step != 1) return false;
  }
  return members >= 2;
}

uint16_t IndexWord(const NetPeer* p) { return p != nullptr ? p->index : 0; }

}  // namespace

NetMatchStandIn* GetNetMatchStandIn() { return GetContextObject(&OnlineObjects::matchStandIn); }

void NetMatchStandIn::Reset() {
  place_ = Place::kOutside;
  returnPending_ = false;
  battleState_ = kBattleIdle;
  battleGo_ = 0;
  readyWait_ = 0;
}

void NetMatchStandIn::EnterRoom() {
  // The room screen's entry: the room state for the next battle, the disconnect-record requests
  // armed again.
  GetNetCtrlSignal()->ResetForRoom();
  place_ = Place::kRoom;
  readyWait_ = 0;
  returnPending_ = false;
}

bool NetMatchStandIn::RoomFrame() {
  if (place_ != Place::kRoom) return false;
  NetCtrl& ctrl = *GetNetCtrl();
  if (ctrl.IsInSession() == 0 || ctrl.session.local == nullptr) return false;
  if (returnPending_) {
    // After a battle given up, the room screen starts as after the after-match sequence: a guest
    // once the host's table has it back, so that the reset does not disarm its BackToRoom unsent.
    if (ctrl.IsGuest() != 0 && ctrl.session.local->status.step != 9) return false;
    EnterRoom();
  }
  ctrl.AllMembersAtStep1();
  ctrl.SendSpectatorBattlerInfo();
  // A seated member declares itself ready once two members are seated and everybody is back,
  // and again every half second while the room does not show it ready (a lost message).
  const NetSession& s = ctrl.session;
  const int side = LocalSide(ctrl);
  if (readyWait_ > 0) --readyWait_;
  if (side >= 0 && readyWait_ == 0 && s.battler[0] != nullptr && s.battler[1] != nullptr && AllInRoom(s) &&
      (s.word.sessionFlags & (side == 0 ? kNetSessionSide0Ready : kNetSessionSide1Ready)) == 0 &&
      ctrl.SendBattleReady(0) != 0)
    readyWait_ = kReadyRepeatFrames;
  if (ctrl.SyncStep(2) == 0) return false;
  place_ = Place::kMatch;
  return true;
}

void NetMatchStandIn::BeginMatch() {
  NetCtrl& ctrl = *GetNetCtrl();
  // The battle sequence's start: the battle block reset, the words cleared. The room's step to
  // the select comes first here, so the battle settings and seeds the host's select setup has
  // already brought are kept: the battle settings are the match's whole way.
  const NetBattleSettings settings = ctrl.battle.settings;
  const uint32_t seed3 = ctrl.battle.seed3;
  ctrl.battle.Reset();
  ctrl.battle.settings = settings;
  ctrl.battle.seed3 = seed3;
  battleState_ = kBattleWaitScene;
  result_ = 0;
  battleGo_ = 0;
  battlerIds_[0] = battlerIds_[1] = 0;
  place_ = Place::kMatch;
  const int side = LocalSide(ctrl);
  if (side >= 0) GetNetCtrlSignal()->SendLocalInput(side, 0, 0);
}

bool NetMatchStandIn::CheckConnection() {
  const NetCtrl& ctrl = *GetNetCtrl();
  if (ctrl.IsInSession() == 0 || ctrl.session.local == nullptr) {
    Reset();
    return true;
  }
  bool failed = ctrl.HasBattlers() == 0;
  if (battleState_ == kBattleRunning)
    failed = failed || IndexWord(ctrl.session.battler[0]) != battlerIds_[0] ||
             IndexWord(ctrl.session.battler[1]) != battlerIds_[1];
  return failed;
}

void NetMatchStandIn::BattleFrame() {
  if (place_ != Place::kMatch) return;
  NetCtrl& ctrl = *GetNetCtrl();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  if ((battleState_ == kBattleWaitScene || battleState_ == kBattleBarrier || battleState_ == kBattleRunning) &&
      CheckConnection()) {
    if (place_ == Place::kOutside) return;
    // A seat emptied: the room's battle state is reset and the match goes back to the room.
    battleState_ = kBattleFinishing;
  }
  switch (battleState_) {
    case kBattleWaitScene:
      if (signal.battleRunning == 0) {
        ctrl.SyncStep(3);
        break;
      }
      battleState_ = kBattleStart;
      [[fallthrough]];
    case kBattleStart:
      if (signal.StartBattleExchange() == 0) break;
      battleState_ = kBattleBarrier;
      break;
    case kBattleBarrier: {
      if (ctrl.session.phase == kNetPhaseNone) break;
      signal.TickGoWait();
      if (signal.SyncGoStep() == 0) break;
      if (ctrl.session.local != nullptr && (ctrl.session.local->status.flags & kNetPeerHost) != 0) ctrl.SendBattleGo();
      battleGo_ = 1;
      battlerIds_[0] = IndexWord(ctrl.session.battler[0]);
      battlerIds_[1] = IndexWord(ctrl.session.battler[1]);
      battleState_ = kBattleRunning;
      break;
    }
    case kBattleRunning:
      if (signal.battleRunning == 0) battleState_ = kBattleEnded;
      break;
    case kBattleEnded:
      result_ = 0;
      battleState_ = kBattleDone;
      break;
    case kBattleFinishing:
      ctrl.ReturnToRoom();
      result_ = 3;
      battleState_ = kBattleDone;
      signal.battleRunning = 0;
      battleGo_ = 0;
      place_ = Place::kRoom;
      returnPending_ = true;
      break;
    default:
      break;
  }
}

void NetMatchStandIn::BeginAfterMatch(int winnerSide) {
  // The after-match sequence's start: the battle's battlers kept, the host at step 8, the room
  // inactive.
  GetNetCtrl()->FinishBattle();
  winnerSide_ = winnerSide;
  recordRemoved_ = false;
  returned_ = false;
  graceFrames_ = kGraceFrames;
  place_ = Place::kAfter;
}

bool NetMatchStandIn::AfterMatchFrame() {
  if (place_ != Place::kAfter) return false;
  NetCtrl& ctrl = *GetNetCtrl();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  if (returned_) {
    // The room screen takes over once the host has the guest back (its table says step 9): the
    // winner demo's remaining frames, in which the guest's request to return keeps repeating.
    if (ctrl.IsInSession() == 0 || ctrl.session.local == nullptr) {
      Reset();
      return false;
    }
    if (ctrl.IsGuest() != 0 && ctrl.session.local->status.step != 9) return false;
    ++battles_;
    EnterRoom();
    return true;
  }
  // Half a second in which the winner shows and the members still short of the battle's end
  // catch up, before anything is handed back.
  if (graceFrames_ > 0) {
    --graceFrames_;
    return false;
  }
  if (!recordRemoved_) {
    // The disconnect record of a player room goes once the battle is over.
    if (signal.WriteDisconnectRecord(0) != 1) return false;
    recordRemoved_ = true;
  }
  if (ctrl.IsInSession() == 0 || ctrl.session.local == nullptr) {
    ctrl.ResetSession();
    Reset();
    return false;
  }
  const int poll = signal.PollBattleStateReset();
  if (poll == -100) return false;
  if (poll == -1) {
    ctrl.OrderBattleStateReset();
    return false;
  }
  ctrl.UpdateSeatsAfterBattle(winnerSide_ == 0 ? 0 : winnerSide_ == 1 ? 1 : -1);
  ctrl.ReturnToRoom();
  battleGo_ = 0;
  returned_ = true;
  return false;
}
