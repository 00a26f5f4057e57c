// The round flow and the judge: the phases a round walks through from its fade-in to the fight,
// the judge's states from each kind of ending to the match outcome, the round clock's stops,
// the round marks and the arcade bonus. The calls and particles are driven by hand: the spawns
// are recorded through their seams and the calls' done flags set as the calls would.
#include "battle/round_flow.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "app/input/app_joystick.h"
#include "battle/battle_clock.h"
#include "battle/battle_draw.h"
#include "battle/battle_fixture.h"
#include "battle/character_draw.h"
#include "battle/game_mode.h"
#include "battle/hit_resolution.h"
#include "battle/round_calls.h"
#include "battle/screen_break.h"
#include "battle/story_routes.h"

namespace {

using battle_test::FrameDef;
using battle_test::PlaceCharacter;
using battle_test::TestFrameData;

// One seam request as recorded: the code (or particle number) and two words of its argument block,
// whose meaning depends on which seam stored it.
struct Spawn {
  int code;
  int32_t p2, p3;
};

// What the seams were asked during a run.
struct Recorder {
  // In request order. RunJudge scans this list for code 255 to start its knock-out countdown, and
  // the tests read p2 and p3 as the call's words 2 and 3.
  std::vector<Spawn> calls;  // SpawnCallEffect
  // Any other particle number is dropped, so this list holds only the round marks.
  std::vector<Spawn> marks;  // particle effect 300: side, slot
  int replayRoundStarts = 0;
  int storyEnds = 0;
  int winnerCalls = 0;
  std::vector<int> creditLocks;
  int loadStory = 0;              // LoadStoryScript's answer
  std::vector<int> storyResults;  // RunStoryScript's answers, in turn (then 0)
  // Index of the next answer in storyResults; RunStoryScript advances it on each call, so the
  // answers are given in turn.
  size_t storyCalls = 0;
  int replayMode = 0;
  int extraRoute = 0;
  // Returned for any character asked about; -1 unless a test sets it.
  int routeCharacter = -1;
  int hudSkips = 0;  // RequestHudSkip
};
// The seam lambdas capture nothing, so they reach the current recorder through this pointer.
// InstallRecorders sets it and TearDown clears it, so a seam firing outside a test would
// dereference null.
Recorder* g_Rec = nullptr;

// Points the seams the round flow and the judge call at the recorder. Every answer comes from its
// fields, so a test sets those fields before running the flow.
void InstallRecorders(Recorder& r) {
  g_Rec = &r;
  BattleSeams& s = g_BattleSeams;
  // Words 2 and 3 of the block become p2 and p3. For the round call (256) p2 is the round value;
  // for the knock-out call (255) p2 is the kind and p3 the perfect flag, e.g. kind 3 and flag 1 in
  // KnockOutWalksToTheNextRound.
  s.SpawnCallEffect = [](int code, const int32_t* b, int) {
    g_Rec->calls.push_back({code, b[2], b[3]});
    // The calls start with their done flags clear, as the particles' starts leave them.
    if (code == 255) g_KoCall.done = 0;
  };
  // Stores b[0] and b[1] as p2 and p3: the side and the mark slot, e.g. side 1, slot 9 in the
  // mark-cap test.
  s.SpawnParticleEffect = [](int number, const int32_t* b, int, BattleObject*) {
    if (number == 300) g_Rec->marks.push_back({number, b[0], b[1]});
  };
  s.ReplayRoundStart = [] { ++g_Rec->replayRoundStarts; };
  s.EndStoryScript = [] { ++g_Rec->storyEnds; };
  s.StartWinnerCall = [] { ++g_Rec->winnerCalls; };
  // Only changes are recorded, so a lock held across many frames counts once. The fade test
  // expects exactly {1, 0}.
  s.SetCreditLocks = [](int on) {
    if (g_Rec->creditLocks.empty() || g_Rec->creditLocks.back() != on) g_Rec->creditLocks.push_back(on);
  };
  s.LoadStoryScript = [] { return g_Rec->loadStory; };
  // Once the list is used up, every later call answers 0.
  s.RunStoryScript = [] {
    const size_t i = g_Rec->storyCalls++;
    return i < g_Rec->storyResults.size() ? g_Rec->storyResults[i] : 0;
  };
  s.ReplayMode = [] { return g_Rec->replayMode; };
  // The route stage comes from the real MainRouteStage rather than from the recorder.
  s.MainRouteStage = MainRouteStage;
  s.RouteCharacter = [](int) { return g_Rec->routeCharacter; };
  s.IsArcadeExtraRoute = [] { return g_Rec->extraRoute; };
  s.RequestHudSkip = [] { ++g_Rec->hudSkips; };
}

// A character with an intro (50), a win pose (52) and a lose pose (248).
TestFrameData& Poser() {
  // Built on the first call and kept for the whole run. Pattern 0's single frame sets `free`;
  // patterns 50, 52 and 248 each get one default frame.
  static TestFrameData* data = [] {
    auto* d = new TestFrameData;
    FrameDef free;
    free.free = 1;
    d->Pattern(0, {free});
    d->Pattern(50, {FrameDef{}});
    d->Pattern(52, {FrameDef{}});
    d->Pattern(248, {FrameDef{}});
    return d;
  }();
  return *data;
}

class RoundFlowTest : public battle_test::BattleTest {
 protected:
  // Tests that loop over cases call SetUp and TearDown again for each case, so each case starts
  // from the same state. The real fixture calls wrap the whole body once.
  void SetUp() override {
    BattleTest::SetUp();
    rec = Recorder{};
    poseFrames = 20;
    koCallFrames = 30;
    // Clears the flow and judge words before the seams are installed and before the characters are
    // placed.
    ResetRoundFlowState();
    g_RoundCallDone = 0;
    g_KoCall = KoCallState{};
    InstallRecorders(rec);
    for (int side = 0; side < 2; ++side) {
      // Side 0 starts at -16384 and side 1 at 16384. The intro-skip test checks that the wipe in
      // puts them back at these positions.
      BattleObject& o = PlaceCharacter(side, Poser().Set(), side == 0 ? -16384 : 16384, side);
      // -1 means nothing is queued. RunJudge takes a pattern only when pendingPattern >= 0.
      o.pendingPattern = o.pendingPriority = -1;
      o.pendingFrame = o.pendingFramePriority = -1;
      // koWait 1 is the intro byte being set, so by default the intro wait ends at once: 41 frames
      // to the fight in the intro test.
      o.koWait = 1;
      // Side 0 gets index 10 and side 1 gets 11. The arcade draw test reads these back as the
      // winner (11) and the loser (10).
      o.charaIndex = static_cast<uint8_t>(10 + side);
    }
    for (int side = 0; side < 2; ++side) g_SideStatus[side].activePlayer = side;
    g_RoundsToWin = 2;
    for (int side = 0; side < 2; ++side) RoundMarks(side)[1] = 2;
    g_TimerSpeed = 2;
    g_RoundTimer = 99 * 48;
    // The flow starts with inputs locked. Judge tests set 0 themselves, and PhaseSequences checks
    // what lock the flow leaves.
    g_CommandLock = 2;
  }
  void TearDown() override {
    // Restores the words this file changes. Without it, a later test in the same binary would
    // inherit the timer speed, the stage byte or the clock counters.
    ResetRoundFlowState();
    // The match settings and the clock's counters this file sets, back to program start.
    g_TimerSpeed = 0;
    g_MatchStageByte = 0;
    g_FightTime = 0;
    g_RoundCounter = 0;
    g_TrailHidden = 0;
    g_JudgeTimer = 0;
    g_KoCall = KoCallState{};
    g_Rec = nullptr;
    BattleTest::TearDown();
  }

