// The arcade route's credit steps and continue: the countdown with its credit restart and button
// rule, the credit lines, the expiries, the continue screen's count, accept, speed-up and game
// over, and the stream-1 draws of the continue noise and the new challenger screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Sound/soundproc.h"
#include "app/app_state.h"
#include "app/input/app_joystick.h"
#include "app/input/input_hooks.h"
#include "app/lib_debug.h"
#include "app/random.h"
#include "scene/continue_screen.h"
#include "scene/credits.h"
#include "scene/name_entry.h"
#include "scene/new_challenger.h"
#include "scene/scene_fixture.h"

namespace {

using scene_test::SceneTest;

// Coin count each player's query reports; rows write it before an update and SetUp zeroes both
// slots so a coin never carries over to the next test.
int g_Coin[2];

class ContinueTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    vt::SetDebugQuiet(true);
    if (!g_AppJoystick) StartAppJoystick();
    g_AppJoystick->ClearAll();
    g_Coin[0] = g_Coin[1] = 0;
    // The coin query reads this file's array by player index, so a row sets a coin just by writing
    // g_Coin[p].
    g_CoinQuery = [](int p) { return g_Coin[p]; };
    FillDefaultPlayData(play_);
    // Points the game at the fixture's play data, so a stored ranking row lands in play_; TearDown
    // nulls it again because play_ ends with the fixture.
    g_PlayData = &play_;
    CloseNameEntries();
    // Keeps the hooks in place before the credits and name entry install theirs; TearDown writes
    // them back so later tests see the earlier hooks.
    saved_ = GetInputGameHooks();
    InstallCredits();
    InstallNameEntry();
    // Sound requests start at 0 so a test can check that the code under test set one, such as 140,
    // 153 or 154, to 1.
    std::memset(g_SeRequest, 0, sizeof g_SeRequest);
  }
  void TearDown() override {
    GetInputGameHooks() = saved_;
    CloseNameEntries();
    g_AppJoystick->ClearAll();
    g_PlayData = nullptr;
    g_TestMode = 0;
    // Saves write System/_QZPlayData.dat, and tests check whether it exists, so the directory is
    // removed to keep one test's save out of the next.
    std::filesystem::remove_all("System");
    vt::SetDebugQuiet(false);
    SceneTest::TearDown();
  }
  static void PressButton0(int p, bool on) {
    // Marks menu button 0 of player p as pressed and held in the same frame, or clears it, so one
    // UpdateCredits sees a fresh press.
    g_AppJoystick->menuBank[p].button[0] = on ? PadState::kPressed | PadState::kHeld : 0;
  }
  PlayData play_{};
  InputGameHooks saved_;
};

// ---- the countdown ----

struct CountRow {
  // One countdown case: joinMode goes into both rows, state and timer into player 1's continue,
  // coin and button0 into player 1's inputs, and after is the timer expected after one update.
  const char* name;
  int32_t joinMode, state, timer;
  int coin, button0;
  int32_t after;
};

// In the rows, a credit puts the count back to 599 and a plain press of button 0 drops it below
// the current second. For example, 400 becomes 359, which is 6 × 60 − 1, and 50 becomes 1. A
// locked row (joinMode 1) ignores the press but still takes a credit.
TEST_F(ContinueTest, CountdownCreditAndButtonRule) {
  const CountRow rows[] = {
      {"runs down", 0, 1, 400, 0, 0, 399},
      {"credit restarts", 0, 1, 50, 1, 0, 599},
      // After a credit restart the button rule decides, from the count before the credit.
      {"credit then button at 9", 0, 1, 560, 1, 1, 559},
      {"credit then button at 4", 0, 1, 300, 1, 1, 239},
      {"credit then button at 0", 0, 1, 30, 1, 1, 1},
      {"button at 6", 0, 1, 400, 0, 1, 359},
      {"credit then button at 6", 2, 1, 400, 1, 1, 359},
      {"button at 0", 0, 1, 50, 0, 1, 1},
      {"button on the continue screen's count", 0, 2, 400, 0, 1, 399},
      {"locked: no count", 1, 1, 300, 0, 1, 300},
      {"locked: a credit restarts", 1, 1, 300, 1, 0, 599},
      {"no lines: nothing", 3, 1, 300, 1, 0, 300},
  };
  for (const CountRow& r : rows) {
    // A fresh table for each row, so no count or counting flag is left over from the row before.
    g_CreditState = CreditState{};
    for (CreditPlayer& p : g_CreditState.players) p.joinMode = r.joinMode;
    CreditPlayer& p = g_CreditState.players[1];
    p.continueState = r.state;
    p.continueTimer = r.timer;
    g_Coin[1] = r.coin;
    PressButton0(1, r.button0);
    UpdateCredits();
    EXPECT_EQ(p.continueTimer, r.after) << r.name;
    // A side counts only in join modes 0 and 2; the locked mode (1) and the no-lines mode (3)
    // expect 0 whatever the timer did.
    EXPECT_EQ(g_CreditState.counting[1], r.joinMode == 0 || r.joinMode == 2 ? 1 : 0) << r.name;
  }
}

