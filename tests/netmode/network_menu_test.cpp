// The network menu's owner steps, its resume table and the online-mode manager: join requests,
// the advance gate, the connection check and the leaving sequence, the match's outcomes, the
// message window, and the name-plate and number helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/text_list.h"
#include "battle/battle_records.h"
#include "lobby/default_names.h"
#include "netmode/net_seq_player_room_menu.h"
#include "netmode/net_seq_player_search.h"
#include "netmode/net_seq_ranking.h"
#include "netmode/network_menu_scene.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/networker.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_fixture.h"
#include "scene/scene_frame.h"

namespace network_menu_test {
namespace {

using vt::online::OnlineContext;

// Each test starts with one simulated user whose online context is current, a new manager
// registered as both the Steam network manager and the online-mode manager, and a scene that is
// built but not yet entered. The scene id is set to the network menu, and no enter is pending.
class NetMenuTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The context is installed before the manager exists. The test for a platform that is not
    // logged on clears it again before entering the scene.
    vt::online::SetCurrentContext(context.get());
    manager = std::make_unique<SteamNetworkManager>();
    SetSteamNetworkManager(manager.get());
    SetOnlineModeManager(manager.get());
    g_SceneId = SCENE_NETWORK_MENU;
    g_SceneEnter = 0;
  }
  // The scene is freed first. The manager is unregistered from both globals before its unique_ptr
  // frees it, and the text table is emptied because the message test loads its own.
  void TearDown() override {
    scene.reset();
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(nullptr);
    manager.reset();
    vt::online::SetCurrentContext(nullptr);
    g_GameTextTable.clear();
    SceneTest::TearDown();
  }
  // A manager just constructed, in place of the last one.
  void FreshManager() {
    // Replacing the unique_ptr frees the previous manager, so both registrations must follow at
    // once. Otherwise Update and the scene would still reach the old object through the globals.
    manager = std::make_unique<SteamNetworkManager>();
    SetSteamNetworkManager(manager.get());
    SetOnlineModeManager(manager.get());
  }
  // Every join-state check goes through slot 0 of the current context's networker, so it needs the
  // context that SetUp installs.
  QZSTEAM_CNetworker& Networker() { return *GetContextNetworker(); }
  // The message window as the player closed it.
  void CloseWindow() { manager->messageWindow.SetOpenState(CPauseMenu_Default::kClosed); }

  // Members are built in declaration order. The user is added to `world` before `context` wraps
  // it, so these three must stay in this order.
  vt::online::sim::SimWorld world;
  vt::online::sim::SimPlatform& user = world.addUser({});
  std::unique_ptr<OnlineContext> context = std::make_unique<OnlineContext>(user);
  std::unique_ptr<SteamNetworkManager> manager;
  // Tests enter this scene with OnEnter or jump straight to a screen with ChangeSeq; many replace
  // it with a new one per row.
  std::unique_ptr<CSceneSteamNetworkMenu> scene = std::make_unique<CSceneSteamNetworkMenu>();
};

// Stored in netMode after the screen starts. If it is still there after Update, the owner step
// left the mode alone.
constexpr int32_t kKept = 42;  // a net mode no screen sets: the screen kept the mode before
constexpr int kStay = -1;      // the scene state did not change

// Sets a sequence's outcome word (Init and PlayerRoom report in their own word).
void SetOutcome(CSceneSteamNetworkMenu& s, int32_t state, int32_t done, int32_t outcome) {
  // The sequence object that runs for scene state `state`. Writing `done` into its state word
  // makes the owner see that screen as finished on the next Update.
  CSteamNetSeqBase* seq = s.Sequence(state);
  seq->state = done;
  if (state == kNetMenuPlayerRoom)
    s.playerRoom.outcome = outcome;
  else
    seq->result = outcome;
}

// One owner step: a screen finishes with an outcome, and the row gives the scene state, net mode,
// scene id and standby flag expected afterwards.
struct OwnerRow {
  int32_t state;
  int32_t outcome;
  int32_t next;  // scene state after the step (kStay: unchanged)
  int32_t mode;  // net mode after (kKept: unchanged)
  int sceneId;   // the scene id after
  // 0 means neither standby flag is set.
  int standby;   // 1 rank search standby, 2 room wait standby
};

