// The ranking board.
#include "netmode/net_seq_ranking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "Sound/soundproc.h"
#include "app/input/app_joystick.h"
#include "app/lib_debug.h"
#include "app/run_report.h"
#include "battle/battle_records.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_lobby_menu.h"
#include "netmode/steam_network_manager.h"
#include "online/network_server.h"
#include "scene/scene_frame.h"

namespace net_seq_ranking {
namespace {
// The message id shown, as a wait message, while the board has no rows yet or is locating the
// player's own row.
constexpr int kMsgWait = 63;
// The message id of the OK notice shown for an empty list, a player not on the board, or a failed
// read.
constexpr int kMsgNoBoard = 35;
// The index in g_SeRequest that CursorSound raises.
constexpr int kCursorSound = 152;
// Names longer than this many bytes are cut to kNameKept bytes and "...".
constexpr size_t kNameLimit = 13;
constexpr size_t kNameKept = 8;

// This only raises the flag at kCursorSound; nothing in this file clears it.
void CursorSound() { g_SeRequest[kCursorSound] = 1; }

// The pointer is set to null even when it was already null, so a slot can be freed any number of
// times. A null rowNames slot is also what makes DrawHook render that row's name again.
void FreeTex(TextureHandle*& t) {
  if (t != nullptr) FreeTexture(t);
  t = nullptr;
}
}  // namespace
}  // namespace net_seq_ranking

namespace nsr = net_seq_ranking;

// The text a ranking row shows for a player's name.
std::string RankingRowName(std::string_view name) {
  // ShortenedName gets both limits, so the board's rule lives in the two constants above.
  return ShortenedName(name, nsr::kNameLimit, nsr::kNameKept);
}

// Rounded, not truncated: 0.29f * 100 is 28.999... in float arithmetic.
int64_t RankingRateShown(float value2F) { return std::lround(static_cast<double>(value2F) * 100.0); }

// ---- The command popup ----

CRankingSubMenu::CRankingSubMenu(CInformationWindow* window) : info(window) {
  SetTitle("RANKING MENU");
  auto* set = new CGameMenuSet(this, "RANKING_MENU");
  for (const char* id : kIds) {
    // Without an information window the id itself is the label, so the popup still works, just
    // with raw ids.
    const std::string label = window != nullptr ? window->FindText(id) : std::string(id);
    // The result name is the id, which is what Command() matches against kIds.
    set->AddResultName(id);
    set->AddElement(new CPauseMenu_NormalElement(label, id));
  }
  // The cursor opens on the first command, switching lists.
  set->cursor = 0;
  glyphHeight = 16;
}

int CRankingSubMenu::Input(int direction, int button) {
  // The base class moves the cursor and records decide or cancel; the closing step below then ends
  // the popup.
  const int r = CPauseMenu_Default::Input(direction, button);
  // Every element names a result: deciding one ends the popup.
  if (decided != 0 && !resultName.empty() && openState != kClosing && openState != kClosed) StartClosing();
  // The window gets its frame here because the popup is the only thing taking input while it is
  // open.
  if (info != nullptr) info->Update();
  return r;
}

int CRankingSubMenu::Command() const {
  // A cancel reports 0 even if a result name was left over.
  if (cancelled != 0) return 0;
  // For example, "STEAM_NET_RANKING_MENU_01" yields 2, which BoardInput treats as "locate the own
  // row"; 1 switches lists and 3 goes back to the top.
  for (int i = 0; i < 3; ++i)
    if (resultName == kIds[i]) return i + 1;
  return 0;
}

// ---- The board ----

CSteamNetSeqRankingMenu::CSteamNetSeqRankingMenu() = default;

// Only the row name textures are owned here; board1 and board2 belong to the scene and are not
// freed.
CSteamNetSeqRankingMenu::~CSteamNetSeqRankingMenu() { FreeRowTextures(); }

bool CSteamNetSeqRankingMenu::NoMessage() { return GetSteamNetworkManager().MessageClosed(); }

void CSteamNetSeqRankingMenu::FreeRowTextures() {
  for (TextureHandle*& t : rowNames) nsr::FreeTex(t);
}

