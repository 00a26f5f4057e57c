// Achievements and statistics: the filter by game mode, the queue kept until the statistics
// arrive, the unlock once per achievement, the progress words merged with the service's and
// stored, a reverted store reloaded, and the battle's hooks guarded by side and id.
#include "online/achievements.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/save_data.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "battle/command_input.h"
#include "battle/game_mode.h"
#include "online/net_ctrl.h"
#include "online/online_client.h"
#include "platform/clock.h"
#include "platform/online/online_context.h"
#include "platform/online/sim/sim_world.h"
#include "scene/menu_player.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_frame.h"
#include "scene/story_scene.h"
#include "scene/story_script.h"

namespace achievements_test {
namespace {

using vt::online::OnlineContext;
using vt::online::Result;
using vt::online::sim::SimPlatform;
using vt::online::sim::SimWorld;

// Process-wide state every test starts from: no progress, offline, the menu player on side 0.
void ResetGameState() {
  // Zeroes the statistic words and clears the progress records so no test inherits counts from
  // another. It sets VS CPU as the mode, the menu player on side 0 and a judge state of 0, and
  // removes any online mode manager, so a fixture that needs one must install it again afterwards.
  AchievementStatWords.fill(0);
  ClearAchievementProgress();
  g_GameModeFlags = MODE_VS_CPU;
  g_MenuPlayer = 0;
  g_JudgeState = 0;
  SetOnlineModeManager(nullptr);
}

// One simulated user with its own context, stepped in the frame's order: the flush, the
// callbacks, then the service.
class StatsUser {
 public:
  // The fixed seed keeps the simulated service the same on every run, and `latency` sets how many
  // frames it takes to answer. Making the context current lets the free achievement functions the
  // tests call (queue, flush, unlocker) work against this user.
  explicit StatsUser(int latency = 1) : world_({.seed = 5, .controlLatencyFrames = latency}) {
    ResetGameState();
    vt::online::sim::UserOptions options;
    options.name = "Keeper";
    user_ = &world_.addUser(options);
    context_ = std::make_unique<OnlineContext>(*user_);
    vt::online::SetCurrentContext(context_.get());
  }
  // Drops the context and the current pointer, then resets the game state so the next test starts
  // from the same neutral globals.
  ~StatsUser() {
    context_.reset();
    vt::online::SetCurrentContext(nullptr);
    ResetGameState();
  }

  // The flush goes first so the ids and stores queued since the last frame are sent.
  // `runCallbacks` then delivers answers that have already arrived, and `step` advances the
  // service. An answer sent in this frame is therefore delivered in a later one.
  void Frame() {
    FlushAchievements();
    user_->runCallbacks();
    world_.step();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Frames until the statistics are here (a few frames of latency).
  void UntilReceived() {
    // The null check lets the loop run before any unlocker exists, and 20 frames covers the
    // latencies used here. An ASSERT in a void helper returns only from the helper, so the calling
    // test goes on after a failure.
    for (int i = 0; i < 20 && !(GetAchievementUnlocker() && GetAchievementUnlocker()->statsReceived()); ++i)
      Frame();
    ASSERT_TRUE(GetAchievementUnlocker()->statsReceived());
  }
  // A statistic the service has never stored reads as 0, the same as one stored as 0.
  int32_t Stored(const char* name) { return world_.store().stat(user_->id(), name).value_or(0); }
  // Writes straight into the service's store, as if an earlier session had left the value there
  // before the game asks.
  void Preset(const char* name, int32_t value) { world_.store().putStat(user_->id(), name, value); }
  // Counts the event-log lines that contain `prefix`, each line at most once, so repeated calls
  // show how many requests or stores went out in between.
  int Count(const std::string& prefix) {
    int n = 0;
    for (const std::string& line : world_.eventLog()) n += line.find(prefix) != std::string::npos;
    return n;
  }
  SimWorld& world() { return world_; }
  SimPlatform& user() { return *user_; }

 private:
  SimWorld world_;
  SimPlatform* user_ = nullptr;
  std::unique_ptr<OnlineContext> context_;
};

TEST(AchievementTables, NamesStatisticsAndCharacterLists) {
  // Names are 1-based: index 0 is ID_01 and index 9 is ID_10; anything outside 0..52 gives null.
  EXPECT_STREQ(AchievementName(0), "ACHIEVE_ID_01");
  EXPECT_STREQ(AchievementName(9), "ACHIEVE_ID_10");
  EXPECT_STREQ(AchievementName(52), "ACHIEVE_ID_53");
  EXPECT_EQ(AchievementName(-1), nullptr);
  EXPECT_EQ(AchievementName(53), nullptr);
  // Statistic names are looked up by word index 0..11. Index 10 is the word the ending flags use
  // and index 11 the win counter (see the merge and win tests below).
  EXPECT_STREQ(AchievementStatName(0), "stat_03_00");
  EXPECT_STREQ(AchievementStatName(2), "stat_06_00");
  EXPECT_STREQ(AchievementStatName(8), "stat_07_00");
  EXPECT_STREQ(AchievementStatName(10), "stat_26_00");
  EXPECT_STREQ(AchievementStatName(11), "stat_30_00");
  EXPECT_EQ(AchievementStatName(12), nullptr);

  // Copying the spans into vectors lets EXPECT_EQ compare every element, order included, and print
  // both lists on failure.
  const std::vector<uint8_t> a(AchievementCharacterListA().begin(), AchievementCharacterListA().end());
  const std::vector<uint8_t> b(AchievementCharacterListB().begin(), AchievementCharacterListB().end());
  EXPECT_EQ(a, (std::vector<uint8_t>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                     17, 18, 19, 20, 22, 23, 25, 28, 29, 30, 31, 33, 34, 35, 51}));
  EXPECT_EQ(b, (std::vector<uint8_t>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 13, 16, 17, 18, 19, 20, 21,
                                     22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 35, 36, 37, 38, 39, 40,
                                     41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 56, 59}));

