// Achievements: the constant tables, the queue and its filter, the progress operations over the
// statistic words, and the unlocker over the platform's statistics.
#include "online/achievements.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "app/lib_debug.h"
#include "app/save_data.h"
#include "battle/battle_clock.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "battle/command_input.h"
#include "battle/game_mode.h"
#include "battle/object_state.h"
#include "online/net_ctrl.h"
#include "online/online_objects.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"

std::array<AchievementProgressRecord, kAchievementCount> AchievementProgress;
std::array<int32_t, kAchievementStatCount> AchievementStatWords;

namespace achievements {
namespace {

constexpr const char* kNames[kAchievementCount] = {
    "ACHIEVE_ID_01", "ACHIEVE_ID_02", "ACHIEVE_ID_03", "ACHIEVE_ID_04", "ACHIEVE_ID_05", "ACHIEVE_ID_06",
    "ACHIEVE_ID_07", "ACHIEVE_ID_08", "ACHIEVE_ID_09", "ACHIEVE_ID_10", "ACHIEVE_ID_11", "ACHIEVE_ID_12",
    "ACHIEVE_ID_13", "ACHIEVE_ID_14", "ACHIEVE_ID_15", "ACHIEVE_ID_16", "ACHIEVE_ID_17", "ACHIEVE_ID_18",
    "ACHIEVE_ID_19", "ACHIEVE_ID_20", "ACHIEVE_ID_21", "ACHIEVE_ID_22", "ACHIEVE_ID_23", "ACHIEVE_ID_24",
    "ACHIEVE_ID_25", "ACHIEVE_ID_26", "ACHIEVE_ID_27", "ACHIEVE_ID_28", "ACHIEVE_ID_29", "ACHIEVE_ID_30",
    "ACHIEVE_ID_31", "ACHIEVE_ID_32", "ACHIEVE_ID_33", "ACHIEVE_ID_34", "ACHIEVE_ID_35", "ACHIEVE_ID_36",
    "ACHIEVE_ID_37", "ACHIEVE_ID_38", "ACHIEVE_ID_39", "ACHIEVE_ID_40", "ACHIEVE_ID_41", "ACHIEVE_ID_42",
    "ACHIEVE_ID_43", "ACHIEVE_ID_44", "ACHIEVE_ID_45", "ACHIEVE_ID_46", "ACHIEVE_ID_47", "ACHIEVE_ID_48",
    "ACHIEVE_ID_49", "ACHIEVE_ID_50", "ACHIEVE_ID_51", "ACHIEVE_ID_52", "ACHIEVE_ID_53"};

constexpr const char* kStatNames[kAchievementStatCount] = {
    "stat_03_00", "stat_03_01", "stat_06_00", "stat_06_01", "stat_06_02", "stat_06_03",
    "stat_06_04", "stat_06_05", "stat_07_00", "stat_07_01", "stat_26_00", "stat_30_00"};

constexpr uint8_t kListA[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                              17, 18, 19, 20, 22, 23, 25, 28, 29, 30, 31, 33, 34, 35, 51};
constexpr uint8_t kListB[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 13, 16, 17, 18, 19, 20, 21,
                              22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 35, 36, 37, 38, 39, 40,
                              41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 56, 59};
static_assert(std::size(kListA) == 31 && std::size(kListB) == 52);

constexpr uint32_t kAllButTraining = kAchieveArcade | kAchieveVsCpu | kAchievePlayerNet | kAchieveRankNet;

uint32_t FilterOf(int id) {
  if (id >= 0 && id <= 3) return kAchieveArcade;
  if (id == 4) return kAchieveTraining;
  if (id == 6 || id == 25) return 0;
  if (id == 50) return kAchievePlayerNet;
  if (id == 51 || id == 52) return kAchieveRankNet;
  return kAllButTraining;  // 5, 7..24, 26..49
}

bool ValidId(int id) { return id >= 0 && id < kAchievementCount; }
bool LocalSide(int side) { return (side == 0 || side == 1) && IsLocalSide(side); }

bool InList(std::span<const uint8_t> list, int c) {
  return c >= 0 && std::find(list.begin(), list.end(), c) != list.end();
}

bool HasBit(int word, int bit) { return (static_cast<uint32_t>(AchievementStatWords[word]) >> bit) & 1u; }

// Sets a character's bit in a word and mirrors the word when it changed.
void SetStatBit(int word, int bit) {
  const int32_t before = AchievementStatWords[word];
  const int32_t after = static_cast<int32_t>(static_cast<uint32_t>(before) | (1u << bit));
  if (after == before) return;
  AchievementStatWords[word] = after;
  if (AchievementUnlocker* u = GetAchievementUnlocker()) u->MirrorStat(word, after);
}

// A character set over two words (characters 0-31 in the first, 32-63 in the second).
bool SetComplete(std::span<const uint8_t> list, int firstWord) {
  return std::all_of(list.begin(), list.end(),
                     [firstWord](uint8_t c) { return HasBit(firstWord + c / 32, c % 32); });
}

int32_t SaturatingIncrement(int32_t v) { return v == std::numeric_limits<int32_t>::max() ? v : v + 1; }

}  // namespace
}  // namespace achievements

