// Character and stage select: the battlers' senders, the host's setups, the host's decide-once
// handlers and the guests' answers.
//
// Who may send each message and at which step the host takes a decision are rows of the
// authority table (net_authority.cpp); the handlers here act on what passed it.
#include "online/select_sync.h"

#include <cstring>
#include <utility>

#include "app/lib_debug.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_random.h"
#include "online/online_seams.h"
#include "online/qz_application.h"
#include "online/room_membership.h"

namespace select_sync {
namespace {

// Sets a bit in the first signal word. Earlier bits stay set, so several changes in one frame end
// in one raised flag.
void Raise0(uint32_t bit) { GetNetCtrlSignal()->signal[0] |= bit; }

// With no choice check installed in the seams, every record passes. Otherwise the character,
// colour and style must all pass together.
bool RecordValid(const NetSelectRecord& r) {
  const auto& valid = GetOnlineSeams().validChoice;
  return !valid || valid(r.character, r.colour, r.style);
}

// Where the local member's choices go: the host's record (the loopback for the host itself).
const NetAddress* HostOf(const NetCtrl& ctrl) {
  // Null until both the local member and the host are known; every sender then returns 0 without
  // sending anything.
  if (ctrl.session.local == nullptr || ctrl.session.host == nullptr) return nullptr;
  return &ctrl.session.host->address;
}

// One-shot send for cursor moves. A lost cursor is not repeated, and the return value is whatever
// PostNetBody gives back, or 0 without a host.
template <class Body>
int PostToHost(const NetCtrl& ctrl, uint16_t type, const Body& body) {
  const NetAddress* host = HostOf(ctrl);
  return host != nullptr ? PostNetBody(type, body, *host) : 0;
}

// Decisions go into the host resend slot and keep repeating until an answer arrives.
// OnRecordsAnswer or OnSettingsAnswer then disarms that slot. A second decision made before that
// replaces the one still armed. Returns 1 once armed.
template <class Body>
int DecideToHost(const NetCtrl& ctrl, uint16_t type, const Body& body) {
  const NetAddress* host = HostOf(ctrl);
  if (host == nullptr) return 0;
  ArmNetBody(kNetHostSlot, type, body, *host);
  return 1;
}

// Keeps the low 8 bits only; for example 300 becomes 44.
uint8_t U8(int v) { return static_cast<uint8_t>(v); }

// The seeds of a battle: the generator's draw mixed with the timer, so two rooms started from
// one generator state still differ.
uint32_t DrawSeed() {
  // Each call draws anew, so the three seeds of one setup differ from each other even within the
  // same millisecond.
  QZWin_HQTimer timer;
  return DrawRandom32() ^ static_cast<uint32_t>(timer.Milliseconds());
}

// Arms the setup in the resend slot of every connected member but the host; late watchers only
// when `toLateWatchers`.
template <class Body>
void ArmSetup(NetCtrl& ctrl, uint16_t type, const Body& body, bool toLateWatchers) {
  // The message is built once and the same bytes are armed in each member's own slot. A build that
  // fails (0 bytes) arms nothing. The local member and unconnected records are skipped.
  std::array<uint8_t, kNetMsgMaxBytes> bytes;
  const size_t n = BuildNetMessage(type, body, bytes);
  if (n == 0) return;
  for (const NetPeer& p : ctrl.session.peers) {
    if (!p.IsConnected() || &p == ctrl.session.local) continue;
    if (!toLateWatchers && (p.status.flags & kNetPeerLateWatcher) != 0) continue;
    SetResendSlot(p.index, std::span<const uint8_t>(bytes.data(), n), p.address);
  }
}

// ---- Guests: the setups ----

void RequestStepAndAck(NetCtrl& ctrl, uint16_t step, const NetMsgSender& sender) {
  // The requested step is stored truncated to a byte. The acknowledgement always carries the step
  // and goes back to the sender, which is the host.
  if (ctrl.session.local != nullptr) ctrl.session.local->stepRequest = static_cast<uint8_t>(step);
  PostNetBody(kNetMsgSetupAck, NetMsgWordValue{step}, sender.address);
}

// The room settings are checked first, then the table. A failure in either leaves the room, and
// nothing of the message is kept. Only after both pass are the settings and the third seed taken.
// This also sets the select-setup flag and the battle-road mark before asking for step 2.
void OnSetupSelect(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgSetupSelect>(m.body);
  if (!StageChoiceValid(b.settings)) return RefuseHostChoice();
  if (!TakeHostTable(ctrl, sender.address.userId, b.word, b.table, sender.address)) return;
  ctrl.battle.settings = b.settings;
  ctrl.battle.seed3 = b.seed3;
  GetNetCtrlSignal()->selectSetupSeen = 1;
  ctrl.session.onBattleRoad = true;
  RequestStepAndAck(ctrl, 2, sender);
}

// The stage setup carries only the two select records, so the guest's battle settings stay as the
// select setup left them. Asks for step 3.
void OnSetupStage(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgRoomStateSelect>(m.body);
  if (!SelectChoicesValid(b.select)) return RefuseHostChoice();
  if (!TakeHostTable(ctrl, sender.address.userId, b.word, b.table, sender.address)) return;
  ctrl.battle.select[0] = b.select[0];
  ctrl.battle.select[1] = b.select[1];
  RequestStepAndAck(ctrl, 3, sender);
}

// The battle setup carries everything, so both the select records and the stage settings must pass
// before the table is taken. Asks for step 4.
void OnSetupBattle(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgRoomStateBattle>(m.body);
  if (!SelectChoicesValid(b.select) || !StageChoiceValid(b.settings)) return RefuseHostChoice();
  if (!TakeHostTable(ctrl, sender.address.userId, b.word, b.table, sender.address)) return;
  ctrl.battle.settings = b.settings;
  ctrl.battle.seed3 = b.seed3;
  ctrl.battle.select[0] = b.select[0];
  ctrl.battle.select[1] = b.select[1];
  RequestStepAndAck(ctrl, 4, sender);
}

// The decoder passes steps 2 to 4 only.
void OnSetupStep(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  // The step of the message is acknowledged as sent. Nothing else changes on the guest.
  RequestStepAndAck(ctrl, std::get<NetMsgWordValue>(m.body).value, sender);
}

// Host: the table takes an acknowledgement only for the setup armed in that member's slot.
void OnSetupAck(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  // Writes the acknowledged step into that member's status and stops repeating its setup.
  ctrl.session.peers[sender.member].status.step = std::get<NetMsgWordValue>(m.body).value;
  DisarmResendSlot(sender.member);
}

// ---- Host: the battlers' choices ----

void AnswerRecords(NetCtrl& ctrl, uint16_t type, int side, const NetMsgSender& sender) {
  // Both sides' records go back, not only the sender's. The side byte tells the receiver which
  // decision this answer is for.
  NetMsgSelectState state;
  state.select[0] = ctrl.battle.select[0];
  state.select[1] = ctrl.battle.select[1];
  state.side = U8(side);
  PostNetBody(type, state, sender.address);
}

// The answer carries the whole battle settings and the third seed, as the stage was kept.
void AnswerSettings(NetCtrl& ctrl, uint16_t type, const NetMsgSender& sender) {
  PostNetBody(type, NetMsgStageSettings{ctrl.battle.settings, ctrl.battle.seed3}, sender.address);
}

// A choice of one side: unless `decided` is set already, `apply` moves the record (and a decision
// sets `decided`); the record is kept when its choices are in the lists. True when kept.
template <class Apply>
bool Choose(NetCtrl& ctrl, int side, uint8_t NetSelectRecord::*decided, bool decide, Apply apply) {
  // Works on a copy, so a choice that fails the check leaves the stored record as it was. Once the
  // decided byte is set, later cursors and repeated decisions for that side return false and
  // change nothing.
  NetSelectRecord r = ctrl.battle.select[side];
  if (r.*decided != 0) return false;
  apply(r);
  if (decide) r.*decided = 1;
  if (!RecordValid(r)) return false;
  ctrl.battle.select[side] = r;
  return true;
}

// True only when both sides have set the given decided byte.
bool BothDecided(const NetCtrl& ctrl, uint8_t NetSelectRecord::*decided) {
  return ctrl.battle.select[0].*decided != 0 && ctrl.battle.select[1].*decided != 0;
}

// A cursor moves the character, phase and afterStyle fields but leaves the style and the decided
// byte alone.
void OnSelectCursor(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  const auto& b = std::get<NetMsgSelectCursor>(m.body);
  if (Choose(ctrl, b.side, &NetSelectRecord::characterDecided, false, [&](NetSelectRecord& r) {
        r.character = b.character;
        r.phase = b.phase;
        r.afterStyle = b.afterStyle;
      }))
    Raise0(kNetSig0RoomStateChanged);
}

// Names bypass Choose: they are copied even after a decision, and no choice check applies to them.
void OnSelectName(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  const auto& b = std::get<NetMsgSelectName>(m.body);
  NetSelectRecord& r = ctrl.battle.select[b.side];
  std::memcpy(r.name16, b.name16, sizeof r.name16);
  std::memcpy(r.name8, b.name8, sizeof r.name8);
  Raise0(kNetSig0RoomStateChanged);
}

// A rejected or repeated decision returns before the answer, so only the first valid decision of a
// side is answered.
void OnSelectDecide(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgSelectDecide>(m.body);
  if (!Choose(ctrl, b.side, &NetSelectRecord::characterDecided, true, [&](NetSelectRecord& r) {
        r.character = b.character;
        r.style = b.style;
        r.phase = b.phase;
        r.afterStyle = b.afterStyle;
      }))
    return;
  // When this decision completes both sides, no room-state change is raised here.
  if (!BothDecided(ctrl, &NetSelectRecord::characterDecided)) Raise0(kNetSig0RoomStateChanged);
  AnswerRecords(ctrl, kNetMsgSelectState, b.side, sender);
}

// The colour cursor is dropped once that side's colour is decided.
void OnColorCursor(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  const auto& b = std::get<NetMsgSideValue>(m.body);
  if (Choose(ctrl, b.side, &NetSelectRecord::colourDecided, false,
             [&](NetSelectRecord& r) { r.colour = b.value; }))
    Raise0(kNetSig0RoomStateChanged);
}

// Unlike the character decision, a colour decision always raises a room-state change, even when
// both sides have now decided.
void OnColorDecide(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgSideValue>(m.body);
  if (!Choose(ctrl, b.side, &NetSelectRecord::colourDecided, true,
              [&](NetSelectRecord& r) { r.colour = b.value; }))
    return;
  Raise0(kNetSig0RoomStateChanged);
  AnswerRecords(ctrl, kNetMsgColorState, b.side, sender);
}

// The style cursor sets the style and phase, and is dropped once the style is decided.
void OnStyleCursor(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  const auto& b = std::get<NetMsgStyleCursor>(m.body);
  if (Choose(ctrl, b.side, &NetSelectRecord::styleDecided, false, [&](NetSelectRecord& r) {
        r.style = b.style;
        r.phase = b.phase;
      }))
    Raise0(kNetSig0RoomStateChanged);
}

// The answer is sent to the deciding member in both branches, after the stage setup has been
// armed.
void OnStyleDecide(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  const auto& b = std::get<NetMsgSideValue>(m.body);
  if (!Choose(ctrl, b.side, &NetSelectRecord::styleDecided, true,
              [&](NetSelectRecord& r) { r.style = b.value; }))
    return;
  // The second style decision ends character select: the stage setup goes out instead of a
  // room state.
  if (BothDecided(ctrl, &NetSelectRecord::styleDecided))
    ctrl.BroadcastStageSetup();
  else
    Raise0(kNetSig0RoomStateChanged);
  AnswerRecords(ctrl, kNetMsgStyleState, b.side, sender);
}

// The stage, its extra word and the decided byte are changed on a copy. Only the stage is checked
// before the copy replaces the settings.
bool KeepStage(NetCtrl& ctrl, uint16_t stage, uint16_t stageExtra, uint8_t decided) {
  NetBattleSettings s = ctrl.battle.settings;
  s.stage = stage;
  s.stageExtra = stageExtra;
  s.stageDecided = decided;
  if (!StageChoiceValid(s)) return false;
  ctrl.battle.settings = s;
  return true;
}

// The stage of a stage message: 36 and 37 carry the stage alone, 27 and 28 its extra word too.
std::pair<uint16_t, uint16_t> StageOf(const NetCtrl& ctrl, const NetMessage& m) {
  // For the plain messages the extra word stays as currently stored; for example, a cursor to
  // stage 5 keeps whatever extra word the last extended message set.
  if (const auto* ex = std::get_if<NetMsgStageEx>(&m.body)) return {ex->stage, ex->stageExtra};
  return {std::get<NetMsgWordValue>(m.body).value, ctrl.battle.settings.stageExtra};
}

// A cursor always keeps the decided byte at 0, so the stage can still be decided later.
void OnStageCursor(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  if (ctrl.battle.settings.stageDecided != 0) return;
  const auto [stage, extra] = StageOf(ctrl, m);
  if (KeepStage(ctrl, stage, extra, 0)) Raise0(kNetSig0RoomStateChanged);
}

// The extended decision leaves the decided byte at 0: a repeat sets the stage again.
void OnStageDecide(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender& sender) {
  // Each accepted decision arms the battle setup for the members. The deciding member is then
  // answered with the settings message of its own kind (extended or plain).
  if (ctrl.battle.settings.stageDecided != 0) return;
  const bool extended = m.type == kNetMsgStageDecideEx;
  const auto [stage, extra] = StageOf(ctrl, m);
  if (!KeepStage(ctrl, stage, extra, extended ? 0 : 1)) return;
  ctrl.BroadcastBattleSetup();
  AnswerSettings(ctrl, extended ? kNetMsgStageSettingsEx : kNetMsgStageSettings, sender);
}

// ---- Answers (a guest takes them; every receiver stops repeating its decision) ----

void OnRecordsAnswer(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  // The slot is disarmed before the guest check, so a host answering its own loopback decision
  // also stops repeating it.
  DisarmResendSlot(kNetHostSlot);
  if (ctrl.IsGuest() == 0) return;
  const auto& b = std::get<NetMsgSelectState>(m.body);
  // The select records are only taken when both pass the choice check; otherwise the guest leaves
  // the room.
  if (!SelectChoicesValid(b.select)) return RefuseHostChoice();
  ctrl.battle.select[0] = b.select[0];
  ctrl.battle.select[1] = b.select[1];
}

void OnSettingsAnswer(NetCtrl& ctrl, const NetMessage& m, const NetMsgSender&) {
  // As with record answers, disarming comes first; only a guest then takes the settings and the
  // third seed.
  DisarmResendSlot(kNetHostSlot);
  if (ctrl.IsGuest() == 0) return;
  const auto& b = std::get<NetMsgStageSettings>(m.body);
  if (!StageChoiceValid(b.settings)) return RefuseHostChoice();
  ctrl.battle.settings = b.settings;
  ctrl.battle.seed3 = b.seed3;
}

// The three state answers share one handler, as do the two settings answers. The plain and
// extended stage messages share the cursor and decide handlers.
constexpr NetCtrlHandlerRow kHandlers[] = {
    {kNetMsgSetupSelect, OnSetupSelect},      {kNetMsgSetupStage, OnSetupStage},
    {kNetMsgSetupBattle, OnSetupBattle},      {kNetMsgSetupAck, OnSetupAck},
    {kNetMsgSetupStep, OnSetupStep},          {kNetMsgSelectCursor, OnSelectCursor},
    {kNetMsgSelectName, OnSelectName},        {kNetMsgSelectDecide, OnSelectDecide},
    {kNetMsgSelectState, OnRecordsAnswer},    {kNetMsgStageCursorEx, OnStageCursor},
    {kNetMsgStageDecideEx, OnStageDecide},    {kNetMsgStageSettingsEx, OnSettingsAnswer},
    {kNetMsgColorCursor, OnColorCursor},      {kNetMsgColorDecide, OnColorDecide},
    {kNetMsgColorState, OnRecordsAnswer},     {kNetMsgStyleCursor, OnStyleCursor},
    {kNetMsgStyleDecide, OnStyleDecide},      {kNetMsgStyleState, OnRecordsAnswer},
    {kNetMsgStageCursor, OnStageCursor},      {kNetMsgStageDecide, OnStageDecide},
    {kNetMsgStageSettings, OnSettingsAnswer},
};

}  // namespace
}  // namespace select_sync

