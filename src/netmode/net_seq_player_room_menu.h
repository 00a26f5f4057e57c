// The player room's screen, "PLAYER MATCH ROOM": the room's bar of settings and one row per
// member (seat, readiness, name, wins, non-wins, connection and the member's last preset message)
// with a row cursor that picks the member KICK acts on; and the room's two popups, "PLAYER ROOM
// MENU" (KICK, PASS, MESSAGE, INVITE, RETURN) and "MESSAGE MENU" (the thirteen preset messages).
//
// The screen draws everything from a fresh room snapshot every frame; every change of a member
// row or of the room's bar is written to the run report as a `net_room` line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "MenuWindow/menu_window.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_seq_rank_charm.h"

struct TextureHandle;
class CInformationWindow;
class NetCtrl;

// A preset message key: "STEAM_NET_PLAYER_MESSAGE" and the index.
std::string PresetMessageKey(int index);
// The name a member row shows: names of more than 8 bytes keep their first 8 (never half a
// double-byte character) and "...".
std::string MemberRowName(const char* name);

class CSteamNetSeqPlayerRoomMenu : public CMenuManagerBase {
 public:
  static constexpr int kSlots = 6;
  static constexpr int kFirstRowY = 170;
  static constexpr int kRowStep = 30;
  static constexpr int kPresetMessages = 13;
  static constexpr int32_t kMaxDrawnCount = 999;

  struct RowState {
    int32_t present = 0;
    int32_t selected = 0;
    int32_t framesSelected = 0;
    int32_t framesNotSelected = 0;
  };

  CSteamNetSeqPlayerRoomMenu();
  ~CSteamNetSeqPlayerRoomMenu() override;
  CSteamNetSeqPlayerRoomMenu(const CSteamNetSeqPlayerRoomMenu&) = delete;
  CSteamNetSeqPlayerRoomMenu& operator=(const CSteamNetSeqPlayerRoomMenu&) = delete;

  void Reset() override;
  void Show();
  void Reopen(int item) override;
  int OnDecide(int) override;
  int OnCancel() override;
  bool IsSelectable(int item) override { return item != 10; }
  void Input() override { Navigate(ReadDirection()); }
  void FrameHook() override;
  void DrawHook(int phase, int priority) override;
  void CloseItems() override;

  // The row cursor's move for direction 2 (down) or 8 (up), wrapping within the row count.
  void Navigate(int direction);
  // Numbers the present rows in slot order and marks the one under the cursor.
  void UpdateRowStates();
  // The member slot of the selected row; 0 when no row is selected.
  int32_t SelectedMember() const;
  // The room as the screen shows it, from the session: the snapshot, the row count, the rows'
  // present flags and kept preset messages, and a `net_room` report line for each change.
  void TakeRoom(NetCtrl& ctrl);
  // The same from a snapshot already taken.
  void UseRoom(const LobbyDetails& taken);
  // The y of a present slot's row (rows close up over absent slots); -1 for an absent slot.
  int32_t RowY(int slot) const;
  // Three digits of a count, held to 0..999 for drawing.
  static std::array<int32_t, 3> CountDigits(int32_t count);
  void FreeTextures();

  CMenuItemEx title;
  CMenuWindow box;
  TextureHandle* atlas = nullptr;  // the scene's, lent
  TextureHandle* roomName = nullptr;
  TextureHandle* fullName = nullptr;
  TextureHandle* names[kSlots] = {};
  TextureHandle* messages[kSlots] = {};
  std::string roomNameText, fullNameText;  // what the room textures hold
  std::string nameTexts[kSlots];           // what the name textures hold
  int32_t messageTextures[kSlots] = {};    // the index each message texture holds
  int32_t cursor = 0;
  int32_t rowCount = 0;
  RowState rows[kSlots];
  int32_t cachedMessage[kSlots] = {};
  float fullNameAlpha = 0.0f;
  int32_t fullNameFade = 0;  // 0 none, 1 in, 2 out
  int32_t roomInfo = 0;      // the full room name and the room caption shown
  LobbyDetails room;         // the last snapshot

 private:
  void DrawRoomBar();
  void DrawMemberRow(int slot, const LobbyMemberRow& member, int y);
  void DrawRowHighlight(int y, const RowState& row);
  void ReportChanges();

  // What the report last said of each row and of the bar.
  struct ReportedRow {
    int32_t present = 0, seat = 0, ready = 0, away = 0, message = 0, wins = 0, nonWins = 0;
    std::string name;
    bool operator==(const ReportedRow&) const = default;
  };
  struct ReportedBar {
    std::string name;
    int32_t members = 0, capacity = 0, privateUsed = 0, privateSlots = 0, rounds = 0, time = 0, rotation = 0,
            skill = 0, latency = 0;
    bool operator==(const ReportedBar&) const = default;
  };
  ReportedRow reportedRows_[kSlots];
  ReportedBar reportedBar_;
};

// "PLAYER ROOM MENU": KICK and PASS are offered greyed and cannot be chosen when not allowed.
class CPlayerRoomMenu : public CCharmSubMenu {
 public:
  static constexpr float kGreyed = 0.4f;
  CPlayerRoomMenu(CInformationWindow* window, bool kickAllowed, bool passAllowed);
  // The result name it was closed with: "" while open or when it was cancelled.
  std::string Chosen() const;
};

// "MESSAGE MENU": the thirteen preset messages, each label drawn from a texture of its own.
class CPlayerMessageMenu : public CCharmSubMenu {
 public:
  static constexpr int kCentreY = 200;

  explicit CPlayerMessageMenu(CInformationWindow* window);
  ~CPlayerMessageMenu() override;
  CPlayerMessageMenu(const CPlayerMessageMenu&) = delete;
  CPlayerMessageMenu& operator=(const CPlayerMessageMenu&) = delete;

  int Input(int direction, int button) override;
  void DrawElementLabel(CGameMenu_Element* element, int x, int y, int grey, int alpha) override;
  // The index of the element under the cursor; 13 when none is.
  int32_t SelectedMessage() const;
  // Closed by choosing a message (not cancelled).
  bool Chosen() const;

  TextureHandle* labels[CSteamNetSeqPlayerRoomMenu::kPresetMessages] = {};
};