TEST_F(NetMenuTest, OwnerMovesBetweenScreensByOutcome) {
  // The finished value of each screen's state word, indexed by scene state. Every row's state must
  // therefore lie below 16.
  static constexpr int kDone[16] = {16, 5, 7, 5, 5, 12, 4, 4, 4, 5, 3, 3, 11, 6, 7, 4};
  const OwnerRow rows[] = {
      {kNetMenuInvite, 1, kNetMenuPlayerRoom, kNetModePlayerRoom, 100, 0},
      {kNetMenuInvite, 2, kNetMenuPlayerTop, kNetModePlayerTop, 100, 0},
      {kNetMenuInviteBreak, 1, kNetMenuInvite, kNetModeInvite, 100, 0},
      {kNetMenuRoot, 1, kNetMenuPlayerTop, kNetModePlayerTop, 100, 0},
      {kNetMenuRoot, 2, kNetMenuRankTop, kNetModeRankTop, 100, 0},
      {kNetMenuRoot, 3, kNetMenuRanking, kKept, 100, 0},
      {kNetMenuRoot, 4, kStay, kNetModeLeaving, 100, 0},
      {kNetMenuRankTop, 1, kNetMenuRankSearch, kNetModeRankSearch, 100, 0},
      {kNetMenuRankTop, 2, kNetMenuRankCustom, kKept, 100, 0},
      {kNetMenuRankTop, 3, kNetMenuRankCharm, kNetModeRankCharm, 100, 0},
      {kNetMenuRankTop, 4, kNetMenuRoot, kNetModeRoot, 100, 0},
      {kNetMenuRankTop, 0, kStay, kKept, 100, 0},  // not an outcome of the screen
      {kNetMenuRankSearch, 1, kNetMenuRankRoom, kNetModeRankRoom, 100, 0},
      {kNetMenuRankSearch, 2, kNetMenuRankTop, kNetModeRankTop, 100, 0},
      {kNetMenuRankSearch, 3, kNetMenuRankTop, kNetModeRankTop, 100, 0},
      {kNetMenuRankCustom, 1, kNetMenuRankSearch, kNetModeRankSearch, 100, 0},
      {kNetMenuRankCustom, 2, kStay, kKept, SCENE_CHARA_SELECT, 1},
      {kNetMenuRankCustom, 3, kNetMenuRankTop, kNetModeRankTop, 100, 0},
      {kNetMenuRankCharm, 1, kNetMenuRankTop, kNetModeRankTop, 100, 0},
      {kNetMenuRankRoom, 1, kStay, kNetModeRankMatch, SCENE_CHARA_SELECT, 0},
      {kNetMenuRankRoom, 2, kNetMenuRankTop, kNetModeRankTop, 100, 0},
      {kNetMenuPlayerTop, 1, kNetMenuPlayerSearch, kNetModePlayerSearch, 100, 0},
      {kNetMenuPlayerTop, 2, kNetMenuPlayerCustom, kKept, 100, 0},
      {kNetMenuPlayerTop, 3, kNetMenuPlayerCreate, kKept, 100, 0},
      {kNetMenuPlayerTop, 4, kNetMenuRoot, kNetModeRoot, 100, 0},
      {kNetMenuPlayerCustom, 1, kNetMenuPlayerSearch, kNetModePlayerSearch, 100, 0},
      {kNetMenuPlayerCustom, 2, kNetMenuPlayerTop, kNetModePlayerTop, 100, 0},
      {kNetMenuPlayerCreate, 1, kNetMenuPlayerRoomCreate, kNetModeRoomCreate, 100, 0},
      {kNetMenuPlayerCreate, 2, kNetMenuPlayerTop, kNetModePlayerTop, 100, 0},
      {kNetMenuPlayerSearch, 1, kNetMenuPlayerRoom, kNetModePlayerRoom, 100, 0},
      {kNetMenuPlayerSearch, 3, kNetMenuPlayerTop, kNetModePlayerTop, 100, 0},
      {kNetMenuPlayerRoom, 1, kStay, kNetModePlayerMatch, SCENE_CHARA_SELECT, 0},
      {kNetMenuPlayerRoom, 2, kNetMenuPlayerTop, kNetModePlayerTop, 100, 0},
      {kNetMenuPlayerRoom, 3, kStay, kKept, SCENE_CHARA_SELECT, 2},
      {kNetMenuPlayerRoomCreate, 1, kNetMenuPlayerRoom, kNetModePlayerRoom, 100, 0},
      {kNetMenuPlayerRoomCreate, 2, kNetMenuPlayerTop, kNetModePlayerTop, 100, 0},
      {kNetMenuRanking, 1, kNetMenuRoot, kNetModeRoot, 100, 0},
      {kNetMenuRanking, 7, kStay, kKept, 100, 0},
  };
  // Each row gets a new scene and a new manager, so no state carries over from the rows before it.
  for (const OwnerRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "state " << row.state << " outcome " << row.outcome);
    scene = std::make_unique<CSceneSteamNetworkMenu>();
    FreshManager();
    g_SceneId = SCENE_NETWORK_MENU;
    manager->onlineActive = 1;
    // ChangeSeq runs first, and the sentinel mode and the outcome are written after it. That way a
    // mode set by starting the screen, or a restarted state word, cannot mask what the owner step
    // did.
    scene->ChangeSeq(row.state);
    manager->netMode = kKept;
    SetOutcome(*scene, row.state, kDone[row.state], row.outcome);
    scene->Update();
    // kStay rows expect the scene state to be unchanged, whether the game left for another scene
    // or the outcome was ignored.
    const int32_t want = row.next == kStay ? row.state : row.next;
    EXPECT_EQ(scene->state, want);
    EXPECT_EQ(manager->netMode, row.mode);
    EXPECT_EQ(g_SceneId, row.sceneId);
    // Exactly one standby flag is expected for the two rows that go to character select with a
    // standby job. Every other row expects both flags clear.
    EXPECT_EQ(manager->standbySearchActive, row.standby == 1 ? 1 : 0);
    EXPECT_EQ(manager->roomWaitActive, row.standby == 2 ? 1 : 0);
    // No owner step turns the online mode off, not even the rows that leave for character select.
    EXPECT_EQ(manager->onlineActive, 1);
    if (row.next != kStay) {
      // The finished screen was ended and the next one runs (Root resumes at state 2).
      EXPECT_EQ(scene->Sequence(row.state)->state, 0);
      EXPECT_EQ(scene->Sequence(want)->state, want == kNetMenuRoot ? 2 : 1);
    } else if (row.sceneId == SCENE_NETWORK_MENU && row.mode == kKept) {
      // An outcome the owner does not read: the screen stays finished and is stepped again.
      EXPECT_EQ(scene->Sequence(row.state)->state, kDone[row.state]);
      // A second Update must still ignore the outcome rather than act on it late.
      scene->Update();
      EXPECT_EQ(scene->state, row.state);
      EXPECT_EQ(manager->netMode, kKept);
    }
  }
}

// Root's item numbers match the outcomes of its choices: item 0 gives 2 (RankTop), item 1 gives 1
// (PlayerTop), item 2 gives 3 (Ranking). Coming back from RankTop therefore puts the cursor on
// item 0.
TEST_F(NetMenuTest, RootResumesOnTheItemOfTheScreenItCameFrom) {
  const struct {
    int32_t state;
    int32_t done;
    int32_t outcome;
    int item;
  } rows[] = {{kNetMenuRankTop, 5, 4, 0}, {kNetMenuPlayerTop, 5, 4, 1}, {kNetMenuRanking, 4, 1, 2}};
  for (const auto& row : rows) {
    scene = std::make_unique<CSceneSteamNetworkMenu>();
    scene->OnEnter();
    // The cursor is set to item 3 first, so the expected item must come from the screen left, not
    // from the cursor kept on the menu.
    scene->root.menu.selected = 3;
    scene->ChangeSeq(row.state);
    SetOutcome(*scene, row.state, row.done, row.outcome);
    scene->Update();
    EXPECT_EQ(scene->state, kNetMenuRoot);
    // Root enters at state 2, the resume path without a fade.
    EXPECT_EQ(scene->root.state, 2);
    EXPECT_EQ(scene->root.menu.selected, row.item);
  }
}

