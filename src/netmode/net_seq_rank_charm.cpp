// The player information screen.
#include "netmode/net_seq_rank_charm.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "Sound/soundproc.h"
#include "app/input/app_joystick.h"
#include "battle/battle_records.h"
#include "netmode/net_seq_custom_menu.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"

namespace net_seq_rank_charm {
namespace {

constexpr const char* kFolder = ".\\grp\\net_vs_select\\";
constexpr const char* kIconFolder = ".\\grp\\net_vs_select\\net_chara\\";
constexpr int kBackground = 512;
constexpr int kLabel = 513;
constexpr int kNumber = 514;

// Wins x 100 / matches, truncated; 0 without a match.
int32_t Rate(uint64_t won, uint64_t played) {
  if (played == 0) return 0;
  return static_cast<int32_t>(static_cast<double>(won) * 100.0 / static_cast<double>(played));
}

// Draws unscaled and opaque. A null texture (a failed load) just leaves a gap.
void Cut(TextureHandle* texture, int x, int y, int w, int h, int sx, int sy, int priority) {
  if (texture == nullptr) return;
  DrawSprite(nullptr, texture, x, y, w, h, static_cast<float>(sx), static_cast<float>(sy),
             static_cast<float>(w), static_cast<float>(h), 0xFFFFFFFF, 0, priority);
}

void Free(TextureHandle*& t) {
  if (t != nullptr) FreeTexture(t);
  t = nullptr;
}

// The summary page's fields: label row in the sheet, label position, centre of the value.
struct SummaryField {
  int labelRow;
  int x, y;
  int valueX;
  bool rate;
};
constexpr SummaryField kSummary[6] = {
    {230, 226, 160, 318, true},  {248, 68, 208, 160, true},  {266, 382, 208, 474, true},
    {284, 226, 255, 318, false}, {320, 68, 302, 160, false}, {338, 382, 302, 474, false},
};

}  // namespace
}  // namespace net_seq_rank_charm

namespace charm = net_seq_rank_charm;

// Null stats give figures with valid false and every value zero, and the draw methods then skip
// the numbers. The total rate pools both kinds of match; for example, rank 3 won of 4 and player 1
// won of 6 give 4 of 10, which is 40.
CharmFigures ReadCharmFigures(const uint8_t* stats) {
  CharmFigures f;
  if (stats == nullptr) return f;
  const ConstPlayerStatsBlock block(stats, kPlayerStatsBytes);
  const uint64_t rankPlayed = GetStatsU32(block, kStatsRankPlayed);
  const uint64_t rankWon = GetStatsU32(block, kStatsRankWon);
  const uint64_t playerPlayed = GetStatsU32(block, kStatsPlayerPlayed);
  const uint64_t playerWon = GetStatsU32(block, kStatsPlayerWon);
  f.valid = true;
  f.totalRate = charm::Rate(rankWon + playerWon, rankPlayed + playerPlayed);
  f.rankRate = charm::Rate(rankWon, rankPlayed);
  f.playerRate = charm::Rate(playerWon, playerPlayed);
  // Each count is held to kPlayerStatsCountCap before the cast, so a large stored value cannot
  // become negative.
  f.rankPoints =
      static_cast<int32_t>(std::min<uint32_t>(GetStatsU32(block, kStatsRankPoints), kPlayerStatsCountCap));
  f.disconnects =
      static_cast<int32_t>(std::min<uint32_t>(GetStatsU32(block, kStatsDisconnects), kPlayerStatsCountCap));
  f.bestStreak =
      static_cast<int32_t>(std::min<uint32_t>(GetStatsU32(block, kStatsBestStreak), kPlayerStatsCountCap));
  for (size_t i = 0; i < f.charas.size(); ++i) {
    // Each character's counters are 16-bit, so character i sits 2*i bytes into each table. The sum
    // of two such values fits in 32 bits.
    const size_t at = 2 * i;
    const uint32_t matches =
        GetStatsU16(block, kStatsCharaRankPlayed + at) + GetStatsU16(block, kStatsCharaPlayerPlayed + at);
    const uint32_t won =
        GetStatsU16(block, kStatsCharaRankWon + at) + GetStatsU16(block, kStatsCharaPlayerWon + at);
    f.charas[i].matches = static_cast<int32_t>(matches);
    f.charas[i].winRate = charm::Rate(won, matches);
  }
  return f;
}

// ---- the card ----

CSteamNetSeqRankCharmMenu::~CSteamNetSeqRankCharmMenu() { FreeTextures(); }

void CSteamNetSeqRankCharmMenu::FreeTextures() {
  charm::Free(nameStrip);
  for (TextureHandle*& icon : icons) charm::Free(icon);
}

