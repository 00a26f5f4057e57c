// The player room.
#include "netmode/net_seq_player_room.h"

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "Sound/soundproc.h"
#include "app/input/app_joystick.h"
#include "app/lib_debug.h"
#include "battle/battle_records.h"
#include "netmode/steam_network_manager.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"

namespace net_seq_player_room {
namespace {
constexpr int kMsgHostSilent = 29;
constexpr int kMsgKicked = 30;
constexpr int kMsgRoomGone = 31;
constexpr int kMsgLeave = 49;
constexpr int kMsgClose = 50;
constexpr int kMsgKick = 51;
constexpr int kMsgTrain = 52;
constexpr int kFadePriority = 811;

// True only when a local peer exists and carries the battler flag, meaning the local player holds
// one of the two seats.
bool LocalHasSeat(const NetCtrl& ctrl) {
  return ctrl.session.local != nullptr && (ctrl.session.local->status.flags & kNetPeerBattler) != 0;
}

// Turns a battler pointer into its peer index, with -1 for an empty seat, so that TakeChanges can
// compare seats as plain integers.
int32_t IndexOf(const NetPeer* p) { return p != nullptr ? p->index : -1; }

// The message window was closed, and not by NO or a cancel.
bool AnsweredYes(const SteamNetworkManager& m) { return m.MessageClosed() && m.messageWindow.declined == 0; }
}  // namespace
}  // namespace net_seq_player_room

namespace nspr = net_seq_player_room;

// Each right comes from three facts: host or guest, seated or not, and the member count. Example:
// a host alone (1 member) gets train and close but not ready, so decide asks about training. The
// same host, seated, with 3 members gets ready and pass, and gets kick once a row past slot 0 is
// selected. With no local peer, every right stays false.
RoomRights GetRoomRights(const NetCtrl& ctrl, int32_t selectedMember) {
  RoomRights r;
  if (ctrl.session.local == nullptr) return r;
  const bool host = ctrl.IsHost() != 0;
  const bool seat = nspr::LocalHasSeat(ctrl);
  const int members = ctrl.session.word.memberCount;
  r.train = host && members < 2;
  // Ready excludes train, so the two never hold together and decide in Interact does only one of
  // them.
  r.ready = seat && !r.train;
  // SelectedMember also returns 0 when no row is selected, so excluding slot 0 keeps an empty
  // selection from offering KICK.
  r.kick = host && selectedMember != 0;
  r.pass = seat && members > 2;
  r.close = host;
  r.leave = !host;
  return r;
}

// Back to the unstarted state: both popups are destroyed and the fade and screen menu are cleared,
// so Draw does nothing until Start sets state again.
void CSteamNetSeqPlayerRoom::Reset() {
  state = 0;
  result = kRoomIdle;
  outcome = 0;
  roomPopup.reset();
  messagePopup.reset();
  window = nullptr;
  fade = NetScreenFade{};
  menu.Reset();
  step = 0;
}

// Every field is compared with its kept copy and then overwritten, even after a change has been
// found, so one call refreshes the whole snapshot. Example: a member disconnecting flips
// seatEmpty[i] from 0 to 1, and the call returns true once; the next frame it returns false.
bool CSteamNetSeqPlayerRoom::TakeChanges(const NetCtrl& ctrl) {
  const NetSession& s = ctrl.session;
  bool changed = false;
  auto take = [&changed](int32_t& kept, int32_t now) {
    if (kept != now) changed = true;
    kept = now;
  };
  take(sideReady[0], s.SideReadyShown(0) ? 1 : 0);
  take(sideReady[1], s.SideReadyShown(1) ? 1 : 0);
  take(battlerIndex[0], nspr::IndexOf(s.battler[0]));
  take(battlerIndex[1], nspr::IndexOf(s.battler[1]));
  for (int i = 0; i < kNetMaxPeers; ++i) take(seatEmpty[i], s.peers[i].IsConnected() ? 0 : 1);
  return changed;
}

void CSteamNetSeqPlayerRoom::Start(CInformationWindow* w) {
  LogNetSeqStart("CSteamNetSeqPlayerRoom");
  state = kEnter;
  result = kRoomIdle;
  outcome = 0;
  // The snapshot is taken before the first StepRoom, so the state already present on entry does
  // not play the change sound.
  if (const NetCtrl* ctrl = GetNetCtrl()) TakeChanges(*ctrl);
  menu.help = w;
  // The window stays off its direct texts until Interact's idle branch sets directFlag again.
  if (w != nullptr) w->directFlag = 0;
  menu.Show();
  window = w;
  // Restarted here and again in Finish, so the kClosing wait is measured from the moment the room
  // is left.
  uploadWait.Restart();
}