  // The character object of a player record. Slots 0 and 1 are the two sides that SetUp places.
  BattleObject& P(int slot) { return g_PlayerRecords[slot].obj; }

  // Runs the round flow until the phase is 255 (or the frame limit); the phase sequence.
  std::vector<int> RunFlow(int limit = 4000) {
    // Starts with the phase before the first step and appends a phase only when it changes, so a
    // phase held for many frames appears once. If the limit is reached before 255, the last entry
    // is not 255 and the comparisons fail.
    std::vector<int> seq{g_BattlePhase};
    for (int f = 0; f < limit && g_BattlePhase != 255; ++f) {
      RoundFlow();
      if (g_BattlePhase != seq.back()) seq.push_back(g_BattlePhase);
    }
    return seq;
  }

  // Runs the judge with the battle around it reduced to what it waits for: the judge timer
  // counts down as the clock does, queued patterns are taken by the next step, a pose plays
  // for `poseFrames` and returns to pattern 0, the knock-out call ends `koCallFrames` after its
  // start. Stops once the judge has told the battle how the round ended. The state sequence.
  std::vector<int> RunJudge(int limit = 5000) {
    std::vector<int> seq{g_JudgeState};
    int poseLeft[kPlayerSlots] = {};
    int koLeft = -1;
    size_t seenCalls = 0;
    // The loop ends on the judge's restart word. When that word stays 0, as in training, the loop
    // runs the full limit.
    for (int f = 0; f < limit && g_RoundRestart == 0; ++f) {
      if (g_JudgeTimer > 0) --g_JudgeTimer;
      JudgeRound();
      if (g_JudgeState != seq.back()) seq.push_back(g_JudgeState);
      // Each new knock-out request restarts the countdown from koCallFrames.
      for (; seenCalls < rec.calls.size(); ++seenCalls)
        if (rec.calls[seenCalls].code == 255) koLeft = koCallFrames;
      // The decrement comes after the test. With 30, a request on frame f sets done at the end of
      // frame f+30, so JudgeRound first sees it on frame f+31; after that koLeft stays at -1.
      if (koLeft >= 0 && koLeft-- == 0) g_KoCall.done = 1;
      for (int slot = 0; slot < kPlayerSlots; ++slot) {
        BattleObject& o = P(slot);
        if (!g_PlayerRecords[slot].inUse) continue;
        // A pattern the judge queues is taken on the same pass, after JudgeRound, and starts the
        // pose countdown for that slot.
        if (o.pendingPattern >= 0) {
          o.pattern = o.pendingPattern;
          o.pendingPattern = o.pendingPriority = -1;
          poseLeft[slot] = poseFrames;
        } else if (o.pattern != 0 && poseLeft[slot] > 0 && --poseLeft[slot] == 0) {
          o.pattern = 0;
        }
      }
    }
    return seq;
  }

  // Life 0 and the finish kind make the side lose the round. The default kind 3 matches the
  // default g_LastFinishKind that the tests set.
  void KnockOut(int slot, int finishKind = 3) {
    P(slot).finishKind = static_cast<uint8_t>(finishKind);
    P(slot).life = 0;
    P(slot).patternHold |= 0x10;  // the knock-out fall ends posed (effect 6/255)
  }

  Recorder rec;
  int poseFrames = 20;
  int koCallFrames = 30;
};

// ---- the round flow ----

TEST_F(RoundFlowTest, FadeCompletesOnItsFortyFirstStepInFloat32) {
  // Phase 255 is the flow's end, after which each step only grows the fade.
  g_BattlePhase = 255;
  ResetScreenBreakEffect();
  float after40 = 0.0f;
  int steps = 0;
  // Each pass makes three calls: one paused, one on a slow-motion skipped frame, and one counted.
  // Only the counted call may move the fade.
  while (g_RoundFade < 1.0f && steps < 100) {
    // Paused and slow-motion skip frames hold both the fade and the break-up.
    const float fade = g_RoundFade, breakUp = ScreenBreakProgress();
    g_Paused = 1;
    RoundFlow();
    g_Paused = 0;
    g_SlowMotion = 5;
    g_BattleFrame = 1;
    RoundFlow();
    g_SlowMotion = 0;
    EXPECT_EQ(g_RoundFade, fade);
    EXPECT_EQ(ScreenBreakProgress(), breakUp);
    RoundFlow();
    // The sum after 40 counted steps is kept to show it is still below 1 in float32.
    if (++steps == 40) after40 = g_RoundFade;
    EXPECT_EQ(ScreenBreakProgress(), g_RoundFade);
  }
  // Forty steps leave 0.9999996, so the forty-first step is needed to reach 1.
  EXPECT_EQ(steps, 41);
  EXPECT_EQ(ScreenBreakProgress(), 1.0f);
  EXPECT_LT(after40, 1.0f);
  EXPECT_FLOAT_EQ(after40, 0.9999996f);
  EXPECT_EQ(g_RoundFade, 1.0f);
  // While it grew the credit locks were held; once inputs are free they are let go.
  g_CommandLock = 0;
  RoundFlow();
  EXPECT_EQ(rec.creditLocks, (std::vector<int>{1, 0}));
}

TEST_F(RoundFlowTest, PhaseSequences) {
  const struct Case {
    const char* name;
    int32_t mode;
    int replay;
    int loadStory;
    std::vector<int> storyResults;
    std::vector<int> phases;
    int callCode;
    int replayStarts;
    int storyEnds;
    uint8_t lock;
  } cases[] = {
      {"versus: intros done, round call", 0x1, 0, 0, {}, {0, 1, 2, 255}, 256, 0, 0, 1},
      {"training: fight call at once", 0x1010, 0, 0, {}, {0, 1, 5, 255}, 253, 0, 0, 0},
      {"replay: restart and replay round start", 0x1, 1, 0, {}, {0, 1, 99, 12, 2, 255}, 256, 1, 0, 1},
      {"arcade story text that fails to load", 0x10, 0, 0, {}, {0, 250, 2, 255}, 256, 0, 0, 1},
      {"arcade story ending with a wipe in",
       0x10,
       0,
       1,
       {0, 0, 256},
       {0, 250, 251, 100, 2, 255},
       256,
       0,
       1,
       1},
      {"arcade story ending with a wipe out",
       0x10,
       0,
       1,
       {0, 255},
       {0, 250, 251, 101, 100, 2, 255},
       256,
       0,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the fixture for this case; the TearDown at the end of the loop puts the words back
    // before the next case.
    SetUp();
    g_GameModeFlags = c.mode;
    rec.replayMode = c.replay;
    rec.loadStory = c.loadStory;
    rec.storyResults = c.storyResults;
    // A one-stage route whose text number is 0 gives the arcade cases a story text to load or fail
    // on.
    StoryBattleRoute& route = g_StoryBattleRoutes[0];
    route.stageCount = 1;
    route.stages[0].textNumber = 0;
    // An answer of 256 from the story script leads to the wipe in (phase 100); 255 leads to the
    // wipe out (101) and then the wipe in. Zeros keep the script running.
    EXPECT_EQ(RunFlow(), c.phases);
    // Each flow makes one call: the round call (256), or the fight call (253) in training.
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].code, c.callCode);
    EXPECT_EQ(rec.replayRoundStarts, c.replayStarts);
    EXPECT_EQ(rec.storyEnds, c.storyEnds);
    EXPECT_EQ(g_CommandLock, c.lock);
    TearDown();
  }
}