// Freed before loading so that a repeated Reset does not leak the earlier textures. The help
// window is cleared here and set again by the screen's Start.
void CSteamNetSeqRankCharmMenu::Reset() {
  CMenuManagerBase::Reset();
  FreeTextures();
  char path[128];
  std::snprintf(path, sizeof path, "%snet_charaName", charm::kFolder);
  nameStrip = LoadTexture(path);
  for (size_t i = 0; i < icons.size(); ++i) {
    // The icon number comes from NetCharaIconTable as two digits; for example, an entry of 5 gives
    // "rank_ch0105".
    std::snprintf(path, sizeof path, "%srank_ch01%02d", charm::kIconFolder, NetCharaIconTable[i]);
    icons[i] = LoadTexture(path);
  }
  help = nullptr;
}

void CSteamNetSeqRankCharmMenu::Show() {
  page = 0;
  SteamNetworkManager& manager = GetSteamNetworkManager();
  const NetCtrl* ctrl = GetNetCtrl();
  // Without a NetCtrl the name is rendered as an empty string. The card name is bounded by strnlen
  // because it may fill its buffer.
  manager.RenderNameTexture(
      0, ctrl != nullptr
             ? std::string_view(ctrl->cardInfo.name, strnlen(ctrl->cardInfo.name, sizeof ctrl->cardInfo.name))
             : std::string_view{});
  // Points at the manager's texture slot 0. FreeTextures does not free it.
  namePlate = manager.nameTextures[0];
  Open(0);
}

void CSteamNetSeqRankCharmMenu::Input() {
  const int direction = ReadDirection();
  // Only left (4) and right (6) turn the page. For example, left on page 0 stays on page 0.
  if (direction != 4 && direction != 6) return;
  page = std::clamp(page + (direction == 6 ? 1 : -1), 0, kLastPage);
  // The sound also at the ends: the press was heard even if the page stays.
  g_SeRequest[kCursorSound] = 1;
}

void CSteamNetSeqRankCharmMenu::FrameHook() {
  if (help != nullptr)
    help->SetKey(page == 0 ? "STEAM_NET_PLAYER_INFO_GUIDE0" : "STEAM_NET_PLAYER_INFO_GUIDE1");
}

void CSteamNetSeqRankCharmMenu::NameStripCell(int i, int* x, int* y) {
  // The strip holds two columns 170 pixels apart with 24-pixel rows. Indices 0 to 20 fill the
  // first column, 21 to 26 start the second at row 0, and from 27 on the row is i-20, so 27 lands
  // at y 168.
  if (i < 21) {
    *x = 0;
    *y = 24 * i;
  } else if (i < 27) {
    *x = 170;
    *y = 24 * (i - 21);
  } else {
    *x = 170;
    *y = 24 * (i - 20);
  }
}

void CSteamNetSeqRankCharmMenu::PageRows(int p, int* first, int* count) {
  // Page 0 (the summary) and any page outside 1..kLastPage list no rows. Middle pages list six
  // rows each, so page 2 gives rows 6 to 11, and the last page lists row 30 alone.
  if (p < 1 || p > kLastPage) {
    *first = 0;
    *count = 0;
  } else if (p == kLastPage) {
    *first = 30;
    *count = 1;
  } else {
    *first = 6 * (p - 1);
    *count = 6;
  }
}

void CSteamNetSeqRankCharmMenu::DrawPageBar() {
  charm::Cut(panel, 0, 66, 320, 32, 0, 0, charm::kBackground);
  charm::Cut(panel, 320, 66, 320, 32, 0, 32, charm::kBackground);
  // An arrow shows only on a side that has another page.
  if (page > 0) charm::Cut(panel, 93, 66, 22, 28, 152, 202, charm::kLabel);
  if (page < kLastPage) charm::Cut(panel, 528, 66, 22, 28, 174, 202, charm::kLabel);
  charm::Cut(panel, 266, 66, 108, 28, 304, 174, charm::kLabel);
  // "n/7" in the narrow digit cells; the slash is the cell after the nine.
  const int cells[3] = {14 * (page + 1), 140, 14 * (kLastPage + 1)};
  for (int k = 0; k < 3; ++k) charm::Cut(panel, 424 + 10 * k, 66, 14, 28, cells[k], 202, charm::kNumber);
}

