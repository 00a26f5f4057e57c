// Control rules: lookups of opponents and partners, cancel and chain rules, the throw-target
// search, and the installer of the control seams.
#include "battle/control_rules.h"

#include <cstdlib>

#include "battle/battle_seams.h"
#include "battle/battle_tables.h"
#include "battle/chara_command.h"
#include "battle/object_state.h"

namespace {

// Subtracts in 64 bits so that positions at opposite ends of the int32 range cannot overflow, then
// saturates the result. For example, a = INT32_MAX and b = -1 give 2^31, which is returned as
// INT32_MAX.
int32_t AbsDiff(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  const int64_t m = d < 0 ? -d : d;
  return m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m);
}

// Returns null when the frame data or its pattern set is missing, or when the index is outside
// 0..kHan6PatternSlots-1. Otherwise it returns the slot's stored pointer, which can itself be
// null.
const Han6Pattern* PatternRecord(const BattleObject& o, int pattern) {
  if (!o.frameData || !o.frameData->patterns || pattern < 0 || pattern >= kHan6PatternSlots) return nullptr;
  return o.frameData->patterns->patterns[static_cast<size_t>(pattern)].get();
}

// A null frame has no conditions. Null entries in the condition list are skipped rather than
// dereferenced.
bool FrameHasConditionType(const Han6Frame* f, int type) {
  if (!f) return false;
  for (const Han6Condition* c : f->conditions)
    if (c && c->type == type) return true;
  return false;
}

// An attack that makes a human character guard: attack data without bit 0x4000 of its first
// flag word, hits left, and an attack box in the frame.
bool IsIncomingAttack(const BattleObject& a) {
  if (!a.frameRec || !a.frameRec->attack || (a.frameRec->attack->atf1 & 0x4000)) return false;
  return a.hitsLeft != 0 && GetActiveAttack(a) != nullptr;
}

// Only box slots 1 through 8 count as hurt boxes, and slot 0 is never looked at. A shorter box
// list is checked up to its size.
bool HasHurtBox(const BattleObject& o) {
  if (!o.frameRec) return false;
  const auto& boxes = o.frameRec->boxes;
  for (size_t i = 1; i <= 8 && i < boxes.size(); ++i)
    if (boxes[i]) return true;
  return false;
}

// A side index outside 0..3 counts as unlocked, so g_SideStatus is only read within its range.
bool SideActionLocked(const BattleObject& o) { return o.side < 4 && g_SideStatus[o.side].actionLock != 0; }

// Every listed state must be clear for a ground throw; any one of them rejects the target. The
// stance test excludes airborne targets (stance 1), and the target must have at least one hurt
// box.
bool GroundThrowable(const BattleObject& t) {
  const Han6FrameState& s = FrameState(t);
  return s.stance != 1 && !SideActionLocked(t) && t.hitReaction == 0 && t.throwInvuln == 0 &&
         t.jumpStartFrames == 0 && t.techInvuln != 1 && t.partnerState != 1 && !t.held &&
         t.armorFrames != 10001 && s.asys != 4 && HasHurtBox(t);
}

// An air throw needs an airborne target with downState at most 2. A target in hit reaction still
// qualifies when its posY is at or below -16384.
bool AirThrowable(const BattleObject& t) {
  const Han6FrameState& s = FrameState(t);
  return s.stance == 1 && !SideActionLocked(t) && t.downState <= 2 && t.throwInvuln == 0 &&
         t.techInvuln != 1 && t.partnerState != 1 && !t.held && t.armorFrames != 10001 && s.asys != 4 &&
         (t.hitReaction == 0 || t.posY <= -16384);
}

// Seam adapters.
int CanCancelSeam(BattleObject* o, int kind) { return CanCancel(*o, kind); }
// The adapters dereference the object pointer they are given, so seam callers must pass a non-null
// object.
int SystemCommandsSeam(BattleObject* o) { return CheckSystemCommands(*o); }
void BaseMovementSeam(BattleObject* o, uint32_t buttons, int dir) { BaseMovement(*o, buttons, dir); }
int GuardStanceSeam(BattleObject* o) { return IsGuardStance(*o); }
int CancelClassSeam(BattleObject* o, int kind) { return GetCancelClass(*o, kind); }
int ChainSeam(BattleObject* o, int command) { return CanChainTo(*o, command); }
// When target is given, it receives the found object or null. The return value is 1 only when an
// object was found.
int ThrowTargetSeam(BattleObject* o, int mode, int range, int low, int span, BattleObject** target) {
  BattleObject* t = FindThrowTarget(*o, mode, range, low, span);
  if (target) *target = t;
  return t != nullptr;
}

}  // namespace

