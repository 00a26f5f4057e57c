// The root screen.
#include "netmode/net_seq_root.h"

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"

CSteamNetSeqRootMenu::CSteamNetSeqRootMenu()
    : NetLobbyListMenu("NETWORK MODE SELECT", {{{"RANK MATCH", "STEAM_NET_RANK_MENU"},
                                                {"PLAYER MATCH", "STEAM_NET_PLAYER_MENU"},
                                                {"RANKING BOARD", "STEAM_NET_RANKING_MENU"},
                                                {"RETURN MAIN MENU", "STEAM_NET_RETURN_MAINMENU"}}}) {}

int CSteamNetSeqRootMenu::OnDecide(int item) {
  // Every item returns 1. Only the title's exit direction depends on the item.
  SlideTitle(item == kReturnItem ? kTitleLeftX : kTitleRightX);
  return 1;
}

void CSteamNetSeqRoot::Reset() {
  state = 0;
  result = 0;
  fade = NetScreenFade{};
  menu.Reset();
  step = 0;
}

void CSteamNetSeqRoot::End() {
  state = 0;
  menu.help = nullptr;
  menu.Clear();
}

void CSteamNetSeqRoot::Attach(CInformationWindow* window) {
  menu.help = window;
  if (window != nullptr) window->SetDirectTexts("", "", 0);
}

void CSteamNetSeqRoot::Start(CInformationWindow* window) {
  state = kFadeIn;
  result = 0;
  // The fade starts at alpha 255 and falls by 255 over 30 frames from counter 0. At counter 15,
  // for example, the alpha is 15 × -255 / 30 + 255 = 128.
  fade.Begin(255, -255, kFadeFrames, 0);
  Attach(window);
  menu.Show();
  LogNetSeqStart("CSteamNetSeqRoot");
}

void CSteamNetSeqRoot::Resume(CInformationWindow* window, int item) {
  state = kMenu;
  result = 0;
  // The counter starts at the length, so Alpha() is 0 at once and the first Step returns true.
  fade.Begin(255, -255, kFadeFrames, kFadeFrames);
  Attach(window);
  menu.Reopen(item);
  LogNetSeqStart("CSteamNetSeqRoot");
}

void CSteamNetSeqRoot::OwnerStep() {
  menu.Update();
  switch (state) {
    case kFadeIn:
      if (fade.Step()) state = kMenu;
      break;
    case kMenu:
      // Menu items map to outcomes: item 0 (rank match) gives 2, item 1 (player match) 1 and item
      // 2 (ranking board) 3.
      switch (menu.result) {
        case 0:
          result = 2;
          state = kClosing;
          break;
        case 1:
          result = 1;
          state = kClosing;
          break;
        case 2:
          result = 3;
          state = kClosing;
          break;
        case CSteamNetSeqRootMenu::kReturnItem:
        case CMenuManagerBase::kResultCancel:
          state = kFadeOut;
          // The fade-out darkens from alpha 0 to 255 over 30 frames.
          fade.Begin(0, 255, kFadeFrames, 0);
          break;
        default:
          break;
      }
      break;
    case kClosing:
      // The done state waits until the menu has finished closing.
      if (menu.state == CMenuManagerBase::kClosed) state = net_seq::kRootDone;
      break;
    case kFadeOut:
      if (fade.Step()) {
        state = net_seq::kRootDone;
        // Outcome 4 is set only after the fade to black has finished.
        result = 4;
      }
      break;
    default:
      break;
  }
}

void CSteamNetSeqRoot::Draw() {
  if (state == 0) return;
  menu.Draw(1);
  if (fade.active == 0) return;
  // The colour packs the fade's alpha and colour into ARGB, with the alpha cut to its low 8 bits.
  const uint32_t colour = (static_cast<uint32_t>(fade.Alpha() & 0xFF) << 24) |
                          (static_cast<uint32_t>(fade.red) << 16) | (static_cast<uint32_t>(fade.green) << 8) |
                          static_cast<uint32_t>(fade.blue);
  DrawRect(nullptr, 0, 0, 640, 480, colour, colour, colour, colour, 261);
}
