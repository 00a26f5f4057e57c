// Game modes and match rules (see game_modes.h).
#include "scene/game_modes.h"

#include "Sound/soundproc.h"
#include "app/save_data.h"
#include "battle/battle_camera.h"
#include "battle/battle_math.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "battle/cpu_defence.h"
#include "battle/game_mode.h"
#include "battle/particle_pool.h"
#include "battle/round_flow.h"
#include "battle/story_routes.h"
#include "directnet/direct_net_state.h"
#include "scene/credits.h"
#include "scene/menu_player.h"

uint8_t g_ChallengeState;
uint8_t g_ArcadeVariant;
int32_t g_DrawCharactersOn = 1;
int32_t g_AttractIdleFrames;
MatchRuleHooks g_MatchRuleHooks;

namespace {

// Forwards to the installed hook only; with no setReplayMode hook every replay-mode request is
// silently dropped.
void SetReplayMode(int mode) {
  if (g_MatchRuleHooks.setReplayMode) g_MatchRuleHooks.setReplayMode(mode);
}

void SetJoinedBoth(int32_t joined) {
  for (CreditPlayer& p : g_CreditState.players) p.joined = joined;
}

// The common prelude of the starters: replay off, the attract loop's silence over, volumes.
void SoundPrelude(bool replayOff = true) {
  if (replayOff) SetReplayMode(kReplayOff);
  g_AttractMute = 0;
  ApplySoundVolumes();
}

void SetSideAndMode(int side, int32_t mode) {
  g_MainSide = static_cast<uint8_t>(side);
  g_MenuPlayer = side;
  g_GameModeFlags = mode;
}

// The common starter: prelude, the replay mode, the reset, side and mode, both players joined.
void StartMode(int side, int replayMode, int32_t mode) {
  // The prelude first sets kReplayOff, then the requested replay mode overrides it.
  // ResetMatchState must run before SetSideAndMode, because the reset writes g_MainSide 0 and
  // MODE_ARCADE, which would otherwise replace the chosen side and mode.
  SoundPrelude();
  SetReplayMode(replayMode);
  ResetMatchState();
  SetSideAndMode(side, mode);
  SetJoinedBoth(1);
}

int32_t ConfigMode() { return g_GameData ? g_GameData->ConfigMode : 0; }

// The arcade start after its join words (shared by the menu and title forms; the title's form
// leaves the replay controller alone).
void StartArcadeBody(int side, bool replayOff) {
  SoundPrelude(replayOff);
  ResetMatchState();
  if (ConfigMode() == 1) {
    // Event mode: an arcade start is a versus match with both players in.
    SetSideAndMode(side, MODE_VS_PLAYER);
    g_ChallengeState = 255;
    SetJoinedBoth(1);
    // In event mode both sides' timers start (mask 0x3). The normal arcade path below passes 1 <<
    // (side & 1), so side 0 gives 1 and side 1 gives 2.
    StartPlayTimers(0x3);
    StartModePlayTimer(0);
    StartModePlayTimer(1);
    return;
  }
  SetSideAndMode(side, MODE_ARCADE);
  // Only the starting side is joined here. In event mode the branch above joins both sides
  // instead.
  g_CreditState.players[side & 1].joined = 1;
  StartPlayTimers(1 << (side & 1));
}

void SetJoinModeBoth(int32_t mode) {
  for (CreditPlayer& p : g_CreditState.players) p.joinMode = mode;
}

StoryBattleRoute* MainRoute() { return StoryBattleRouteOfSide(g_MainSide); }

// The four rules from a mode record, the rounds to win as the mode takes them.
void SetRulesFrom(const ModeRecord& r, int32_t roundsToWin) {
  g_CpuLevel = r.Difficulty;
  g_DamageLevel = r.DamageLevel;
  g_RoundsToWin = roundsToWin;
  g_TimerSpeed = static_cast<uint8_t>(r.TimeSpeed);
}

}  // namespace

// Clears both joined flags before the body joins the starting side. The title form keeps the
// current joined flags and leaves the replay mode untouched.
void StartArcadeMode(int side) {
  SetJoinModeBoth(1);
  SetJoinedBoth(0);
  StartArcadeBody(side, true);
}

