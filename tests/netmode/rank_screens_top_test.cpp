// The rank match top screen and the custom settings: the cloud check on every entry (message 39,
// the frozen menu, back to the root screen), the outcomes and the search settings each choice
// leaves, and the custom menu's store on every close, its fade before a training standby, its help
// keys, its double update and its choices kept between visits but not between entries.
#include <gtest/gtest.h>

#include <memory>

#include "netmode/net_seq_custom_menu.h"
#include "netmode/net_seq_rank_top.h"
#include "netmode/network_menu_scene.h"
#include "netmode/rank_screens_fixture.h"
#include "scene/scene_frame.h"

namespace rank_screens_test {
namespace {

constexpr int kDecide = 0;
constexpr int kCancel = 1;

class RankTop : public RankScreens {
 protected:
  void SetUp() override {
    RankScreens::SetUp();
    SetCloud(true, true);
    ASSERT_TRUE(NetCloudCheckPasses());
  }
  // Steps the screen with this frame's input; the pad is clear afterwards.
  void Frame(int direction = 0, int button = -1) {
    SetPad(direction, button);
    top.Update();
    ClearPad();
  }
  // A new entry of the screen with the cloud as given, and its first frame (the check).
  void FreshStart(bool recorded, bool platform) {
    SetCloud(recorded, platform);
    manager->messageId = 0;
    top.End();
    top.Reset();
    top.Start(&info);
    Frame();
  }
  // Frames until the menu takes input (it opens over some frames).
  void OpenMenu() {
    for (int f = 0; f < 60 && top.menu.state != CMenuManagerBase::kOpen; ++f) Frame();
    ASSERT_EQ(top.menu.state, CMenuManagerBase::kOpen);
  }
  CSteamNetSeqRankTop top;
};

TEST_F(RankTop, WithoutCloudStorageMessage39ThenBackWithTheMenuFrozen) {
  const struct {
    bool recorded, platform;
    int32_t stateAfterCheck;
  } rows[] = {{true, true, 3}, {false, true, 2}, {true, false, 2}, {false, false, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "recorded " << row.recorded << " platform " << row.platform);
    FreshStart(row.recorded, row.platform);
    ASSERT_EQ(top.state, row.stateAfterCheck);
    if (row.stateAfterCheck == 3) {
      EXPECT_EQ(manager->messageId, 0);
      continue;
    }
    EXPECT_EQ(manager->messageId, 39);
    // Behind the message the menu neither opens further nor takes a decision.
    const int32_t menuState = top.menu.state, frames = top.menu.stateFrames;
    for (int f = 0; f < 40; ++f) Frame(f % 2 ? 2 : 0, f % 3 == 0 ? kDecide : -1);
    EXPECT_EQ(top.state, 2);
    EXPECT_EQ(top.menu.state, menuState);
    EXPECT_EQ(top.menu.stateFrames, frames);
    EXPECT_EQ(top.menu.result, CMenuManagerBase::kResultNone);
    manager->messageWindow.SetOpenState(CPauseMenu_Default::kClosed);  // OK pressed
    Frame();
    EXPECT_EQ(top.state, net_seq::kRankTopDone);
    EXPECT_EQ(top.result, 4);
  }
}

TEST_F(RankTop, EachItemsOutcomeAndOnlyQuickMatchClearsTheSettings) {
  const struct {
    int downs;
    int button;
    int32_t outcome;
    const char* helpKey;  // under the cursor before the button
    bool cleared;
  } rows[] = {
      {0, kDecide, 1, "STEAM_NET_RANK_QUICK SEARCH", true},
      {1, kDecide, 2, "STEAM_NET_RANK_CUSTOM SEARCH", false},
      {2, kDecide, 3, "STEAM_NET_RANK_PLAYER INFO", false},
      {3, kDecide, 4, "STEAM_NET_RETURN_NET_MENU", false},
      {1, kCancel, 4, "STEAM_NET_RANK_CUSTOM SEARCH", false},
      {4, kDecide, 1, "STEAM_NET_RANK_QUICK SEARCH", true},  // past RETURN back to the first item
  };
  const RankSearchSettings custom{1, 2, 3, 1, 1};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.downs << " downs, button " << row.button);
    top.End();
    top.Reset();
    top.Start(&info);
    g_RankSearchSettings = custom;
    OpenMenu();
    for (int d = 0; d < row.downs; ++d) Frame(2);
    EXPECT_EQ(info.key1, row.helpKey);
    Frame(0, row.button);
    EXPECT_EQ(top.state, 4);
    EXPECT_EQ(top.result, row.outcome);
    for (int f = 0; f < 60 && top.state != net_seq::kRankTopDone; ++f) Frame();
    EXPECT_EQ(top.state, net_seq::kRankTopDone);
    const RankSearchSettings& s = g_RankSearchSettings;
    const int sum = s.area + s.rankPointRange + s.connection + s.completion + s.trainingStandby;
    EXPECT_EQ(sum, row.cleared ? 0 : 8);
  }
}

