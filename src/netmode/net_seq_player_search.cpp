// The player room search.
#include "netmode/net_seq_player_search.h"

#include <algorithm>
#include <cstring>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "app/input/app_joystick.h"
#include "app/lib_debug.h"
#include "app/run_report.h"
#include "battle/battle_records.h"
#include "netmode/net_lobby_menu.h"
#include "netmode/player_room_settings.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "scene/scene_frame.h"

namespace net_seq_player_search {
namespace {
constexpr int kMsgSearching = 4;
constexpr int kMsgPinging = 5;
constexpr int kMsgJoining = 6;
constexpr int kMsgSearchFailed = 21;
constexpr int kMsgTooWeak = 22;
constexpr int kMsgJoinFailed = 23;
constexpr int kMsgNoRooms = 54;
// Sent as the search request's game version.
constexpr uint16_t kVersion = 256;
// The upper end of the PSR range in the search request; with the lower end at 0, the range takes
// in every PSR up to this value.
constexpr int32_t kPsrMax = 10'000'000;
// Passed to ShortenedName as both of its limits by RoomRowName.
constexpr size_t kRowNameKept = 8;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Returns the first signal word, or 0 when there is no signal block, so the search and connect
// checks see no bit set and keep waiting.
uint32_t SignalWord0() {
  const NetCtrlSignal* signal = GetNetCtrlSignal();
  return signal != nullptr ? signal->signal[0] : 0;
}

// Takes the pointer by reference and nulls it, so freeing twice, or freeing an empty slot, does
// nothing.
void FreeTex(TextureHandle*& t) {
  if (t != nullptr) FreeTexture(t);
  t = nullptr;
}

}  // namespace
}  // namespace net_seq_player_search

namespace nps = net_seq_player_search;

// ---- Cells shared by the room list and the room screen ----

void DrawAtlasCell(TextureHandle* atlas, int x, int y, int w, int h, int sx, int sy, int priority) {
  // Copies a w by h cell from the atlas at (sx, sy) unscaled and untinted; with no atlas nothing
  // is drawn.
  if (atlas != nullptr)
    DrawSprite(nullptr, atlas, x, y, w, h, static_cast<float>(sx), static_cast<float>(sy),
               static_cast<float>(w), static_cast<float>(h), nps::kWhite, 0, priority);
}

void DrawDigitCell(TextureHandle* atlas, int x, int y, int32_t value) {
  // Digits are held to 0..9 and taken from a strip of 14-pixel cells, e.g. 7 reads from x 320 + 98
  // = 418; any value over 9 shows as 9.
  DrawAtlasCell(atlas, x, y, 14, 22, 320 + 14 * std::clamp(value, 0, 9), 48);
}

// One 180-wide head at the left, then six 94-wide heads placed every 74 pixels from x 168, read
// from a three-by-two grid: head 4 comes from (94, 24).
void DrawRoomColumnHeads(TextureHandle* atlas) {
  DrawAtlasCell(atlas, 0, 100, 180, 24, 282, 0, 512);
  for (int i = 0; i < 6; ++i)
    DrawAtlasCell(atlas, 168 + 74 * i, 100, 94, 24, 94 * (i % 3), 24 * (i / 3), 512);
}

