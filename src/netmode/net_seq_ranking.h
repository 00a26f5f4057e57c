// The ranking board, "RANKING MENU": the rank-match leaderboard six rows at a time (position,
// player name, rank points and win rate) with a cursor row, the global or the friends' list, a
// jump to the player's own row and the platform's statistics of the selected player. Button 2
// opens the command popup with the three list commands; cancel leaves for the root screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "MenuWindow/game_menu.h"
#include "MenuWindow/menu_window.h"
#include "netmode/net_seq_base.h"

class CInformationWindow;
struct TextureHandle;

// A ranking row's name as drawn: names of more than 13 bytes keep their first 8 (never half a
// double-byte character) and "...".
std::string RankingRowName(std::string_view name);
// The win rate a row shows: the stored rate, taken back from the display row's rate / 100.
int64_t RankingRateShown(float value2F);

// The command popup: switch lists, locate the own row, back to the top. Each element ends it.
class CRankingSubMenu : public CPauseMenu_Default {
 public:
  static constexpr const char* kIds[3] = {"STEAM_NET_RANKING_MENU_00", "STEAM_NET_RANKING_MENU_01",
                                          "STEAM_NET_RANKING_MENU_02"};
  explicit CRankingSubMenu(CInformationWindow* window);
  // The menu's input and frame; the information window's frame when attached.
  int Input(int direction, int button) override;
  // The command its result names (1-3), 0 when it was cancelled or named nothing.
  int Command() const;

  CInformationWindow* info = nullptr;
};

class CSteamNetSeqRankingMenu : public CMenuManagerBase {
 public:
  static constexpr int kRows = 6;
  static constexpr int kRowY = 147;
  static constexpr int kRowStep = 36;

  CSteamNetSeqRankingMenu();
  ~CSteamNetSeqRankingMenu() override;
  CSteamNetSeqRankingMenu(const CSteamNetSeqRankingMenu&) = delete;
  CSteamNetSeqRankingMenu& operator=(const CSteamNetSeqRankingMenu&) = delete;

  void Reset() override;
  void Show();
  void Input() override;
  void FrameHook() override;
  void DrawHook(int phase, int priority) override;
  void CloseItems() override;
  int OnDecide(int) override { return 1; }
  int OnCancel() override { return 1; }
  bool IsSelectable(int) override { return false; }

  // The board's input with the direction (2 down, 8 up) and whether menu button 0 was pressed;
  // nothing while a message is up.
  void BoardInput(int direction, bool statsPressed);
  void FreeRowTextures();
  // A `net_ranking` report line whenever what the board shows changes: the list, the total, the
  // first row and the cursor row (scripted runs check each step without pictures).
  void ReportChanges();
  // True while the manager's message window is closed.
  static bool NoMessage();

  CMenuItemEx title;
  CMenuWindow box;
  TextureHandle* board1 = nullptr;  // "net_ranking01", the scene's
  TextureHandle* board2 = nullptr;  // "net_ranking02", the scene's
  TextureHandle* rowNames[kRows] = {};
  int32_t command = 0;
  int32_t reload = 0;
  int32_t rowsMoved = 0;
  int32_t cursor = 0;
  int32_t total = 0;
  int32_t top = 0;
  int32_t friends = 0;
  int32_t leave = 0;
  // The player closed the notice of an empty global list: it is not shown again for that list.
  int32_t emptyToldOf = 0;
  int32_t messageId = -1;
  int32_t messageKind = 0;
  // Statistics overlays opened (for the run report and tests).
  int32_t statsOpened = 0;
  // The board as last reported (a board never reported has list -1).
  struct ReportedBoard {
    int32_t friends = -1, total = 0, top = 0, cursor = 0, firstRank = 0, cursorRank = 0;
    char firstName[64] = {}, cursorName[64] = {};  // zero-filled after the name
    uint64_t cursorScore = 0;
    int64_t rate = 0;
    bool operator==(const ReportedBoard&) const = default;
  };
  ReportedBoard reported;
};

class CSteamNetSeqRanking : public CSteamNetSeqBase {
 public:
  enum : int32_t { kBoard = 1, kCommand = 2, kDone = net_seq::kRankingDone };

  CSteamNetSeqRanking() = default;
  ~CSteamNetSeqRanking();
  CSteamNetSeqRanking(const CSteamNetSeqRanking&) = delete;
  CSteamNetSeqRanking& operator=(const CSteamNetSeqRanking&) = delete;

  void Reset() override;
  void Start(CInformationWindow* window);
  void End() override;
  void Draw() override;
  // One frame, the buttons read from the local side's menu bank.
  void Update();
  // One frame with the buttons pressed this frame given (bit n: menu button n) and the popup's
  // direction.
  void Step(uint32_t pressed, int direction);
  int32_t DoneValue() const { return kDone; }
  int32_t Outcome() const { return result; }

  CSteamNetSeqRankingMenu menu;
  CRankingSubMenu* popup = nullptr;
  CInformationWindow* info = nullptr;

 private:
  void ClosePopup();
};
