// The overlay panels over simulated users: navigation by keys and pads, the invite panel and the
// incoming invitation end to end (accept raises JoinRequested, decline nothing), a panel opened
// with no room or no friend online, an invitation arriving while another panel is open, a friend
// going offline under the cursor, the invitation limit, the player panel, and the word for a room.
#include "platform/online/overlay/overlay_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/online/overlay/overlay_host.h"
#include "platform/online/sim/sim_world.h"

namespace vt::online::overlay {
namespace {

using sim::SimPlatform;
using sim::SimWorld;

// One key or pad press as the table writes it.
enum class Key { Toggle, Up, Down, Left, Right, Decide, Cancel, Erase };

PanelInput Held(Key k) {
  PanelInput in;
  switch (k) {
    case Key::Toggle:
      in.toggle = true;
      break;
    case Key::Up:
      in.up = true;
      break;
    case Key::Down:
      in.down = true;
      break;
    case Key::Left:
      in.left = true;
      break;
    case Key::Right:
      in.right = true;
      break;
    case Key::Decide:
      in.decide = true;
      break;
    case Key::Cancel:
      in.cancel = true;
      break;
    case Key::Erase:
      in.erase = true;
      break;
  }
  return in;
}

// Ann, Bob and Carol, each with panels; Ann is friends with Bob and Carol, and Dave (no panels)
// has asked Ann to be friends.
class Panels : public ::testing::Test {
 protected:
  Panels() {
    world.makeFriends(ann, bob);
    world.makeFriends(ann, carol);
    for (SimPlatform* p : {&ann, &bob, &carol})
      panels.push_back(std::make_unique<OverlayPanels>(*p, kAchievements));
    dave.friends().call(Friends::Call::Request, ann.id(), daveCall);
    joins = bob.subscribe<JoinRequested>([this](const JoinRequested& e) { bobJoins.push_back(e); });
    settle();
  }

  // A frame of everyone: the panels with their input, the drains, then the world.
  void frame(PanelInput annIn = {}, PanelInput bobIn = {}) {
    const PanelInput in[3] = {annIn, bobIn, {}};
    for (size_t i = 0; i < panels.size(); ++i)
      if (panels[i] != nullptr) panels[i]->frame(in[i]);
    for (SimPlatform* p : {&ann, &bob, &carol, &dave}) p->runCallbacks();
    world.step();
  }
  void settle(int frames = 6) {
    for (int i = 0; i < frames; ++i) frame();
  }
  // A press (down one frame, up the next) on Ann's or Bob's panels.
  void press(OverlayPanels& who, Key k) {
    frame(&who == panels[0].get() ? Held(k) : PanelInput{}, &who == panels[1].get() ? Held(k) : PanelInput{});
    frame();
  }
  // Text typed on Ann's keyboard between two frames.
  void type(const std::string& text) {
    PanelInput in;
    in.typed = text;
    frame(in);
    frame();
  }
  std::string cursorText(const OverlayPanels& who) const {
    const PanelView v = who.view();
    return v.cursor >= 0 && v.cursor < static_cast<int>(v.rows.size()) ? v.rows[v.cursor].text : "";
  }
  // Ann in a lobby of her own, its invite panel open.
  LobbyId annOpensInvitePanel() {
    LobbyId lobby = 0;
    CallResult<LobbyCreated> created([&](const LobbyCreated& e) { lobby = e.lobby; });
    ann.lobbies().create(4, created);
    settle();
    EXPECT_NE(lobby, 0u);
    ann.overlay().showInviteOverlay(lobby);
    settle(2);
    EXPECT_EQ(annPanels().panel(), Panel::Invite);
    return lobby;
  }
  OverlayPanels& annPanels() { return *panels[0]; }
  OverlayPanels& bobPanels() { return *panels[1]; }