// The value is the round counter plus one, e.g. counter 2 gives 3, unless the final round word is
// 255, which gives 0. A final round word of 1 does not count as the final round.
TEST_F(RoundFlowTest, RoundCallCarriesTheRoundIndexPlusOneOrZeroInTheFinalRound) {
  const struct {
    int32_t counter, finalRound, value;
  } cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 1, 3}, {2, 255, 0}};
  for (const auto& c : cases) {
    SetUp();
    g_RoundCounter = c.counter;
    g_FinalRound = c.finalRound;
    RunFlow();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].code, 256);
    EXPECT_EQ(rec.calls[0].p2, c.value) << c.counter << " " << c.finalRound;
    TearDown();
  }
  g_RoundCounter = 0;
}

// The count is of RoundFlow steps until phase 2. When the intro ends at once it is 41; a stuck
// intro instead ends after the capped wait, giving 40 + kMaxRoundWaitFrames.
TEST_F(RoundFlowTest, IntroWaitEndsOnTheIntroByteOnPatternZeroOrAfterTheCap) {
  const struct {
    const char* name;
    int32_t pattern;
    uint8_t koWait;
    int framesToFight;  // frames from the first step to the fight call's phase 2
  } cases[] = {
      {"intro byte set", 50, 1, 41},
      {"back in pattern 0 without the byte", 0, 0, 41},
      {"stuck in the intro: the capped wait ends it", 50, 0, 40 + kMaxRoundWaitFrames},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Only side 1 is varied; side 0 keeps SetUp's pattern and intro byte.
    P(1).pattern = c.pattern;
    P(1).koWait = c.koWait;
    int frames = 0;
    while (g_BattlePhase != 2 && frames < 5000) {
      RoundFlow();
      ++frames;
    }
    EXPECT_EQ(frames, c.framesToFight);
    TearDown();
  }
}

TEST_F(RoundFlowTest, PressDuringTheIntroWipesOutAndInBeforeTheFight) {
  // The test's own joystick stands in for the global one, which is restored at the end.
  CAppJoystick joy;
  CAppJoystick* previous = g_AppJoystick;
  g_AppJoystick = &joy;
  P(1).pattern = 50;
  P(1).koWait = 0;  // the intro still plays
  // Moved off its start so the check after the wipe in shows that the position was reset.
  P(1).posX = 5000;
  RoundFlow();  // phase 0
  // Pressed plus held is a new press. It drops to held alone on the next frame so the flow does
  // not see it twice.
  joy.menuBank[0].button[0] = PadState::kPressed | PadState::kHeld;
  RoundFlow();
  joy.menuBank[0].button[0] = PadState::kHeld;
  // The press during phase 1 jumps straight to the wipe out.
  EXPECT_EQ(g_BattlePhase, 101);
  std::vector<int> seq = {1, 101};
  for (int f = 0; f < 200 && g_BattlePhase != 255; ++f) {
    RoundFlow();
    if (g_BattlePhase != seq.back()) seq.push_back(g_BattlePhase);
  }
  EXPECT_EQ(seq, (std::vector<int>{1, 101, 100, 2, 255}));
  // The wipe in put everyone back at the start.
  EXPECT_EQ(P(1).posX, 16384);
  EXPECT_EQ(P(0).posX, -16384);
  EXPECT_EQ(rec.creditLocks.front(), 1);
  g_AppJoystick = previous;
}

// ---- the round clock ----

