// The player match top screen and its two settings screens: message 40 on every entry without
// cloud storage with the menu deaf behind it, the outcomes and the search filter each choice
// leaves, the wrap past RETURN; the creation menu's stored settings, the private slots held below
// the capacity, the room name typed with the menu kept open ("%s_" while typing, 16 characters,
// Escape keeping the old name); the custom search words; and the real screens stepped by the
// network menu from PLAYER MATCH to the room creation and the room search.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "app/input/key_input_ring.h"
#include "netmode/net_seq_player_settings.h"
#include "netmode/net_seq_player_top.h"
#include "netmode/network_menu_scene.h"
#include "netmode/player_room_settings.h"
#include "netmode/rank_screens_fixture.h"
#include "netmode/virtual_keyboard.h"
#include "online/networker.h"
#include "scene/scene_frame.h"

namespace player_screens_test {
namespace {

using rank_screens_test::RankScreens;

constexpr int kDecide = 0;
constexpr int kCancel = 1;
constexpr int kDown = 2, kUp = 8, kLeft = 4, kRight = 6;

class PlayerScreens : public RankScreens {
 protected:
  void SetUp() override {
    RankScreens::SetUp();
    SetCloud(true, true);
    g_PlayerSearchFilter = PlayerSearchFilter{};
    g_PlayerRoomSettings = PlayerRoomSettings{};
    std::memset(g_PlayerRoomName, 0, sizeof g_PlayerRoomName);
    std::strcpy(g_PlayerRoomName, "Ann");
  }
  void TearDown() override {
    g_PlayerSearchFilter = PlayerSearchFilter{};
    g_PlayerRoomSettings = PlayerRoomSettings{};
    std::memset(g_PlayerRoomName, 0, sizeof g_PlayerRoomName);
    RankScreens::TearDown();
  }
};

// ---- the top screen ----

class PlayerTop : public PlayerScreens {
 protected:
  void Frame(int direction = 0, int button = -1) {
    SetPad(direction, button);
    top.Update();
    ClearPad();
  }
  // A new entry of the screen and its first frame (the check).
  void Entry() {
    manager->messageId = 0;
    top.End();
    top.Start(&info);
    Frame();
  }
  void OpenMenu() {
    for (int f = 0; f < 60 && top.menu.state != CMenuManagerBase::kOpen; ++f) Frame();
    ASSERT_EQ(top.menu.state, CMenuManagerBase::kOpen);
  }
  CSteamNetSeqPlayerTop top;
};

TEST_F(PlayerTop, WithoutCloudMessage40OnEveryEntryAndTheMenuDeafUntilItCloses) {
  top.Reset();
  const struct { bool recorded, platform; } rows[] = {{false, true}, {true, false}, {false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "recorded " << row.recorded << " platform " << row.platform);
    SetCloud(row.recorded, row.platform);
    for (int entry = 0; entry < 2; ++entry) {
      SCOPED_TRACE(entry);
      Entry();
      ASSERT_EQ(top.state, CSteamNetSeqPlayerTop::kMessage);
      EXPECT_EQ(manager->messageId, 40);
      // Directions and buttons behind the message reach nothing: the menu neither moves nor decides.
      const int32_t menuState = top.menu.state, frames = top.menu.stateFrames;
      for (int f = 0; f < 40; ++f) Frame(f % 2 ? kDown : 0, f % 3 == 0 ? kDecide : -1);
      EXPECT_EQ(top.state, CSteamNetSeqPlayerTop::kMessage);
      EXPECT_EQ(top.menu.state, menuState);
      EXPECT_EQ(top.menu.stateFrames, frames);
      EXPECT_EQ(top.menu.result, CMenuManagerBase::kResultNone);
      EXPECT_EQ(top.result, 0);
      // OK: the menu goes on (no way back to the root screen as on the rank side).
      manager->messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
      Frame();
      EXPECT_EQ(top.state, CSteamNetSeqPlayerTop::kMenu);
      OpenMenu();
      Frame(kDown);
      Frame(0, kDecide);
      EXPECT_EQ(top.result, 2);
    }
  }
  // With the cloud on no message is shown and the menu runs at once.
  SetCloud(true, true);
  Entry();
  EXPECT_EQ(top.state, CSteamNetSeqPlayerTop::kMenu);
  EXPECT_EQ(manager->messageId, 0);
}

TEST_F(PlayerTop, OutcomesWrapAndOnlyQuickMatchClearsTheFilter) {
  const struct {
    int direction, presses;
    int button;
    int32_t outcome;
    const char* helpKey;  // under the cursor before the button
  } rows[] = {
      {kDown, 0, kDecide, 1, "STEAM_NET_PLAYER_QUICK SEARCH"},
      {kDown, 1, kDecide, 2, "STEAM_NET_PLAYER_CUSTOM SEARCH"},
      {kDown, 2, kDecide, 3, "STEAM_NET_PLAYER_CREATE ROOM"},
      {kDown, 3, kDecide, 4, "STEAM_NET_RETURN_NET_MENU"},
      {kDown, 2, kCancel, 4, "STEAM_NET_PLAYER_CREATE ROOM"},   // cancel is RETURN wherever the cursor is
      {kDown, 4, kDecide, 1, "STEAM_NET_PLAYER_QUICK SEARCH"},  // past RETURN, not onto the title
      {kUp, 1, kDecide, 4, "STEAM_NET_RETURN_NET_MENU"},        // above QUICK MATCH
  };
  const PlayerSearchFilter custom{1, 4, 2, 1};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.presses << " x " << row.direction << ", button " << row.button);
    top.End();
    top.Reset();
    top.Start(&info);
    g_PlayerSearchFilter = custom;
    OpenMenu();
    for (int p = 0; p < row.presses; ++p) Frame(row.direction);
    EXPECT_EQ(info.key1, row.helpKey);
    Frame(0, row.button);
    EXPECT_EQ(top.state, CSteamNetSeqPlayerTop::kClosing);
    EXPECT_EQ(top.result, row.outcome);
    for (int f = 0; f < 60 && top.state != net_seq::kPlayerTopDone; ++f) Frame();
    EXPECT_EQ(top.state, net_seq::kPlayerTopDone);
    const PlayerSearchFilter& s = g_PlayerSearchFilter;
    const int sum = s.roundsToWin + s.timerSpeed + s.playerSkill + s.latencyFilter;
    EXPECT_EQ(sum, row.outcome == 1 ? 0 : 8);
  }
}