// A count that runs out opens the name entry when the score qualifies, else accounts the play
// time and saves; both end the count and clear the side's progress.
TEST_F(ContinueTest, CountRunsOut) {
  // points is side 0's score; entry says whether a name entry should stay open, and saved whether
  // the play data file should be written.
  struct Row {
    const char* name;
    int32_t points;
    int entry, saved;
  };
  const Row rows[] = {{"qualifies", 9000, 1, 0}, {"does not", 10, 0, 1}};
  for (const Row& r : rows) {
    // The directory is rebuilt for each row, so the file check sees only this row's save.
    std::filesystem::remove_all("System");
    std::filesystem::create_directories("System");
    g_CreditState = CreditState{};
    CloseNameEntries();
    g_SideStatus[0].score = r.points;
    // Seeded non-zero to show that running out clears the side's progress.
    g_SideStatus[0].arcadeTotals[9] = 3;
    g_StoryBattleRoutes[0].playerCharacter = 2;
    CreditPlayer& p = g_CreditState.players[0];
    p.continueState = 1;
    // A timer of 2 takes two updates: the first brings it to 1 and the second runs it out.
    p.continueTimer = 2;
    p.playTimeOpen = 1;
    UpdateCredits();
    EXPECT_EQ(p.continueTimer, 1) << r.name;
    UpdateCredits();
    EXPECT_EQ(p.continueState, 0) << r.name;
    EXPECT_EQ(p.continueTimer, 0) << r.name;
    EXPECT_EQ(g_CreditState.counting[0], 0) << r.name;
    EXPECT_EQ(g_SideStatus[0].arcadeTotals[9], 0) << r.name;
    EXPECT_EQ(IsNameEntryFinished(0), r.entry ? 0 : 1) << r.name;
    EXPECT_EQ(std::filesystem::exists("System/_QZPlayData.dat"), r.saved == 1) << r.name;
    if (r.entry) {
      EXPECT_EQ(g_NameEntries[0].scoreKey, 900003u) << r.name;
    }
  }
}

// While the entry is open it runs on the credit line's input: a start press finishes it and,
// 121 frames later, the next update stores it.
TEST_F(ContinueTest, OpenEntryTakesTheCreditLineInput) {
  std::filesystem::create_directories("System");
  g_SideStatus[1].score = 9000;
  g_StoryBattleRoutes[1].playerCharacter = 2;
  // Returns 1 here because a score of 9000 with a route character qualifies for the ranking.
  ASSERT_EQ(TryStartNameEntry(1), 1);
  // Menu button 2 is the start input; pressing it while the entry is open moves the entry to
  // confirming rather than giving a credit.
  g_AppJoystick->menuBank[1].button[2] = PadState::kPressed | PadState::kHeld;
  UpdateCredits();
  EXPECT_EQ(g_NameEntries[1].state, kNameConfirming);
  g_AppJoystick->menuBank[1].button[2] = 0;
  for (int i = 0; i < 121; ++i) UpdateCredits();
  ASSERT_EQ(g_NameEntries[1].state, kNameFinished);
  UpdateCredits();
  EXPECT_EQ(g_NameEntries[1].state, kNameClosed);
  EXPECT_STREQ(play_.ranking.rows[0].initials, "ZLV");
  EXPECT_EQ(play_.ranking.rows[0].scoreLow, 900000u);
  EXPECT_TRUE(std::filesystem::exists("System/_QZPlayData.dat"));
}

// player is the row whose line is checked; entryOpen opens its name entry first, blink sets the
// shared blink counter, and line is the exact text expected.
struct LineRow {
  const char* name;
  int32_t joinMode, joined, timer;
  int entryOpen, player, mainSide, blink;
  const char* line;
};