void CSteamNetSeqPlayerRoom::End() {
  state = 0;
  result = kRoomIdle;
  // The window goes back to its keys for the next screen.
  if (window != nullptr) window->SetDirectTexts("", "", 0);
  menu.help = nullptr;
  menu.Clear();
  roomPopup.reset();
  messagePopup.reset();
  window = nullptr;
}

// State 0 (before Start or after End) draws nothing. The fade covers the full 640x480 area over
// the menu, and the popups are drawn last so they stay on top.
void CSteamNetSeqPlayerRoom::Draw() {
  if (state == 0) return;
  menu.Draw(1);
  if (fade.active != 0) {
    // Packs the fade's current alpha with its colour as ARGB; alpha 128 on a black fade gives
    // 0x80000000.
    const uint32_t colour = static_cast<uint32_t>(fade.Alpha() & 0xFF) << 24 |
                            static_cast<uint32_t>(fade.red) << 16 | static_cast<uint32_t>(fade.green) << 8 |
                            static_cast<uint32_t>(fade.blue);
    DrawRect(nullptr, 0, 0, 640, 480, colour, colour, colour, colour, nspr::kFadePriority);
  }
  if (roomPopup != nullptr) roomPopup->Draw();
  if (messagePopup != nullptr) messagePopup->Draw();
}

// Any open question or popup is abandoned without its answer being acted on, and the room drops
// back to idle.
void CSteamNetSeqPlayerRoom::ClosePopups() {
  result = kRoomIdle;
  GetSteamNetworkManager().CloseNetMessage();
  roomPopup.reset();
  messagePopup.reset();
}

// Leaves the room with `next` as the outcome. The screen is asked to close, and Update's kClosing
// branch then waits for both the upload wait and the closed menu before reaching kDone.
void CSteamNetSeqPlayerRoom::Finish(int32_t next) {
  ClosePopups();
  outcome = next;
  state = kClosing;
  uploadWait.Restart();
  menu.RequestClose();
  GetSteamNetworkManager().CloseNetMessage();
}

void CSteamNetSeqPlayerRoom::Update() {
  // Only the buttons pressed this frame; with no joystick this stays 0, so nothing is chosen.
  uint32_t pressed = 0;
  if (g_AppJoystick != nullptr) g_AppJoystick->menuBank[g_MainSide & 3].GetButtonMasks(&pressed, nullptr);
  // The row cursor moves only while no popup or question is up, so a direction given to a popup
  // does not also move the rows.
  if (result == kRoomIdle) menu.Update();
  SteamNetworkManager& m = GetSteamNetworkManager();
  switch (state) {
    case kEnter:
      // kEnter lasts one frame and clears the room signals before the first StepRoom reads them.
      if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->ResetForRoom();
      result = kRoomIdle;
      state = kRoom;
      break;
    case kRoom:
      StepRoom(pressed);
      break;
    case kEnding:
      // Waits for the player to close the kicked or room-gone message, then leaves for the top.
      if (m.MessageClosed()) Finish(kBackToTop);
      break;
    case kClosing:
      // A guest's leave hands its card to storage at once: the room is done once that upload
      // is over (or has been waited for long enough) and the screen has closed.
      if (const bool uploaded = uploadWait.Over("player room");
          uploaded && menu.state == CMenuManagerBase::kClosed)
        state = kDone;
      break;
    case kFading:
      // The training outcome is set only when Step reports the fade finished; an inactive fade
      // keeps the sequence in kFading.
      if (fade.active != 0 && fade.Step()) {
        state = kDone;
        outcome = kTraining;
      }
      break;
    default:
      break;
  }
}