  const std::vector<std::string> kAchievements{"ACHIEVE_ID_01", "ACHIEVE_ID_02", "ACHIEVE_ID_03"};
  SimWorld world{{.seed = 5, .controlLatencyFrames = 1}};
  SimPlatform& ann = world.addUser({.name = "Ann", .country = "JP"});
  SimPlatform& bob = world.addUser({.name = "Bob", .country = "JP"});
  SimPlatform& carol = world.addUser({.name = "Carol", .country = "JP"});
  SimPlatform& dave = world.addUser({.name = "Dave", .country = "JP"});
  std::vector<std::unique_ptr<OverlayPanels>> panels;
  CallResult<FriendCallDone> daveCall{[](const FriendCallDone&) {}};
  Subscription<JoinRequested> joins;
  std::vector<JoinRequested> bobJoins;
};

// The friends panel by the friends key and the navigation keys: the rows are Ann's friends online
// first, Dave's request as an accept and a decline row, and the add-by-id row; the cursor wraps;
// cancel and the friends key close it; decide on a request answers it.
TEST_F(Panels, FriendsPanelNavigationTable) {
  world.disconnect(carol);
  settle();
  struct Row {
    const char* name;
    std::vector<Key> keys;
    Panel panel;
    const char* cursor;  // the cursor row's text when the panel is open
  };
  const Row rows[] = {
      {"opens on the first friend", {Key::Toggle}, Panel::Friends, "Bob"},
      {"down moves", {Key::Toggle, Key::Down}, Panel::Friends, "Carol"},
      {"up wraps to the last row", {Key::Toggle, Key::Up}, Panel::Friends, "Add a friend by user id"},
      {"down wraps to the first", {Key::Toggle, Key::Up, Key::Down}, Panel::Friends, "Bob"},
      {"requests after the friends", {Key::Toggle, Key::Down, Key::Down}, Panel::Friends, "Accept Dave"},
      {"decide on a friend keeps the panel", {Key::Toggle, Key::Decide}, Panel::Friends, "Bob"},
      {"cancel closes", {Key::Toggle, Key::Cancel}, Panel::None, ""},
      {"the friends key closes", {Key::Toggle, Key::Toggle}, Panel::None, ""},
      {"keys do nothing while closed", {Key::Down, Key::Decide}, Panel::None, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (Key k : r.keys) press(annPanels(), k);
    EXPECT_EQ(annPanels().panel(), r.panel);
    EXPECT_EQ(annPanels().takesInput(), r.panel != Panel::None);
    if (r.panel != Panel::None) {
      EXPECT_EQ(cursorText(annPanels()), r.cursor);
      const PanelView v = annPanels().view();
      ASSERT_EQ(v.rows.size(), 5u);
      EXPECT_EQ(v.rows[0].detail, "online");
      EXPECT_EQ(v.rows[1].detail, "offline");
      EXPECT_EQ(v.header.front(), "Your user id: " + std::to_string(ann.id()));
      press(annPanels(), Key::Cancel);
    }
    EXPECT_EQ(annPanels().panel(), Panel::None);
  }
}

// The press that closes a panel, and any panel key still held after it, never reach the game.
TEST_F(Panels, ClosingPressIsNotTheGames) {
  press(annPanels(), Key::Toggle);
  ASSERT_TRUE(annPanels().takesInput());
  PanelInput closing = Held(Key::Toggle);
  closing.decide = true;
  frame(closing);
  EXPECT_EQ(annPanels().panel(), Panel::None);
  EXPECT_TRUE(annPanels().takesInput());
  frame(Held(Key::Decide));
  EXPECT_TRUE(annPanels().takesInput());
  frame();
  EXPECT_FALSE(annPanels().takesInput());
  // Keys that open nothing pass while no panel is open.
  frame(Held(Key::Decide));
  EXPECT_FALSE(annPanels().takesInput());
}

TEST_F(Panels, FriendRequestsAnsweredAndSentFromThePanel) {
  // Accepting Dave's request makes him a friend on both sides.
  press(annPanels(), Key::Toggle);
  press(annPanels(), Key::Down);
  press(annPanels(), Key::Down);
  ASSERT_EQ(cursorText(annPanels()), "Accept Dave");
  press(annPanels(), Key::Decide);
  settle();
  EXPECT_EQ(annPanels().view().message, "Done.");
  int friends = 0;
  for (const FriendInfo& f : dave.friends().list()) friends += f.relation == FriendRelation::Friend;
  EXPECT_EQ(friends, 1);
  // A request by typed id: to oneself is refused with its reason, a pad edits the digits, a
  // request to an unknown id is refused, and one to Dave says he is a friend already.
  struct Typed {
    const char* name;
    std::string digits;
    std::vector<Key> edits;
    const char* message;
  };
  const Typed typed[] = {
      {"own id", std::to_string(ann.id()), {}, "That is your own user id."},
      {"own id by a pad's edits", std::to_string(ann.id()) + "7", {Key::Left}, "That is your own user id."},
      {"an unknown id", "12345", {}, "No player has that user id."},
      {"a friend already", std::to_string(dave.id()), {}, "You are friends already."},
      {"nothing typed", "", {}, "Type a user id first."},
  };
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.name);
    for (int i = 0; i < 6 && cursorText(annPanels()) != "Add a friend by user id"; ++i)
      press(annPanels(), Key::Up);
    ASSERT_EQ(cursorText(annPanels()), "Add a friend by user id");
    press(annPanels(), Key::Decide);
    type(t.digits);
    for (Key k : t.edits) press(annPanels(), k);
    press(annPanels(), Key::Decide);
    settle();
    EXPECT_EQ(annPanels().view().message, t.message);
    if (t.digits.empty()) press(annPanels(), Key::Cancel);  // leaves the typing
  }
  EXPECT_EQ(annPanels().panel(), Panel::Friends);
}

// The user id takes every character typed between two frames, however many: the digits in order
// and nothing else, at most 20. The frame's editing keys act after what it typed (at a few frames
// a second the Return after a quick typist's last digits shares their frame); cancel drops it.
TEST_F(Panels, TypedTextInTheUserIdField) {
  auto typed = [](const std::string& text, std::optional<Key> key = std::nullopt) {
    PanelInput in = key ? Held(*key) : PanelInput{};
    in.typed = text;
    return in;
  };
  const std::string bobId = std::to_string(bob.id());
  struct Row {
    const char* name;
    std::vector<PanelInput> frames;  // each followed by a frame without input
    std::string shown;               // the field's row
    bool typing;
    std::string message;
  };
  const Row rows[] = {
      {"17 digits between two frames", {typed("72057594037927937")}, "User id: 72057594037927937_", true, ""},
      {"only the digits", {typed("1a2 -3")}, "User id: 123_", true, ""},
      {"20 digits at most",
       {typed("12345678901234567890"), typed("5")},
       "User id: 12345678901234567890_",
       true,
       ""},
      {"Backspace after the digits of its frame", {typed("123", Key::Erase)}, "User id: 12_", true, ""},
      {"a pad's digit after them", {typed("12", Key::Right)}, "User id: 120_", true, ""},
      {"cancel drops what came with it",
       {typed("12"), typed("34", Key::Cancel)},
       "Add a friend by user id",
       false,
       ""},
      {"Return sends the whole id typed in its frame",
       {typed(bobId, Key::Decide)},
       "Add a friend by user id",
       false,
       "You are friends already."},
      {"and without its last digit the id is another",
       {typed(bobId.substr(0, bobId.size() - 1), Key::Decide)},
       "Add a friend by user id",
       false,
       "No player has that user id."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    press(annPanels(), Key::Toggle);
    press(annPanels(), Key::Up);  // wraps to the last row
    ASSERT_EQ(cursorText(annPanels()), "Add a friend by user id");
    EXPECT_FALSE(annPanels().takesText());
    press(annPanels(), Key::Decide);
    EXPECT_TRUE(annPanels().takesText());
    for (const PanelInput& in : r.frames) {
      frame(in);
      frame();
    }
    settle();
    EXPECT_EQ(cursorText(annPanels()), r.shown);
    EXPECT_EQ(annPanels().takesText(), r.typing);
    EXPECT_EQ(annPanels().view().message, r.message);
    if (r.typing) press(annPanels(), Key::Cancel);
    press(annPanels(), Key::Cancel);
    ASSERT_EQ(annPanels().panel(), Panel::None);
  }
}

// Choosing Bob in Ann's invite panel puts the invitation to Bob in his incoming panel; his
// decision is the only way to a join.
TEST_F(Panels, InvitationAcceptedOrDeclined) {
  struct Row {
    const char* name;
    std::vector<Key> bobKeys;
    bool joins;
  };
  const Row rows[] = {
      {"accept", {Key::Decide}, true},
      {"decline by its row", {Key::Down, Key::Decide}, false},
      {"cancel declines", {Key::Cancel}, false},
      {"the friends key declines", {Key::Toggle}, false},
  };
  const LobbyId lobby = annOpensInvitePanel();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    bobJoins.clear();
    if (annPanels().panel() != Panel::Invite) {
      ann.overlay().showInviteOverlay(lobby);
      settle(2);
    }
    ASSERT_EQ(cursorText(annPanels()), "Bob");
    press(annPanels(), Key::Decide);
    settle();
    EXPECT_EQ(annPanels().view().message, "Invitation sent to Bob.");
    ASSERT_EQ(bobPanels().panel(), Panel::Incoming);
    EXPECT_EQ(bobPanels().view().header.front(), "Ann invites you to a room.");
    EXPECT_TRUE(bobJoins.empty());  // nothing joins before Bob decides
    for (Key k : r.bobKeys) press(bobPanels(), k);
    settle();
    EXPECT_EQ(bobPanels().panel(), Panel::None);
    if (r.joins) {
      ASSERT_EQ(bobJoins.size(), 1u);
      EXPECT_EQ(bobJoins[0].lobby, lobby);
      EXPECT_EQ(bobJoins[0].from, ann.id());
    } else {
      EXPECT_TRUE(bobJoins.empty());
    }
  }
}

TEST_F(Panels, InvitePanelWithNoLobbyOrNoFriendOnline) {
  // No lobby: nobody is listed and nothing can be sent.
  ann.overlay().showInviteOverlay(0);
  settle(2);
  ASSERT_EQ(annPanels().panel(), Panel::Invite);
  PanelView v = annPanels().view();
  EXPECT_TRUE(v.rows.empty());
  EXPECT_EQ(v.cursor, -1);
  EXPECT_EQ(v.header.front(), "You are in no room: nobody can be invited.");
  press(annPanels(), Key::Decide);
  settle();
  EXPECT_EQ(bobPanels().panel(), Panel::None);
  press(annPanels(), Key::Cancel);
  // A lobby, but both friends are gone.
  world.disconnect(bob);
  world.disconnect(carol);
  annOpensInvitePanel();
  v = annPanels().view();
  EXPECT_TRUE(v.rows.empty());
  EXPECT_EQ(v.header.front(), "None of your friends is online.");
  press(annPanels(), Key::Decide);
  EXPECT_EQ(annPanels().view().message, "");
}

// An invitation that comes while Bob has his friends panel open waits, said in its message line,
// and shows once he closes the panel.
TEST_F(Panels, InvitationWhileAnotherPanelIsOpen) {
  press(bobPanels(), Key::Toggle);
  annOpensInvitePanel();
  press(annPanels(), Key::Decide);
  settle();
  EXPECT_EQ(bobPanels().panel(), Panel::Friends);
  EXPECT_EQ(bobPanels().view().message, "An invitation from Ann waits.");
  press(bobPanels(), Key::Cancel);
  EXPECT_EQ(bobPanels().panel(), Panel::Incoming);
  press(bobPanels(), Key::Decide);
  settle();
  EXPECT_EQ(bobJoins.size(), 1u);
  // The game's own panel call over an open incoming invitation puts the invitation back to wait.
  bobJoins.clear();
  press(annPanels(), Key::Decide);
  settle();
  ASSERT_EQ(bobPanels().panel(), Panel::Incoming);
  bob.overlay().showStatsOverlay(bob.id());
  settle(2);
  EXPECT_EQ(bobPanels().panel(), Panel::Player);
  press(bobPanels(), Key::Cancel);
  EXPECT_EQ(bobPanels().panel(), Panel::Incoming);
  EXPECT_TRUE(bobJoins.empty());
}

// A friend who goes offline while listed leaves the list; a decide pressed just after the row
// changed under the cursor sends nothing, and one a moment later goes to the friend now there.
TEST_F(Panels, FriendGoingOfflineWhileListed) {
  annOpensInvitePanel();
  press(annPanels(), Key::Down);
  ASSERT_EQ(cursorText(annPanels()), "Carol");
  world.disconnect(carol);
  settle(2);
  EXPECT_EQ(cursorText(annPanels()), "Bob");
  EXPECT_EQ(annPanels().view().rows.size(), 1u);
  press(annPanels(), Key::Decide);  // Bob moved under the cursor a moment ago
  settle();
  EXPECT_EQ(bobPanels().panel(), Panel::None);
  EXPECT_EQ(annPanels().view().message, "");
  settle(kRowGoneFrames);
  press(annPanels(), Key::Decide);
  settle();
  EXPECT_EQ(bobPanels().panel(), Panel::Incoming);
}

TEST_F(Panels, CursorFollowsItsFriendWhenOneAboveLeaves) {
  annOpensInvitePanel();
  press(annPanels(), Key::Down);
  ASSERT_EQ(cursorText(annPanels()), "Carol");
  world.disconnect(bob);
  settle(1);
  frame(Held(Key::Decide));
  frame();
  settle();
  EXPECT_EQ(cursorText(annPanels()), "Carol");
  EXPECT_EQ(annPanels().view().message, "Invitation sent to Carol.");
  EXPECT_EQ(panels[2]->panel(), Panel::Incoming);
}

// Ten invitations a minute: the eleventh is refused by the panel with its message, and a minute
// later one goes again.
TEST_F(Panels, InvitationLimitShownAsAMessage) {
  annOpensInvitePanel();
  for (int i = 0; i < kInvitesPerMinute; ++i) {
    press(annPanels(), Key::Decide);
    settle(3);
    ASSERT_EQ(annPanels().view().message, "Invitation sent to Bob.") << i;
  }
  press(annPanels(), Key::Decide);
  EXPECT_EQ(annPanels().view().message, "At most ten invitations a minute: wait a moment.");
  settle(kFramesPerMinute);
  press(annPanels(), Key::Decide);
  settle(3);
  EXPECT_EQ(annPanels().view().message, "Invitation sent to Bob.");
}

// The player panel: the own name, user id and unlocked achievements; for another player the
// name and id only. Decide or cancel closes it.
TEST_F(Panels, PlayerPanel) {
  ASSERT_TRUE(ann.stats().requestCurrent());
  settle();
  ASSERT_TRUE(ann.stats().setAchievement("ACHIEVE_ID_02"));
  ann.overlay().showStatsOverlay(ann.id());
  settle(2);
  ASSERT_EQ(annPanels().panel(), Panel::Player);
  PanelView v = annPanels().view();
  EXPECT_EQ(v.header, (std::vector<std::string>{"Ann", "User id: " + std::to_string(ann.id()),
                                                "Achievements unlocked: 1 of 3"}));
  ASSERT_EQ(v.rows.size(), 1u);
  EXPECT_EQ(v.rows[0].text, "ACHIEVE_ID_02");
  press(annPanels(), Key::Decide);
  EXPECT_EQ(annPanels().panel(), Panel::None);
  ann.overlay().showStatsOverlay(bob.id());
  settle(2);
  v = annPanels().view();
  EXPECT_EQ(v.header[0], "Bob");
  EXPECT_EQ(v.header[1], "User id: " + std::to_string(bob.id()));
  EXPECT_TRUE(v.rows.empty());
}

// The panels call the game's rooms rooms, as its screens do: no text a player reads in them says
// "lobby". Met on the way: a friend's presence while in a room, the invite panel with no room and
// with one, an invitation waiting behind an open panel, and the invitation itself.
TEST_F(Panels, TheirTextsCallARoomARoom) {
  std::vector<std::string> texts;
  auto take = [&texts](const PanelView& v) {
    texts.push_back(v.title);
    texts.insert(texts.end(), v.header.begin(), v.header.end());
    for (const PanelRow& r : v.rows) texts.insert(texts.end(), {r.text, r.detail});
    texts.push_back(v.message);
  };
  for (Presence p : {Presence::Online, Presence::InLobby, Presence::InMatch, Presence::Offline})
    texts.emplace_back(PresenceText(p));
  ann.overlay().showInviteOverlay(0);
  settle(2);
  take(annPanels().view());
  press(annPanels(), Key::Cancel);
  press(bobPanels(), Key::Toggle);
  annOpensInvitePanel();
  take(annPanels().view());
  take(bobPanels().view());  // Ann in her room
  press(annPanels(), Key::Decide);
  settle();
  take(bobPanels().view());  // the invitation waits
  press(bobPanels(), Key::Cancel);
  ASSERT_EQ(bobPanels().panel(), Panel::Incoming);
  take(bobPanels().view());
  for (const std::string& text : texts) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("lobby"), std::string::npos) << text;
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "in a room"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Invite to the room"), texts.end());
}