TEST_F(ContinueTest, CreditLines) {
  // The digit is the timer in whole seconds: 599 shows 9 and 330 shows 5. The blink counter
  // switches the line to the prompt for counts 60 to 119 and back at 120. A joined side or an open
  // entry gives an empty line.
  const LineRow rows[] = {
      {"open, no count", 0, 0, 0, 0, 0, 0, 0, "PRESS START BUTTON"},
      {"open, count", 0, 0, 599, 0, 0, 0, 0, "CONTINUE? 9"},
      {"open, count, second second", 0, 0, 599, 0, 0, 0, 60, "PRESS START BUTTON"},
      {"open, count, third second", 0, 0, 599, 0, 0, 0, 120, "CONTINUE? 9"},
      {"open, count below 2 frames", 0, 0, 1, 0, 0, 0, 0, "PRESS START BUTTON"},
      {"joined", 0, 1, 599, 0, 0, 0, 0, ""},
      {"entry open: the panel", 0, 0, 0, 1, 0, 0, 0, ""},
      {"main side only, main side", 2, 0, 330, 0, 1, 1, 0, "CONTINUE? 5"},
      {"main side only, other side", 2, 0, 330, 0, 0, 1, 0, "PLEASE WAIT"},
      {"main side only, no count", 2, 0, 0, 0, 1, 1, 0, "PLEASE WAIT"},
      {"main side only, entry open", 2, 0, 330, 1, 1, 1, 0, ""},
      {"locked", 1, 0, 330, 0, 0, 0, 0, "PLEASE WAIT"},
      {"no lines", 3, 0, 330, 0, 0, 0, 0, ""},
      {"unknown", 7, 0, 0, 0, 0, 0, 0, "UNKNOWN STATUS"},
  };
  for (const LineRow& r : rows) {
    g_CreditState = CreditState{};
    CloseNameEntries();
    for (CreditPlayer& p : g_CreditState.players) p.joinMode = r.joinMode;
    CreditPlayer& p = g_CreditState.players[r.player];
    p.joined = r.joined;
    // A continue state of 1 goes only with a running timer, so the no-count rows leave the side
    // without a countdown.
    p.continueState = r.timer ? 1 : 0;
    p.continueTimer = r.timer;
    g_CreditState.blinkCounter = r.blink;
    g_MainSide = static_cast<uint8_t>(r.mainSide);
    // With the entry panel open, the credit line gives way to it and comes back empty.
    if (r.entryOpen) OpenNameEntry(r.player, NameEntryStart{1, 5, 0, 0, 0});
    EXPECT_EQ(CreditLine(r.player), r.line) << r.name;
  }
  // g_MainSide is global and shared with other tests, so it is set back to 0.
  g_MainSide = 0;
}

// On the VS screen the texts draw (1). The hide flag skips exactly one call and clears itself;
// test mode, and the title scene, draw nothing.
TEST_F(ContinueTest, CreditTextsSkipped) {
  InitGrpManager();
  g_SceneId = SCENE_VS_SCREEN;
  EXPECT_EQ(DrawCreditTexts(), 1);
  g_CreditState.hideCreditTextsOnce = 1;
  EXPECT_EQ(DrawCreditTexts(), 0);
  EXPECT_EQ(g_CreditState.hideCreditTextsOnce, 0);
  g_TestMode = 1;
  EXPECT_EQ(DrawCreditTexts(), 0);
  g_TestMode = 0;
  g_SceneId = SCENE_TITLE;
  EXPECT_EQ(DrawCreditTexts(), 0);
}

