// The settings menus of the online mode and the rank match custom settings screen.
#include "netmode/net_seq_custom_menu.h"

#include <algorithm>

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "app/input/app_joystick.h"
#include "netmode/rank_search_settings.h"
#include "netmode/steam_network_manager.h"
#include "scene/menu_player.h"

// ---- the shared pieces ----

float StepNetMenuAlpha(float alpha, int32_t up) {
  // Moves alpha one kAlphaStep per call, up while `up` is nonzero and down otherwise, held between
  // kAlphaLow and 1.
  return std::clamp(
      alpha + (up != 0 ? CSteamNetSeqCustomMenuBase::kAlphaStep : -CSteamNetSeqCustomMenuBase::kAlphaStep),
      CSteamNetSeqCustomMenuBase::kAlphaLow, 1.0f);
}

// True only for a decision on a row whose id is one of the current set's result names;
// BuildSettings registers only the rows without choices, so deciding BEGIN MATCHING counts, while
// changing a select row does not.
bool NetMenuDecidedResultName(CGameMenuManager& menu) {
  if (menu.decided == 0) return false;
  const CGameMenuSet* set = menu.CurrentSet();
  return set != nullptr && std::find(set->resultNames.begin(), set->resultNames.end(), menu.resultName) !=
                               set->resultNames.end();
}

// Without a window nothing happens; otherwise both help keys are made by MakeMenuHelpKeys from the
// menu and pushed on every call.
void PutNetMenuHelpKeys(CGameMenuManager& menu, CInformationWindow* window) {
  if (window == nullptr) return;
  std::string key, choiceKey;
  MakeMenuHelpKeys(&menu, &key, &choiceKey, "");
  window->SetKey(key);
  window->SetKey2(choiceKey);
}

// The direction comes from the menu direction command, falling back to left/right when that reads
// 0; confirm/cancel code 1 is decide, 2 is cancel, anything else none; with no joystick the
// default pad is returned.
NetMenuPad ReadNetMenuPad() {
  NetMenuPad pad;
  if (g_AppJoystick == nullptr) return pad;
  const uint32_t players = static_cast<uint32_t>(g_MenuPlayer);
  pad.direction = g_AppJoystick->GetMenuDirectionCommand(0, players, 1);
  if (pad.direction == 0) pad.direction = g_AppJoystick->GetMenuLeftRight(players);
  const int pressed = g_AppJoystick->GetMenuConfirmCancel(0, players, 1);
  pad.button = pressed == 1 ? kMenuButtonDecide : pressed == 2 ? kMenuButtonCancel : kMenuButtonNone;
  return pad;
}

// ---- the shared settings menu ----

CSteamNetSeqCustomMenuBase::CSteamNetSeqCustomMenuBase() {
  // Starting idle makes Update, Input and DrawScreen return at once until Open.
  openState = kIdle;
  titleItem.SetGlyphSize(22, 22);
}

void CSteamNetSeqCustomMenuBase::PlaceTitle(const char* text) {
  titleItem.Reset();
  // The glyph size is set again after Reset, so the render uses 22 x 22 glyphs.
  titleItem.SetGlyphSize(22, 22);
  titleItem.SetTextsAndRender(text, "", 0);
  titleItem.SetSlide(NetLobbyListMenu::kTitleLeftX, NetLobbyListMenu::kTitleY, NetLobbyListMenu::kTitleRestX,
                     NetLobbyListMenu::kTitleY);
  box.Reset();
  box.x = 0;
  box.y = 76;
  box.width = 640;
  box.height = titleItem.GetHeight() - 20;
}

// Back to idle with input off and the title stopped; the per-frame methods then do nothing until
// the next Open.
void CSteamNetSeqCustomMenuBase::Idle() {
  SetOpenState(kIdle);
  closeFade = 0.0f;
  inputEnabled = 0;
  titleItem.Stop();
  box.Reset();
}