  struct Row {
    int first, last;
    uint32_t filter;
  };
  // The ranges run without gaps from id 0 to 52, so every id has exactly one expected filter value
  // and a new id needs a row.
  const Row rows[] = {{0, 3, 1},   {4, 4, 2},    {5, 5, 29},  {6, 6, 0},   {7, 24, 29},
                      {25, 25, 0}, {26, 49, 29}, {50, 50, 8}, {51, 52, 16}};
  for (const Row& r : rows)
    for (int id = r.first; id <= r.last; ++id) EXPECT_EQ(AchievementFilter(id), r.filter) << "id " << id;
}

// The scripted manager exposes `netMode`, `active` and `roomWaitStandby` as plain fields that each
// row sets directly.
class ScriptedModes : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameState();
    SetOnlineModeManager(&manager_);
  }
  void TearDown() override { ResetGameState(); }
  ScriptedOnlineModeManager manager_;
};

TEST_F(ScriptedModes, TheFilterFollowsTheGameModeAndTheNetMode) {
  struct Row {
    int32_t mode, net;
    int id;
    bool allowed;
  };
  // The VS player rows show the net mode deciding some ids. For example, 51 is allowed at net
  // modes 13 and 15 but not 14, 50 at 14 and 16 but not 13, and 30 at 16 but not 12. Id 7 is
  // allowed in arcade and VS CPU but refused in VS player. -1 and 53 are refused whatever the
  // mode.
  const Row rows[] = {
      {MODE_TRAINING, 0, 4, true},     {MODE_TRAINING, 0, 0, false},   {MODE_TRAINING, 0, 6, true},
      {MODE_ARCADE, 0, 0, true},       {MODE_ARCADE, 0, 4, false},     {MODE_ARCADE, 0, 7, true},
      {MODE_VS_CPU, 0, 7, true},       {MODE_VS_CPU, 0, 3, false},     {MODE_VS_PLAYER, 0, 7, false},
      {MODE_VS_PLAYER, 0, 25, true},   {MODE_VS_PLAYER, 13, 51, true}, {MODE_VS_PLAYER, 15, 52, true},
      {MODE_VS_PLAYER, 14, 51, false}, {MODE_VS_PLAYER, 14, 50, true}, {MODE_VS_PLAYER, 16, 50, true},
      {MODE_VS_PLAYER, 13, 50, false}, {MODE_VS_PLAYER, 16, 30, true}, {MODE_VS_PLAYER, 12, 30, false},
      {MODE_VS_PLAYER, 0, -1, false},  {MODE_VS_PLAYER, 0, 53, false},
  };
  for (const Row& r : rows) {
    g_GameModeFlags = r.mode;
    manager_.netMode = r.net;
    // Both globals are set before the call because the filter reads them at call time.
    EXPECT_EQ(IsAchievementAllowed(r.id), r.allowed)
        << "mode " << r.mode << " net " << r.net << " id " << r.id;
  }
}

TEST_F(ScriptedModes, TheLocalSideIsTheMenuPlayersOfflineAndTheBattlersOnline) {
  StatsUser u;  // a context for the net-battle control
  // The StatsUser constructor calls ResetGameState, which removed the manager SetUp installed, so
  // it is put back here.
  SetOnlineModeManager(&manager_);
  NetCtrl* ctrl = GetNetCtrl();
  // Peer 0 acts as the local member; its status flags decide the side online.
  NetPeer& me = ctrl->session.peers[0];
  struct Row {
    bool online, standby;
    int menuPlayer;
    uint8_t flags;  // the local member's status flags (battler, side 1)
    bool side0, side1;
  };
  const Row rows[] = {
      {false, false, 0, 0, true, false},  // offline: the menu player
      {false, false, 1, 0, false, true},
      {true, false, 0, kNetPeerBattler, true, false},                  // first battler
      {true, false, 0, kNetPeerBattler | kNetPeerSide1, false, true},  // second battler
      {true, false, 0, 0, false, false},                               // a spectator: neither
      {true, true, 1, kNetPeerBattler, false, true},                   // standby: offline rule
  };
  // A battler flag alone makes side 0 local, battler plus side-1 makes side 1 local, and no
  // battler flag makes neither. Standby falls back to the menu player even while active. Side 2 is
  // never local.
  for (const Row& r : rows) {
    manager_.active = r.online;
    manager_.roomWaitStandby = r.standby;
    g_MenuPlayer = r.menuPlayer;
    me.status.flags = r.flags;
    ctrl->session.local = &me;
    EXPECT_EQ(IsLocalSide(0), r.side0);
    EXPECT_EQ(IsLocalSide(1), r.side1);
    EXPECT_FALSE(IsLocalSide(2));
  }
  // The net control is process-wide, so the local pointer is cleared before `me`'s session state
  // is left behind.
  ctrl->session.local = nullptr;
}