// resumeState 0 or 3 enters at Init, which alone turns the online mode on. The other values resume
// a screen directly: 5 goes to RankTop, 7 to RankRoom, 9 to PlayerTop and 11 to PlayerRoom.
TEST_F(NetMenuTest, EntryResumesWhereTheManagerSays) {
  const struct {
    int32_t resume;
    int32_t state;
    int32_t mode;
    int32_t onlineActive;  // from 0: only Init sets it
  } rows[] = {{0, kNetMenuInit, kNetModeInit, 1},           {3, kNetMenuInit, kNetModeInit, 1},
              {5, kNetMenuRankTop, kNetModeRankTop, 0},     {7, kNetMenuRankRoom, kNetModeRankRoom, 0},
              {9, kNetMenuPlayerTop, kNetModePlayerTop, 0}, {11, kNetMenuPlayerRoom, kNetModePlayerRoom, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.resume);
    scene = std::make_unique<CSceneSteamNetworkMenu>();
    FreshManager();
    manager->resumeState = row.resume;
    // The standby flags and a context word are seeded non-zero, so a zero sum afterwards proves
    // entry cleared all three.
    manager->standbySearchActive = manager->roomWaitActive = 1;
    manager->standbyContext[5] = 7;
    scene->OnEnter();
    EXPECT_EQ(scene->state, row.state);
    EXPECT_EQ(manager->netMode, row.mode);
    EXPECT_EQ(manager->onlineActive, row.onlineActive);
    // Entry consumes the resume request, so a later enter starts from Init again.
    EXPECT_EQ(manager->resumeState, 0);
    EXPECT_EQ(manager->standbySearchActive + manager->roomWaitActive + manager->standbyContext[5], 0);
  }
}

TEST_F(NetMenuTest, JoinBreakInWaitsForInitAndForTheDialog) {
  // During Init the request waits.
  scene->OnEnter();
  // Slot 0 asks to break in. The screen is mid-run and the message window is open.
  Networker().SetJoinState(0, kJoinStateBreakIn);
  scene->init.state = 2;  // Init still running (waiting for its message)
  manager->messageWindow.SetOpenState(CPauseMenu_Default::kOpen);
  scene->Update();
  // While Init runs, the request is left pending with its state unchanged, to be taken up later.
  EXPECT_EQ(scene->state, kNetMenuInit);
  EXPECT_EQ(Networker().GetJoinState(0), kJoinStateBreakIn);

  // On any other screen it breaks into the invitation, which (holding no room) closes the message
  // and goes on to Invite once the window has closed.
  scene->ChangeSeq(kNetMenuPlayerTop);
  // Any non-zero state works here; the break-in must terminate the screen wherever it is.
  scene->playerTop.state = 3;  // mid-screen
  scene->Update();
  EXPECT_EQ(scene->state, kNetMenuInviteBreak);
  EXPECT_EQ(scene->playerTop.state, 0);
  EXPECT_EQ(manager->netMode, kNetModeInviteBreak);
  // The request is marked handled at once, so the next Update cannot break in a second time.
  EXPECT_EQ(Networker().GetJoinState(0), kJoinStateHandled);
  // Frames with no button let the message window finish closing. The scene must not reach Invite
  // before the window has closed, and 60 frames bounds the wait.
  for (int f = 0; f < 60 && scene->state == kNetMenuInviteBreak; ++f) {
    manager->messageWindow.Input(0, kMenuButtonNone);
    scene->Update();
  }
  EXPECT_EQ(scene->state, kNetMenuInvite);
  EXPECT_EQ(scene->inviteBreak.state, 0);
  EXPECT_EQ(manager->netMode, kNetModeInvite);

  // Leaving the online mode or an open join question: nothing is stepped.
  for (int leaving = 0; leaving < 2; ++leaving) {
    scene->ChangeSeq(kNetMenuRankTop);
    Networker().SetJoinState(0, kJoinStateBreakIn);
    if (leaving) {
      manager->netMode = kNetModeLeaving;
    } else {
      manager->joinDialog = 1;
    }
    scene->Update();
    EXPECT_EQ(scene->state, kNetMenuRankTop);
    // State 1 is where ChangeSeq left the screen, so Update did not step it.
    EXPECT_EQ(scene->rankTop.state, 1);
    manager->joinDialog = 0;
  }
}

// Every screen sequence starts at 0, and a Terminate before any start leaves it there. Of the
// manager's sequences, only the match watcher starts armed, at 1.
TEST_F(NetMenuTest, SequencesStartIdleAndTheMatchIsArmed) {
  for (int s = 0; s < kNetMenuSequenceCount; ++s) {
    EXPECT_EQ(scene->Sequence(s)->state, 0);
    scene->Sequence(s)->Terminate();  // harmless before any start
    EXPECT_EQ(scene->Sequence(s)->state, 0);
  }
  EXPECT_EQ(manager->battle.state, 1);
  EXPECT_EQ(manager->end.state, 0);
  EXPECT_EQ(manager->standbySearch.state, 0);
  EXPECT_EQ(manager->roomWait.state, 0);
}

// With no current context, the connecting message (1) gives way to message 15 once its window is
// open. Message 15 blocks the game, and the player's close sends the game to the main menu with
// the online mode off.
TEST_F(NetMenuTest, InitWithoutALoggedOnPlatformShowsMessage15AndGoesBack) {
  vt::online::SetCurrentContext(nullptr);
  scene->OnEnter();
  EXPECT_EQ(manager->messageId, 1);
  manager->messageWindow.SetOpenState(CPauseMenu_Default::kOpen);  // the connecting message is up
  scene->Update();
  EXPECT_EQ(manager->messageId, 15);
  EXPECT_EQ(manager->messageBlock, 1);
  scene->Update();
  // The message is still open, so the scene must not change yet.
  EXPECT_EQ(g_SceneId, SCENE_NETWORK_MENU);  // the player has not answered yet
  CloseWindow();
  scene->Update();
  EXPECT_EQ(g_SceneId, SCENE_MAIN_MENU);
  EXPECT_EQ(manager->onlineActive, 0);
}

