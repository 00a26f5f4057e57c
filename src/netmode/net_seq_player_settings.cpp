// The player match's room creation and custom search screens.
#include "netmode/net_seq_player_settings.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "app/run_report.h"
#include "netmode/player_room_settings.h"
#include "netmode/steam_network_manager.h"
#include "netmode/virtual_keyboard.h"

namespace net_seq_player_settings {
namespace {

// Built once on the first call and then shared by Build and ResetValues, so the rows and their
// choices are always the same for both. StoreValues turns choice indices into values by offset:
// ROOM CAPACITY index 0 ("2") becomes 2, and WIN COUNT index 0 ("1") becomes 1.
const std::vector<NetSettingsRow>& CreateRows() {
  using Menu = CSteamNetSeqPlayerCreateMenu;
  static const std::vector<NetSettingsRow> rows = {
      {"CREATE ROOM", Menu::kCreate, {}},
      {"ROOM NAME", Menu::kRoomName, {}},
      {"ROOM CAPACITY", Menu::kCapacity, NetSettingsChoices({"2", "3", "4", "5", "6"})},
      {"PRIVATE SLOT(s)", Menu::kPrivate, NetSettingsChoices({"NONE", "1", "2", "3", "4", "5"})},
      {"WIN COUNT", Menu::kWinCount, NetSettingsChoices({"1", "2", "3"}), 1},
      {"TIMER SPEED", Menu::kTimer, NetSettingsChoices({"SLOW", "NORMAL", "FAST", "FASTEST"}), 1},
      {"ROTATION TYPE", Menu::kRotation, NetSettingsChoices({"LOSER SWITCHES", "WINNER SWITCHES", "RANDOM"})},
      {"PLAYER SKILL", Menu::kSkill, NetSettingsChoices({"ANYONE", "BEGINNERS", "PROS"})},
      {"LATENCY", Menu::kLatency, NetSettingsChoices({"ANYONE", "1+", "2+", "3+", "4+"})},
  };
  return rows;
}

// "DOESN'T MATTER" comes first in WIN COUNT and TIMER SPEED, so their raw indices line up with the
// creation side's stored values. Custom "1" is index 1, which matches roundsToWin 0+1, and SLOW is
// index 1, which matches timerSpeed 0+1. That leaves 0 for "any".
const std::vector<NetSettingsRow>& CustomRows() {
  using Menu = CSteamNetSeqPlayerCustomMenu;
  static const std::vector<NetSettingsRow> rows = {
      {"BEGIN SEARCH", Menu::kBegin, {}},
      {"WIN COUNT", Menu::kWinCount, NetSettingsChoices({"DOESN'T MATTER", "1", "2", "3"})},
      {"TIMER SPEED", Menu::kTimer,
       NetSettingsChoices({"DOESN'T MATTER", "SLOW", "NORMAL", "FAST", "FASTEST"})},
      {"PLAYER SKILL", Menu::kSkill, NetSettingsChoices({"ANYONE", "BEGINNERS", "PROS"})},
      {"LATENCY FILTER", Menu::kLatency, NetSettingsChoices({"DOESN'T MATTER", "ONLY UNLIMITED"})},
  };
  return rows;
}

// 16-pixel elements with 6-pixel spacers between them.
constexpr int kElementHeight = 16;
// Passed to BuildSettings as the vertical step, so each row takes 16 + 6 = 22 pixels.
constexpr int kSpacerHeight = 6;

// Nulls the caller's pointer as well as freeing it, so a later call from Build, RenderRoomName or
// the destructor frees nothing twice.
void FreeTex(TextureHandle*& t) {
  if (t != nullptr) FreeTexture(t);
  t = nullptr;
}

}  // namespace
}  // namespace net_seq_player_settings

namespace settings_menu = net_seq_player_settings;

// ---- room creation ----

CSteamNetSeqPlayerCreateMenu::~CSteamNetSeqPlayerCreateMenu() { settings_menu::FreeTex(nameTexture); }

// A rebuild also drops the keyboard state, the cached font and the name texture. The next
// RenderRoomName then fetches the font again and renders the name afresh.
void CSteamNetSeqPlayerCreateMenu::Build() {
  BuildSettings(kSetName, settings_menu::CreateRows(),
                {138, 16, settings_menu::kElementHeight, settings_menu::kSpacerHeight, false},
                "PLAYER MATCH CREATE MENU");
  keyboardOn = 0;
  font = nullptr;
  settings_menu::FreeTex(nameTexture);
  nameText.clear();
}

void CSteamNetSeqPlayerCreateMenu::ResetValues() { ChooseDefaults(settings_menu::CreateRows()); }