// Draws one room row: the background in two 320-wide halves (selected rows read lower atlas rows),
// six separators, the name texture, the member and private counts as digit, slash, digit, then
// rounds, time and the three setting icons at iconY.
void DrawRoomSettingsCells(TextureHandle* atlas, const RoomListRow& row, TextureHandle* name, int y,
                           int iconY, bool selected) {
  DrawAtlasCell(atlas, 0, y, 320, 30, 0, selected ? 108 : 48, 512);
  DrawAtlasCell(atlas, 320, y, 320, 30, 0, selected ? 138 : 78, 512);
  for (int x : {160, 234, 308, 382, 456, 530}) DrawAtlasCell(atlas, x, y + 2, 14, 22, 460, 48);
  if (name != nullptr) DrawSprite(nullptr, name, 26, y + 4, 256, 32, 0, 0, 256, 32, nps::kWhite, 0, 513);
  DrawDigitCell(atlas, 190, y + 4, row.members);
  DrawAtlasCell(atlas, 200, y + 4, 14, 22, 474, 48);
  DrawDigitCell(atlas, 210, y + 4, row.memberLimit);
  DrawDigitCell(atlas, 262, y + 4, row.privateUsed);
  DrawAtlasCell(atlas, 272, y + 4, 14, 22, 474, 48);
  DrawDigitCell(atlas, 282, y + 4, row.privateLimit);
  DrawDigitCell(atlas, 348, y + 4, row.rounds);
  // Times 0..3 come from a strip of 60-wide cells at y 120 (time 2 reads x 380); 4 has its own
  // cell.
  const int32_t time = std::clamp(row.roundTime, 0, 4);
  if (time == 4)
    DrawAtlasCell(atlas, 394, y + 2, 60, 22, 320, 142);
  else
    DrawAtlasCell(atlas, 394, y + 2, 60, 22, 260 + 60 * time, 120);
  // Each icon index is clamped to its strip's range, so a value out of range shows the last icon
  // rather than reading past the strip.
  DrawAtlasCell(atlas, 466, iconY, 22, 26, 320 + 22 * std::clamp(row.rotation, 0, 2), 70);
  DrawAtlasCell(atlas, 488, iconY, 22, 26, 386 + 22 * std::clamp(row.policy, 0, 2), 70);
  DrawAtlasCell(atlas, 510, iconY, 22, 26, 320 + 22 * std::clamp(row.rttFilter, 0, 4), 96);
}

// A null name becomes empty; the name is cut to kRoomNameMax without splitting a character before
// it is shortened.
std::string RoomRowName(const char* name) {
  return ShortenedName(CutOnCharBoundary(name != nullptr ? name : "", kRoomNameMax), nps::kRowNameKept,
                       nps::kRowNameKept);
}

// ---- The list menu ----

CSteamNetSeqPlayerSearchMenu::CSteamNetSeqPlayerSearchMenu() = default;

// Frees every row texture and the full-name texture; the atlas is not freed here.
CSteamNetSeqPlayerSearchMenu::~CSteamNetSeqPlayerSearchMenu() {
  FreeRowTextures();
  nps::FreeTex(fullName);
}

// Row textures belong to visible row positions, not to rooms, so they are freed whenever the rows
// under them change and are rendered again on the next draw.
void CSteamNetSeqPlayerSearchMenu::FreeRowTextures() {
  for (TextureHandle*& t : rowNames) nps::FreeTex(t);
}

// Help is cleared here, so Start must attach the window again after a Reset.
void CSteamNetSeqPlayerSearchMenu::Reset() {
  CMenuManagerBase::Reset();
  ResetLobbyTitleAndBox(*this, title, box, "PLAYER MATCH ROOM LIST");
  title.SetGlyphSize(22, 22);
  box.height = title.GlyphHeight() - 20;
  help = nullptr;
}

// Also forgets every reported row, so the first frame after opening reports each visible row
// afresh.
void CSteamNetSeqPlayerSearchMenu::Show() {
  cursor = scroll = count = 0;
  drawList = 1;
  FreeRowTextures();
  for (ReportedRow& r : reportedRows_) r = ReportedRow{};
  if (help != nullptr) help->SetDirectTexts("", "", 1);
  fullNameAlpha = 0.0f;
  fadeIn = 1;
  title.SetSlide(NetLobbyListMenu::kTitleLeftX, NetLobbyListMenu::kTitleY, NetLobbyListMenu::kTitleRestX,
                 NetLobbyListMenu::kTitleY);
  Open(0);
}

// Slides the title back out and restarts the full-name fade; the return value 1 is handed back to
// the menu base.
int CSteamNetSeqPlayerSearchMenu::OnDecide(int) {
  fullNameAlpha = 0.0f;
  fadeIn = 1;
  title.SetSlide(NetLobbyListMenu::kTitleRestX, NetLobbyListMenu::kTitleY, NetLobbyListMenu::kTitleLeftX,
                 NetLobbyListMenu::kTitleY);
  return 1;
}

int CSteamNetSeqPlayerSearchMenu::OnCancel() { return OnDecide(0); }

