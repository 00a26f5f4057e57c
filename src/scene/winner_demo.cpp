// The winner demo scene: entry, the kind of demo, the match's bookkeeping, the step machine and
// the ways out of it.
#include "scene/winner_demo.h"

#include <algorithm>

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Han6Draw/han6_texture_cache.h"
#include "Replay/replay_controller.h"
#include "Sound/soundproc.h"
#include "app/input/app_joystick.h"
#include "app/save_data.h"
#include "battle/battle_records.h"
#include "battle/battle_sound.h"
#include "battle/chara_loader.h"
#include "battle/command_input.h"
#include "battle/game_mode.h"
#include "battle/particle_pool.h"
#include "battle/round_flow.h"
#include "battle/story_routes.h"
#include "directnet/direct_close.h"
#include "directnet/direct_net_state.h"
#include "scene/battle_hud.h"
#include "scene/continue_screen.h"
#include "scene/credits.h"
#include "scene/game_modes.h"
#include "scene/name_entry.h"
#include "scene/new_challenger.h"
#include "scene/online_match.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_battle.h"
#include "scene/stage_bg.h"
#include "scene/story_scene.h"
#include "scene/vs_result_menu.h"
#include "scene/win_quotes.h"
#include "scene/winner_screen.h"

// The pending additions to the play data. Init zeroes them on entry, SetPlayCountIncrements and
// ChooseKind fill them, and UpdatePlayStatistics applies them.
PlayCountIncrements g_PlayCountIncrements;
// The arcade hooks are filled by InstallWinnerDemo. Every call site checks an entry for null
// first, so a missing hook falls back to a default result.
WinnerDemoArcadeCalls g_WinnerDemoArcadeCalls;

