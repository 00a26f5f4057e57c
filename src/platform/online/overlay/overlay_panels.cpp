// The overlay panels' state and navigation.
#include "platform/online/overlay/overlay_panels.h"

#include <algorithm>
#include <charconv>

namespace vt::online::overlay {

namespace {

// Any value outside the listed cases falls through to the generic refusal.
const char* FriendAnswerText(FriendResult r) {
  switch (r) {
    case FriendResult::Ok:
      return "Done.";
    case FriendResult::Self:
      return "That is your own user id.";
    case FriendResult::UnknownUser:
      return "No player has that user id.";
    case FriendResult::AlreadyRequested:
      return "A request to that player already waits.";
    case FriendResult::AlreadyFriends:
      return "You are friends already.";
    case FriendResult::FriendsFull:
      return "You have as many friends as the service allows.";
    case FriendResult::TheirFriendsFull:
      return "That player has as many friends as the service allows.";
    case FriendResult::PendingFull:
      return "Too many of your requests are waiting.";
    case FriendResult::TheirPendingFull:
      return "Too many requests are waiting for that player.";
    case FriendResult::NotRequested:
      return "That request is gone.";
    case FriendResult::NotFriends:
      return "That player is not your friend.";
  }
  return "The service refused.";
}

// A typed user id: the digits as a number, 0 when empty or too large.
UserId ParseUserId(const std::string& digits) {
  UserId id = 0;
  // The whole string must parse. E.g. "123" gives 123, while "" (invalid argument), "12a" (not
  // fully consumed) or a number too large for UserId (out of range) give 0.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  return error == std::errc() && end == digits.data() + digits.size() ? id : 0;
}

}  // namespace

// Offline and any unlisted value read "offline"; the painter compares a row's detail with this
// text to grey offline friends.
const char* PresenceText(Presence presence) {
  switch (presence) {
    case Presence::Online:
      return "online";
    case Presence::InLobby:
      return "in a room";
    case Presence::InMatch:
      return "in a match";
    case Presence::Offline:
      break;
  }
  return "offline";
}

// Both call results capture `this`, so their messages land on this object's message line.
OverlayPanels::OverlayPanels(Platform& platform, std::vector<std::string> achievements)
    : platform_(platform),
      achievements_(std::move(achievements)),
      inviteCall_([this](const InviteSent& e) {
        const std::string name = nameOf(e.to);
        // The three outcomes are: the service did not answer, the invitation was sent, or it was
        // refused.
        if (e.result != Result::Ok) {
          message_ = "No answer from the service: " + name + " was not invited.";
        } else if (e.sent) {
          message_ = "Invitation sent to " + name + ".";
        } else {
          message_ = name + " could not be invited.";
        }
      }),
      friendCall_([this](const FriendCallDone& e) {
        message_ = e.result == Result::Ok ? FriendAnswerText(e.answer) : "No answer from the service.";
      }) {
  invitationSub_ =
      platform_.subscribe<InvitationReceived>([this](const InvitationReceived& e) { onInvitation(e); });
  panelSub_ = platform_.subscribe<PanelRequested>([this](const PanelRequested& e) { onPanelRequested(e); });
  // Paired with the false in the destructor, so the flag stays set only while panels exist.
  platform_.setInvitationsAsked(true);
}

OverlayPanels::~OverlayPanels() {
  platform_.setInvitationsAsked(false);
  // Invitations nobody answered yet are taken as declined.
}

void OverlayPanels::onInvitation(const InvitationReceived& e) {
  // A second invitation from the same player replaces the first; beyond the bound, the newest
  // are dropped.
  std::erase_if(waiting_, [&](const Invitation& i) { return i.from == e.from; });
  // An invitation already on screen from the same player only has its lobby updated; it is not
  // queued a second time.
  if (incoming_ && incoming_->from == e.from) {
    incoming_->lobby = e.lobby;
    return;
  }
  if (waiting_.size() >= kMaxWaitingInvitations) return;
  waiting_.push_back({e.lobby, e.from});
}

// Any kind other than Invite opens the player panel; open() replaces whatever panel was showing.
void OverlayPanels::onPanelRequested(const PanelRequested& e) {
  if (e.kind == PanelRequested::Kind::Invite) {
    inviteLobby_ = e.lobby;
    open(Panel::Invite);
  } else {
    playerUser_ = e.user;
    open(Panel::Player);
  }
}

// Unlike close(), opening over an invitation keeps it, by putting it back at the front of the
// queue.
void OverlayPanels::open(Panel panel) {
  // An open incoming invitation goes back to wait, first in line.
  if (panel_ == Panel::Incoming && incoming_) {
    waiting_.push_front(*incoming_);
    incoming_.reset();
  }
  panel_ = panel;
  cursor_ = 0;
  cursorKey_ = {};
  editing_ = false;
  typedId_.clear();
  message_.clear();
}

// The shown invitation is dropped without a join request, which is how closing declines it.
void OverlayPanels::close() {
  panel_ = Panel::None;
  editing_ = false;
  incoming_.reset();
  message_.clear();
}

// A press is an input that is down now but was not down last frame; typed text passes through
// every frame as it comes.
void OverlayPanels::frame(const PanelInput& input) {
  ++frame_;
  PanelInput pressed;
  pressed.toggle = input.toggle && !held_.toggle;
  pressed.up = input.up && !held_.up;
  pressed.down = input.down && !held_.down;
  pressed.left = input.left && !held_.left;
  pressed.right = input.right && !held_.right;
  pressed.decide = input.decide && !held_.decide;
  pressed.cancel = input.cancel && !held_.cancel;
  pressed.erase = input.erase && !held_.erase;
  pressed.typed = input.typed;
  held_ = input;
  // The lists may have changed since the last frame (a friend went offline): a decide pressed just
  // after the cursor's row left would act on whoever moved into its place before the player could
  // see it, so decides wait a moment after such a change.
  if (!syncCursor()) rowGoneFrame_ = frame_;
  // E.g. if a row vanished at frame 100, decides are ignored on frames 100 through 100 +
  // kRowGoneFrames - 1.
  if (rowGoneFrame_ >= 0 && frame_ - rowGoneFrame_ < kRowGoneFrames) pressed.decide = false;
  onPress(pressed);
  // A waiting invitation opens only when no panel is open, so it never interrupts the player.
  if (panel_ == Panel::None && !waiting_.empty()) {
    incoming_ = waiting_.front();
    waiting_.pop_front();
    panel_ = Panel::Incoming;
    cursor_ = 0;
    cursorKey_ = {};
    message_.clear();
  }
  // Synced again because the press or a newly opened invitation may have changed the rows.
  if (!syncCursor()) rowGoneFrame_ = frame_;
  // Swallowing stays on after the panel closes until a frame with no input at all, so the key that
  // closed the panel does not reach the game.
  if (panel_ != Panel::None) {
    swallowing_ = true;
  } else if (input == PanelInput{}) {
    swallowing_ = false;
  }
}

// Friends rows are identified by kind and user, invite rows by user. Other panels get default keys
// with user 0, so their cursor is kept by position only.
std::vector<OverlayPanels::RowKey> OverlayPanels::rowKeys() const {
  std::vector<RowKey> keys;
  if (panel_ == Panel::Friends) {
    for (const FriendRow& r : friendRows()) keys.push_back({static_cast<int>(r.kind), r.info.user});
  } else if (panel_ == Panel::Invite) {
    for (const FriendInfo& f : onlineFriends()) keys.push_back({0, f.user});
  } else {
    keys.resize(rowCount());
  }
  return keys;
}

// Returns false when the cursor's row has vanished, unless it was the row the player just
// answered.
bool OverlayPanels::syncCursor() {
  const std::vector<RowKey> keys = rowKeys();
  bool kept = true;
  if (cursorKey_.user != 0) {
    const auto it = std::find(keys.begin(), keys.end(), cursorKey_);
    if (it != keys.end()) {
      cursor_ = static_cast<int>(it - keys.begin());
    } else {
      // A row the player answered (a request accepted) goes as the player expects.
      kept = cursorKey_ == answeredKey_;
    }
  }
  // E.g. 5 rows with cursor 7 gives 4; an empty list gives 0 and an empty key.
  cursor_ = keys.empty() ? 0 : std::clamp(cursor_, 0, static_cast<int>(keys.size()) - 1);
  cursorKey_ = keys.empty() ? RowKey{} : keys[cursor_];
  return kept;
}

// The toggle is checked first, and editing takes every other key, so the arrows edit digits rather
// than move the cursor.
void OverlayPanels::onPress(const PanelInput& pressed) {
  if (pressed.toggle) {
    // The friends key opens the friends panel, and closes any open panel (an invitation closed
    // so is declined).
    if (panel_ == Panel::None) {
      open(Panel::Friends);
    } else {
      close();
    }
    return;
  }
  if (panel_ == Panel::None) return;
  if (editing_) {
    editId(pressed);
    return;
  }
  if (pressed.up) moveCursor(-1);
  if (pressed.down) moveCursor(1);
  if (pressed.cancel) {
    if (panel_ == Panel::Incoming) decideIncoming(false);
    close();
    return;
  }
  if (pressed.decide) decide();
}

// Wraps around. E.g. 5 rows: up from 0 gives (0 - 1 + 5) % 5 = 4, and down from 4 gives 0.
void OverlayPanels::moveCursor(int step) {
  const std::vector<RowKey> keys = rowKeys();
  if (keys.empty()) return;
  const int rows = static_cast<int>(keys.size());
  cursor_ = (cursor_ + step + rows) % rows;
  cursorKey_ = keys[cursor_];
}

void OverlayPanels::decide() {
  switch (panel_) {
    case Panel::Friends:
      decideFriends();
      break;
    case Panel::Invite:
      decideInvite();
      break;
    case Panel::Incoming:
      // Row 0 is Accept and row 1 is Decline, matching the rows view() builds.
      decideIncoming(cursor_ == 0);
      close();
      break;
    // The player panel has nothing to choose, so deciding just closes it.
    case Panel::Player:
      close();
      break;
    case Panel::None:
      break;
  }
}

// Answering a request records the row in answeredKey_, so that row vanishing afterwards does not
// hold back decides.
void OverlayPanels::decideFriends() {
  const auto rows = friendRows();
  if (cursor_ < 0 || cursor_ >= static_cast<int>(rows.size())) return;
  const FriendRow& row = rows[cursor_];
  switch (row.kind) {
    case FriendRowKind::AddById:
      editing_ = true;
      typedId_.clear();
      message_.clear();
      break;
    case FriendRowKind::Accept:
      answeredKey_ = cursorKey_;
      sendFriendCall(Friends::Call::Accept, row.info.user);
      break;
    case FriendRowKind::Decline:
      answeredKey_ = cursorKey_;
      sendFriendCall(Friends::Call::Decline, row.info.user);
      break;
    case FriendRowKind::Friend:
    case FriendRowKind::Sent:
      break;
  }
}

// Handle 0 means the call was not made; the offline backend always returns it.
void OverlayPanels::sendFriendCall(Friends::Call what, UserId user) {
  if (platform_.friends().call(what, user, friendCall_) == 0) message_ = "Not logged on to the service.";
}

// Input digits are capped at kMaxIdDigits from every source.
void OverlayPanels::editId(const PanelInput& pressed) {
  // The keyboard types digits (its other characters are not part of an id); a pad changes the
  // last digit with up and down, adds one with right and takes one back with left.
  if (pressed.cancel) {
    editing_ = false;
    return;
  }
  // What was typed comes before the frame's editing keys: at a few frames a second a quick
  // typist's last digits share the frame of the Return after them.
  for (char c : pressed.typed)
    if (c >= '0' && c <= '9' && typedId_.size() < kMaxIdDigits) typedId_ += c;
  if (pressed.right && typedId_.size() < kMaxIdDigits) typedId_ += '0';
  if ((pressed.erase || pressed.left) && !typedId_.empty()) typedId_.pop_back();
  if ((pressed.up || pressed.down) && !typedId_.empty()) {
    char& c = typedId_.back();
    // Up adds 1 and down adds 9, modulo 10, which steps back by one. E.g. '9' up gives '0', and
    // '0' down gives '9'.
    c = static_cast<char>('0' + (c - '0' + (pressed.up ? 1 : 9)) % 10);
  }
  if (pressed.decide) {
    // An empty id, or one too long for a UserId, leaves editing on and only shows the message.
    const UserId id = ParseUserId(typedId_);
    if (id == 0) {
      message_ = "Type a user id first.";
      return;
    }
    editing_ = false;
    sendFriendCall(Friends::Call::Request, id);
  }
}

void OverlayPanels::decideInvite() {
  const auto list = onlineFriends();
  if (cursor_ < 0 || cursor_ >= static_cast<int>(list.size())) return;
  while (!invitesSent_.empty() && frame_ - invitesSent_.front() >= kFramesPerMinute) invitesSent_.pop_front();
  if (invitesSent_.size() >= static_cast<size_t>(kInvitesPerMinute)) {
    message_ = "At most ten invitations a minute: wait a moment.";
    return;
  }
  // The press is ignored without a message while the last invitation is pending.
  if (inviteCall_.pending()) return;  // the last one is still on its way
  const UserId to = list[cursor_].user;
  if (platform_.overlay().invite(to, inviteCall_) == 0) {
    message_ = "Not logged on to the service.";
    return;
  }
  // Only invitations actually made count toward the limit.
  invitesSent_.push_back(frame_);
  message_ = "Inviting " + nameOf(to) + "...";
}

void OverlayPanels::decideIncoming(bool accept) {
  if (!incoming_) return;
  // Accepting raises the platform's join request, as an invitation accepted on the service's
  // own overlay does; the game's join answers a lobby that filled or went meanwhile.
  if (accept) platform_.dispatcher().post(Queue::Client, JoinRequested{incoming_->lobby, incoming_->from});
  incoming_.reset();
}

// Order: friends, then each incoming request as an Accept row followed by a Decline row, then sent
// requests. Add-by-id is always last, so this list is never empty.
std::vector<OverlayPanels::FriendRow> OverlayPanels::friendRows() const {
  std::vector<FriendRow> rows;
  const std::vector<FriendInfo> list = platform_.friends().list();
  for (const FriendInfo& f : list)
    if (f.relation == FriendRelation::Friend) rows.push_back({FriendRowKind::Friend, f});
  for (const FriendInfo& f : list)
    if (f.relation == FriendRelation::RequestIn) {
      rows.push_back({FriendRowKind::Accept, f});
      rows.push_back({FriendRowKind::Decline, f});
    }
  for (const FriendInfo& f : list)
    if (f.relation == FriendRelation::RequestOut) rows.push_back({FriendRowKind::Sent, f});
  rows.push_back({FriendRowKind::AddById, {}});
  return rows;
}

std::vector<FriendInfo> OverlayPanels::onlineFriends() const {
  std::vector<FriendInfo> out;
  // Without a lobby, nobody is listed, so the invite panel has no rows.
  if (inviteLobby_ == 0) return out;
  for (const FriendInfo& f : platform_.friends().list())
    if (f.relation == FriendRelation::Friend && f.presence != Presence::Offline) out.push_back(f);
  return out;
}

size_t OverlayPanels::rowCount() const {
  switch (panel_) {
    case Panel::Friends:
      return friendRows().size();
    case Panel::Invite:
      return onlineFriends().size();
    case Panel::Incoming:
      // Always the fixed Accept and Decline rows.
      return 2;
    case Panel::Player:
      return unlockedAchievements().size();
    case Panel::None:
      break;
  }
  return 0;
}

std::vector<std::string> OverlayPanels::unlockedAchievements() const {
  std::vector<std::string> out;
  // For another player nothing is listed; a failed getAchievement, such as the offline backend's
  // false, counts as locked.
  if (playerUser_ != 0 && playerUser_ != platform_.identity().selfId()) return out;
  for (const std::string& name : achievements_) {
    bool achieved = false;
    if (platform_.stats().getAchievement(name, achieved) && achieved) out.push_back(name);
  }
  return out;
}

// Tries the platform's persona name first, then the friend list, then the id in decimal.
std::string OverlayPanels::nameOf(UserId user) const {
  std::string name = platform_.identity().personaNameOf(user);
  if (name.empty()) {
    for (const FriendInfo& f : platform_.friends().list())
      if (f.user == user) name = f.name;
  }
  return name.empty() ? std::to_string(user) : name;
}

// The view is built afresh on each call from the current lists and state.
PanelView OverlayPanels::view() const {
  PanelView v;
  v.panel = panel_;
  v.message = message_;
  switch (panel_) {
    case Panel::None:
      return v;
    case Panel::Friends: {
      v.title = "Friends";
      v.header.push_back("Your user id: " + std::to_string(platform_.identity().selfId()));
      if (!platform_.identity().loggedOn()) v.header.push_back("Not logged on to the service.");
      for (const FriendRow& r : friendRows()) {
        const std::string name = r.info.name.empty() ? std::to_string(r.info.user) : r.info.name;
        switch (r.kind) {
          case FriendRowKind::Friend:
            v.rows.push_back({name, PresenceText(r.info.presence), true});
            break;
          case FriendRowKind::Accept:
            v.rows.push_back({"Accept " + name, "request", true});
            break;
          case FriendRowKind::Decline:
            v.rows.push_back({"Decline " + name, "request", true});
            break;
          case FriendRowKind::Sent:
            v.rows.push_back({name, "request sent", true});
            break;
          case FriendRowKind::AddById:
            // While typing, the row shows the digits followed by "_" as a caret.
            v.rows.push_back({editing_ ? "User id: " + typedId_ + "_" : "Add a friend by user id", "", true});
            break;
        }
      }
      v.cursor = cursor_;
      break;
    }
    case Panel::Invite: {
      v.title = "Invite to the room";
      if (inviteLobby_ == 0) {
        v.header.push_back("You are in no room: nobody can be invited.");
        break;
      }
      const auto list = onlineFriends();
      if (list.empty()) v.header.push_back("None of your friends is online.");
      for (const FriendInfo& f : list)
        v.rows.push_back({f.name.empty() ? std::to_string(f.user) : f.name, PresenceText(f.presence), true});
      // A cursor of -1 means there are no rows; FirstVisibleRow then starts at 0 and the painter
      // draws no bar.
      v.cursor = list.empty() ? -1 : cursor_;
      break;
    }
    case Panel::Incoming:
      v.title = "Invitation";
      if (incoming_) v.header.push_back(nameOf(incoming_->from) + " invites you to a room.");
      v.rows.push_back({"Accept", "", true});
      v.rows.push_back({"Decline", "", true});
      v.cursor = cursor_;
      break;
    case Panel::Player: {
      v.title = "Player";
      const bool self = playerUser_ == 0 || playerUser_ == platform_.identity().selfId();
      const UserId user = self ? platform_.identity().selfId() : playerUser_;
      v.header.push_back(self ? platform_.identity().personaName() : nameOf(user));
      v.header.push_back("User id: " + std::to_string(user));
      if (!self) {
        v.header.push_back("Achievements are shown for your own player only.");
        break;
      }
      const std::vector<std::string> unlocked = unlockedAchievements();
      v.header.push_back("Achievements unlocked: " + std::to_string(unlocked.size()) + " of " +
                         std::to_string(achievements_.size()));
      // These rows are not selectable, so the painter draws no cursor bar on them.
      for (const std::string& name : unlocked) v.rows.push_back({name, "", false});
      v.cursor = unlocked.empty() ? -1 : cursor_;
      break;
    }
  }
  // The waiting-invitation note appears only when no other message is showing, and never on the
  // invitation panel itself.
  if (v.message.empty() && !waiting_.empty() && panel_ != Panel::Incoming)
    v.message = "An invitation from " + nameOf(waiting_.front().from) + " waits.";
  return v;
}

}  // namespace vt::online::overlay
