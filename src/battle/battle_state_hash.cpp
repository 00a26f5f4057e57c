// The battle state hash. Every battle record and global goes, field by field at its own width,
// into a byte stream (little-endian, padding never read, pointers as slot references) hashed
// with XXH3, so every process, build and compiler gives the same value. An object record's values
// go in as the lanes of their run (battle_hash_layout.h), which the stream's hash then mixes.
//
// Its cost follows the live state: the pool gives only the slots below its high-water mark that
// are marked, the particle slots are read where they lie up to the last live one, and the large
// tables that change rarely or by single entries (the trail rings, the break-up cells, the sound
// busy model, the random streams' tables, the input histories, the CPU cooldowns) give a digest
// their writers keep. Blocks that stand still on most frames but are written from many places
// (the player records out of use, the effect owner, the combo and HUD blocks, the battle state
// block, the routes) give a digest kept with a copy of their bytes (CopyChecked), so a frame that
// leaves them as they were costs a compare; the battle state block counts its writes, and while
// the count stands not even that.
//
// Adding state to the hash is one line: a field of the object record goes into its field list
// (battle_records.h), any other field into the matching Put list below.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "app/random.h"
#include "battle/afterimage.h"
#include "battle/battle_camera.h"
#include "battle/battle_clock.h"
#include "battle/battle_hash_layout.h"
#include "battle/battle_hash_stream.h"
#include "battle/battle_match_setup.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "battle/chara_loader.h"
#include "battle/character_draw.h"
#include "battle/combo_records.h"
#include "battle/cpu_defence.h"
#include "battle/cpu_patterns.h"
#include "battle/game_mode.h"
#include "battle/hit_resolution.h"
#include "battle/particle_pool.h"
#include "battle/round_calls.h"
#include "battle/round_flow.h"
#include "battle/screen_break.h"
#include "battle/story_routes.h"