// Rearms the window's fade-in and clears the decision words, so a reopened menu does not report
// the last close.
void CSteamNetSeqCustomMenuBase::Open() {
  if (info != nullptr) {
    info->state = CInformationWindow::kFadingIn;
    info->frames = 0;
    info->fade = 0.0f;
  }
  endCode = 0;
  decided = 0;
  closedByCancel = 0;
  closeFade = 0.0f;
  titleItem.Appear();
  box.Open();
  SetOpenState(kStart);
}

void CSteamNetSeqCustomMenuBase::Update() {
  if (openState == kIdle) return;
  // The opacity steps on every frame that is not idle, before the state is handled.
  opacity = StepNetMenuAlpha(opacity, alphaUp);
  MarkCursorElements();
  switch (openState) {
    // kStart lasts one frame: one open step, then open with input enabled.
    case kStart:
      StepOpenClose();
      SetOpenState(kOpen);
      inputEnabled = 1;
      break;
    case kOpen:
      // A nonzero endCode closes the menu as a cancel, which StepMenu turns into result 3.
      if (endCode != 0) {
        inputEnabled = 0;
        SetOpenState(kClosing);
        closedByCancel = 1;
        titleItem.Disappear();
        box.Close();
      }
      break;
    case kClosing:
      if (info != nullptr) {
        info->state = CInformationWindow::kFadingOutToHidden;
        info->frames = 0;
      }
      // closeFade rises one kAlphaStep per frame; at 1 the menu is closed and IsFinished reports
      // true.
      closeFade += kAlphaStep;
      if (closeFade >= 1.0f) {
        closeFade = 1.0f;
        SetOpenState(kClosed);
      }
      break;
    default:
      StepOpenClose();
      break;
  }
  // A decided result-name row closes the menu without setting closedByCancel, so StepMenu reads it
  // as a decision; only while openState is below kClosing.
  if (NetMenuDecidedResultName(*this) && openState < kClosing) {
    inputEnabled = 0;
    SetOpenState(kClosing);
    titleItem.Disappear();
    box.Close();
  }
  // The base draws its elements with this presence: full while open, fading out while closing.
  fade = 1.0f - closeFade;
  ++frameCount;
  ++stateFrames;
}

int CSteamNetSeqCustomMenuBase::Input(int direction, int button) {
  if (openState == kIdle) return 0;
  // With input disabled the base still runs, with neutral input, so its frame goes on without
  // moving the cursor.
  const int moved =
      inputEnabled != 0 ? CGameMenuManager::Input(direction, button) : CGameMenuManager::Input(0, 0);
  Update();
  if (info != nullptr) info->Update();
  titleItem.Update();
  box.Update();
  // The help keys are taken after this frame's move, title and box updates.
  PutNetMenuHelpKeys(*this, info);
  return moved;
}

void CSteamNetSeqCustomMenuBase::Draw() {
  if (info != nullptr) info->Draw();
  CPauseMenu_Default::Draw();
}

bool CSteamNetSeqCustomMenuBase::IsFinished() {
  // Clears the window's second key on every call, before reporting whether the menu reached
  // kClosed.
  if (info != nullptr) info->SetKey2("");
  return openState == kClosed;
}

void CSteamNetSeqCustomMenuBase::DrawScreen() {
  // Draw order: the menu, with the window through Draw, then the window, the title and the box.
  if (openState == kIdle) return;
  Draw();
  // The window once more over the menu's own draw of it.
  if (info != nullptr) info->Draw();
  titleItem.Draw(1);
  box.DrawIfOpen(1);
}

std::vector<GameMenuChoice> NetSettingsChoices(std::initializer_list<const char*> labels) {
  std::vector<GameMenuChoice> out;
  int32_t value = 0;
  // Values count from 0 in label order: {"OFF", "ON"} gives OFF 0 and ON 1; the label fills both
  // text fields.
  for (const char* label : labels) out.push_back({label, label, value++});
  return out;
}