// Init's own run on the service is net_seq_init_test's; here it has just finished with outcome 1.
TEST_F(NetMenuTest, InitWithALoggedOnPlatformReachesTheRootAndCutsTheRoomName) {
  // Marks Init as finished with outcome 1, standing in for its run on the service.
  auto initReady = [this] {
    scene->init.state = net_seq::kInitDone;
    scene->init.outcome = 1;
  };
  // The local name: 15 ASCII bytes and a double-byte character across the 16-byte limit.
  NetCtrl* ctrl = GetNetCtrl();
  std::snprintf(ctrl->cardInfo.name, sizeof ctrl->cardInfo.name, "%s", "ABCDEFGHIJKLMNO\x82\xa0Z");
  // The room name is filled with 'x', so every byte past the cut must have been zeroed by the step
  // that copies the name.
  std::memset(g_PlayerRoomName, 'x', sizeof g_PlayerRoomName);
  scene->OnEnter();
  initReady();
  scene->Update();
  EXPECT_EQ(scene->state, kNetMenuRoot);
  EXPECT_EQ(scene->root.state, 2);
  EXPECT_EQ(manager->netMode, kNetModeRoot);
  // The two-byte character would straddle the limit, so it is dropped whole rather than split.
  // That leaves the 15 ASCII bytes.
  EXPECT_EQ(std::string(g_PlayerRoomName), "ABCDEFGHIJKLMNO");
  for (size_t i = 15; i < sizeof g_PlayerRoomName; ++i) EXPECT_EQ(g_PlayerRoomName[i], 0) << i;

  // An accepted invitation from outside goes on to Invite instead.
  scene = std::make_unique<CSceneSteamNetworkMenu>();
  Networker().SetJoinState(0, kJoinStateGoToMenu);
  scene->OnEnter();
  initReady();
  scene->Update();
  EXPECT_EQ(scene->state, kNetMenuInvite);
  EXPECT_EQ(manager->netMode, kNetModeInvite);
  // The invitation is consumed here, just as the break-in was.
  EXPECT_EQ(Networker().GetJoinState(0), kJoinStateHandled);
}

// ---- the root screen ----

class RootTest : public NetMenuTest {
 protected:
  // The Root screen is tested alone, outside any scene, with its own help window.
  void SetUp() override {
    NetMenuTest::SetUp();
    root.Reset();
  }
  // Frames of the screen until its state is `s` (at most `limit`); the frames it took.
  int StepUntil(int32_t s, int limit) {
    for (int f = 1; f <= limit; ++f) {
      root.OwnerStep();
      if (root.state == s) return f;
    }
    return -1;
  }
  // The help line the root menu draws into. Start attaches it to menu.help, and End detaches it.
  CInformationWindow info;
  CSteamNetSeqRoot root;
};

TEST_F(RootTest, FadeInTakes31FramesAndADecisionMadeMeanwhileIsTakenAfter) {
  // Start opens at alpha 255, fully black.
  root.Start(&info);
  EXPECT_EQ(root.fade.Alpha(), 255);
  for (int f = 1; f <= 10; ++f) root.OwnerStep();
  root.menu.result = 0;  // RANK MATCH decided during the fade
  root.menu.StartClose();
  // 10 frames before the decision plus 21 after it makes 31 frames from Start to the menu, at
  // which point the fade reaches alpha 0.
  EXPECT_EQ(StepUntil(CSteamNetSeqRoot::kMenu, 40), 21);
  EXPECT_EQ(root.fade.Alpha(), 0);
  // The decision stored during the fade is taken on the first frame after it. Item 0 gives outcome
  // 2 and starts closing.
  root.OwnerStep();
  EXPECT_EQ(root.state, CSteamNetSeqRoot::kClosing);
  EXPECT_EQ(root.result, 2);
  EXPECT_GT(StepUntil(net_seq::kRootDone, 100), 0);
  EXPECT_EQ(root.result, 2);
}

// Items 0, 1 and 2 give outcomes 2, 1 and 3, and their titles leave to the right (x 670). Item 3
// and cancel both give 4, and their titles leave to the left (x -610) through a fade to black.
TEST_F(RootTest, ChoicesGiveTheirOutcomesAndLeavingFadesToBlackFirst) {
  const struct {
    int32_t decided;
    int32_t outcome;
    int titleStartX;  // where the title leaves to
  } rows[] = {
      {0, 2, 670}, {1, 1, 670}, {2, 3, 670}, {3, 4, -610}, {CMenuManagerBase::kResultCancel, 4, -610}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.decided);
    root.Reset();
    root.Resume(&info, 0);
    EXPECT_EQ(root.state, CSteamNetSeqRoot::kMenu);
    EXPECT_EQ(root.fade.Alpha(), 0);  // a resume shows no fade
    if (row.decided == CMenuManagerBase::kResultCancel)
      root.menu.OnCancel();
    else
      root.menu.OnDecide(row.decided);
    // The result is written by hand after OnDecide or OnCancel, which only position the title. The
    // owner step reads it.
    root.menu.result = row.decided;
    root.menu.StartClose();
    EXPECT_EQ(root.menu.title.startX, row.titleStartX);
    root.OwnerStep();
    if (row.outcome == 4) {
      EXPECT_EQ(root.state, CSteamNetSeqRoot::kFadeOut);
      // While fading to black, no outcome is reported yet.
      EXPECT_EQ(root.result, 0);
      // The outcome comes with the end of the 30-frame fade (30 steps, then the equality test).
      EXPECT_EQ(StepUntil(net_seq::kRootDone, 40), 31);
      EXPECT_EQ(root.fade.Alpha(), 255);
    } else {
      EXPECT_EQ(root.state, CSteamNetSeqRoot::kClosing);
    }
    EXPECT_EQ(root.result, row.outcome);
  }
}

