// The rank match room.
#include "netmode/net_seq_rank_room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "Sound/soundproc.h"
#include "app/input/app_joystick.h"
#include "battle/battle_records.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_lobby_menu.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/match_steps.h"
#include "online/net_ctrl.h"

namespace net_seq_rank_room {
namespace {
// The countdown's digits, shared by every room menu; the last menu to go frees them.
TextureHandle* g_countdownDigits = nullptr;

// Draw priorities: the panel frame under its labels, the labels under their numbers, and the
// countdown above all of them.
constexpr int kFramePriority = 512;
constexpr int kLabelPriority = 513;
constexpr int kNumberPriority = 514;
constexpr int kCountdownPriority = 713;

// Draws the source rectangle (sx, sy, sw, sh) of t into the destination rectangle (x, y, w, h);
// the source is passed as floats and the colour defaults to 0xFFFFFFFF.
void Sprite(TextureHandle* t, int x, int y, int w, int h, int sx, int sy, int sw, int sh, int priority,
            uint32_t colour = 0xFFFFFFFF) {
  DrawSprite(nullptr, t, x, y, w, h, static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sw),
             static_cast<float>(sh), colour, 0, priority);
}

// A labelled value: the label, then a separator and a box under it, `w` wide.
void LabelledBox(TextureHandle* t, int x, int labelY, int labelSx, int labelSy, int labelW, int labelH,
                 int w) {
  Sprite(t, x, labelY, labelW, labelH, labelSx, labelSy, labelW, labelH, kLabelPriority);
  // The separator and the box come from 188-wide strips of the sheet and are stretched or squeezed
  // to w, so the 110-wide boxes reuse the same art.
  Sprite(t, x, labelY + 20, w, 6, 272, 410, 188, 6, kLabelPriority);
  Sprite(t, x, labelY + 30, w, 18, 272, 416, 188, 18, kLabelPriority);
}

// Both players' cards read (the countdown runs and decide is taken only then).
bool CardsRead(NetCtrl& ctrl) {
  // Only a result of 0 counts as read; results from 1 to 99 (and negative ones) are neither read
  // nor failed, so the room keeps waiting on them.
  return ctrl.memberCards[0].GetReadResult() == 0 && ctrl.memberCards[1].GetReadResult() == 0;
}

// A card read that ended in a failure: the room could never start.
bool CardReadFailed(NetCtrl& ctrl) {
  for (int i = 0; i < 2; ++i)
    if (ctrl.memberCards[i].GetReadResult() >= 100) return true;
  return false;
}
}  // namespace
}  // namespace net_seq_rank_room

using net_seq_rank_room::kCountdownPriority;
using net_seq_rank_room::kFramePriority;
using net_seq_rank_room::kLabelPriority;
using net_seq_rank_room::kNumberPriority;
using net_seq_rank_room::Sprite;

// ---- the menu ----

CSteamNetSeqRankRoomMenu::~CSteamNetSeqRankRoomMenu() {
  // Any room menu's destruction frees the shared digits and clears the pointer, so the next Reset
  // loads them again.
  if (net_seq_rank_room::g_countdownDigits != nullptr) FreeTexture(net_seq_rank_room::g_countdownDigits);
  net_seq_rank_room::g_countdownDigits = nullptr;
}

void CSteamNetSeqRankRoomMenu::Reset() {
  CMenuManagerBase::Reset();
  ResetLobbyTitle(title, box, "RANK MATCH ROOM");
  window = &box;
  // Loaded only while the pointer is null, so repeated Resets share one texture.
  if (net_seq_rank_room::g_countdownDigits == nullptr) {
    char path[64];
    std::snprintf(path, sizeof path, "%scsel_Part00", ".\\grp\\c_sel_QZ\\");
    net_seq_rank_room::g_countdownDigits = LoadTexture(path);
  }
  // Without a help window FrameHook sets no keys; Start assigns one after this Reset.
  help = nullptr;
}

void CSteamNetSeqRankRoomMenu::Show() {
  title.Appear();
  // Each Show starts unready, with both panels closed and the name plates to be rendered again on
  // their first draw.
  localReady = 0;
  panelOpen[0] = panelOpen[1] = 0.0f;
  namePlates[0] = namePlates[1] = nullptr;
  SlideLobbyTitle(title, NetLobbyListMenu::kTitleLeftX);
  Open(0);
}

void CSteamNetSeqRankRoomMenu::Reopen(int item) {
  SlideLobbyTitle(title, NetLobbyListMenu::kTitleRightX);
  CMenuManagerBase::Reopen(item);
}

int CSteamNetSeqRankRoomMenu::OnDecide(int) {
  SlideLobbyTitle(title, NetLobbyListMenu::kTitleLeftX);
  return 1;
}