// ---- lookups ----

int FindIncomingAttack(const BattleObject& o) {
  // Answers 0 to skip the attacker, 2 when the attacker's frameTimer is 0, and 1 otherwise. Self,
  // same-side objects, partnerState 1, non-attacks and attackers more than 25600 away in x are all
  // skipped.
  auto check = [&o](const BattleObject& a) -> int {
    if (&a == &o || a.side == o.side || a.partnerState == 1 || !IsIncomingAttack(a)) return 0;
    if (AbsDiff(a.posX, o.posX) > 25600) return 0;
    return a.frameTimer == 0 ? 2 : 1;
  };
  // Player records are scanned before pool slots, and the first non-zero answer is returned. The
  // result therefore reflects the first match in scan order, not the more urgent one.
  for (const PlayerRecord& r : g_PlayerRecords)
    if (r.inUse)
      if (const int v = check(r.obj)) return v;
  // Only pool slots below g_PoolHighWater are scanned.
  for (int i = 0; i < g_PoolHighWater; ++i) {
    const ObjectPoolSlot& s = g_ObjectPool[i];
    if (s.inUse)
      if (const int v = check(s.obj)) return v;
  }
  return 0;
}

// Characters on either side are considered, as long as partnerState and finishKind are both 0.
// Because bestD starts at -1, a lone candidate at distance 0 is still picked.
BattleObject* FindFarthestCharacter(const BattleObject& o, int32_t* distance) {
  BattleObject* best = nullptr;
  int32_t bestD = -1;
  for (PlayerRecord& r : g_PlayerRecords) {
    BattleObject& c = r.obj;
    if (!r.inUse || &c == &o || c.partnerState != 0 || c.finishKind != 0) continue;
    const int32_t d = AbsDiff(c.posX, o.posX);
    if (d > bestD) {  // ties keep the earlier record
      best = &c;
      bestD = d;
    }
  }
  // The distance reported is 0 when no candidate qualified.
  if (distance) *distance = best ? bestD : 0;
  return best;
}

BattleObject* FindNearestOpponent(const BattleObject& o, int32_t* distance) {
  BattleObject* best = nullptr;
  // Candidates at 0x1000000 or farther are never picked.
  int32_t bestD = 0x1000000;
  for (PlayerRecord& r : g_PlayerRecords) {
    BattleObject& c = r.obj;
    if (!r.inUse || &c == &o || c.side == o.side || c.partnerState == 1) continue;
    const int32_t d = AbsDiff(c.posX, o.posX);
    if (d < bestD) {
      best = &c;
      bestD = d;
    }
  }
  if (distance) *distance = best ? bestD : 0;
  return best;
}

BattleObject* FindNearestOpponentXY(const BattleObject& o, int32_t* dx, int32_t* dy) {
  BattleObject* best = nullptr;
  // The distance is the x gap plus the y gap, summed in 64 bits and bounded by 0x2000000. dx and
  // dy are then recomputed for the chosen opponent alone.
  int64_t bestD = 0x2000000;
  for (PlayerRecord& r : g_PlayerRecords) {
    BattleObject& c = r.obj;
    if (!r.inUse || &c == &o || c.side == o.side || c.partnerState == 1) continue;
    const int64_t d = static_cast<int64_t>(AbsDiff(c.posX, o.posX)) + AbsDiff(c.posY, o.posY);
    if (d < bestD) {
      best = &c;
      bestD = d;
    }
  }
  if (dx) *dx = best ? AbsDiff(best->posX, o.posX) : 0;
  if (dy) *dy = best ? AbsDiff(best->posY, o.posY) : 0;
  return best;
}

// An object without a partner is always active. With a partner, it is active only when its side is
// in range and the side's activePlayer equals its playerIndex.
int IsSideActive(const BattleObject& o) {
  if (!o.partner) return 1;
  return o.side < 4 && g_SideStatus[o.side].activePlayer == o.playerIndex;
}

BattleObject* GetActiveMember(BattleObject& o) {
  if (!o.partner) return nullptr;
  return IsSideActive(o) ? &o : o.partner;
}

BattleObject* GetInactiveMember(BattleObject& o) {
  if (!o.partner) return nullptr;
  return IsSideActive(o) ? o.partner : &o;
}