// Unlike Show, Reset also clears statsOpened, so the count runs across every showing until the
// next Reset.
void CSteamNetSeqRankingMenu::Reset() {
  CMenuManagerBase::Reset();
  ResetLobbyTitleAndBox(*this, title, box, "RANKING MENU");
  FreeRowTextures();
  command = reload = rowsMoved = cursor = total = top = friends = leave = emptyToldOf = 0;
  messageId = -1;
  messageKind = 0;
  statsOpened = 0;
  // An empty ReportedBoard has friends -1, so the first ReportChanges after this always reports.
  reported = {};
}

void CSteamNetSeqRankingMenu::Show() {
  command = cursor = total = top = 0;
  reload = rowsMoved = friends = leave = emptyToldOf = 0;
  messageId = -1;
  messageKind = 0;
  reported = {};
  // Name textures from the previous showing are dropped so they are rendered from the new rows.
  FreeRowTextures();
  // The title slides in from the left to its rest position; CloseItems plays the same slide in
  // reverse.
  title.SetSlide(NetLobbyListMenu::kTitleLeftX, NetLobbyListMenu::kTitleY, NetLobbyListMenu::kTitleRestX,
                 NetLobbyListMenu::kTitleY);
  Open(0);
  // This asks for the global list (friends false) from position 0.
  RequestRankingPage(0, false, true);
}

void CSteamNetSeqRankingMenu::CloseItems() {
  title.SetSlide(NetLobbyListMenu::kTitleRestX, NetLobbyListMenu::kTitleY, NetLobbyListMenu::kTitleLeftX,
                 NetLobbyListMenu::kTitleY);
  CMenuManagerBase::CloseItems();
}

void CSteamNetSeqRankingMenu::Input() {
  // While a message is up the board reads no buttons, so closing a notice cannot also move the
  // cursor.
  if (!NoMessage()) return;
  int direction = 0;
  uint32_t pressed = 0, held = 0;
  if (g_AppJoystick != nullptr) g_AppJoystick->GetMenuInput(g_MainSide & 3, &direction, &pressed, &held, 0);
  // Bit 0 of the pressed buttons opens the statistics of the cursor row.
  BoardInput(ReadDirection(), (pressed & 1) != 0);
}

void CSteamNetSeqRankingMenu::BoardInput(int direction, bool statsPressed) {
  if (!NoMessage()) return;
  if (direction == 2) {
    // The cursor is on the last visible row (top + kRows - 1). For example, with top 0 and cursor
    // 5 the window scrolls to top 1 and the cursor moves to 6.
    if (top + 5 == cursor) {
      ++top;
      rowsMoved = 1;
    }
    ++cursor;
    // The window never runs past the end: with total 8 and kRows 6, top is at most 2.
    top = std::min(top, std::max(0, total - kRows));
    // An empty or unread board keeps the cursor on position 0.
    if (cursor > total - 1) {
      // On an empty board the cursor goes to 1, which is past total - 1 = -1, so it is put back to
      // 0 and no sound plays.
      cursor = std::max(0, total - 1);
    } else {
      nsr::CursorSound();
    }
  } else if (direction == 8) {
    // The cursor is on the first visible row, so the window scrolls up with it; top is clamped at
    // 0 just below.
    if (top == cursor) {
      --top;
      rowsMoved = 1;
    }
    --cursor;
    top = std::max(top, 0);
    if (cursor < 0)
      cursor = 0;
    else
      nsr::CursorSound();
  }
  // command is set by CSteamNetSeqRanking when the popup closes. It is consumed here once,
  // whatever its value.
  if (command != 0) {
    if (command == 1) {
      // Switching lists toggles between the global and the friends' list and reloads from the
      // first row.
      friends ^= 1;
      reload = 1;
      cursor = top = 0;
    } else if (command == 2) {
      // The locate is carried out by the page read. FrameHook places the cursor once the status
      // becomes kRankingPageLocated.
      GetRankingPageState().locate = 1;
      GetRankingPageState().status = kRankingPageLocating;
      rowsMoved = 1;
    } else if (command == 3) {
      rowsMoved = 1;
      cursor = top = 0;
    }
    command = 0;
    nsr::CursorSound();
  }
  if (statsPressed) {
    // Only a row that is there opens anything.
    RankingPageRow row;
    // A row with global rank 0 opens nothing, the same as a row that is not there.
    if (GetRankingService().FindRow(cursor, row) && row.globalRank != 0) {
      if (GAME_CNetworkServer* server = GetContextNetworkServer()) server->ShowStatsOverlay(row.userId);
      // The count goes up even when there is no network server to show the overlay.
      ++statsOpened;
      DebugPrint("ranking: statistics of %llu\n", static_cast<unsigned long long>(row.userId));
      vt::e2e::Report("net_ranking_stats", {vt::e2e::ReportField::Num("position", cursor),
                                            vt::e2e::ReportField::Text("user", std::to_string(row.userId))});
    }
  }
}

