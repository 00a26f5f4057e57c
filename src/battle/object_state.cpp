// The object state machine.
#include "battle/object_state.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "app/random.h"
#include "battle/battle_math.h"
#include "battle/battle_seams.h"
#include "battle/battle_support.h"
#include "battle/battle_tables.h"
#include "battle/frame_conditions.h"
#include "battle/game_mode.h"
#include "battle/gauges.h"
#include "battle/object_move.h"
#include "battle/object_pool.h"

namespace {

// The state that FrameState hands back when an object has no frame or its frame has no state
// record: every field reads as zero, so such an object counts as not free and as stance 0.
const Han6FrameState kZeroState{};

// Passes of the change loop in one step. Legal data needs a handful (an end, the next
// pattern's first frame, a landing, a reaction); the bound only stops data whose changes
// queue each other for ever.
constexpr int kMaxChangePasses = 64;

// Null when the object has no frame data or pattern table, or the number lies outside 0 to
// kHan6PatternSlots - 1; a slot in range may itself hold no pattern, which also gives null.
Han6Pattern* PatternOf(const BattleObject& o, int pattern) {
  if (!o.frameData || !o.frameData->patterns || pattern < 0 || pattern >= kHan6PatternSlots) return nullptr;
  return o.frameData->patterns->patterns[static_cast<size_t>(pattern)].get();
}

// The frame is bounds-checked against the pattern's own frame vector, so a negative index or one
// past the last frame gives null rather than a read past the end.
Han6Frame* FrameOf(const BattleObject& o, int pattern, int frame) {
  Han6Pattern* p = PatternOf(o, pattern);
  if (!p || frame < 0 || static_cast<size_t>(frame) >= p->frames.size()) return nullptr;
  return &p->frames[static_cast<size_t>(frame)];
}

// With no frame the zero state answers, so an object without a frame is never free.
bool IsFree(const BattleObject& o) { return FrameState(o).asmv != 0; }

// Empty entries in the condition list are skipped; a null frame has no conditions.
bool FrameHasCondition(const Han6Frame* f, int type) {
  if (!f) return false;
  for (const Han6Condition* c : f->conditions)
    if (c && c->type == type) return true;
  return false;
}

// -1 marks both the queue and its priorities empty: ChangePattern only queues a priority above the
// stored one, so after a clear any request of priority 0 or more gets in.
void ClearQueue(BattleObject& o) {
  o.pendingPattern = -1;
  o.pendingPriority = -1;
  o.pendingFrame = -1;
  o.pendingFramePriority = -1;
}

// The wanted facing takes effect and the pattern restarts from frame 0. The held direction is
// mirrored (1 and 3, 4 and 6, 7 and 9 swap) so it keeps its meaning under the new facing. The
// queue is emptied only when no landing is pending and no hit reaction runs: then the turn queued
// by QueueTurn stays queued and the change loop executes it again.
void CarryOutTurn(BattleObject& o, int pattern) {
  o.facing = o.wantedFacing;
  o.pattern = pattern;
  o.frame = 0;
  o.frameTimer = 0;
  SetPattern(o);
  o.inputDir = MirrorDirection(o.inputDir);
  if (!o.landed && o.hitReaction == 0) ClearQueue(o);
}

// Queues a turn with priority 1 unless a change of priority 1 or more is queued; then carries
// it out at once.
// A float32 value truncated toward zero, saturated to the int32 range (0 for NaN). Gauge values
// come from frame data; a plain conversion of an out-of-range quotient is undefined and on
// this hardware gives INT32_MIN for either sign.
int32_t TruncateToInt32(float v) {
  // Only NaN compares unequal to itself, so NaN is the one value that returns 0 here.
  if (!(v == v)) return 0;
  // 2147483648.0f is 2^31 exactly; any float at or above it cannot be held, so 3.0e9f gives
  // INT32_MAX. The largest float below it, 2147483520, converts directly.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Does nothing when a change of priority 1 or more is already queued. Otherwise the turn pattern
// goes in at priority 1 and CarryOutTurn applies it at once; its ClearQueue then empties the queue
// again unless a landing or reaction is pending.
void QueueTurn(BattleObject& o, int pattern) {
  if (o.pendingPriority >= 1) return;
  o.pendingPattern = static_cast<int16_t>(pattern);
  o.pendingPriority = 1;
  CarryOutTurn(o, pattern);
}

}  // namespace

// A reference either to the frame's own state record or to the shared zero state; callers must not
// keep it past a frame change.
const Han6FrameState& FrameState(const BattleObject& o) {
  return o.frameRec && o.frameRec->state ? *o.frameRec->state : kZeroState;
}

int CurrentStance(const BattleObject& o) { return FrameState(o).stance; }

// Sprite kind 0 marks the frame; SpawnObjectFrom doubles a spawn's offsets when its spawner shows
// such a frame.
bool IsCutSpriteFrame(const BattleObject& o) { return o.frameRec && o.frameRec->spriteKind == 0; }

// Kind 0 alone is not enough: the object must also carry a player record.
bool IsCharacter(const BattleObject& o) { return o.kind == 0 && o.playerRecord != nullptr; }

// Direction codes 10 and above, which the table does not cover, map to 0.
uint8_t MirrorDirection(uint8_t dir) {
  static constexpr uint8_t kMirror[10] = {0, 3, 2, 1, 6, 5, 4, 9, 8, 7};
  return dir < 10 ? kMirror[dir] : 0;
}

// A request for the pattern already playing is dropped unless sameFlag is 1, and a priority equal
// to the queued one loses: with 999 queued, a second request at 999 returns 0. Returns 1 only when
// the request replaced the queue.
int ChangePattern(BattleObject& o, int pattern, int sameFlag, int priority) {
  if (pattern == o.pattern && sameFlag != 1) return 0;
  if (priority <= o.pendingPriority) return 0;
  o.pendingPattern = static_cast<int16_t>(pattern);
  o.pendingPriority = static_cast<int16_t>(priority);
  o.requestSource = 0;
  BattleSeamWatchPatternAchievements(&o, pattern);
  return 1;
}

// -1 for a missing or empty pattern, -2 for a frame index outside it, 0 when both are valid;
// callers treat any nonzero result as a fall back to pattern 0, frame 0.
int CheckPatternFrame(const BattleObject& o) {
  Han6Pattern* p = PatternOf(o, o.pattern);
  if (!p || p->frames.empty()) return -1;
  if (o.frame < 0 || static_cast<size_t>(o.frame) >= p->frames.size()) return -2;
  return 0;
}

// All three cached pointers are derived again together; with no frame the attack pointer is null
// as well.
void RefreshFramePointers(BattleObject& o) {
  o.patternRec = PatternOf(o, o.pattern);
  o.frameRec = FrameOf(o, o.pattern, o.frame);
  o.attackRec = o.frameRec ? o.frameRec->attack : nullptr;
}

// The frame's attack data counts only while the frame has at least one non-null attack box; a
// frame with attack data but no box gives null.
Han6AttackData* GetActiveAttack(const BattleObject& o) {
  if (!o.frameRec) return nullptr;
  for (const Han6Box* b : o.frameRec->attackBoxes)
    if (b) return o.frameRec->attack;
  return nullptr;
}

// 0 stands in for any frame that cannot be found.
int GetFrameSprite(const BattleObject& o, int pattern, int frame) {
  const Han6Frame* f = FrameOf(o, pattern, frame);
  return f ? f->spriteIndex : 0;
}

// Predicts the sprite shown once the current frame ends, by the same end actions AdvanceFrame
// uses, with the loop counter as it stands. Example for end action 2 with flow flag 0x04: jump
// target 2 from frame 5 gives frame 7 of the same pattern.
void ComputeNextSprite(BattleObject& o) {
  const Han6Frame* f = o.frameRec;
  if (!f) {
    o.nextSprite = GetFrameSprite(o, 0, 0);
    return;
  }
  switch (f->endAction) {
    case 1:
      o.nextSprite = GetFrameSprite(o, o.pattern, o.frame + 1);
      break;
    case 2: {
      int target;
      if ((f->flowFlags & 0x02) && o.loopCounter == 0)
        target = f->loopExitTarget + ((f->flowFlags & 0x08) ? o.frame : 0);
      else
        target = f->jumpTarget + ((f->flowFlags & 0x04) ? o.frame : 0);
      o.nextSprite = GetFrameSprite(o, o.pattern, target);
      break;
    }
    case 0:
      // A pattern end shows the first frame of the next pattern (relative to the current one with
      // flag 0x04) for all but spawned objects, which show pattern 0's first sprite.
      if (o.kind != kKindSpawned)
        o.nextSprite = GetFrameSprite(o, f->jumpTarget + ((f->flowFlags & 0x04) ? o.pattern : 0), 0);
      else
        o.nextSprite = GetFrameSprite(o, 0, 0);
      break;
    default:
      o.nextSprite = GetFrameSprite(o, 0, 0);
      break;
  }
}

// Run when a queued pattern is executed. Both pending flags are set to 2, which SetPattern leaves
// as they are (it writes 1 only over other values), so the reset's marking survives the frame
// entry that follows.
void ResetActionState(BattleObject& o) {
  ClearQueue(o);
  o.frameTimer = 0;
  o.conditionsPending = o.effectsPending = 2;
  o.auraEffect = 0;
  o.trailColour = 0;
  o.contactFlags = o.childContactFlags = 0;
  o.hitsLeft = 0;
  o.stepFrames = 0;
  o.registeredHits = 0;
  o.counterState = 0;
  o.shieldState = 0;
  // A running hit reaction keeps its trade mark across the change.
  if (o.hitReaction == 0) o.tradeMark = 0;
  // The expiry is one-shot: the flag is cleared before the history is expired.
  if (o.playerRecord && o.expireInputOnReset) {
    o.expireInputOnReset = 0;
    BattleSeamExpireInputHistory(&o);
  }
  // A missing pattern or frame falls back to pattern 0, frame 0 before the pointers are rebuilt.
  if (CheckPatternFrame(o) != 0) {
    o.pattern = 0;
    o.frame = 0;
  }
  RefreshFramePointers(o);
  o.patternChanged = 1;
  o.landed = 0;
  // Frees every pool child of this object whose spawn flag 0x20 is set; other children stay.
  RemoveResetChildren(o);
}

// Paused, afterimage and held objects return before effectsPending is cleared, so their effects
// are still pending afterwards. Types 1, 101 and 1000 spawn from the object's own frame data, 8
// and 108 from the common set, 11 and 111 scatter a group; every other type goes to the seam.
void RunFrameEffects(BattleObject& o) {
  if (g_Paused == 1 || o.kind == kKindAfterimage || o.held == 1) return;
  o.effectsPending = 0;
  const Han6Frame* f = o.frameRec;
  if (!f) return;
  // The list is captured first: an effect may enter another frame before the walk ends. Frame
  // data does not change during a battle, so the old frame's own list is that capture (no copy).
  const std::span<Han6Effect* const> effects = f->effects;
  g_EffectSoundLock = 0;
  for (const Han6Effect* e : effects) {
    if (!e) continue;
    // An object removed by one of its own effects runs no more of its list: what follows would
    // spawn and sound from an object that is already gone.
    if (o.removing) break;
    switch (e->type) {
      case 1:
      case 101:
      case 1000:
        SpawnEffectObject(o, *e);
        break;
      case 8:
      case 108:
        SpawnCommonEffect(o, *e);
        break;
      case 11:
      case 111:
        SpawnScatter(o, *e);
        break;
      default:
        BattleSeamRunFrameEffect(&o, e);
        break;
    }
  }
}

// Entering a frame. Pointers are refreshed first because every FrameState read below depends on
// frameRec. Entering air stance from another stance resets the air actions, a frame loop count
// reloads the loop counter (kept in 8 bits), a nonzero hit count restarts contacts, and counter
// state codes 1 and 2 set it while 3 clears it.
void SetPattern(BattleObject& o) {
  if (CheckPatternFrame(o) != 0) {
    o.pattern = 0;
    o.frame = 0;
  }
  RefreshFramePointers(o);
  const Han6Frame* f = o.frameRec;
  const Han6FrameState& st = FrameState(o);
  if (st.stance == 1 && o.prevStance != 1) o.airActions = 0;
  if (f && f->priority != 0) SetDrawPriorityMode(o, f->priority);
  // The value 2 set by ResetActionState is kept; any other value becomes 1.
  if (o.conditionsPending != 2) o.conditionsPending = 1;
  if (o.effectsPending != 2) o.effectsPending = 1;
  if (f && f->loopCount != 0) o.loopCounter = static_cast<uint8_t>(f->loopCount);
  if (st.asaa != 0) {
    o.hitsLeft = st.asaa;
    o.contactFlags = 0;
  }
  ComputeNextSprite(o);
  if (st.asct == 1 || st.asct == 2)
    o.counterState = static_cast<int8_t>(st.asct);
  else if (st.asct == 3)
    o.counterState = 0;
  if (st.asmv != 0) {
    // A negative hit reaction ends when a free frame is entered, unless the hit vector is marked
    // fresh (HandleLanding sets that mark); the object then gets 8 frames of throw invulnerability
    // and one no-hit frame.
    if (o.hitReaction < 0 && o.hitVectorFresh != 1) {
      o.hitVectorStep = 0;
      o.hitReaction = 0;
      o.hitSteps = 0;
      o.hitVector = 255;
      o.downState = 0;
      o.throwInvuln = 8;
      o.noHitFrames = 1;
    }
    o.guarding = 0;
  }
  ApplyFrameMotion(o);
  // Frame effects spawn and enter frames, whose effects spawn again. Past the depth limit the
  // frame is entered but its effects wait for the next effect pass (effectsPending stays set).
  if (o.entryDepth >= kMaxEntryDepth) return;
  // The depth is restored after the walk, so it counts nesting only: spawns copy their spawner's
  // depth, and sibling frames entered one after another do not add up.
  ++o.entryDepth;
  RunFrameEffects(o);
  --o.entryDepth;
}

// ---- the state step ----

void StepSmallTimers(BattleObject& o) {
  // These timers run before the global freeze check in ObjectStateStep, so they count down even
  // while the object is frozen.
  if (o.flashTimer) --o.flashTimer;
  if (o.hitStopLength) --o.hitStopLength;
  // The hit resolution's short timer: the damage display a hit restarts at 24 frames.
  if (o.damageDisplayFrames) --o.damageDisplayFrames;
  // Counts consecutive held steps; any step not held resets it to 0.
  o.heldSteps = o.held ? static_cast<int16_t>(o.heldSteps + 1) : 0;
}

void StepTimers(BattleObject& o) {
  // An armor value of 10001 is left as it is, never counted down; GaugeStep turns it to 0 in gauge
  // modes 0 and 5.
  if (o.armorFrames != 10001 && o.armorFrames > 0) --o.armorFrames;
  if (o.reversedFrames > 0) --o.reversedFrames;
  for (int16_t& t : o.shortTimers)
    if (t > 0) --t;
  if (o.statusTimer) --o.statusTimer;
  if (o.circuitBreakTimer > 0) --o.circuitBreakTimer;
  if (CurrentStance(o) == 1) ++o.airSteps;
  // Both flags last one step: they are cleared here every step before the change loop can set them
  // again.
  o.conditionsPending = 0;
  o.patternChanged = 0;
  // 255 is cleared at once rather than counted: 255 becomes 0 this step and the decrement below is
  // skipped, while 3 becomes 2.
  if (o.noHitFrames == 255) o.noHitFrames = 0;
  if (o.noHitFrames) --o.noHitFrames;
  // A strike invulnerability of 255 never counts down.
  if (o.strikeInvuln && o.strikeInvuln != 255) --o.strikeInvuln;
  if (o.throwInvuln) --o.throwInvuln;
  if (o.jumpStartFrames) --o.jumpStartFrames;
  if (o.throwClashFrames) --o.throwClashFrames;
  BattleSeamStepAchievementTimers(&o);
}

// A hold of 30000 locks the penalty entirely. Otherwise the penalty is clamped to 0..10000 and the
// hold keeps the longer of the two: 9000 plus 4100 gives 10000.
void AddPenalty(BattleObject& o, int amount, int hold) {
  if (o.penaltyHold == 30000) return;
  o.penalty = static_cast<int16_t>(std::clamp(o.penalty + amount, 0, 10000));
  o.penaltyHold = static_cast<int16_t>(std::max<int>(o.penaltyHold, hold));
}

// No decay while a hold runs; a hold of 30000 ends only when the seam's cancel check for 254
// passes, clearing both. The fall rate shrinks as the penalty grows: 5460 first exceeds the 5000
// band, falls by 40 and becomes 5420, while anything at or below 1000 falls by 70.
void DecayPenalty(BattleObject& o) {
  if (o.penaltyHold != 0) {
    if (o.penaltyHold == 30000) {
      if (BattleSeamCanCancel(&o, 254) != 0) o.penaltyHold = o.penalty = 0;
    } else {
      --o.penaltyHold;
    }
    return;
  }
  if (o.penalty <= 0) return;
  static constexpr int kAbove[] = {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000};
  static constexpr int kFall[] = {25, 32, 35, 38, 40, 42, 45, 55, 60};
  int fall = 70;
  for (int i = 0; i < 9; ++i) {
    if (o.penalty > kAbove[i]) {
      fall = kFall[i];
      break;
    }
  }
  o.penalty = static_cast<int16_t>(std::max(0, o.penalty - fall));
}

// A queue whose kind or priority word is negative has every word set to 0: a kind-0 reaction that
// TakeOverReaction takes over on the next pass, setting the queue back to -1.
void ClearInvalidReaction(BattleObject& o) {
  if (o.pendingReaction[0] < 0 || o.pendingReaction[1] < 0)
    for (int32_t& w : o.pendingReaction) w = 0;
}

// Runs only in free frames. Air actions are kept in air stance or when state bit 0x4 is set; a
// guard that ends here grants 8 frames of throw invulnerability.
void ClearFreeStateCounters(BattleObject& o) {
  const Han6FrameState& st = FrameState(o);
  if (!st.asmv) return;
  if (st.stance != 1 && !(st.asf0 & 0x4)) o.airActions = 0;
  if (o.guarding) {
    o.guarding = 0;
    o.throwInvuln = 8;
  }
  o.downState = 0;
  o.recoveryDone = 0;
  o.hitFrames = 0;
  o.heldSteps = 0;
  o.hitsTaken = 0;
  o.hitVectorStep = 0;
  o.aiRandomPick = 0;
  o.juggleWeight = 0.0f;
  o.juggleCount = 0;
  o.guardCount = 0;
  o.hitVector = 255;
}

// Only characters on side 0 or 1, and with a partner only the active one, are counted; hit stop
// pauses the count. It counts consecutive steps in frames that are not free and restarts at 0 on a
// free one.
void CountNotFreeFrames(BattleObject& o) {
  if (!IsCharacter(o) || o.side > 1) return;
  SideStatus& s = g_SideStatus[o.side];
  const bool active = !s.hasPartner || s.activePlayer == o.playerIndex;
  if (!active || o.hitStop) return;
  s.notFreeFrames = IsFree(o) ? 0 : s.notFreeFrames + 1;
}

// Rejected when the new priority word is not negative and the queued kind and priority are both at
// least the new ones: queued {10, 0} blocks a new {10, 0}, but queued {5, 3} lets {10, 0} in. An
// empty queue (-1) accepts any. A negative new priority is accepted and leaves the queued priority
// as it was. Returns 0 on every path.
int QueueReaction(BattleObject& o, const int32_t block[7]) {
  if (block[1] >= 0 && o.pendingReaction[1] >= block[1] && o.pendingReaction[0] >= block[0]) return 0;
  o.pendingReaction[0] = block[0];
  for (int i = 2; i < 7; ++i) o.pendingReaction[i] = block[i];
  if (block[1] >= 0) o.pendingReaction[1] = block[1];
  return 0;
}

// A guarding object goes on to the next frame of its current pattern with its hit motion cleared.
// Otherwise pattern 13 (stance 2) or 0 is queued at priority 999, unless something at 999 or above
// is already queued.
void EndHitReaction(BattleObject& o) {
  o.hitVector = 255;
  o.hitReaction = 0;
  o.hitSteps = 0;
  o.juggleWeight = 0.0f;
  if (o.guarding == 1) {
    o.hitVelX = o.hitVelY = 0;
    o.hitAccX = o.hitAccY = 0;
    o.hitStopLength = 0;
    o.frameTimer = 0;
    o.guarding = 0;
    ++o.frame;
    SetPattern(o);
    ClearInvalidReaction(o);
  } else if (o.pendingPriority < 999) {
    o.pendingPattern = static_cast<int16_t>(CurrentStance(o) == 2 ? 13 : 0);
    o.pendingPriority = 999;
  }
}

namespace {
// The pattern that follows an ended reaction. EndHitReaction has just queued the neutral pattern
// with priority 999, which a request of the same priority could not replace: this one replaces
// it.
void QueueAfterReaction(BattleObject& o, int pattern) {
  // Taking the larger of the queued priority and 999 makes this request win even over the 999 that
  // EndHitReaction just set.
  o.pendingPattern = static_cast<int16_t>(pattern);
  o.pendingPriority = std::max<int16_t>(o.pendingPriority, 999);
}
}  // namespace

// A queued reaction replaces the active one and restarts its step count; then the active reaction
// runs one step. A return of 1 tells the change loop that work was done, which keeps the frame
// timer from advancing on that pass.
int TakeOverReaction(BattleObject& o) {
  if (o.pendingReaction[0] != -1) {
    for (int i = 0; i < 7; ++i) o.reaction[i] = o.pendingReaction[i];
    o.reactionNew = 1;
    o.reactionFrames = 0;
    o.pendingReaction[0] = o.pendingReaction[1] = -1;
  }
  const int32_t param = o.reaction[2];
  // True on the first step of a reaction, since taking it over sets the count to 0.
  const bool first = o.reactionFrames == 0;
  switch (o.reaction[0]) {
    case 4:
      o.strikeInvuln = 1;
      o.throwInvuln = 1;
      o.hitVelX = o.hitVelY = 0;
      o.hitAccX = o.hitAccY = 0;
      o.hitStopLength = 0;
      o.guarding = 0;
      ClearInvalidReaction(o);
      break;
    case 5:
    case 10: {
      if (first) {
        o.hitSteps = 0;
        // On the first step a queued pattern change goes first: the step is counted and the
        // reaction's own work waits for the next pass.
        if (o.pendingPattern != -1) {
          ++o.reactionFrames;
          return 1;
        }
      }
      ++o.hitFrames;
      // A down state above 2 jumps to 240.
      if (o.downState > 2) o.downState = 240;
      ++o.hitSteps;
      if (o.hitReaction <= 0) {
        if (IsFree(o)) {
          o.hitVector = 255;
          o.hitReaction = 0;
        }
      } else {
        // The count stays put while the side's action lock holds pattern 27 with a nonzero hold.
        const bool locked =
            o.side < 4 && g_SideStatus[o.side].actionLock == 1 && o.pattern == 27 && o.patternHold != 0;
        if (!locked) --o.hitReaction;
        // The reaction ends at 1, not 0: a count of 2 drops to 1 here and the reaction ends this
        // step with 8 frames of throw invulnerability.
        if (o.hitReaction <= 1) {
          EndHitReaction(o);
          o.throwInvuln = 8;
          return 1;
        }
      }
      if (o.hitReaction == 0) {
        o.aiGuardDecision = 0;
        ClearInvalidReaction(o);
      }
      break;
    }
    case 7:
      if (first) {
        // Parameter 1 queues pattern 30 and sets the count to 999, so later steps never take the
        // first-step branch; other parameters queue 282 (parameter 2) or 280 with 60 frames of hit
        // stop.
        if (param == 1) {
          o.hitStopPass = 1;
          o.airRecoveryAllowed = o.groundRecoveryAllowed = 0;
          BattleSeamApplyHitVector(&o, 32, 0, o.facing, 0, 0);
          o.reactionFrames = 999;
          ChangePattern(o, 30, 1, 999);
          o.hitStopLength = o.hitStop;
        } else {
          ChangePattern(o, param == 2 ? 282 : 280, 1, 999);
          o.hitReaction = 0;
          o.reactionFrames = 0;
          o.hitStopLength = 60;
        }
        if (o.pendingPattern != -1) {
          ++o.reactionFrames;
          return 1;
        }
      }
      // After 60 steps parameter 1 hands over to a kind-10 reaction of priority 0; the others
      // queue 283 or 281.
      if (++o.hitSteps >= 60) {
        if (param == 1) {
          const int32_t block[7] = {10, 0, 0, 0, 0, 0, 0};
          QueueReaction(o, block);
        } else {
          ChangePattern(o, param == 2 ? 283 : 281, 1, 999);
          ClearInvalidReaction(o);
        }
      }
      break;
    // The first step queues pattern 280 with 23 frames of strike invulnerability; once 10 steps
    // have passed the reaction ends and pattern 281 replaces the neutral pattern EndHitReaction
    // queued.
    case 8:
      if (first) {
        o.hitReaction = 0;
        ChangePattern(o, 280, 1, 999);
        BattleSeamApplyHitVector(&o, 1, 0, o.facing, 0, 0);
        o.strikeInvuln = 23;
      } else if (o.reactionFrames >= 10) {
        EndHitReaction(o);
        QueueAfterReaction(o, 281);
        ClearInvalidReaction(o);
        ++o.reactionFrames;
        return 1;
      }
      break;
    // Kind 9 ends the reaction at once and goes to the pattern named by the parameter word, with
    // two frames of strike and throw invulnerability; later steps only clear an invalid queue once
    // the object is free.
    case 9:
      if (first) {
        EndHitReaction(o);
        QueueAfterReaction(o, param);
        BattleSeamExpireInputHistory(&o);
        o.strikeInvuln = 2;
        o.throwInvuln = 2;
        BattleSeamPushHudNotice(o.side, 7);
      } else if (IsFree(o)) {
        ClearInvalidReaction(o);
      }
      break;
    default:
      // "Other kinds: nothing": the step count is raised only at the end of the cases that do
      // work (kinds 4, 5, 7, 8, 9 and 10). Kind 0, which a cleared queue hands over every step,
      // leaves every field as it was, the count included; only the reaction kinds read the
      // count, and taking over a new reaction starts it from 0.
      return 0;
  }
  // Every kind that does work, and does not return early, counts the step here.
  ++o.reactionFrames;
  return 0;
}

// Returns 1 when a landing was handled, which the change loop counts as work. With flow flag 0x01
// the landing ends the pattern and queues the landing target as a pattern, dropping any queued
// frame; otherwise it queues that target as a frame of the current pattern.
int HandleLanding(BattleObject& o) {
  o.landingJump = 0;
  if (!o.landed) return 0;
  const Han6Frame* f = o.frameRec;
  const int16_t target = f ? f->landingTarget : 0;
  if (f && (f->flowFlags & 0x01)) {
    o.frameTimer = f->duration;
    o.patternEnded = 1;
    o.pendingPattern = target;
    o.pendingFrame = -1;
    o.pendingFramePriority = -1;
  } else {
    o.landingJump = 1;
    o.pendingFrame = target;
    // While the hit reaction is negative the landing also raises the down state, marks the hit
    // vector fresh, and spawns common effect 4 with sound 37 and a screen shake of 12.
    if (o.hitReaction < 0) {
      ++o.downState;
      o.hitVectorFresh = 1;
      SpawnEngineEffect(o, 4, 0, 0, 0xC0, 0x1040);
      BattleSeamRequestSound(37);
      g_ScreenShake = 12;
    }
    RemoveLandingChildren(o);
  }
  o.hitFrames = 0;
  o.landed = 0;
  // The hit resolution's reaction byte: the defender mark of an attack's flag 0x1000.
  o.defenderMark = 0;
  o.airActions = 0;
  o.guarding = 0;
  o.techInvuln = 0;
  // A landing with the wanted facing not yet applied leaves the turn mark set.
  if (o.facing != o.wantedFacing) o.turnMark = 1;
  return 1;
}

// Only for a kind-5 reaction outside air stance: frames whose end action goes on to the next frame
// are passed over at once, so the pattern starts on the first frame that does not.
void SkipForwardFrames(BattleObject& o) {
  if (o.reaction[0] != 5 || CurrentStance(o) == 1) return;
  SetPattern(o);
  // Bounded by the pattern's frame count: a pattern whose frames all go on to the next one
  // (or a missing pattern 0 that every bad frame falls back to) would otherwise never end.
  const size_t limit = (o.patternRec ? o.patternRec->frames.size() : 0) + 1;
  for (size_t n = 0; n < limit && o.frameRec && o.frameRec->endAction == 1; ++n) {
    ++o.frame;
    o.frameTimer = 0;
    SetPattern(o);
  }
}

// The old pattern's record, state, shield and end flag are copied first, because ResetActionState
// rebuilds the frame pointers and FrameState then reads the new frame.
void ExecutePatternChange(BattleObject& o) {
  const int oldPattern = o.pattern;
  const Han6Pattern* oldRec = o.patternRec;
  const Han6FrameState oldState = FrameState(o);
  const uint8_t oldShield = o.shieldState;
  const bool oldEnded = o.patternEnded != 0;
  // A requested hit stop becomes 6 frames as the change is executed.
  if (o.hitStopRequest) {
    o.hitStopRequest = 0;
    o.hitStop = 6;
  }
  o.pattern = o.pendingPattern;
  o.frame = 0;
  ResetActionState(o);
  if (o.playerRecord) o.playerRecord->ext.chain.oldStateFree = oldState.asmv;
  const int reg = RegisterPatternUse(o);
  // Applies only when the chain memory recorded the change (1 or 2), the type has a reverse-beat
  // value, the old frame was neither free nor had a zero ascn code, and both patterns have psts 1.
  // Two level-0 patterns cost 150 with an 8-frame hold; dropping to a lower level costs 4100 with
  // a 60-frame hold, plus the banner and achievement 13.
  if ((reg == 1 || reg == 2) && GetTypeParams(o.type).reverseBeat != 0 && !oldState.asmv &&
      oldState.ascn != 0 && oldRec && o.patternRec && oldRec->psts == 1 && o.patternRec->psts == 1) {
    if (oldRec->plvl == 0 && o.patternRec->plvl == 0) {
      AddPenalty(o, 150, 8);
    } else if (o.patternRec->plvl < oldRec->plvl) {
      AddPenalty(o, 4100, 60);
      BattleSeamPushHudNotice(o.side, 10);  // the penalty banner (0 is the instant guard's)
      if (BattleSeamIsLocalSide(o.side)) BattleSeamQueueAchievement(13);
    }
  }
  const Han6FrameState& now = FrameState(o);
  // Reaching pattern 0 or 13 with a turn pending in a free frame plays the turn pattern instead:
  // 15 from stance 0, 16 from stance 2.
  if (o.facing != o.wantedFacing && (o.pattern == 0 || o.pattern == 13) && now.asmv) {
    if (now.stance == 0) o.pattern = 15;
    if (now.stance == 2) o.pattern = 16;
    o.facing = o.wantedFacing;
    o.inputDir = MirrorDirection(o.inputDir);
  }
  if (o.pattern >= 35 && o.pattern <= 37) o.jumpStartFrames = 3;
  if (o.hitReaction == 0) {
    // Refreshed again because the pattern may have become 15 or 16 after ResetActionState built
    // the pointers.
    RefreshFramePointers(o);
    // Condition type 51 on the new first frame starts a new shield. Leaving a shield before its
    // pattern ended costs 5460 (state 1) or 7280 with a 90-frame hold and keeps the shield state;
    // any other change clears it.
    if (FrameHasCondition(o.frameRec, 51)) {
      // A new shield frame starts a fresh shield: its step count and the last shielded
      // attacker go with the grant.
      o.shieldState = 0;
      o.shieldFrames = 0;
      o.shieldedAttacker = nullptr;
    } else if (oldShield != 0 && !oldEnded) {
      AddPenalty(o, oldShield == 1 ? 5460 : 7280, 90);
      if (BattleSeamIsLocalSide(o.side)) BattleSeamQueueAchievement(9);
      o.shieldState = oldShield;
    } else {
      o.shieldState = 0;
    }
  }
  // For characters with a turn pending, patterns 38 and 40 swap into each other with the facing
  // applied, and 39 only takes the facing.
  if (o.kind < kKindChildFirst && o.facing != o.wantedFacing) {
    if (o.pattern == 38 || o.pattern == 40) {
      o.pattern = o.pattern == 38 ? 40 : 38;
      o.facing = o.wantedFacing;
      o.inputDir = MirrorDirection(o.inputDir);
    } else if (o.pattern == 39) {
      o.facing = o.wantedFacing;
    }
  }
  (void)oldPattern;
  if (o.landingState == 1) o.landingState = 0;
  SkipForwardFrames(o);
  // Enters the frame the pattern now points at, after any swap or skip above, which also runs its
  // effects.
  SetPattern(o);
}

// The code packs the free value above bit 4 and the stance below it. Air stance never turns here,
// a free value of 1 always does; otherwise a queued pattern with psts 1 and level 0, an ascn code
// of 2, or queued pattern 35 or 37 allows it. A turn mirrors the held direction.
int CanTurnInPattern(BattleObject& o, int stateCode) {
  const int stance = stateCode & 0xF, free = stateCode >> 4;
  int r = 0;
  if (stance == 1) {
    r = 0;
  } else if (free == 1) {
    r = 1;
  } else {
    const Han6Pattern* q =
        o.frameData && o.frameData->patterns && o.pendingPattern >= 0 && o.pendingPattern < kHan6PatternSlots
            ? o.frameData->patterns->patterns[static_cast<size_t>(o.pendingPattern)].get()
            : nullptr;
    r = (q && q->psts == 1 && q->plvl == 0) || FrameState(o).ascn == 2 || o.pendingPattern == 35 ||
                o.pendingPattern == 37
            ? 1
            : 0;
  }
  if (r) o.inputDir = MirrorDirection(o.inputDir);
  return r;
}

int UpdateFacing(BattleObject& o) {
  if (o.facing == o.wantedFacing) return 1;
  const Han6FrameState& st = FrameState(o);
  // The queued pattern decides when the current one is not 0 or 13.
  bool asStanding = o.pattern == 0 || o.pattern == 13;
  if (!asStanding) {
    if (o.pendingPattern == 0 || o.pendingPattern == 13) {
      asStanding = true;
    } else if (o.pendingPattern == -1) {
      // With nothing queued only pattern 10 reacts, turning at once into pattern 11.
      if (o.pattern == 10 && o.pendingPriority < 1) QueueTurn(o, 11);
      return 1;
    } else {
      // The caller's code is asmv * 16 + stance, the packing CanTurnInPattern unpacks.
      if (CanTurnInPattern(o, st.asmv * 16 + st.stance)) {
        o.facing = o.wantedFacing;
        // Patterns 35 and 37 are swapped along with the facing.
        if (o.pendingPattern == 35)
          o.pendingPattern = 37;
        else if (o.pendingPattern == 37)
          o.pendingPattern = 35;
      }
      return 1;
    }
  }
  // Returns 0 only here, for a guarding object that would otherwise turn.
  if (o.guarding) return 0;
  // A free object turns through pattern 15 from stance 0 or 16 from stance 2, unless it is already
  // in it or a change of priority 1 or more is queued.
  if (st.asmv && st.stance == 0 && o.pattern != 15 && o.pendingPriority < 1) {
    QueueTurn(o, 15);
  } else if (st.asmv && st.stance == 2 && o.pattern != 16 && o.pendingPriority < 1) {
    QueueTurn(o, 16);
  } else if (o.pendingPattern != -1 && st.asmv && st.stance != 1) {
    o.facing = o.wantedFacing;
  }
  return 1;
}

// Acts only once the timer has reached the frame's duration. A pattern end holds the timer at the
// duration, marks the pattern ended and queues the jump target directly, relative to the current
// pattern with flag 0x04.
void AdvanceFrame(BattleObject& o) {
  const Han6Frame* f = o.frameRec;
  if (!f) return;
  if (o.frameTimer < f->duration) return;
  switch (f->endAction) {
    case 0:
      o.frameTimer = f->duration;
      o.patternEnded = 1;
      o.pendingPattern = static_cast<int16_t>(f->jumpTarget + ((f->flowFlags & 0x04) ? o.pattern : 0));
      break;
    case 1:
      ++o.frame;
      o.frameTimer = 0;
      SetPattern(o);
      break;
    case 2: {
      // The loop counter is lowered before the target is chosen, so the exit target is taken on
      // the end that brings it to 0. With flag 0x08, exit target 1 from frame 4 gives frame 5.
      if (o.loopCounter) --o.loopCounter;
      o.frameTimer = 0;
      int target;
      if ((f->flowFlags & 0x02) && o.loopCounter == 0)
        target = f->loopExitTarget + ((f->flowFlags & 0x08) ? o.frame : 0);
      else
        target = f->jumpTarget + ((f->flowFlags & 0x04) ? o.frame : 0);
      o.frame = target;
      SetPattern(o);
      break;
    }
    default:
      break;
  }
}

// One step of an object. Timers and gauges run before the freeze check; hit stop, being held and
// the push count can then end the step early; facing and wall bounce follow, then the change loop.
// Returns 1 on every path.
int ObjectStateStep(BattleObject& o) {
  o.stepped = 0;
  // Taken before anything changes, so a frame entered this step can tell that the air stance is
  // new.
  o.prevStance = static_cast<uint8_t>(CurrentStance(o));
  if (g_Paused == 1) return 1;
  StepSmallTimers(o);
  GaugeStep(o);
  if (IsCharacter(o)) GaugeTimedStateStep(o, (o.inputButtons & 0xF) != 0 ? 1 : 0);
  ApplyParentPriority(o);
  GaugeBookkeeping(o);
  if (g_GlobalFreeze != 0 && !CanActDuringFreeze(o)) return 1;
  GuardShieldLock(o);
  if (IsCharacter(o) && o.hitStop == 0) {
    PlayerExtension& e = o.playerRecord->ext;
    if (e.recoveryDelay > 0) --e.recoveryDelay;
    // float32 throughout, as stored.
    if (e.recoveryDelay == 0) e.recoveryRate = std::min(1.0f, e.recoveryRate + 1.0f / 60.0f);
  }
  StepTimers(o);
  DecayPenalty(o);
  // The purge value 1 becomes 2 for exactly one step and then 0; during that step
  // UpdatePoolObjects frees the children with spawn flag 0x01 or 0x20.
  if (o.childPurge == 1)
    o.childPurge = 2;
  else if (o.childPurge == 2)
    o.childPurge = 0;
  // The stop is lowered each step. While pass counts are left, each one lets a step go on;
  // otherwise the step ends here unless this decrement reached 0. Example: a hit stop of 3 with no
  // pass ends the step at 2, then 1, and the step that reaches 0 goes on.
  if (o.hitStop != 0) {
    --o.hitStop;
    if (o.hitStopPass != 0) {
      --o.hitStopPass;
    } else {
      o.landed = 0;
      if (o.hitStop != 0) return 1;
    }
  }
  if (o.held) return 1;
  // The count rises to 61, then waits for a free or ascn frame outside the air; 4095 is left as it
  // is.
  if (o.noPush != 0 && o.noPush != 4095) {
    if (o.noPush <= 60) {
      ++o.noPush;
    } else {
      const Han6FrameState& st = FrameState(o);
      if ((st.asmv || st.ascn) && st.stance != 1) {
        o.noCommand = 1;
        o.landed = 0;
        o.landingState = 0;
        o.noPush = 0;
      }
    }
  }
  o.stepFrames = WrapAdd(o.stepFrames, 1);
  o.stepped = 1;
  UpdateFacing(o);
  WallBounceStep(o);

  // Each pass applies at most one queued change, then runs landing, reaction and shield work; the
  // frame timer advances only on a pass that did nothing else. The loop ends once nothing is
  // queued, or when an ended pattern removes the object.
  for (int pass = 0; pass < kMaxChangePasses; ++pass) {
    o.prevStance = static_cast<uint8_t>(CurrentStance(o));
    if (IsFree(o)) ClearChainMemory(o);
    bool changed = false;
    // While a reaction is queued, queued pattern and frame changes wait until TakeOverReaction has
    // taken it over.
    if (o.pendingReaction[0] == -1) {
      if (o.pendingPattern != -1) {
        ExecutePatternChange(o);
        changed = true;
      } else if (o.pendingFrame != -1) {
        o.frame = o.pendingFrame;
        o.frameTimer = 0;
        o.pendingFrame = -1;
        o.pendingFramePriority = -1;
        SetPattern(o);
        changed = true;
      }
      ClearFreeStateCounters(o);
      o.landingJump = 0;
      const int stance = CurrentStance(o);
      if (stance == 0 || stance == 2) {
        o.landingState = 0;
        o.airSteps = 0;
      }
      if (o.pattern == 0 || o.pattern == 13) {
        o.guarding = 0;
        UpdateFacing(o);
      }
    }
    // Bitwise OR, not ||, so all three run on every pass.
    const int work = HandleLanding(o) | TakeOverReaction(o) | BattleSeamShieldHoldCheck(&o);
    if (!work && !changed) {
      ++o.frameTimer;
      o.patternEnded = 0;
      AdvanceFrame(o);
    }
    if (o.pendingPattern == -1 && o.pendingFrame == -1) break;
    if (o.patternEnded && EndOfPatternRemoval(o)) break;
  }
  CountNotFreeFrames(o);
  return 1;
}

// ---- gauges ----

BattleObject* GetGaugeOwner(BattleObject& o) {
  // Children count against their owner; with game mode flag 0x200 a side's gauge belongs to its
  // active player record.
  BattleObject* owner = o.kind >= kKindChildFirst && o.owner ? o.owner : &o;
  if ((g_GameModeFlags & 0x200) && owner->side < 2) {
    const int active = g_SideStatus[owner->side].activePlayer;
    if (active >= 0 && active < kPlayerSlots) owner = &g_PlayerRecords[active].obj;
  }
  return owner;
}

int GetGaugeMode(BattleObject& o) { return GetGaugeOwner(o)->gaugeMode; }

// Mode 0 divides the circuit by the type's maximum: 15000 of 30000 gives 0.5. Modes 1 to 3 divide
// the heat timer by the mode's maximum; every other mode gives 1.
float GaugeRatio(BattleObject& o) {
  BattleObject& g = *GetGaugeOwner(o);
  switch (g.gaugeMode) {
    case 0: {
      // float32 division; a zero type row has no circuit maximum and gives ratio 0.
      const int32_t max = GetTypeParams(g.type).magicCircuitMax;
      return max > 0 ? static_cast<float>(g.circuit) / static_cast<float>(max) : 0.0f;
    }
    case 1:
    case 2:
    case 3:
      if (g.heatTimer == 0 || g.gaugeModeMax <= 0) return 0.0f;
      return static_cast<float>(g.heatTimer) / static_cast<float>(g.gaugeModeMax);
    default:
      return 1.0f;
  }
}

// Modes 0 and 5 have no length. The base is 500, or 550, 600 and 750 for modes 1, 2 and 3 with
// spark type 1. The mode already running returns its remaining timer; another returns the base
// scaled by the current ratio, as 600 at 0.5 gives 300.
int32_t GaugeModeLength(BattleObject& o, int mode) {
  if (mode == 0 || mode == 5) return 0;
  BattleObject& g = *GetGaugeOwner(o);
  int32_t length = 500;
  if (GetTypeParams(g.type).sparkType == 1)
    length = mode == 1 ? 550 : mode == 2 ? 600 : mode == 3 ? 750 : 500;
  if (mode == g.gaugeMode) return g.heatTimer;
  // Truncated float32 product; a meter far above its maximum gives the longest length, not a
  // negative one.
  return TruncateToInt32(static_cast<float>(length) * GaugeRatio(o));
}

int CanEnterGaugeMode(BattleObject& o, int mode) {
  BattleObject& g = *GetGaugeOwner(o);
  switch (mode) {
    case 1:
      // Mode 1 needs 10000 of circuit, mode 2 the type's full maximum, both from mode 0; mode 3
      // follows mode 5 or 2.
      return g.gaugeMode == 0 && g.circuit >= 10000;
    case 2:
      return g.gaugeMode == 0 && g.circuit >= GetTypeParams(g.type).magicCircuitMax;
    case 3:
      return g.gaugeMode == 5 || g.gaugeMode == 2;
    case 5:
      return g_GameModeFlags == MODE_TRAINING && BattleSeamTrainingSetting(kTrainingCircuitGauge) == 3 &&
             g.gaugeMode != 5;
    default:
      return 1;
  }
}

namespace {
// Sides past 1 count as ratio 100; a ratio of 160 sends gauge mode 0 to mode 5.
int SideRatio(const BattleObject& g) { return g.side < 2 ? g_PlayerSelections[g.side].ratio : 100; }
}  // namespace

// The gauge mode is written last, so GaugeRatio below still reads the mode in place: entering from
// mode 0 divides the value by the circuit fill. A value of 300 at a ratio of 0.5 gives a maximum
// of 600, capped at 30000; an armor value of 10001 keeps the maximum equal to the value.
void SetGaugeMode(BattleObject& o, int32_t value, int mode, int delay) {
  BattleObject& g = *GetGaugeOwner(o);
  if (mode == 0) {
    g.circuit = value;
    g.gaugeCount = 0;
  } else if (mode >= 1 && mode <= 3) {
    g.heatTimer = value;
    int32_t max = value;
    if (g.armorFrames != 10001) {
      const float ratio = GaugeRatio(g);
      // A ratio of 0 (an empty gauge, a zero type row) gives the longest mode, not inf in int16.
      if (ratio <= 0.0f) {
        max = 30000;
      } else {
        max = TruncateToInt32(static_cast<float>(value) / ratio);
      }
    }
    g.gaugeModeMax = static_cast<int16_t>(std::min(max, 30000));
    const TypeParams& t = GetTypeParams(g.type);
    // Modes 1 and 3 restore life to red life for spark type 1; modes 1 and 2 spawn effect 301
    // (types 2 and 8) or 101 with sound 33.
    if ((mode == 1 || mode == 3) && t.sparkType == 1) g.life = g.redLife;
    if (mode == 1 || mode == 2) {
      SpawnEngineEffect(g, (g.type == 2 || g.type == 8) ? 301 : 101, 0, 0, 0x50, 0x1CC0);
      BattleSeamRequestSound(33);
    }
    g.gaugeCount = 0;
  }
  // A pending start delay is only ever lengthened here.
  g.gaugeStartDelay = static_cast<int16_t>(std::max<int>(g.gaugeStartDelay, delay));
  g.gaugeMode = static_cast<uint8_t>(mode);
  if (mode == 0 && SideRatio(g) == 160) g.gaugeMode = 5;
}

int32_t GetRegenRate(BattleObject& o, int mode) {
  // No regeneration during a hit reaction, while held, or while the judge state is set; mode 2 has
  // none.
  if (o.hitReaction != 0 || o.held || g_JudgeState != 0) return 0;
  const TypeParams& t = GetTypeParams(o.type);
  if (mode == 1) return t.heatHpPlus;
  if (mode == 3) return t.sableHeatHpPlus;
  return 0;
}

// Characters only. The mode is read from the gauge owner, while the counts, timers and life
// changed are the object's own. Spark type 9 adds 16 circuit per step in mode 0 unless commands
// are locked.
void GaugeStep(BattleObject& o) {
  if (!IsCharacter(o)) return;
  BattleObject& g = *GetGaugeOwner(o);
  ++o.gaugeCount;
  const int mode = g.gaugeMode;
  if (mode == 0) {
    if (GetTypeParams(o.type).sparkType == 9 && g_CommandLock == 0) BattleSeamAddCircuitMeter(&o, 16);
    if (o.armorFrames == 10001) o.armorFrames = 0;
    if (SideRatio(o) == 160) o.gaugeMode = 5;
  } else if (mode >= 1 && mode <= 3) {
    if (o.gaugeStartDelay > 0) {
      --o.gaugeStartDelay;
    } else {
      // After the start delay the heat timer falls by one per step; modes 1 and 3 then regenerate
      // life up to red life once the regen delay is over.
      o.heatTimer = WrapAdd(o.heatTimer, -1);
      if (mode != 2) {
        if (o.regenDelay > 0) --o.regenDelay;
        if (o.regenDelay == 0)
          o.life = Wrap(std::min<int64_t>(o.redLife, int64_t{o.life} + GetRegenRate(o, mode)));
      }
    }
    // Patterns 260 to 263 hold the mode even with the timer at 0. Mode 3 ends with the circuit
    // emptied and goes to mode 5 under ratio 160 or training's unlimited gauge; every other ending
    // returns to mode 0.
    if ((o.pattern < 260 || o.pattern > 263) && o.heatTimer <= 0) {
      uint8_t next = 0;
      if (mode == 3) {
        o.circuit = 0;
        // Training with the unlimited circuit gauge keeps the gauge at its special mode.
        if (SideRatio(o) == 160 ||
            (g_GameModeFlags == MODE_TRAINING && BattleSeamTrainingSetting(kTrainingCircuitGauge) == 3 &&
             g.gaugeMode != 5))
          next = 5;
      }
      o.gaugeMode = next;
    }
    // Every 60 gauge counts, outside a dimmed screen and with the battle phase set, one of five
    // sparks (304 or 104 upward) is spawned.
    if (o.gaugeCount % 60 == 0 && g_BattlePhase != 0 && !BattleSeamIsScreenDimmed()) {
      // The spark's variant is a draw of random stream 1 (one draw per spark).
      const int variant = RandStreamNext(1) % 5;
      SpawnEngineEffect(o, ((o.type == 2 || o.type == 8) ? 304 : 104) + variant, 0, 0, 0x50, 0x1CC0);
    }
  } else if (mode == 5) {
    if (o.armorFrames == 10001) o.armorFrames = 0;
  }
}

// ---- draw priority ----

void SetDrawPriorityMode(BattleObject& o, int mode) {
  // For characters mode 1 brings the object to 128 and pushes those at or above it back by 4, not
  // below 113; mode 2 sends it to 113 (116 past a giant) and moves those at or below it forward by
  // 4, up to 128.
  o.priorityMode = static_cast<int16_t>(mode);
  if (o.kind == 0) {
    if (mode == 1) {
      for (PlayerRecord& r : g_PlayerRecords) {
        if (!r.inUse || &r.obj == &o) continue;
        if (r.obj.drawPriority >= o.drawPriority)
          r.obj.drawPriority = static_cast<int16_t>(std::max(113, r.obj.drawPriority - 4));
      }
      o.drawPriority = 128;
    } else if (mode == 2) {
      bool giantMet = false;
      for (PlayerRecord& r : g_PlayerRecords) {
        if (!r.inUse || &r.obj == &o || r.obj.drawPriority > o.drawPriority) continue;
        // A giant character keeps its place; the one sent back then stays in front of it.
        if (BattleSeamIsGiantCharacter(&r.obj)) {
          giantMet = true;
          continue;
        }
        r.obj.drawPriority = static_cast<int16_t>(std::min(128, r.obj.drawPriority + 4));
      }
      o.drawPriority = giantMet ? 116 : 113;
    }
  } else if (o.kind == kKindAfterimage) {
    o.drawPriority = 112;
  } else if (o.kind == kKindSpawned) {
    // For spawned objects modes 3 to 12 count down from 141 and 13 to 22 from 112: mode 5 gives
    // 139, mode 15 gives 110.
    if (mode == 1)
      o.drawPriority = 143;
    else if (mode == 2)
      o.drawPriority = 98;
    else if (mode >= 3 && mode <= 12)
      o.drawPriority = static_cast<int16_t>(144 - mode);
    else if (mode >= 13 && mode <= 22)
      o.drawPriority = static_cast<int16_t>(125 - mode);
    else if (mode == 23 || mode == 24)
      ApplyParentPriority(o);
    else if (mode == 25)
      o.drawPriority = 15;
    else if (mode == 26)
      o.drawPriority = 144;
  }
}

// Mode 23 draws one above the parent, 24 one below. A parent outside the pool (a character) has no
// slot and is always followed.
void ApplyParentPriority(BattleObject& o) {
  if (o.kind != kKindSpawned || !o.parent) return;
  // A parent that is gone (its pool slot freed) leaves the priority as it is. A reused slot is
  // followed as it stands: parent links are plain slot references.
  if (const ObjectPoolSlot* slot = SlotOf(o.parent); slot && !slot->inUse) return;
  if (o.priorityMode == 23) o.drawPriority = static_cast<int16_t>(o.parent->drawPriority + 1);
  if (o.priorityMode == 24) o.drawPriority = static_cast<int16_t>(o.parent->drawPriority - 1);
}

// ---- chain memory ----

void ClearChainMemory(BattleObject& o) {
  // Runs on every change-loop pass that finds the object free, so chain memory lasts only through
  // frames that are not free.
  if (!o.playerRecord) return;
  ChainMemory& c = o.playerRecord->ext.chain;
  c.lowPatternBits = 0;
  for (uint32_t& w : c.numberBits) w = 0;
  c.registrations = 0;
  c.movable = 0;
}

// Patterns 1 to 9 set their low bit and return 1; another pattern records the number
// NoteChainNumber left, if any, and returns 2. Numbers of 1024 and above only count. The pending
// number is cleared in every case.
int RegisterPatternUse(BattleObject& o) {
  if (!o.playerRecord) return 0;
  ChainMemory& c = o.playerRecord->ext.chain;
  int r = 0;
  if (o.pattern >= 1 && o.pattern <= 9) {
    c.lowPatternBits |= 1u << o.pattern;
    ++c.registrations;
    r = 1;
  } else if (c.pendingChain >= 0) {
    // Number 70 sets bit 6 (70 & 31) of word 2 (70 >> 5).
    if (c.pendingChain < 1024) c.numberBits[c.pendingChain >> 5] |= 1u << (c.pendingChain & 31);
    ++c.registrations;
    r = 2;
  }
  c.pendingChain = -1;
  return r;
}

void NoteChainNumber(BattleObject& o, int number) {
  if (o.playerRecord) o.playerRecord->ext.chain.pendingChain = number;
}

void MarkChainBit(BattleObject& o, int bit) {
  if (!o.playerRecord || bit < 0 || bit > 31) return;
  o.playerRecord->ext.chain.lowPatternBits |= 1u << bit;
  ++o.playerRecord->ext.chain.registrations;
}

void MarkChainNumber(BattleObject& o, int number) {
  // Numbers outside 0 to 1023 are ignored.
  if (!o.playerRecord || number < 0 || number >= 1024) return;
  o.playerRecord->ext.chain.numberBits[number >> 5] |= 1u << (number & 31);
  ++o.playerRecord->ext.chain.registrations;
}

int TestChainNumber(BattleObject& o, int number) {
  if (!o.playerRecord || number < 0 || number >= 1024) return 0;
  return (o.playerRecord->ext.chain.numberBits[number >> 5] >> (number & 31)) & 1;
}

// ---- lookups ----

PlayerRecord* GetOpponentRecord(const BattleObject& o, int n) {
  // With a target that has a player record, 0 names the target and n names the n-th record in
  // processing order other than the target's. Without one the order is indexed directly and only a
  // record in use is returned.
  if (n < 0 || n >= kPlayerSlots) return nullptr;
  if (o.target && o.target->playerRecord) {
    if (n == 0) return o.target->playerRecord;
    // The n-th record of the processing order other than the target's.
    int seen = 0;
    for (PlayerRecord* r : g_PlayerOrder) {
      if (r == o.target->playerRecord) continue;
      if (++seen == n) return r;
    }
    return nullptr;
  }
  PlayerRecord* r = g_PlayerOrder[n];
  return r && r->inUse ? r : nullptr;
}

void CloseRouteAchievementCounters(BattleObject& o) {
  // The reaction mark is the trade / counter-kind byte the hit resolution leaves.
  o.tradeMark = 0;
  // The trade mark is cleared in every mode; the stage counters close only in arcade mode, for
  // main-route stages 8 and 15.
  if (g_GameModeFlags != MODE_ARCADE) return;
  int32_t info[4] = {};
  std::string name;
  if (!BattleSeamMainRouteStage(info, &name)) return;
  if (info[0] == 8 || info[0] == 15) BattleSeamCloseStageAchievementCounters(info[0]);
}
