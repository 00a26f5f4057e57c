// Partner characters: call, assist partner, takeover body, tag battle and the exchange.
#include "battle/partners.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

#include "battle/battle_math.h"
#include "battle/battle_seams.h"
#include "battle/chara_command.h"
#include "battle/command_input.h"
#include "battle/frame_effects.h"
#include "battle/game_mode.h"
#include "battle/object_state.h"
#include "battle/round_calls.h"

namespace {

bool TagBattle() { return (g_GameModeFlags & kTagBattleFlag) != 0; }

// The tag type chooses the partner behaviour. Type 255 sends PartnerStep to the takeover body and
// is the only type IsTakeoverDue accepts. Only type 1 can issue the call command.
int TagTypeOf(const BattleObject& o) { return BattleSeamGetCharacterTagType(o.charaIndex); }

// Returns false when there is no player record. Otherwise the text is compiled into a 20-byte
// notation and matched against that record's input history.
bool Matches(BattleObject& o, std::string_view text) {
  if (!o.playerRecord) return false;
  std::array<uint8_t, 20> notation{};
  CompileNotation(notation, text);
  return MatchCommandNotation(o.playerRecord->ext.history, notation) != 0;
}

// Returns 0 when the record or its command table is missing, so callers read 0 as "no pattern" and
// skip the change.
int32_t TableField(const BattleObject& o, int32_t CharaCommandTable::*field) {
  if (!o.playerRecord || !o.playerRecord->ext.commandTable) return 0;
  return (*o.playerRecord->ext.commandTable).*field;
}

// The other slot of a side's pair: slot + 2 below 2, slot - 2 from 2 up.
int PairSlot(int slot) { return slot < 2 ? slot + 2 : slot - 2; }

// Turns the member toward target: a member left of it takes facing 0, one right of it takes facing
// 1. A member level with target, or already turned that way, is left alone.
void Steer(BattleObject& m, int32_t target) {
  if (m.posX < target && m.facing == 1) {
    m.facing = m.wantedFacing = 0;
  } else if (m.posX > target && m.facing == 0) {
    m.facing = m.wantedFacing = 1;
  }
}

// Only a member not already in pattern 0 gets pattern 0 queued, at priority 1000.
void ResetAssist(BattleObject& m, SideStatus& s) {
  s.partnerControl = 0;
  if (m.pattern != 0) ChangePattern(m, 0, 0, 1000);
}

// The action state a takeover body takes from the body it replaces; identity, links, input,
// frame data, gauges, draw fields and the action counters stay the body's own.
// clang-format off
#define TAKEOVER_FIELDS(F)                                                                    \
  F(posX) F(posY) F(prevPosX) F(prevPosY) F(facing) F(wantedFacing) F(velX) F(velY) F(accX)   \
  F(accY) F(velXStop) F(hitVelX) F(hitVelY) F(hitAccX) F(hitAccY) F(inertiaX)                 \
  F(inertiaSource) F(inertiaDecay) F(inertiaPattern) F(throwOffsetX) F(throwOffsetY)          \
  F(contactFlags) F(childContactFlags) F(reactionNew) F(reactionFrames) F(pattern) F(frame)   \
  F(pendingPattern) F(pendingPriority) F(conditionsPending) F(effectsPending)                 \
  F(hitVectorFresh) F(hitStop) F(hitStopPass) F(attackConnected) F(pendingHitStop) F(held)    \
  F(downState) F(burstBlock) F(juggleWeight) F(strikeInvuln) F(throwInvuln) F(noHitFrames)    \
  F(jumpStartFrames) F(airSteps) F(heldSteps) F(untechTime) F(hitFrames) F(recoveryFlags)     \
  F(airRecoveryAllowed) F(groundRecoveryAllowed) F(techInvuln) F(hitSteps) F(hitReaction)     \
  F(hitVectorStep) F(hitVectorFacing) F(hitVector) F(patternHold) F(finishKind) F(airJumps)   \
  F(throwClashFrames) F(throwConnected) F(hitStopLength) F(pendingHitCount) F(statusKind)     \
  F(statusTimer) F(hitsTaken) F(stepFrames) F(stepped) F(finishCheck) F(landed)               \
  F(landingJump)
// clang-format on

void TakeActionState(BattleObject& m, const BattleObject& a) {
// Each listed field expands to one assignment. The array members are copied element by element
// below, since plain assignment cannot copy them.
#define TAKE(f) m.f = a.f;
  TAKEOVER_FIELDS(TAKE)
#undef TAKE
  std::copy(std::begin(a.reaction), std::end(a.reaction), std::begin(m.reaction));
  std::copy(std::begin(a.pendingReaction), std::end(a.pendingReaction), std::begin(m.pendingReaction));
  std::copy(std::begin(a.pendingHitAttack), std::end(a.pendingHitAttack), std::begin(m.pendingHitAttack));
  std::copy(std::begin(a.pendingHitRect), std::end(a.pendingHitRect), std::begin(m.pendingHitRect));
  std::copy(std::begin(a.pendingHitAttacker), std::end(a.pendingHitAttacker),
            std::begin(m.pendingHitAttacker));
}

// Every link to the old body now names the new one; the old body's own link of that kind goes.
void MoveLinks(BattleObject& from, BattleObject& to) {
  // A link is redirected only where some object named the old body. The old body's own link of
  // that kind is cleared only in that case.
  auto move = [&](BattleObject& o) {
    if (o.target == &from) {
      o.target = &to;
      from.target = nullptr;
    }
    if (o.heldObject == &from) {
      o.heldObject = &to;
      from.heldObject = nullptr;
    }
    if (o.shieldedAttacker == &from) {
      o.shieldedAttacker = &to;
      from.shieldedAttacker = nullptr;
    }
  };
  for (PlayerRecord& r : g_PlayerRecords)
    if (r.inUse) move(r.obj);
  // Pool slots at or past the high-water mark are not scanned.
  for (int i = 0; i < g_PoolHighWater; ++i) {
    ObjectPoolSlot& s = g_ObjectPool[i];
    if (!s.inUse) continue;
    move(s.obj);
    // Children of the old body keep their parent pointer but now credit and belong to the new
    // body.
    if (s.obj.parent == &from) s.obj.owner = s.obj.creditOwner = &to;
  }
}

}  // namespace