void CSteamNetSeqPlayerSearchMenu::CloseItems() {
  title.SetSlide(NetLobbyListMenu::kTitleRestX, NetLobbyListMenu::kTitleY, NetLobbyListMenu::kTitleLeftX,
                 NetLobbyListMenu::kTitleY);
  CMenuManagerBase::CloseItems();
}

void CSteamNetSeqPlayerSearchMenu::Input() { Navigate(ReadDirection()); }

// Lists that fit on screen wrap: with 3 rooms, down from cursor 2 goes to 0. Longer lists move the
// cursor inside the visible rows and scroll at the edges without wrapping; the textures are freed
// at an edge even when the scroll is already at its end.
void CSteamNetSeqPlayerSearchMenu::Navigate(int direction) {
  if (direction != 2 && direction != 8) return;
  if (count <= 0) {
    cursor = scroll = 0;
    return;
  }
  if (count < kVisibleRows + 1) {
    scroll = 0;
    if (direction == 2)
      cursor = cursor + 1 >= count ? 0 : cursor + 1;
    else
      cursor = cursor - 1 < 0 ? count - 1 : cursor - 1;
    // Guards against a cursor left over from a longer list.
    cursor = std::clamp(cursor, 0, count - 1);
    return;
  }
  if (direction == 2) {
    if (cursor < kVisibleRows - 1) {
      ++cursor;
    } else {
      if (scroll + kVisibleRows < count) ++scroll;
      FreeRowTextures();
    }
  } else {
    if (cursor > 0) {
      --cursor;
    } else {
      if (scroll >= 1) --scroll;
      FreeRowTextures();
    }
  }
}

// The list index is the cursor plus the scroll; -1 stands for an empty list.
int32_t CSteamNetSeqPlayerSearchMenu::SelectedSlot() const {
  if (count <= 0) return -1;
  return std::clamp(cursor + scroll, 0, count - 1);
}

void CSteamNetSeqPlayerSearchMenu::FrameHook() {
  if (help != nullptr) {
    // The game's own text, so its colour escapes apply.
    help->SetDirectTexts("\\@COLOR@<015,183,255,255>Room Name\\@COLOR@<2555,255,255,255> :",
                         help->FindText("STEAM_NET_ROOM_LIST_INFO0"), 1);
  }
  // Only while the list is drawn is it retaken and reported.
  if (drawList != 0) {
    TakeRoomList();
    ReportChanges();
  }
}

// Each visible row is compared with what was last reported for the same list index, and only
// changed rows produce a net_room_list line.
void CSteamNetSeqPlayerSearchMenu::ReportChanges() {
  using vt::e2e::ReportField;
  const int shown = std::min(count, kVisibleRows);
  for (int i = scroll; i < scroll + shown; ++i) {
    const RoomListRow& row = rooms.rows[i];
    const ReportedRow now{std::string(row.roomName, strnlen(row.roomName, sizeof row.roomName)),
                          row.members,
                          row.memberLimit,
                          row.privateUsed,
                          row.privateLimit,
                          row.rounds,
                          row.roundTime,
                          row.rotation,
                          row.policy,
                          row.rttFilter,
                          row.pingBars};
    if (now == reportedRows_[i]) continue;
    reportedRows_[i] = now;
    // The row's state without its name, which comes from another player.
    DebugPrint("search: row %d members %d/%d latency %d bars %d\n", i, now.members, now.capacity, now.latency,
               now.bars);
    vt::e2e::Report("net_room_list",
                    {ReportField::Num("row", i), ReportField::Text("room", now.name),
                     ReportField::Num("members", now.members), ReportField::Num("capacity", now.capacity),
                     ReportField::Num("private", now.privateUsed), ReportField::Num("private_max", now.privateSlots),
                     ReportField::Num("rounds", now.rounds), ReportField::Num("time", now.time),
                     ReportField::Num("rotation", now.rotation), ReportField::Num("skill", now.skill),
                     ReportField::Num("latency", now.latency), ReportField::Num("bars", now.bars)});
  }
}

// Without a server the default snapshot is used as it stands.
void CSteamNetSeqPlayerSearchMenu::TakeRoomList() {
  RoomListSnapshot taken;
  if (GAME_CNetworkServer* server = GetContextNetworkServer()) SnapshotRoomList(*server, taken);
  UseRoomList(taken);
}