using namespace achievements;

void ClearAchievementProgress() { AchievementProgress.fill(AchievementProgressRecord{}); }

const char* AchievementName(int id) { return ValidId(id) ? kNames[id] : nullptr; }
const char* AchievementStatName(int index) {
  return index >= 0 && index < kAchievementStatCount ? kStatNames[index] : nullptr;
}
uint32_t AchievementFilter(int id) { return ValidId(id) ? FilterOf(id) : 0; }
std::span<const uint8_t> AchievementCharacterListA() { return kListA; }
std::span<const uint8_t> AchievementCharacterListB() { return kListB; }

bool IsAchievementAllowed(int id) {
  if (!ValidId(id)) return false;
  const uint32_t filter = FilterOf(id);
  if (filter == 0) return true;
  const int32_t mode = g_GameModeFlags;
  const int32_t net = GetOnlineModeManager().NetMode();
  return ((filter & kAchieveArcade) && mode == MODE_ARCADE) ||
         ((filter & kAchieveTraining) && mode == MODE_TRAINING) ||
         ((filter & kAchieveVsCpu) && mode == MODE_VS_CPU) ||
         ((filter & kAchievePlayerNet) && (net == 14 || net == 16)) ||
         ((filter & kAchieveRankNet) && (net == 13 || net == 15));
}

int QueueAchievement(int id) {
  if (!IsAchievementAllowed(id)) return 0;
  AchievementQueue* queue = GetAchievementQueue();
  return queue != nullptr ? queue->Push(id) : 0;
}

bool IsLocalSide(int side) {
  OnlineModeManager& manager = GetOnlineModeManager();
  int local = g_MenuPlayer;
  if (manager.IsActive() && !manager.IsStandbyActive()) {
    const NetCtrl* ctrl = GetNetCtrl();
    const int role = ctrl != nullptr ? ctrl->GetBattleRole() : NETCTRL_BTLROLE_NONE;
    local = role == NETCTRL_BTLROLE_BATTLER_1P ? 0 : role == NETCTRL_BTLROLE_BATTLER_2P ? 1 : -1;
  }
  return local >= 0 && side == local;
}

void SetAchievementStat(int id, int side, int value) {
  if (!ValidId(id) || !LocalSide(side)) return;
  AchievementProgress[id].value = static_cast<uint32_t>(value);
}