// Life, recoverable life, heat, gauge mode, circuit and every guard value follow the source, so
// both members of a pair carry one set of gauges.
void CopyPartnerGauges(BattleObject& dst, const BattleObject& src) {
  dst.life = src.life;
  dst.redLife = src.redLife;
  dst.heatTimer = src.heatTimer;
  dst.gaugeMode = src.gaugeMode;
  dst.gaugeModeMax = src.gaugeModeMax;
  dst.circuit = src.circuit;
  dst.guardGauge = src.guardGauge;
  dst.guardHealRate = src.guardHealRate;
  dst.guardGaugeState = src.guardGaugeState;
  dst.guardStopTimer = src.guardStopTimer;
  dst.guardCount = src.guardCount;
  dst.guardQualityStop = src.guardQualityStop;
  dst.guardQuality = src.guardQuality;
}

// Due only for a finished character of tag type 255. Training always returns 1, and arcade never
// does for controllers 0 and 1. Otherwise the opposing side must be at match point: for side 0
// that is the kMatchPoint0 + 1 entry.
int IsTakeoverDue(BattleObject& o) {
  if (TagTypeOf(o) != 255 || o.finishKind == 0) return 0;
  if (g_GameModeFlags == MODE_TRAINING) return 1;
  if (g_GameModeFlags == MODE_ARCADE && (o.controller == 0 || o.controller == 1)) return 0;
  if (o.side > 1) return 0;
  return g_BattleState[BattleStateIndex::kMatchPoint0 + (1 - o.side)] != 0 ? 1 : 0;
}

int CheckPartnerCallCommand(BattleObject& o) {
  if (TagTypeOf(o) != 1 || !o.partner) return 0;
  FlipInputHistory(o);
  const Han6FrameState& st = FrameState(o);
  const BattleObject& g = *GetGaugeOwner(o);
  // When the stance, movement state and gauge allow the longer input and it matched, 0 is returned
  // so the command list can take it rather than the call.
  if (st.asmv == 1 && (st.stance == 0 || st.stance == 2) &&
      ((g.gaugeMode == 0 && g.circuit >= 10000) || g.gaugeMode == 2)) {
    // The longer input belongs to the command list.
    if (Matches(o, "020202D")) return 0;
  }
  return Matches(o, "0202D") ? PartnerCall(o) : 0;
}