TEST(AchievementQueue, TakesAHundredIdsAFrameAndKeepsThemUntilTheStatisticsArrive) {
  // Latency 3 leaves time to check that the ids are held while the request is outstanding.
  StatsUser u(3);
  // Ids 7, 8 and 9 in rotation: 101 calls queue 100 entries, so repeats of one id are kept
  // separately and the call past the limit is dropped.
  for (int i = 0; i < 101; ++i) QueueAchievement(7 + i % 3);
  EXPECT_EQ(GetAchievementQueue()->Queued().size(), 100u);
  // With the queue full and the id out of range, both calls report 0.
  EXPECT_EQ(QueueAchievement(53), 0);
  EXPECT_EQ(QueueAchievement(-5), 0);
  // The first frame only sends the request; with three frames of latency nothing has come back.
  u.Frame();  // requested; nothing here yet
  ASSERT_FALSE(GetAchievementUnlocker()->statsReceived());
  EXPECT_TRUE(GetAchievementQueue()->IsHeld(8));
  u.UntilReceived();
  // Eight more frames let the unlock stores reach the service. Ids 7..9 appear under their 1-based
  // names, ID_08 to ID_10.
  u.Frames(8);
  for (const char* name : {"ACHIEVE_ID_08", "ACHIEVE_ID_09", "ACHIEVE_ID_10"})
    EXPECT_EQ(u.Stored(name), 1) << name;
  // Id 10 (ID_11) was never queued, so the unlocks must not spill onto a neighbour.
  EXPECT_EQ(u.Stored("ACHIEVE_ID_11"), 0);
  EXPECT_FALSE(GetAchievementQueue()->IsHeld(8));
}

TEST(AchievementQueue, EachAchievementIsSetOnceAndAnAchievedOneNever) {
  StatsUser u;
  // ID_13 is id 12, already achieved on the service before the statistics arrive.
  u.Preset("ACHIEVE_ID_13", 1);
  u.UntilReceived();
  u.Frames(3);
  // Counted after the settling frames, so only stores caused by later queueing are measured.
  const int storesBefore = u.Count("storeStats");
  QueueAchievement(12);  // already achieved on the service
  u.Frames(4);
  EXPECT_EQ(u.Count("storeStats"), storesBefore);
  QueueAchievement(20);
  u.Frames(4);
  EXPECT_EQ(u.Stored("ACHIEVE_ID_21"), 1);
  const int storesAfterOne = u.Count("storeStats");
  // One queued unlock costs exactly one store.
  EXPECT_EQ(storesAfterOne, storesBefore + 1);
  QueueAchievement(20);
  QueueAchievement(20);
  u.Frames(4);
  // Id 20 is now achieved, so queueing it twice more sends nothing.
  EXPECT_EQ(u.Count("storeStats"), storesAfterOne);
}

TEST(AchievementQueue, OfflineNothingReachesThePlatformAndNothingIsLost) {
  ResetGameState();
  // An offline platform never answers the statistics request, so the unlocker never receives.
  OnlineContext context(vt::online::CreatePlatform({}));
  vt::online::SetCurrentContext(&context);
  QueueAchievement(7);
  QueueAchievement(30);
  // Thirty flushes with callbacks but no service step; the queued ids must survive every one of
  // them.
  for (int i = 0; i < 30; ++i) {
    FlushAchievements();
    context.platform().runCallbacks();
  }
  EXPECT_FALSE(GetAchievementUnlocker()->statsReceived());
  EXPECT_TRUE(GetAchievementQueue()->IsHeld(7));
  EXPECT_TRUE(GetAchievementQueue()->IsHeld(30));
  vt::online::SetCurrentContext(nullptr);
}

TEST(AchievementProgressWords, EndingsWinsAndCharacterSets) {
  StatsUser u;
  // Copies the queue's current contents so the comparisons below see a snapshot.
  auto queued = [] {
    auto q = GetAchievementQueue()->Queued();
    return std::vector<int32_t>(q.begin(), q.end());
  };
  // Endings: 53 does nothing; 54 to 56 in any order give 25 once all three are set.
  AchieveEndingFlags(53);
  // Ending id e sets bit e−54. 56 then 54 gives 0b101, which is 5, and 53 sets nothing.
  AchieveEndingFlags(56);
  AchieveEndingFlags(54);
  EXPECT_EQ(AchievementStatWords[kStatEndingFlags], 5);
  EXPECT_TRUE(queued().empty());
  // The third bit completes the set (0b111), and only then is 25 queued.
  AchieveEndingFlags(55);
  EXPECT_EQ(queued(), std::vector<int32_t>{25});
  // Each section clears the queue so its expectations see only its own ids.
  GetAchievementQueue()->Clear();

  // Wins: the remote side counts nothing; the 666th local win gives 29.
  AchievementStatWords[kStatWinCount] = 664;
  // Side 1 is not local offline with the menu player on side 0, so 664 stays.
  AchieveCountWins(1);
  EXPECT_EQ(AchievementStatWords[kStatWinCount], 664);
  AchieveCountWins(0);
  EXPECT_TRUE(queued().empty());
  // The first local win reaches 665 without queueing; the second reaches 666 and queues 29.
  AchieveCountWins(0);
  EXPECT_EQ(AchievementStatWords[kStatWinCount], 666);
  EXPECT_EQ(queued(), std::vector<int32_t>{29});
  GetAchievementQueue()->Clear();

  // List A (arcade only): a character outside it changes nothing; all of it gives 2.
  g_GameModeFlags = MODE_ARCADE;
  // 16 and 64 change nothing, not even word 0.
  AchieveCharacterSet(16);
  AchieveCharacterSet(64);
  EXPECT_EQ(AchievementStatWords[0], 0);
  // Checking the queue before each add shows that 2 is queued only by the list's last character.
  for (uint8_t c : AchievementCharacterListA()) {
    EXPECT_TRUE(queued().empty()) << int{c};
    AchieveCharacterSet(c);
  }
  EXPECT_EQ(queued(), std::vector<int32_t>{2});
  // Characters from 32 up set bit c−32 of word 1; for example, 51 sets bit 19.
  EXPECT_EQ(static_cast<uint32_t>(AchievementStatWords[1]), 0x8000Eu);  // 33, 34, 35 and 51
  GetAchievementQueue()->Clear();
  // The same character in three grades gives 5; grade 3 is no grade.
  AchieveCharacterSetByGrade(51, 3);
  AchieveCharacterSetByGrade(51, 0);
  AchieveCharacterSetByGrade(51, 2);
  EXPECT_TRUE(queued().empty());
  AchieveCharacterSetByGrade(51, 1);
  EXPECT_EQ(queued(), std::vector<int32_t>{5});
  EXPECT_EQ(AchievementStatWords[5] & AchievementStatWords[6] & AchievementStatWords[7], 1 << 19);
  GetAchievementQueue()->Clear();
  // List B in any mode: 11 is not in it; all of it gives 6.
  g_GameModeFlags = MODE_VS_PLAYER;
  // List B characters below 32 go into word 8 (those from 32 into word 9, as the match test
  // shows). 11 is outside the list and leaves word 8 at 0.
  AchieveCharacterClear(11);
  EXPECT_EQ(AchievementStatWords[8], 0);
  for (uint8_t c : AchievementCharacterListB()) AchieveCharacterClear(c);
  EXPECT_EQ(queued(), std::vector<int32_t>{6});
}