using namespace select_sync;

bool SelectChoicesValid(const NetSelectRecord (&select)[kNetSides]) {
  return RecordValid(select[0]) && RecordValid(select[1]);
}

bool StageChoiceValid(const NetBattleSettings& settings) {
  const auto& valid = GetOnlineSeams().validStage;
  // Only the stage index is checked. Without a stage check in the seams, every stage passes.
  return !valid || valid(settings.stage);
}

void RefuseHostChoice() {
  DebugPrint("select: the host sent a choice outside the loaded lists; leaving the room\n");
  // The error code set here is what the session server reports after the leave.
  LeaveRoomWithError(kNetErrorBadChoice);
}

void InstallSelectHandlers(NetCtrl& ctrl) { InstallNetCtrlHandlers(ctrl, kHandlers); }

// Each lambda keeps a reference to ctrl, so the control must outlive the handlers installed in its
// dispatcher.
void InstallNetCtrlHandlers(NetCtrl& ctrl, std::span<const NetCtrlHandlerRow> rows) {
  for (const NetCtrlHandlerRow& row : rows) {
    const auto handler = row.handler;
    ctrl.dispatcher.SetHandler(row.type, [&ctrl, handler](const NetMessage& m, const NetMsgSender& sender) {
      handler(ctrl, m, sender);
    });
  }
}