void CSteamNetSeqRankingMenu::FrameHook() {
  // The total is read before the page's frame; the kRankingPageLocated case reads it again after
  // UpdateRankingPage.
  total = GetRankingEntryCount();
  if (help != nullptr) help->SetKey("STEAM_NET_RANKING_BOARD_INFO0");
  UpdateRankingPage();
  RankingPageState& page = GetRankingPageState();
  int32_t id = -1, kind = 0;
  // Each status picks the message this frame should show; id -1 means none. The message itself
  // only changes further down, when the id differs from the last one.
  switch (page.status) {
    case kRankingPageNoRows:
    case kRankingPageLocating:
      id = nsr::kMsgWait;
      kind = kNetMessageWait;
      break;
    case kRankingPageEmpty:
    case kRankingPageNotOnBoard:
      if (page.status == kRankingPageEmpty && friends == 0 && emptyToldOf != 0) {
        // The global list is empty and the player was told so: the board stays up, empty and
        // without the notice, until the player leaves it (cancel) or asks for another list. Going
        // back to the global top would only read the same empty list and show the notice again,
        // and a notice up on every frame but one leaves the player no frame to leave in.
        page.status = kRankingPageRows;
        break;
      }
      id = nsr::kMsgNoBoard;
      kind = kNetMessageOk;
      // Once the player has closed the notice the board starts again from the global top.
      if (messageId == nsr::kMsgNoBoard && NoMessage()) {
        // The empty notice is remembered only for the global list with no rows. An empty friends'
        // list falls back to the global list below and may still show the notice there.
        if (friends == 0 && total == 0) emptyToldOf = 1;
        friends = 0;
        reload = 1;
        page.status = kRankingPageRows;
        id = -1;
      }
      break;
    case kRankingPageLocated:
      total = GetRankingEntryCount();
      // A negative own index, where the player's row is not known, puts the cursor on position 0.
      cursor = std::max(0, GetOwnRankingIndex());
      page.status = kRankingPageRows;
      // The own row goes to the top of the window unless that would run past the end. For example,
      // total 20 and cursor 17 give top min(17, 14) = 14, with the cursor on the window's fourth
      // row; total 4 gives top 0.
      top = total < kRows ? 0 : std::min(cursor, total - kRows);
      break;
    case kRankingPageFailed:
      id = nsr::kMsgNoBoard;
      kind = kNetMessageOk;
      // leave makes CSteamNetSeqRanking::Step end the board once this notice has been closed.
      leave = 1;
      break;
    default:
      break;
  }
  // Comparing ids shows or closes a message once on a change rather than on every frame.
  if (id != messageId) {
    SteamNetworkManager& m = GetSteamNetworkManager();
    if (id < 0)
      m.CloseNetMessage();
    else
      m.ShowNetMessage(id, kind);
    messageId = id;
    messageKind = kind;
  }
  // The page for the current cursor and list is requested every frame.
  RequestRankingPage(cursor, friends != 0, false);
  // A reload set during this frame moves the board back to its first row only after this frame's
  // request.
  if (reload != 0) cursor = top = 0;
  if (reload != 0 || rowsMoved != 0) {
    // Freed textures make DrawHook render the names of the rows now in view.
    FreeRowTextures();
    reload = rowsMoved = 0;
  }
  ReportChanges();
}

