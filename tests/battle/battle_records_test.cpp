// Battle records: field widths, what each reset keeps and clears, and the state hash.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "app/lib_debug.h"
#include "app/random.h"
#include "battle/afterimage.h"
#include "battle/battle_driver.h"
#include "battle/battle_hash_layout.h"
#include "battle/command_input.h"
#include "battle/cpu_patterns.h"
#include "battle/game_mode.h"
#include "battle/round_flow.h"
#include "battle/screen_break.h"
#include "battle/story_routes.h"
#include "battle_fixture.h"

namespace {

using battle_test::BattleTest;

template <typename T>
constexpr std::pair<size_t, bool> WidthOf() {
  return {sizeof(T), std::is_signed_v<T>};
}

struct WidthCase {
  const char* field;
  std::pair<size_t, bool> actual;
  size_t bytes;
  bool isSigned;
};

#define WIDTH(field, bytes, sign) \
  WidthCase { #field, WidthOf < std::remove_extent_t < decltype(BattleObject::field)>>(), bytes, sign }

TEST(BattleRecords, FieldWidthsAndSignedness) {
  const WidthCase cases[] = {
      WIDTH(pendingPriority, 2, true),
      WIDTH(hitStop, 1, false),
      WIDTH(actionCounters, 1, true),
      WIDTH(followX, 2, true),
      WIDTH(followY, 2, true),
      WIDTH(ownerCounterSlot, 2, false),
      WIDTH(type, 2, true),
      WIDTH(pattern, 4, true),
      WIDTH(loopCounter, 1, false),
      WIDTH(spawnFlags, 2, false),
      WIDTH(accX, 2, true),
      WIDTH(velXStop, 2, true),
      WIDTH(inertiaDecay, 2, true),
      WIDTH(waveX, 2, true),
      WIDTH(contactFlags, 2, false),
      WIDTH(drawPriority, 2, true),
      WIDTH(gaugeModeMax, 2, true),
      WIDTH(penalty, 2, true),
      WIDTH(counterState, 1, true),
      WIDTH(charVars, 2, true),
      WIDTH(childCount, 2, false),
      WIDTH(inputButtons, 4, false),
      WIDTH(hitReaction, 4, true),
      WIDTH(airJumps, 1, false),
      WIDTH(armorFrames, 2, true),
      WIDTH(pendingFrame, 2, true),
      WIDTH(circuitBreakRate, 2, true),
  };
  for (const WidthCase& c : cases) {
    EXPECT_EQ(c.actual.first, c.bytes) << c.field;
    EXPECT_EQ(c.actual.second, c.isSigned) << c.field;
  }
  static_assert(std::is_same_v<decltype(BattleObject::guardGauge), float>);
  static_assert(std::is_same_v<decltype(BattleObject::juggleWeight), float>);
  static_assert(std::is_same_v<decltype(BattleObject::scaleX), float>);
  static_assert(std::is_same_v<decltype(PlayerExtension::recoveryRate), float>);
  static_assert(std::is_same_v<decltype(g_SlowMotion), int16_t>);
  static_assert(std::is_same_v<decltype(g_BattleFrame), uint32_t>);
}

using BattleReset = BattleTest;

TEST_F(BattleReset, ActiveSlotKeepsOnlyLifeCircuitFramePointersAndIdentity) {
  PlayerRecord& r = g_PlayerRecords[1];
  BattleObject& o = r.obj;
  o.playerIndex = 1;
  o.charaIndex = 7;
  o.fileCharaIndex = 8;
  o.controller = 1;
  o.colorIndex = 3;
  o.life = 5000;
  o.redLife = 6000;
  o.circuit = 12345;
  o.gaugeMode = 2;
  o.heatTimer = 99;
  o.regenDelay = 7;
  o.hitStop = 5;
  o.charVars[4] = 9;
  o.posY = -300;
  r.ext.macroMode = 1;
  r.ext.history.head[2] = 4;
  r.ext.timedState[2] = 6;
  r.ext.timedStateMore[0] = 6;
  g_PlayerSelections[1].type = 4;
  InitPlayerRecord(r, 1, 81920, 1);
  EXPECT_EQ(o.life, 5000);
  EXPECT_EQ(o.redLife, 6000);
  EXPECT_EQ(o.circuit, 12345);
  EXPECT_EQ(o.charaIndex, 7);
  EXPECT_EQ(o.fileCharaIndex, 8);
  EXPECT_EQ(o.controller, 1);
  EXPECT_EQ(o.colorIndex, 3);
  EXPECT_EQ(o.gaugeMode, 0);
  EXPECT_EQ(o.heatTimer, 0);
  EXPECT_EQ(o.regenDelay, 0);
  EXPECT_EQ(o.hitStop, 0);
  EXPECT_EQ(o.charVars[4], 0);
  EXPECT_EQ(o.posX, 81920);
  EXPECT_EQ(o.posY, 0);
  EXPECT_EQ(o.type, 4);
  EXPECT_EQ(o.facing, 1);
  EXPECT_EQ(o.dataIndex, 1);
  EXPECT_EQ(o.owner, &o);
  EXPECT_EQ(o.drawPriority, 128);
  EXPECT_EQ(o.scaleX, 1.0f);
  EXPECT_EQ(r.inUse, 1);
  // The round reset clears the history and what follows it, not the macro mode.
  EXPECT_EQ(r.ext.history.head[2], 0);
  EXPECT_EQ(r.ext.timedState[2], 0);
  EXPECT_EQ(r.ext.timedStateMore[0], 6);
  EXPECT_EQ(r.ext.macroMode, 1);
  EXPECT_EQ(r.ext.recoveryRate, 1.0f);

  // Preparing twice gives the same object.
  const uint64_t once = HashBattleObject(o, 1);
  InitPlayerRecord(r, 1, 81920, 1);
  EXPECT_EQ(HashBattleObject(o, 1), once);
}

TEST_F(BattleReset, PartnerReturnsWithFullLifeAndKeepsCircuit) {
  PlayerRecord& r = g_PlayerRecords[2];
  r.obj.life = r.obj.redLife = 10;
  r.obj.circuit = 777;
  g_PlayerSelections[0].overrideMode = 2;
  g_PlayerSelections[0].overrideValue = 6;
  InitPartnerRecord(r, 0, 0);
  EXPECT_EQ(r.obj.life, 11400);
  EXPECT_EQ(r.obj.redLife, 11400);
  EXPECT_EQ(r.obj.circuit, 777);
  EXPECT_EQ(r.obj.drawPriority, 120);
  EXPECT_EQ(r.obj.partnerState, 1);
  EXPECT_EQ(r.obj.type, 6);  // override mode 2 gives the type
}

TEST_F(BattleReset, CommonEffectOwnerReadsNoSelection) {
  g_PlayerSelections[0].type = 5;
  g_PlayerSelections[1].type = 5;
  InitPlayerRecord(g_EffectOwner, 255, 0, 0);
  EXPECT_EQ(g_EffectOwner.obj.type, 0);
  EXPECT_EQ(g_EffectOwner.obj.side, 255);
}

TEST_F(BattleReset, RoundAndMatchResetsClearWhatWouldBreakReplays) {
  for (int s = 0; s < kBattleStateRows; ++s) {
    g_BattleState[PlayerTimerIndex(s, 3)] = 5;
    g_BattleState[PlayerTimerElapsedIndex(s, 3)] = 6;
    g_BattleState[PlayerTimerStartIndex(s, 3)] = 7;
    g_BattleState[FreezeTimerIndex(s)] = 8;
    g_BattleState[FreezeSerialIndex(s)] = 9;
  }
  for (int32_t& c : g_BattleCounters) c = 4;
  g_SlowMotionRequest = 30;
  g_BattleFrame = 99;
  g_PlayerRecords[0].ext.macroMode = 1;
  g_PlayerRecords[0].ext.chain.pendingChain = 12;
  g_PlayerRecords[0].ext.chain.lastFiredCommand = 3;
  g_PlayerRecords[0].ext.timedStateMore[4] = 2;

  ResetBattleCounters();
  for (int s = 0; s < kBattleStateRows; ++s) {
    EXPECT_EQ(g_BattleState[PlayerTimerIndex(s, 3)], 0);
    EXPECT_EQ(g_BattleState[PlayerTimerElapsedIndex(s, 3)], 6) << "elapsed counts survive the round reset";
    EXPECT_EQ(g_BattleState[PlayerTimerStartIndex(s, 3)], 0);
    EXPECT_EQ(g_BattleState[FreezeTimerIndex(s)], 0);
    EXPECT_EQ(g_BattleState[FreezeSerialIndex(s)], 0);
  }
  for (int i = 0; i < 9; ++i) EXPECT_EQ(g_BattleCounters[i], 0);
  EXPECT_EQ(g_BattleCounters[9], 4);
  EXPECT_EQ(g_SlowMotionRequest, 0);
  EXPECT_EQ(g_BattleFrame, 0u);

  g_SlowMotionRequest = 30;
  InitMatchBattleState();
  EXPECT_EQ(g_BattleCounters[9], 0);
  EXPECT_EQ(g_BattleState[PlayerTimerElapsedIndex(2, 3)], 0);
  EXPECT_EQ(g_PlayerRecords[0].ext.macroMode, 0);
  EXPECT_EQ(g_PlayerRecords[0].ext.chain.pendingChain, -1);
  EXPECT_EQ(g_PlayerRecords[0].ext.chain.lastFiredCommand, 0);
  EXPECT_EQ(g_PlayerRecords[0].ext.timedStateMore[4], 0);
  EXPECT_EQ(g_SlowMotionRequest, 0);
  EXPECT_EQ(g_SideStatus[1].activePlayer, 1);
  EXPECT_EQ(g_BattleState[BattleStateIndex::kRoundMarks + 1], g_RoundsToWin);
}

// What a finished match leaves that the next one must not start with: the final-round mark of a
// match whose drawn round left both sides at match point (the new match would be decided by its
// first round), and the afterimage trails with the last match's poses.
TEST_F(BattleReset, AMatchStartsWithoutTheLastMatchsFinalRoundOrTrails) {
  static const Han6Frame stale{};
  g_FinalRound = 255;
  for (int slot = 0; slot < 4; ++slot) {
    TrailEntry e = g_AfterimageTrail[slot][5];
    e.frameRec = &stale;
    e.x = 700;
    SetTrailEntry(slot, 5, e);
  }
  ASSERT_EQ(MatchDecidedBy(0), 1);
  InitMatchBattleState();
  EXPECT_EQ(g_FinalRound, 0);
  EXPECT_EQ(MatchDecidedBy(0), 0);
  EXPECT_EQ(MatchDecidedBy(255), 0);
  for (const auto& ring : g_AfterimageTrail)
    for (const TrailEntry& e : ring) {
      EXPECT_EQ(e.frameRec, nullptr);
      EXPECT_EQ(e.x, 0);
    }
}

// The arcade score adds up stage after stage, so a qualifying game reaches the ranking; in the
// other modes each match counts from 0.
TEST_F(BattleReset, OnlyTheArcadeScoreOutlivesItsMatch) {
  struct Row {
    int32_t mode;
    int32_t kept;
  };
  const int32_t mode = g_GameModeFlags;
  for (const Row r :
       {Row{MODE_ARCADE, 1300}, Row{MODE_VS_CPU, 0}, Row{MODE_VS_PLAYER, 0}, Row{MODE_TRAINING, 0}}) {
    g_GameModeFlags = r.mode;
    g_SideStatus[0].score = 1300;
    InitMatchBattleState();
    EXPECT_EQ(g_SideStatus[0].score, r.kept) << r.mode;
  }
  g_GameModeFlags = mode;
}

// Each row's freeze words sit past its 195 ints, in the unused head of the next row: writing
// them disturbs no event timer, elapsed count or start value of any row, nor a named word.
TEST_F(BattleReset, FreezeWordsDisturbNoTimerOrNamedWord) {
  std::vector<int> watched = {BattleStateIndex::kScreenMode,          BattleStateIndex::kScreenBreakProgress,
                              BattleStateIndex::kGlobalFreezeRequest, BattleStateIndex::kSpecialStage,
                              BattleStateIndex::kTrainingDisplay,     BattleStateIndex::kFreezeStarted};
  for (int i = 0; i < 26; ++i) watched.push_back(BattleStateIndex::kMatchPoint0 + i);
  for (int s = 0; s < kBattleStateRows; ++s)
    for (int i = 0; i < 64; ++i)
      for (int index : {PlayerTimerIndex(s, i), PlayerTimerElapsedIndex(s, i), PlayerTimerStartIndex(s, i)})
        watched.push_back(index);
  for (int s = 0; s < kBattleStateRows; ++s) {
    for (int index : watched) g_BattleState[index] = -7;
    ASSERT_LT(FreezeSerialIndex(s), kBattleStateSize);
    g_BattleState[FreezeTimerIndex(s)] = 30;
    g_BattleState[FreezeSerialIndex(s)] = 4;
    for (int index : watched) EXPECT_EQ(g_BattleState[index], -7) << "row " << s << " word " << index;
    g_BattleState[FreezeTimerIndex(s)] = g_BattleState[FreezeSerialIndex(s)] = 0;
  }
}

TEST_F(BattleReset, SideProgressClearsOneOrBothSides) {
  const struct {
    int side;
    bool cleared0, cleared1;
  } cases[] = {{-1, true, true}, {0, true, false}, {1, false, true}};
  // The sides' story-battle routes are reset with them.
  static bool routeReset[2];
  g_BattleSeams.ResetStoryBattleRoute = [](int side) { routeReset[side & 1] = true; };
  for (const auto& c : cases) {
    g_SideStatus[0].arcadeTotals[9] = g_SideStatus[1].arcadeTotals[9] = 5;
    routeReset[0] = routeReset[1] = false;
    ResetSideProgress(c.side);
    EXPECT_EQ(g_SideStatus[0].arcadeTotals[9] == 0, c.cleared0) << c.side;
    EXPECT_EQ(g_SideStatus[1].arcadeTotals[9] == 0, c.cleared1) << c.side;
    EXPECT_EQ(routeReset[0], c.cleared0) << c.side;
    EXPECT_EQ(routeReset[1], c.cleared1) << c.side;
  }
}

// The exchange sort as the game runs it (for i, for j > i, swap when p[j] < p[i]): equal
// priorities do not always keep their order, and every machine agrees on the result.
TEST_F(BattleReset, PlayerOrderSortIsTheLiteralExchangeSortAndResetEachRound) {
  const struct {
    int16_t priorities[4];
    int order[4];
  } cases[] = {
      {{128, 128, 120, 130}, {2, 1, 0, 3}},
      {{128, 120, 128, 120}, {1, 3, 2, 0}},
      {{100, 100, 100, 100}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    ResetBattleCounters();
    for (int i = 0; i < 4; ++i) g_PlayerRecords[i].obj.drawPriority = c.priorities[i];
    SortPlayerOrder();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_PlayerOrder[i], &g_PlayerRecords[c.order[i]]) << i;
  }
  ResetBattleCounters();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_PlayerOrder[i], &g_PlayerRecords[i]);
}

TEST_F(BattleReset, HashSeesEveryKindOfStateButNoAddresses) {
  const uint64_t base = BattleStateHash();
  const struct {
    const char* what;
    void (*change)();
  } cases[] = {
      {"object field", [] { g_PlayerRecords[3].obj.followY = 1; }},
      {"pool slot taken",
       [] {
         g_ObjectPool[998].inUse = 1;
         NotePoolSlotTaken(g_ObjectPool[998]);
       }},
      {"float field", [] { g_PlayerRecords[0].obj.guardGauge = -0.0f; }},
      {"pointer field", [] { g_PlayerRecords[0].obj.parent = &g_PlayerRecords[1].obj; }},
      {"extension", [] { g_PlayerRecords[2].ext.history.Set(6, 63, 0, 1); }},
      {"side record", [] { g_SideStatus[3].attackFactor = 1.0f; }},
      {"battle state", [] { g_BattleState[1023] = 1; }},
      {"global", [] { g_ScreenShakeAxis = 1; }},
      {"order", [] { std::swap(g_PlayerOrder[2], g_PlayerOrder[3]); }},
      {"random stream", [] { RandStreamNext(4); }},
  };
  for (const auto& c : cases) {
    battle_test::ResetWorld();
    ASSERT_EQ(BattleStateHash(), base);
    c.change();
    EXPECT_NE(BattleStateHash(), base) << c.what;
  }
  // The last field of a live pool object.
  battle_test::ResetWorld();
  g_ObjectPool[999].inUse = 1;
  NotePoolSlotTaken(g_ObjectPool[999]);
  const uint64_t taken = BattleStateHash();
  g_ObjectPool[999].obj.entryDepth = 1;
  EXPECT_NE(BattleStateHash(), taken);
}

// A whole pool of live objects is written in batches: with an object in every slot, each with
// its own position, a change to any slot's object moves the hash and undoing it restores the hash
// (so no slot is dropped or written twice where a batch ends); a slot freed moves it too.
TEST_F(BattleReset, HashSeesEverySlotOfAFullPool) {
  battle_test::ResetWorld();
  for (int i = 0; i < kObjectPoolSize; ++i) {
    g_ObjectPool[i].inUse = 1;
    g_ObjectPool[i].obj.posX = i;
    NotePoolSlotTaken(g_ObjectPool[i]);
  }
  const uint64_t full = BattleStateHash();
  for (int slot = 0; slot < kObjectPoolSize; ++slot) {
    BattleObject& o = g_ObjectPool[slot].obj;
    o.entryDepth ^= 1;
    EXPECT_NE(BattleStateHash(), full) << slot;
    o.entryDepth ^= 1;
  }
  EXPECT_EQ(BattleStateHash(), full);
  g_ObjectPool[kObjectPoolSize / 2].inUse = 0;
  EXPECT_NE(BattleStateHash(), full);
  battle_test::ResetWorld();
}

// Flips bits of the value and frames of one entry of a player's input history.
void FlipHistoryEntry(int player, int c, int i, uint8_t valueBits, uint16_t framesBits) {
  InputHistory& h = g_PlayerRecords[player].ext.history;
  h.Set(c, i, static_cast<uint8_t>(h.value()[c][i] ^ valueBits),
        static_cast<uint16_t>(h.frames()[c][i] ^ framesBits));
}

// Flips the low bit of one table entry of a random stream.
void FlipRandEntry(int stream, int entry) {
  RandStream r = g_RandStreams[stream];
  r.table[entry] ^= 1;
  RestoreRandStream(stream, r);
}

// The large tables reach the hash through digests their writers keep, and the pool through the
// slots below its high-water mark. Each row changes one entry at the far end of its table: the
// hash moves, and comes back when the entry does (the digest follows the table's content, not
// the writes that led to it, nor the high-water mark).
TEST_F(BattleReset, HashFollowsEveryLargeTableEntryAndOnlyItsContent) {
  static const Han6Frame frame{};
  const struct {
    const char* what;
    void (*change)();
    void (*undo)();
  } cases[] = {
      {"sound busy start", [] { SetSoundBusy(kBattleSoundSlots - 1, 7, 0); },
       [] { SetSoundBusy(kBattleSoundSlots - 1, 0, 0); }},
      {"sound busy until", [] { SetSoundBusy(0, 0, 1); }, [] { SetSoundBusy(0, 0, 0); }},
      {"trail entry, last place", [] { SetTrailEntry(3, kTrailLength - 1, TrailEntry{.x = 1}); },
       [] { SetTrailEntry(3, kTrailLength - 1, TrailEntry{}); }},
      {"trail entry has a frame", [] { SetTrailEntry(1, 0, TrailEntry{.frameRec = &frame}); },
       [] { SetTrailEntry(1, 0, TrailEntry{}); }},
      {"screen break-up cell",
       [] {
         SetScreenBreakCell(kScreenBreakCellCount - 1, {0.0f, 0.0f, 0.0f, -0.0f});
       },
       [] { SetScreenBreakCell(kScreenBreakCellCount - 1, {}); }},
      {"route stage", [] { g_StoryBattleRoutes[1].stages[kRouteStagesRead - 1].extra = 1; },
       [] { g_StoryBattleRoutes[1].stages[kRouteStagesRead - 1].extra = 0; }},
      {"route flag", [] { g_StoryBattleRoutes[1].flags[99] = 1; },
       [] { g_StoryBattleRoutes[1].flags[99] = 0; }},
      {"spawn mark of a free slot",
       [] {
         g_ObjectPool[500].spawnedInUpdate = 1;
         NotePoolSlotTaken(g_ObjectPool[500]);
       },
       [] { g_ObjectPool[500].spawnedInUpdate = 0; }},
      {"input history value, last place", [] { FlipHistoryEntry(3, 6, 63, 1, 0); },
       [] { FlipHistoryEntry(3, 6, 63, 1, 0); }},
      {"input history frames, first place", [] { FlipHistoryEntry(0, 0, 0, 0, 1); },
       [] { FlipHistoryEntry(0, 0, 0, 0, 1); }},
      {"random stream entry, last place", [] { FlipRandEntry(kRandCommonStream, 55); },
       [] { FlipRandEntry(kRandCommonStream, 55); }},
      {"random stream entry, first place", [] { FlipRandEntry(1, 0); }, [] { FlipRandEntry(1, 0); }},
      {"CPU cooldown, last record", [] { g_CpuAiStates[3].cooldown.Set(kCpuPatternRecords - 1, 1); },
       [] { g_CpuAiStates[3].cooldown.Set(kCpuPatternRecords - 1, 0); }},
      {"CPU cooldown, negative", [] { g_CpuAiStates[0].cooldown.Set(1, -1); },
       [] { g_CpuAiStates[0].cooldown.Set(1, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    battle_test::ResetWorld();
    const uint64_t base = BattleStateHash();
    c.change();
    EXPECT_NE(BattleStateHash(), base);
    c.undo();
    EXPECT_EQ(BattleStateHash(), base);
  }
  // Two histories that leave the same ring: a fill, and another fill pushed over whole.
  battle_test::ResetWorld();
  BattleObject& o = g_PlayerRecords[0].obj;
  o.posX = 2;
  ResetTrail(0, o);
  const uint64_t filled = BattleStateHash();
  o.posX = 1;
  ResetTrail(0, o);
  EXPECT_NE(BattleStateHash(), filled);
  o.posX = 2;
  for (int i = 0; i < kTrailLength - 1; ++i) PushTrail(o);
  EXPECT_NE(BattleStateHash(), filled) << "one entry of the old fill is left";
  PushTrail(o);
  EXPECT_EQ(BattleStateHash(), filled);

  // A stream drawn from hashes as the same table put back whole (whose digest is summed afresh).
  battle_test::ResetWorld();
  for (int i = 0; i < 60; ++i) RandStreamNext(3);
  const uint64_t drawn = BattleStateHash();
  const RandStream table = g_RandStreams[3];
  RestoreRandStream(3, table);
  EXPECT_EQ(BattleStateHash(), drawn);

  // Cooldowns counted down hash as the same cooldowns set.
  battle_test::ResetWorld();
  CpuCooldowns& ticked = g_CpuAiStates[2].cooldown;
  ticked.Set(5, 3);
  ticked.Set(6, 1);
  ticked.Set(7, -2);
  ticked.TickDown();
  ticked.TickDown();
  const uint64_t counted = BattleStateHash();
  CpuCooldowns set;
  set.Set(5, 1);
  set.Set(7, -2);
  ticked = set;
  EXPECT_EQ(BattleStateHash(), counted);
  EXPECT_EQ(ticked[6], 0);

  // A history pushed frame by frame (the direction channel wrapped many times, entries expired)
  // hashes as the same entries set in another order.
  battle_test::ResetWorld();
  InputHistory& h = g_PlayerRecords[1].ext.history;
  for (int n = 0; n < 64 * 9; ++n) {
    PushInputHistory(h, n % 9, static_cast<uint32_t>(n % 64 == 0 ? 0 : n));
    if (n % 50 == 0) ExpireInputHistory(h);
  }
  const uint64_t pushed = BattleStateHash();
  InputHistory same;
  for (int c = InputHistory::kChannels - 1; c >= 0; --c)
    for (int i = InputHistory::kEntries - 1; i >= 0; --i) same.Set(c, i, h.value()[c][i], h.frames()[c][i]);
  std::copy(std::begin(h.head), std::end(h.head), same.head);
  same.expired = h.expired;
  h = same;
  EXPECT_EQ(BattleStateHash(), pushed);
}

// The blocks that stand still on most frames (the player records out of use, the effect owner,
// the combo rings and HUD blocks, the battle state block, the routes) keep what they give the
// hash with a copy of their bytes. Each row flips one value at the far end of such a block
// between hashes (flipped twice, it is back): the hash moves and stays moved while the value
// does, comes back with it, and a flip undone before the next hash leaves it as it was.
TEST_F(BattleReset, HashOfStillBlocksFollowsTheirBytesFromHashToHash) {
  const struct {
    const char* what;
    void (*flip)();
  } cases[] = {
      {"idle player's last value field", [] { g_PlayerRecords[3].obj.damageDisplayFrames ^= 1; }},
      {"idle player's last pointer",
       [] {
         BattleObject*& p = g_PlayerRecords[2].obj.partner;
         p = p ? nullptr : &g_PlayerRecords[1].obj;
       }},
      {"idle player taken into use", [] { g_PlayerRecords[1].inUse ^= 1; }},
      {"effect owner's value field", [] { g_EffectOwner.obj.damageDisplayFrames ^= 1; }},
      {"effect owner's frame data",
       [] {
         FrameDataSet*& p = g_EffectOwner.obj.frameData;
         p = p ? nullptr : &g_CommonFrameData;
       }},
      {"last combo record's last field", [] { g_SideStatus[3].combos[kComboRecords - 1].alpha ^= 1; }},
      {"first combo record", [] { g_SideStatus[0].combos[0].hits ^= 1; }},
      {"round-damage record", [] { g_SideStatus[2].statRecords[1].meterGained ^= 1; }},
      {"combo ring index", [] { g_SideStatus[1].comboIndex ^= 1; }},
      {"last HUD banner", [] { g_HudBlocks[3].banners[kHudBanners - 1].alpha ^= 1; }},
      {"HUD indicator timer", [] { g_HudBlocks[3].indicatorTimer ^= 1; }},
      {"final round", [] { g_FinalRound ^= 1; }},
      {"damage level", [] { g_DamageLevel ^= 1; }},
      {"battle state, first word", [] { g_BattleState[0] ^= 1; }},
      {"battle state, last word", [] { g_BattleState[kBattleStateSize - 1] ^= 1 << 30; }},
      {"route's last stage read", [] { g_StoryBattleRoutes[1].stages[kRouteStagesRead - 1].extra ^= 1; }},
      {"route's play-time counter", [] { g_StoryBattleRoutes[0].progress[4] ^= 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    battle_test::ResetWorld();
    const uint64_t base = BattleStateHash();
    ASSERT_EQ(BattleStateHash(), base);
    c.flip();
    const uint64_t flipped = BattleStateHash();
    EXPECT_NE(flipped, base);
    EXPECT_EQ(BattleStateHash(), flipped);
    c.flip();
    EXPECT_EQ(BattleStateHash(), base);
    c.flip();
    c.flip();
    EXPECT_EQ(BattleStateHash(), base);
    c.flip();
    EXPECT_EQ(BattleStateHash(), flipped);
  }
  // A padding byte of a kept block is no state: the block is hashed again, to the same value.
  battle_test::ResetWorld();
  const uint64_t base = BattleStateHash();
  static_assert(offsetof(ComboRecord, hits) + sizeof(int16_t) < offsetof(ComboRecord, damage));
  reinterpret_cast<uint8_t*>(&g_SideStatus[2].combos[4])[offsetof(ComboRecord, hits) + sizeof(int16_t)] ^=
      0xff;
  EXPECT_EQ(BattleStateHash(), base);
}

// Every write through the battle state block that changes a word moves the block's write count,
// which lets the hash skip the block's compare while it stands; a write that leaves the word as it
// was does not.
TEST_F(BattleReset, BattleStateWritesThatChangeAWordMoveTheCount) {
  const struct {
    const char* what;
    void (*write)();
    int32_t word;
    bool moves;
  } cases[] = {
      {"assign", [] { g_BattleState[7] = 5; }, 5, true},
      {"assign the same value", [] { g_BattleState[7] = 3; }, 3, false},
      {"add", [] { g_BattleState[7] += 2; }, 5, true},
      {"add nothing", [] { g_BattleState[7] += 0; }, 3, false},
      {"subtract", [] { g_BattleState[7] -= 4; }, -1, true},
      {"increment", [] { ++g_BattleState[7]; }, 4, true},
      {"decrement", [] { --g_BattleState[7]; }, 2, true},
      {"flip a bit", [] { g_BattleState[7] ^= 1; }, 2, true},
      {"set a bit", [] { g_BattleState[7] |= 4; }, 7, true},
      {"keep a bit", [] { g_BattleState[7] &= 1; }, 1, true},
      {"copy another word", [] { g_BattleState[7] = g_BattleState[8]; }, 9, true},
      {"through a run", [] { g_BattleState.RunFrom(5)[2] = 6; }, 6, true},
      {"clear", [] { g_BattleState.Clear(); }, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_BattleState.Clear();
    g_BattleState[7] = 3;
    g_BattleState[8] = 9;
    const uint64_t before = g_BattleState.Writes();
    c.write();
    EXPECT_EQ(static_cast<int32_t>(g_BattleState[7]), c.word);
    EXPECT_EQ(g_BattleState.Writes() != before, c.moves);
  }
}

// The replay hash, which a playback compares with its recording frame by frame (also after a jump
// to a round's start), leaves out only what a playback cannot give back and the battle never
// reads; every word the battle reads, the chain memory's included, stays in. The full hash sees
// all of them.
TEST_F(BattleReset, ReplayHashLeavesOutOnlyWhatThePlaybackCannotGiveBack) {
  const struct {
    const char* what;
    void (*change)();
    bool replaySees;
  } cases[] = {
      {"last fired command", [] { g_PlayerRecords[1].ext.chain.lastFiredCommand = 1; }, false},
      {"winner call record", [] { g_WinnerCallInfo.scores[4] = 900; }, false},
      {"afterimage trail", [] { SetTrailEntry(0, 3, TrailEntry{.x = 700}); }, false},
      {"screen break-up cell",
       [] {
         SetScreenBreakCell(5, ScreenBreakCell{0.0f, 0.0f, 40.0f, 0.0f});
       },
       false},
      {"versus mode word", [] { g_GameModeFlags = MODE_VS_CPU; }, false},
      {"stage draw's state word", [] { g_BattleState[BattleStateIndex::kScreenMode] ^= 1; }, false},
      {"attack display word", [] { g_BattleState[BattleStateIndex::kTrainingDisplay] ^= 1; }, false},
      {"another state word", [] { g_BattleState[BattleStateIndex::kScreenMode + 1] ^= 1; }, true},
      {"chain pattern bits", [] { g_PlayerRecords[1].ext.chain.lowPatternBits = 1u << 2; }, true},
      {"chain registrations", [] { g_PlayerRecords[1].ext.chain.registrations = 1; }, true},
      {"pending chain number", [] { g_PlayerRecords[1].ext.chain.pendingChain = 4; }, true},
      {"free mark of the last state", [] { g_PlayerRecords[1].ext.chain.oldStateFree = 1; }, true},
      {"route's play-time counter", [] { g_StoryBattleRoutes[1].progress[4] = 1; }, false},
      {"route's other progress value", [] { g_StoryBattleRoutes[1].progress[3] = 1; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    battle_test::ResetWorld();
    g_GameModeFlags = MODE_VS_PLAYER;
    const uint64_t full = BattleStateHash();
    const uint64_t replay = ReplayStateHash();
    c.change();
    EXPECT_NE(BattleStateHash(), full);
    EXPECT_EQ(ReplayStateHash() != replay, c.replaySees);
  }
  // The hash without the viewer's words leaves out the play-time counters, which the battle clock
  // raises on the viewer's route only, and keeps the routes' other values.
  battle_test::ResetWorld();
  const uint64_t withoutViewer = BattleStateHashWithout(kHashViewer);
  g_StoryBattleRoutes[0].progress[4] += 1;
  EXPECT_EQ(BattleStateHashWithout(kHashViewer), withoutViewer);
  g_StoryBattleRoutes[0].progress[3] += 1;
  EXPECT_NE(BattleStateHashWithout(kHashViewer), withoutViewer);
}

// The object record is hashed as runs of value fields read straight from memory plus slot
// references for its pointers. With the pool full (the last objects land in a later chunk of the
// stream), the first and the last byte of every value field of the last object move the hash,
// and so does every pointer moved to another object or set where it was null; the record's
// padding never does.
TEST_F(BattleReset, HashSeesEveryFieldOfAnObjectAndNeverItsPadding) {
  for (ObjectPoolSlot& s : g_ObjectPool) {
    s.inUse = 1;
    NotePoolSlotTaken(s);
  }
  BattleObject& o = g_ObjectPool[kObjectPoolSize - 1].obj;
  auto* bytes = reinterpret_cast<uint8_t*>(&o);
  const uint64_t base = BattleStateHash();
  std::vector<bool> inField(sizeof(BattleObject), false);
  const auto value = [&](const char* name, size_t offset, size_t size) {
    for (size_t i = offset; i < offset + size; ++i) inField[i] = true;
    for (size_t at : {offset, offset + size - 1}) {
      bytes[at] ^= 0x80;
      EXPECT_NE(BattleStateHash(), base) << name << " byte " << at - offset;
      bytes[at] ^= 0x80;
    }
  };
  const auto pointer = [&](const char* name, auto*& p, size_t offset) {
    for (size_t i = offset; i < offset + sizeof p; ++i) inField[i] = true;
    auto* const was = p;
    using T = std::remove_reference_t<decltype(*p)>;
    if constexpr (std::is_same_v<T, BattleObject>) {
      for (BattleObject* other : {&g_ObjectPool[3].obj, &g_PlayerRecords[1].obj, &g_EffectOwner.obj}) {
        p = other;
        EXPECT_NE(BattleStateHash(), base) << name << " to another object";
      }
    } else if constexpr (std::is_same_v<T, PlayerRecord>) {
      p = &g_PlayerRecords[2];
      EXPECT_NE(BattleStateHash(), base) << name;
    } else if constexpr (std::is_same_v<T, FrameDataSet>) {
      p = &g_FrameDataSets[3];
      EXPECT_NE(BattleStateHash(), base) << name;
    } else {
      static T record;
      p = &record;
      EXPECT_NE(BattleStateHash(), base) << name << " present";
    }
    p = was;
  };
#define VALUE(type, name) value(#name, offsetof(BattleObject, name), sizeof(type));
#define VALUES(type, name, n) value(#name, offsetof(BattleObject, name), sizeof(type) * (n));
#define POINTER(type, name) pointer(#name, o.name, offsetof(BattleObject, name));
#define POINTERS(type, name, n)                                                                  \
  pointer(#name "[0]", o.name[0], offsetof(BattleObject, name));                                 \
  pointer(#name "[last]", o.name[(n)-1], offsetof(BattleObject, name) + sizeof(type) * ((n)-1)); \
  for (size_t i = 0; i < sizeof(type) * (n); ++i) inField[offsetof(BattleObject, name) + i] = true;
  BATTLE_OBJECT_FIELDS(VALUE, VALUES, POINTER, POINTERS)
#undef VALUE
#undef VALUES
#undef POINTER
#undef POINTERS
  ASSERT_EQ(BattleStateHash(), base);
  for (size_t i = 0; i < sizeof(BattleObject); ++i) {
    if (inField[i]) continue;
    bytes[i] = 0xa5;
    EXPECT_EQ(BattleStateHash(), base) << "padding byte " << i;
  }
}

// The AVX2 build of the object run's lanes gives the portable build's (the state hash takes
// either, by processor): records of patterned bytes and of bytes that each set a word's top or
// bottom half, where a wrong lane swap or half would show.
TEST(BattleRecordsHash, AvxBuildOfTheRunLanesGivesThePortableLanes) {
  if (!record_hash::kRunBuiltForAvx2 || !__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  BattleObject o;
  auto* bytes = reinterpret_cast<uint8_t*>(&o);
  const auto same = [&](const char* what) {
    uint8_t portable[record_hash::kRunLaneBytes], avx2[record_hash::kRunLaneBytes];
    record_hash::AccumulateRun(bytes, portable);
    record_hash::AccumulateRunAvx2(bytes, avx2);
    EXPECT_EQ(std::memcmp(portable, avx2, sizeof avx2), 0) << what;
  };
  for (uint32_t seed : {0u, 1u, 0x9e3779b9u}) {
    for (size_t i = 0; i < sizeof o; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed) ^ (seed >> 8));
    same("patterned");
  }
  for (size_t half : {0u, 4u}) {
    std::memset(bytes, 0, sizeof o);
    for (size_t i = 0; i < sizeof o; ++i)
      if ((i - record_hash::kInPlace.offset) % 8 / 4 == half / 4) bytes[i] = static_cast<uint8_t>(0xff - i);
    same(half == 0 ? "low halves" : "high halves");
  }
}

// An object pointer reaches the hash as its slot reference, BattleObjectRef's value: pointers to
// the same slot hash alike, pointers to different ones (or to no slot: inside a record, at a
// slot's marks, past the pool, outside the battle records) hash apart only as their references
// differ.
TEST(BattleRecordsHash, ObjectPointersHashAsTheirSlotReferences) {
  BattleObject outside;
  auto* poolBytes = reinterpret_cast<uint8_t*>(g_ObjectPool);
  const BattleObject* pointers[] = {
      nullptr,
      &g_PlayerRecords[0].obj,
      &g_PlayerRecords[3].obj,
      &g_EffectOwner.obj,
      &g_ObjectPool[0].obj,
      &g_ObjectPool[1].obj,
      &g_ObjectPool[kObjectPoolSize - 1].obj,
      &outside,
      // A whole stride past the last slot, or short of one inside the pool.
      reinterpret_cast<const BattleObject*>(poolBytes + offsetof(ObjectPoolSlot, obj) +
                                            sizeof(ObjectPoolSlot) * kObjectPoolSize),
      reinterpret_cast<const BattleObject*>(poolBytes + offsetof(ObjectPoolSlot, obj) +
                                            sizeof(ObjectPoolSlot) * 7 + 8),
      reinterpret_cast<const BattleObject*>(&g_ObjectPool[5]),
      reinterpret_cast<const BattleObject*>(reinterpret_cast<const uint8_t*>(&g_PlayerRecords[1].obj) + 16),
      reinterpret_cast<const BattleObject*>(reinterpret_cast<const uint8_t*>(&g_ObjectPool[0].obj) -
                                            sizeof(ObjectPoolSlot)),
  };
  BattleObject o;
  for (const BattleObject* a : pointers) {
    for (const BattleObject* b : pointers) {
      o.target = const_cast<BattleObject*>(a);
      const uint64_t ha = HashBattleObject(o, 0);
      o.target = const_cast<BattleObject*>(b);
      EXPECT_EQ(HashBattleObject(o, 0) == ha, BattleObjectRef(a) == BattleObjectRef(b))
          << BattleObjectRef(a) << " " << BattleObjectRef(b);
    }
  }
}

}  // namespace

// A type outside 0..9 in a selection from a replay or a peer plays type 0, as the loader reads it.
TEST(BattleRecordsSelection, RoundPreparationTakesTheCheckedType) {
  vt::SetDebugQuiet(true);
  const struct {
    int32_t type, overrideMode, overrideValue;
    int16_t want;
  } cases[] = {{4, 0, 0, 4}, {42, 0, 0, 0}, {-1, 0, 0, 0}, {3, 2, 7, 7}, {3, 2, 12, 0}};
  for (const auto& c : cases) {
    battle_test::ResetWorld();
    g_PlayerSelections[1].type = c.type;
    g_PlayerSelections[1].overrideMode = c.overrideMode;
    g_PlayerSelections[1].overrideValue = c.overrideValue;
    InitPlayerRecord(g_PlayerRecords[1], 1, 81920, 1);
    EXPECT_EQ(g_PlayerRecords[1].obj.type, c.want)
        << c.type << " " << c.overrideMode << " " << c.overrideValue;
  }
  vt::SetDebugQuiet(false);
}