void StartArcadeModeFromTitle(int side) {
  SetJoinModeBoth(1);
  StartArcadeBody(side, false);
}

void StartTrainingMode(int side) {
  StartMode(side, kReplayOff, MODE_TRAINING);
  g_NetworkMatch = 0;
}

void StartVsPlayer(int side) { StartMode(side, kReplayRecord, MODE_VS_PLAYER); }
void StartVsCpu(int side) { StartMode(side, kReplayRecord, MODE_VS_CPU); }
void StartCpuVsCpu(int side) { StartMode(side, kReplayRecord, MODE_CPU_VS_CPU); }
void StartReplayMode(int side) { StartMode(side, kReplayPlay, MODE_VS_PLAYER); }

// Unlike StartMode there is no sound prelude. g_MenuPlayer is first set to the side and then
// replaced by a bit mask: side 0 gives 1, side 1 gives 2.
void StartNetworkMode(int side) {
  ResetMatchState();
  SetSideAndMode(side, MODE_NETWORK);
  g_NetworkMatch = 1;
  g_MenuPlayer = 1 << (side & 1);
  SetJoinedBoth(1);
}

void PrepareMenuScreen(int /*side*/) {
  SoundPrelude();
  SetJoinedBoth(1);
}

void StartRematchVsPlayer(int side) {
  ResetMatchState();
  SetSideAndMode(side, MODE_VS_PLAYER);
}

void EnterNetworkMatchMode(int side) {
  ResetMatchState();
  g_GameModeFlags = MODE_NETWORK;
  g_NetworkMatch = 1;
  g_MenuPlayer = 1 << (side & 1);
  g_MainSide = static_cast<uint8_t>(side);
}

// Any credit input on either side restarts the count and returns 0. Otherwise each idle call
// counts up, and the 2401st idle call in a row starts the attract demo and returns 5. Later idle
// calls keep returning 5 until input clears the count.
int CheckAttractTimeout() {
  if (g_CreditState.creditInput[0] || g_CreditState.creditInput[1]) {
    g_AttractIdleFrames = 0;
    return 0;
  }
  if (++g_AttractIdleFrames <= 2400) return 0;
  g_AttractDemo = 1;
  ResetMatchState();
  g_GameModeFlags = MODE_VS_PLAYER;
  g_MainSide = 0;
  g_MenuPlayer = 0;
  g_AirRecoveryMode = 4;
  g_DownRecoveryMode = 4;
  return 5;
}

// Every starter above runs this before writing its own side and mode, since it overwrites
// g_MainSide and g_GameModeFlags.
void ResetMatchState() {
  g_Paused = 0;
  ClearObjectPool();
  ClearParticlePool();
  ResetSideProgress(0);
  ResetSideProgress(1);
  ResetBattleCamera();
  g_GameModeFlags = MODE_ARCADE;
  g_MainSide = 0;
  g_ChallengeState = 0;
  g_DirectNetMode = 0;
  g_DirectNetSession = 0;
  g_NetworkMatch = 0;
  // Every mode start runs this first, so the variant start sets its flag after it.
  g_ArcadeVariant = 0;
  // The training menu's AIR_RECOVERY and DOWN_RECOVERY settings (not the engine's recovery words,
  // which the match set-up and the attract start set).
  if (g_MatchRuleHooks.clearTrainingRecovery) g_MatchRuleHooks.clearTrainingRecovery();
}

// The main side and menu player are saved around the reset, which zeroes g_MainSide. Afterwards
// the net flag and versus mode are forced on.
void ResetMatchStateForNetMatch() {
  const uint8_t mainSide = g_MainSide;
  const int32_t menuPlayer = g_MenuPlayer;
  ResetMatchState();
  g_MainSide = mainSide;
  g_MenuPlayer = menuPlayer;
  g_NetworkMatch = 1;
  g_GameModeFlags = MODE_VS_PLAYER;
}

// Only the main side survives here; the mode stays at the reset's MODE_ARCADE.
void ResetMatchStateForNetworkMenu() {
  const uint8_t mainSide = g_MainSide;
  ResetMatchState();
  g_MainSide = mainSide;
  g_NetworkMatch = 1;
  SetJoinedBoth(1);
}

