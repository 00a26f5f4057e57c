// The platform's overlay panels, drawn over whatever scene runs: friends (the friends key, Shift+Tab
// by default), invite (the game's showInviteOverlay), an incoming invitation, and the read-only
// player panel (showStatsOverlay). While a panel is open the game gets no pad or key input; its
// logic keeps running. This is the panels' state and navigation only: they are stepped once a
// frame with that frame's held inputs and typed characters, and overlay_draw draws what `view()`
// gives.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/online/platform.h"

namespace vt::online::overlay {

enum class Panel { None, Friends, Invite, Incoming, Player };

// One frame's held inputs; the panels act on presses (an input down now and up the frame before).
struct PanelInput {
  bool toggle = false;  // the friends key
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  bool decide = false;
  bool cancel = false;
  bool erase = false;
  // The characters typed since the last frame, in order, as the window system's text events bring
  // them: a text field takes every one of them however many came between two frames.
  std::string typed;
  bool operator==(const PanelInput&) const = default;
};

struct PanelRow {
  std::string text;        // CP932
  std::string detail;      // drawn right-aligned: a presence, a state
  bool selectable = true;  // false: a read-only row the cursor only scrolls past (no cursor bar)
};

// What a panel shows.
struct PanelView {
  Panel panel = Panel::None;
  std::string title;
  std::vector<std::string> header;  // lines above the rows
  std::vector<PanelRow> rows;
  int cursor = -1;      // -1: no row can be chosen
  std::string message;  // the last outcome or refusal, or what waits
};

// The most invitations waiting to be shown; more from others are dropped (one per sender is kept).
inline constexpr size_t kMaxWaitingInvitations = 8;
// The invitations the invite panel lets through in a minute, as the service does.
inline constexpr int kInvitesPerMinute = 10;
inline constexpr int kFramesPerMinute = 3600;
// Frames after the cursor's row left the list (a friend went offline) in which a decide does
// nothing: the player has not seen the row that took its place.
inline constexpr int kRowGoneFrames = 20;
// The longest user id typed in the friends panel (a 64-bit number in decimal).
inline constexpr size_t kMaxIdDigits = 20;

class OverlayPanels {
 public:
  // The panels of one platform; they ask it about invitations while they exist.
  // `achievements` are the names the player panel asks the platform's statistics about.
  OverlayPanels(Platform& platform, std::vector<std::string> achievements = {});
  ~OverlayPanels();
  OverlayPanels(const OverlayPanels&) = delete;
  OverlayPanels& operator=(const OverlayPanels&) = delete;

  // One frame: acts on the presses of `input` (nothing when no panel is open but the friends
  // key), shows a waiting invitation once no panel is open.
  void frame(const PanelInput& input);
  // A panel is open, or was and its keys are not all released yet: the game gets none of this
  // frame's input (the press that closed a panel never reaches the game as a press of its own).
  bool takesInput() const { return panel_ != Panel::None || swallowing_; }
  // A text field is being typed into: it wants the keyboard's typed characters.
  bool takesText() const { return editing_; }
  Panel panel() const { return panel_; }
  PanelView view() const;

 private:
  struct Invitation {
    LobbyId lobby = 0;
    UserId from = 0;
  };
  enum class FriendRowKind { Friend, Accept, Decline, Sent, AddById };
  struct FriendRow {
    FriendRowKind kind = FriendRowKind::Friend;
    FriendInfo info;
  };
  // A row by what it is about, so that the cursor follows it as the lists change.
  struct RowKey {
    int kind = 0;
    UserId user = 0;
    bool operator==(const RowKey&) const = default;
  };

  void open(Panel panel);
  void close();
  void onPress(const PanelInput& pressed);
  void decide();
  void decideFriends();
  void decideInvite();
  void decideIncoming(bool accept);
  void editId(const PanelInput& pressed);
  void sendFriendCall(Friends::Call what, UserId user);
  void moveCursor(int step);
  // Puts the cursor back on the row it was on; false when that row's user left the list.
  bool syncCursor();
  std::vector<RowKey> rowKeys() const;
  // The rows as the platform's lists stand now.
  std::vector<FriendRow> friendRows() const;
  std::vector<std::string> unlockedAchievements() const;
  std::vector<FriendInfo> onlineFriends() const;
  size_t rowCount() const;
  std::string nameOf(UserId user) const;
  void onInvitation(const InvitationReceived& e);
  void onPanelRequested(const PanelRequested& e);

  Platform& platform_;
  std::vector<std::string> achievements_;
  Subscription<InvitationReceived> invitationSub_;
  Subscription<PanelRequested> panelSub_;
  CallResult<InviteSent> inviteCall_;
  CallResult<FriendCallDone> friendCall_;

  Panel panel_ = Panel::None;
  int cursor_ = 0;
  RowKey cursorKey_;    // the row the cursor is on
  RowKey answeredKey_;  // the request row the player answered last
  std::string message_;
  PanelInput held_;
  bool swallowing_ = false;
  int64_t frame_ = 0;
  int64_t rowGoneFrame_ = -1;

  LobbyId inviteLobby_ = 0;
  std::deque<int64_t> invitesSent_;  // frames of the invitations sent in the last minute
  UserId playerUser_ = 0;
  std::deque<Invitation> waiting_;
  std::optional<Invitation> incoming_;
  bool editing_ = false;  // typing a user id in the friends panel
  std::string typedId_;
};

// Presence and relation as the panels write them.
const char* PresenceText(Presence presence);

}  // namespace vt::online::overlay