// Progress made before the statistics arrive is merged with the service's: bit sets ORed, the
// win counter the larger; the merge is stored only when it differs from what the service holds.
TEST(AchievementStatistics, ArrivingStatisticsAreMergedWithProgressMadeBefore) {
  struct Row {
    const char* name;
    int32_t service, game, merged;
    bool stored;
  };
  const Row rows[] = {
      {"bits of both sides", 0b1010, 0b0101, 0b1111, true},
      {"the service's bits cover the game's", 0b1111, 0b0101, 0b1111, false},
      {"more wins in the game", 5, 7, 7, true},
      {"more wins on the service", 9, 7, 9, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StatsUser u;
    // The row name picks the statistic: rows mentioning wins use the counter word, the rest use
    // word 0.
    const bool wins = std::string(r.name).find("wins") != std::string::npos;
    const int index = wins ? kStatWinCount : 0;  // stat_30_00 or stat_03_00
    const char* name = AchievementStatName(index);
    u.Preset(name, r.service);
    AchievementStatWords[index] = r.game;
    // Telling the unlocker the game's value stands for progress made before the statistics came
    // in.
    GetAchievementUnlocker()->MirrorStat(index, r.game);
    u.UntilReceived();
    // The merge happens on arrival. Bit sets: 0b1010 | 0b0101 = 0b1111. Counters: max(5, 7) = 7,
    // while max(9, 7) = 9 is what the service already has.
    EXPECT_EQ(AchievementStatWords[index], r.merged);
    // Stores are counted only after arrival, so the comparison sees just the store the merge
    // causes.
    const int stores = u.Count("storeStats");
    u.Frames(4);
    EXPECT_EQ(u.Stored(name), r.merged);
    // A merge equal to the service's value (0b1111 over 0b1111, or 9) sends no store.
    EXPECT_EQ(u.Count("storeStats") > stores, r.stored);
  }
}

TEST(AchievementStatistics, AWinBeforeTheStatisticsIsNotLost) {
  StatsUser u(3);
  u.Preset("stat_30_00", 40);
  u.Preset("stat_26_00", 0b010);
  // The win and the ending are made while the request is still out (latency 3).
  AchieveCountWins(0);
  AchieveEndingFlags(54);
  u.UntilReceived();
  u.Frames(4);
  EXPECT_EQ(u.Stored("stat_30_00"), 40);  // the larger counter is the service's
  // Ending 54 is bit 0, ORed with the service's 0b010 to give 0b011.
  EXPECT_EQ(u.Stored("stat_26_00"), 0b011);
  AchieveCountWins(0);
  u.Frames(4);
  // Once merged, the counter holds 40, so the next local win stores 41.
  EXPECT_EQ(u.Stored("stat_30_00"), 41);
}

TEST(AchievementStatistics, AFailedStoreIsMadeAgain) {
  StatsUser u;
  u.UntilReceived();
  // Only the next platform call fails, which here is the store the ending causes.
  u.world().failNext(u.user(), 1, Result::Fail);
  AchieveEndingFlags(56);
  u.Frames(6);
  // Ending 56 is bit 2; the value arrives within six frames, so the failed store was sent again.
  EXPECT_EQ(u.Stored("stat_26_00"), 0b100);
}

TEST(AchievementStatistics, AFailedRequestIsMadeAgain) {
  StatsUser u;
  // The first statistics request times out; UntilReceived succeeds only if it is sent again.
  u.world().failNext(u.user(), 1, Result::Timeout);
  u.Preset("stat_03_01", 8);
  u.UntilReceived();
  // stat_03_01 is word 1, so the service's 8 lands there.
  EXPECT_EQ(AchievementStatWords[1], 8);
}

// "Everything stored" waits for the answer to the last store: with two stores out, the answer to
// the first one (which lacks the second change) does not say it.
TEST(AchievementStatistics, AllIsStoredOnlyOnceTheLastStoreIsAnswered) {
  StatsUser u(3);
  u.UntilReceived();
  u.Frames(6);
  AchievementUnlocker& unlocker = *GetAchievementUnlocker();
  ASSERT_TRUE(unlocker.allStored());
  AchieveEndingFlags(54);
  // Latency 3 keeps the first store unanswered while the second is sent.
  u.Frame();  // the first store goes
  AchieveEndingFlags(56);
  u.Frame();  // the second goes before the first is answered
  ASSERT_EQ(unlocker.storesOut(), 2);
  // Runs frames, at most 12, until one answer comes back.
  for (int i = 0; i < 12 && unlocker.storesOut() == 2; ++i) u.Frame();
  ASSERT_EQ(unlocker.storesOut(), 1);
  // The first answer predates the second change, so it must not report everything stored.
  EXPECT_FALSE(unlocker.allStored());
  for (int i = 0; i < 12 && unlocker.storesOut() == 1; ++i) u.Frame();
  EXPECT_TRUE(unlocker.allStored());
  // Both endings arrived: 54 is bit 0 and 56 is bit 2, giving 0b101.
  EXPECT_EQ(u.Stored("stat_26_00"), 0b101);
}

// A player who quits the frame an achievement is queued keeps it: the exit stores what is left.
TEST(AchievementStatistics, WhatIsUnlockedAtTheExitIsStoredBeforeTheConnectionEnds) {
  StatsUser u;
  u.UntilReceived();
  u.Frames(3);
  // Id 0 (ID_01) is allowed in arcade and refused in training (see the filter rows).
  g_GameModeFlags = MODE_ARCADE;
  QueueAchievement(0);
  // Called instead of a Frame. Only callbacks and two service steps follow, with no further flush,
  // so the store must already have been sent by this call.
  StoreContextAchievementsBeforeExit();
  u.user().runCallbacks();
  u.world().step();
  u.world().step();
  EXPECT_EQ(u.Stored("ACHIEVE_ID_01"), 1);
}

// A statistic the service reverts (a bit set lowered) is read again: the game's words and the
// user's copy show the service's value, and the next store no longer lowers it.
TEST(AchievementStatistics, AStatisticTheServiceRevertsIsReloadedAndMerged) {
  StatsUser u;
  u.Preset("stat_03_00", 0b11);
  u.UntilReceived();
  u.Frames(2);
  const int requests = u.Count("stats ");
  // Lowers the game's copy below the service's 0b11, as a reverted statistic would appear.
  AchievementStatWords[0] = 0b01;
  GetAchievementUnlocker()->MirrorStat(0, 0b01);
  u.Frames(8);
  // "stats " lines count statistics requests; more of them show a reload was asked for.
  EXPECT_GT(u.Count("stats "), requests);
  EXPECT_EQ(AchievementStatWords[0], 0b11);
  EXPECT_EQ(GetAchievementUnlocker()->stat(0), 0b11);
  int32_t copy = 0;
  // The platform user's own copy must hold the reloaded value too, not only the game's words and
  // the unlocker.
  ASSERT_TRUE(u.user().stats().getStat("stat_03_00", copy));
  EXPECT_EQ(copy, 0b11);
  // The stored value was never lowered to 0b01 by a later store.
  EXPECT_EQ(u.Stored("stat_03_00"), 0b11);
}

// The battle's hooks: only sides 0 and 1 and ids 0..52 act, for the local side, and counters
// add in 64 bits, saturating.
class BattleHooks : public ::testing::Test {
 protected:
  // The seams are reset before the install, so each test starts with only the achievement hooks in
  // place.
  void SetUp() override {
    ResetGameState();
    ResetBattleSeams();
    InstallAchievementHooks();
  }
  void TearDown() override {
    ResetBattleSeams();
    ResetGameState();
  }
  static bool ProgressUntouched() {
    // All three fields of every record must be zero.
    for (const AchievementProgressRecord& r : AchievementProgress)
      if (r.count != 0 || r.value != 0 || r.flag != 0) return false;
    return true;
  }
};

TEST_F(BattleHooks, SidesAndIdsOutsideTheirRangesDoNothing) {
  StatsUser u;
  ResetBattleSeams();
  InstallAchievementHooks();
  // Offline with the menu player on side 0, side 1 is remote and side 255 is neither side.
  BattleObject remote{};
  remote.side = 1;
  BattleObject common{};
  common.side = 255;
  struct Row {
    const char* call;
    void (*run)();
  };
  // Captureless lambdas convert to plain function pointers, so they reach the objects through
  // statics rather than captures.
  static BattleObject* s_remote;
  static BattleObject* s_common;
  s_remote = &remote;
  s_common = &common;
  // Every call below must leave the queue, the progress records and the win counter as they were.
  // Counter calls take the side first, while stat calls take the id first.
  const Row rows[] = {
      {"queue 53", [] { BattleSeamQueueAchievement(53); }},
      {"queue -1", [] { BattleSeamQueueAchievement(-1); }},
      {"queue 1 << 30", [] { BattleSeamQueueAchievement(1 << 30); }},
      {"counter id 53", [] { BattleSeamAddAchievementCounter(0, 53, 5); }},
      {"counter id -1", [] { BattleSeamAddAchievementCounter(0, -1, 5); }},
      {"counter side 2", [] { BattleSeamAddAchievementCounter(2, 7, 5); }},
      {"counter side -1", [] { BattleSeamAddAchievementCounter(-1, 7, 5); }},
      {"counter remote side", [] { BattleSeamAddAchievementCounter(1, 7, 5); }},
      {"stat id 53", [] { BattleSeamSetAchievementStat(53, 0, 5); }},
      {"stat id -1", [] { BattleSeamSetAchievementStat(-1, 0, 5); }},
      {"stat side 255", [] { BattleSeamSetAchievementStat(48, 255, 5); }},
      {"stat remote side", [] { BattleSeamSetAchievementStat(48, 1, 5); }},
      {"progress remote object", [] { BattleSeamCountAchievementProgress(s_remote, 7); }},
      {"progress common object", [] { BattleSeamCountAchievementProgress(s_common, 7); }},
      {"progress null object", [] { BattleSeamCountAchievementProgress(nullptr, 7); }},
      {"timers remote object", [] { BattleSeamStepAchievementTimers(s_remote); }},
      {"removal side 3", [] { BattleSeamResetRemovalAchievementCounter(3); }},
      {"match won by the remote side", [] { BattleSeamMatchWonAchievements(1, 1); }},
      {"training time of side 7", [] { BattleSeamTrainingPlayTimeAchievement(7); }},
  };
  for (const Row& r : rows) {
    r.run();
    EXPECT_TRUE(GetAchievementQueue()->Queued().empty()) << r.call;
    EXPECT_TRUE(ProgressUntouched()) << r.call;
    EXPECT_EQ(AchievementStatWords[kStatWinCount], 0) << r.call;
  }
}

TEST_F(BattleHooks, CountersSaturateInSixtyFourBits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int kIntMax = std::numeric_limits<int32_t>::max();
  constexpr int kIntMin = std::numeric_limits<int32_t>::min();
  // 2,000,000,000 fits in int32, so it is reported as is.
  EXPECT_EQ(BattleSeamAddAchievementCounter(0, 30, 2000000000), 2000000000);
  // The total of 4,000,000,000 is kept in 64 bits, but the return value is clamped to INT32_MAX.
  EXPECT_EQ(BattleSeamAddAchievementCounter(0, 30, 2000000000), kIntMax);  // reported clamped
  EXPECT_EQ(AchievementProgress[30].count, 4000000000);                    // counted in 64 bits
  AchievementProgress[30].count = kMax - 1;
  // One below INT64_MAX plus 5 stops at INT64_MAX instead of wrapping.
  EXPECT_EQ(AddAchievementCounter(0, 30, 5), kIntMax);
  EXPECT_EQ(AchievementProgress[30].count, kMax);
  // At the bottom it saturates the same way: INT64_MIN stays put after −1, and the return value is
  // clamped to INT32_MIN.
  EXPECT_EQ(AddAchievementCounter(0, 22, std::numeric_limits<int64_t>::min()), kIntMin);
  EXPECT_EQ(AddAchievementCounter(0, 22, -1), kIntMin);
  EXPECT_EQ(AchievementProgress[22].count, std::numeric_limits<int64_t>::min());
  // Sets field `value` of record 48, not its count.
  BattleSeamSetAchievementStat(48, 0, 7);
  EXPECT_EQ(AchievementProgress[48].value, 7u);
  BattleSeamClearAchievementProgress();
  EXPECT_TRUE(ProgressUntouched());
}

// Each hook the install decides, for a local side 0 and for the same call from side 1 (which is
// not local offline with the menu player on side 0): what it queues and what it counts.
int g_RouteCharacter = -1;
// Installed as the RouteCharacter seam, so each row picks the route character through
// `g_RouteCharacter`, which is reset to -1 between rows.
int RouteCharacterStandIn(int) { return g_RouteCharacter; }

TEST_F(BattleHooks, EachHookActsForTheLocalSideOnly) {
  StatsUser u;
  ResetBattleSeams();
  InstallAchievementHooks();
  g_BattleSeams.RouteCharacter = RouteCharacterStandIn;
  // The fake clock lets the training row move 900 seconds forward by hand; it is removed at the
  // end.
  vt::platform::FakeClock clock;
  vt::platform::SetClock(&clock);
  // Static for the same reason as above: the row lambdas cannot capture, so they reach the current
  // side's object through this pointer.
  static BattleObject* s_o;  // the side's object: a spawned one, or the side's character
  struct Row {
    const char* name;
    int32_t mode;
    bool character;  // the side's character record rather than a spawned object
    void (*arrange)(BattleObject& o);
    void (*act)(int side);
    std::vector<int32_t> queued;
    int progressId;  // -1: none read
    int64_t progress;
  };
  const Row rows[] = {
      {"character 20's lucky frame joins the command total",
       MODE_VS_CPU,
       true,
       [](BattleObject&) { g_CommandAchievementCounters.chara20 = 19; },
       [](int) { BattleSeamCountAchievementProgress(s_o, 46); },
       {46},
       -1,
       0},
      {"route character 8: two patterns, closed on stage kind 8",
       MODE_ARCADE,
       true,
       [](BattleObject&) { g_RouteCharacter = 8; },
       [](int) {
         // Patterns 200 and 201 are two distinct ones; the repeated 200 adds none.
         for (int pattern : {200, 201, 200}) {
           s_o->pattern = pattern;
           BattleSeamNoteComboHitAchievements(s_o);
         }
         BattleSeamCloseStageAchievementCounters(15);  // the other stage kind closes the other counter
         // Closing on kind 8 queues 27 and returns its count to 0.
         BattleSeamCloseStageAchievementCounters(8);
       },
       {27},
       27,
       0},
      {"route character 15: one pattern twice is not enough",
       MODE_ARCADE,
       true,
       [](BattleObject& o) {
         g_RouteCharacter = 15;
         // The same pattern 300 twice is still one distinct pattern, so the close on kind 15
         // queues nothing and leaves 34 at 0.
         o.pattern = 300;
       },
       [](int) {
         BattleSeamNoteComboHitAchievements(s_o);
         BattleSeamNoteComboHitAchievements(s_o);
         BattleSeamCloseStageAchievementCounters(15);
       },
       {},
       34,
       0},
      {"route character 10's hundredth hit",
       MODE_VS_CPU,
       true,
       [](BattleObject&) {
         g_RouteCharacter = 10;
         // One hit takes 99 to 100, which queues 19.
         AchievementProgress[19].count = 99;
       },
       [](int) { BattleSeamNoteComboHitAchievements(s_o); },
       {19},
       19,
       100},
      {"low life for the round clock's fifteen seconds, once",
       MODE_VS_CPU,
       true,
       [](BattleObject& o) {
         g_TimerSpeed = 4;
         o.life = g_MaxLife / 4;
         // One short of 15 × 27 = 405; two steps at speed 4 reach 406 but queue 32 only once.
         AchievementProgress[32].count = 15 * 27 - 1;
       },
       [](int) {
         BattleSeamStepAchievementTimers(s_o);
         BattleSeamStepAchievementTimers(s_o);
       },
       {32},
       32,
       15 * 27 + 1},
      {"heat mode while the clock runs",
       MODE_VS_CPU,
       true,
       [](BattleObject& o) {
         g_TimerSpeed = 1;
         o.life = g_MaxLife;
         o.heatTimer = 5;
         // One short of 15 × 60 = 900 at speed 1; full life with a running heat timer counts into
         // 33.
         AchievementProgress[33].count = 15 * 60 - 1;
       },
       [](int) { BattleSeamStepAchievementTimers(s_o); },
       {33},
       33,
       15 * 60},
      {"a beaten character's frames once the judge has decided count nothing",
       MODE_VS_CPU,
       true,
       [](BattleObject& o) {
         g_TimerSpeed = 2;
         // Judge state 199 with no life left: the step adds nothing, and it adds nothing at judge
         // state 2 either, so 32 stays one short of 15 × 48.
         g_JudgeState = 199;
         o.life = 0;
         AchievementProgress[32].count = 15 * 48 - 1;
       },
       [](int) {
         BattleSeamStepAchievementTimers(s_o);
         g_JudgeState = 2;  // the winner's pose
         BattleSeamStepAchievementTimers(s_o);
       },
       {},
       32,
       15 * 48 - 1},
      {"nor heat mode's",
       MODE_VS_CPU,
       true,
       [](BattleObject& o) {
         g_TimerSpeed = 1;
         // Judge state 199 stops the heat count too, so 33 stays one short of 900.
         g_JudgeState = 199;
         o.heatTimer = 5;
         AchievementProgress[33].count = 15 * 60 - 1;
       },
       [](int) { BattleSeamStepAchievementTimers(s_o); },
       {},
       33,
       15 * 60 - 1},
      {"no timer while the clock stands",
       MODE_VS_CPU,
       true,
       [](BattleObject& o) {
         // Speed 0 counts nothing, even with a heat timer.
         g_TimerSpeed = 0;
         o.heatTimer = 5;
       },
       [](int) { BattleSeamStepAchievementTimers(s_o); },
       {},
       33,
       0},
      {"a spawned object's tenth pattern change",
       MODE_VS_CPU,
       false,
       [](BattleObject&) { AchievementProgress[41].count = 9; },
       [](int) { BattleSeamWatchPatternAchievements(s_o, 12); },
       {41},
       41,
       10},
      {"a removal resets the spawned objects' count",
       MODE_VS_CPU,
       false,
       [](BattleObject&) { AchievementProgress[41].count = 9; },
       [](int side) {
         // After the reset the one change counts 1 and queues nothing.
         BattleSeamResetRemovalAchievementCounter(side);
         BattleSeamWatchPatternAchievements(s_o, 12);
       },
       {},
       41,
       1},
      {"character 31's variable additions",
       MODE_VS_CPU,
       true,
       [](BattleObject& o) { o.charaIndex = 31; },
       [](int) {
         BattleSeamNoteCharacterVariableAchievements(s_o, 4);
         // Character 31's additions sum in record 49: 4 + 6 = 10, which queues 49.
         BattleSeamNoteCharacterVariableAchievements(s_o, 6);
       },
       {49},
       49,
       10},
      {"another character's additions count nothing",
       MODE_VS_CPU,
       true,
       [](BattleObject& o) { o.charaIndex = 5; },
       [](int) { BattleSeamNoteCharacterVariableAchievements(s_o, 40); },
       {},
       49,
       0},
      {"the arcade extra route",
       MODE_ARCADE,
       true,
       [](BattleObject&) {},
       [](int side) { BattleSeamExtraRouteAchievement(side); },
       {3},
       -1,
       0},
      {"nine hundred seconds of training",
       MODE_TRAINING,
       true,
       [](BattleObject&) {
         // Both sides' stopwatches start, so each pass of the row has a running timer.
         StartModePlayTimer(0);
         StartModePlayTimer(1);
       },
       [](int side) {
         BattleSeamTrainingPlayTimeAchievement(side);  // not yet
         // 900,000,000,000 ns is the 900 seconds; the next call queues 4 exactly once.
         static_cast<vt::platform::FakeClock&>(vt::platform::GetClock()).AdvanceNs(900'000'000'000ull);
         BattleSeamTrainingPlayTimeAchievement(side);
         BattleSeamTrainingPlayTimeAchievement(side);  // the stopwatch started again
       },
       {4},
       -1,
       0},
  };
  for (const Row& r : rows) {
    for (int side : {0, 1}) {
      SCOPED_TRACE(std::string(r.name) + (side == 0 ? " (local)" : " (remote)"));
      // Each pass restarts from neutral globals, with the menu player on side 0, so side 1 is the
      // remote case.
      ResetGameState();
      g_GameModeFlags = r.mode;
      g_CommandAchievementCounters = CommandAchievementCounters{};
      g_RouteCharacter = -1;
      BattleSeamClearAchievementProgress();
      GetAchievementQueue()->Clear();
      PlayerRecord& record = g_PlayerRecords[side];
      BattleObject spawned{};
      // Character rows use the side's record object with its back-pointer set; spawned rows use a
      // local object without one.
      BattleObject& o = r.character ? record.obj : spawned;
      o = BattleObject{};
      o.side = static_cast<uint8_t>(side);
      if (r.character) o.playerRecord = &record;
      s_o = &o;
      r.arrange(o);
      // Read after arrange, so the remote pass can check that the count is unchanged from what the
      // row set up.
      const int64_t arranged = r.progressId >= 0 ? AchievementProgress[r.progressId].count : 0;
      r.act(side);
      const auto q = GetAchievementQueue()->Queued();
      const std::vector<int32_t> queued(q.begin(), q.end());
      if (side == 0) {
        EXPECT_EQ(queued, r.queued);
        if (r.progressId >= 0) {
          EXPECT_EQ(AchievementProgress[r.progressId].count, r.progress);
        }
      } else {
        EXPECT_TRUE(queued.empty());
        if (r.progressId >= 0) {
          EXPECT_EQ(AchievementProgress[r.progressId].count, arranged);
        }
      }
      // The record's object is a global, so it is cleared before the next row or test sees it.
      o = BattleObject{};
    }
  }
  // ResetGameState does not touch the timer speed that some rows set, so it is cleared here along
  // with the command counters and the clock.
  g_TimerSpeed = 0;
  ResetGameState();
  g_CommandAchievementCounters = CommandAchievementCounters{};
  vt::platform::SetClock(nullptr);
}

// The round start's checks, a match won and a story ending move the statistic words.
TEST_F(BattleHooks, RoundStartsMatchesWonAndEndingsRecordCharacters) {
  StatsUser u;
  ResetBattleSeams();
  InstallAchievementHooks();
  g_GameModeFlags = MODE_ARCADE;
  g_PlayerSelections[0].character = 33;
  g_PlayerSelections[0].type = 2;
  g_PlayerSelections[1].character = 34;
  g_PlayerSelections[1].type = 0;
  // Only side 0's selection (33 at type 2) counts: bit 33−32 of word 7.
  BattleSeamRunCharacterAchievementChecks();
  EXPECT_EQ(AchievementStatWords[7], 1 << 1);  // grade 2 of the characters from 32, local side only
  EXPECT_EQ(AchievementStatWords[5], 0);
  // A match won by side 1 changes neither list B nor the win counter.
  BattleSeamMatchWonAchievements(1, 34);
  EXPECT_EQ(AchievementStatWords[9], 0);
  EXPECT_EQ(AchievementStatWords[kStatWinCount], 0);
  BattleSeamMatchWonAchievements(0, 33);
  EXPECT_EQ(AchievementStatWords[9], 0);  // 33 is not in list B: cleared characters unchanged
  EXPECT_EQ(AchievementStatWords[kStatWinCount], 1);
  // 34 is in list B and at least 32, so it sets bit 2 of word 9.
  BattleSeamMatchWonAchievements(0, 34);
  EXPECT_EQ(AchievementStatWords[9], 1 << 2);
  // Arcade mode, so 35 enters list A through bit 3 of word 1.
  BattleSeamAchieveCharacterSet(35);
  EXPECT_EQ(AchievementStatWords[1], 1 << 3);
  // The selections are globals and are put back to defaults for later tests.
  g_PlayerSelections[0] = PlayerSelection{};
  g_PlayerSelections[1] = PlayerSelection{};
}

// The story scene's ending row queues the ending achievement and records the main side's route
// character in character set A.
TEST_F(BattleHooks, TheStoryEndingRecordsTheRouteCharacter) {
  StatsUser u;
  ResetBattleSeams();
  InstallAchievementHooks();
  g_BattleSeams.RouteCharacter = RouteCharacterStandIn;
  g_RouteCharacter = 35;
  g_GameModeFlags = MODE_ARCADE;
  // The scene globals are saved and restored so later tests find them as they were.
  const int scene = g_SceneId, enter = g_SceneEnter;
  g_SceneId = SCENE_STORY;
  g_StoryKind = STORY_ENDING;
  // The ending row returns 1, records route character 35 as bit 3 of word 1, and queues id 0
  // first.
  EXPECT_EQ(RouteStoryResult(kStoryFinished), 1);
  EXPECT_EQ(AchievementStatWords[1], 1 << 3);
  const auto q = GetAchievementQueue()->Queued();
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q[0], 0);
  g_StoryKind = STORY_NONE;
  g_RouteCharacter = -1;
  g_SceneId = scene;
  g_SceneEnter = enter;
}

}  // namespace
}  // namespace achievements_test