void CSteamNetSeqRankCharmMenu::DrawSummary(const CharmFigures& f) {
  const int32_t values[6] = {f.totalRate,  f.rankRate,    f.playerRate,
                             f.rankPoints, f.disconnects, f.bestStreak};
  for (int k = 0; k < 6; ++k) {
    const charm::SummaryField& s = charm::kSummary[k];
    // Each field is a label, then a 5-pixel strip, then the value's background 25 pixels below the
    // label. The value is centred on valueX.
    charm::Cut(panel, s.x, s.y, 189, 17, 271, s.labelRow, charm::kLabel);
    charm::Cut(panel, s.x, s.y + 15, 189, 5, 271, 410, charm::kBackground);
    charm::Cut(panel, s.x, s.y + 25, 189, 19, 271, 416, charm::kBackground);
    if (f.valid) DrawNumberSprites(panel, values[k], s.valueX, s.y + 25, charm::kNumber, s.rate);
  }
}

void CSteamNetSeqRankCharmMenu::DrawCharacters(const CharmFigures& f) {
  // The column heads come first; rows then follow 32 pixels apart from y 160, with match counts
  // centred at x 383 and win rates at x 520.
  charm::Cut(panel, 52, 155, 268, 18, 0, 470, charm::kBackground);
  charm::Cut(panel, 320, 155, 268, 18, 0, 488, charm::kBackground);
  int first = 0, count = 0;
  PageRows(page, &first, &count);
  for (int k = 0; k < count; ++k) {
    const int i = first + k;
    const int y = 160 + 32 * k;
    charm::Cut(panel, 52, y + 15, 268, 27, 0, 416, charm::kBackground);
    charm::Cut(panel, 320, y + 15, 268, 27, 0, 443, charm::kBackground);
    // icons and the name cells are indexed by the row number, so the rows from PageRows must stay
    // within the icons array.
    charm::Cut(icons[static_cast<size_t>(i)], 109, y + 15, 390, 25, 0, 0, charm::kLabel);
    int sx = 0, sy = 0;
    NameStripCell(i, &sx, &sy);
    charm::Cut(nameStrip, 59, y + 18, 165, 24, sx, sy, charm::kNumber);
    if (!f.valid) continue;
    DrawNumberSprites(panel, f.charas[static_cast<size_t>(i)].matches, 383, y + 19, charm::kNumber, false);
    DrawNumberSprites(panel, f.charas[static_cast<size_t>(i)].winRate, 520, y + 19, charm::kNumber, true);
  }
}

void CSteamNetSeqRankCharmMenu::DrawHook(int phase, int) {
  // Only phase 0 draws; the priority argument is ignored because every cut uses the fixed
  // priorities above.
  if (phase != 0) return;
  DrawPageBar();
  // Of two pictures at one priority the one queued first lies on top: the page goes before the
  // panels it lies on.
  // Without a usable card (the menus lead nowhere near here then) the values stay undrawn.
  const CharmFigures f = ReadCharmFigures(GetLocalCardStats());
  if (page == 0)
    DrawSummary(f);
  else
    DrawCharacters(f);
  charm::Cut(panel, 62, 130, 98, 17, 320, 0, charm::kLabel);
  charm::Cut(namePlate, 122, 126, 256, 32, 0, 0, charm::kLabel);
  const int xs[2] = {49, 320};
  for (int column = 0; column < 2; ++column) {
    const int row = column == 0 ? 230 : 292;
    charm::Cut(panel, xs[column], 110, 272, 42, 0, row, charm::kBackground);
    if (panel != nullptr)
      DrawSprite(nullptr, panel, xs[column], 152, 272, 208, 0, static_cast<float>(row + 42), 272, 14,
                 0xFFFFFFFF, 0, charm::kBackground);
    charm::Cut(panel, xs[column], 360, 272, 6, 0, row + 56, charm::kBackground);
  }
}

// ---- the help popup ----

CCharmSubMenu::CCharmSubMenu(CInformationWindow* window, std::string_view title) : info(window) {
  SetTitle(title);
  // With alphaUp set and fade at 0, the popup fades in from transparent.
  alphaUp = 1;
  fade = 0.0f;
  // Over the screen: no narrow box, no blurred background, the title box kept.
  narrow = 0;
  drawBackground = 0;
  drawTitleBox = 1;
}

CCharmSubMenu::CCharmSubMenu(CInformationWindow* window) : CCharmSubMenu(window, "PLAYER INFO MENU") {
  auto* set = new CGameMenuSet(this, "PLAYER_INFO_MENU");
  static constexpr const char* kElements[6][2] = {
      {"TOTAL WIN", "STEAM_NET_PLAYER_INFO0"},    {"RANK MATCH", "STEAM_NET_PLAYER_INFO1"},
      {"PLAYER MATCH", "STEAM_NET_PLAYER_INFO2"}, {"RANK MATCH POINT", "STEAM_NET_PLAYER_INFO3"},
      {"DISCONNECTS", "STEAM_NET_PLAYER_INFO4"},  {"HIGHEST WIN STREAK", "STEAM_NET_PLAYER_INFO5"},
  };
  for (const auto& e : kElements) set->AddElement(new CPauseMenu_NormalElement(e[0], e[1]));
  // The cursor starts on the first entry, TOTAL WIN.
  set->SetCursorById("STEAM_NET_PLAYER_INFO0");
}