int AddAchievementCounter(int side, int id, int64_t amount) {
  if (!ValidId(id) || !LocalSide(side)) return 0;
  int64_t& count = AchievementProgress[id].count;
  int64_t sum = 0;
  if (__builtin_add_overflow(count, amount, &sum))
    sum = amount > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  count = sum;
  return static_cast<int>(
      std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void AchieveCharacterSet(int c) {
  if (!IsAchievementAllowed(2) || !InList(kListA, c) || c >= 64) return;
  SetStatBit(c / 32, c % 32);
  if (SetComplete(kListA, 0)) QueueAchievement(2);
}

void AchieveCharacterSetByGrade(int c, int g) {
  if (!IsAchievementAllowed(5) || !InList(kListA, c) || g < 0 || g > 2) return;
  SetStatBit(std::min(2 + g + 3 * (c / 32), 7), c % 32);
  const bool someInAllGrades = std::any_of(std::begin(kListA), std::end(kListA), [](uint8_t a) {
    return HasBit(2 + 3 * (a / 32), a % 32) && HasBit(3 + 3 * (a / 32), a % 32) &&
           HasBit(4 + 3 * (a / 32), a % 32);
  });
  if (someInAllGrades) QueueAchievement(5);
}

void AchieveCharacterClear(int c) {
  if (!IsAchievementAllowed(6) || !InList(kListB, c) || c >= 64) return;
  SetStatBit(8 + c / 32, c % 32);
  if (SetComplete(kListB, 8)) QueueAchievement(6);
}

void AchieveEndingFlags(int n) {
  if (n < 54 || n > 56) return;
  SetStatBit(kStatEndingFlags, n - 54);
  if ((AchievementStatWords[kStatEndingFlags] & 7) == 7) QueueAchievement(25);
}

void AchieveCountWins(int side) {
  if (!IsAchievementAllowed(29) || !IsLocalSide(side)) return;
  int32_t& wins = AchievementStatWords[kStatWinCount];
  wins = SaturatingIncrement(wins);
  if (AchievementUnlocker* u = GetAchievementUnlocker()) u->RaiseWinCount(wins);
  if (wins >= 666) QueueAchievement(29);
}

// Progress made before the statistics arrived (an ending voice, a win) is kept: the bit sets are
// ORed with the service's and the win counter takes the larger of the two.
void CopyStatsToGame(const int32_t* values) {
  for (int i = 0; i < kAchievementStatCount; ++i) {
    if (i == kStatWinCount)
      AchievementStatWords[i] = std::max(AchievementStatWords[i], values[i]);
    else
      AchievementStatWords[i] = static_cast<int32_t>(static_cast<uint32_t>(AchievementStatWords[i]) |
                                                     static_cast<uint32_t>(values[i]));
  }
}

// ---- Queue ------------------------------------------------------------------------------------

int AchievementQueue::Push(int id) {
  if (!ValidId(id) || count_ >= ids_.size()) return 0;
  ids_[count_++] = id;
  return 1;
}

void AchievementQueue::Hold() {
  for (size_t i = 0; i < count_; ++i) held_[ids_[i]] = true;
}

// ---- Unlocker ---------------------------------------------------------------------------------

AchievementUnlocker::AchievementUnlocker(vt::online::Platform& platform) : platform_(platform) {
  receivedSub_ = platform.subscribe<vt::online::StatsReceived>(
      [this](const vt::online::StatsReceived& e) { OnStatsReceived(e); });
  storedSub_ = platform.subscribe<vt::online::StatsStored>(
      [this](const vt::online::StatsStored& e) { OnStatsStored(e); });
  // Progress made before this user's unlocker existed is mirrored at once (and merged when the
  // statistics arrive).
  stats_ = AchievementStatWords;
}

AchievementUnlocker::~AchievementUnlocker() = default;

void AchievementUnlocker::MirrorStat(int index, int32_t word) {
  if (index < 0 || index >= kAchievementStatCount) return;
  stats_[index] = word;
  storePending_ = true;
}

void AchievementUnlocker::RaiseWinCount(int32_t word) {
  if (stats_[kStatWinCount] >= word) return;
  stats_[kStatWinCount] = word;
  storePending_ = true;
}

void AchievementUnlocker::RequestAndStore() {
  vt::online::Stats& stats = platform_.stats();
  if (!requested_) requested_ = stats.requestCurrent();  // false: tried again next frame
  if (!received_ || !storePending_) return;
  for (int i = 0; i < kAchievementStatCount; ++i) stats.setStat(kStatNames[i], stats_[i]);
  storePending_ = !stats.store();
  if (!storePending_) ++storesOut_;
}

void AchievementUnlocker::UnlockQueued(AchievementQueue& queue) {
  // Until the statistics are here the ids are kept (each once), not dropped.
  queue.Hold();
  queue.Clear();
  if (!received_) return;
  vt::online::Stats& stats = platform_.stats();
  for (int id = 0; id < kAchievementCount; ++id) {
    if (!queue.IsHeld(id)) continue;
    if (achieved_[id]) {
      queue.Release(id);
      continue;
    }
    if (!stats.setAchievement(kNames[id])) continue;  // kept for the next frame
    achieved_[id] = true;
    DebugPrint("achievement: %s unlocked\n", kNames[id]);
    storePending_ = true;
    queue.Release(id);
  }
}

void AchievementUnlocker::OnStatsReceived(const vt::online::StatsReceived& e) {
  if (e.appId != platform_.utils().appId() || e.result != vt::online::Result::Ok) {
    // A failed request is made again by the next flush.
    if (e.appId == platform_.utils().appId()) requested_ = false;
    return;
  }
  received_ = true;
  // What was waiting to be stored is stored again below when the service's values lack it.
  storePending_ = false;
  vt::online::Stats& stats = platform_.stats();
  for (int id = 0; id < kAchievementCount; ++id) {
    bool achieved = false;
    if (!stats.getAchievement(kNames[id], achieved)) continue;
    // One set here whose store the service has not seen yet (a reload after a refused store) is
    // set again rather than lost.
    if (achieved_[id] && !achieved && stats.setAchievement(kNames[id])) {
      storePending_ = true;
      continue;
    }
    achieved_[id] = achieved;
  }
  std::array<int32_t, kAchievementListenerWords> values{};
  for (int i = 0; i < kAchievementStatCount; ++i) {
    int32_t v = 0;
    if (stats.getStat(kStatNames[i], v)) values[i] = v;
  }
  for (int i = 0; i < kAchievementStatCount; ++i) stats_[i] = values[i];
  if (listener_ == nullptr) return;
  listener_(values.data());
  // The merged words go back to the service when they differ from what it holds.
  for (int i = 0; i < kAchievementStatCount; ++i)
    if (AchievementStatWords[i] != stats_[i]) MirrorStat(i, AchievementStatWords[i]);
}

void AchievementUnlocker::OnStatsStored(const vt::online::StatsStored& e) {
  if (e.appId != platform_.utils().appId()) return;
  if (storesOut_ > 0) --storesOut_;
  if (e.result == vt::online::Result::Ok) {
    // Said once everything changed so far is on the service: an answer to an earlier store,
    // while a later change still waits, is not that.
    if (allStored()) DebugPrint("achievement: statistics stored\n");
    return;
  }
  if (e.result != vt::online::Result::StatsReverted) {
    // The store did not reach the service (failed, timed out, refused for its rate): the values
    // go again with the next frame's store.
    storePending_ = true;
    return;
  }
  // The service refused a value and kept its own: the local copy no longer says what it holds.
  // Its present statistics are asked again and merged when they come.
  requested_ = platform_.stats().requestCurrent();
}

// ---- Per-context objects and the flush --------------------------------------------------------

AchievementQueue* GetAchievementQueue() { return GetContextObject(&OnlineObjects::achievementQueue); }

AchievementUnlocker* GetAchievementUnlocker() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  if (objects->achievementUnlocker == nullptr) {
    objects->achievementUnlocker =
        std::make_unique<AchievementUnlocker>(vt::online::CurrentContext()->platform());
    objects->achievementUnlocker->SetListener(CopyStatsToGame);
  }
  return objects->achievementUnlocker.get();
}

void StoreContextAchievementsBeforeExit() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr || objects->achievementUnlocker == nullptr) return;
  AchievementUnlocker& unlocker = *objects->achievementUnlocker;
  if (AchievementQueue* queue = GetAchievementQueue()) unlocker.UnlockQueued(*queue);
  unlocker.RequestAndStore();
}

