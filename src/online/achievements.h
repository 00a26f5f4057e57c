// Achievements and the statistics behind them.
//
// The battle, the scenes and the online screens report events as achievement ids 0..52 (names
// "ACHIEVE_ID_01".."ACHIEVE_ID_53"). Each id passes a filter by game mode and goes to the current
// online context's queue; once per frame FlushAchievements requests the statistics (once), stores
// the changed ones and unlocks the queued ids. A few achievements are finished by collecting
// characters or endings or by counting wins: their progress lives in the twelve process-wide
// AchievementStatWords, mirrored to and from the service's statistics.
//
// Process-wide, as the battle is: AchievementProgress (the battle's per-achievement counters and
// values, cleared at every battle start) and AchievementStatWords. Per online context: the queue
// and the unlocker (OnlineObjects). Everything runs on the logic thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/online/platform.h"

inline constexpr int kAchievementCount = 53;
inline constexpr int kAchievementStatCount = 12;
inline constexpr int kAchievementQueueCapacity = 100;
// The listener's array: the first twelve words carry the statistics, the rest are 0.
inline constexpr int kAchievementListenerWords = 100;

// Statistic indexes with a meaning of their own.
inline constexpr int kStatEndingFlags = 10;
inline constexpr int kStatWinCount = 11;

// One record per achievement id. `count` is what the battle's counters add to (64-bit and
// signed: some counters go down, and every addition saturates); `value` is what a frame condition
// reports through SetAchievementStat; `flag` is free for the hooks.
struct AchievementProgressRecord {
  int64_t count = 0;
  uint32_t value = 0;
  uint8_t flag = 0;
};
extern std::array<AchievementProgressRecord, kAchievementCount> AchievementProgress;
// Cleared by the battle scene when a battle starts.
void ClearAchievementProgress();

// The game's copy of the twelve statistics (zero at start).
extern std::array<int32_t, kAchievementStatCount> AchievementStatWords;

// Constant tables.
const char* AchievementName(int id);         // nullptr outside 0..52
const char* AchievementStatName(int index);  // nullptr outside 0..11
uint32_t AchievementFilter(int id);          // 0 outside 0..52 (such ids never pass anyway)
std::span<const uint8_t> AchievementCharacterListA();
std::span<const uint8_t> AchievementCharacterListB();

// Filter bits.
inline constexpr uint32_t kAchieveArcade = 1, kAchieveTraining = 2, kAchieveVsCpu = 4, kAchievePlayerNet = 8,
                          kAchieveRankNet = 16;

// True for an id in 0..52 whose filter lets the present game mode and net mode through.
bool IsAchievementAllowed(int id);
// Appends an allowed id to the current context's queue (at most 100 a frame). 1 when queued.
int QueueAchievement(int id);
// Whether the side is the local player's: online (a match, no standby) the side of the local
// battler, offline the menu player's side.
bool IsLocalSide(int side);
// The value of an achievement's progress record, for a local side.
void SetAchievementStat(int id, int side, int value);
// Adds to an achievement's counter for a local side (sides 0 and 1, ids 0..52 only), saturating
// in 64 bits; the new total clamped to the int range (0 when nothing acted).
int AddAchievementCounter(int side, int id, int64_t amount);

// Progress operations over the statistic words.
void AchieveCharacterSet(int character);
void AchieveCharacterSetByGrade(int character, int grade);
void AchieveCharacterClear(int character);
void AchieveEndingFlags(int number);
void AchieveCountWins(int side);

// The statistics listener: merges the service's values (kAchievementListenerWords words, the
// first twelve used) into AchievementStatWords: bit sets ORed, the win counter the larger.
void CopyStatsToGame(const int32_t* values);

// The current context's flush (see online_client.h's FlushAchievements).
void FlushContextAchievements();
// At the game's exit: what was unlocked or changed since the last store is stored once more, so
// that a player who quits right after an unlock keeps it.
void StoreContextAchievementsBeforeExit();

// Ids queued this frame, oldest first, and those kept until the statistics arrive.
class AchievementQueue {
 public:
  int Push(int id);
  std::span<const int32_t> Queued() const { return {ids_.data(), count_}; }
  void Clear() { count_ = 0; }
  // Keeps the queued ids (each once) for later.
  void Hold();
  bool IsHeld(int id) const { return id >= 0 && id < kAchievementCount && held_[id]; }
  void Release(int id) {
    if (id >= 0 && id < kAchievementCount) held_[id] = false;
  }

 private:
  std::array<int32_t, kAchievementQueueCapacity> ids_{};
  size_t count_ = 0;
  std::array<bool, kAchievementCount> held_{};
};

// The statistics and achievements of one user on the platform's Stats.
class AchievementUnlocker {
 public:
  using Listener = void (*)(const int32_t* values);
  explicit AchievementUnlocker(vt::online::Platform& platform);
  ~AchievementUnlocker();
  AchievementUnlocker(const AchievementUnlocker&) = delete;
  AchievementUnlocker& operator=(const AchievementUnlocker&) = delete;

  void SetListener(Listener listener) { listener_ = listener; }
  // Step 1 of the flush: the request, then the store of changed statistics.
  void RequestAndStore();
  // Step 2: the queued ids unlocked once the statistics are here; held until then.
  void UnlockQueued(AchievementQueue& queue);
  // A statistic word changed: the copy follows and a store is due.
  void MirrorStat(int index, int32_t word);
  // The win counter: raised to the word when lower.
  void RaiseWinCount(int32_t word);

  bool statsRequested() const { return requested_; }
  bool statsReceived() const { return received_; }
  bool storePending() const { return storePending_; }
  // Every change made here has reached the service: nothing waits to be stored, no store is out.
  int storesOut() const { return storesOut_; }
  bool allStored() const { return received_ && !storePending_ && storesOut_ == 0; }
  bool achieved(int id) const { return id >= 0 && id < kAchievementCount && achieved_[id]; }
  int32_t stat(int index) const { return index >= 0 && index < kAchievementStatCount ? stats_[index] : 0; }

 private:
  void OnStatsReceived(const vt::online::StatsReceived& e);
  void OnStatsStored(const vt::online::StatsStored& e);

  vt::online::Platform& platform_;
  std::array<bool, kAchievementCount> achieved_{};
  std::array<int32_t, kAchievementStatCount> stats_{};
  bool requested_ = false;
  bool received_ = false;
  bool storePending_ = false;
  int storesOut_ = 0;  // stores sent whose answer has not come
  Listener listener_ = nullptr;
  vt::online::Subscription<vt::online::StatsReceived> receivedSub_;
  vt::online::Subscription<vt::online::StatsStored> storedSub_;
};

// The current context's queue and unlocker (made on first use; nullptr without a context).
AchievementQueue* GetAchievementQueue();
AchievementUnlocker* GetAchievementUnlocker();

// Fills the battle's achievement seams and the scenes' achievement calls. The game's wiring calls
// it once after InstallBattleRules (the battle harness goes through the same wiring).
void InstallAchievementHooks();