void CSteamNetSeqCustomMenuBase::BuildSettings(const char* setName, const std::vector<NetSettingsRow>& rows,
                                               const SettingsLayout& layout, const char* titleText) {
  static constexpr int kChoiceX = 330;
  SetTitle("");
  // The old sets go first, so a rebuild replaces the menu instead of adding a second set.
  DeleteSets();
  currentSet = 0;
  auto* set = new CGameMenuSet(this, setName);
  for (size_t i = 0; i < rows.size(); ++i) {
    const NetSettingsRow& row = rows[i];
    CGameMenu_Element* e = nullptr;
    // Rows without choices become plain decidable rows named by their id; the others become select
    // rows with choices at x 330.
    if (row.choices.empty()) {
      set->AddResultName(row.id);
      e = new CPauseMenu_NormalElement(row.label, row.id);
    } else {
      auto* select = new CPauseMenu_SelectElement(row.label, row.id, kChoiceX);
      for (const GameMenuChoice& c : row.choices) select->AddChoice(c);
      e = select;
    }
    e->SetHeight(layout.elementHeight);
    set->AddElement(e);
    // A spacer follows each row but the last, unless spacerAfterLast: six rows give five spacers,
    // or six with it set.
    if (i + 1 < rows.size() || layout.spacerAfterLast)
      set->AddElement(new CPauseMenu_SpaceElement(layout.spacerHeight));
  }
  // The cursor starts on the first row, BEGIN MATCHING for the rank match.
  if (!rows.empty()) set->SetCursorById(rows.front().id);
  ChooseDefaults(rows);
  y = layout.top;
  centreX = 96;
  labelAlign = 1;
  layer = 512;
  glyphWidth = 14;
  glyphHeight = layout.glyphHeight;
  alphaUp = 1;
  closeFade = 0.0f;
  verticalMode = 1;
  drawBackground = 0;
  narrow = 0;
  drawTitleBox = 0;
  PlaceTitle(titleText);
  // The window is left out here; Start attaches it after the build.
  info = nullptr;
}

void CSteamNetSeqCustomMenuBase::ChooseDefaults(const std::vector<NetSettingsRow>& rows) {
  // Only the first set is touched, and rows without choices are skipped.
  CGameMenuSet* set = sets.empty() ? nullptr : sets.front();
  if (set == nullptr) return;
  for (const NetSettingsRow& row : rows)
    if (!row.choices.empty()) set->SelectChoiceByValue(row.id, row.defaultValue);
}

// ---- the rank match's settings ----

namespace net_seq_custom_menu {
namespace {

// Built once on first call and shared by Build and ResetValues, so the defaults always match the
// rows shown.
const std::vector<NetSettingsRow>& RankRows() {
  using Menu = CSteamNetSeqRankCustomMenu;
  static const std::vector<NetSettingsRow> rows = {
      {"BEGIN MATCHING", Menu::kBegin, {}},
      {"AREA SETTINGS", Menu::kArea, NetSettingsChoices({"ANY REGION", "SAME REGION"})},
      {"RP SETTINGS", Menu::kRankPoints, NetSettingsChoices({"ANYONE", "ABOUT THE SAME", "HIGHER"})},
      {"CONNECTION FILTER", Menu::kConnection, NetSettingsChoices({"ANYONE", "1+", "2+", "3+", "4+"})},
      {"COMPLETION RATE", Menu::kCompletion, NetSettingsChoices({"ANYONE", "ONLY HIGH RATIOS"})},
      // The label is shown to the player: written correctly here, while the help key keeps its
      // published name.
      {"TRAINING STANDBY", Menu::kStandby, NetSettingsChoices({"OFF", "ON"})},
  };
  return rows;
}

}  // namespace
}  // namespace net_seq_custom_menu

void CSteamNetSeqRankCustomMenu::Build() {
  BuildSettings(kSetName, net_seq_custom_menu::RankRows(), {176, 14, 14, 0, true}, "RANK MATCH CUSTOM MENU");
}