// Each in-room frame first does the shared upkeep (step sync, spectator info, room hold, change
// sound, screen snapshot). It then takes the first exit that applies, in this order: kicked, host
// silently gone, session gone, match start. Local input is read only when none of these applies.
// Without a control layer or signal block the frame does nothing.
void CSteamNetSeqPlayerRoom::StepRoom(uint32_t pressed) {
  NetCtrl* ctrlPtr = GetNetCtrl();
  NetCtrlSignal* signal = GetNetCtrlSignal();
  if (ctrlPtr == nullptr || signal == nullptr) return;
  NetCtrl& ctrl = *ctrlPtr;
  SteamNetworkManager& m = GetSteamNetworkManager();
  const uint32_t word0 = signal->signal[0];
  const uint32_t word1 = signal->signal[1];

  // The member list changed: an open question or popup would act on rows that moved.
  if ((word0 & (kNetSig0MemberStateDone | kNetSig0KickDone)) != 0) {
    menu.cursor = 0;
    ClosePopups();
  }
  ctrl.AllMembersAtStep1();
  ctrl.SendSpectatorBattlerInfo();
  ctrl.UpdateRoomHold();
  if (TakeChanges(ctrl)) RequestSoundEffect(kChangeSound);
  // With the phase at none, the screen keeps the last room it took while the branches below end
  // the room.
  if (ctrl.session.phase != kNetPhaseNone) menu.TakeRoom(ctrl);

  const NetPeer* local = ctrl.session.local;
  if ((word1 & NETCTRL_SGNL_RECEIVE_KICKED) != 0) {
    m.ShowNetMessage(nspr::kMsgKicked, kNetMessageOk);
    state = kEnding;
  } else if ((word0 & kNetSig0HostSilentLeft) != 0) {
    m.ShowNetMessage(nspr::kMsgHostSilent, kNetMessageOk);
    state = kEnding;
  } else if (ctrl.session.phase == kNetPhaseNone) {
    // A kick that reached the member on its way here (its battle sequence showing a given-up
    // match) ended the session before this screen could see it.
    m.ShowNetMessage(signal->kicked != 0 ? nspr::kMsgKicked : nspr::kMsgRoomGone, kNetMessageOk);
    state = kEnding;
  } else if (ctrl.IsBattleStarted() != 0 && ctrl.SyncStep(kNetStepSelect) != 0 && local != nullptr &&
             (local->status.flags & kNetPeerLateWatcher) == 0) {
    // A member who joined while a battle ran stays here and watches the room.
    Finish(kMatch);
    // Each seated peer's name texture is rendered, with bit 0 of its flags as the first argument.
    for (const NetPeer& p : ctrl.session.peers)
      if ((p.status.flags & kNetPeerBattler) != 0) m.RenderNameTexture(p.status.flags & 1, p.pub.name);
  } else if (local != nullptr) {
    Interact(ctrl, pressed);
  }
}

void CSteamNetSeqPlayerRoom::AnswerKick(NetCtrl& ctrl) {
  // The row under the cursor now, which may not be the one KICK was chosen on: only a connected
  // member other than the host's own slot and the local player is kicked.
  const int32_t slot = menu.SelectedMember();
  const NetPeer& p = ctrl.session.peers[slot];
  if (slot == 0 || !p.IsConnected() || &p == ctrl.session.local) {
    // The refusal is only logged; no kick is sent.
    DebugPrint("player room: kick answered on slot %d, which is no member to kick; nothing done\n", slot);
    return;
  }
  ctrl.KickMember(slot);
}