BattleObject* GetTargetOpponent(BattleObject& o, int32_t* distance) {
  // An explicit target wins over the nearest opponent. If the chosen target is the inactive member
  // of a pair, its partner is used instead, and the distance is measured to that final choice.
  BattleObject* t = o.target ? o.target : FindNearestOpponent(o, nullptr);
  if (t && t->partner && !IsSideActive(*t)) t = t->partner;
  if (distance) *distance = t ? AbsDiff(t->posX, o.posX) : 0;
  return t;
}

BattleObject* FindThrowTarget(BattleObject& o, int mode, int range, int low, int span) {
  // A thrower that is held, holding, or carrying an object finds no target.
  if (o.held || o.holding || o.heldObject) return nullptr;
  // low and span are scaled by 256 into position units. For example, posY 0, low -40 and span 20
  // give y0 = -10240 and y1 = -5120.
  const int64_t y0 = static_cast<int64_t>(o.posY) + static_cast<int64_t>(low) * 256;
  const int64_t y1 = static_cast<int64_t>(o.posY) + (static_cast<int64_t>(low) + span) * 256;
  for (PlayerRecord& r : g_PlayerRecords) {
    BattleObject& t = r.obj;
    if (!r.inUse || &t == &o || t.side == o.side || !IsSideActive(t)) continue;
    if (BattleSeamIsGiantCharacter(&t) || t.held || t.holding || t.heldObject) continue;
    // Reach grows by 8 when the target's frame has condition type 51 or the thrower's asys is 3.
    // For example, range 20 gives a limit of 5120, or 7168 when widened.
    const int64_t reach =
        FrameHasConditionType(t.frameRec, 51) || FrameState(o).asys == 3 ? int64_t{range} + 8 : range;
    // In front: on the side the thrower faces (facing 0 looks toward +x).
    const int64_t dx = static_cast<int64_t>(t.posX) - o.posX;
    const int64_t ahead = o.facing == 0 ? dx : -dx;
    // A negative ahead means the target is behind the thrower.
    if (ahead < 0 || ahead > reach * 256) continue;
    // Mode 1 runs the ground checks and mode 0 runs the air checks inside the height window; any
    // other mode matches nothing. The first record that passes is returned.
    if (mode == 1) {
      if (GroundThrowable(t)) return &t;
    } else if (mode == 0) {
      if (t.posY >= y0 && t.posY <= y1 && AirThrowable(t)) return &t;
    }
  }
  return nullptr;
}

// ---- cancel and chain rules ----

int GetCancelClass(const BattleObject& o, int kind) {
  const Han6FrameState& s = FrameState(o);
  // Kind 0 reads ascn, forced to 2 when shieldState is 2. Kinds 1 and 2 read ascs, forced to 2 by
  // any non-zero shieldState. Every other kind gets class 0.
  if (kind == 0) return o.shieldState == 2 ? 2 : s.ascn;
  if (kind == 1 || kind == 2) return o.shieldState != 0 ? 2 : s.ascs;
  return 0;
}

int IsGuardStance(const BattleObject& o) {
  return (o.pattern == std_pattern::kGuard || o.pattern == std_pattern::kCrouchGuard) && o.guarding != 1 &&
         o.hitReaction == 0 && o.controller == 0;
}

int CanCancel(const BattleObject& o, int kind) {
  const Han6FrameState& s = FrameState(o);
  // A free frame (asmv) or a guard stance allows the cancel whatever the kind.
  if (s.asmv != 0) return 1;
  if (IsGuardStance(o)) return 1;
  bool countContact = true;
  // Kind 255 acts as kind 0 but ignores contact, so classes 1 and 3 cannot pass.
  if (kind == 255) {
    kind = 0;
    countContact = false;
  }
  if (kind < 0 || kind > 2) return 0;
  // Any shield state answers 3 before the class is read.
  if (o.shieldState != 0) return 3;
  const uint16_t contact = countContact ? o.contactFlags : 0;
  bool pass = false;
  switch (GetCancelClass(o, kind)) {
    case 1:
      pass = contact != 0;
      break;
    case 2:
      pass = true;
      break;
    case 3:
      pass = (contact & 0x2) != 0;
      break;
    default:
      break;
  }
  if (pass) return 1;
  // When the class test fails, kind 2 still answers 2 if bit 0x1 of asf1 is set.
  if (kind == 2 && (s.asf1 & 0x1)) return 2;
  return 0;
}