// The count is held to the list's capacity. The scroll is held so the last page stays full, and
// the cursor stays within the visible rows, so SelectedSlot stays inside the list.
void CSteamNetSeqPlayerSearchMenu::UseRoomList(const RoomListSnapshot& taken) {
  rooms = taken;
  count = std::clamp(rooms.count, 0, kRoomListRows);
  // A new search may have shrunk the list under the cursor.
  if (count == 0) {
    cursor = scroll = 0;
  } else {
    scroll = std::clamp(scroll, 0, std::max(0, count - kVisibleRows));
    cursor = std::clamp(cursor, 0, std::min(count, kVisibleRows) - 1);
  }
}

// Only phase 0 draws; the title is drawn even when the list is hidden, and the list is retaken
// every frame before drawing.
void CSteamNetSeqPlayerSearchMenu::DrawHook(int phase, int priority) {
  if (phase != 0) return;
  title.Draw(priority);
  if (drawList == 0) return;
  TakeRoomList();
  DrawRoomColumnHeads(atlas);
  SteamNetworkManager& m = GetSteamNetworkManager();
  const int shown = std::min(count, kVisibleRows);
  for (int i = 0; i < shown; ++i) {
    const RoomListRow& row = rooms.rows[i + scroll];
    if (rowNames[i] == nullptr) {
      if (m.fonts[0] == nullptr) m.CreateFonts();
      rowNames[i] = RenderCentredNameTexture(m.fonts[0], RoomRowName(row.roomName), 130);
    }
    // Rows are 40 pixels apart from y 134, so visible row 2 sits at 214.
    const int y = 134 + 40 * i;
    DrawRoomSettingsCells(atlas, row, rowNames[i], y, y, i == cursor);
    // The ping icon is drawn only for a bar count of 0 or more, capped at the fifth icon.
    if (row.pingBars >= 0) DrawAtlasCell(atlas, 570, y, 22, 26, 320 + 22 * std::min(row.pingBars, 4), 96);
    if (i == cursor) {
      // The full name is rendered again only when the selected room or its name changed.
      const std::string name = CutOnCharBoundary(row.roomName, kRoomNameMax);
      // fullNameRenders counts each new render of the full name.
      if (fullName == nullptr || fullNameRow != i + scroll || fullNameText != name) {
        nps::FreeTex(fullName);
        if (m.fonts[0] == nullptr) m.CreateFonts();
        fullName = RenderCentredNameTexture(m.fonts[0], name);
        fullNameText = name;
        fullNameRow = i + scroll;
        ++fullNameRenders;
      }
    }
  }
  // Rises by 0.04 per frame, so a fade from 0 takes 25 frames.
  if (fadeIn != 0) {
    fullNameAlpha = std::min(1.0f, fullNameAlpha + 0.04f);
    if (fullNameAlpha >= 1.0f) fadeIn = 0;
  }
  if (fullName != nullptr && shown > 0) {
    // The alpha goes into the colour's top byte: 0.5 gives 127, i.e. 0x7FFFFFFF.
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(fullNameAlpha, 0.0f, 1.0f) * 255.0f);
    DrawSprite(nullptr, fullName, 152, 398, 256, 32, 0, 0, 256, 32, (alpha << 24) | 0xFFFFFF, 0, 513);
  }
}

// ---- The sequence ----

void CSteamNetSeqPlayerSearch::Reset() {
  state = 0;
  result = 0;
  menu.Reset();
  step = 0;
}

// Begins at the search order and attaches the help window to the list menu.
void CSteamNetSeqPlayerSearch::Start(CInformationWindow* window) {
  LogNetSeqStart("CSteamNetSeqPlayerSearch");
  state = kOrder;
  result = 0;
  pingCountdown = 0;
  // The connection check sets 600 when a room is chosen; this value is never used before that.
  joinTimeout = 180;
  chosen = 0;
  menu.help = window;
  if (window != nullptr) window->SetDirectTexts("", "", 0);
}

// Stops drawing, detaches the help window and clears the menu.
void CSteamNetSeqPlayerSearch::End() {
  state = 0;
  menu.drawList = 0;
  menu.help = nullptr;
  menu.Clear();
}

void CSteamNetSeqPlayerSearch::Draw() {
  if (state == 0) return;
  menu.Draw(1);
}