// The cursor runs over items 0 to 3 and wraps at both ends. From 3, a move of 2 lands on 0, and
// from 0, a move of 8 lands back on 3.
TEST_F(RootTest, ListMenuCursorWrapsPastTheTitleAndReopenKeepsItForNonChoices) {
  root.Start(&info);
  root.menu.selected = 3;
  root.menu.MoveCursor(2);
  EXPECT_EQ(root.menu.selected, 0);
  root.menu.MoveCursor(8);
  EXPECT_EQ(root.menu.selected, 3);
  const struct {
    int item;
    int selected;
  } rows[] = {{7, 1}, {-3, 1}, {2, 2}, {4, 1}, {0, 0}};
  // Reopen selects the item it is given only when that item is in range. With 7, -3 or 4 the
  // cursor stays on 1. Each Reopen brings the title in from the right.
  for (const auto& row : rows) {
    root.menu.selected = 1;
    root.menu.Reopen(row.item);
    EXPECT_EQ(root.menu.selected, row.selected) << row.item;
    EXPECT_EQ(root.menu.title.startX, NetLobbyListMenu::kTitleRightX);
  }
  // Show, unlike Reopen, puts the cursor back on item 0 and brings the title in from the left.
  root.menu.Show();
  EXPECT_EQ(root.menu.selected, 0);
  EXPECT_EQ(root.menu.title.startX, NetLobbyListMenu::kTitleLeftX);
}

// After End, the screen is idle and holds no pointer to the help window.
TEST_F(RootTest, EndDetachesTheWindowAndAnIdleScreenDrawsNothing) {
  root.Start(&info);
  EXPECT_EQ(root.menu.help, &info);
  root.End();
  EXPECT_EQ(root.state, 0);
  EXPECT_EQ(root.menu.help, nullptr);
  EXPECT_EQ(root.menu.state, CMenuManagerBase::kIdle);
}

// ---- the manager ----

TEST_F(NetMenuTest, JoinRequestsAreAskedOrRefusedByNetMode) {
  const struct {
    int joinState;
    int32_t mode;
    int sceneId;
    int32_t onlineActive;
    int message;  // 0: none shown
    int joinAfter;
    int dialog;
    int sceneAfter;
  } rows[] = {
      {3, 0, SCENE_MAIN_MENU, 0, 55, 4, 1, SCENE_MAIN_MENU},
      {3, 4, 100, 1, 55, 4, 1, 100},
      {3, 9, 100, 1, 55, 4, 1, 100},
      {3, 5, 100, 1, 56, 6, 1, 100},
      {3, 15, SCENE_BATTLE, 1, 56, 6, 1, SCENE_BATTLE},
      {3, 10, 100, 1, 57, 6, 1, 100},
      {3, 14, SCENE_BATTLE, 1, 57, 6, 1, SCENE_BATTLE},
      {3, 0, SCENE_VS_SCREEN, 0, 0, 3, 0, SCENE_VS_SCREEN},  // waits for another scene
      {3, 0, SCENE_NEXT_STAGE, 0, 0, 3, 0, SCENE_NEXT_STAGE},
      {2, 0, SCENE_BOOT, 0, 0, 7, 0, 100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "join " << row.joinState << " mode " << row.mode << " scene "
                                    << row.sceneId);
    // A new manager per row. g_MainSide is set to 1 so that the state-2 row can show it being
    // reset.
    FreshManager();
    manager->netMode = row.mode;
    manager->onlineActive = row.onlineActive;
    // A match without a session would end with its own message: the match's watcher idles here.
    manager->battle.End();
    g_SceneId = row.sceneId;
    g_MainSide = 1;
    Networker().SetJoinState(0, row.joinState);
    manager->Update();
    EXPECT_EQ(manager->messageId, row.message);
    EXPECT_EQ(Networker().GetJoinState(0), row.joinAfter);
    EXPECT_EQ(manager->joinDialog, row.dialog);
    EXPECT_EQ(g_SceneId, row.sceneAfter);
    if (row.joinState == 2) {
      EXPECT_EQ(g_MainSide, 0);
    }
  }
}

// An answer takes effect only once the window has closed. A no on a state-4 question clears the
// request. A yes becomes 8 while online, or 7 with a scene switch while offline. A closed state-6
// question simply clears.
TEST_F(NetMenuTest, AnsweredJoinQuestionsLeadOnOnceTheWindowClosed) {
  const struct {
    int joinState;
    bool closed;
    bool saidNo;
    int32_t onlineActive;
    int joinAfter;
    int dialog;
    int sceneAfter;
  } rows[] = {
      {4, false, false, 1, 4, 1, SCENE_MAIN_MENU},  // still open
      {4, true, true, 1, 0, 0, SCENE_MAIN_MENU},
      {4, true, false, 1, 8, 0, SCENE_MAIN_MENU},
      {4, true, false, 0, 7, 0, 100},
      {6, false, false, 1, 6, 1, SCENE_MAIN_MENU},
      {6, true, false, 1, 0, 0, SCENE_MAIN_MENU},
  };
  for (const auto& row : rows) {
    FreshManager();
    manager->joinDialog = 1;
    manager->onlineActive = row.onlineActive;
    manager->netMode = kNetModeRoot;
    // kOpening counts as still open. Only kClosed lets the answer through.
    manager->messageWindow.SetOpenState(row.closed ? CPauseMenu_Default::kClosed
                                                   : CPauseMenu_Default::kOpening);
    manager->messageWindow.declined = row.saidNo ? 1 : 0;
    g_SceneId = SCENE_MAIN_MENU;
    Networker().SetJoinState(0, row.joinState);
    manager->Update();
    EXPECT_EQ(Networker().GetJoinState(0), row.joinAfter);
    EXPECT_EQ(manager->joinDialog, row.dialog);
    EXPECT_EQ(g_SceneId, row.sceneAfter);
  }
}