void CSteamNetSeqRankingMenu::ReportChanges() {
  using vt::e2e::ReportField;
  // Positions are 0-based; the ranks are the rows' places on the whole board.
  RankingPageRow first, atCursor;
  // A position with no row is reported as an empty row with rank 0 and no name.
  if (!GetRankingService().FindRow(top, first)) first = RankingPageRow{};
  if (!GetRankingService().FindRow(cursor, atCursor)) atCursor = RankingPageRow{};
  // Ending both name buffers with a terminator keeps the strlen calls below inside them.
  first.name[sizeof first.name - 1] = atCursor.name[sizeof atCursor.name - 1] = '\0';
  RankingDisplayRow shown;
  // A rate of -1 marks a cursor without a display row.
  const int64_t rate = GetRankingRow(cursor, shown) != 0 ? RankingRateShown(shown.value2F) : -1;
  ReportedBoard now;
  now.friends = friends;
  now.total = total;
  now.top = top;
  now.cursor = cursor;
  now.firstRank = first.globalRank;
  now.cursorRank = atCursor.globalRank;
  // Only the name's bytes are copied and the rest of the field stays zero. Two boards with the
  // same names therefore compare equal.
  std::memcpy(now.firstName, first.name, std::strlen(first.name));
  std::memcpy(now.cursorName, atCursor.name, std::strlen(atCursor.name));
  now.cursorScore = atCursor.score;
  now.rate = rate;
  // The defaulted == compares every field, so any change to the list, position, ranks, names,
  // score or rate makes a new report.
  if (now == reported) return;
  reported = now;
  // The log leaves out the names, which come from other players.
  DebugPrint("ranking: list %d total %d top %d cursor %d rank %d\n", friends, total, top, cursor,
             atCursor.globalRank);
  vt::e2e::Report(
      "net_ranking",
      {ReportField::Num("friends", friends), ReportField::Num("total", total), ReportField::Num("top", top),
       ReportField::Num("cursor", cursor), ReportField::Num("first_rank", first.globalRank),
       ReportField::Text("first_name", first.name), ReportField::Num("cursor_rank", atCursor.globalRank),
       ReportField::Text("cursor_name", atCursor.name),
       ReportField::Num("cursor_score", static_cast<int64_t>(atCursor.score)),
       ReportField::Num("cursor_rate", rate)});
}

void CSteamNetSeqRankingMenu::DrawHook(int phase, int priority) {
  // While a reload is pending the rows still belong to the old list, so nothing is drawn.
  if (phase != 0 || reload != 0) return;
  title.Draw(priority);
  constexpr uint32_t kWhite = 0xFFFFFFFF;
  // The header pieces come from board1's atlas. Layer 512 holds the backgrounds and layer 513 what
  // is drawn over them.
  if (board1 != nullptr) {
    DrawSprite(nullptr, board1, 0, 66, 320, 32, 0, 0, 320, 32, kWhite, 0, 512);
    DrawSprite(nullptr, board1, 320, 66, 320, 32, 0, 32, 320, 32, kWhite, 0, 512);
    DrawSprite(nullptr, board1, 173, 66, 304, 28, 0, 174, 304, 28, kWhite, 0, 513);
    DrawSprite(nullptr, board1, 0, 105, 132, 25, 0, 149, 132, 25, kWhite, 0, 513);
    DrawSprite(nullptr, board1, 117, 105, 264, 25, 0, 124, 264, 25, kWhite, 0, 513);
    DrawSprite(nullptr, board1, 365, 105, 146, 25, 132, 149, 146, 25, kWhite, 0, 513);
    DrawSprite(nullptr, board1, 493, 105, 146, 25, 278, 149, 146, 25, kWhite, 0, 513);
  }
  SteamNetworkManager& m = GetSteamNetworkManager();
  for (int i = 0; i < kRows; ++i) {
    RankingDisplayRow row;
    // Positions without a row are skipped, so a short list leaves the lower rows empty.
    if (GetRankingRow(top + i, row) == 0) continue;
    // For example, the third visible row (i 2) is drawn at y = 147 + 2 × 36 = 219.
    const int y = kRowY + kRowStep * i;
    if (board1 != nullptr) {
      DrawSprite(nullptr, board1, 0, y, 320, 30, 0, 64, 320, 30, kWhite, 0, 512);
      DrawSprite(nullptr, board1, 320, y, 320, 30, 0, 94, 320, 30, kWhite, 0, 512);
      for (int x : {125, 367, 492})
        DrawSprite(nullptr, board1, x, y, 20, 30, 416, 202, 20, 30, kWhite, 0, 513);
    }
    // The position shown counts from 1: with top 3, the first visible row shows 4.
    DrawNumberSprites(board1, top + i + 1, 59, y + 4, 513, false);
    // A name is rendered once per slot and kept until FreeRowTextures clears the slot.
    if (rowNames[i] == nullptr) {
      // The manager's fonts are created on first use.
      if (m.fonts[0] == nullptr) m.CreateFonts();
      rowNames[i] = RenderCentredNameTexture(m.fonts[0], RankingRowName(row.name));
    }
    if (rowNames[i] != nullptr)
      DrawSprite(nullptr, rowNames[i], 125, y + 4, 320, 30, 0, 0, 320, 30, kWhite, 0, 513);
    DrawNumberSprites(board1, row.score, 435, y + 4, 513, false);
    DrawNumberSprites(board1, RankingRateShown(row.value2F), 560, y + 4, 513, true);
  }
  // The cursor bar is hidden while a message is up. Its y is the cursor's offset in the window:
  // cursor 7 with top 3 gives 147 + 4 × 36 = 291.
  if (NoMessage() && board2 != nullptr) {
    const int y = kRowY + kRowStep * (cursor - top);
    DrawSprite(nullptr, board2, 0, y, 320, 30, 0, 0, 320, 30, kWhite, 0, 513);
    DrawSprite(nullptr, board2, 320, y, 320, 30, 0, 30, 320, 30, kWhite, 0, 513);
  }
}