bool TakeHostTable(NetCtrl& ctrl, uint64_t senderUserId, const NetSessionWord& word,
                   const NetMsgMemberTable& table, const NetAddress& hostAddress) {
  // No room settings are passed, so only the member table and the session word are checked here. A
  // failure leaves the room, and nothing is kept.
  const NetRoomTableCheck check = CheckRoomTable(nullptr, word, table, senderUserId, ctrl.cardInfo.userId);
  if (check != NetRoomTableCheck::kOk) {
    RefuseRoomTable(check);
    return false;
  }
  ctrl.session.word = word;
  // The word is kept before the table is applied, with the sender's address as the host's.
  ctrl.ApplyPeerTable(table.pub, table.status, hostAddress);
  return true;
}

void LeaveRoomWithError(uint32_t errorCode) {
  // A refused table or choice during a leave already under way only overwrites the error code.
  GAME_CNetworkServer* server = GetContextNetworkServer();
  // The leave order clears the error code, so the code is written after it. A leave already
  // under way is not ordered again.
  if (GetNetCtrl()->session.phase != kNetPhaseClosing) server->OrderLeaveSessionEx();
  server->errorCode = errorCode;
}

// ---- Senders ----

int NetCtrl::SendSelectCursor(int side, int character) {
  // Only the side and character are filled; the other fields go as 0. The host's cursor handler
  // therefore writes 0 into the phase and afterStyle.
  return PostToHost(*this, kNetMsgSelectCursor, NetMsgSelectCursor{U8(side), U8(character), 0, 0});
}