int CSteamNetSeqRankRoomMenu::OnCancel() {
  SlideLobbyTitle(title, NetLobbyListMenu::kTitleLeftX);
  return 1;
}

void CSteamNetSeqRankRoomMenu::CloseItems() {
  title.Disappear();
  CMenuManagerBase::CloseItems();
}

void CSteamNetSeqRankRoomMenu::FrameHook() {
  title.Update();
  if (help == nullptr) return;
  // localReady is refreshed by DrawHook from the room snapshot, so the message follows the local
  // ready flag with a frame's delay at most.
  help->SetKey(localReady != 0 ? "STEAM_NET_RANK_ROOM_MESSAGE1" : "STEAM_NET_RANK_ROOM_MESSAGE0");
  help->SetKey2("STEAM_NET_RANK_ROOM_INFO0");
}

// v is clamped to 0..9999. At or above 1000, g stays 255. From 500 to 999 the pulse repeats every
// 100 frames: v=750 gives 255-50*255/100=128. Below 500 it repeats every 50: v=475 gives
// 255-25*255/50=128. Each period starts at g=255.
uint32_t CSteamNetSeqRankRoomMenu::CountdownColour(int32_t v) {
  v = std::clamp(v, 0, 9999);
  uint32_t g = 255;
  if (v < 500)
    g = static_cast<uint32_t>(255 - (v % 50) * 255 / 50);
  else if (v < 1000)
    g = static_cast<uint32_t>(255 - (v % 100) * 255 / 100);
  // The top two bytes stay full and green and blue both take g, so g=255 is white and lower g
  // reddens.
  return 0xFFFF0000u | (g << 8) | g;
}

// Each piece's y is t*final + (1-t)*238, so the frame grows out of y=238: at t=0.5 the top piece
// sits at 55+119=174 and is 21 high. At t=1 the pieces reach y 110, 152 and 360, and the 14-high
// middle strip is stretched to 208.
void CSteamNetSeqRankRoomMenu::DrawPanelFrame(int x, float t) {
  if (panelTexture == nullptr) return;
  t = std::min(t, 1.0f);
  const float c = (1.0f - t) * 238.0f;
  Sprite(panelTexture, x, static_cast<int>(t * 110.0f + c), 264, static_cast<int>(t * 42.0f), 0, 354, 264, 42,
         kFramePriority);
  Sprite(panelTexture, x, static_cast<int>(t * 152.0f + c), 264, static_cast<int>(t * 208.0f), 0, 396, 264,
         14, kFramePriority);
  Sprite(panelTexture, x, static_cast<int>(t * 360.0f + c), 264, static_cast<int>(t * 6.0f), 0, 410, 264, 6,
         kFramePriority);
}

void CSteamNetSeqRankRoomMenu::DrawMemberPanel(int x, const MatchMemberRow& row) {
  using net_seq_rank_room::LabelledBox;
  TextureHandle* t = panelTexture;
  if (t == nullptr) return;
  Sprite(t, x + 10, 130, 98, 16, 320, 0, 98, 16, kLabelPriority);
  // Any side other than 1 uses slot 0.
  const int side = row.side == 1 ? 1 : 0;
  // The name is rendered once per side after each Show, then the manager's texture is borrowed
  // from then on.
  if (namePlates[side] == nullptr) {
    SteamNetworkManager& manager = GetSteamNetworkManager();
    manager.RenderNameTexture(side, row.name);
    namePlates[side] = manager.nameTextures[side];
  }
  if (namePlates[side] != nullptr)
    Sprite(namePlates[side], x + 58, 126, 256, 32, 0, 0, 256, 32, kLabelPriority);

  NetCtrl* ctrl = GetNetCtrl();
  const uint8_t* stats = ctrl != nullptr ? MemberCardStats(*ctrl, row.cardStore) : nullptr;
  // Without the card's statistics only the header and the name plate are drawn.
  if (stats == nullptr) return;
  const ConstPlayerStatsBlock block(stats, kPlayerStatsBytes);
  const int64_t played = GetStatsU32(block, kStatsRankPlayed);
  const int64_t won = GetStatsU32(block, kStatsRankWon);

  LabelledBox(t, x + 37, 165, 272, 284, 188, 18, 188);
  DrawNumberSprites(t, GetStatsU32(block, kStatsRankPoints), x + 131, 195, kNumberPriority, false);
  LabelledBox(t, x + 37, 220, 272, 248, 188, 18, 188);
  // Integer percent in 64 bits, 0 when nothing was played: 7 won of 9 shows 77.
  DrawNumberSprites(t, played > 0 ? won * 100 / played : 0, x + 131, 250, kNumberPriority, true);
  LabelledBox(t, x + 14, 274, 320, 18, 110, 18, 110);
  DrawNumberSprites(t, GetStatsU32(block, kStatsDisconnects), x + 69, 304, kNumberPriority, false);
  LabelledBox(t, x + 137, 274, 320, 36, 110, 19, 110);
  DrawNumberSprites(t, GetStatsU32(block, kStatsBestStreak), x + 192, 304, kNumberPriority, false);
}