// ---- The sequence ----

CSteamNetSeqRanking::~CSteamNetSeqRanking() { ClosePopup(); }

void CSteamNetSeqRanking::ClosePopup() {
  delete popup;
  popup = nullptr;
}

void CSteamNetSeqRanking::Reset() {
  state = 0;
  result = 0;
  ClosePopup();
  menu.Reset();
  step = 0;
}

void CSteamNetSeqRanking::Start(CInformationWindow* window) {
  LogNetSeqStart("CSteamNetSeqRanking");
  state = kBoard;
  result = 0;
  // The window is kept so the popup can take its labels from it.
  info = window;
  menu.help = window;
  // This clears the window's direct texts so the board's help key is what shows.
  if (window != nullptr) window->SetDirectTexts("", "", 0);
  menu.Show();
}

void CSteamNetSeqRanking::End() {
  state = 0;
  ClosePopup();
  menu.help = nullptr;
  menu.Clear();
}

void CSteamNetSeqRanking::Draw() {
  if (state == 0) return;
  // The popup is drawn after the board, so it appears on top.
  menu.Draw(1);
  if (popup != nullptr) popup->Draw();
}

void CSteamNetSeqRanking::Update() {
  int direction = 0;
  uint32_t pressed = 0, held = 0;
  if (g_AppJoystick != nullptr) g_AppJoystick->GetMenuInput(g_MainSide & 3, &direction, &pressed, &held, 0);
  Step(pressed, menu.ReadDirection());
}

void CSteamNetSeqRanking::Step(uint32_t pressed, int direction) {
  // While the popup is open the board gets no frame, so the same buttons do not also move the
  // board's cursor.
  if (state != kCommand) menu.Update();
  switch (state) {
    case kBoard:
      if (CSteamNetSeqRankingMenu::NoMessage()) {
        // Bit 2 opens the popup, and only while no message is up.
        if ((pressed & 4) != 0) {
          popup = new CRankingSubMenu(info);
          state = kCommand;
          break;
        }
        // A failed read leaves once its notice is closed.
        if ((pressed & 2) != 0 || menu.leave != 0) {
          // Leaving is the board's only outcome, whether by cancel (bit 1) or after a failed read.
          result = 1;
          state = kDone;
        }
      }
      break;
    case kCommand: {
      // Button 0 is passed to the popup as decide (1); button 1 or 2 as cancel (2).
      const int button = (pressed & 1) != 0 ? 1 : (pressed & 6) != 0 ? 2 : 0;
      popup->Input(direction, button);
      if (popup->openState == CPauseMenu_Default::kClosed) {
        // The command is handed over only once the popup has fully closed; BoardInput acts on it
        // and clears it.
        menu.command = popup->Command();
        state = kBoard;
        ClosePopup();
      }
      break;
    }
    default:
      break;
  }
}
