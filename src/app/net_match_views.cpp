// The scenes' views of the net-battle control layer.
#include "app/net_match_views.h"

#include "netmode/menu_snapshots.h"
#include "netmode/rank_match_seams.h"
#include "online/net_ctrl.h"
#include "online/net_records.h"
#include "online/online_seams.h"
#include "scene/chara_roster.h"
#include "scene/game_modes.h"
#include "scene/stage_bg.h"

namespace {

// The two views handed out by InstallNetMatchViews; each call reads the current net control
// afresh, so they hold no session state of their own apart from the select records cached below.
ContextNetInputLink g_link;
NetCtrlSelectView g_selectView;

NetCtrl* Ctrl() { return GetNetCtrl(); }

// A payload entry past the end reads as 0, so a short or empty message still reaches the wire with
// zeros in the missing places.
int32_t Arg(const std::vector<int32_t>& payload, size_t i) { return i < payload.size() ? payload[i] : 0; }

}  // namespace

// Without a signal object this does nothing, and the stall and hold queries below answer false, as
// offline play does.
void ContextNetInputLink::CheckRemoteInput() {
  if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->CheckRemoteInput();
}

bool ContextNetInputLink::IsStalled() const {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr && signal->stalled != 0;
}

bool ContextNetInputLink::IsHeld() const {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr && signal->inputSuppressed != 0;
}

int ContextNetInputLink::GetBattleRole() const {
  const NetCtrl* ctrl = Ctrl();
  return ctrl != nullptr ? ctrl->GetBattleRole() : NETCTRL_BTLROLE_NONE;
}

int ContextNetInputLink::SendLocalInput(int side, uint32_t buttons, uint32_t extra) {
  NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr ? signal->SendLocalInput(side, buttons, extra) : 0;
}

// Only players 0 and 1 are read; any other player, or no control, gives a default-constructed
// input.
NetPadInput ContextNetInputLink::GetFrameInput(int player) {
  NetPadInput in;
  NetCtrl* ctrl = Ctrl();
  if (ctrl == nullptr || (player != 0 && player != 1)) return in;
  NetInputRecord record;
  ctrl->GetFrameInput(&record, player);
  in.buttons = record.buttons;
  // The record's extra word packs four bytes, low to high: direction, lever 2, lever 3, spare; for
  // example 0x00030201 gives direction 1, lever 2 direction 2, lever 3 direction 3 and spare 0.
  in.direction = static_cast<uint8_t>(record.extra);
  in.lever2Direction = static_cast<uint8_t>(record.extra >> 8);
  in.lever3Direction = static_cast<uint8_t>(record.extra >> 16);
  in.spare = static_cast<uint8_t>(record.extra >> 24);
  return in;
}

void ContextNetInputLink::SendInputUpdates(int force) {
  if (NetCtrl* ctrl = Ctrl()) ctrl->SendInputUpdates(force);
}

void ContextNetInputLink::AdvanceFrame() {
  // The battle frame is advanced here directly on the control's battle state.
  if (NetCtrl* ctrl = Ctrl()) ++ctrl->battle.battleFrame;
}

NetSelectViewRecord SelectViewRecordOf(const NetSelectRecord& r, int (*cellCharacter)(int cell)) {
  NetSelectViewRecord v;
  v.cell = r.character;
  v.characterDecided = r.characterDecided;
  // The character stays -1 until the side has decided, or when no cell-to-character function is
  // given; the cell itself is always copied.
  v.character = r.characterDecided != 0 && cellCharacter != nullptr ? cellCharacter(r.character) : -1;
  v.type = r.colour;
  v.typeDecided = r.colourDecided;
  v.colour = r.style;
  v.randomColour = r.phase;
  v.colourDecided = r.styleDecided;
  return v;
}

const NetSelectViewRecord& NetCtrlSelectView::SelectRecord(int side) {
  // Any side other than 1 reads side 0; the record is rebuilt on every call and kept in records_,
  // so the returned reference holds until the next call for that side.
  const int s = side == 1 ? 1 : 0;
  const NetCtrl* ctrl = Ctrl();
  records_[s] = ctrl != nullptr ? SelectViewRecordOf(ctrl->battle.select[s], RosterCellCharacter)
                                : NetSelectViewRecord{};
  return records_[s];
}