// Records the outcome and starts closing; kClosing waits until the menu has closed before the
// state becomes kDone.
void CSteamNetSeqPlayerSearch::Finish(int32_t outcome) {
  result = outcome;
  state = kClosing;
  menu.RequestClose();
  menu.drawList = 0;
  GetSteamNetworkManager().CloseNetMessage();
}

// Menu buttons are read only while browsing with the menu open; the pressed bit 4 asks for a new
// search.
void CSteamNetSeqPlayerSearch::Update() {
  int direction = 0;
  uint32_t pressed = 0, held = 0;
  if (g_AppJoystick != nullptr) g_AppJoystick->GetMenuInput(g_MainSide & 3, &direction, &pressed, &held, 0);
  const int buttons = state == kBrowse && menu.state == CMenuManagerBase::kOpen ? menu.ReadButtons() : 0;
  Step(buttons, (pressed & 4) != 0);
}

void CSteamNetSeqPlayerSearch::PingRefresh() {
  GAME_CNetworkServer* server = GetContextNetworkServer();
  if (server == nullptr) return;
  // The countdown only runs once the last round has finished, so slow rounds never pile up.
  if (server->UpdatePings() == 0) --pingCountdown;
  if (pingCountdown < 0) {
    server->StartPingsAll();
    // After a restart the countdown runs from kPingPeriod again.
    pingCountdown = kPingPeriod;
  }
}