// Returns 1 when the input is consumed and 0 when it is left for other commands. A side without a
// partner consumes the input and does nothing.
int PartnerCall(BattleObject& caller) {
  if (g_GameModeFlags & kFourPlayerFlag) return 0;
  if (g_CommandLock == 2) return 0;
  if (caller.side > 1) return 0;
  SideStatus& s = g_SideStatus[caller.side];
  if (s.hasPartner == 0) return 1;
  if (g_JudgeState != 0) return 0;
  const Han6FrameState& st = FrameState(caller);
  if (TagBattle()) {
    // A tag call needs no partner action already running, stance 0 or 2, and a cancel of either
    // kind.
    if (s.partnerControl != 0 || (st.stance != 0 && st.stance != 2)) return 0;
    if (!BattleSeamCanCancel(&caller, 0) && !BattleSeamCanCancel(&caller, 1)) return 0;
    const int32_t call = TableField(caller, &CharaCommandTable::tagCallPattern);
    if (call != 0) ChangePattern(caller, call, 0, 9999);
    caller.strikeInvuln = caller.throwInvuln = 2;
    // Control 200 is the entry state that TagPartnerStep reads to bring the partner in.
    s.partnerControl = 200;
    return 1;
  }
  const bool partnerAirborne = caller.partner && CurrentStance(*caller.partner) == 1;
  // The assist call needs the caller out of hit reaction, in movement state 1, not in stance 1,
  // and a partner that is not in stance 1. Control 1 then starts AssistPartnerStep's approach.
  if (caller.hitReaction == 0 && st.asmv == 1 && st.stance != 1 && !partnerAirborne) {
    ChangePattern(caller, 53, 0, 999);
    s.partnerControl = 1;
    if (caller.charaIndex == 4 && BattleSeamIsLocalSide(caller.side) && g_RoundCallDone == 0)
      BattleSeamQueueAchievement(23);
  }
  // Outside tag battle the input is consumed whether or not the call could start.
  return 1;
}

void ResetPartnerRound(int side) {
  // Sides outside 0..1 are ignored. The active slot returns to the side's own slot, since the pair
  // slot of side n is n + 2.
  if (side < 0 || side > 1) return;
  SideStatus& s = g_SideStatus[side];
  s.activePlayer = side;
  s.partnerControl = 0;
  s.partnerFrames = 0;
}

void PartnerStep(BattleObject& member) {
  if (TagTypeOf(member) == 255)
    TakeoverPartnerStep(member);
  else
    AssistPartnerStep(member);
}

void PartnerControl(BattleObject& member) {
  if (TagBattle())
    TagPartnerStep(member);
  else
    PartnerStep(member);
}

void AssistPartnerStep(BattleObject& m) {
  if (!m.partner || m.side > 1) return;
  BattleObject& a = *m.partner;
  SideStatus& s = g_SideStatus[m.side];
  // The point 150 pixels in front of the active member.
  const int32_t target = WrapAdd(a.posX, a.facing == 0 ? 19200 : -19200);
  CopyPartnerGauges(m, a);
  // Outside movement state 1 and the assist pattern, the member is only marked with partner state
  // 2 and does nothing this frame.
  if (FrameState(m).asmv != 1 && m.pattern != 53) {
    m.partnerState = 2;
    return;
  }
  m.partnerState = 1;
  // The difference is taken in 64 bits, so two extreme 32-bit positions cannot overflow it.
  const int64_t distance = std::llabs(static_cast<int64_t>(a.posX) - m.posX);
  switch (s.partnerControl) {
    case 0:
      if (m.pattern == 0) {
        SetDrawPriorityMode(m, 2);
        // An idle member within 38400 units of the active one only turns. Farther away it walks
        // (pattern 10) until it is within 19200, then stops facing its turn target.
        if (distance <= 38400) {
          BattleSeamAutoFace(&m, 0);
          return;
        }
        BattleSeamFacePartner(&m);
        m.facing = m.wantedFacing;
        ChangePattern(m, 10, 0, 0);
      } else if (m.pattern == 10) {
        Steer(m, target);
        if (distance <= 19200) {
          BattleSeamAutoFace(&m, 0);
          m.facing = m.wantedFacing;
          ChangePattern(m, 0, 0, 0);
        }
      }
      break;
    case 1:
      // Waits until both characters have finished turning before steering toward the target.
      if (m.facing == m.wantedFacing && a.facing == a.wantedFacing) {
        Steer(m, target);
        s.partnerControl = 2;
      }
      break;
    case 2:
      if (a.pattern != 53) {
        ResetAssist(m, s);
      } else if ((m.facing == 0 && m.posX > target) || (m.facing == 1 && m.posX < target)) {
        m.posX = target;
        ChangePattern(m, 53, 0, 300);
        BattleSeamFacePartner(&m);
        s.partnerControl = 3;
      } else {
        ChangePattern(m, 245, 0, 0);
      }
      break;
    case 3:
      // The assist ends as soon as the caller leaves pattern 53.
      if (a.pattern != 53) ResetAssist(m, s);
      break;
    default:
      break;
  }
}