// ---- the settings screens ----

// The text entry the creation menu types with, on a key state array and a ring of the test's own.
std::array<uint8_t, 256> g_typedKeys;
const uint8_t* TypedKeys() { return g_typedKeys.data(); }
int NoPad() { return 0; }
void NoFlag() {}
constexpr int kEscapeKey = 1, kEnterKey = 28;

class PlayerCreate : public PlayerScreens {
 protected:
  void SetUp() override {
    PlayerScreens::SetUp();
    g_typedKeys.fill(0);
    create.menu.keyboard = &keyboard;
  }
  void Frame(int direction = 0, int button = -1) {
    SetPad(direction, button);
    create.Update();
    ClearPad();
  }
  // A new entry of the network menu, then the screen started.
  void Enter() {
    create.Reset();
    create.menu.keyboard = &keyboard;
    create.Start(&info);
    Frame();
    ASSERT_EQ(create.menu.openState, CPauseMenu_Default::kOpen);
  }
  // The cursor onto the element `downs` below CREATE ROOM and its choice `rights` steps right.
  void Choose(int downs, int rights) {
    for (int d = 0; d < downs; ++d) Frame(kDown);
    for (int r = 0; r < rights; ++r) Frame(kRight);
    for (int d = 0; d < downs; ++d) Frame(kUp);
  }
  int FramesToDone(int limit) {
    for (int f = 1; f <= limit; ++f) {
      Frame();
      if (create.state == net_seq::kPlayerCreateDone) return f;
    }
    return -1;
  }
  int32_t Value(const char* id) { return create.menu.Set()->GetElementValue(id); }
  // One frame with these keys held and these characters typed.
  void Type(const char* typed, int heldKey = 0) {
    g_typedKeys.fill(0);
    if (heldKey != 0) g_typedKeys[heldKey] = 0x80;
    for (const char* c = typed; *c; ++c) ring.Push(*c);
    Frame();
    g_typedKeys.fill(0);
  }