TEST_F(ContinueTest, AcceptAndExpire) {
  // Fields in order are credits, extra credits, joined, join mode, continue state, continue timer
  // and play-time flag; here each side is in mode 2 with state 2 and 300 frames left.
  for (CreditPlayer& p : g_CreditState.players) p = CreditPlayer{0, 0, 0, 2, 2, 300, 1};
  g_MainSide = 1;
  // Accepting on main side 1 joins that side and clears its count, and puts both rows back to join
  // mode 0, while side 0 keeps its 300.
  AcceptContinue();
  const CreditPlayer& main = g_CreditState.players[1];
  EXPECT_EQ(main.joined, 1);
  EXPECT_EQ(main.continueState + main.continueTimer + main.playTimeOpen, 0);
  EXPECT_EQ(g_CreditState.players[0].joinMode, 0);
  EXPECT_EQ(g_CreditState.players[1].joinMode, 0);
  EXPECT_EQ(g_CreditState.players[0].continueTimer, 300);  // the other side keeps its count

  // Every side is set to state 1 with 1 frame left and join mode 2, so the very next UpdateCredits
  // ends both counts.
  ExpireAllCredits();
  for (const CreditPlayer& p : g_CreditState.players) {
    EXPECT_EQ(p.joined, 0);
    EXPECT_EQ(p.continueState, 1);
    EXPECT_EQ(p.continueTimer, 1);
    EXPECT_EQ(p.playTimeOpen, 0);
    EXPECT_EQ(p.joinMode, 2);
  }
  // The next update ends both counts and opens the entry of the side that qualifies.
  g_SideStatus[1].score = 9000;
  g_StoryBattleRoutes[1].playerCharacter = 4;
  UpdateCredits();
  EXPECT_EQ(IsNameEntryFinished(0), 1);
  EXPECT_EQ(IsNameEntryFinished(1), 0);
  EXPECT_EQ(g_CreditState.players[1].continueState, 0);
  g_MainSide = 0;
}

// The main side expires only when its score ranks, its route has a character, and the mode is not
// team battle. Expiry leaves side 0 with timer 1 and side 1 in join mode 2.
TEST_F(ContinueTest, ExpireMainSideOnlyWhenRanked) {
  struct Row {
    const char* name;
    int32_t points, chara, mode;
    int expired;
  };
  const Row rows[] = {{"ranked", 9000, 3, 0, 1},
                      {"not ranked", 10, 3, 0, 0},
                      {"no route character", 9000, -1, 0, 0},
                      {"team battle", 9000, 3, MODE_TEAM_BATTLE, 0}};
  for (const Row& r : rows) {
    g_CreditState = CreditState{};
    g_CreditState.players[0].joined = 1;
    g_SideStatus[0].score = r.points;
    g_StoryBattleRoutes[0].playerCharacter = r.chara;
    g_GameModeFlags = r.mode;
    ExpireMainSideIfRanked();
    EXPECT_EQ(g_CreditState.players[0].continueTimer, r.expired) << r.name;
    EXPECT_EQ(g_CreditState.players[0].joined, r.expired ? 0 : 1) << r.name;
    EXPECT_EQ(g_CreditState.players[1].joinMode, r.expired ? 2 : 0) << r.name;
    EXPECT_EQ(g_CreditState.players[1].continueTimer, 0) << r.name;
  }
}

// The first update after start-up requests no credit sound. Both counters are then set back to 0
// so the same coin reads as a rise again, and this time sound 140 is requested.
TEST_F(ContinueTest, CreditSoundSkippedOnceAfterStartUp) {
  g_Coin[0] = 1;
  SetCreditsStartupFlag();
  UpdateCredits();
  EXPECT_EQ(g_SeRequest[140], 0);
  g_CreditState.players[0].credits = 0;
  g_CreditState.previous[0].credits = 0;
  UpdateCredits();
  EXPECT_EQ(g_SeRequest[140], 1);
}

// ---- the continue screen ----

class ContinueScreenTest : public ContinueTest {
 protected:
  void SetUp() override {
    ContinueTest::SetUp();
    ResetContinueScreen();
  }
  // Runs n screen updates with whatever input word is set at the time.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) UpdateContinueScreen();
  }
};

// Each row runs updates up to its frame, then one more, and checks the result. The count holds at
// 1000 until update 69, when it begins to fall. The state becomes 1 from update 60, becomes 2 when
// the count reaches 0, and becomes 3 (game over, sound 154) one update later.
TEST_F(ContinueScreenTest, CountAtChosenFrames) {
  // Updates run so far -> the count after the next one.
  struct Row {
    int frame;
    int32_t count;
    int32_t state;
  };
  const Row rows[] = {{0, 1000, 0}, {59, 1000, 0}, {60, 1000, 1}, {68, 1000, 1},
                      {69, 998, 1}, {667, 1, 1},   {668, 0, 2},   {669, 0, 3}};
  // ran is the number of updates done so far, so Frames only adds the gap to the next row's frame.
  int ran = 0;
  for (const Row& r : rows) {
    Frames(r.frame - ran);
    UpdateContinueScreen();
    ran = r.frame + 1;
    EXPECT_EQ(g_ContinueScreen.count, r.count) << r.frame;
    EXPECT_EQ(g_ContinueScreen.state, r.state) << r.frame;
  }
  EXPECT_EQ(g_ContinueScreen.visible, 0);
  EXPECT_EQ(g_SeRequest[154], 1);
  EXPECT_GT(g_ContinueScreen.gameOverTime, 0.0f);
}