int CanCancelNormal(const BattleObject& o) {
  const Han6FrameState& s = FrameState(o);
  // Bit 0x4 of asf1 blocks normal cancels outright. Class 1 here counts only the low four contact
  // bits.
  if (s.asf1 & 0x4) return 0;
  if (o.shieldState == 2) return 1;
  switch (s.ascn) {
    case 1:
      return (o.contactFlags & 0xF) != 0;
    case 2:
      return 1;
    case 3:
      return (o.contactFlags & 0x2) != 0;
    default:
      return 0;
  }
}

int CanJumpCancel(const BattleObject& o) {
  const Han6FrameState& s = FrameState(o);
  if (o.shieldState == 2) return 1;
  switch (s.ascn) {
    case 1:
      if (o.contactFlags == 0) return 0;
      break;
    case 2:
      break;
    case 3:
      return (o.contactFlags & 0x2) != 0;
    default:
      return 0;
  }
  // On the ground, this check runs after the class gate; class 3 has already returned. Here bit
  // 0x4 of asf1 permits the cancel instead of blocking it. For example, contactFlags 0x1 without
  // that bit answers 0, while 0x3 passes.
  if (s.stance != 1) {
    if (o.contactFlags == 0) return 0;
    // A contact that was only guarded needs the frame's permission bit.
    if ((o.contactFlags & 0x3) == 0x1 && !(s.asf1 & 0x4)) return 0;
  }
  return 1;
}

int GetChainRank(const BattleObject& o, int pattern) {
  // Uses the cached patternRec when present, otherwise looks up the current pattern.
  const Han6Pattern* cur = o.patternRec ? o.patternRec : PatternRecord(o, o.pattern);
  const Han6Pattern* next = PatternRecord(o, pattern);
  const bool curChain = cur && cur->psts == 1;
  const bool nextChain = next && next->psts == 1;
  if (!curChain && !nextChain) return 0;
  // A pattern outside the chains ranks 0 against one inside them.
  const int curRank = curChain ? cur->plvl : 0;
  const int nextRank = nextChain ? next->plvl : 0;
  // Equal ranks answer -1. For example, plvl 2 against plvl 2 refuses the chain.
  return curRank < nextRank ? 1 : -1;
}

int CanChainTo(BattleObject& o, int command) {
  const CharaCommandTable* t = o.playerRecord ? o.playerRecord->ext.commandTable.get() : nullptr;
  // A missing table, an out-of-range index or an empty entry allows the chain (answers 1).
  if (!t || command < 0 || static_cast<size_t>(command) >= t->commands.size() ||
      !t->commands[static_cast<size_t>(command)])
    return 1;
  const int rank = GetChainRank(o, static_cast<int>(t->commands[static_cast<size_t>(command)]->pattern));
  if (rank == 0) return 1;
  // With reverseBeat set, the rank only matters for being non-zero. TestChainNumber then decides,
  // and a true result refuses the chain.
  if (GetTypeParams(o.type).reverseBeat != 0) return TestChainNumber(o, command) ? 0 : 1;
  return rank == 1;
}

int CanChainToPattern(BattleObject& o, int pattern) {
  const int rank = GetChainRank(o, pattern);
  if (rank == 0) return 1;
  if (GetTypeParams(o.type).reverseBeat != 0) {
    if (!o.playerRecord) return 1;
    const uint32_t bits = o.playerRecord->ext.chain.lowPatternBits;
    // Reads bit pattern % 32, so pattern 35 reads bit 3. A set bit refuses the chain.
    return ((bits >> (static_cast<uint32_t>(pattern) % 32)) & 1) ? 0 : 1;
  }
  return rank == 1;
}

bool IsFirstFrameChainReplacement(const BattleObject& o) {
  // True only on the first step frame of a chain pattern, and only while the chain's oldStateFree
  // is non-zero.
  return o.patternRec && o.patternRec->psts == 1 && o.stepFrames == 0 && o.playerRecord &&
         o.playerRecord->ext.chain.oldStateFree != 0;
}

// Overwrites these seven seam pointers in g_BattleSeams. It must run before any of these seams are
// called.
void InstallControlRuleSeams() {
  BattleSeams& s = g_BattleSeams;
  s.CanCancel = CanCancelSeam;
  s.CheckSystemCommands = SystemCommandsSeam;
  s.BaseMovement = BaseMovementSeam;
  s.IsGuardStance = GuardStanceSeam;
  s.GetCancelClass = CancelClassSeam;
  s.CanChainTo = ChainSeam;
  s.FindThrowTarget = ThrowTargetSeam;
}