TEST_F(RoundFlowTest, RoundTimerStops) {
  const struct {
    const char* name;
    uint8_t speed;
    uint8_t paused;
    int32_t freeze;
    uint8_t lock;
    uint8_t judge;
    uint8_t heat;
    bool runs;
  } cases[] = {
      {"runs", 2, 0, 0, 0, 0, 0, true},
      {"speed 0 is infinite", 0, 0, 0, 0, 0, 0, false},
      {"speed past 4 reads as 4", 9, 0, 0, 0, 0, 0, true},
      {"paused", 2, 1, 0, 0, 0, 0, false},
      {"frozen", 2, 0, 5, 0, 0, 0, false},
      {"inputs locked", 2, 0, 0, 1, 0, 0, false},
      {"decided", 2, 0, 0, 0, 199, 0, false},
      {"heat mode 1", 2, 0, 0, 0, 0, 1, false},
      {"heat mode 2 does not stop it", 2, 0, 0, 0, 0, 2, true},
      {"heat mode 3", 2, 0, 0, 0, 0, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    P(0).gaugeMode = c.heat;
    // Only gauge modes 1 and 3 count as heat, which is why mode 2 leaves the clock running.
    EXPECT_EQ(IsAnyHeatActive(), c.heat == 1 || c.heat == 3 ? 1 : 0);
    g_TimerSpeed = c.speed;
    g_Paused = c.paused;
    g_GlobalFreeze = c.freeze;
    g_CommandLock = c.lock;
    g_JudgeState = c.judge;
    // One tick from 100 gives 99 whenever the clock runs, including speed 9, which the case name
    // says reads as 4.
    g_RoundTimer = 100;
    RoundTimerTick();
    EXPECT_EQ(g_RoundTimer, c.runs ? 99 : 100);
    // Clears the stop conditions so the next case starts from a running clock apart from what it
    // sets.
    g_JudgeState = 0;
    g_Paused = 0;
    g_GlobalFreeze = 0;
  }
  // It stops at 0.
  g_TimerSpeed = 1;
  g_CommandLock = 0;
  P(0).gaugeMode = 0;
  g_RoundTimer = 0;
  RoundTimerTick();
  // At 0 the tick leaves the timer at 0 instead of going negative.
  EXPECT_EQ(g_RoundTimer, 0);
}

// ---- the judge ----

TEST_F(RoundFlowTest, KnockOutWalksToTheNextRound) {
  // Phase 255 with inputs free is the fight running, the state in which the judge acts on a
  // knock-out.
  g_BattlePhase = 255;
  g_CommandLock = 0;
  g_LastFinishKind = 3;
  KnockOut(1);
  // The judge ends with restart 255, the next round, and the helper stops on that.
  EXPECT_EQ(RunJudge(), (std::vector<int>{0, 199, 2, 4, 250, 251, 252, 253, 255}));
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].code, 255);
  EXPECT_EQ(rec.calls[0].p2, 3);
  EXPECT_EQ(rec.calls[0].p3, 1);  // side 0 ends at full life: perfect
  // Side 1 was knocked out, so side 0 wins with result kind 0.
  EXPECT_EQ(g_RoundWinner, 0);
  EXPECT_EQ(g_RoundResultKind, 0);
  EXPECT_EQ(RoundMarks(0)[0], 1);
  EXPECT_EQ(RoundMarks(0)[2], 0);  // the judge settled the new mark at the round's end
  EXPECT_EQ(RoundMarks(1)[0], 0);
  ASSERT_EQ(rec.marks.size(), 1u);
  EXPECT_EQ(rec.marks[0].p2, 0);
  EXPECT_EQ(rec.marks[0].p3, 0);
  EXPECT_EQ(g_RoundRestart, 255);
  // The judge leaves the trail-hidden counter at 60.
  EXPECT_EQ(g_TrailHidden, 60);
  // The loser is held with pattern-hold bit 0x01 and takes no commands.
  EXPECT_EQ(P(1).patternHold & 0x01, 0x01);
  EXPECT_EQ(P(1).noCommand, 1);
  EXPECT_EQ(rec.winnerCalls, 1);
}

TEST_F(RoundFlowTest, EndingsTable) {
  const struct Case {
    const char* name;
    // A finish kind of 0 leaves that side standing: KnockOut is not called for it.
    int ko0, ko1;          // finish kinds (0 standing)
    int32_t life0, life1;  // for time over
    bool timeOver;
    int32_t lastFinish;
    // Match-point counts. Each is written both to the battle state and to mark count 0, so the
    // checks below measure the marks gained in this round.
    int mp0, mp1;
    int32_t finalRound;
    int32_t mode;
    std::vector<int> states;
    int callKind, callArg;
    uint8_t winner;
    int32_t resultKind;
    int marks0, marks1;
    int32_t finalAfter;
    uint8_t restart;
  } cases[] = {
      {"special finish",
       0,
       20,
       0,
       0,
       false,
       20,
       0,
       0,
       0,
       0x1,
       {0, 199, 2, 4, 250, 251, 252, 253, 255},
       20,
       1,
       0,
       1,
       1,
       0,
       0,
       255},
      {"double knock-out: marks for the side not at match point",
       3,
       3,
       0,
       0,
       false,
       3,
       1,
       0,
       0,
       0x1,
       {0, 199, 2, 4, 250, 251, 252, 253, 255},
       6,
       0,
       255,
       0,
       0,
       1,
       0,
       255},
      {"time over won on life",
       0,
       0,
       9000,
       8000,
       true,
       3,
       0,
       0,
       0,
       0x1,
       {0, 199, 250, 99, 100, 101, 105, 120, 251, 252, 253, 255},
       99,
       0,
       0,
       2,
       1,
       0,
       0,
       255},
      {"time over drawn",
       0,
       0,
       8000,
       8000,
       true,
       3,
       0,
       0,
       0,
       0x1,
       {0, 199, 250, 99, 110, 120, 251, 252, 253, 255},
       99,
       2,
       255,
       2,
       1,
       1,
       0,
       255},
      {"draw at double match point: the next round is final", 0,  0, 8000, 8000, true, 3, 1,   1,  0, 0x1,
       {0, 199, 250, 99, 110, 120, 251, 252, 253, 255},       99, 2, 255,  2,    0,    0, 255, 255},
      {"final-round draw in versus: drawn match",
       0,
       0,
       8000,
       8000,
       true,
       3,
       1,
       1,
       255,
       0x1,
       {0, 199, 250, 99, 110, 120, 251, 252, 253, 255, 200},
       99,
       2,
       255,
       2,
       0,
       0,
       255,
       2},
      {"final-round draw in arcade: the main side's opponent wins",
       0,
       0,
       8000,
       8000,
       true,
       3,
       1,
       1,
       255,
       0x10,
       {0, 199, 250, 99, 110, 120, 251, 252, 253, 255, 200},
       99,
       2,
       255,
       2,
       0,
       0,
       255,
       1},
      {"knock-out at match point ends the match",    0, 3, 0, 0, false, 3, 1, 0, 0, 0x1,
       {0, 199, 2, 4, 250, 251, 252, 253, 255, 200}, 3, 1, 0, 0, 1,     0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g_GameModeFlags = c.mode;
    g_BattlePhase = 255;
    g_CommandLock = 0;
    g_LastFinishKind = c.lastFinish;
    // kMatchPoint0 + 1 is side 1's match-point word.
    g_BattleState[BattleStateIndex::kMatchPoint0] = c.mp0;
    g_BattleState[BattleStateIndex::kMatchPoint0 + 1] = c.mp1;
    RoundMarks(0)[0] = c.mp0;
    RoundMarks(1)[0] = c.mp1;
    g_FinalRound = c.finalRound;
    if (c.ko0) KnockOut(0, c.ko0);
    if (c.ko1) KnockOut(1, c.ko1);
    // A time over sets the round timer to 0 and leaves both sides standing with the given lives,
    // so life decides the round.
    if (c.timeOver) {
      g_RoundTimer = 0;
      P(0).life = c.life0;
      P(1).life = c.life1;
    }
    EXPECT_EQ(RunJudge(), c.states);
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls[0].code, 255);
    EXPECT_EQ(rec.calls[0].p2, c.callKind);
    EXPECT_EQ(rec.calls[0].p3, c.callArg);
    EXPECT_EQ(g_RoundWinner, c.winner);
    EXPECT_EQ(g_RoundResultKind, c.resultKind);
    // The gain over the starting count: 1 for the round's winner, and for a double knock-out, 1
    // for the side not at match point.
    EXPECT_EQ(RoundMarks(0)[0] - c.mp0, c.marks0);
    EXPECT_EQ(RoundMarks(1)[0] - c.mp1, c.marks1);
    EXPECT_EQ(g_FinalRound, c.finalAfter);
    EXPECT_EQ(g_RoundRestart, c.restart);
    // The judge counts the won round on the winner's side, and a time over first adds each
    // active character's remaining life to its side's total.
    for (int side = 0; side < 2; ++side) {
      // roundsWon counts only the winner; a draw (255) gives neither side a round.
      EXPECT_EQ(g_SideStatus[side].roundsWon, c.winner == side ? 1 : 0) << "side " << side;
      EXPECT_EQ(g_SideStatus[side].lifeTotal, c.timeOver ? (side == 0 ? c.life0 : c.life1) : 0)
          << "side " << side;
    }
    TearDown();
  }
}