namespace {

// Once the quote text is done and no voice sounds, the winner screen goes on by itself after this
// many frames, even without a press.
constexpr int kProceedAfterTextFrames = 300;
// For this many frames after a step resets `frames`, the winner screen takes no press and does not
// time out.
constexpr int kInputDelayFrames = 30;
// The fade alpha is `frames * 255 / 30`. For example, frame 15 gives 127, and frame 30 ends the
// fade at 255.
constexpr int kFadeFrames = 30;

// These are the modes that SettleVersusResult settles and LeaveVersus leaves.
bool IsVersusMode() {
  return g_GameModeFlags == MODE_VS_PLAYER || g_GameModeFlags == MODE_VS_CPU ||
         g_GameModeFlags == MODE_CPU_VS_CPU;
}
// Either the tag-battle bit or the four-player bit selects the network way of choosing the quote.
bool IsNetworkModeWord() { return (g_GameModeFlags & (kTagBattleFlag | kFourPlayerFlag)) != 0; }
// This is false while there is no game data.
bool ConfigModeOne() { return g_GameData && g_GameData->ConfigMode == 1; }
// This may be null; every caller checks it.
StoryBattleRoute* MainRoute() { return StoryBattleRouteOfSide(g_MainSide); }

// Each credit row gets the same join mode.
void SetJoinModes(int mode) {
  for (CreditPlayer& p : g_CreditState.players) p.joinMode = mode;
}

// The sum clamps at UINT32_MAX. For example, `a = UINT32_MAX - 1` with `b = 5` gives UINT32_MAX,
// not a wrapped value.
uint32_t SaturatingAdd(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// An online match: the online mode active with neither standby search running.
bool OnlineMatchRuns() { return GetOnlineModeManager().IsNetMatchActive(); }

void StopWinnerSounds() {
  StopBgm();
  FreeBgm();
}

}  // namespace

// A function-local static: it is built on the first call and shared by every caller.
CSceneWinnerDemo& GetWinnerDemo() {
  static CSceneWinnerDemo scene;
  return scene;
}

// Reason 0 is a versus game over, 1 a versus game over in config mode 1, 2 clears everything, and
// 3 is a continue or arcade game over. Any other reason leaves the increments as they are. Any
// side other than 1 counts as side 0.
void SetPlayCountIncrements(int side, int reason) {
  PlayCountIncrements& p = g_PlayCountIncrements;
  const int s = side == 1 ? 1 : 0;
  switch (reason) {
    case 0:
      p.count1 = ConfigModeOne() ? 1 : 2;
      p.count2 = 1;
      p.sideFlag[s] = 1;
      p.modeFlag = 1;
      break;
    case 1:
      p.count1 = 1;
      p.count2 = 1;
      p.sideFlag[0] = 1;
      p.modeFlag = 1;
      break;
    case 2:
      p.count1 = p.count2 = 0;
      p.sideFlag[0] = p.sideFlag[1] = 0;
      p.modeFlag = 0;
      break;
    case 3:
      p.count1 = 1;
      p.count2 = 0;
      p.sideFlag[g_MainSide & 1] = 1;
      p.modeFlag = 0;
      break;
    default:
      break;
  }
}

// Does nothing without play data. The increments are not cleared here, so each call adds them
// again.
void UpdatePlayStatistics() {
  PlayData* d = g_PlayData;
  if (!d) return;
  PlayCountIncrements& p = g_PlayCountIncrements;
  bool changed = false;
  // When either side flag is set, the play timer's seconds are added and the timers stop. They
  // restart only when a continue was taken.
  if (p.sideFlag[0] || p.sideFlag[1]) {
    d->playSeconds = SaturatingAdd(d->playSeconds, g_PlayTimers[kPlayTimer].ElapsedSeconds());
    StopPlayTimers();
    if (GetWinnerDemo().continued) StartPlayTimers(1);
    changed = true;
  }
  // The mode's total timer is added, then reset, so the next settlement counts only new seconds.
  if (p.modeFlag) {
    d->modePlaySeconds = SaturatingAdd(d->modePlaySeconds, g_PlayTimers[kModeTotalTimer].ElapsedSeconds());
    g_PlayTimers[kModeTotalTimer].Reset();
    changed = true;
  }
  // Each count adds one at a time through SaturatingAdd, so the counters stop at UINT32_MAX.
  for (int i = 0; i < p.count1; ++i) d->playCount = SaturatingAdd(d->playCount, 1);
  for (int i = 0; i < p.count2; ++i) d->modePlayCount = SaturatingAdd(d->modePlayCount, 1);
  if (p.count1 || p.count2) changed = true;
  // The save is written only when some value was touched.
  if (changed) SavePlayData();
}

// The scene owns its default windows; `windows_` points at them until a caller supplies others.
CSceneWinnerDemo::CSceneWinnerDemo() : ownWindows_(std::make_unique<NetVSMessageWindows>()) {
  windows_ = ownWindows_.get();
  // The game's handler closes a direct match's connection; with none open it starts nothing.
  close_ = &net::DefaultDirectSessionCloseEx();
}

CSceneWinnerDemo::~CSceneWinnerDemo() = default;

// Passing null puts the scene's own windows back.
void CSceneWinnerDemo::SetMessageWindows(NetVSMessageWindows* windows) {
  windows_ = windows != nullptr ? windows : ownWindows_.get();
}

void CSceneWinnerDemo::SetSessionClose(CKillGameSessionClose* close) {
  close_ = close != nullptr ? close : &net::DefaultDirectSessionCloseEx();
}

// The flag makes sure only texts that Init loaded are freed, and never twice.
void CSceneWinnerDemo::FreeNetTexts() {
  if (!netTextsLoaded_) return;
  windows_->FreeKillInfo();
  netTextsLoaded_ = false;
}

void CSceneWinnerDemo::ReturnFromNetMatch() {
  // The sequence's result names where the network menu resumes; other results leave it.
  switch (GetNetMatchResultSeq().Result()) {
    case 1:
      GetOnlineModeManager().SetResumeState(5);  // rank top
      break;
    case 2:
      GetOnlineModeManager().SetResumeState(9);  // player top
      break;
    case 3:
      GetOnlineModeManager().SetResumeState(11);  // player room
      break;
    default:
      break;
  }
  ReturnToNetworkMenu();
}

// With no online match this returns 0 at once. Once results are stored it returns 0 and the frame
// goes on, unless the sequence is done and the room has ended. In that case, as while results are
// pending with the sequence done, it hands back to the network menu and returns 1.
int CSceneWinnerDemo::StepNetMatchResult() {
  if (!OnlineMatchRuns()) return 0;
  CSteamNetSeqMatchResult& seq = GetNetMatchResultSeq();
  seq.Update();
  const bool done = seq.SubState() == CSteamNetSeqMatchResult::kSubStateDone;
  if (seq.ResultsStored() && !(done && seq.RoomEnded())) return 0;
  if (done) ReturnFromNetMatch();
  return 1;
}

// `keepRunning` is ignored; this always returns 1.
int CSceneWinnerDemo::Process(int keepRunning) {
  (void)keepRunning;
  // `g_SceneEnter` marks the entering frame, and Init clears it, so Init runs once per entry.
  if (g_SceneEnter) Init();
  Execute();
  return 1;
}

void CSceneWinnerDemo::Init() {
  ReseedNetMatchRandom();
  if (g_AppJoystick) g_AppJoystick->ClearAll();
  choiceOverride = -1;
  closeState = 0;
  g_VsResultSavedName.clear();
  windows_->Reset();
  // Texts from an earlier entry are freed before the texts for a network match are loaded again.
  FreeNetTexts();
  if (g_NetworkMatch != 0) {
    windows_->LoadKillInfo();
    netTextsLoaded_ = true;
  }
  close_->Reset();
  const StoryBattleRoute* main = MainRoute();
  extraRouteMarker = main && main->extraRoute == 1 ? 1 : 0;
  frames = 0;
  continued = 0;
  // The mode word is captured before SettleVersusResult may switch a challenger match back to
  // arcade.
  g_PlayCountIncrements = PlayCountIncrements{};
  g_PlayCountIncrements.modeWord = g_GameModeFlags;
  ApplySoundVolumes();
  winnerCharacter = g_WinnerCharacter;
  record = WinnerScreenRecord{};
  step = kStepShowWinner;
  voiceState = 0;
  challengerMatchDone = 0;
  afterTextFrames = 0;
  gameOver = 0;
  // ChooseKind may replace the step set above, with the result menu for a draw or the game over
  // for a complete route, so it must come after.
  ChooseKind();
  // A complete route shows no winner screen.
  if (kind != kWinnerRouteComplete) {
    WinnerScreenState& s = GetWinnerScreen();
    // In versus the label follows the winner. Otherwise it names the winner only when the main
    // side won, and 2 when it lost.
    if (IsVersusMode())
      s.labelSide = g_MatchWinnerSide;
    else
      s.labelSide = g_MatchWinnerSide == g_MainSide ? g_MatchWinnerSide : 2;
    s.character = g_WinnerCharacter;
    // 1 loads the winner screen for a local draw.
    LoadWinnerScreen(kind == kWinnerVersusDraw ? 1 : 0);
  }
  GetWinnerScreen().quoteFrames = 0;
  frames = 0;
  ClearObjectPool();
  ClearParticlePool();
  fadeColour = 0;
  fadeAlpha = 0;
  inputGate = 1;
  // 255 marks a match with no winner, and such a match is not settled.
  if (g_MatchWinnerSide != 255) SettleMatchResult();
  DeleteVsResultMenu();
  CreateVsResultMenu(closeState != 0);
  // Each entry restarts the online after-match sequence.
  if (OnlineMatchRuns()) GetNetMatchResultSeq().Reset();
  g_SceneEnter = 0;
  Reset();
}

// Three cases: a local versus draw goes to the menu; a route that is absent, unfinished or without
// stages shows the quote; and a route whose stageIndex has reached stageCount goes to the game
// over.
void CSceneWinnerDemo::ChooseKind() {
  StoryBattleRoute* main = MainRoute();
  if (g_GameModeFlags == MODE_VS_PLAYER && !g_ChallengeState && g_MatchWinnerSide == 255) {
    kind = kWinnerVersusDraw;
    step = kStepResultMenu;  // a local draw goes straight to the menu
    return;
  }
  // For example, stageIndex 3 of 8 shows a quote, while stageIndex 8 of 8 falls through to the
  // game over.
  if (!main || main->stageIndex < main->stageCount || main->stageCount == 0) {
    kind = kWinnerWithQuote;
    LoadWinQuotes(g_WinnerCharacter);
    int d;
    if (IsNetworkModeWord()) {
      quoteIndex = ChooseWinQuote(nullptr);
      // A network quote is chosen without a side; the kind code is 3 when side 1 won and 2
      // otherwise.
      d = g_MatchWinnerSide == 1 ? 3 : 2;
    } else {
      const bool cpuMode = g_GameModeFlags == MODE_ARCADE || g_GameModeFlags == MODE_VS_CPU ||
                           g_GameModeFlags == MODE_CPU_VS_CPU;
      // For example, in arcade with main side 0 and winner side 1, d is 4. With no CPU involved, d
      // is the winner's side.
      d = cpuMode && g_MatchWinnerSide != g_MainSide ? 4 : g_MatchWinnerSide == 0 ? 0 : 1;
      quoteIndex = ChooseWinQuoteForSide(d);
    }
    record.kindCode = d;
    // With an empty table the quote is null, so the picture is 0 and the voice and text are empty.
    // A non-empty table is indexed by `quoteIndex` unchecked.
    const WinQuote* q = g_WinQuoteTable.count > 0 ? &g_WinQuoteTable.entries[quoteIndex] : nullptr;
    WinnerScreenState& s = GetWinnerScreen();
    s.picture = q ? q->picture : 0;
    s.voice = q ? q->voice : "";
    record.pictureWinner = s.picture;
    MakeWinQuoteText(q ? q->text : "");
    return;
  }
  // The route was complete on entry: straight to the game over.
  if (g_WinnerDemoArcadeCalls.resetContinueScreen) g_WinnerDemoArcadeCalls.resetContinueScreen();
  if (g_WinnerDemoArcadeCalls.setContinueState) g_WinnerDemoArcadeCalls.setContinueState(2);
  kind = kWinnerRouteComplete;
  step = kStepGameOver;
  PlayCountIncrements& p = g_PlayCountIncrements;
  // A challenger match that ends the route counts both sides, with count1 at 2.
  if (g_ChallengeState) {
    p.count1 = 2;
    p.count2 = 1;
    p.sideFlag[0] = p.sideFlag[1] = 1;
    p.modeFlag = 1;
  } else {
    p.count1 = 1;
    p.count2 = 0;
    p.sideFlag[g_MainSide & 1] = 1;
    p.modeFlag = 0;
  }
  // Credit rows are reset only when not in a direct netplay match.
  if (!IsDirectNetMatch()) {
    for (CreditPlayer& c : g_CreditState.players) {
      c.joined = 0;
      c.continueState = 1;
      c.continueTimer = 1;
      c.playTimeOpen = 0;
      c.joinMode = 1;
    }
  }
}

void CSceneWinnerDemo::SettleMatchResult() {
  if (IsVersusMode())
    SettleVersusResult();
  else if (g_GameModeFlags == MODE_ARCADE)
    SettleArcadeResult();
  // A game over gives every credit row join mode 1, except during the attract demo.
  if (gameOver && g_AttractDemo == 0) SetJoinModes(1);
}

// If the winner's challenger count comes back 0, the match is a game over with reason 0. Otherwise
// config mode 1 still ends it with reason 1.
void CSceneWinnerDemo::SettleVersusResult() {
  if (g_MatchWinnerSide != 255) {
    if (CountChallengerMatch(g_MatchWinnerSide) == 0) {
      gameOver = 1;
      SetPlayCountIncrements(g_MatchWinnerSide, 0);
    } else if (ConfigModeOne()) {
      gameOver = 1;
      SetPlayCountIncrements(g_MatchWinnerSide, 1);
    }
  }
  // The rest settles only a new challenger's match.
  if (!g_ChallengeState) return;
  // A new challenger's match inside arcade: count it for both characters and go back to arcade.
  if (PlayData* d = g_PlayData) {
    for (int side = 0; side < 2; ++side) {
      const int r = CharacterRecordIndex(g_PlayerSelections[side].character);
      // Characters without a record index are skipped; the counter stops just below INT32_MAX.
      if (r >= 0 && d->characters[r].counters[1] < INT32_MAX) ++d->characters[r].counters[1];
    }
  }
  // A draw (255) records no winner against loser.
  if (g_MatchWinnerSide != 255)
    CountMatchResultByCharacter(g_PlayerSelections[g_MatchWinnerSide & 1].character,
                                g_PlayerSelections[(g_MatchWinnerSide & 1) ^ 1].character);
  // Without a game over, the winner stays in the arcade and the loser's credit row is reset.
  if (!gameOver) KeepChallengeWinner();
  challengerMatchDone = 1;
  SetJoinModes(0);
  g_GameModeFlags = MODE_ARCADE;
  g_ChallengeState = 0;
  g_MainSideLost = 0;
  // The loser's route drops its challenger count.
  if (StoryBattleRoute* loser = StoryBattleRouteOfSide((g_MatchWinnerSide & 1) ^ 1))
    loser->progress[kRouteChallengerCount] = 0;
}

// The loser's row waits with timer 599. A winning challenger becomes the main side. If the main
// side won on the extra route, its stage advances here, which is why AdvanceArcadeRoute skips the
// increment after a challenger match.
void CSceneWinnerDemo::KeepChallengeWinner() {
  CreditPlayer& loser = g_CreditState.players[(g_MatchWinnerSide & 1) ^ 1];
  loser.joined = 0;
  loser.continueState = 1;
  loser.playTimeOpen = 1;
  loser.continueTimer = 599;
  if (g_MatchWinnerSide != g_MainSide) {
    g_MainSide = g_MatchWinnerSide;
  } else if (StoryBattleRoute* r = MainRoute(); r && r->extraRoute == 1) {
    ++r->stageIndex;
  }
}

void CSceneWinnerDemo::SettleArcadeResult() {
  StoryBattleRoute* r = MainRoute();
  if (!r) return;
  const bool extra = r->extraRoute != 0;
  // When the main side wins, or on the extra route, its rounds are added. Join mode 1 comes on the
  // last stage: for example, stageIndex 7 of 8 gives 7 + 1 >= 8.
  if (g_MatchWinnerSide == g_MainSide || extra) {
    r->progress[kRouteWonRounds] += g_SideStatus[g_MainSide & 1].roundsWon;
    SetJoinModes(r->stageCount > 0 && r->stageIndex + 1 >= r->stageCount ? 1 : 0);
  } else {
    SetJoinModes(2);  // only the main side may continue
  }
}

void CSceneWinnerDemo::Update() {
  // A false poll ends the frame before anything is counted or drawn.
  if (!PollSceneInput()) return;
  // The frames spent waiting for the after-match sequence are not counted: the 30 frames of held-back
  // input belong to the screen the player sees once the results are stored.
  if (StepNetMatchResult()) return;
  ++frames;
  // A complete route and a draw ignore `inputGate`.
  int gate = (kind == kWinnerRouteComplete || kind == kWinnerVersusDraw) ? 1 : inputGate;
  const int textDone = UpdateDrawWinnerScreen(kind, inputGate);
  if (!textDone && g_ReplayController.mode == kReplayOff) {
    // While the text still runs outside replay, a finished challenger match or a lost main side
    // shuts input out.
    if (challengerMatchDone || g_MainSideLost) gate = 0;
  }
  const bool voiceSounding =
      IsVoiceStreamBusy() || (g_SeSlots[kVoiceSlot] && g_SeSlots[kVoiceSlot]->IsPlaying());
  // The count grows only on silent frames after the text is done, and proceeding needs more than
  // 300 of them.
  if (!voiceSounding && textDone) ++afterTextFrames;
  int direction = 0;
  uint32_t pressed = 0;
  if (gate) {
    // Replay playback and config mode 1 read every player through the joystick; otherwise only
    // human players are read.
    if (g_ReplayController.mode == kReplayPlay || ConfigModeOne()) {
      if (g_AppJoystick) g_AppJoystick->GetAllPlayersMenuInput(&direction, &pressed, nullptr, 0);
    } else {
      ReadHumanPlayersInput(&direction, &pressed, nullptr);
    }
  }
  // Statistics are applied only on the frame a step reports that a play ended.
  if (RunStep(direction, pressed, gate)) UpdatePlayStatistics();
  {
    // The filter mode is swapped only around the window drawing and then restored.
    const uint8_t filter = g_DrawFilterMode;
    g_DrawFilterMode = 2;  // linear
    windows_->Draw();
    g_DrawFilterMode = filter;
  }
  if (fadeAlpha != 0) {
    // Alpha goes in the high byte and the colour in the low 24 bits. For example, alpha 255 over
    // black gives 0xFF000000.
    const uint32_t c =
        (static_cast<uint32_t>(fadeAlpha) << 24) | (static_cast<uint32_t>(fadeColour) & 0xFFFFFF);
    DrawRect(nullptr, 0, 0, 640, 480, c, c, c, c, 846);
  }
}

int CSceneWinnerDemo::RunStep(int direction, uint32_t pressed, int gate) {
  WinnerDemoArcadeCalls& a = g_WinnerDemoArcadeCalls;
  switch (step) {
    case kStepShowWinner: {
      bool proceed = false;
      // A press or the text timeout counts only once 30 frames have passed.
      if (frames >= kInputDelayFrames)
        proceed = afterTextFrames > kProceedAfterTextFrames || (gate && pressed);
      // Online, proceeding waits here, frame after frame, until the after-match sequence is done.
      if (proceed && OnlineMatchRuns()) {
        // Online the demo fades out once the after-match sequence is done, and waits till then.
        if (GetNetMatchResultSeq().SubState() == CSteamNetSeqMatchResult::kSubStateDone) {
          step = kStepDarkFade;
          frames = 0;
        }
      } else if (proceed) {
        FinishWinnerScreen();
      } else if (CheckChallenger()) {
        step = kStepChallenger;
        if (a.startChallengerScreen) a.startChallengerScreen();
        g_ChallengeState = 1;
        inputGate = 0;
      }
      return 0;
    }
    case kStepResultMenu:
      if (RunVsResultMenu(direction, pressed)) {
        frames = 0;
        step = kStepDarkFade;
      }
      return 0;
    case kStepContinue: {
      // Button 2 sets the high bit and button 0 sets bit 0 of the input word.
      const uint32_t input = (g_AppJoystick && g_AppJoystick->IsMenuButton2Pressed(0) ? 0x80000000u : 0u) |
                             (g_AppJoystick && g_AppJoystick->IsMenuButton0Pressed(0) ? 1u : 0u);
      // The main side is marked as not joined again on every continue frame.
      g_CreditState.players[g_MainSide & 1].joined = 0;
      const int taken = a.updateContinueScreen ? a.updateContinueScreen(input) : 0;
      if (a.drawContinueScreen) a.drawContinueScreen();
      // The count is scaled by 0.6 and clamped to 2..599. For example, 500 gives 300, and 1 gives
      // 2.
      if (a.continueCount)
        g_CreditState.players[g_MainSide & 1].continueTimer =
            std::clamp(static_cast<int>(static_cast<float>(a.continueCount()) * 0.6f), 2, 599);
      if (taken) {
        SavePlayData();
        StopWinnerSounds();
        step = kStepDarkFade;
        frames = 0;
        // Without the hook, the main side is counted.
        SetPlayCountIncrements(a.acceptContinue ? a.acceptContinue() : g_MainSide, 3);
        g_VsResultChoice = kVsCharacterSelect;
        int32_t& count = g_SideStatus[g_MainSide & 1].arcadeTotals[9];
        // The continue total stops at 99.
        if (count < 99) ++count;
        continued = 1;
        // Returning 1 makes Update apply the increments this same frame.
        return 1;
      }
      // Without the hook the state reads 2, so the screen goes straight to the game-over wait.
      const int state = a.continueState ? a.continueState() : 2;
      if (state == 2 || state == 3) {
        step = kStepGameOverWait;
        SetJoinModes(2);
        for (CreditPlayer& c : g_CreditState.players) c.continueTimer = 1;
        SetPlayCountIncrements(g_MainSide, 3);
      }
      return 0;
    }
    // The wait needs state 3, more than 5 seconds and no open name entry. Without hooks the
    // defaults of 3 and 99 pass at once.
    case kStepGameOverWait: {
      if (a.updateContinueScreen) a.updateContinueScreen(0);
      if (a.drawContinueScreen) a.drawContinueScreen();
      const int state = a.continueState ? a.continueState() : 3;
      const float secs = a.continueStateSeconds ? a.continueStateSeconds() : 99.0f;
      if (state != 3 || secs <= 5.0f || (a.nameEntryOpen && a.nameEntryOpen())) return 0;
      SavePlayData();
      for (CreditPlayer& c : g_CreditState.players) c.joined = 0;
      g_AttractMute = 1;
      g_ChallengeState = 0;
      g_RankingFromMenu = 0;
      // The ranking is told to come back to this scene.
      g_RankingReturnScene = SCENE_WINNER_DEMO;
      ChangeScene(SCENE_RANKING);
      return 1;
    }
    // Credits expire once; the wait then takes over on the next frame.
    case kStepGameOver:
      if (IsDirectNetMatch()) {
        if (a.expireMainSideIfRanked) a.expireMainSideIfRanked();
      } else if (a.expireAllCredits) {
        a.expireAllCredits();
      }
      step = kStepGameOverWait;
      return 0;
    case kStepLightFade:
    case kStepDarkFade:
      // The light fade is white and the dark fade is black.
      fadeColour = step == kStepLightFade ? 0xFFFFFF : 0;
      fadeAlpha = std::min(frames * 255 / kFadeFrames, 255);
      if (frames >= kFadeFrames) {
        fadeAlpha = 255;
        step = kStepLeave;
      }
      return 0;
    // This step stays until a scene change takes effect, so it runs again each frame. Modes other
    // than versus and arcade do nothing here.
    case kStepLeave:
      StopWinnerSounds();
      if (IsVersusMode())
        LeaveVersus();
      else if (g_GameModeFlags == MODE_ARCADE)
        LeaveArcade();
      return 0;
    case kStepChallenger:
      if (a.updateChallengerScreen) a.updateChallengerScreen();
      if (a.drawChallengerScreen) a.drawChallengerScreen();
      // After 5 seconds of the challenger screen, character select follows; without the hook that
      // happens at once.
      if ((a.challengerSeconds ? a.challengerSeconds() : 99.0f) > 5.0f) GoToCharacterSelect();
      return 0;
    default:
      return 0;
  }
}

void CSceneWinnerDemo::FinishWinnerScreen() {
  StopWinnerSounds();
  voiceState = 1;
  if (g_GameModeFlags == MODE_ARCADE)
    ContinueArcadeAfterWin();
  else
    step = kStepResultMenu;
}

// A game over goes to the game-over step. A lost main side off the extra route gets the continue
// screen with timer 539. A win advances the route.
void CSceneWinnerDemo::ContinueArcadeAfterWin() {
  WinnerDemoArcadeCalls& a = g_WinnerDemoArcadeCalls;
  StoryBattleRoute* r = MainRoute();
  if (gameOver) {
    if (a.resetContinueScreen) a.resetContinueScreen();
    if (a.setContinueState) a.setContinueState(2);
    step = kStepGameOver;
  } else if (g_MatchWinnerSide != g_MainSide && !(r && r->extraRoute == 1)) {
    step = kStepContinue;
    if (a.resetContinueScreen) a.resetContinueScreen();
    CreditPlayer& c = g_CreditState.players[g_MainSide & 1];
    c.continueState = 2;
    c.playTimeOpen = 0;
    c.continueTimer = 539;
  } else {
    AdvanceArcadeRoute();
  }
}

void CSceneWinnerDemo::AdvanceArcadeRoute() {
  StoryBattleRoute* r = MainRoute();
  // With no route the demo just fades out.
  if (!r) {
    step = kStepDarkFade;
    frames = 0;
    return;
  }
  if (!challengerMatchDone) ++r->stageIndex;
  // For example, stageIndex 7 advanced to 8 of 8 takes the light fade; stages still ahead take the
  // dark fade.
  step = r->stageIndex < r->stageCount ? kStepDarkFade : kStepLightFade;
  frames = 0;
  // The extra route is marked 255 once passed, so later checks for 1 no longer match.
  if (r->extraRoute == 1) r->extraRoute = 255;
}

// Challengers may appear in player versus, or in arcade when the main side won or on the extra
// route. The last stage blocks them, unless a challenger match has just ended.
int CSceneWinnerDemo::CheckChallenger() {
  StoryBattleRoute* r = MainRoute();
  const bool allowed =
      g_GameModeFlags == MODE_VS_PLAYER ||
      (g_GameModeFlags == MODE_ARCADE && (g_MatchWinnerSide == g_MainSide || (r && r->extraRoute)));
  if (!allowed) return 0;
  if (challengerMatchDone) return CheckNewChallenger();
  if (r && r->stageCount && r->stageIndex + 1 >= r->stageCount) return 0;
  return CheckNewChallenger();
}

void CSceneWinnerDemo::LeaveVersus() {
  // While a challenge is pending nothing happens; kStepLeave repeats.
  if (g_ChallengeState != 0) return;
  if (OnlineMatchRuns()) {
    ReturnFromNetMatch();
    return;
  }
  // The override, when set, replaces the result menu's choice.
  const int choice = choiceOverride != -1 ? choiceOverride : g_VsResultChoice;
  switch (choice) {
    case kVsOnceAgain:
      if (g_ReplayController.mode == kReplayPlay) StartReplayPlayback();
      ChangeScene(SCENE_VS_SCREEN);
      break;
    case kVsReturnTitle:
      ReturnToMainMenu();
      break;
    case kVsExitVsGame:
      ReturnToNetworkMenu();
      break;
    case kVsReplayFileSelect:
      GoToReplaySelect();
      g_ReplayController.mode = kReplayPlay;
      StartRematchVsPlayer(g_MainSide);
      break;
    // Any other choice, the character select included, goes to character select.
    default:
      ChangeScene(SCENE_CHARA_SELECT);
      break;
  }
}

void CSceneWinnerDemo::LeaveArcade() {
  StoryBattleRoute* r = MainRoute();
  // A route that has reached its stage count starts the ending story instead of a next stage.
  if (r && r->stageCount && r->stageIndex >= r->stageCount) {
    GetWinnerScreen().quoteFrames = 0;
    if (g_WinnerDemoArcadeCalls.startEndingStory) g_WinnerDemoArcadeCalls.startEndingStory();
  } else if (g_VsResultChoice == kVsCharacterSelect && continued) {
    ChangeScene(SCENE_CHARA_SELECT);
  } else {
    GoToNextArcadeStage();
  }
  // After a challenger match the pending increments are cleared (reason 2).
  if (challengerMatchDone) SetPlayCountIncrements(g_MainSide, 2);
}

void LeaveWinnerDemo() {
  StopWinnerSounds();
  FreeWinnerScreenParts();
  FreeWinnerScreenTarget();
  DeleteVsResultMenu();
  GetWinnerDemo().FreeNetTexts();
  // `g_SceneId` is the scene being entered: the battle or this demo keeps the match's data loaded.
  if (g_SceneId != SCENE_BATTLE && g_SceneId != SCENE_WINNER_DEMO) {
    FreeCharacterData();
    FreeCharacterSounds();
    FreeBattleHudGraphics();
    ResetStageBg();
    FlushHan6TextureCache();
  }
}

void InstallWinnerDemo() {
  // The arcade pieces the demo calls: the continue and game-over screen, the credit rows, the new
  // challenger screen, the name entry and the ending story.
  g_WinnerDemoArcadeCalls.resetContinueScreen = ResetContinueScreen;
  // The continue screen's state is written directly, so 2 opens it as a game over.
  g_WinnerDemoArcadeCalls.setContinueState = [](int state) { g_ContinueScreen.state = state; };
  g_WinnerDemoArcadeCalls.startEndingStory = [] { StartEndingStoryScript(); };
  WinnerDemoArcadeCalls& a = g_WinnerDemoArcadeCalls;
  a.continueState = [] { return static_cast<int>(g_ContinueScreen.state); };
  a.updateContinueScreen = [](uint32_t input) {
    g_ContinueScreen.inputWord = input;
    UpdateContinueScreen();
    return static_cast<int>(g_ContinueScreen.accepted);
  };
  a.drawContinueScreen = DrawContinueScreen;
  a.continueCount = [] { return static_cast<int>(g_ContinueScreen.count); };
  a.continueStateSeconds = [] { return g_ContinueScreen.gameOverTime; };
  a.acceptContinue = [] {
    AcceptContinue();
    return static_cast<int>(g_MainSide);
  };
  a.expireAllCredits = ExpireAllCredits;
  a.expireMainSideIfRanked = ExpireMainSideIfRanked;
  a.startChallengerScreen = StartChallengerScreen;
  a.updateChallengerScreen = UpdateChallengerScreen;
  a.drawChallengerScreen = DrawChallengerScreen;
  a.challengerSeconds = ChallengerScreenTime;
  // An entry counts as open until it is closed: the store operation closes a finished entry
  // (state 3) without clearing its active byte, and the game-over wait must then go on.
  a.nameEntryOpen = [] { return IsNameEntryFinished(0) && IsNameEntryFinished(1) ? 0 : 1; };
  // Scene 5 gets the per-frame process and the leave hook.
  RegisterScene(SCENE_WINNER_DEMO,
                {[](int keepRunning) { return GetWinnerDemo().Process(keepRunning); }, LeaveWinnerDemo});
}