int NetCtrl::SendSelectDecide(int side, int character) {
  return DecideToHost(*this, kNetMsgSelectDecide, NetMsgSelectDecide{U8(side), U8(character), 0, 0, 0, 0});
}

int NetCtrl::SendColorCursor(int side, int colour) {
  return PostToHost(*this, kNetMsgColorCursor, NetMsgSideValue{U8(side), U8(colour)});
}

int NetCtrl::SendColorDecide(int side, int colour) {
  return DecideToHost(*this, kNetMsgColorDecide, NetMsgSideValue{U8(side), U8(colour)});
}

// The arguments arrive as phase, then style, but the body puts the style first.
int NetCtrl::SendStyleCursor(int side, int phase, int style) {
  return PostToHost(*this, kNetMsgStyleCursor, NetMsgStyleCursor{U8(side), U8(style), U8(phase), 0});
}

int NetCtrl::SendStyleDecide(int side, int style) {
  return DecideToHost(*this, kNetMsgStyleDecide, NetMsgSideValue{U8(side), U8(style)});
}

// The stage is an 8-bit index sent as a u16.
int NetCtrl::SendStageCursor(int stage) {
  // Stages above 255 wrap; for example, 256 is sent as stage 0.
  return PostToHost(*this, kNetMsgStageCursor, NetMsgWordValue{U8(stage)});
}

