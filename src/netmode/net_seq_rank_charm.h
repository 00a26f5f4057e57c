// The player information screen (PLAYER INFO): the local player's card. Page 0 sums it up (the
// overall, rank-match and player-match win rates, rank points, disconnects, the highest win
// streak); pages 1-6 give matches and win rate per character. Left and right turn the pages;
// button 2 opens the help popup "PLAYER INFO MENU", which explains each statistic; cancel leaves.
//
// States: 1 browsing, 2 the help popup, 3 closing (the scene moves it on once the menu has
// closed), 4 done. Outcome: 1 back to RANK MATCH.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "MenuWindow/game_menu.h"
#include "MenuWindow/menu_window.h"
#include "netmode/net_seq_base.h"
#include "netmode/player_stats.h"

struct TextureHandle;

// What the card pages show, read from a card's statistics block (null: no usable card).
struct CharmFigures {
  struct Chara {
    int32_t matches = 0;
    int32_t winRate = 0;
  };
  bool valid = false;
  int32_t totalRate = 0;
  int32_t rankRate = 0;
  int32_t playerRate = 0;
  int32_t rankPoints = 0;
  int32_t disconnects = 0;
  int32_t bestStreak = 0;
  std::array<Chara, 31> charas{};
};
CharmFigures ReadCharmFigures(const uint8_t* stats);

// The card: a panel menu without items that draws its pages in its draw hook.
class CSteamNetSeqRankCharmMenu : public CMenuManagerBase {
 public:
  static constexpr int kLastPage = 6;
  static constexpr int kCursorSound = 152;

  ~CSteamNetSeqRankCharmMenu() override;
  // The framework reset, then the name strip and the 31 character icons loaded (again).
  void Reset() override;
  // Page 0, the local name's plate rendered, opened on item 0.
  void Show();
  void Input() override;
  void FrameHook() override;
  void DrawHook(int phase, int layer) override;
  bool IsSelectable(int item) override { return item != 10; }

  // Where character i's name lies in the name strip.
  static void NameStripCell(int i, int* x, int* y);
  // The rows a character page shows: first character and count.
  static void PageRows(int page, int* first, int* count);

  TextureHandle* panel = nullptr;          // the scene's sheet, not owned
  TextureHandle* nameStrip = nullptr;      // owned
  std::array<TextureHandle*, 31> icons{};  // owned
  TextureHandle* namePlate = nullptr;      // the manager's, not owned
  int32_t page = 0;

 private:
  void FreeTextures();
  void DrawPageBar();
  void DrawSummary(const CharmFigures& f);
  void DrawCharacters(const CharmFigures& f);
};

// The help popup over the card.
class CCharmSubMenu : public CPauseMenu_Default {
 public:
  explicit CCharmSubMenu(CInformationWindow* window);
  int Input(int direction, int button) override;
  void Draw() override;
  void Update() override;
  void Detach() { info = nullptr; }

  CInformationWindow* info = nullptr;
  int32_t alphaUp = 1;
  int32_t closedByCancel = 0;

 protected:
  // The popup's look without any set, for the popups that share its behaviour.
  CCharmSubMenu(CInformationWindow* window, std::string_view title);
};

class CSteamNetSeqRankCharm : public CSteamNetSeqBase {
 public:
  static constexpr int32_t kBrowse = 1;
  static constexpr int32_t kHelp = 2;
  static constexpr int32_t kClosing = 3;

  void Reset() override;
  void End() override;
  void Draw() override;
  void Start(CInformationWindow* window);
  // The network menu's step of this screen.
  void OwnerStep();

  CSteamNetSeqRankCharmMenu menu;
  std::unique_ptr<CCharmSubMenu> popup;
  CInformationWindow* savedWindow = nullptr;

 private:
  void StepBrowse();
  void StepHelp();
};