// The scene: the check runs on every entry of the screen, and after message 39 the root screen
// comes back with its cursor on RANK MATCH.
TEST_F(RankTop, TheCheckRunsOnEveryEntryAndLeadsToTheRoot) {
  CSceneSteamNetworkMenu scene;
  g_SceneId = SCENE_NETWORK_MENU;
  manager->onlineActive = 1;
  scene.ChangeSeq(kNetMenuRankTop);
  scene.Update();
  EXPECT_EQ(scene.rankTop.state, 3);
  scene.rankTop.state = net_seq::kRankTopDone;  // RETURN
  scene.rankTop.result = 4;
  scene.Update();
  ASSERT_EQ(scene.state, kNetMenuRoot);

  world.setCloud(user, false);
  scene.ChangeSeq(kNetMenuRankTop);
  scene.Update();
  EXPECT_EQ(scene.rankTop.state, 2);
  EXPECT_EQ(manager->messageId, 39);
  manager->messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
  scene.Update();
  EXPECT_EQ(scene.state, kNetMenuRoot);
  EXPECT_EQ(scene.root.state, 2);
  EXPECT_EQ(scene.root.menu.selected, 0);
  g_SceneId = 0;
}

// ---- custom settings ----

class RankCustom : public RankScreens {
 protected:
  void Frame(int direction = 0, int button = -1) {
    SetPad(direction, button);
    custom.OwnerStep();
    ClearPad();
  }
  // A new entry of the network menu, then the screen started.
  void Enter() {
    custom.Reset();
    custom.Start(&info);
    Frame();
    ASSERT_EQ(custom.menu.openState, CPauseMenu_Default::kOpen);
  }
  // From BEGIN MATCHING down to the element `downs` choices below.
  void MoveDown(int downs) {
    for (int d = 0; d < downs; ++d) Frame(2);
  }
  // Frames until done; how many it took (-1: not within the limit).
  int FramesToDone(int limit) {
    for (int f = 1; f <= limit; ++f) {
      Frame();
      if (custom.state == net_seq::kRankCustomDone) return f;
    }
    return -1;
  }
  CSteamNetSeqRankCustom custom;
};

TEST_F(RankCustom, CancelStoresWhatTheMenuShowsAndGoesBack) {
  Enter();
  MoveDown(1);
  Frame(6);  // SAME REGION
  MoveDown(1);
  Frame(6);
  Frame(6);  // HIGHER
  MoveDown(3);
  Frame(6);  // TRAINING STANDBY ON
  Frame(0, kCancel);
  EXPECT_GT(FramesToDone(40), 0);
  EXPECT_EQ(custom.result, 3);
  const RankSearchSettings& s = g_RankSearchSettings;
  EXPECT_EQ(s.area, 1);
  EXPECT_EQ(s.rankPointRange, 2);
  EXPECT_EQ(s.connection, 0);
  EXPECT_EQ(s.completion, 0);
  EXPECT_EQ(s.trainingStandby, 1);
  // Cancel never starts the standby's fade.
  EXPECT_EQ(custom.fade.active, 0);
}