// The versus modes take their rules from record 0 but their rounds from record 1's WinCount, and
// arcade takes everything from record 0. Training zeroes the rounds and the timer, and any other
// mode keeps what was already set. Without game data nothing changes.
void ApplyModeRules() {
  if (!g_GameData) return;
  const ModeRecord& general = g_GameData->modes[0];
  switch (g_GameModeFlags) {
    case MODE_VS_PLAYER:
    case MODE_VS_CPU:
    case MODE_CPU_VS_CPU:
      SetRulesFrom(general, g_GameData->modes[1].WinCount);
      break;
    case MODE_ARCADE:
      SetRulesFrom(general, general.WinCount);
      break;
    case MODE_TRAINING:
      g_RoundsToWin = 0;
      g_TimerSpeed = 0;
      break;
    default:
      break;
  }
}

void ApplyMatchRules() {
  // Record 0 is applied first so modes outside ApplyModeRules's switch still get rules. The net
  // override comes last so it wins over both.
  if (g_GameData) SetRulesFrom(g_GameData->modes[0], g_GameData->modes[0].WinCount);
  ApplyModeRules();
  if (BattleSeamIsNetMatchActive()) {
    // Online both peers play the same rules whatever their local options say.
    g_CpuLevel = 2;
    g_DamageLevel = 2;
    if (g_MatchRuleHooks.netRoundsToWin) g_RoundsToWin = g_MatchRuleHooks.netRoundsToWin();
    if (g_MatchRuleHooks.netTimerSpeed) g_TimerSpeed = static_cast<uint8_t>(g_MatchRuleHooks.netTimerSpeed());
  }
  if (g_MatchRuleHooks.syncReplaySettings) g_MatchRuleHooks.syncReplaySettings();
}

int IsArcadeExtraRoute() {
  const StoryBattleRoute* route = MainRoute();
  return route && route->extraRoute == 1 ? 1 : 0;
}

int CheckArcadeExtraRoute() {
  StoryBattleRoute* route = MainRoute();
  // The extra route opens only when not already on it and at stage index 6. The 64-bit sum keeps
  // the two counts from overflowing. For example, with g_RoundsToWin 2, 6 stored plus 2 from this
  // match gives 8, which meets the 8 needed, so the route is set and 1 is returned.
  if (!route || route->extraRoute != 0 || route->stageIndex != 6) return 0;
  const int64_t count = int64_t{g_MatchPerfectWins} + route->progress[kRoutePerfectWins];
  const int64_t needed = g_RoundsToWin == 1 ? 5 : 8;
  if (count < needed) return 0;
  route->extraRoute = 1;
  return 1;
}

// With no route it returns 1. The counter stops at 99 and counts up even when no limit applies.
// Config modes 2 to 5 use limits 3, 5, 8 and 10; in mode 3, for example, the fifth count reaches 5
// and the function returns 0. Any other mode always returns 1.
int CountChallengerMatch(int side) {
  StoryBattleRoute* route = StoryBattleRouteOfSide(side);
  if (!route) return 1;
  int32_t& counter = route->progress[kRouteChallengerCount];
  if (counter < 99) ++counter;
  static constexpr int32_t kLimits[6] = {0, 0, 3, 5, 8, 10};
  const int32_t mode = ConfigMode();
  if (mode < 2 || mode > 5) return 1;
  return counter >= kLimits[mode] ? 0 : 1;
}

// This returns 1 only until PrepareDirectNetMatch sets the session flag.
int IsDirectNetMatch() {
  return g_DirectNetMode == 1 && g_NetworkMatch == 1 && g_DirectNetSession == 0 ? 1 : 0;
}

void PrepareDirectNetMatch() {
  if (g_DirectNetMode != 1 || g_NetworkMatch != 1) return;
  g_DirectNetSession = 1;
}

// The seams read the globals through lambdas, so battle code always sees their current values.
void InstallGameModes() {
  BattleSeams& s = g_BattleSeams;
  s.ArcadeVariant = [] { return static_cast<int>(g_ArcadeVariant); };
  s.SetDrawCharactersOn = [](int on) { g_DrawCharactersOn = on; };
  s.DrawCharactersOn = [] { return static_cast<int>(g_DrawCharactersOn); };
  s.IsArcadeExtraRoute = IsArcadeExtraRoute;
}