void TakeoverPartnerStep(BattleObject& m) {
  if (!m.partner || m.side > 1) return;
  BattleObject& a = *m.partner;
  SideStatus& s = g_SideStatus[m.side];
  CopyPartnerGauges(m, a);
  // At control 0 or 255, a body with a nonzero partner state is parked at x 256000 on the ground,
  // with its partner's facing, in pattern 0.
  if (s.partnerControl == 0 || s.partnerControl == 255) {
    if (m.partnerState != 0) {
      m.posX = 256000;
      m.posY = 0;
      m.facing = a.facing;
      m.wantedFacing = a.wantedFacing;
      ChangePattern(m, 0, 0, 1);
    }
    return;
  }
  // The takeover runs only at control 1, which RequestFinalRoundTakeovers sets. It waits while the
  // partner is held.
  if (s.partnerControl != 1 || a.held) return;
  TakeActionState(m, a);
  ThrowDeathEffect(a);
  // Frame pointers must be refreshed after the copy, because pattern and frame now come from the
  // other body.
  RefreshFramePointers(m);
  if (CheckPatternFrame(m) != 0) {
    // The body's own frame data lacks the copied pattern or frame: it starts from the top.
    m.pattern = 0;
    m.frame = 0;
    RefreshFramePointers(m);
  }
  // Links move after the state copy, so attackers and holders aim at the body that now has the
  // copied position.
  MoveLinks(a, m);
  m.held = 0;
  m.hitFrames = 0;
  m.parent = nullptr;
  m.hitVectorStep = 0;
  m.hitsTaken = -1;
  m.rotationPivotX = m.rotationPivotY = 0;
  m.rotation = 0;
  s.activePlayer = PairSlot(s.activePlayer);
  a.partnerState = 1;
  m.partnerState = 0;
  // Control 255 marks the takeover done, so it runs once.
  s.partnerControl = 255;
}