void CSteamNetSeqRankRoomMenu::DrawCountdown() {
  TextureHandle* digits = net_seq_rank_room::g_countdownDigits;
  if (digits == nullptr) return;
  const int32_t v = std::clamp(displayedCountdown, 0, 9999);
  const uint32_t colour = CountdownColour(v);
  // The filter mode is switched to 2 only for the countdown's sprites and set back to 1 after
  // them.
  g_DrawFilterMode = 2;
  Sprite(digits, 272, 326, 96, 16, 304, 64, 96, 16, kCountdownPriority, colour);
  // Seconds and frames, not hundredths.
  char text[16];
  // 1199 frames format as "19.59". With five characters the text starts at (649-105)/2 = 272.
  const int length = std::snprintf(text, sizeof text, "%02d.%02d", v / 60, v % 60);
  int x = (649 - 21 * length) / 2;
  for (int i = 0; i < length; ++i) {
    const bool point = text[i] == '.';
    const int cell = point ? 11 : text[i] - '0';
    Sprite(digits, x, 342, 24, 32, 24 * cell, 128, 24, 32, kCountdownPriority, colour);
    // The point takes 12 pixels and uses cell 11 of the digit row, while the centring above counts
    // 21 for every character.
    x += point ? 12 : 21;
  }
  g_DrawFilterMode = 1;
}

void CSteamNetSeqRankRoomMenu::DrawHook(int phase, int layer) {
  // Everything is drawn in phase 0 only.
  if (phase != 0) return;
  // The scene loads the sheet after the room has started.
  if (panelTexture == nullptr) panelTexture = GetSteamNetworkManager().PlateTexture();
  title.Draw(layer);
  NetCtrl* ctrl = GetNetCtrl();
  if (ctrl != nullptr) {
    MatchMemberRow rows[2];
    SnapshotRoomMembers(*ctrl, rows);
    for (int i = 0; i < 2; ++i) {
      const MatchMemberRow& row = rows[i];
      if (row.cardPresent != 0) {
        DrawPanelFrame(kPanelX[i], panelOpen[i]);
        // panelOpen grows by 0.1 per drawn frame only while the card is present, so the contents
        // appear after about ten frames of the growing frame.
        if (panelOpen[i] >= 1.0f)
          DrawMemberPanel(kPanelX[i], row);
        else
          panelOpen[i] += 0.1f;
      }
      if (row.self != 0) localReady = row.readyBits != 0 ? 1 : 0;
    }
  }
  // The countdown is drawn even when there is no net control.
  DrawCountdown();
}

// ---- the sequence ----

void CSteamNetSeqRankRoom::Reset() {
  state = 0;
  result = 0;
  menu.Reset();
  step = 0;
}

void CSteamNetSeqRankRoom::Start(CInformationWindow* window) {
  state = kRoom;
  result = 0;
  // The room state for the next battle; the storage transfer's disconnect-record requests are
  // armed again with it.
  if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->ResetForRoom();
  entered = 0;
  previousReady[0] = previousReady[1] = 0;
  asking = 0;
  readyResendWait = 0;
  uploadWait.Restart();
  // The step's countdown and the displayed copy start equal; StepRoom copies the step's value into
  // the menu, never below 0.
  countdown = kCountdownFrames;
  menu.displayedCountdown = kCountdownFrames;
  menu.help = window;
  if (window != nullptr) {
    window->SetKey("STEAM_NET_RANK_ROOM_MESSAGE0");
    window->SetKey2("STEAM_NET_RANK_ROOM_INFO0");
  }
  menu.Show();
  LogNetSeqStart("CSteamNetSeqRankRoom");
}

void CSteamNetSeqRankRoom::End() {
  state = 0;
  if (menu.help != nullptr) {
    // The shared help window is left without the room's keys and detached before the menu is
    // cleared.
    menu.help->SetKey("");
    menu.help->SetKey2("");
  }
  menu.help = nullptr;
  menu.Clear();
}

void CSteamNetSeqRankRoom::Draw() {
  // Nothing is drawn after End or before Start.
  if (state != 0) menu.Draw(1);
}

void CSteamNetSeqRankRoom::Finish(int32_t next) {
  // A leave or a failure waits for the card upload (at most a while) and the message window.
  if (!uploadWait.Over("rank room")) return;
  if (!GetSteamNetworkManager().MessageClosed()) return;
  // A next of 0 keeps the result already set: 1 for a battle start, or 2 from the leave question.
  if (next != 0) result = next;
  state = net_seq::kRankRoomDone;
}

