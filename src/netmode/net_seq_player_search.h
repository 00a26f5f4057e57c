// The player room search, "PLAYER MATCH ROOM LIST": orders a search for open player-match rooms
// with the conditions of g_PlayerSearchFilter, lists them six rows at a time with their settings
// and connection bars (pinged again every 300 frames), checks the connection to the chosen room's
// host when the room asks for a minimum, and joins it. Outcomes: 1 joined (on to the player room),
// 2 an error ended the search, 3 the player gave up; 2 and 3 go back to the player-match top.
#pragma once

#include <cstdint>
#include <string>

#include "MenuWindow/menu_window.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_seq_base.h"

class CInformationWindow;
struct TextureHandle;

// The text a room row shows: names of more than 8 bytes keep their first 8 (never half a
// double-byte character) and "...".
std::string RoomRowName(const char* name);

// Cells of the UI atlas that the room list and the room screen share (priority 513 unless given).
void DrawAtlasCell(TextureHandle* atlas, int x, int y, int w, int h, int sx, int sy, int priority = 513);
// One 14 x 22 digit cell; the value is held to 0-9 (the counts come from other players).
void DrawDigitCell(TextureHandle* atlas, int x, int y, int32_t value);
// The strip of column heads at y 100.
void DrawRoomColumnHeads(TextureHandle* atlas);
// A room's settings across the screen at `y`: the background halves (red when selected), the
// separators, the cut name's texture, members / capacity, private places used / kept, rounds, the
// timer, and the rotation, skill and latency icons at `iconY`.
void DrawRoomSettingsCells(TextureHandle* atlas, const RoomListRow& row, TextureHandle* name, int y,
                           int iconY, bool selected);

class CSteamNetSeqPlayerSearchMenu : public CMenuManagerBase {
 public:
  static constexpr int kVisibleRows = 6;

  CSteamNetSeqPlayerSearchMenu();
  ~CSteamNetSeqPlayerSearchMenu() override;
  CSteamNetSeqPlayerSearchMenu(const CSteamNetSeqPlayerSearchMenu&) = delete;
  CSteamNetSeqPlayerSearchMenu& operator=(const CSteamNetSeqPlayerSearchMenu&) = delete;

  void Reset() override;
  void Show();
  int OnDecide(int) override;
  int OnCancel() override;
  bool IsSelectable(int) override { return false; }
  void Input() override;
  void FrameHook() override;
  void DrawHook(int phase, int priority) override;
  void CloseItems() override;

  // The list's move for direction 2 (down) or 8 (up) over `count` rooms.
  void Navigate(int direction);
  // The room list of the session server's results; the cursor and scroll held inside it.
  void TakeRoomList();
  // The same over a list already taken.
  void UseRoomList(const RoomListSnapshot& taken);
  // The selected result's slot, cursor + scroll held to 0..count - 1; -1 with no rooms.
  int32_t SelectedSlot() const;
  void FreeRowTextures();

  CMenuItemEx title;
  CMenuWindow box;
  TextureHandle* atlas = nullptr;  // the scene's
  TextureHandle* rowNames[20] = {};
  TextureHandle* fullName = nullptr;
  std::string fullNameText;  // the text fullName holds
  int32_t fullNameRow = -1;  // the result slot it was rendered for
  int32_t fullNameRenders = 0;
  int32_t cursor = 0;
  int32_t scroll = 0;
  int32_t count = 0;
  int32_t drawList = 0;
  float fullNameAlpha = 0.0f;
  int32_t fadeIn = 0;
  RoomListSnapshot rooms;

 private:
  // Run reports: a `net_room_list` line for every shown row that changed (its room's name,
  // settings and ping bars), so that runs check the list without pictures.
  void ReportChanges();
  struct ReportedRow {
    std::string name;
    int32_t members = -1, capacity = 0, privateUsed = 0, privateSlots = 0, rounds = 0, time = 0, rotation = 0,
            skill = 0, latency = 0, bars = 0;
    bool operator==(const ReportedRow&) const = default;
  };
  ReportedRow reportedRows_[kRoomListRows];
};

class CSteamNetSeqPlayerSearch : public CSteamNetSeqBase {
 public:
  enum : int32_t {
    kOrder = 1,
    kSearching = 2,
    kSearchError = 3,
    kAskAgain = 4,
    kBrowse = 5,
    kCheckPing = 6,
    kJoin = 7,
    kJoining = 8,
    kJoinError = 9,
    kClosing = 10,
    kDone = net_seq::kPlayerSearchDone,
  };
  static constexpr int32_t kJoined = 1;
  static constexpr int32_t kFailed = 2;
  static constexpr int32_t kGaveUp = 3;
  static constexpr int32_t kPingPeriod = 300;
  static constexpr int32_t kPingWait = 600;

  void Reset() override;
  void Start(CInformationWindow* window);
  void End() override;
  void Draw() override;
  // One frame with the buttons read from the list menu and the main side's menu bank.
  void Update();
  // One frame with the list's buttons (1 decide, 2 cancel) and whether menu button 2 was pressed.
  void Step(int buttons, bool searchAgain);
  void Finish(int32_t outcome);
  int32_t DoneValue() const { return kDone; }
  int32_t Outcome() const { return result; }

  int32_t pingCountdown = 0;
  int32_t joinTimeout = 0;
  int32_t chosen = 0;
  // Which search result each listed slot names (the order of the results).
  int32_t listed[kRoomListRows] = {};
  CSteamNetSeqPlayerSearchMenu menu;

 private:
  void PingRefresh();
};