void FlushContextAchievements() {
  AchievementUnlocker* unlocker = GetAchievementUnlocker();
  if (unlocker == nullptr) return;
  unlocker->RequestAndStore();
  if (AchievementQueue* queue = GetAchievementQueue()) unlocker->UnlockQueued(*queue);
}

// ---- The battle's hooks -----------------------------------------------------------------------
//
// What the battle leaves to this layer, decided here (the battle only reports; every hook acts
// for a local side only, ids outside 0..52 and sides other than 0 and 1 do nothing, and nothing
// here is read back by the battle, so its state and hash do not depend on them):
//  - Counters live in AchievementProgress[id].count (one per achievement; signed 64-bit,
//    saturating) and are cleared at every battle start with the records.
//  - Character 20's lucky frame (CountAchievementProgress 46) adds 1 to the same total the
//    command hooks keep for 46, and queues 46 when that total reaches 20. Any other id counted
//    that way adds 1 to its counter.
//  - Per-stage counters: during combos, the local route characters 8 and 15 count the distinct
//    patterns they hit with (each pattern once), towards 27 and 34. Closing at stage kind 8
//    queues 27, at stage kind 15 queues 34, when that counter is above 1; the closed counter and
//    its patterns are reset.
//  - The further hook of character 10: each counted hit of the local route character 10 adds 1
//    to 19's counter; 19 is queued when it reaches 100 in one battle.
//  - The two timers (while the round clock runs; limit 15 x (99, 60, 48, 36, 27)[timer speed]
//    frames, i.e. 15 seconds of the round clock): 32 counts the local character's frames at a
//    quarter of its life or less, 33 its frames in heat mode, both only until the judge has
//    decided the round; each queues once per battle at the limit.
//  - The removal counter (41): each pattern change of a spawned object of the local side adds 1;
//    the removal of one of the side's objects resets it; 41 is queued when it reaches 10.
//  - Frame effect 105's counters of characters 0 and 31: the additions a local character 0 or
//    31 makes to its own variables add their amounts to 49's counter; 49 is queued once when
//    it reaches 10.
//  - The round start's character checks: for each local side, its character with its fighting
//    type as the grade (AchieveCharacterSetByGrade, types 0..2).
//  - A match won by a local side: its character is cleared (AchieveCharacterClear) and the win
//    counted (AchieveCountWins).
//  - The arcade extra route at a round start: 3 for a local main side.
//  - Training: after 900 seconds of the local main side's mode play time, 4, and that stopwatch
//    restarts.
//  - A story ending records the main side's route character (AchieveCharacterSet).
namespace achievements {
namespace {

constexpr int kCounterLimitChara10 = 100;
constexpr int kRemovalLimit = 10;
constexpr int kVariableLimit = 10;
constexpr int kCommandTotal46 = 20;
constexpr int kTrainingSeconds = 900;

// The patterns a per-stage counter has counted since it was last closed.
std::array<std::vector<int32_t>, 2> g_StagePatterns;  // [0] towards 27, [1] towards 34

bool LocalObject(const BattleObject* o) { return o != nullptr && LocalSide(o->side); }

void CountTo(int side, int id, int64_t amount, int64_t limit) {
  if (AddAchievementCounter(side, id, amount) >= limit && AchievementProgress[id].flag == 0) {
    AchievementProgress[id].flag = 1;
    QueueAchievement(id);
  }
}

void HookClearProgress() {
  ClearAchievementProgress();
  for (std::vector<int32_t>& p : g_StagePatterns) p.clear();
}

int HookAddCounter(int side, int id, int amount) { return AddAchievementCounter(side, id, amount); }

void HookCountProgress(BattleObject* o, int id) {
  if (!LocalObject(o) || !ValidId(id)) return;
  if (id == 46) {
    int32_t& total = g_CommandAchievementCounters.chara20;
    const int32_t before = total;
    total = SaturatingIncrement(total);
    if (before < kCommandTotal46 && total >= kCommandTotal46) QueueAchievement(46);
    return;
  }
  AddAchievementCounter(o->side, id, 1);
}

void HookCloseStage(int stageKind) {
  const int which = stageKind == 8 ? 0 : stageKind == 15 ? 1 : -1;
  if (which < 0) return;
  const int id = which == 0 ? 27 : 34;
  if (AchievementProgress[id].count > 1) QueueAchievement(id);
  AchievementProgress[id].count = 0;
  g_StagePatterns[which].clear();
}

void HookComboHit(BattleObject* attacker) {
  if (!LocalObject(attacker)) return;
  const int side = attacker->side;
  const int chara = BattleSeamRouteCharacter(side);
  if (chara == 8 || chara == 15) {
    std::vector<int32_t>& seen = g_StagePatterns[chara == 8 ? 0 : 1];
    if (std::find(seen.begin(), seen.end(), attacker->pattern) == seen.end()) {
      seen.push_back(attacker->pattern);
      AddAchievementCounter(side, chara == 8 ? 27 : 34, 1);
    }
  }
  if (chara == 10) CountTo(side, 19, 1, kCounterLimitChara10);
}

void HookWatchPattern(BattleObject* o, int) {
  if (!LocalObject(o) || IsCharacter(*o)) return;
  CountTo(o->side, 41, 1, kRemovalLimit);
}

void HookResetRemoval(int side) {
  if (!LocalSide(side)) return;
  AchievementProgress[41].count = 0;
}

void HookStepTimers(BattleObject* o) {
  // Only the fight's frames count: once the judge has decided, the round's end lasts until the
  // players have pressed on (in an online match, as long as their presses take to arrive), and a
  // beaten character lies at no life all the while.
  if (g_TimerSpeed == 0 || g_JudgeState != 0 || !LocalObject(o) || !IsCharacter(*o)) return;
  const int64_t limit = 15 * kRoundTimeSteps[ClampedTimerSpeed()];
  if (o->life <= g_MaxLife / 4) CountTo(o->side, 32, 1, limit);
  if (o->heatTimer > 0) CountTo(o->side, 33, 1, limit);
}

void HookCharacterVariable(BattleObject* owner, int amount) {
  if (!LocalObject(owner) || (owner->charaIndex != 0 && owner->charaIndex != 31)) return;
  CountTo(owner->side, 49, amount, kVariableLimit);
}

void HookCharacterChecks() {
  for (int side = 0; side < 2; ++side) {
    if (!LocalSide(side)) continue;
    const PlayerSelection& s = g_PlayerSelections[side];
    AchieveCharacterSetByGrade(s.character, s.type);
  }
}

void HookExtraRoute(int side) {
  if (LocalSide(side)) QueueAchievement(3);
}

void HookMatchWon(int side, int chara) {
  if (!LocalSide(side)) return;
  AchieveCharacterClear(chara);
  AchieveCountWins(side);
}

void HookTrainingPlayTime(int side) {
  if (!LocalSide(side)) return;
  PlayTimer& timer = g_PlayTimers[kModeTimer0 + side];
  if (timer.ElapsedSeconds() < static_cast<uint32_t>(kTrainingSeconds)) return;
  QueueAchievement(4);
  timer.Reset();
  timer.running = 1;
}

int HookIsLocalSide(int side) { return IsLocalSide(side) ? 1 : 0; }
void HookSetStat(int id, int side, int value) { SetAchievementStat(id, side, value); }

}  // namespace
}  // namespace achievements

void InstallAchievementHooks() {
  BattleSeams& s = g_BattleSeams;
  s.AchieveEndingFlags = AchieveEndingFlags;
  s.AddAchievementCounter = HookAddCounter;
  s.SetAchievementStat = HookSetStat;
  s.CountAchievementProgress = HookCountProgress;
  s.IsLocalSide = HookIsLocalSide;
  s.QueueAchievement = QueueAchievement;
  s.CloseStageAchievementCounters = HookCloseStage;
  s.WatchPatternAchievements = HookWatchPattern;
  s.StepAchievementTimers = HookStepTimers;
  s.ResetRemovalAchievementCounter = HookResetRemoval;
  s.ClearAchievementProgress = HookClearProgress;
  s.RunCharacterAchievementChecks = HookCharacterChecks;
  s.ExtraRouteAchievement = HookExtraRoute;
  s.MatchWonAchievements = HookMatchWon;
  s.TrainingPlayTimeAchievement = HookTrainingPlayTime;
  s.NoteComboHitAchievements = HookComboHit;
  s.NoteCharacterVariableAchievements = HookCharacterVariable;
  s.AchieveCharacterSet = AchieveCharacterSet;
}