// While no join question is open, the game is held back only when it is online, blocked by a
// message and not on standby. While a question is open, it advances only when online, unblocked
// and not on standby.
TEST_F(NetMenuTest, CanAdvanceGameTruthTable) {
  // joinDialog, standby, onlineActive, messageBlock -> advance
  const int rows[][5] = {
      {0, 0, 0, 0, 1}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 1}, {0, 0, 1, 1, 0}, {0, 1, 0, 0, 1}, {0, 1, 0, 1, 1},
      {0, 1, 1, 0, 1}, {0, 1, 1, 1, 1}, {1, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 1, 0, 1}, {1, 0, 1, 1, 0},
      {1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r[0] << r[1] << r[2] << r[3]);
    // Each row runs twice, once with each standby flag, so the search and the room wait gate the
    // game alike.
    for (int which = 0; which < 2; ++which) {
      // A local manager that is never registered. CanAdvanceGame reads only the four fields set
      // here.
      SteamNetworkManager m;
      m.joinDialog = r[0];
      (which == 0 ? m.standbySearchActive : m.roomWaitActive) = r[1];
      m.onlineActive = r[2];
      m.messageBlock = r[3];
      EXPECT_EQ(m.CanAdvanceGame(), r[4]);
    }
  }
}

TEST_F(NetMenuTest, ConnectionCheckRunsPastTheRootAndLeavesThroughTheEndSequence) {
  // With the network down, modes 0 to 3 and 17 show no loss message. The leaving mode's End
  // sequence is reset first, so that it does not run on from an earlier state.
  world.setNetworkAlive(user, false);
  for (int32_t mode : {0, 1, 2, 3, 17}) {
    FreshManager();
    manager->onlineActive = mode == 0 ? 0 : 1;
    manager->netMode = mode;
    if (mode == kNetModeLeaving) manager->end.Reset();
    manager->Update();
    EXPECT_NE(manager->messageId, 16) << mode;
  }
  // Modes 4, 9 and 13 do check the connection. A loss shows message 16 and switches to the leaving
  // mode.
  for (int32_t mode : {4, 9, 13}) {
    FreshManager();
    manager->onlineActive = 1;
    manager->netMode = mode;
    manager->Update();
    EXPECT_EQ(manager->messageId, 16) << mode;
    EXPECT_EQ(manager->netMode, kNetModeLeaving) << mode;
  }
  // The End sequence: lobbies dropped and states cleared, then it waits for the message.
  world.setNetworkAlive(user, true);
  // This checks the last manager from the loop, which the loss had switched to leaving; its End
  // sequence is at kClearStates.
  EXPECT_EQ(manager->end.state, CSteamNetSeqEnd::kClearStates);
  // A pending invitation in slot 0 shows that End clears join states.
  Networker().SetJoinState(0, kJoinStateInvited);
  manager->EndOnlineMode();
  g_SceneId = SCENE_NETWORK_MENU;
  // Five sequence steps bring End to waiting for its message, after it has reported 1 and cleared
  // the join state. The scene is unchanged until the player closes the window.
  for (int i = 0; i < 5; ++i) manager->UpdateSequences();
  EXPECT_EQ(manager->end.state, CSteamNetSeqEnd::kWaitMessage);
  EXPECT_EQ(manager->end.result, 1);
  EXPECT_EQ(Networker().GetJoinState(0), 0);
  EXPECT_EQ(g_SceneId, SCENE_NETWORK_MENU);
  CloseWindow();
  manager->UpdateSequences();
  // Closing the message ends the mode: the game goes to the main menu, with online off and net
  // mode 0.
  EXPECT_EQ(g_SceneId, SCENE_MAIN_MENU);
  EXPECT_EQ(manager->onlineActive, 0);
  EXPECT_EQ(manager->netMode, 0);
}

// A dropped log-on, not just a dead network, also counts as a lost connection in RankTop.
TEST_F(NetMenuTest, LoggedOffPlatformPastTheRootShowsMessage16) {
  manager->onlineActive = 1;
  manager->netMode = kNetModeRankTop;
  world.dropConnection(user);
  manager->Update();
  EXPECT_EQ(manager->messageId, 16);
  EXPECT_EQ(manager->netMode, kNetModeLeaving);
  // The menus take no input while the message is up, and again once it was closed.
  EXPECT_TRUE(manager->IsConnectionLost());
  CloseWindow();
  EXPECT_FALSE(manager->IsConnectionLost());
}

// Outcome 0 moves mode 13 to 15 and mode 14 to 16, and the match stays running. Outcomes 1, 2 and
// 3 return to the menu with resume 5, 9 or 11 and idle the watcher. Outcome 4 changes nothing, and
// the watcher stays done.
TEST_F(NetMenuTest, MatchOutcomesMarkTheMatchOverOrResumeTheMenu) {
  const struct {
    int32_t mode;
    int32_t result;
    int32_t modeAfter;
    int32_t resume;
    int sceneAfter;
  } rows[] = {
      {13, 0, 15, 0, SCENE_BATTLE}, {14, 0, 16, 0, SCENE_BATTLE}, {13, 1, 0, 5, 100},
      {14, 2, 0, 9, 100},           {14, 3, 0, 11, 100},          {13, 4, 13, 0, SCENE_BATTLE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.mode << " " << row.result);
    FreshManager();
    manager->onlineActive = 1;
    manager->netMode = row.mode;
    manager->battle.state = net_seq::kBattleDone;
    manager->battle.result = row.result;
    g_SceneId = SCENE_BATTLE;
    manager->UpdateSequences();
    EXPECT_EQ(manager->netMode, row.modeAfter);
    EXPECT_EQ(manager->resumeState, row.resume);
    EXPECT_EQ(g_SceneId, row.sceneAfter);
    EXPECT_EQ(manager->battle.state, row.result <= 3 ? 0 : net_seq::kBattleDone);
  }
}