int32_t NetCtrlSelectView::StageWord() {
  const NetCtrl* ctrl = Ctrl();
  return ctrl != nullptr ? ctrl->battle.settings.stage : 0;
}

uint8_t NetCtrlSelectView::SettingsFixed() {
  const NetCtrl* ctrl = Ctrl();
  return ctrl != nullptr ? ctrl->battle.settings.stageDecided : 0;
}

int NetCtrlSelectView::SyncStageStep(int) {
  NetCtrl* ctrl = Ctrl();
  // The step argument is not passed on; with no control the answer is 1.
  return ctrl != nullptr ? ctrl->SyncStageStep() : 1;
}

void NetCtrlSelectView::Send(int type, std::vector<int32_t> p) {
  NetCtrl* ctrl = Ctrl();
  if (ctrl == nullptr) return;
  // For the side-based messages payload[0] is the side; the two stage messages below read
  // payload[0] as the stage instead.
  const int side = Arg(p, 0);
  switch (type) {
    case kNetMsgCursor:
      ctrl->SendSelectCursor(side, Arg(p, 1));
      break;
    case kNetMsgCharacter:
      ctrl->SendSelectDecide(side, Arg(p, 1));
      break;
    case kNetMsgType:
      ctrl->SendColorCursor(side, Arg(p, 1));
      break;
    case kNetMsgTypeDecided:
      ctrl->SendColorDecide(side, Arg(p, 1));
      break;
    case kNetMsgColourCursor:
      // The colour cursor carries two values after the side, the random flag and the colour, in
      // that order.
      ctrl->SendStyleCursor(side, Arg(p, 1), Arg(p, 2));
      break;
    case kNetMsgColourDecided:
      ctrl->SendStyleDecide(side, Arg(p, 1));
      break;
    case kNetMsgStageMove:
      ctrl->SendStageCursor(Arg(p, 0));
      break;
    case kNetMsgStageDecided:
      ctrl->SendStageDecide(Arg(p, 0));
      break;
    default:
      // Message types not in the table are dropped without sending anything.
      break;
  }
}

void NetCtrlSelectView::ResetMatchSides() { ResetNetMatchSides(); }

void NetCtrlSelectView::FillRankRecordsFromRoom() {
  if (NetCtrl* ctrl = GetNetCtrl()) FillRankRecordsFromRoomMembers(*ctrl);
}

void NetCtrlSelectView::SetMatchSideCharacter(int side, int32_t character) {
  // Sides other than 0 and 1 are ignored.
  if (side == 0 || side == 1) GetNetMatchSide(side).character = character;
}

void InstallNetMatchViews() {
  SetNetInputLink(&g_link);
  SetNetSelectView(&g_selectView);
  // What a guest takes of the host's choices must be on the select's own lists before any scene
  // reads it: the record's character byte is the roster cell, its colour byte the select's type,
  // its style byte the select's colour (see the mapping above); the stage indexes the stage list.
  OnlineSeams& seams = GetOnlineSeams();
  // The bounds are half-open: a cell of kRosterCells or a type of kStyleCount is already rejected.
  seams.validChoice = [](int cell, int type, int colour) {
    return cell >= 0 && cell < kRosterCells && type >= 0 && type < kStyleCount && colour >= 0 &&
           colour < kColourCount;
  };
  seams.validStage = [](int stage) { return stage >= 0 && stage < kStageListSize; };
  // Online both members play the room's rules: its round count and timer byte.
  g_MatchRuleHooks.netRoundsToWin = [] {
    const NetCtrl* ctrl = Ctrl();
    // With no control the offline defaults apply: 2 rounds to win and timer byte 0.
    return ctrl != nullptr ? static_cast<int32_t>(ctrl->session.room.rounds) : int32_t{2};
  };
  g_MatchRuleHooks.netTimerSpeed = [] {
    const NetCtrl* ctrl = Ctrl();
    return ctrl != nullptr ? static_cast<int32_t>(ctrl->session.room.roundTime) : int32_t{0};
  };
}