void CSteamNetSeqRankCustomMenu::ResetValues() { ChooseDefaults(net_seq_custom_menu::RankRows()); }

// Each select row's value goes to g_RankSearchSettings by id; for example RP SETTINGS on HIGHER
// stores 2. BEGIN MATCHING stores nothing.
void CSteamNetSeqRankCustomMenu::StoreValues() {
  CGameMenuSet* set = Set();
  if (set == nullptr) return;
  g_RankSearchSettings.area = set->GetElementValue(kArea);
  g_RankSearchSettings.rankPointRange = set->GetElementValue(kRankPoints);
  g_RankSearchSettings.connection = set->GetElementValue(kConnection);
  g_RankSearchSettings.completion = set->GetElementValue(kCompletion);
  g_RankSearchSettings.trainingStandby = set->GetElementValue(kStandby);
}

// ---- the screen ----

void CSteamNetSeqRankCustom::Reset() {
  // State 0 shows the owner an idle sequence; the rebuild restores the default choices.
  state = 0;
  result = 0;
  fade = NetScreenFade{};
  menu.Build();
  step = 0;
}

void CSteamNetSeqRankCustom::Start(CInformationWindow* window) {
  state = kStepMenu;
  result = 0;
  menu.info = window;
  // The window's texts are blanked before the menu opens, so nothing from an earlier screen shows.
  if (window != nullptr) window->SetDirectTexts("", "", 0);
  menu.Open();
  LogNetSeqStart("CSteamNetSeqRankCustom");
}

void CSteamNetSeqRankCustom::End() {
  state = 0;
  // The window is detached before the menu goes idle.
  menu.info = nullptr;
  menu.Idle();
}

void CSteamNetSeqRankCustom::Draw() {
  if (menu.openState == CSteamNetSeqCustomMenuBase::kIdle) return;
  menu.DrawScreen();
  if (fade.active == 0) return;
  // The fade alpha fills the top byte and the rest stays zero: alpha 128 gives 0x80000000 on all
  // four corners.
  const uint32_t colour = static_cast<uint32_t>(fade.Alpha() & 0xFF) << 24;
  DrawRect(nullptr, 0, 0, 640, 480, colour, colour, colour, colour, 769);
}

void CSteamNetSeqRankCustom::StepMenu() {
  // Pad input reaches the menu only while it is fully open.
  if (menu.openState == CPauseMenu_Default::kOpen) {
    const NetMenuPad pad = ReadNetMenuPad();
    menu.Input(pad.direction, pad.button);
  }
  // Nothing is decided until the close fade ends.
  if (menu.openState != CPauseMenu_Default::kClosed) return;
  // Stored on every close, cancel included: the settings always match what the screen showed.
  menu.StoreValues();
  // Outcomes: cancel 3; a decision with training standby on 2, after a fade; any other decision 1.
  if (menu.closedByCancel != 0) {
    result = 3;
    state = kFinish;
  } else if (g_RankSearchSettings.trainingStandby != 0) {
    // The screen fades from 0 to 255 over kFadeFrames before the sequence is done.
    fade.Begin(0, 255, kFadeFrames, 0);
    result = 2;
    GetSteamNetworkManager().messageBlock = 0;
    state = kStepFade;
  } else {
    result = 1;
    state = kFinish;
  }
}

void CSteamNetSeqRankCustom::OwnerStep() {
  // The menu steps before the state, so its close fade keeps running while kFinish waits.
  menu.Update();
  switch (state) {
    case kStepMenu:
      StepMenu();
      break;
    case kFinish:
      // StepMenu moves on only once the menu is closed, so this normally passes on the next frame.
      if (menu.IsFinished()) state = net_seq::kRankCustomDone;
      break;
    case kStepFade:
      // Done on the frame the fade reports finished.
      if (fade.Step()) state = net_seq::kRankCustomDone;
      break;
    default:
      break;
  }
}