// Only result 1 (a room found) resumes the menu, at 7, which entry turns into RankRoom. Results 2
// and 3 leave the battle scene running.
TEST_F(NetMenuTest, StandbySearchResumesAtTheRoomOnlyWhenItFoundOne) {
  for (int32_t result : {1, 2, 3}) {
    FreshManager();
    manager->onlineActive = 1;
    manager->netMode = kNetModeRankTop;
    manager->StartStandbyRankSearch();
    // Starting the search arms it at 1. It is then forced straight to its done state with the
    // chosen result.
    EXPECT_EQ(manager->standbySearch.state, 1);
    manager->standbySearch.state = net_seq::kRankSearchDone;
    manager->standbySearch.result = result;
    g_SceneId = SCENE_BATTLE;
    manager->UpdateSequences();
    manager->UpdateSequences();
    EXPECT_EQ(manager->resumeState, result == 1 ? 7 : 0);
    EXPECT_EQ(g_SceneId, result == 1 ? 100 : SCENE_BATTLE);
  }
  // The room wait: its step runs in state 1, state 2 moves on to 3.
  manager->StartStandbyRoomWait();
  EXPECT_EQ(manager->roomWait.state, 1);
  // State 2 of the room wait goes to 3 in one step.
  manager->roomWait.state = 2;
  manager->UpdateSequences();
  EXPECT_EQ(manager->roomWait.state, 3);
}

// Entries T0 to T109 are filler, so T110 and T111 land on messages 41 and 42. Both languages get
// the same texts, so the result does not depend on the language in use.
TEST_F(NetMenuTest, ShowNetMessageSetsKindLinesAndTheBlock) {
  std::string texts;
  // Keys run T0, T1 and so on, one per line, each line ending in CRLF.
  for (int i = 0; i < 110; ++i) texts += "T" + std::to_string(i) + "=t" + std::to_string(i) + "\r\n";
  texts += "T110=one line\r\n";        // message 41
  texts += "T111=first\\nsecond\r\n";  // message 42
  LoadGameTextFrom("[Japanese]\r\n" + texts + "[English]\r\n" + texts);
  const struct {
    int id;
    int kind;
    const char* set;
    int block;
    int offset;
    int firstHeight;  // 0: not looked at
  } rows[] = {
      {14, 0, "COMMON_WAIT", 0, -6, 0},      {15, 2, "COMMON_OK_MENU", 1, -6, 0},
      {34, 3, "COMMON_SEARCH", 1, -6, 0},    {35, 1, "COMMON_YESNO_MENU", 0, -6, 0},
      {41, 2, "COMMON_OK_MENU", 0, -6, 0},   {42, 1, "COMMON_YESNO_MENU", 0, -20, 48},
      {42, 2, "COMMON_OK_MENU", 0, -20, 48}, {42, 0, "COMMON_WAIT", 0, -6, 0},
      {42, 4, "COMMON_CREATE", 0, -6, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.id << " kind " << row.kind);
    FreshManager();
    // battleRunning, decided and resultName start non-zero. The checks below then prove that each
    // show rewrites them.
    GetNetCtrlSignal()->battleRunning = 1;
    manager->messageWindow.decided = 1;
    manager->messageWindow.resultName = "MENU_YES";
    manager->ShowNetMessage(row.id, row.kind);
    CGameMenu_Network& w = manager->messageWindow;
    EXPECT_EQ(manager->messageId, row.id);
    ASSERT_EQ(w.sets.size(), 1u);
    EXPECT_EQ(w.sets[0]->name, row.set);
    EXPECT_EQ(manager->messageBlock, row.block);
    EXPECT_EQ(GetNetCtrlSignal()->battleRunning, row.block ? 0u : 1u);
    // Message 42's two lines, shown with a YES/NO or OK answer, raise the text by 20 rows and give
    // its first element a height of 48. One-line messages and kinds 0 and 4 keep an offset of -6.
    EXPECT_EQ(w.infoYOffset, row.offset);
    if (row.firstHeight != 0) {
      EXPECT_EQ(w.sets[0]->elements[0]->height, row.firstHeight);
    }
    // Every show resets the window the same way: dim 168, a fresh opening, no decision, no cancel
    // and no result name.
    EXPECT_EQ(w.dim, 168);
    EXPECT_EQ(w.openState, CPauseMenu_Default::kStart);
    EXPECT_EQ(w.decided, 0);
    EXPECT_EQ(w.cancelAllowed, 0);
    EXPECT_TRUE(w.resultName.empty());
  }
}

// Closing an open message clears messageId at once. The window then needs frames to finish
// closing, bounded here to 40.
TEST_F(NetMenuTest, CloseNetMessageClosesAnOpenWindow) {
  manager->ShowNetMessage(16, 2);
  for (int i = 0; i < 40 && manager->messageWindow.openState != CPauseMenu_Default::kOpen; ++i)
    manager->messageWindow.Input(0, 0);
  manager->CloseNetMessage();
  EXPECT_EQ(manager->messageId, 0);
  for (int i = 0; i < 40 && !manager->MessageClosed(); ++i) manager->messageWindow.Input(0, 0);
  EXPECT_TRUE(manager->MessageClosed());
}

// A room's end told by one screen is not told again by the next that finds the room gone while
// its OK is not given yet; once it was, or for another message, the window opens anew.
TEST_F(NetMenuTest, ARoomsEndBeingToldIsNotToldAgain) {
  // Input with no button steps the window's opening until it is open, within 40 frames.
  auto openUp = [&] {
    for (int i = 0; i < 40 && manager->messageWindow.openState != CPauseMenu_Default::kOpen; ++i)
      manager->messageWindow.Input(0, 0);
    ASSERT_EQ(manager->messageWindow.openState, CPauseMenu_Default::kOpen);
  };
  const struct {
    int first, second;
    bool again;
  } rows[] = {{31, 31, false}, {29, 29, false}, {26, 26, false},
              {29, 31, true},  {16, 16, true},  {38, 38, true}};
  // A repeat of message 31, 29 or 26 while it is open leaves the window as it is. A different
  // message, or a repeat of 16 or 38, restarts it at kStart.
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.first << " then " << row.second);
    FreshManager();
    manager->ShowNetMessage(row.first, kNetMessageOk);
    openUp();
    manager->ShowNetMessage(row.second, kNetMessageOk);
    EXPECT_EQ(manager->messageWindow.openState,
              row.again ? CPauseMenu_Default::kStart : CPauseMenu_Default::kOpen);
  }
  // Told again once the player has closed it.
  FreshManager();
  manager->ShowNetMessage(31, kNetMessageOk);
  openUp();
  // The player gives OK, and frames run until the window reports closed. After that, the same
  // message may open again.
  manager->messageWindow.Input(0, kMenuButtonDecide);
  for (int i = 0; i < 40 && !manager->MessageClosed(); ++i) manager->messageWindow.Input(0, 0);
  ASSERT_TRUE(manager->MessageClosed());
  manager->ShowNetMessage(31, kNetMessageOk);
  EXPECT_EQ(manager->messageWindow.openState, CPauseMenu_Default::kStart);
}