namespace {

// The field classes the walk in progress leaves out (marked below by class).
uint32_t g_LeftOut = 0;
bool LeavesOut(uint32_t fieldClass) { return (g_LeftOut & fieldClass) != 0; }

// The game-mode word as the replay hash sees it: the versus modes count as one. A replay is played
// under the versus word whatever versus mode recorded it (the file keeps no mode), and the battle
// reads the three alike; the live-pad reads that tell them apart answer "no press" while a replay
// records or plays.
int32_t ReplayGameModeWord(int32_t mode) {
  return mode == MODE_VS_CPU || mode == MODE_CPU_VS_CPU ? MODE_VS_PLAYER : mode;
}

using record_hash::kInPlace;
using record_hash::kInPlaceRun;
using record_hash::kRunLaneBytes;
using record_hash::kRuns;
using record_hash::ValueBytes;

// The object record in the stream: the lanes of its value run, read where it lies, then any
// other runs' bytes in list order, a 16-bit slot reference per object pointer (every reference
// lies in -2..2000) and a word of presence bits for the frame-data pointers.
//
// Where the processor has AVX2 the lanes and the blocks' XXH3 come from the AVX2 builds; their
// values are the portable ones. (Read before this is set, the flag is false and the portable
// builds serve.)
const bool g_RunAvx2 = [] {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return record_hash::kRunBuiltForAvx2 && record_hash::kBlockHashBuiltForAvx2 &&
         __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}();

// Slot references in place of addresses, the values BattleObjectRef gives. About thirty
// pointers per object are turned into references, so each test is arithmetic: no loop, no call.
// The offset times the inverse of the stride's odd factor, rotated right by the stride's power
// of two, is the slot number when the offset is a whole number of strides, and otherwise at
// least 2^64 / stride, above any slot count: one multiply answers both questions.
template <size_t kStride, size_t kCount>
int32_t SlotIn(const void* p, const void* first) {
  constexpr int kShift = std::countr_zero(kStride);
  constexpr uint64_t kOdd = kStride >> kShift;
  constexpr uint64_t kInverse = [] {
    uint64_t x = kOdd;                              // right in the low 3 bits for any odd number
    for (int i = 0; i < 5; ++i) x *= 2 - kOdd * x;  // each step doubles the right bits
    return x;
  }();
  static_assert(kOdd * kInverse == 1 && kCount <= (~uint64_t{0} >> kShift) / kOdd);
  const uint64_t d = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(first);
  const uint64_t slot = std::rotr(d * kInverse, kShift);
  return slot < kCount ? static_cast<int32_t>(slot) : -1;
}

// The players first: most object pointers that are set name a fighter (an effect's owner and
// parent, a hit's credit), and a first test that answers spares the branch that would follow.
inline int32_t Ref(const BattleObject* p) {
  if (!p) return -1;
  if (const int32_t s = SlotIn<sizeof(PlayerRecord), kPlayerSlots>(p, &g_PlayerRecords[0].obj); s >= 0)
    return s;
  if (const int32_t s = SlotIn<sizeof(ObjectPoolSlot), kObjectPoolSize>(p, &g_ObjectPool[0].obj); s >= 0)
    return 100 + s;
  return p == &g_EffectOwner.obj ? 2000 : -2;
}
inline int32_t Ref(const PlayerRecord* p) {
  if (!p) return -1;
  if (const int32_t s = SlotIn<sizeof(PlayerRecord), kPlayerSlots>(p, &g_PlayerRecords[0]); s >= 0) return s;
  return p == &g_EffectOwner ? 2000 : -2;
}
inline int32_t Ref(const FrameDataSet* p) {
  if (!p) return -1;
  if (const int32_t s = SlotIn<sizeof(FrameDataSet), kPlayerSlots>(p, &g_FrameDataSets[0]); s >= 0) return s;
  return p == &g_CommonFrameData ? 254 : -2;
}

// Frame-data records follow from the pattern and frame numbers; only their presence is state,
// one bit each.
template <typename T>
constexpr bool kPresenceOnly =
    std::is_same_v<T, Han6Pattern*> || std::is_same_v<T, Han6Frame*> || std::is_same_v<T, Han6AttackData*>;

#define SPAN_NONE(...)
#define CHECK_FIELD(type, name, ...) \
  static_assert(kHashStreamable<type>, #name " cannot be copied into the hash stream");
BATTLE_OBJECT_FIELDS(CHECK_FIELD, CHECK_FIELD, SPAN_NONE, SPAN_NONE)
#undef CHECK_FIELD

#define COUNT_REF(type, name) +(kPresenceOnly<type> ? 0 : 1)
#define COUNT_REFS(type, name, n) +(kPresenceOnly<type> ? 0 : (n))
#define COUNT_BIT(type, name) +(kPresenceOnly<type> ? 1 : 0)
#define COUNT_BITS(type, name, n) +(kPresenceOnly<type> ? (n) : 0)
constexpr size_t kPointerRefs = 0 BATTLE_OBJECT_FIELDS(SPAN_NONE, SPAN_NONE, COUNT_REF, COUNT_REFS);
constexpr size_t kPresenceBits = 0 BATTLE_OBJECT_FIELDS(SPAN_NONE, SPAN_NONE, COUNT_BIT, COUNT_BITS);
static_assert(kPresenceBits <= 32);
#undef COUNT_REF
#undef COUNT_REFS
#undef COUNT_BIT
#undef COUNT_BITS
#undef SPAN_NONE

constexpr size_t kObjectBytes = kRunLaneBytes + ValueBytes() - kInPlace.size + 2 * kPointerRefs + 4;

template <size_t... I>
uint8_t* CopyOtherRuns(uint8_t* out, const uint8_t* object, std::index_sequence<I...>) {
  // Every size is a constant, so each copy is a few moves.
  ((I != kInPlaceRun ? (std::memcpy(out, object + kRuns[I].offset, kRuns[I].size), out += kRuns[I].size)
                     : out),
   ...);
  return out;
}

void WriteObject(uint8_t* out, const BattleObject& o) {
  const auto* record = reinterpret_cast<const uint8_t*>(&o);
  // The pointers lie past the values: their lines are fetched while the values are read.
  for (size_t at = kInPlace.offset + kInPlace.size; at < sizeof o; at += 64) __builtin_prefetch(record + at);
  __builtin_prefetch(record + sizeof o - 1);
  if (g_RunAvx2) {
    record_hash::AccumulateRunAvx2(record, out);
  } else {
    record_hash::AccumulateRun(record, out);
  }
  out = CopyOtherRuns(out + kRunLaneBytes, record, std::make_index_sequence<kRuns.size()>{});
  // References in list order, then the presence bits in list order.
  uint32_t presence = 0;
  int bit = 0;
  const auto add = [&](auto* p) {
    if constexpr (kPresenceOnly<decltype(p)>) {
      presence |= static_cast<uint32_t>(p != nullptr) << bit++;
    } else {
      const auto ref = static_cast<int16_t>(Ref(p));
      std::memcpy(out, &ref, 2);
      out += 2;
    }
  };
  // Pointer arrays are mostly all null, written at once: references -1, presence bits 0.
  const auto add_array = [&](const auto& array) {
    uintptr_t any = 0;
#pragma GCC unroll 16
    for (const auto* p : array) any |= reinterpret_cast<uintptr_t>(p);
    if (any == 0) {
      if constexpr (kPresenceOnly<std::remove_cvref_t<decltype(array[0])>>) {
        bit += static_cast<int>(std::size(array));
      } else {
        std::memset(out, 0xff, 2 * std::size(array));
        out += 2 * std::size(array);
      }
      return;
    }
    for (auto* p : array) add(p);
  };
#define REF_FIELD(type, name) add(o.name);
#define REF_ARRAY(type, name, n) add_array(o.name);
#define REF_NONE(...)
  BATTLE_OBJECT_FIELDS(REF_NONE, REF_NONE, REF_FIELD, REF_ARRAY)
#undef REF_FIELD
#undef REF_ARRAY
#undef REF_NONE
  std::memcpy(out, &presence, 4);
}

void PutObject(HashStream& w, const BattleObject& o) { WriteObject(w.Reserve(kObjectBytes), o); }

// The player records and the effect owner go into every hash whatever the pool holds. Those out
// of use and the effect owner (which only owns the common effects) stand still: each gives the
// digest of its stream bytes, kept with a copy of its object. A fighter's object changes nearly
// every frame, where the check would only add its cost.
using KeptObject = CopyChecked<sizeof(BattleObject)>;
KeptObject g_KeptIdlePlayers[kPlayerSlots];
KeptObject g_KeptEffectOwner;

void PutStillObject(HashStream& w, const BattleObject& o, KeptObject& kept) {
  kept.Take(&o, sizeof o);
  w.Put(kept.Get([&] { return HashBattleObject(o, 0); }));
}

void PutExtension(HashStream& w, const PlayerExtension& e) {
  // Left out of the replay hash (a 0 stands in its place): the last fired command is noted and
  // never read, and the chain memory keeps it from round to round, where a playback that jumps to
  // a round's start has the one noted before the jump.
  const int32_t lastFired = LeavesOut(kHashReplayLoose) ? int32_t{0} : e.chain.lastFiredCommand;
  // The input history's entries go in as the digest its writers keep.
  w.PutAll(static_cast<int32_t>(e.commandTable != nullptr), e.recoveryRate, e.recoveryDelay, e.timedState,
           e.timedStateMore, e.chain.lowPatternBits, e.chain.numberBits, e.chain.registrations,
           e.chain.movable, e.chain.pendingChain, lastFired, e.chain.oldStateFree, e.history.Digest(),
           e.history.head, e.history.expired, e.commandSerial, e.lastCommand, e.macroMode);
}

void PutSide(HashStream& w, const SideStatus& s) {
  w.PutAll(s.activePlayer, s.partnerControl, s.partnerFrames, s.hasPartner, s.actionLock, s.score,
           s.prorationShown, s.hitsCounted, s.bestCombo, s.bestComboDamage, s.counterBanner, s.notFreeFrames,
           s.showPartner, s.attackFactor, s.arcadeTotals, s.roundsWon, s.lifeTotal);
}

// The VS screen's per-match side word.
void PutVsScreenWords(HashStream& w) {
  for (const SideStatus& s : g_SideStatus) w.Put(s.perMatchWord);
}

// A route's digest: the XXH3 of its bytes but for the stages past the first kRouteStagesRead, which nothing
// fills (the loader stops there, a reset sets every stage to its defaults), with its play-time
// counter as 0. That counter rises on every fighting frame and goes into the stream on its own;
// the rest of a route changes on few frames of a battle, so the caller keeps the digest with a
// copy of the bytes, one per route.
constexpr size_t kRouteHead = offsetof(StoryBattleRoute, stages) + sizeof(RouteStage) * kRouteStagesRead;
constexpr size_t kRouteTail = offsetof(StoryBattleRoute, extraRoute);
constexpr size_t kRouteBytes = kRouteHead + sizeof(StoryBattleRoute) - kRouteTail;
using KeptRoute = CopyChecked<kRouteBytes>;

uint64_t RouteDigest(const StoryBattleRoute& r, KeptRoute& kept) {
  static_assert(std::is_standard_layout_v<StoryBattleRoute>);
  constexpr size_t kPlayTime = offsetof(StoryBattleRoute, progress) + kRoutePlayTime * sizeof(int32_t);
  static_assert(kPlayTime >= kRouteTail && kPlayTime + sizeof(int32_t) <= sizeof r);
  static constexpr int32_t kNoPlayTime = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  kept.Take(bytes, kRouteHead);
  kept.Take(bytes + kRouteTail, kPlayTime - kRouteTail);
  kept.Take(&kNoPlayTime, sizeof(int32_t));
  kept.Take(bytes + kPlayTime + sizeof(int32_t), sizeof r - kPlayTime - sizeof(int32_t));
  return kept.Get([&] { return BlockHash(kept.Bytes(), kRouteBytes); });
}

void PutGlobals(HashStream& w) {
  {
    // Word 4 is changed by the stage draw (it moves it by the objects it draws, which the
    // viewer's stage-animation option changes); word 1011 is the viewer's attack display. The
    // block changes by a few words on a frame, if any: its digest is kept with a copy, one per
    // kind of walk, and with the block's write count, which spares the compare while no write
    // has changed a word since.
    constexpr int kDraw = BattleStateIndex::kScreenMode;
    constexpr int kView = BattleStateIndex::kTrainingDisplay;
    static_assert(kDraw < kView && kView < kBattleStateSize);
    static constexpr int32_t kLeftOut = 0;
    static CopyChecked<BattleStateBlock::bytes()> kept[4];
    static uint64_t keptAtWrites[4];
    const bool noDraw = LeavesOut(kHashStageDraw), noView = LeavesOut(kHashViewer);
    const int kind = (noDraw ? 1 : 0) + (noView ? 2 : 0);
    CopyChecked<BattleStateBlock::bytes()>& k = kept[kind];
    const uint64_t* unchanged = g_BattleState.Writes() == keptAtWrites[kind] ? k.Last() : nullptr;
#ifndef NDEBUG
    // Builds with checks compare anyway: a write that went around the count shows here.
    const uint64_t* const countSaid = unchanged;
    unchanged = nullptr;
#endif
    if (unchanged) {
      w.Put(*unchanged);
    } else {
      const int32_t* s = g_BattleState.data();
      k.Take(s, 4 * kDraw);
      k.Take(noDraw ? &kLeftOut : s + kDraw, 4);
      k.Take(s + kDraw + 1, 4 * (kView - kDraw - 1));
      k.Take(noView ? &kLeftOut : s + kView, 4);
      k.Take(s + kView + 1, 4 * (kBattleStateSize - kView - 1));
      const uint64_t digest = k.Get([&] { return BlockHash(k.Bytes(), BattleStateBlock::bytes()); });
      assert(!countSaid || *countSaid == digest);
      keptAtWrites[kind] = g_BattleState.Writes();
      w.Put(digest);
    }
  }
  for (const PlayerRecord* p : g_PlayerOrder) w.Put(Ref(p));
  w.PutAll(g_BattlePhase, g_Paused, g_GlobalFreeze, g_SlowMotion, g_SlowMotionRequest, g_BattleFrame,
           g_InBattleUpdate, g_CommandLock, g_JudgeState, g_BattleCounters, g_ScreenShake, g_ScreenShakeAxis);
  // Viewer's: they count for the local side only.
  if (!LeavesOut(kHashViewer)) w.PutAll(g_GrabAchievementCount, g_ChargeMeterTotal);
  w.PutAll(HitResolutionHashWord(), g_SpecialStageOffsetX, g_SpecialStageOffsetY, g_EffectSoundLock,
           SoundBusyDigest());
  // Both sides' story-battle routes (the stages the judge and the frame effects read, the arcade
  // counters the battle raises); the character list is read-only data and stays out.
  if (LeavesOut(kHashReplayLoose)) {
    // Left out of the replay hash (a pair of empty routes stands in their place, so a match that
    // never touched them hashes as before): the select fills both routes and a playback's start
    // sets them its own way, so recording and playback hold different routes by design; a versus
    // battle, the only kind a replay holds, reads of them only the chosen characters, for the
    // local side's achievements.
    static const uint64_t empty = [] {
      static const StoryBattleRoute route;
      KeptRoute kept;
      return RouteDigest(route, kept);
    }();
    w.PutAll(empty, empty);
  } else {
    static KeptRoute kept[2];
    for (int side = 0; side < 2; ++side) w.Put(RouteDigest(g_StoryBattleRoutes[side], kept[side]));
    // Viewer's: the play-time counters, which the battle clock raises on the main side's route,
    // the viewer's side during a playback; a versus battle reads neither.
    if (!LeavesOut(kHashViewer))
      w.PutAll(g_StoryBattleRoutes[0].progress[kRoutePlayTime],
               g_StoryBattleRoutes[1].progress[kRoutePlayTime]);
  }
  // Viewer's: the side whose player drives the menus, the viewer's during a playback; a versus
  // match's battle does not read it.
  if (!LeavesOut(kHashViewer)) w.Put(g_MainSide);
  // Stream 0 is changed by the stage draw, which draws from it as many times as it draws objects
  // (nothing in the battle reads it). Viewer's: the last value and draw count, bookkeeping that
  // recording moves and playback does not (nothing in the battle reads either). Each stream
  // gives its index and the digest its draws keep of its table.
  for (int i = LeavesOut(kHashStageDraw) ? 1 : 0; i < kRandStreamCount; ++i)
    w.PutAll(g_RandStreams[i].index, RandStreamTableDigest(i));
  if (!LeavesOut(kHashViewer)) w.PutAll(g_RandLastValue, g_RandDrawCount);
  // The combo rings, round-damage records, banner queues and HUD blocks gate the proration.
  w.Put(HashComboAndHudState());
}

// The camera words and the zoom override (the matrices follow from them and only draw).
void PutCamera(HashStream& w) {
  w.PutAll(g_CameraX, g_CameraY, g_CameraTargetX, g_CameraTargetY, g_CameraSavedX, g_CameraSavedY,
           g_CameraDeltaX, g_CameraDeltaY, g_CameraZoom, g_CameraTargetZoom, g_CameraScale,
           g_ZoomSteadyFrames, g_CameraSnap, g_CameraHold, g_CameraFocus, g_CameraFollow, g_CameraEdge);
  const ZoomOverride& z = g_ZoomOverride;
  w.PutAll(z.active, z.zoom, z.rampIn, z.hold, z.rampOut, z.frame, z.weight, g_FixedZoomOn, g_FixedZoom,
           g_StorySwayOn, g_StoryCameraY);
}

// The round flow and the judge: their globals and round words, the winner-call record and the
// match results, and the calls' state the judge and the particles wait on; with the two match
// settings the round clock and the music read.
void PutRoundFlow(HashStream& w) {
  w.PutAll(g_RoundTimer, g_RoundWinner, g_RoundResultKind, g_MatchOutcome, g_RoundRestart, g_JudgeAbort,
           g_SkipLatched, g_RoundBonus, g_ScreenFlashAlpha, g_ScreenFlashMode, g_DimValue, g_DimTarget,
           g_RoundFade, g_AttractDemo);
  // Left out of the replay hash: the winner call's record, which the judgement fills before the
  // call draws it and nothing in the battle reads; between judgements it still holds the last
  // round's, which a playback that jumps to a round's start does not have.
  if (!LeavesOut(kHashReplayLoose)) w.Put(g_WinnerCallInfo);
  w.PutAll(g_MatchWinnerSide, g_WinnerCharacter, g_LoserCharacter);
  // Viewer's: the same result seen from the main side, the viewer's during a
  // playback (the winner side above carries the match's own result).
  if (!LeavesOut(kHashViewer)) w.Put(g_MainSideLost);
  w.PutAll(g_MatchPerfectWins, g_MatchRoundsLost, g_RoundFlowWords);
}

// The particle slots up to the last live one, read where they lie (a particle's bytes are all
// values, its objects slot references, and a free slot is all zero), then the spark count.
void PutParticles(HashStream& w) {
  static_assert(std::has_unique_object_representations_v<Particle>);
  int32_t end = std::clamp(g_ParticleHighWater, 0, kParticlePoolSize);
  while (end > 0 && !g_ParticlePool[end - 1].inUse) --end;
  w.PutAll(end, BlockHash(g_ParticlePool, sizeof(Particle) * static_cast<size_t>(end)), g_SparkCount);
}

// The calls' clocks and flags that the particles and the judge wait for, and the break-up's
// cells (its progress is a word of the battle state block).
void PutRoundCallsAndScreenBreak(HashStream& w) {
  w.PutAll(g_RoundCall.T, g_RoundCall.done, g_RoundCallBars.t, g_RoundCallBars.typingTime,
           g_RoundCallBars.state, g_FightCall.t, g_FightCall.released, g_FightCall.done, g_KoCall.KoKind,
           g_KoCall.extra, g_KoCall.t, g_KoCall.frameCount, g_KoCall.done, g_RoundCallRound, g_RoundCallWins,
           g_RoundCallFirst, g_RoundCallDone);
  // Left out of the replay hash: the break-up's cells, whose drifts the round's set-up draws from
  // the common generator before the replay's round start reseeds it (so they follow whatever the
  // process drew before the match); only the drawing reads them. Their digest is taken when they
  // are written.
  if (!LeavesOut(kHashReplayLoose)) w.Put(ScreenBreakCellsDigest());
}

// The character draw's words: the heat pulse counters and the story script's per-slot draw
// switches (a hidden character makes no aura or status spawns).
void PutCharacterDraw(HashStream& w) { w.PutAll(g_HeatPulseCount, g_StoryCharacterVisible); }

// The battle clock's counters, the timer speed, the stage byte and the round counter.
void PutBattleClock(HashStream& w) {
  w.PutAll(g_TrailHidden, g_BgHoldTimer, g_JudgeTimer, g_BattleTimeStepped, g_FightTime, g_BattleStepCount,
           g_BattleClockFrozen, g_TimerSpeed, g_MatchStageByte, g_RoundCounter);
}

// The CPU defence's words: the recovery modes in force and the training dummy's timers.
void PutCpuDefence(HashStream& w) {
  w.PutAll(g_AirRecoveryMode, g_DownRecoveryMode, g_TrainingActionTimer, g_TrainingIdleFrames,
           g_TrainingTechFrame);
}

// The HUD drawing and the afterimages' state: the four trail rings, each as the digest its
// writers keep (every entry's values and whether it has a frame, which decides the drawing).
void PutHudDrawAndAfterimages(HashStream& w) {
  // Left out of the replay hash: the trails, the fighters' last positions kept for drawing their
  // afterimages. Only the drawing reads them and the positions they hold are in the hash already;
  // a round's set-up keeps the last round's, which a playback that jumps to a round's start has
  // from another frame.
  if (LeavesOut(kHashReplayLoose)) return;
  w.PutAll(AfterimageTrailDigest(0), AfterimageTrailDigest(1), AfterimageTrailDigest(2),
           AfterimageTrailDigest(3));
}

// The battle HUD's heat-active word: its rise spawns the heat effect into the pool.
void PutBattleHud(HashStream& w) { w.Put(g_HudHeatActive); }

// The CPU opponent's per-slot states: running record and step mirrors, the wait timer and the
// record cooldowns as the digest their writers keep (the pattern files are data and stay out).
void PutCpuAi(HashStream& w) {
  for (const CpuAiState& s : g_CpuAiStates)
    w.PutAll(s.record, s.step, s.stepFrames, s.waitTimer, s.cooldown.Digest());
}

// The battle scene's words the engine reads: the mode, the match rules, the arcade variant and
// the battle world's draw switch (the last two answered by the scene through their seams).
void PutBattleScene(HashStream& w) {
  w.PutAll(LeavesOut(kHashReplayLoose) ? ReplayGameModeWord(g_GameModeFlags) : g_GameModeFlags, g_CpuLevel,
           g_DamageLevel, g_RoundsToWin, static_cast<int32_t>(BattleSeamArcadeVariant()),
           static_cast<int32_t>(BattleSeamDrawCharactersOn()));
}

}  // namespace

uint64_t HashBattleObject(const BattleObject& object, uint64_t seed) {
  uint8_t bytes[kObjectBytes];
  WriteObject(bytes, object);
  return BlockHash(bytes, sizeof bytes, seed);
}

uint64_t BlockHash(const void* bytes, size_t n, uint64_t seed) {
  return g_RunAvx2 ? record_hash::BlockHashAvx2(bytes, n, seed) : XXH3_64bits_withSeed(bytes, n, seed);
}

uint64_t ReplayStateHash() { return BattleStateHashWithout(kHashStageDraw | kHashViewer | kHashReplayLoose); }

uint64_t BattleStateHash() { return BattleStateHashWithout(0); }

uint64_t BattleStateHashWithout(uint32_t classes) {
  // The walk is SSE code: vector code that ran before it and left the registers' upper halves set
  // would cost it on every instruction. (The stream's hash at its end leaves them clear.)
  if (g_RunAvx2) record_hash::ClearUpperHalves();
  g_LeftOut = classes;
  for (int i = 0; i < kPlayerSlots; ++i) CheckCharaSlotRead(i);
  HashStream w;
  for (int i = 0; i < kPlayerSlots; ++i) {
    const PlayerRecord& r = g_PlayerRecords[i];
    w.Put(r.inUse);
    if (r.inUse) {
      PutObject(w, r.obj);
    } else {
      PutStillObject(w, r.obj, g_KeptIdlePlayers[i]);
    }
    PutExtension(w, r.ext);
  }
  w.Put(g_EffectOwner.inUse);
  PutStillObject(w, g_EffectOwner.obj, g_KeptEffectOwner);
  // The pool: every slot below the high-water mark with a mark set, as its index and its two
  // marks, then its object when live; -1 closes the list. A slot above the mark was never taken
  // since the pool was cleared (both marks 0), so free slots cost the walk the pool passes make.
  // A free slot's leftovers are only read through stale references, and whatever such a read
  // changes shows in live state; a spawn writes the slot whole.
  static_assert(offsetof(ObjectPoolSlot, inUse) == 0 && offsetof(ObjectPoolSlot, spawnedInUpdate) == 1,
                "a slot's two marks are read as one pair");
  // Up to kBatch slots are written per room taken (a third of the chunk): a slot is started while
  // a whole live slot's record still fits in the room.
  constexpr size_t kSlotBytes = 4 + kObjectBytes;
  constexpr size_t kBatch = HashStream::kChunk / 3 / kSlotBytes;
  const int32_t high = std::clamp(g_PoolHighWater, 0, kObjectPoolSize);
  for (int32_t i = 0; i < high;) {
    uint8_t* const room = w.Room(kBatch * kSlotBytes);
    uint8_t* at = room;
    for (const uint8_t* end = room + (kBatch - 1) * kSlotBytes; i < high && at <= end; ++i) {
      const ObjectPoolSlot& s = g_ObjectPool[i];
      if ((s.inUse | s.spawnedInUpdate) == 0) continue;
      const auto index = static_cast<int16_t>(i);
      std::memcpy(at, &index, 2);
      std::memcpy(at + 2, &s.inUse, 2);
      at += 4;
      if (s.inUse) {
        WriteObject(at, s.obj);
        at += kObjectBytes;
      }
    }
    w.Wrote(static_cast<size_t>(at - room));
  }
  w.Put(int16_t{-1});
  for (const SideStatus& s : g_SideStatus) PutSide(w, s);
  PutGlobals(w);
  PutCamera(w);
  PutRoundFlow(w);
  PutParticles(w);
  PutRoundCallsAndScreenBreak(w);
  PutCharacterDraw(w);
  PutBattleClock(w);
  PutCpuDefence(w);
  PutHudDrawAndAfterimages(w);
  PutBattleHud(w);
  PutCpuAi(w);
  PutBattleScene(w);
  PutVsScreenWords(w);
  g_LeftOut = 0;
  return w.Digest();
}