int CCharmSubMenu::Input(int direction, int button) {
  // With input disabled the base still gets a frame with no direction or button, so it keeps
  // stepping without taking presses.
  const int moved =
      inputEnabled != 0 ? CGameMenuManager::Input(direction, button) : CGameMenuManager::Input(0, 0);
  Update();
  if (info != nullptr) info->Update();
  PutNetMenuHelpKeys(*this, info);
  // The cursor sound uses the card's sound slot, so the popup sounds like the page turns.
  if (moved != 0) g_SeRequest[CSteamNetSeqRankCharmMenu::kCursorSound] = 1;
  return moved;
}

void CCharmSubMenu::Update() {
  opacity = StepNetMenuAlpha(opacity, alphaUp);
  MarkCursorElements();
  // A nonzero endCode while open starts the close and counts as a cancel, with input switched off
  // for the rest of the close.
  if (openState == kOpen && endCode != 0) {
    frameCount = 0;
    SetOpenState(kClosing);
    closedByCancel = 1;
    inputEnabled = 0;
  } else {
    StepOpenClose();
  }
  // A decided entry also closes the popup, but only while it is not already closing, so the close
  // is never restarted.
  if (openState < kClosing && NetMenuDecidedResultName(*this)) {
    inputEnabled = 0;
    SetOpenState(kClosing);
  }
  ++frameCount;
  ++stateFrames;
}

void CCharmSubMenu::Draw() {
  CPauseMenu_Default::Draw();
  if (info != nullptr) info->Draw();
}

// ---- the screen ----

void CSteamNetSeqRankCharm::Reset() {
  state = 0;
  result = 0;
  popup.reset();
  savedWindow = nullptr;
  menu.Reset();
  step = 0;
}

void CSteamNetSeqRankCharm::Start(CInformationWindow* window) {
  state = kBrowse;
  result = 0;
  savedWindow = window;
  // The same window serves as the card's help and is kept for the popup, which is built only when
  // button 4 is pressed.
  menu.help = window;
  if (window != nullptr) window->SetDirectTexts("", "", 0);
  menu.Show();
  LogNetSeqStart("CSteamNetSeqRankCharm");
}

void CSteamNetSeqRankCharm::End() {
  state = 0;
  popup.reset();
  menu.help = nullptr;
  menu.Clear();
}

void CSteamNetSeqRankCharm::Draw() {
  if (state == 0) return;
  menu.Draw(1);
  if (popup != nullptr) popup->Draw();
}

void CSteamNetSeqRankCharm::StepBrowse() {
  uint32_t pressed = 0;
  // g_MainSide & 3 keeps the bank index in 0..3.
  if (g_AppJoystick != nullptr) g_AppJoystick->menuBank[g_MainSide & 3].GetButtonMasks(&pressed, nullptr);
  // The help bit is tested first, so pressing both at once opens the popup rather than leaving.
  if ((pressed & 4u) != 0) {
    popup = std::make_unique<CCharmSubMenu>(savedWindow);
    state = kHelp;
  } else if ((pressed & 2u) != 0) {
    menu.RequestClose();
    // Outcome 1 is set now, but the screen reports done only once the card has finished closing.
    result = 1;
    state = kClosing;
  }
}

void CSteamNetSeqRankCharm::StepHelp() {
  uint32_t pressed = 0;
  if (g_AppJoystick != nullptr) g_AppJoystick->menuBank[g_MainSide & 3].GetButtonMasks(&pressed, nullptr);
  // Decide does nothing in the popup; cancel and button 2 both close it.
  const int button = (pressed & 1u) != 0   ? kMenuButtonDecide
                     : (pressed & 6u) != 0 ? kMenuButtonCancel
                                           : kMenuButtonNone;
  popup->Input(menu.ReadDirection(), button);
  if (popup->openState == CPauseMenu_Default::kClosed) {
    // The popup is destroyed only after it has fully closed, so its close animation plays out.
    popup.reset();
    state = kBrowse;
  }
}

void CSteamNetSeqRankCharm::OwnerStep() {
  // While the popup is up the card neither animates nor turns pages.
  if (state != kHelp) menu.Update();
  switch (state) {
    case kBrowse:
      StepBrowse();
      break;
    case kHelp:
      StepHelp();
      break;
    case kClosing:
      // Waits for the card's own close before reporting the done value.
      if (menu.state == CMenuManagerBase::kClosed) state = net_seq::kRankCharmDone;
      break;
    default:
      break;
  }
}