void CSteamNetSeqPlayerRoom::Interact(NetCtrl& ctrl, uint32_t pressed) {
  SteamNetworkManager& m = GetSteamNetworkManager();
  // Bit 0 decides. While idle, bit 2 opens the popup and bit 1 asks to leave or close; inside the
  // popups, bit 1 or bit 2 cancels.
  const bool decide = (pressed & 1u) != 0;
  switch (result) {
    case kRoomIdle: {
      menu.roomInfo = 1;
      if (window != nullptr) window->directFlag = 1;
      // Rights are worked out afresh every idle frame from the row under the cursor.
      const RoomRights rights = GetRoomRights(ctrl, menu.SelectedMember());
      if ((pressed & 4u) != 0) {
        // The popup takes this frame's kick and pass rights, which are not checked again when KICK
        // is decided; AnswerKick therefore tests the row once more.
        roomPopup = std::make_unique<CPlayerRoomMenu>(window, rights.kick, rights.pass);
        menu.roomInfo = 0;
        if (window != nullptr) window->directFlag = 0;
        result = kRoomPopupOpen;
      } else if (decide) {
        if (rights.train) {
          m.ShowNetMessage(nspr::kMsgTrain, kNetMessageYesNo);
          result = kRoomTrainQuestion;
        } else if (rights.ready) {
          // As the session shows the own side at this moment: two presses before the host's
          // answer send ready twice. A press the host keeps while the room holds counts as ready,
          // so the next press withdraws it.
          const int side = ctrl.session.local->GetSide();
          ctrl.SendBattleReady(ctrl.session.SideReadyShown(side) ? 1 : 0);
        }
      } else if ((pressed & 2u) != 0) {
        m.ShowNetMessage(rights.close ? nspr::kMsgClose : nspr::kMsgLeave, kNetMessageYesNo);
        result = kRoomLeaveQuestion;
      }
      break;
    }
    case kRoomPopupOpen: {
      if (roomPopup == nullptr) {
        result = kRoomIdle;
        break;
      }
      // Cancel wins when both come in one frame.
      const int button = (pressed & 6u) != 0 ? kMenuButtonCancel
                         : decide            ? kMenuButtonDecide
                                             : kMenuButtonNone;
      roomPopup->Input(menu.ReadDirection(), button);
      // While the popup stays open, nothing else happens this frame.
      if (roomPopup->openState != CPauseMenu_Default::kClosed) break;
      // After a cancel Chosen is empty, and RETURN matches no branch, so both end at idle.
      const std::string chosen = roomPopup->Chosen();
      roomPopup.reset();
      result = kRoomIdle;
      if (chosen == "KICK") {
        m.ShowNetMessage(nspr::kMsgKick, kNetMessageYesNo);
        result = kRoomKickQuestion;
      } else if (chosen == "PASS") {
        const NetSessionWord& w = ctrl.session.word;
        const int side = ctrl.session.local->GetSide();
        // Checked again against the session as it is now: more than 2 non-watching members and the
        // local player on side 0 or 1.
        if (w.memberCount - w.watchMemberCount > 2 && (side == 0 || side == 1)) ctrl.SendPassSeat();
      } else if (chosen == "MESSAGE") {
        messagePopup = std::make_unique<CPlayerMessageMenu>(window);
        result = kRoomMessagePopup;
      } else if (chosen == "INVITE") {
        if (GAME_CNetworkServer* server = GetContextNetworkServer()) server->ShowInviteOverlay();
        DebugPrint("player room: invite panel for side %d\n", g_MainSide);
        result = kRoomAfterInvite;
      }
      break;
    }
    case kRoomKickQuestion:
      // Waits for the YesNo message to close; NO or a cancel goes straight back to idle.
      if (!m.MessageClosed()) break;
      if (nspr::AnsweredYes(m)) AnswerKick(ctrl);
      result = kRoomIdle;
      break;
    case kRoomLeaveQuestion:
      if (!m.MessageClosed()) break;
      result = kRoomIdle;
      if (nspr::AnsweredYes(m)) {
        // The host closes the room, a guest leaves it.
        ctrl.CloseSession();
        Finish(kBackToTop);
      }
      break;
    case kRoomMessagePopup: {
      if (messagePopup == nullptr) {
        result = kRoomIdle;
        break;
      }
      // Unlike the room popup, decide wins over cancel here when both arrive in one frame.
      const int button = decide                ? kMenuButtonDecide
                         : (pressed & 6u) != 0 ? kMenuButtonCancel
                                               : kMenuButtonNone;
      messagePopup->Input(menu.ReadDirection(), button);
      if (messagePopup->openState != CPauseMenu_Default::kClosed) break;
      // Only a decision sends, and what is sent is the position of the element under the cursor.
      if (messagePopup->Chosen()) ctrl.SendRoomMessage(messagePopup->SelectedMessage());
      messagePopup.reset();
      result = kRoomIdle;
      break;
    }
    case kRoomAfterInvite:
      result = kRoomIdle;
      break;
    case kRoomTrainQuestion:
      if (!m.MessageClosed()) break;
      result = kRoomIdle;
      if (nspr::AnsweredYes(m)) {
        // After YES, the fade runs from 0 to 255 over kFadeFrames; Update's kFading branch gives
        // the training outcome when it completes.
        ctrl.MarkReadyForNext();
        fade.Begin(0, 255, kFadeFrames, 0);
        state = kFading;
      }
      break;
    // Any unknown value drops back to idle.
    default:
      result = kRoomIdle;
      break;
  }
}
