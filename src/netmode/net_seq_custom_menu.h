// The online mode's settings menus: a pause-menu style list of choices under a sliding title on a
// box, with the scene's information window showing the help of the element under the cursor and
// of its current choice. CSteamNetSeqCustomMenuBase is the shared part (the rank match's custom
// settings here, the player match's search and room settings build on it too);
// CSteamNetSeqRankCustom is the rank match custom settings screen, "RANK MATCH CUSTOM MENU".
//
// The base's open/close state: 0 start, 2 open, 3 closing (the close-fade rises), 4 closed, 6 idle.
// The rank custom screen's states: 1 the menu, 2 the finish test, 3 the fade to black before a
// training standby, 4 done. Outcomes: 1 rank search with the stored settings, 2 training standby,
// 3 back to RANK MATCH.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "MenuWindow/game_menu.h"
#include "MenuWindow/menu_window.h"
#include "netmode/net_seq_base.h"
#include "netmode/net_seq_root.h"

class CInformationWindow;

// Shared by the online mode's pause-menu style menus.
// The menu alpha one step towards the direction flag, held between 0.3 and 1.0.
float StepNetMenuAlpha(float alpha, int32_t up);
// Whether the element the framework reported decided is one that ends the current set.
bool NetMenuDecidedResultName(CGameMenuManager& menu);
// The window's two keys: the element under the cursor and its current choice ("" without one).
void PutNetMenuHelpKeys(CGameMenuManager& menu, CInformationWindow* window);
// This frame's menu input of g_MenuPlayer for a settings menu: a triggered direction (with the
// cursor sound) or else left/right, and the decide or cancel button.
struct NetMenuPad {
  int direction = 0;
  int button = kMenuButtonNone;
};
NetMenuPad ReadNetMenuPad();

// One element of a settings menu: a plain element (no choices) ends the menu when decided; a
// choice element starts on the choice valued `defaultValue`.
struct NetSettingsRow {
  const char* label;
  const char* id;
  std::vector<GameMenuChoice> choices;
  int32_t defaultValue = 0;
};
// Choices shown as labelled, valued from 0 up.
std::vector<GameMenuChoice> NetSettingsChoices(std::initializer_list<const char*> labels);

class CSteamNetSeqCustomMenuBase : public CPauseMenu_Default {
 public:
  static constexpr int32_t kIdle = 6;
  static constexpr float kAlphaStep = 1.0f / 16.0f;
  static constexpr float kAlphaLow = 0.3f;

  CSteamNetSeqCustomMenuBase();
  // Puts the menu to rest: nothing is updated or drawn until the next Open.
  void Idle();
  // The framework's input (none while input is off), then this menu's frame, the information
  // window's, the title's and the box's; then the help keys of the element under the cursor.
  int Input(int direction, int button) override;
  // The information window, then the menu.
  void Draw() override;
  void Update() override;
  void Open();
  // The scene's finish test: true once the menu has closed. Clears the window's choice text.
  bool IsFinished();
  // Every choice at its default; each settings menu has its own table.
  virtual void ResetValues() = 0;
  void RestoreDefaults() { ResetValues(); }
  // The menu's one set (null before the first build).
  CGameMenuSet* Set() { return sets.empty() ? nullptr : sets.front(); }
  // The screen's drawing, unless the menu rests: the menu, the information window once more over
  // it, the title and the box.
  void DrawScreen();

  CInformationWindow* info = nullptr;
  CMenuItemEx titleItem;
  CMenuWindow box;
  int32_t alphaUp = 1;  // the direction the menu alpha moves in
  float closeFade = 0.0f;
  int32_t closedByCancel = 0;

 protected:
  // Title text and resting place, the box under it.
  void PlaceTitle(const char* text);

  // How a settings menu lies under its title: elements from `top` down at x 96, straight on the
  // network menu's backdrop (nothing blurred, no second box).
  struct SettingsLayout {
    int top;
    int glyphHeight;
    int elementHeight;
    int spacerHeight;  // 0: the spacer's own height
    bool spacerAfterLast;
  };
  // Replaces the menu's one set with the rows' elements, spacers between them, the cursor on the
  // first; the rows' defaults chosen; the layout and the title set; the information window
  // detached.
  void BuildSettings(const char* setName, const std::vector<NetSettingsRow>& rows,
                     const SettingsLayout& layout, const char* title);
  void ChooseDefaults(const std::vector<NetSettingsRow>& rows);
};

class CSteamNetSeqRankCustomMenu : public CSteamNetSeqCustomMenuBase {
 public:
  static constexpr const char* kSetName = "RANK CUSTOM";
  static constexpr const char* kBegin = "STEAM_NET_RANK_CUSTOM_GUIDE0";
  static constexpr const char* kArea = "STEAM_NET_RANK_CUSTOM_GUIDE1";
  static constexpr const char* kRankPoints = "STEAM_NET_RANK_CUSTOM_GUIDE2";
  static constexpr const char* kConnection = "STEAM_NET_RANK_CUSTOM_GUIDE3";
  static constexpr const char* kCompletion = "STEAM_NET_RANK_CUSTOM_GUIDE4";
  static constexpr const char* kStandby = "STEAM_NET_RANK_CUSTOM_GUIDE5";

  // Builds the one set (again, when called again), every choice at its value 0.
  void Build();
  void ResetValues() override;
  // The current choices into g_RankSearchSettings.
  void StoreValues();
};

class CSteamNetSeqRankCustom : public CSteamNetSeqBase {
 public:
  static constexpr int32_t kStepMenu = 1;
  static constexpr int32_t kFinish = 2;
  static constexpr int32_t kStepFade = 3;
  static constexpr int32_t kFadeFrames = 30;

  void Reset() override;
  void End() override;
  void Draw() override;
  void Start(CInformationWindow* window);
  // The network menu's step of this screen: the menu's frame, then the state's step.
  void OwnerStep();

  CSteamNetSeqRankCustomMenu menu;
  NetScreenFade fade;

 private:
  void StepMenu();
};