int NetCtrl::SendStageDecide(int stage) {
  return DecideToHost(*this, kNetMsgStageDecide, NetMsgWordValue{U8(stage)});
}

int NetCtrl::IsSelectDone(int side) const {
  // A side other than 0 or 1 gives 0. Phase 1 of the side's record counts as done.
  return (side == 0 || side == 1) && battle.select[side].phase == 1 ? 1 : 0;
}

// ---- Host broadcasts ----

int NetCtrl::BroadcastSelectSetup() {
  // Guests get 0 and nothing changes.
  if (IsHost() == 0) return 0;
  // A battle's road begins: what members without a seat held of it is counted anew.
  seatlessHold = {};
  // New seeds are drawn for each road, and the stage choice is reset to undecided stage 0 with no
  // extra word. The select records are sent as they stand.
  battle.settings.seed1 = DrawSeed();
  battle.settings.seed2 = DrawSeed();
  battle.seed3 = DrawSeed();
  battle.settings.stageDecided = 0;
  battle.settings.stage = 0;
  battle.settings.stageExtra = 0;
  NetMsgSetupSelect setup;
  setup.word = session.word;
  setup.table = MemberTableOf(session);
  setup.settings = battle.settings;
  setup.seed3 = battle.seed3;
  // Late watchers get this setup as well, unlike the stage and battle setups.
  ArmSetup(*this, kNetMsgSetupSelect, setup, true);
  // The host marks the select setup as seen itself; guests mark it when they take the setup.
  GetNetCtrlSignal()->selectSetupSeen = 1;
  matchGivenUp = false;  // a new road
  return 1;
}

int NetCtrl::BroadcastStageSetup() {
  if (IsHost() == 0) return 0;
  // Built from the full room state, then cut down to the word, the table and the two select
  // records.
  const NetMsgRoomStateBattle full = FullRoomState(*this);
  ArmSetup(*this, kNetMsgSetupStage,
           NetMsgRoomStateSelect{full.word, full.table, {full.select[0], full.select[1]}}, false);
  return 1;
}

int NetCtrl::BroadcastBattleSetup() {
  if (IsHost() == 0) return 0;
  // Guests only take this setup when its records and stage pass their checks, so a host must arm
  // only kept choices.
  ArmSetup(*this, kNetMsgSetupBattle, FullRoomState(*this), false);
  return 1;
}

NetMsgRoomStateBattle FullRoomState(const NetCtrl& ctrl) {
  // A snapshot of the current control; the members' tables are taken as MemberTableOf gives them.
  NetMsgRoomStateBattle full;
  full.word = ctrl.session.word;
  full.table = MemberTableOf(ctrl.session);
  full.settings = ctrl.battle.settings;
  full.seed3 = ctrl.battle.seed3;
  full.select[0] = ctrl.battle.select[0];
  full.select[1] = ctrl.battle.select[1];
  return full;
}