// Without panels an invitation is taken at once, as headless runs take it.
TEST_F(Panels, WithoutPanelsAnInvitationJoinsAtOnce) {
  panels[1].reset();
  EXPECT_FALSE(bob.invitationsAsked());
  annOpensInvitePanel();
  press(annPanels(), Key::Decide);
  settle();
  ASSERT_EQ(bobJoins.size(), 1u);
  EXPECT_EQ(bobJoins[0].from, ann.id());
}

// The friends key from the keyboard: Shift+Tab by default (Tab alone is the game's), or the
// profile's choice; the navigation keys and the first pad.
TEST(PanelKeys, FriendsKeyAndNavigationFromKeysAndPad) {
  struct Row {
    const char* name;
    const char* key;  // nullptr: the default
    std::vector<uint8_t> down;
    uint8_t padDirection;
    uint32_t padButtons;
    PanelInput expected;
  };
  auto with = [](auto set) {
    PanelInput in;
    set(in);
    return in;
  };
  const Row rows[] = {
      {"Tab alone is the game's", nullptr, {0x0F}, 0, 0, {}},
      {"left Shift and Tab", nullptr, {0x2A, 0x0F}, 0, 0, with([](PanelInput& i) { i.toggle = true; })},
      {"right Shift and Tab", nullptr, {0x36, 0x0F}, 0, 0, with([](PanelInput& i) { i.toggle = true; })},
      {"F12 configured", "F12", {0x58}, 0, 0, with([](PanelInput& i) { i.toggle = true; })},
      {"Shift+Tab not once F12 is", "F12", {0x2A, 0x0F}, 0, 0, {}},
      {"Ctrl+F1 configured", "ctrl+f1", {0x9D, 0x3B}, 0, 0, with([](PanelInput& i) { i.toggle = true; })},
      {"arrows, Return, Escape, Backspace", nullptr, {0xC8, 0x1C, 0x01, 0x0E}, 0, 0, with([](PanelInput& i) {
         i.up = i.decide = i.cancel = i.erase = true;
       })},
      // A digit key types its digit as text; read as a key too, it would be typed twice.
      {"digit keys", nullptr, {0x0B, 0x02}, 0, 0, {}},
      {"pad down-left and both buttons", nullptr, {}, 1, 3, with([](PanelInput& i) {
         i.down = i.decide = i.cancel = true;
       })},
      {"pad right", nullptr, {}, 6, 0, with([](PanelInput& i) { i.right = true; })},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::optional<FriendsKey> key = ParseFriendsKey(r.key != nullptr ? r.key : "Shift+Tab");
    ASSERT_TRUE(key.has_value());
    SetFriendsKey(*key);
    std::array<uint8_t, 256> keyboard{};
    for (uint8_t code : r.down) keyboard[code] = 0x80;
    EXPECT_EQ(ReadPanelInput(keyboard, r.padDirection, r.padButtons), r.expected);
  }
  SetFriendsKey(FriendsKey{});
  for (const char* bad : {"", "Shift+", "Left Shift", "Hyper+Tab", "Ctrl+Shift+Tab", "Nokey"})
    EXPECT_FALSE(ParseFriendsKey(bad).has_value()) << bad;
}

}  // namespace
}  // namespace vt::online::overlay