// One frame of the search state machine. The error helper shows a message with an OK button and
// moves to a state that waits for the message to close before Finish.
void CSteamNetSeqPlayerSearch::Step(int buttons, bool searchAgain) {
  menu.Update();
  SteamNetworkManager& m = GetSteamNetworkManager();
  GAME_CNetworkServer* server = GetContextNetworkServer();
  auto error = [&](int message, int32_t next) {
    m.ShowNetMessage(message, kNetMessageOk);
    state = next;
  };
  switch (state) {
    case kOrder: {
      if (server == nullptr) {
        error(nps::kMsgSearchFailed, kSearchError);
        break;
      }
      // Slot i of the list maps to search result i until a new order.
      server->validResults = 0;
      for (int i = 0; i < kRoomListRows; ++i) listed[i] = i;
      ClearSearchRequest(*server);
      GAME_SearchRequest& q = server->searchRequest;
      const PlayerSearchFilter& f = g_PlayerSearchFilter;
      q.gameVersion = nps::kVersion;
      q.ignored = g_MainSide;
      q.ownPsr = 0;
      q.psrUpper = nps::kPsrMax;
      q.psrLower = 0;
      // Filter values are clamped before being narrowed to bytes; skill is kept only when it is 1
      // or 2, and the latency filter only when it is 1.
      q.rounds = static_cast<uint8_t>(std::clamp(f.roundsToWin, 0, 3));
      q.roundTime = static_cast<uint8_t>(std::clamp(f.timerSpeed, 0, 4));
      q.matchType = 1;
      q.policyLevel = static_cast<uint8_t>(f.playerSkill == 1 || f.playerSkill == 2 ? f.playerSkill : 0);
      q.rttFilter = f.latencyFilter == 1 ? 1 : 0;
      const NetCtrl* ctrl = GetNetCtrl();
      // Without a session the area is 0.
      q.playerArea = ctrl != nullptr ? ctrl->cardInfo.country : 0;
      q.areaRestriction = 0;
      server->errorCode = 0;
      // A return of 0 is taken as the order being accepted.
      if (server->OrderSearchSession(q) == 0) {
        m.ShowNetMessage(nps::kMsgSearching, kNetMessageWait);
        state = kSearching;
      } else {
        error(nps::kMsgSearchFailed, kSearchError);
      }
      break;
    }
    case kSearching: {
      const uint32_t w0 = nps::SignalWord0();
      // Completion is checked before failure, so a frame with both bits set counts as done.
      if ((w0 & kNetSig0SearchDone) != 0) {
        if (server == nullptr || server->validResults <= 0) {
          m.ShowNetMessage(nps::kMsgNoRooms, kNetMessageSearch);
          state = kAskAgain;
        } else {
          state = kBrowse;
          pingCountdown = -1;
          chosen = 0;
          DebugPrint("search: %d rooms listed\n", server->validResults);
          m.CloseNetMessage();
          menu.Show();
          // Pings start as soon as the list opens, and the countdown then runs from kPingPeriod.
          server->StartPingsAll();
          pingCountdown = kPingPeriod;
        }
      } else if ((w0 & kNetSig0SearchFailed) != 0) {
        error(nps::kMsgSearchFailed, kSearchError);
      }
      break;
    }
    case kSearchError:
    case kJoinError:
      if (m.MessageClosed()) Finish(kFailed);
      break;
    case kAskAgain:
      if (m.MessageClosed()) {
        // A message that was not declined orders a new search; a declined one gives up.
        if (m.messageWindow.declined == 0) {
          m.CloseNetMessage();
          state = kOrder;
        } else {
          Finish(kGaveUp);
        }
      }
      break;
    case kBrowse: {
      PingRefresh();
      // Button bit 1 joins, bit 2 gives up.
      if ((buttons & 1) != 0) {
        // No rooms (a re-search emptied the list), or no result behind the slot: no join.
        const int32_t slot = menu.SelectedSlot();
        GAME_SearchResultNode* node =
            server != nullptr && slot >= 0 ? server->GetSearchResult(listed[slot]) : nullptr;
        if (node == nullptr) {
          DebugPrint("search: decide with no room under the cursor\n");
          break;
        }
        chosen = slot;
        // A room with a latency filter is pinged before joining, with kPingWait frames allowed for
        // an answer.
        if (node->GetRttFilter() != 0) {
          joinTimeout = kPingWait;
          m.ShowNetMessage(nps::kMsgPinging, kNetMessageWait);
          state = kCheckPing;
        } else {
          state = kJoin;
        }
      } else if ((buttons & 2) != 0) {
        Finish(kGaveUp);
      } else if (searchAgain) {
        state = kOrder;
      }
      break;
    }
    case kCheckPing: {
      // Counts down every frame; a negative ping means no answer yet. A room with filter 3 is
      // joined only when PingBars gives 3 or more, and the join fails once the countdown passes
      // below zero without an answer.
      --joinTimeout;
      PingRefresh();
      GAME_SearchResultNode* node = server != nullptr ? server->GetSearchResult(listed[chosen]) : nullptr;
      if (node == nullptr) {
        error(nps::kMsgJoinFailed, kJoinError);
        break;
      }
      const int32_t ping = node->GetPing();
      if (ping >= 0) {
        if (PingBars(ping) >= node->GetRttFilter())
          state = kJoin;
        else
          error(nps::kMsgTooWeak, kJoinError);
      } else if (joinTimeout < 0) {
        error(nps::kMsgJoinFailed, kJoinError);
      }
      break;
    }
    case kJoin: {
      NetCtrl* ctrl = GetNetCtrl();
      if (server == nullptr || ctrl == nullptr) {
        error(nps::kMsgJoinFailed, kJoinError);
        break;
      }
      server->PrepareJoinData(ctrl->cardInfo);
      // The result index is narrowed to a byte.
      server->connect.resultIndex = static_cast<uint8_t>(listed[chosen]);
      server->connect.privateWish = 0;
      server->connect.spectatorWish = 0;
      server->errorCode = 0;
      if (server->OrderConnectSession(server->connect) == 0) {
        ctrl->session.phase = kNetPhaseOrdered;
        m.ShowNetMessage(nps::kMsgJoining, kNetMessageWait);
        state = kJoining;
      } else {
        error(nps::kMsgJoinFailed, kJoinError);
      }
      break;
    }
    case kJoining: {
      const uint32_t w0 = nps::SignalWord0();
      if ((w0 & kNetSig0ConnectDone) != 0) {
        Finish(kJoined);
      } else if ((w0 & kNetSig0ConnectFailed) != 0) {
        // The message is chosen from the server's error code, or from 0 when there is no server.
        error(JoinFailureMessage(server != nullptr ? server->errorCode : 0), kJoinError);
      }
      break;
    }
    case kClosing:
      // The sequence is done once the menu is idle or closed.
      if (menu.state == CMenuManagerBase::kIdle || menu.state == CMenuManagerBase::kClosed) state = kDone;
      break;
    default:
      break;
  }
}