// A drawn final round in arcade gives the match to side 1, the main side's opponent: winner index
// 11, loser 10, and the main side recorded as losing.
TEST_F(RoundFlowTest, FinalRoundDrawInArcadeRecordsTheOpponentAsWinner) {
  g_GameModeFlags = 0x10;
  g_FinalRound = 255;
  g_RoundTimer = 0;
  P(0).life = P(1).life = 5000;
  g_BattlePhase = 255;
  g_CommandLock = 0;
  RunJudge();
  EXPECT_EQ(g_MatchWinnerSide, 1);
  EXPECT_EQ(g_WinnerCharacter, 11);
  EXPECT_EQ(g_LoserCharacter, 10);
  EXPECT_EQ(g_MainSideLost, 1);
}

// Side 0's win pose never returns to pattern 0, yet the judge still reaches restart 255 within
// 3000 frames, because its pose wait is capped.
TEST_F(RoundFlowTest, PoseWaitThatNeverEndsGivesUpAfterTheCap) {
  g_BattlePhase = 255;
  g_CommandLock = 0;
  KnockOut(1);
  poseFrames = 1000000;  // the win pose never returns to pattern 0
  const std::vector<int> seq = RunJudge(3000);
  EXPECT_EQ(seq, (std::vector<int>{0, 199, 2, 4, 250, 251, 252, 253, 255}));
  EXPECT_EQ(P(0).pattern, 52);
  EXPECT_EQ(g_RoundRestart, 255);
}

// Route stage flags 0x2, 0x4 and 0x8 map to restarts 3, 13 and 14; no flag gives 1. Side 0 starts
// at match point, so the knock-out ends the match.
TEST_F(RoundFlowTest, ArcadeOutcomesFromTheRouteStageFlags) {
  const struct {
    int32_t flags;
    uint8_t restart;
  } cases[] = {{0x2, 3}, {0x4, 13}, {0x8, 14}, {0x0, 1}};
  for (const auto& c : cases) {
    SetUp();
    g_GameModeFlags = 0x10;
    StoryBattleRoute& route = g_StoryBattleRoutes[0];
    route.stageCount = 2;
    route.stages[0].flags = c.flags;
    g_BattleState[BattleStateIndex::kMatchPoint0] = 1;
    RoundMarks(0)[0] = 1;
    g_BattlePhase = 255;
    g_CommandLock = 0;
    KnockOut(1);
    RunJudge();
    EXPECT_EQ(g_RoundRestart, c.restart) << c.flags;
    // Stage flags 0xE end the route with the black (or, with 0x4, white) end flash.
    EXPECT_EQ(g_ScreenFlashAlpha, (c.flags & 0xE) ? 255 : 0) << c.flags;
    if (c.flags & 0xE) {
      EXPECT_EQ(g_ScreenFlashMode, (c.flags & 0x4) ? 2 : 1) << c.flags;
    }
    // The main side won in arcade: the round bonus went to its score.
    EXPECT_GT(g_SideStatus[0].score, 0) << c.flags;
    // Entry 4 is the total of the round bonus; e.g. 600 + 300 + 250 + 891 = 2041 in the bonus test
    // below.
    EXPECT_EQ(g_SideStatus[0].score, g_RoundBonus[4]) << c.flags;
    TearDown();
  }
}

// Stage flag 0x400 at match point skips the usual states: the judge goes to 220, sets the abort
// word and ends with restart 13. The mark is still added (1 to 2), but no winner call is made.
TEST_F(RoundFlowTest, BossIntrusionCutsTheJudgeShort) {
  g_GameModeFlags = 0x10;
  StoryBattleRoute& route = g_StoryBattleRoutes[0];
  route.stageCount = 2;
  route.stages[0].flags = 0x400;
  g_BattleState[BattleStateIndex::kMatchPoint0] = 1;
  RoundMarks(0)[0] = 1;
  g_BattlePhase = 255;
  g_CommandLock = 0;
  KnockOut(1);
  const std::vector<int> seq = RunJudge();
  EXPECT_EQ(seq, (std::vector<int>{0, 220, 252, 253, 255, 200}));
  EXPECT_EQ(g_JudgeAbort, 1);
  EXPECT_EQ(RoundMarks(0)[0], 2);
  EXPECT_EQ(rec.winnerCalls, 0);  // no winner call after an intrusion
  EXPECT_EQ(g_RoundRestart, 13);
  // Not at match point: the round is judged as usual.
  SetUp();
  g_GameModeFlags = 0x10;
  g_StoryBattleRoutes[0].stageCount = 2;
  g_StoryBattleRoutes[0].stages[0].flags = 0x400;
  g_BattlePhase = 255;
  g_CommandLock = 0;
  KnockOut(1);
  EXPECT_EQ(RunJudge()[1], 199);
  EXPECT_EQ(g_JudgeAbort, 0);
}

// In the attract demo the judge ends the match with outcome 1 and never calls the credit-lock
// seam.
TEST_F(RoundFlowTest, AttractDemoMatchEndsWithOutcomeOne) {
  g_AttractDemo = 1;
  g_BattlePhase = 255;
  g_CommandLock = 0;
  KnockOut(1);
  RunJudge();
  EXPECT_EQ(g_RoundRestart, 1);
  // The demo leaves the credit locks alone.
  EXPECT_TRUE(rec.creditLocks.empty());
}

// ---- marks and bonus ----