TEST_F(NetMenuTest, CloseNetMessageLeavesAClosedWindowClosed) {
  // A new manager's window starts closed.
  ASSERT_TRUE(manager->MessageClosed());
  // Sequences close the window every frame while they wait; a closed window never opens again.
  for (int frame = 0; frame < 5; ++frame) {
    // Called every frame, as a waiting sequence would. Each call must leave the closed window
    // closed rather than restart it.
    manager->CloseNetMessage();
    manager->messageWindow.Input(0, 0);
    EXPECT_TRUE(manager->MessageClosed()) << "frame " << frame;
  }
}

// ---- text and number helpers ----

TEST(NetTextTest, SplitTextLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } rows[] = {
      {"a\\nb", {"a", "b"}}, {"a\\xb", {"a\\xb"}},        {"\\n\\n", {}}, {"", {}},
      {"ab\\", {"ab\\"}},    {"\\nx\\n\\ny", {"x", "y"}},
  };
  for (const auto& row : rows) EXPECT_EQ(SplitTextLines(row.text), row.lines) << row.text;
}

// A failure's reason on the message's second line: what the player wrote in a profile may be
// anything, and the line has room for 90 characters.
TEST(NetTextTest, AReasonLineIsPrintableAsciiAndFitsTheBox) {
  const std::string ninety(90, 'x');
  const struct {
    std::string detail;
    std::string shown;
  } rows[] = {
      {"The service did not answer at 127.0.0.1:47800.", "The service did not answer at 127.0.0.1:47800."},
      {"name \"Al\xF0\x9F\x98\x80\"", "name \"Al????\""},
      {"a\\@COLOR@<255,0,0,255>b", "a?@COLOR@<255,0,0,255>b"},
      {"tab\there\n", "tab?here?"},
      {ninety, ninety},
      {ninety + "y", std::string(87, 'x') + "..."},
  };
  for (const auto& row : rows) EXPECT_EQ(MessageDetailLine(row.detail), row.shown) << row.detail;
}

// Names of up to 12 bytes stay whole. Longer names keep what fits in 12 bytes without splitting a
// two-byte character, then add "...". For example, 14 bytes with a pair at bytes 11 and 12 keep 11
// bytes.
TEST(NetTextTest, NamePlatesKeepTwelveBytesOnACharacterBoundary) {
  const struct {
    std::string name;
    std::string shown;
  } rows[] = {
      {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKL..."},
      {"", ""},
      // A double-byte character over bytes 11 and 12 does not fit: it goes whole.
      {"ABCDEFGHIJK\x82\xa0Z", "ABCDEFGHIJK..."},
      // One over bytes 10 and 11 fits.
      {"ABCDEFGHIJ\x82\xa0ZZ", "ABCDEFGHIJ\x82\xa0..."},
      // Exactly 12 bytes ending in a double-byte character stay whole.
      {"ABCDEFGHIJ\x82\xa0", "ABCDEFGHIJ\x82\xa0"},
  };
  for (const auto& row : rows) EXPECT_EQ(NamePlateText(row.name), row.shown) << row.name;
}

// The names the service gives players who name themselves nothing show whole wherever a name is
// drawn: the room list's rows and the room's member rows (8 bytes), the ranking board (13), the
// name plates of the rank room, the VS and the result screens (12).
TEST(NetTextTest, DefaultNamesShowWholeOnEveryScreen) {
  // Three draws are checked. Each default name must pass through all four trimming helpers
  // unchanged.
  for (const uint64_t draw : {uint64_t{0}, uint64_t{4821}, uint64_t{99999}}) {
    const std::string name = vt::lobby::DefaultNameOf(draw);
    SCOPED_TRACE(name);
    EXPECT_EQ(RoomRowName(name.c_str()), name);
    EXPECT_EQ(MemberRowName(name.c_str()), name);
    EXPECT_EQ(RankingRowName(name), name);
    EXPECT_EQ(NamePlateText(name), name);
  }
}

// Digit d is read from source x 196 + 20d, and the suffix from 396. The cells are 14 wide and
// centred on 100: one cell starts at 93, two at 86, five at 65 (100 - 35) and six at 58.
TEST(NetTextTest, NumberCellsAndLeftEdges) {
  auto digit = [](int d) { return 196 + 20 * d; };
  const struct {
    int64_t value;
    bool suffix;
    std::vector<NumberCell> cells;
  } rows[] = {
      {0, false, {{digit(0), 93}}},
      {7, false, {{digit(7), 93}}},
      {7, true, {{digit(7), 86}, {396, 100}}},
      {10, false, {{digit(1), 86}, {digit(0), 100}}},
      {12345, false, {{digit(1), 65}, {digit(2), 79}, {digit(3), 93}, {digit(4), 107}, {digit(5), 121}}},
      {12345,
       true,
       {{digit(1), 58}, {digit(2), 72}, {digit(3), 86}, {digit(4), 100}, {digit(5), 114}, {396, 128}}},
      // Values from other players are held to 0..999,999,999.
      {-5, false, {{digit(0), 93}}},
      {2147483647, false, std::vector<NumberCell>(9, NumberCell{digit(9), 0})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    std::vector<NumberCell> got = NumberCells(row.value, 100, row.suffix);
    // The maximum int is held to 999,999,999: nine 9s starting at 100 - 63, which is half of 9 x
    // 14, and stepping by 14.
    if (row.value == 2147483647) {
      ASSERT_EQ(got.size(), 9u);
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sourceX, digit(9));
        EXPECT_EQ(got[i].left, 100 - 63 + 14 * static_cast<int>(i));
      }
      continue;
    }
    EXPECT_EQ(got, row.cells);
  }
}

}  // namespace
}  // namespace network_menu_test