// With no set the globals keep whatever they held before.
void CSteamNetSeqPlayerCreateMenu::StoreValues() {
  CGameMenuSet* set = Set();
  if (set == nullptr) return;
  PlayerRoomSettings& s = g_PlayerRoomSettings;
  // Capacity index 0..4 becomes 2..6 players, and private index 0..5 becomes 0..5 slots.
  s.capacity = set->GetElementValue(kCapacity) + 2;
  s.privateSlots = set->GetElementValue(kPrivate);
  s.roundsToWin = set->GetElementValue(kWinCount) + 1;
  s.timerSpeed = set->GetElementValue(kTimer) + 1;
  s.rotationType = set->GetElementValue(kRotation);
  s.playerSkill = set->GetElementValue(kSkill);
  s.latency = set->GetElementValue(kLatency);
  using vt::e2e::ReportField;
  vt::e2e::Report(
      "net_room_settings",
      {ReportField::Text("name", std::string(g_PlayerRoomName, strnlen(g_PlayerRoomName, kNameLength))),
       ReportField::Num("capacity", s.capacity), ReportField::Num("private", s.privateSlots),
       ReportField::Num("rounds", s.roundsToWin), ReportField::Num("timer", s.timerSpeed),
       ReportField::Num("rotation", s.rotationType), ReportField::Num("skill", s.playerSkill),
       ReportField::Num("latency", s.latency)});
}

GAME_VirtualKeyboard& CSteamNetSeqPlayerCreateMenu::Keyboard() {
  // A keyboard set on the member takes precedence; otherwise the global virtual keyboard is used.
  return keyboard != nullptr ? *keyboard : GetVirtualKeyboard();
}

int CSteamNetSeqPlayerCreateMenu::Input(int direction, int button) {
  if (openState == kIdle) return 0;
  if (keyboardOn != 0) {
    // Results 1 to 3 mean the entry is still going, and the menu gets no input. Any other result
    // ends it, and the name is rendered again without the trailing underscore because keyboardOn
    // is already 0.
    const int typing = Keyboard().Update();
    if (typing >= 1 && typing <= 3) return 0;
    keyboardOn = 0;
    RenderRoomName();
    return 0;
  }
  return CSteamNetSeqCustomMenuBase::Input(direction, button);
}

void CSteamNetSeqPlayerCreateMenu::Update() {
  // Private slots never reach the capacity: the room always has a slot anyone may take. Held
  // right after the choices change, before the help keys are read.
  if (CGameMenuSet* set = Set()) {
    // Capacity index c means c+2 players, and private index p means p slots, so p is held to at
    // most c+1. For example, capacity index 0 (2 players) with private index 3 is set back to 1
    // slot.
    const int32_t capacity = set->GetElementValue(kCapacity);
    if (set->GetElementValue(kPrivate) >= capacity + 2) set->SelectChoiceByValue(kPrivate, capacity + 1);
  }
  if (openState != kIdle && decided != 0 && resultName == kRoomName) {
    // The name is typed with the menu open behind it: the decision is taken back.
    char current[sizeof g_PlayerRoomName];
    // A copy is passed as the starting text while the keyboard writes into g_PlayerRoomName
    // itself. The copy is cut at kNameLength because the global may hold no terminator.
    std::memcpy(current, g_PlayerRoomName, sizeof current);
    current[kNameLength] = '\0';
    Keyboard().Start(g_PlayerRoomName, kNameLength, current);
    keyboardOn = 1;
    // Cleared before the base Update runs, so the ROOM NAME decision does not close the menu.
    decided = 0;
    resultName.clear();
  }
  CSteamNetSeqCustomMenuBase::Update();
}

void CSteamNetSeqPlayerCreateMenu::Open() {
  CSteamNetSeqCustomMenuBase::Open();
  // Done after opening so the current name is visible on the first frame.
  RenderRoomName();
}

void CSteamNetSeqPlayerCreateMenu::RenderRoomName() {
  settings_menu::FreeTex(nameTexture);
  // Two extra bytes leave room for the underscore and the terminator after up to 16 name bytes.
  char text[sizeof g_PlayerRoomName + 2];
  std::snprintf(text, sizeof text, keyboardOn != 0 ? "%.*s_" : "%.*s", kNameLength, g_PlayerRoomName);
  nameText = text;
  // nameText is set even without a device; only the texture needs one.
  if (g_D3DDevice == nullptr) return;
  if (font == nullptr) {
    SteamNetworkManager& manager = GetSteamNetworkManager();
    // The fonts are created on demand the first time slot 3 is found empty.
    if (manager.fonts[3] == nullptr) manager.CreateFonts();
    font = manager.fonts[3];
  }
  // The player's own name, yet drawn plain like every name: a card name may hold any bytes.
  nameTexture = RenderCentredNameTexture(font, nameText);
}