TEST_F(RoundFlowTest, MarkSlotIsCappedAtNineAndSettlingClearsTheNewMark) {
  // The winner gets one more mark, 12 to 13. The slot is capped at 9 and stored at index slot + 2
  // = 11 as 100 + result kind = 102; the knock-out test shows count 0 going to index 2 in the same
  // way.
  g_RoundWinner = 1;
  g_RoundResultKind = 2;
  RoundMarks(1)[0] = 12;
  AddRoundMarks();
  EXPECT_EQ(RoundMarks(1)[0], 13);
  EXPECT_EQ(RoundMarks(1)[11], 102);
  ASSERT_EQ(rec.marks.size(), 1u);
  EXPECT_EQ(rec.marks[0].p2, 1);
  EXPECT_EQ(rec.marks[0].p3, 9);
  // Settling takes away the 100, leaving the kind: 102 becomes 2. A second settle leaves it
  // unchanged.
  SettleSideMarks(1);
  EXPECT_EQ(RoundMarks(1)[11], 2);
  SettleSideMarks(1);
  EXPECT_EQ(RoundMarks(1)[11], 2);  // settled marks stay
  // Training gives no marks.
  g_GameModeFlags = MODE_TRAINING;
  AddRoundMarks();
  EXPECT_EQ(RoundMarks(1)[0], 13);
}

// These cases fix the table's values as they stand: counts of 0 or below give 0, and 20000 hits
// give 9999.
TEST(RoundBonus, ComboBonusKeptAsTheTableReads) {
  const struct {
    int32_t hits, bonus;
  } cases[] = {{-3, 0},   {0, 0},    {1, 666},   {2, 100},     {4, 201},
               {89, 769}, {90, 891}, {150, 951}, {20000, 9999}};
  for (const auto& c : cases) EXPECT_EQ(ComboBonus(c.hits), c.bonus) << c.hits;
}

// The bonus falls from 1000 at 0 to 250 at 3000 and is 1 from 5999 upward. A negative time gives
// 1000, as 0 does.
TEST(RoundBonus, TimeBonusHoldsGToZeroToOne) {
  const struct {
    int32_t elapsed, bonus;
  } cases[] = {{0, 1000}, {3000, 250}, {5999, 1},      {6000, 1},
               {6001, 1}, {12000, 1},  {INT32_MAX, 1}, {-600, 1000}};
  for (const auto& c : cases) EXPECT_EQ(TimeBonus(c.elapsed), c.bonus) << c.elapsed;
}

// The bonus is filled only when side 0 wins in mode 0x10 or 0x30 outside the final round (word
// 255). Otherwise every entry stays 0 and the function returns 0.
TEST_F(RoundFlowTest, RoundBonusOnlyForTheMainSideInArcadeOrTeam) {
  const struct {
    int32_t mode;
    uint8_t winner;
    int32_t finalRound;
    int filled;
  } cases[] = {{0x10, 0, 0, 1}, {0x30, 0, 0, 1}, {0x10, 1, 0, 0}, {0x1, 0, 0, 0}, {0x10, 0, 255, 0}};
  for (const auto& c : cases) {
    g_GameModeFlags = c.mode;
    g_RoundWinner = c.winner;
    g_FinalRound = c.finalRound;
    g_FightTime = 3000;
    g_SideStatus[0].bestCombo = 90;
    g_StoryBattleRoutes[0].stageIndex = 7;
    P(0).life = g_MaxLife;
    EXPECT_EQ(ComputeRoundBonus(), c.filled);
    if (c.filled) {
      // Entry 0 depends on life: 600 at full life and 300 at half life, as checked below.
      EXPECT_EQ(g_RoundBonus[0], 600);
      EXPECT_EQ(g_RoundBonus[1], 300);  // (7 / 2 + 3) x 50
      // 250 is TimeBonus(3000) and 891 is ComboBonus(90), matching the tables above.
      EXPECT_EQ(g_RoundBonus[2], 250);
      EXPECT_EQ(g_RoundBonus[3], 891);
      EXPECT_EQ(g_RoundBonus[4], 2041);
    } else {
      for (int32_t b : g_RoundBonus) EXPECT_EQ(b, 0);
    }
  }
  // Half life, no perfect bonus; the stage index caps the perfect bonus at 13 x 50.
  g_GameModeFlags = 0x10;
  g_RoundWinner = 0;
  g_FinalRound = 0;
  P(0).life = g_MaxLife / 2;
  ComputeRoundBonus();
  EXPECT_EQ(g_RoundBonus[0], 300);
  EXPECT_EQ(g_RoundBonus[1], 0);
  P(0).life = g_MaxLife;
  g_StoryBattleRoutes[0].stageIndex = 40;
  ComputeRoundBonus();
  // Stage index 40 would give (40 / 2 + 3) x 50 = 1150, but the bonus is capped at 13 x 50 = 650.
  EXPECT_EQ(g_RoundBonus[1], 650);
  // Resets the fight time so that later tests do not inherit 3000.
  g_FightTime = 0;
}

TEST_F(RoundFlowTest, MatchDecidedByMatchPointAndTheFinalRound) {
  const struct {
    int side;
    int mp;
    int32_t finalRound;
    int result;
  } cases[] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {1, 0, 255, 1}, {255, 0, 0, 0}, {255, 1, 255, -1}, {255, 0, 1, 0}};
  for (const auto& c : cases) {
    g_BattleState[BattleStateIndex::kMatchPoint0] = c.mp;
    g_BattleState[BattleStateIndex::kMatchPoint0 + 1] = c.mp;
    g_FinalRound = c.finalRound;
    // Both sides' match-point words are set together, so each case differs only in the side asked
    // about and the final round.
    EXPECT_EQ(MatchDecidedBy(c.side), c.result) << c.side << " " << c.mp << " " << c.finalRound;
  }
}

// ---- drawing, seams and the state hash ----

GrpDrawList* g_FlashList = nullptr;