  KeyInputRing ring;
  GAMESTEAM_VirtualKeyboard keyboard{VirtualKeyboardInput{&ring, TypedKeys, NoPad, NoFlag}};
  CSteamNetSeqPlayerCreate create;
};

using CreateMenu = CSteamNetSeqPlayerCreateMenu;

TEST_F(PlayerCreate, StoredSettingsOnEveryCloseCancelIncluded) {
  // Steps right from the defaults, element by element below CREATE ROOM (ROOM NAME is 1).
  const struct {
    const char* what;
    int capacity, privateSlots, winCount, timer, rotation, skill, latency;
    int button;
    PlayerRoomSettings want;
    int32_t outcome;
  } rows[] = {
      // WIN COUNT "2" is 2 rounds, NORMAL the timer's 2.
      {"defaults", 0, 0, 0, 0, 0, 0, 0, kDecide, {2, 0, 2, 2, 0, 0, 0}, 1},
      {"every last choice", 4, 5, 1, 2, 2, 2, 4, kDecide, {6, 5, 3, 4, 2, 2, 4}, 1},
      {"first win count", 1, 1, 0, 0, 1, 1, 1, kDecide, {3, 1, 2, 2, 1, 1, 1}, 1},
      {"cancel still stores", 2, 0, 1, 1, 0, 0, 3, kCancel, {4, 0, 3, 3, 0, 0, 3}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_PlayerRoomSettings = PlayerRoomSettings{9, 9, 9, 9, 9, 9, 9};
    Enter();
    Choose(2, row.capacity);
    Choose(3, row.privateSlots);
    Choose(4, row.winCount);
    Choose(5, row.timer);
    Choose(6, row.rotation);
    Choose(7, row.skill);
    Choose(8, row.latency);
    Frame(0, row.button);
    ASSERT_GT(FramesToDone(40), 0);
    EXPECT_EQ(create.result, row.outcome);
    const PlayerRoomSettings& s = g_PlayerRoomSettings;
    const PlayerRoomSettings& w = row.want;
    EXPECT_EQ(s.capacity, w.capacity);
    EXPECT_EQ(s.privateSlots, w.privateSlots);
    EXPECT_EQ(s.roundsToWin, w.roundsToWin);
    EXPECT_EQ(s.timerSpeed, w.timerSpeed);
    EXPECT_EQ(s.rotationType, w.rotationType);
    EXPECT_EQ(s.playerSkill, w.playerSkill);
    EXPECT_EQ(s.latency, w.latency);
    create.End();
  }
}

TEST_F(PlayerCreate, PrivateSlotsStayBelowTheCapacity) {
  const struct {
    const char* what;
    int capacityFirst, privateRights, capacityLefts;
    int32_t wantPrivate;
  } rows[] = {
      {"capacity 2 allows one", 0, 5, 0, 1},  {"capacity 3 allows two", 1, 5, 0, 2},
      {"capacity 6 allows five", 4, 5, 0, 5}, {"capacity 6 with 5 private, then 4: 3 at once", 4, 5, 2, 3},
      {"back down to 2: 1", 4, 5, 4, 1},      {"room to spare is left alone", 4, 2, 2, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Enter();
    Choose(2, row.capacityFirst);
    Choose(3, row.privateRights);
    for (int d = 0; d < 2; ++d) Frame(kDown);
    for (int l = 0; l < row.capacityLefts; ++l) Frame(kLeft);
    // Within the frame of the change: never one frame with as many private slots as places.
    EXPECT_EQ(Value(CreateMenu::kPrivate), row.wantPrivate);
    EXPECT_LT(Value(CreateMenu::kPrivate), Value(CreateMenu::kCapacity) + 2);
    create.End();
  }
  // Pushed past the cap, the choice's help is that of the slots kept, never of the refused ones.
  Enter();
  for (int d = 0; d < 3; ++d) Frame(kDown);
  for (int r = 0; r < 3; ++r) {
    Frame(kRight);
    EXPECT_EQ(info.key2, "STEAM_NET_PLAYER_CREATE_CUSTOM3_1") << r;
  }
}

TEST_F(PlayerCreate, RoomNameTypedWithTheMenuOpen) {
  const struct {
    const char* what;
    const char* typed;
    int endKey;
    const char* wantName;
  } rows[] = {
      {"Enter keeps what was typed", " 1", kEnterKey, "Ann 1"},
      {"Escape keeps the old name", "xyz", kEscapeKey, "Ann"},
      {"sixteen characters fit", "ABCDEFGHIJKLM", kEnterKey, "AnnABCDEFGHIJKLM"},
      {"a seventeenth is dropped", "ABCDEFGHIJKLMN", kEnterKey, "AnnABCDEFGHIJKLM"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::memset(g_PlayerRoomName, 0, sizeof g_PlayerRoomName);
    std::strcpy(g_PlayerRoomName, "Ann");
    Enter();
    EXPECT_EQ(create.menu.nameText, "Ann");
    Frame(kDown);
    ASSERT_EQ(info.key1, CreateMenu::kRoomName);
    Frame(0, kDecide);
    // The decision is taken back: the keyboard runs and the menu stays open.
    EXPECT_EQ(create.menu.keyboardOn, 1);
    EXPECT_EQ(keyboard.active, 1);
    EXPECT_EQ(create.menu.decided, 0);
    for (int f = 0; f < 20; ++f) Frame();
    EXPECT_EQ(create.state, CSteamNetSeqPlayerCreate::kStepMenu);
    EXPECT_EQ(create.menu.openState, CPauseMenu_Default::kOpen);
    // Typing: the name with a trailing "_" drawn at once, while the menu takes no input.
    Type(row.typed);
    ResetDrawList(&g_MainDrawList);
    create.Draw();
    EXPECT_EQ(create.menu.nameText, std::string(g_PlayerRoomName) + "_");
    Frame(kDown);
    Frame(0, kCancel);
    EXPECT_EQ(info.key1, CreateMenu::kRoomName);
    EXPECT_EQ(create.menu.openState, CPauseMenu_Default::kOpen);
    // The end key: reported for one frame, then the menu takes input again.
    Type("", row.endKey);
    EXPECT_EQ(create.menu.keyboardOn, 1);
    Frame();
    EXPECT_EQ(create.menu.keyboardOn, 0);
    EXPECT_STREQ(g_PlayerRoomName, row.wantName);
    EXPECT_EQ(create.menu.nameText, row.wantName);
    for (size_t i = std::strlen(row.wantName); i < sizeof g_PlayerRoomName; ++i)
      EXPECT_EQ(g_PlayerRoomName[i], '\0') << i;
    Frame(kDown);
    EXPECT_EQ(info.key1, CreateMenu::kCapacity);
    create.End();
  }
}

TEST_F(PlayerCreate, ChoicesStayBetweenVisitsAndResetOnANewEntry) {
  Enter();
  Choose(6, 2);  // RANDOM
  Frame(0, kCancel);
  ASSERT_GT(FramesToDone(40), 0);
  create.End();
  // Back from PLAYER MATCH without leaving the network menu.
  create.Start(&info);
  Frame();
  EXPECT_EQ(Value(CreateMenu::kRotation), 2);
  create.End();
  Enter();
  EXPECT_EQ(Value(CreateMenu::kRotation), 0);
  EXPECT_EQ(Value(CreateMenu::kWinCount), 1);
  EXPECT_EQ(Value(CreateMenu::kTimer), 1);
  EXPECT_EQ(create.menu.sets.size(), 1u);
}

class PlayerCustom : public PlayerScreens {
 protected:
  void Frame(int direction = 0, int button = -1) {
    SetPad(direction, button);
    custom.Update();
    ClearPad();
  }
  CSteamNetSeqPlayerCustom custom;
};

TEST_F(PlayerCustom, TheFourWordsStoredAndDoesntMatterIsZero) {
  const struct {
    const char* what;
    int winCount, timer, skill, latency;
    int button;
    PlayerSearchFilter want;
    int32_t outcome;
  } rows[] = {
      {"every DOESN'T MATTER and ANYONE", 0, 0, 0, 0, kDecide, {0, 0, 0, 0}, 1},
      {"every last choice", 3, 4, 2, 1, kDecide, {3, 4, 2, 1}, 1},
      {"one round, NORMAL", 1, 2, 0, 0, kDecide, {1, 2, 0, 0}, 1},
      {"cancel still stores", 2, 1, 1, 0, kCancel, {2, 1, 1, 0}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_PlayerSearchFilter = PlayerSearchFilter{9, 9, 9, 9};
    custom.Reset();
    custom.Start(&info);
    Frame();
    const int rights[] = {row.winCount, row.timer, row.skill, row.latency};
    for (int e = 0; e < 4; ++e) {
      Frame(kDown);
      for (int r = 0; r < rights[e]; ++r) Frame(kRight);
    }
    Frame(kDown);  // round to BEGIN SEARCH
    EXPECT_EQ(info.key1, CSteamNetSeqPlayerCustomMenu::kBegin);
    Frame(0, row.button);
    for (int f = 0; f < 40 && custom.state != net_seq::kPlayerCustomDone; ++f) Frame();
    ASSERT_EQ(custom.state, net_seq::kPlayerCustomDone);
    EXPECT_EQ(custom.result, row.outcome);
    EXPECT_EQ(g_PlayerSearchFilter.roundsToWin, row.want.roundsToWin);
    EXPECT_EQ(g_PlayerSearchFilter.timerSpeed, row.want.timerSpeed);
    EXPECT_EQ(g_PlayerSearchFilter.playerSkill, row.want.playerSkill);
    EXPECT_EQ(g_PlayerSearchFilter.latencyFilter, row.want.latencyFilter);
    custom.End();
  }
}

// ---- the network menu stepping the real screens ----

class PlayerScene : public PlayerScreens {
 protected:
  void SetUp() override {
    PlayerScreens::SetUp();
    g_SceneId = SCENE_NETWORK_MENU;
    manager->onlineActive = 1;
    scene = std::make_unique<CSceneSteamNetworkMenu>();
    scene->OnEnter();
    scene->init.End();
  }
  void TearDown() override {
    scene.reset();
    g_SceneId = 0;
    PlayerScreens::TearDown();
  }
  // The scene polls the devices itself: the menus are moved directly between its frames.
  void Frame() { scene->Update(); }
  void Reach(int32_t s) {
    for (int f = 0; f < 120 && scene->state != s; ++f) Frame();
    ASSERT_EQ(scene->state, s);
  }
  // PLAYER MATCH's item decided once its menu is open.
  void PickOnTop(int item) {
    for (int f = 0; f < 60 && scene->playerTop.menu.state != CMenuManagerBase::kOpen; ++f) Frame();
    ASSERT_EQ(scene->playerTop.menu.state, CMenuManagerBase::kOpen);
    for (int d = 0; d < item; ++d) scene->playerTop.menu.MoveCursor(kDown);
    scene->playerTop.menu.Act(1);
  }
  // A settings menu's input of one pad frame.
  template <class Menu>
  void Press(Menu& menu, int direction, int button = kMenuButtonNone) {
    menu.Input(direction, button);
    Frame();
  }
  std::unique_ptr<CSceneSteamNetworkMenu> scene;
};

TEST_F(PlayerScene, CustomShowsItsLastChoicesAndQuickMatchSearchesWithoutThem) {
  CSteamNetSeqPlayerCustomMenu& custom = scene->playerCustom.menu;
  scene->ChangeSeq(kNetMenuPlayerTop);
  PickOnTop(1);
  ASSERT_NO_FATAL_FAILURE(Reach(kNetMenuPlayerCustom));
  Frame();
  Press(custom, kDown);
  Press(custom, kRight);  // WIN COUNT 1
  Press(custom, kUp);
  Press(custom, 0, kMenuButtonDecide);
  ASSERT_NO_FATAL_FAILURE(Reach(kNetMenuPlayerSearch));
  EXPECT_EQ(g_PlayerSearchFilter.roundsToWin, 1);
  EXPECT_EQ(manager->netMode, kNetModePlayerSearch);
  EXPECT_EQ(scene->playerCustom.state, 0);

  // Back on PLAYER MATCH: CUSTOM MATCH shows WIN COUNT 1 again, cancel leads back to the top.
  scene->playerSearch.End();
  scene->ChangeSeq(kNetMenuPlayerTop);
  PickOnTop(1);
  ASSERT_NO_FATAL_FAILURE(Reach(kNetMenuPlayerCustom));
  EXPECT_EQ(custom.Set()->GetElementValue(CSteamNetSeqPlayerCustomMenu::kWinCount), 1);
  Frame();
  Press(custom, 0, kMenuButtonCancel);
  ASSERT_NO_FATAL_FAILURE(Reach(kNetMenuPlayerTop));
  // QUICK MATCH: the search asks for any room; the menu keeps its choice for the next visit.
  PickOnTop(0);
  ASSERT_NO_FATAL_FAILURE(Reach(kNetMenuPlayerSearch));
  EXPECT_EQ(g_PlayerSearchFilter.roundsToWin, 0);
  EXPECT_EQ(custom.Set()->GetElementValue(CSteamNetSeqPlayerCustomMenu::kWinCount), 1);
}

TEST_F(PlayerScene, CreateRoomLeadsToTheRoomCreationWithTheStoredSettings) {
  CSteamNetSeqPlayerCreateMenu& create = scene->playerCreate.menu;
  scene->ChangeSeq(kNetMenuPlayerTop);
  PickOnTop(2);
  ASSERT_NO_FATAL_FAILURE(Reach(kNetMenuPlayerCreate));
  EXPECT_EQ(create.atlas, scene->uiParts);
  Frame();
  Press(create, kDown);
  Press(create, kDown);
  Press(create, kRight);  // capacity 3
  Press(create, kUp);
  Press(create, kUp);
  Press(create, 0, kMenuButtonDecide);
  ASSERT_NO_FATAL_FAILURE(Reach(kNetMenuPlayerRoomCreate));
  EXPECT_EQ(g_PlayerRoomSettings.capacity, 3);
  EXPECT_EQ(g_PlayerRoomSettings.roundsToWin, 2);
  EXPECT_EQ(scene->playerRoomCreate.state, CSteamNetSeqPlayerRoomCreate::kPassName);
  EXPECT_EQ(manager->netMode, kNetModeRoomCreate);
}

// An invitation accepted while a settings screen is up (its net mode is still PLAYER MATCH's, in
// which the question is asked): the screen is ended with the top, nothing of it stays drawn.
TEST_F(PlayerScene, AnInvitationBreakingInEndsTheSettingsScreen) {
  for (int32_t screen : {kNetMenuPlayerCreate, kNetMenuPlayerCustom}) {
    SCOPED_TRACE(screen);
    scene->ChangeSeq(kNetMenuPlayerTop);
    scene->playerTop.End();
    scene->ChangeSeq(screen);
    Frame();
    ASSERT_EQ(manager->netMode, kNetModePlayerTop);
    GetContextNetworker()->SetJoinState(0, kJoinStateBreakIn);
    Frame();
    EXPECT_EQ(scene->state, kNetMenuInviteBreak);
    EXPECT_EQ(scene->Sequence(screen)->state, 0);
    const CSteamNetSeqCustomMenuBase& menu =
        screen == kNetMenuPlayerCreate ? static_cast<CSteamNetSeqCustomMenuBase&>(scene->playerCreate.menu)
                                       : scene->playerCustom.menu;
    EXPECT_EQ(menu.openState, CSteamNetSeqCustomMenuBase::kIdle);
    scene->inviteBreak.End();
  }
}

}  // namespace
}  // namespace player_screens_test