void CSteamNetSeqRankRoom::OwnerStep() {
  // The menu's frame runs before the state's step, in every state.
  menu.Update();
  switch (state) {
    case kRoom:
      StepRoom();
      break;
    case kLeave:
      Finish(2);
      break;
    case kFinish:
      Finish(0);
      break;
    default:
      break;
  }
}

void CSteamNetSeqRankRoom::StepRoom() {
  NetCtrl& ctrl = *GetNetCtrl();
  NetCtrlSignal& signal = *GetNetCtrlSignal();
  SteamNetworkManager& manager = GetSteamNetworkManager();
  // The checks run in priority order: leaves and lost sessions first, then a battle already
  // entered, then entry, then readiness.
  const uint32_t word0 = signal.signal[0];
  if (word0 & kNetSig0HostSilentLeft) {
    manager.ShowNetMessage(27, kNetMessageOk);
    state = kLeave;
  } else if (word0 & kNetSig0MemberSilentDropped) {
    manager.ShowNetMessage(27, kNetMessageOk);
    state = kLeave;
    // Only a dropped member closes the session here; a host that left does not.
    ctrl.CloseSession();
  } else if (ctrl.session.phase == kNetPhaseNone) {
    manager.ShowNetMessage(28, kNetMessageOk);
    state = kLeave;
  } else if (ctrl.HasBattlers() == 0 || (entered == 0 && net_seq_rank_room::CardReadFailed(ctrl))) {
    // An empty opponent seat, or a card that could not be read: without both cards the countdown
    // never runs and decide is never taken, so the room ends as for an empty seat.
    manager.ShowNetMessage(28, kNetMessageOk);
    state = kLeave;
    ctrl.CloseSession();
  } else if (entered != 0) {
    if (signal.UpdateBattleStart() == 1) {
      if (const NetPeer* opponent = ctrl.session.GetOpponentPeer())
        ctrl.cardInfo.AddRecentOpponent(opponent->pub.name);
      result = 1;
      state = kFinish;
      manager.CloseNetMessage();
    }
  } else if (ctrl.SyncStep(kNetStepSelect) != 0) {
    manager.ShowNetMessage(11, kNetMessageWait);
    entered = 1;
  } else {
    // No local peer yet: this frame skips readiness and keeps the displayed countdown.
    if (ctrl.session.local == nullptr) return;
    StepReadiness();
  }
  menu.displayedCountdown = std::max(countdown, 0);
}

void CSteamNetSeqRankRoom::StepReadiness() {
  NetCtrl& ctrl = *GetNetCtrl();
  SteamNetworkManager& manager = GetSteamNetworkManager();
  for (int side = 0; side < 2; ++side) {
    // The cursor sound plays whenever either side's ready flag changes.
    const int32_t ready = ctrl.session.TestSideFlag(side) != 0 ? 1 : 0;
    if (ready != previousReady[side]) RequestSoundEffect(kCursorSound);
    previousReady[side] = ready;
  }
  const bool cardsRead = net_seq_rank_room::CardsRead(ctrl);
  // The countdown only falls while both cards are read, so it can stand still indefinitely.
  if (cardsRead) --countdown;
  const int localSide = ctrl.session.local->GetSide();
  const bool localReady = localSide >= 0 && ctrl.session.TestSideFlag(localSide) != 0;
  if (countdown <= 0) {
    // Time is up: the player is declared ready, once and then again only every few frames until
    // the host's answer arrives; the buttons and an open leave question no longer count.
    if (localReady) return;
    if (readyResendWait > 0) {
      --readyResendWait;
      return;
    }
    // The same call the ready button makes, here with 0 as the local flag.
    ctrl.SendBattleReady(0);
    // The send frame plus 9 waiting frames: a resend at most every 10th frame until the flag
    // shows.
    readyResendWait = kReadyResendFrames - 1;
    return;
  }
  // The countdown keeps falling while the leave question is open, and running out overrides it.
  if (asking != 0) {
    if (!manager.MessageClosed()) return;
    // Any answer but a decline leaves with outcome 2; after a decline the room goes on.
    if (manager.messageWindow.declined == 0) {
      ctrl.CloseSession();
      result = 2;
      state = kFinish;
    }
    asking = 0;
    return;
  }
  if (g_AppJoystick == nullptr) return;
  // The ready button counts only once both cards are read, and it passes the current local flag (1
  // when already ready).
  if (cardsRead && g_AppJoystick->IsPlayerMenuButton0(g_MainSide, 2) != 0)
    ctrl.SendBattleReady(localReady ? 1 : 0);
  // The leave question can open even before the cards are read.
  if (g_AppJoystick->IsPlayerMenuButton1(g_MainSide, 2) != 0) {
    asking = 1;
    manager.ShowNetMessage(49, kNetMessageYesNo);
  }
}