TEST_F(RoundFlowTest, ScreenFlashColours) {
  GrpDrawList list;
  // DrawScreenFlash takes this list through the draw seam, whose lambda reads it from g_FlashList
  // because it captures nothing.
  CreateDrawList(&list, 1600, 8);
  g_FlashList = &list;
  g_BattleDrawSeams.DrawList = [] { return g_FlashList; };
  const struct {
    const char* name;
    int32_t mode, alpha;
    int drawn;
    uint32_t colour;
  } cases[] = {
      {"nothing at alpha 0", 1, 0, 0, 0},
      {"black", 1, 100, 1, 0x64000000u},
      {"white", 2, 100, 1, 0x64FFFFFFu},
      {"pulse rising: twice the alpha", 100, 100, 1, 0xC8FFFFFFu},
      {"pulse falling past 255", 100, 200, 1, 0x6FFFFFFFu},
      {"pulse at the end", 100, 255, 1, 0x01FFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDrawList(&list);
    g_ScreenFlashMode = c.mode;
    g_ScreenFlashAlpha = c.alpha;
    DrawScreenFlash();
    int drawn = 0;
    // Walks the commands queued in slot 1022 until the chain reaches its head node.
    for (GrpDrawCommand* q = list.slots[1022].next; q && q->kind != kDrawKindHead; q = q->next) {
      ++drawn;
      EXPECT_EQ(q->v[0].diffuse, c.colour);
      EXPECT_EQ(q->v[3].diffuse, c.colour);
      // Corners 0 and 3 are 640 by 480 apart, so the flash covers the whole 640x480 screen.
      EXPECT_FLOAT_EQ(q->v[3].x - q->v[0].x, 640.0f);
      EXPECT_FLOAT_EQ(q->v[3].y - q->v[0].y, 480.0f);
    }
    EXPECT_EQ(drawn, c.drawn);
  }
  // A headless run queues nothing.
  ResetDrawList(&list);
  // With submission off, the flash queues nothing, though the draw list is still set.
  g_BattleDrawSubmit = false;
  DrawScreenFlash();
  EXPECT_EQ(list.slots[1022].next == nullptr || list.slots[1022].next->kind == kDrawKindHead, true);
  g_BattleDrawSubmit = true;
  // Clears the seam before the list is destroyed, so no later draw can reach the freed list.
  g_BattleDrawSeams.DrawList = nullptr;
  DestroyDrawList(&list);
}

int g_OtherWordsCleared = 0;

TEST_F(RoundFlowTest, InstalledSeamsAndTheChainedRoundWords) {
  // Another module's round words were installed first: both are cleared, once each, however often
  // the rules are installed.
  g_OtherWordsCleared = 0;
  // Registered before the round flow's seams are installed. Installing twice still runs each reset
  // once, so the counter reads 1.
  AddRoundWordsReset([] { ++g_OtherWordsCleared; });
  InstallRoundFlowSeams();
  InstallRoundFlowSeams();
  g_RoundFade = 0.5f;
  g_SkipLatched = 1;
  g_RoundFlowWords.wipeStep = 7;
  BattleSeamResetRoundFlowWords();
  EXPECT_EQ(g_OtherWordsCleared, 1);
  EXPECT_EQ(g_RoundFade, 0.0f);
  EXPECT_EQ(g_SkipLatched, 0);
  EXPECT_EQ(g_RoundFlowWords.wipeStep, 0);

  EXPECT_EQ(g_BattleSeams.RoundFlow, &RoundFlow);
  EXPECT_EQ(g_BattleSeams.JudgeRound, &JudgeRound);
  EXPECT_EQ(g_BattleSeams.DrawScreenFlash, &DrawScreenFlash);
  // A round-end mark: a mark of the side still new.
  EXPECT_EQ(HasRoundEndMark(1), 0);
  RoundMarks(1)[0] = 1;
  RoundMarks(1)[2] = 102;
  EXPECT_EQ(HasRoundEndMark(1), 1);
  EXPECT_EQ(HasRoundEndMark(0), 0);
  SettleRoundMarks();
  EXPECT_EQ(HasRoundEndMark(1), 0);
  EXPECT_EQ(HasRoundEndMark(255), 0);
  // Any dim value above 0 counts as dimmed; 0.05 is enough.
  g_DimValue = 0.0f;
  EXPECT_EQ(BattleSeamIsScreenDimmed(), 0);
  g_DimValue = 0.05f;
  EXPECT_EQ(BattleSeamIsScreenDimmed(), 1);
}

TEST_F(RoundFlowTest, StateHashCoversTheRoundAndJudgeWords) {
  const struct {
    const char* name;
    void (*change)();
  } cases[] = {
      {"round timer", [] { g_RoundTimer += 1; }},
      {"round winner", [] { g_RoundWinner = 1; }},
      {"result kind", [] { g_RoundResultKind = 2; }},
      {"match outcome", [] { g_MatchOutcome = 3; }},
      {"round restart", [] { g_RoundRestart = 255; }},
      {"judge abort", [] { g_JudgeAbort = 1; }},
      {"skip latch", [] { g_SkipLatched = 1; }},
      {"bonus", [] { g_RoundBonus[3] = 5; }},
      {"flash", [] { g_ScreenFlashAlpha = 8; }},
      {"dim", [] { g_DimValue = 0.5f; }},
      {"fade", [] { g_RoundFade = 0.025f; }},
      {"attract demo", [] { g_AttractDemo = 1; }},
      {"winner call", [] { g_WinnerCallInfo.scores[4] = 9; }},
      {"match winner", [] { g_MatchWinnerSide = 1; }},
      {"perfect wins", [] { g_MatchPerfectWins = 1; }},
      {"wipe step", [] { g_RoundFlowWords.wipeStep = 3; }},
      {"pose wait", [] { g_RoundFlowWords.judgeWait = 3; }},
      {"timer speed", [] { g_TimerSpeed = 4; }},
      {"stage byte", [] { g_MatchStageByte = 7; }},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh SetUp, so the only difference between the two hashes is the
    // word that the case changes.
    SetUp();
    const uint64_t before = BattleStateHash();
    c.change();
    EXPECT_NE(BattleStateHash(), before) << c.name;
    TearDown();
  }
  g_TimerSpeed = 0;
  g_MatchStageByte = 0;
}

// ---- training, online and the skip ----

int g_TrainingPauses = 0;

TEST_F(RoundFlowTest, TrainingRoundEndsInTheTrainingPauseWithoutMarks) {
  g_GameModeFlags = MODE_TRAINING;
  g_TrainingPauses = 0;
  // The seam counts the calls; the test asks only for at least one.
  g_BattleSeams.ToggleTrainingPause = [] { ++g_TrainingPauses; };
  g_BattlePhase = 255;
  g_CommandLock = 0;
  KnockOut(1);
  // The restart word stays 0 in training, so the helper runs the full 600 frames and ends in state
  // 254.
  const std::vector<int> seq = RunJudge(600);
  EXPECT_EQ(seq, (std::vector<int>{0, 199, 2, 4, 150, 254}));
  EXPECT_GE(g_TrainingPauses, 1);
  EXPECT_EQ(RoundMarks(0)[0], 0);
  EXPECT_TRUE(rec.marks.empty());
  // In training the round gets no winner (255), and no mark is added or spawned.
  EXPECT_EQ(g_RoundWinner, 255);
  EXPECT_EQ(g_RoundRestart, 0);
}

TEST_F(RoundFlowTest, OnlineWaitsOnTheConfirmationLatches) {
  CAppJoystick joy;
  CAppJoystick* previous = g_AppJoystick;
  g_AppJoystick = &joy;
  // With a net match active, the flow waits in phase 50 after the intros.
  g_BattleSeams.IsNetMatchActive = [] { return 1; };
  // The intros over, both players confirm before the fight.
  std::vector<int> seq = {g_BattlePhase};
  for (int f = 0; f < 100; ++f) {
    RoundFlow();
    if (g_BattlePhase != seq.back()) seq.push_back(g_BattlePhase);
  }
  EXPECT_EQ(seq, (std::vector<int>{0, 1, 50}));
  // The flow asks for confirmation by setting bits 0x101 in the request word.
  EXPECT_EQ(joy.requestWord & 0x101u, 0x101u);
  // Phase 2 needs both latch words at 0x101; moving on clears latch 0.
  joy.latchWords[0] = 0x101;  // one player alone does not start it
  RoundFlow();
  EXPECT_EQ(g_BattlePhase, 50);
  joy.latchWords[1] = 0x101;
  RoundFlow();
  EXPECT_EQ(g_BattlePhase, 2);
  EXPECT_EQ(joy.latchWords[0], 0u);
  // After the poses the judge waits for latch 0x401.
  g_BattlePhase = 255;
  g_CommandLock = 0;
  KnockOut(1);
  const std::vector<int> judged = RunJudge(300);
  EXPECT_EQ(judged.back(), 50);
  EXPECT_EQ(joy.requestWord & 0x401u, 0x401u);
  joy.latchWords[0] = joy.latchWords[1] = 0x401;
  JudgeRound();
  EXPECT_EQ(g_JudgeState, 250);
  g_AppJoystick = previous;
}

// Online, the judge tells the round's end to the tally seam: the winner, whether it kept full
// life, the finish kind (0 for a time-out). Offline it says nothing, so an offline battle runs
// exactly as before.
TEST_F(RoundFlowTest, OnlineRoundEndGoesToTheTallySeam) {
  // The offline pass uses the fixture's own setup; the online pass rebuilds it so that nothing
  // carries over from the first pass.
  for (const bool online : {false, true}) {
    SCOPED_TRACE(online);
    if (online) {
      TearDown();
      SetUp();
    }
    // Static so that the captureless seam lambda can reach it; cleared for each pass.
    static std::vector<std::array<int, 3>> notes;
    notes.clear();
    CAppJoystick joy;
    CAppJoystick* previous = g_AppJoystick;
    g_AppJoystick = &joy;
    g_BattleSeams.NoteNetRoundResult = [](int w, int full, int kind) { notes.push_back({w, full, kind}); };
    // The unary plus turns each lambda into a function pointer, so both branches of the
    // conditional have the same type.
    g_BattleSeams.IsNetMatchActive = online ? +[] { return 1; } : +[] { return 0; };
    g_BattlePhase = 255;
    g_CommandLock = 0;
    g_LastFinishKind = 20;
    KnockOut(1, 20);
    RunJudge(300);
    g_AppJoystick = previous;
    if (online)
      EXPECT_EQ(notes, (std::vector<std::array<int, 3>>{{0, 1, 20}}));
    else
      EXPECT_TRUE(notes.empty());
  }
}

TEST_F(RoundFlowTest, PressAfterTheDecisionSkipsTheWaits) {
  CAppJoystick joy;
  CAppJoystick* previous = g_AppJoystick;
  g_AppJoystick = &joy;
  g_BattlePhase = 255;
  g_CommandLock = 0;
  g_RoundFade = 1.0f;
  // Undecided: a press latches nothing.
  joy.menuBank[0].button[0] = PadState::kPressed | PadState::kHeld;
  // Before the judge decides, a press latches nothing.
  RoundFlow();
  EXPECT_EQ(g_SkipLatched, 0);
  // Puts the judge by hand in state 251, with 30 frames still on its timer.
  g_JudgeState = 251;
  g_JudgeTimer = 30;
  JudgeRound();
  EXPECT_EQ(g_JudgeState, 251);  // the timer holds it
  RoundFlow();
  // Now that the round is decided, the same held press latches the skip, and the next JudgeRound
  // leaves 251 despite the timer.
  EXPECT_EQ(g_SkipLatched, 1);
  JudgeRound();
  EXPECT_EQ(g_JudgeState, 252);
  g_AppJoystick = previous;
}

// A watched match runs ahead on a press of the main side: CPU against CPU, and a replay playing
// (whose live pads reach neither the characters nor the judge). A press of the other side, a
// match the players fight or record, a training dummy's playback and a paused frame ask nothing.
TEST_F(RoundFlowTest, MainSidePressInAWatchedMatchAsksTheHudToSkip) {
  const struct {
    const char* name;
    int32_t mode;
    int replayMode;
    uint8_t mainSide;
    int pad;
    uint8_t paused;
    int skips;
  } cases[] = {
      {"CPU against CPU", MODE_CPU_VS_CPU, 0, 0, 0, 0, 1},
      {"CPU against CPU, main side 2P", MODE_CPU_VS_CPU, 0, 1, 1, 0, 1},
      {"CPU against CPU, the other side", MODE_CPU_VS_CPU, 0, 0, 1, 0, 0},
      {"CPU against CPU, paused", MODE_CPU_VS_CPU, 0, 0, 0, 1, 0},
      {"a replay playing", MODE_VS_PLAYER, 2, 0, 0, 0, 1},
      {"a replay recording", MODE_VS_PLAYER, 1, 0, 0, 0, 0},
      {"versus, no replay", MODE_VS_PLAYER, 0, 0, 0, 0, 0},
      {"arcade", MODE_ARCADE, 0, 0, 0, 0, 0},
      {"training, a dummy playing", MODE_TRAINING, 2, 0, 0, 0, 0},
  };
  CAppJoystick* previous = g_AppJoystick;
  const int32_t mode = g_GameModeFlags;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAppJoystick joy;
    g_AppJoystick = &joy;
    g_GameModeFlags = c.mode;
    rec.replayMode = c.replayMode;
    rec.hudSkips = 0;
    // The main side picks which pad counts. In the "the other side" case pad 1 is pressed while
    // the main side is 0, so no skip is asked.
    g_MainSide = c.mainSide;
    g_Paused = c.paused;
    g_BattlePhase = 255;
    g_CommandLock = 0;
    g_RoundFade = 1.0f;
    // A step with nothing pressed first shows that the count starts at 0.
    RoundFlow();  // nothing pressed
    EXPECT_EQ(rec.hudSkips, 0);
    joy.menuBank[c.pad].button[3] = PadState::kPressed | PadState::kHeld;
    RoundFlow();
    EXPECT_EQ(rec.hudSkips, c.skips);
    // Held alone is not a new press, so the count stays the same.
    joy.menuBank[c.pad].button[3] = PadState::kHeld;  // held on: no new press
    RoundFlow();
    EXPECT_EQ(rec.hudSkips, c.skips);
    // A HUD skip request never latches the judge's skip.
    EXPECT_EQ(g_SkipLatched, 0);
  }
  // Restores the pause, the main side, the mode and the joystick, which every case changes.
  g_Paused = 0;
  g_MainSide = 0;
  g_GameModeFlags = mode;
  g_AppJoystick = previous;
}

}  // namespace