TEST_F(RankCustom, BeginFadesThirtyFramesIntoAStandbyOrSearchesAtOnce) {
  const struct {
    bool standby;
    int32_t outcome;
    int framesAfterClose;  // from the frame the menu has closed
  } rows[] = {{false, 1, 1}, {true, 2, 31}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.standby ? "standby on" : "standby off");
    Enter();
    if (row.standby) {
      MoveDown(5);
      Frame(6);
      for (int u = 0; u < 5; ++u) Frame(8);
    }
    manager->messageBlock = 1;
    Frame(0, kDecide);
    int f = 0;
    while (custom.state == CSteamNetSeqRankCustom::kStepMenu && f++ < 40) Frame();
    ASSERT_NE(custom.state, CSteamNetSeqRankCustom::kStepMenu);
    EXPECT_EQ(custom.result, row.outcome);
    EXPECT_EQ(FramesToDone(60), row.framesAfterClose);
    EXPECT_EQ(g_RankSearchSettings.trainingStandby, row.standby ? 1 : 0);
    EXPECT_EQ(manager->messageBlock, row.standby ? 0 : 1);
    EXPECT_EQ(custom.fade.Alpha(), row.standby ? 255 : 0);
    custom.End();
  }
}

TEST_F(RankCustom, HelpKeysOfTheElementAndItsChoice) {
  Enter();
  EXPECT_EQ(info.key1, "STEAM_NET_RANK_CUSTOM_GUIDE0");
  EXPECT_EQ(info.key2, "");
  MoveDown(1);
  Frame(6);
  EXPECT_EQ(info.key1, "STEAM_NET_RANK_CUSTOM_GUIDE1");
  EXPECT_EQ(info.key2, "STEAM_NET_RANK_CUSTOM_GUIDE1_1");
  MoveDown(2);
  Frame(6);
  Frame(6);
  EXPECT_EQ(info.key2, "STEAM_NET_RANK_CUSTOM_GUIDE3_2");
  // The label the player reads is spelt right; the key keeps its name.
  const CGameMenu_Element* standby = custom.menu.Set()->FindElement(CSteamNetSeqRankCustomMenu::kStandby);
  ASSERT_NE(standby, nullptr);
  EXPECT_EQ(standby->label, "TRAINING STANDBY");
  MoveDown(3);  // round to BEGIN MATCHING
  EXPECT_EQ(info.key1, "STEAM_NET_RANK_CUSTOM_GUIDE0");
  EXPECT_EQ(info.key2, "");
}

TEST_F(RankCustom, ChoicesStayBetweenVisitsAndResetOnANewEntry) {
  Enter();
  MoveDown(1);
  Frame(6);
  Frame(0, kCancel);
  ASSERT_GT(FramesToDone(40), 0);
  custom.End();
  // Back from RANK MATCH without leaving the network menu: the choice is still there.
  custom.Start(&info);
  Frame();
  CGameMenuSet* set = custom.menu.Set();
  EXPECT_EQ(set->GetElementValue(CSteamNetSeqRankCustomMenu::kArea), 1);
  custom.End();
  // A new entry of the network menu resets every sequence.
  Enter();
  set = custom.menu.Set();
  for (const char* id : {CSteamNetSeqRankCustomMenu::kArea, CSteamNetSeqRankCustomMenu::kRankPoints,
                         CSteamNetSeqRankCustomMenu::kConnection, CSteamNetSeqRankCustomMenu::kCompletion,
                         CSteamNetSeqRankCustomMenu::kStandby})
    EXPECT_EQ(set->GetElementValue(id), 0) << id;
  EXPECT_EQ(custom.menu.sets.size(), 1u);
}

// While the menu takes input it runs twice a frame (once from the screen, once inside its input),
// so its alpha and counters move at double speed; the information window is drawn twice.
TEST_F(RankCustom, UpdatedTwiceAndTheWindowDrawnTwicePerFrame) {
  Enter();
  const int32_t before = custom.menu.frameCount;
  custom.menu.opacity = 0.3f;
  Frame();
  EXPECT_EQ(custom.menu.frameCount - before, 2);
  EXPECT_FLOAT_EQ(custom.menu.opacity, 0.3f + 2.0f / 16.0f);
  ResetDrawList(&g_MainDrawList);
  info.Draw();
  const int once = InfoBandQuads();
  ASSERT_GT(once, 0);
  ResetDrawList(&g_MainDrawList);
  custom.Draw();
  EXPECT_EQ(InfoBandQuads(), 2 * once);
  // After End the screen draws nothing.
  custom.End();
  ResetDrawList(&g_MainDrawList);
  custom.Draw();
  EXPECT_EQ(InfoBandQuads(), 0);
}

}  // namespace
}  // namespace rank_screens_test