void CSteamNetSeqPlayerCreateMenu::Draw() {
  if (openState == kIdle) return;
  CSteamNetSeqCustomMenuBase::Draw();
  // Typed characters show on the frame they arrive.
  if (keyboardOn != 0) RenderRoomName();
  const int priority = layer + 257;
  // The fade (0..1) becomes the alpha byte over white; for example, fade 0.5 gives 127, which is
  // 0x7FFFFFFF.
  const uint32_t colour = (static_cast<uint32_t>(fade * 255.0f) << 24) | 0xFFFFFFu;
  if (nameTexture != nullptr)
    DrawSprite(nullptr, nameTexture, 290, 156, 256, 24, 0, 0, 256, 24, colour, 0, priority);
  CGameMenuSet* set = Set();
  if (atlas == nullptr || set == nullptr) return;
  const int rotation = set->GetElementValue(kRotation);
  const int skill = set->GetElementValue(kSkill);
  const int latency = set->GetElementValue(kLatency);
  // Each icon is a 22-pixel-wide atlas cell chosen by the choice index. Rotation and skill are on
  // row 70 (skill from x 386, with BEGINNERS one pixel wider), and latency is on row 96, shifted
  // one pixel right for even indices.
  DrawSprite(nullptr, atlas, 260, 264, 22, 26, 320 + 22 * rotation, 70, 22, 26, colour, 0, priority);
  const int skillWidth = skill == 1 ? 23 : 22;
  DrawSprite(nullptr, atlas, 260, 286, skillWidth, 26, 386 + 22 * skill, 70, skillWidth, 26, colour, 0,
             priority);
  DrawSprite(nullptr, atlas, latency % 2 == 0 ? 261 : 260, 308, 22, 26, 320 + 22 * latency, 96, 22, 26,
             colour, 0, priority);
}

// ---- custom search ----

void CSteamNetSeqPlayerCustomMenu::Build() {
  BuildSettings(kSetName, settings_menu::CustomRows(),
                {176, 14, settings_menu::kElementHeight, settings_menu::kSpacerHeight, false},
                "PLAYER MATCH CUSTOM MENU");
}

void CSteamNetSeqPlayerCustomMenu::ResetValues() { ChooseDefaults(settings_menu::CustomRows()); }

void CSteamNetSeqPlayerCustomMenu::StoreValues() {
  CGameMenuSet* set = Set();
  if (set == nullptr) return;
  g_PlayerSearchFilter.roundsToWin = set->GetElementValue(kWinCount);
  g_PlayerSearchFilter.timerSpeed = set->GetElementValue(kTimer);
  g_PlayerSearchFilter.playerSkill = set->GetElementValue(kSkill);
  g_PlayerSearchFilter.latencyFilter = set->GetElementValue(kLatency);
}

// ---- the screens ----

template <class Menu>
void NetPlayerSettingsScreen<Menu>::Reset() {
  // Building here also resets the choices to their defaults, which the header ties to each entry
  // of the network menu.
  state = 0;
  result = 0;
  menu.Build();
  step = 0;
}

template <class Menu>
void NetPlayerSettingsScreen<Menu>::Start(CInformationWindow* window) {
  menu.info = window;
  // Clears the window's texts so nothing from an earlier screen shows.
  if (window != nullptr) window->SetDirectTexts("", "", 0);
  state = kStepMenu;
  result = 0;
  menu.Open();
  LogNetSeqStart(name_);
}

template <class Menu>
void NetPlayerSettingsScreen<Menu>::End() {
  state = 0;
  menu.info = nullptr;
  menu.Idle();
}

template <class Menu>
void NetPlayerSettingsScreen<Menu>::Draw() {
  menu.DrawScreen();
}

template <class Menu>
void NetPlayerSettingsScreen<Menu>::StepMenu() {
  // Pad input is read only while the menu is fully open, not while it is opening or closing.
  if (menu.openState == CPauseMenu_Default::kOpen) {
    const NetMenuPad pad = ReadNetMenuPad();
    menu.Input(pad.direction, pad.button);
  }
  if (menu.openState != CPauseMenu_Default::kClosed) return;
  // Stored on every close, cancel included: the records always match what the screen showed.
  menu.StoreValues();
  // closedByCancel decides between outcome 2 (back to the top) and outcome 1 (go on).
  result = menu.closedByCancel != 0 ? kCancelled : kGoOn;
  state = kFinish;
}

template <class Menu>
void NetPlayerSettingsScreen<Menu>::Update() {
  // The menu is stepped every frame, in every state, so its close animation runs during kFinish.
  menu.Update();
  switch (state) {
    case kStepMenu:
      StepMenu();
      break;
    case kFinish:
      // kDone is reached only after the menu reports that it has finished closing.
      if (menu.IsFinished()) state = kDone;
      break;
    default:
      break;
  }
}

// The members are defined in this file, so these two are the only Menu types the screen can be
// used with.
template class NetPlayerSettingsScreen<CSteamNetSeqPlayerCreateMenu>;
template class NetPlayerSettingsScreen<CSteamNetSeqPlayerCustomMenu>;