// A press after 80 updates is too early and one after 100 is taken; a locked join mode refuses
// even a press in time.
TEST_F(ContinueScreenTest, AcceptOnlyBelowNinePointSevenAndWhenTheSideMayJoin) {
  struct Row {
    const char* name;
    int before;  // updates before the press
    int32_t joinMode;
    int accepted;
  };
  const Row rows[] = {{"too early", 80, 0, 0}, {"after 0.3 s of count", 100, 0, 1}, {"locked", 100, 1, 0}};
  for (const Row& r : rows) {
    ResetContinueScreen();
    for (CreditPlayer& p : g_CreditState.players) p.joinMode = r.joinMode;
    Frames(r.before);
    // The input word stands for one frame's buttons and is read by the next update only.
    g_ContinueScreen.inputWord = kContinueButtonBit;
    UpdateContinueScreen();
    EXPECT_EQ(g_ContinueScreen.accepted, r.accepted) << r.name;
  }
}

TEST_F(ContinueScreenTest, SpeedUpAndCreditRestart) {
  Frames(150);  // about 8.6: above 8.00 the speed-up does nothing
  g_ContinueScreen.inputWord = kSpeedUpButtonBit;
  UpdateContinueScreen();
  EXPECT_EQ(g_ContinueScreen.skipPenalty, 0);
  g_ContinueScreen.inputWord = 0;
  Frames(150);
  g_ContinueScreen.inputWord = kSpeedUpButtonBit;
  UpdateContinueScreen();
  const int32_t d = g_ContinueScreen.count;
  ASSERT_LT(d, 800);
  // The penalty is the hundredths plus one, so it drops the count to just below a whole second:
  // 611 gives a penalty of 12, which leads to 5.99.
  EXPECT_EQ(g_ContinueScreen.skipPenalty, d % 100 + 1);
  g_ContinueScreen.inputWord = 0;
  UpdateContinueScreen();
  // 6.11 becomes 5.99 less one frame's run.
  EXPECT_EQ(g_ContinueScreen.count / 100, d / 100 - 1);
  EXPECT_GE(g_ContinueScreen.count % 100, 96);
  // A credit restarts the count from 10.00 and forgets the speed-ups.
  g_ContinueScreen.startPressed = 1;
  UpdateContinueScreen();
  EXPECT_EQ(g_ContinueScreen.skipPenalty, 0);
  // A credit puts the frame counter back to 69, so the next update brings the count from 1000 to
  // 998 as in CountAtChosenFrames.
  EXPECT_EQ(g_ContinueScreen.frames, 69);  // back at the last full-count frame, then one on
  UpdateContinueScreen();
  EXPECT_EQ(g_ContinueScreen.count, 998);
}

TEST_F(ContinueScreenTest, GameOverWithoutACount) {
  // State 2 with no visible count goes straight to game over on the next update.
  g_ContinueScreen.state = 2;
  g_ContinueScreen.visible = 0;
  UpdateContinueScreen();
  EXPECT_EQ(g_ContinueScreen.state, 3);
  EXPECT_EQ(g_SeRequest[154], 1);
  Frames(300);
  EXPECT_NEAR(g_ContinueScreen.gameOverTime, 5.0f + 0.001f, 0.001f);
}

// How many numbers of stream 1 a call drew: the stream copied before is stepped until it matches.
template <typename F>
int Stream1Draws(F&& call) {
  // The stream is copied before the call, then the copy is stepped one draw at a time until its
  // bytes equal the stream after the call. The cap of 1000 stops the loop if they never match; an
  // untouched stream gives 0.
  RandStream before = g_RandStreams[1];
  call();
  const RandStream after = g_RandStreams[1];
  int n = 0;
  while (std::memcmp(&before, &after, sizeof before) != 0 && n < 1000) {
    OwnRandStreamNext(before);
    ++n;
  }
  return n;
}