void TagPartnerStep(BattleObject& m) {
  if (!m.partner || m.side > 1) return;
  BattleObject& a = *m.partner;
  SideStatus& s = g_SideStatus[m.side];
  // Only heat, gauge mode and circuit are shared. Each tag member keeps its own life and guard.
  m.heatTimer = a.heatTimer;
  m.gaugeMode = a.gaugeMode;
  m.gaugeModeMax = a.gaugeModeMax;
  m.circuit = a.circuit;
  // Counts frames in the current control state. It is zeroed on entering state 101.
  ++s.partnerFrames;
  switch (s.partnerControl) {
    case 0:
      m.posX = -65536;
      ChangePattern(m, 0, 0, 1000);
      break;
    // The outgoing member stays invulnerable until it reaches stance 1. For main kinds, the
    // held-span edge correction must also exceed 50 in magnitude before the member counts as out.
    case 100: {
      m.strikeInvuln = m.throwInvuln = 2;
      if (CurrentStance(m) != 1) break;
      bool out = true;
      if (m.kind < kKindChildFirst) out = std::abs(BattleSeamHeldSpanEdgeCorrection(&m)) > 50;
      if (out) {
        s.partnerControl = 101;
        s.partnerFrames = 0;
      }
      break;
    }
    case 101:
      if (m.finishKind != 0) break;
      m.posX = -65536;
      ChangePattern(m, 0, 0, 1000);
      m.strikeInvuln = m.throwInvuln = 2;
      // partnerFrames rises before the switch, so after entry to 101 resets it to 0, control
      // returns to 0 on the frame the count reaches 121.
      if (s.partnerFrames > 120) s.partnerControl = 0;
      break;
    // Control 200 is set by PartnerCall.
    case 200: {
      const int32_t entry = TableField(m, &CharaCommandTable::tagEntryPattern);
      if (entry != 0) {
        m.facing = a.facing;
        m.wantedFacing = a.facing;
        ChangePattern(m, entry, 0, 1000);
        ExecutePatternChange(m);
        m.posY = 0;
        // The entering member stands 40960 units from the camera target on the side its back
        // faces: facing 0 goes to target minus 40960.
        m.posX = WrapAdd(BattleSeamCameraTargetX(), m.facing == 0 ? -40960 : 40960);
      }
      // With or without an entry pattern, control 255 hands the exchange to ProcessPartnerSwap.
      s.partnerControl = 255;
      break;
    }
    default:
      break;
  }
}

void ProcessPartnerSwap() {
  // The four-player mode has no partner control: every character there is active, and a count
  // raised by partner contact must not hand a side's gauges to another character.
  if (g_GameModeFlags & kFourPlayerFlag) return;
  for (int side = 0; side < 2; ++side) {
    SideStatus& s = g_SideStatus[side];
    // The active slot is checked against the slot count before it indexes the records.
    if (!s.hasPartner || s.activePlayer < 0 || s.activePlayer >= kPlayerSlots) continue;
    const int nSlot = PairSlot(s.activePlayer);
    PlayerRecord& ar = g_PlayerRecords[s.activePlayer];
    PlayerRecord& nr = g_PlayerRecords[nSlot];
    if (!ar.inUse || !nr.inUse) continue;
    BattleObject& a = ar.obj;
    BattleObject& n = nr.obj;
    // A member in hit reaction may hand over only while armor frames are running.
    const bool mayExchange = a.armorFrames != 0 || a.hitReaction == 0;
    if (TagBattle()) {
      if (s.partnerControl != 255) continue;
      if (!mayExchange) {
        // A blocked tag exchange moves control to 254 instead of exchanging, and the side is
        // skipped.
        s.partnerControl = 254;
        continue;
      }
      s.activePlayer = nSlot;
      a.noPush = 1;
      n.noPush = 0;
      n.heatTimer = a.heatTimer;
      n.gaugeMode = a.gaugeMode;
      n.gaugeModeMax = a.gaugeModeMax;
      n.circuit = a.circuit;
      // Half of the incoming member's recoverable life is lost.
      if (n.redLife > n.life) n.redLife = Wrap(n.life + (int64_t{n.redLife} - n.life) / 2);
      n.noCommand = 0;
      n.partnerState = 0;
      n.landed = 0;
      n.airJumps = 127;
      n.partner = &a;
      a.partnerState = 1;
      // The outgoing member enters state 101 if it was finished, otherwise 100, and TagPartnerStep
      // then runs it off.
      s.partnerControl = a.finishKind != 0 ? 101 : 100;
    } else {
      // Outside tag battle the exchange happens only at control 4. A member hit without armor
      // drops control back to 3.
      if (s.partnerControl != 4) continue;
      if (!mayExchange) {
        s.partnerControl = 3;
        continue;
      }
      s.activePlayer = nSlot;
      a.noPush = 1;
      n.noPush = 0;
      // Here the incoming member takes every gauge, including life. Its motion is zeroed and it is
      // put on the ground.
      CopyPartnerGauges(n, a);
      n.noCommand = 0;
      n.partnerState = 0;
      n.accX = n.accY = 0;
      n.velX = n.velY = 0;
      n.landed = 0;
      n.airJumps = 127;
      n.posY = 0;
      n.partner = &a;
      a.partnerState = 1;
      s.partnerControl = 0;
    }
  }
}