TEST_F(ContinueScreenTest, NoiseDrawsFifteenPerBurstFrame) {
  SeedRandStream(1, 1234);
  struct Row {
    int32_t count;
    int draws;
  };
  // Seconds used (1000 - count) / 100: bursts at 1, 3, 5, ... each for 16 frames.
  const Row rows[] = {{950, 0}, {895, 15}, {880, 15}, {870, 0}, {495, 15}, {300, 0}, {95, 15}};
  for (const Row& r : rows) {
    // A visible count and a count time of 2 let the draw reach its noise step, so only the count
    // decides whether a burst is on.
    g_ContinueScreen.countTime = 2.0f;
    g_ContinueScreen.visible = 1;
    g_ContinueScreen.count = r.count;
    EXPECT_EQ(Stream1Draws([] { DrawContinueScreen(); }), r.draws) << r.count;
  }
}

// ---- the new challenger screen ----

TEST_F(ContinueTest, ChallengerShuffleAndNoiseDraws) {
  SeedRandStream(1, 99);
  // The shuffle uses one draw for each of the 24 pieces, and the loop below checks that the order
  // holds each index 0 to 23.
  EXPECT_EQ(Stream1Draws([] { StartChallengerScreen(); }), 24);
  bool seen[24] = {};
  for (const int32_t p : g_ChallengerScreen.order) {
    ASSERT_TRUE(p >= 0 && p < 24);
    seen[p] = true;
  }
  for (const bool s : seen) EXPECT_TRUE(s);
  EXPECT_EQ(g_SeRequest[153], 1);
  struct Row {
    float bloom;
    int draws;
  };
  // No noise up to a bloom of 1.6; after that the draws grow in steps of 15, reaching 45 at 2.6.
  const Row rows[] = {{1.5f, 0}, {1.6f, 0}, {1.7f, 15}, {2.3f, 30}, {2.6f, 45}};
  for (const Row& r : rows) {
    g_ChallengerScreen.bloom = r.bloom;
    EXPECT_EQ(Stream1Draws([] { DrawChallengerScreen(); }), r.draws) << r.bloom;
  }
}

// Without music 81 the music that played is stopped and none starts; the screen runs as usual.
TEST_F(ContinueTest, ChallengerWithoutItsMusic) {
  // The music list is saved and cleared so that music 81 cannot be found, then put back at the
  // end.
  const auto savedList = g_BgmList;
  g_BgmList = {};
  g_BgmPlaying = 1;
  SeedRandStream(1, 5);
  EXPECT_EQ(Stream1Draws([] { StartChallengerScreen(); }), 24);
  EXPECT_EQ(g_BgmPlaying, 0);
  EXPECT_EQ(g_BgmPrepared, 0);
  for (int i = 0; i < 60; ++i) UpdateChallengerScreen();
  // 60 updates make 1 second, so the screen time moves by 1/60 on each update.
  EXPECT_FLOAT_EQ(ChallengerScreenTime(), 1.0f);
  g_BgmList = savedList;
}

TEST_F(ContinueTest, ChallengerTimeline) {
  StartChallengerScreen();
  g_ChallengerScreen.emblemCount = 40;
  int emblemFrames = 0, frames = 0;
  // The loop runs until the time passes the screen's length, and counts the updates (301) and the
  // updates that still showed an emblem.
  while (ChallengerScreenTime() <= kChallengerSeconds) {
    UpdateChallengerScreen();
    if (g_ChallengerScreen.emblemFrame < g_ChallengerScreen.emblemCount) ++emblemFrames;
    ++frames;
  }
  EXPECT_EQ(frames, 301);
  EXPECT_EQ(emblemFrames, 80);  // 40 emblems at 30 a second
  // The last piece starts at 4.89 s and is still showing when the screen ends.
  const float u = 1.0f - 2.0f * (g_ChallengerScreen.silhouette - 0.18f * 23.0f);
  EXPECT_GT(u, 0.0f);
  EXPECT_LT(u, 1.0f);
  struct Slit {
    float s;
    int alpha;
    float width;
  };
  // Each slit gives its alpha and width at time s; its x is checked to centre the width within
  // 870.
  const Slit slits[] = {{0.2f, 255, 141.4f}, {0.3f, 255, 153.6f}, {2.0f, 0, 208.0f}};
  for (const Slit& sl : slits) {
    float x = 0, w = 0;
    EXPECT_EQ(ChallengerSlit(sl.s, &x, &w), sl.alpha) << sl.s;
    EXPECT_NEAR(w, sl.width, 0.05f) << sl.s;
    EXPECT_NEAR(x, (870.0f - sl.width) / 2.0f, 0.05f) << sl.s;
  }
}

}  // namespace
