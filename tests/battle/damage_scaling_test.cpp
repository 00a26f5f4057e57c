// Damage scaling, untech time, meter gain on contact, circuit break, throw link and hit vectors.
#include "battle/damage_scaling.h"

#include <functional>
#include <memory>

#include "app/random.h"
#include "battle/battle_fixture.h"
#include "battle/battle_math.h"
#include "battle/chara_command.h"
#include "battle/combo_records.h"
#include "battle/gauges.h"
#include "battle/object_state.h"

namespace {

using namespace battle_test;

// Every float32 factor pinned at an integer boundary: the float32 product (the rule) and the
// result a double product, or the constant widened to double, would give instead.
TEST(BattleFactors, ProductsAreTakenInFloat32) {
  // Each row pins one factor. The product v times f through ScaleByFactor must give expected, and
  // the same product in double must give widened. For example, 100 x kCriticalFactor gives 115 in
  // float32 but 114 widened, so a move to double arithmetic fails here.
  struct Case {
    int32_t v;
    float f;
    int32_t expected, widened;
  } cases[] = {
      {100, kCriticalFactor, 115, 114},      {5, kDamageLevelFactors[4], 9, 8},
      {100, kDamageLevelFactors[0], 40, 40}, {100, kDamageLevelFactors[1], 75, 75},
      {1000, kTagTypeDefence, 1035, 1034},   {100, kFinishingStanceFactor, 42, 41},
      {100, kReduceWindowFactor, 70, 69},    {7, kGuardRedDamageFactor, 17, 17},
      {10, kGuardMeterBroken, 9, 8},         {100, kGuardMeterAttacker, 85, 85},
      {100, kExGuardMeterBroken, 35, 34},    {1000, kHitMeterDefender, 300, 300},
      {1000, kGuardMeterDefender, 150, 150}, {1000, 4.0f * kArcadeBonusPerStage, 120, 119},
      {-100, kCriticalFactor, -115, -114},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleByFactor(c.v, c.f), c.expected) << c.v << " x " << c.f;
    // The widened value also fails if a constant moves off its boundary, so each row pins the
    // constant as well as the precision of the product.
    EXPECT_EQ(static_cast<int32_t>(static_cast<double>(c.v) * static_cast<double>(c.f)), c.widened)
        << c.v << " x " << c.f;
  }
}

// Two characters are placed: slot 0 is the attacker a at x -10000 and slot 1 is the defender d at
// x 10000. Every attack, defence, stance and meter factor of every type is set to 1.0, so a case
// shows only the factor it changes.
class Damage : public BattleTest {
 public:
  BattleObject* a = nullptr;
  BattleObject* d = nullptr;
  // The table tests call SetUp again before each row and rely on it to bring back this neutral
  // state, including anything the previous row's lambda replaced.
  void SetUp() override {
    BattleTest::SetUp();
    for (TypeParams& t : g_TypeParams) {
      t.attackRatioHeat = t.attackRatioMax = t.attackRatioSableHeat = 1.0f;
      t.defenceRatioHeat = t.defenceRatioMax = t.defenceRatioSableHeat = 1.0f;
      t.damageGround = t.damageAir = t.damageCrouch = 1.0f;
      t.magicCircuitMax = 30000;
      t.mcPlusVal = 1.0f;
      t.mcGuardPlus = 1;
    }
    a = &PlaceCharacter(0, nullptr, -10000);
    d = &PlaceCharacter(1, nullptr, 10000, 1);
    g_SideStatus[0].attackFactor = g_SideStatus[1].attackFactor = 1.0f;
  }
  // The defender's command table is made on first use, so only cases that set a guard ratio give
  // the defender a table.
  CharaCommandTable& DefenderTable() {
    auto& t = g_PlayerRecords[1].ext.commandTable;
    if (!t) t = std::make_unique<CharaCommandTable>();
    return *t;
  }
};

// One ScaleDamage call per row after its setup. Life 2849 takes 29/32 of 100 = 90.625, truncated
// to 90; 2850 takes 30/32 = 93.75 to 93; 8550 takes the full 32/32. The tenth hit takes 23/32 of
// 1000 = 718.75 to 718, and 40 hits stop at 1/32 = 31.
TEST_F(Damage, ScaleDamageAppliesEveryFactor) {
  struct Case {
    const char* name;
    int base;
    std::function<void(Damage&)> setup;
    int expected;
  } cases[] = {
      {"neutral", 1000, [](Damage&) {}, 1000},
      {"level 0", 100, [](Damage&) { g_DamageLevel = 0; }, 40},
      {"level 4 at a float boundary", 5, [](Damage&) { g_DamageLevel = 4; }, 9},
      {"level out of range is clamped", 5, [](Damage&) { g_DamageLevel = 9; }, 9},
      {"negative level is clamped", 100, [](Damage&) { g_DamageLevel = -3; }, 40},
      {"heat attack ratio", 1000,
       [](Damage& t) {
         // gaugeMode 1 on the attacker selects attackRatioHeat of type 0, so 1000 x 1.5 = 1500.
         t.a->gaugeMode = 1;
         g_TypeParams[0].attackRatioHeat = 1.5f;
       },
       1500},
      {"side factor", 1000, [](Damage&) { g_SideStatus[0].attackFactor = 0.5f; }, 500},
      {"life 2849: 29/32", 100, [](Damage& t) { t.d->life = 2849; }, 90},
      {"life 2850: 30/32", 100, [](Damage& t) { t.d->life = 2850; }, 93},
      {"life 2851: 30/32", 100, [](Damage& t) { t.d->life = 2851; }, 93},
      {"life 5700: 31/32", 100, [](Damage& t) { t.d->life = 5700; }, 96},
      {"life 8550: 32/32", 100, [](Damage& t) { t.d->life = 8550; }, 100},
      {"guard ratio of the life class", 1000, [](Damage& t) { t.DefenderTable().guardRatio[0] = 0.8f; }, 800},
      {"guard ratio of class 3", 1000,
       [](Damage& t) {
         // Life 100 falls in the 29/32 class and reads guard ratio 3: 1000 x 29/32 = 906, then x
         // 0.5 = 453.
         t.d->life = 100;
         t.DefenderTable().guardRatio[3] = 0.5f;
       },
       453},
      {"a zero product counts as 1.0", 1000,
       [](Damage& t) {
         // A guard ratio of 0 with a 0.5 heat defence ratio makes a product of 0; the expected
         // 1000 shows that product is read as 1.0 rather than wiping the damage.
         t.DefenderTable().guardRatio[0] = 0.0f;
         t.d->gaugeMode = 1;
         g_TypeParams[0].defenceRatioHeat = 0.5f;
       },
       1000},
      {"defence ratio of the gauge mode", 1000,
       [](Damage& t) {
         // gaugeMode 2 on the defender reads defenceRatioMax instead of the heat ratio: 1000 x
         // 0.75 = 750.
         t.d->gaugeMode = 2;
         g_TypeParams[0].defenceRatioMax = 0.75f;
       },
       750},
      {"recovery rate", 1000, [](Damage&) { g_PlayerRecords[1].ext.recoveryRate = 0.5f; }, 500},
      {"tag type 1", 1000, [](Damage&) { g_BattleSeams.GetCharacterTagType = [](int) { return 1; }; }, 1035},
      {"first hit of a combo: 32/32", 1000, [](Damage&) { g_SideStatus[0].combos[0].hits = 0; }, 1000},
      {"tenth hit of a combo: 23/32", 1000, [](Damage&) { g_SideStatus[0].combos[0].hits = 9; }, 718},
      {"combo base never below 1", 1000, [](Damage&) { g_SideStatus[0].combos[0].hits = 40; }, 31},
      {"proration percent", 1000, [](Damage&) { g_SideStatus[0].combos[0].proration = 56; }, 560},
      {"held penalty", 1000,
       [](Damage& t) {
         // A penalty of 5000 held for 30000 halves 1000 to 500. The next row's hold of 10 leaves
         // the same penalty at 720, so the hold length decides how much applies.
         t.a->penalty = 5000;
         t.a->penaltyHold = 30000;
       },
       500},
      {"decaying penalty", 1000,
       [](Damage& t) {
         t.a->penalty = 5000;
         t.a->penaltyHold = 10;
       },
       720},
      {"finishing blow", 1000, [](Damage& t) { t.d->hitVector = 98; }, 420},
      {"special reaction", 1000, [](Damage& t) { t.d->hitReaction = -3; }, 420},
      {"reaction -2 takes the stance factor", 1000,
       [](Damage& t) {
         // Reaction -2 reads damageGround (0.9), not the factor that gives 420 for reaction -3 and
         // for vector 98.
         t.d->hitReaction = -2;
         g_TypeParams[0].damageGround = 0.9f;
       },
       900},
      {"reduce window open", 1000, [](Damage&) { ReduceWindowOf(g_PlayerRecords[1]).state = kReduceOpen; },
       700},
      {"arcade bonus, stage 4", 1000,
       [](Damage&) {
         // The arcade rows fake the stage by having MainRouteStage write info[1]. The bonus
         // applies only when the attacker (side 0) is off g_MainSide, as the next row with
         // g_MainSide 0 returns 1000.
         g_GameModeFlags = 0x10;
         g_MainSide = 1;
         g_BattleSeams.MainRouteStage = [](int32_t* info, std::string*) {
           info[1] = 4;
           return 1;
         };
       },
       1155},
      {"arcade, attacker on the main side", 1000,
       [](Damage&) {
         g_GameModeFlags = 0x10;
         g_MainSide = 0;
         g_BattleSeams.MainRouteStage = [](int32_t* info, std::string*) {
           info[1] = 4;
           return 1;
         };
       },
       1000},
      {"arcade bonus past stage 9 raises by 2", 1000,
       [](Damage&) {
         // Stage 12 gives 1443, against 1155 at stage 4.
         g_GameModeFlags = 0x10;
         g_MainSide = 1;
         g_BattleSeams.MainRouteStage = [](int32_t* info, std::string*) {
           info[1] = 12;
           return 1;
         };
       },
       1443},
      {"arcade start variant has no bonus", 1000,
       [](Damage&) {
         g_GameModeFlags = 0x10;
         g_MainSide = 1;
         // An ArcadeVariant of 1 removes the bonus even at stage 4.
         g_BattleSeams.ArcadeVariant = [] { return 1; };
         g_BattleSeams.MainRouteStage = [](int32_t* info, std::string*) {
           info[1] = 4;
           return 1;
         };
       },
       1000},
      {"team battle, attacker off the main side", 1000,
       [](Damage&) {
         // With flags 0x30 at stage 20 the side off g_MainSide changes the result: 1060 when it is
         // the attacker, 968 when it is the defender.
         g_GameModeFlags = 0x30;
         g_MainSide = 1;
         g_BattleSeams.MainRouteStage = [](int32_t* info, std::string*) {
           info[1] = 20;
           return 1;
         };
       },
       1060},
      {"team battle, defender off the main side", 1000,
       [](Damage&) {
         g_GameModeFlags = 0x30;
         g_MainSide = 0;
         g_BattleSeams.MainRouteStage = [](int32_t* info, std::string*) {
           info[1] = 20;
           return 1;
         };
       },
       968},
  };
  // SetUp before each row keeps state from the previous row, such as g_DamageLevel or a replaced
  // seam, from leaking forward.
  for (const Case& c : cases) {
    SetUp();
    c.setup(*this);
    // The last argument 1 is the hit case; AGuardTellsTheGuardDisplayTheReduceState passes 0 for a
    // guard.
    EXPECT_EQ(ScaleDamage(*d, *a, c.base, 1), c.expected) << c.name;
  }
}

// A held penalty also rewrites the side's combo proration: 80 becomes 50, and prorationShown
// follows it.
TEST_F(Damage, APenaltyLowersTheSidesProration) {
  a->penalty = 5000;
  a->penaltyHold = 30000;
  g_SideStatus[0].combos[0].proration = 80;
  ScaleDamage(*d, *a, 1000, 1);
  EXPECT_EQ(g_SideStatus[0].combos[0].proration, 50);
  EXPECT_EQ(g_SideStatus[0].prorationShown, 50);
}

TEST_F(Damage, AWeakHitDrawsItsMinimumAndABaseOfZeroDrawsNothing) {
  // trunc(1 x 0.5) = 0 after the defence: the result is 1 + one common draw mod 10.
  g_PlayerRecords[1].ext.recoveryRate = 0.5f;
  // The streams are copied, one draw is taken, and the streams are restored, so draw is the value
  // ScaleDamage's own single draw will produce.
  RandStream saved[kRandStreamCount];
  std::copy(std::begin(g_RandStreams), std::end(g_RandStreams), saved);
  const int32_t draw = RandNext();
  for (int s = 0; s < kRandStreamCount; ++s) RestoreRandStream(s, saved[s]);
  int32_t before = g_RandDrawCount;
  EXPECT_EQ(ScaleDamage(*d, *a, 1, 1), 1 + draw % 10);
  // Exactly one counted draw is made for the minimum.
  EXPECT_EQ(g_RandDrawCount, before + 1);

  before = g_RandDrawCount;
  // A base of 0, or a base the damage level truncates to 0, returns 0 with no draw, checked
  // against the unchanged draw count.
  EXPECT_EQ(ScaleDamage(*d, *a, 0, 1), 0);
  // A non-zero base that the level makes 0 is 0 too.
  g_DamageLevel = 0;
  EXPECT_EQ(ScaleDamage(*d, *a, 1, 1), 0);
  EXPECT_EQ(g_RandDrawCount, before);
}

TEST_F(Damage, TheReduceWindowMarksTheDefenderOnce) {
  static int marks;
  marks = 0;
  // Counts system effects with code 0, the defender's reduce mark.
  g_BattleSeams.SpawnSystemEffect = [](BattleObject*, int code, const int32_t*, int) { marks += code == 0; };
  ReduceWindow w = ReduceWindowOf(g_PlayerRecords[1]);
  w.state = kReduceOpen;
  EXPECT_EQ(ScaleDamage(*d, *a, 1000, 1), 700);
  // The second hit still scales to 700 but adds no mark, and used stays 1.
  EXPECT_EQ(ScaleDamage(*d, *a, 1000, 1), 700);
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(w.used, 1);
  // A giant character is not marked.
  w.used = 0;
  // With the giant seam returning 1, clearing used does not bring the mark back.
  g_BattleSeams.IsGiantCharacter = [](const BattleObject*) { return 1; };
  ScaleDamage(*d, *a, 1000, 1);
  EXPECT_EQ(marks, 1);
}

TEST_F(Damage, AGuardTellsTheGuardDisplayTheReduceState) {
  ReduceWindowOf(g_PlayerRecords[1]).state = kReduceOpen;
  // A hit leaves indicatorMode at 0. A guard with the window open sets mode 2 with a 16-step
  // timer.
  ScaleDamage(*d, *a, 100, 1);
  EXPECT_EQ(g_HudBlocks[1].indicatorMode, 0);
  ScaleDamage(*d, *a, 100, 0);
  EXPECT_EQ(g_HudBlocks[1].indicatorMode, 2);
  EXPECT_EQ(g_HudBlocks[1].indicatorTimer, 16);
}

TEST_F(Damage, AnEffectOwnerAttackerHasNoSideRecords) {
  // Side 255 has no player records, so the 5000 penalty is not applied and 1000 comes back
  // unchanged.
  g_EffectOwner.obj.side = 255;
  g_EffectOwner.obj.penalty = 5000;
  EXPECT_EQ(ScaleDamage(*d, g_EffectOwner.obj, 1000, 1), 1000);
}

TEST_F(Damage, UntechDecay) {
  // A ukemiMinus of 0 turns the whole decay off whatever the weight and count are.
  struct Case {
    int32_t minus, limit;
    float start, weight;
    int16_t count;
    int t, expected;
  } cases[] = {
      {0, 4, 0.5f, 0.75f, 3, 30, 30},   // no reduction at all
      {16, 4, 0.5f, 0.75f, 0, 30, 22},  // (0.25 / 0.5) x 16
      {16, 4, 0.5f, 0.75f, 3, 30, 19},  // the juggle count too
      {16, 4, 0.5f, 0.25f, 3, 30, 27},  // below the start: only the count
      {16, 4, 1.0f, 1.5f, 3, 30, 27},   // a start of 1.0 skips the decay
      {16, 4, 0.5f, 1.0f, 0, 10, 4},    // raised to the limit
      {16, 4, 0.0f, 0.3f, 0, 10, 5},    // single precision: 10 - 4.8 truncates to 5
  };
  for (const Case& c : cases) {
    g_TypeSystem.ukemiMinus = c.minus;
    g_TypeSystem.ukemiLimit = c.limit;
    g_TypeSystem.ukemiStart = c.start;
    d->juggleWeight = c.weight;
    d->juggleCount = c.count;
    // In the second row, (0.75 - 0.5) / 0.5 = 0.5 and x 16 = 8, so 30 - 8 = 22. A juggle count of
    // 3 takes 3 more, giving 19. In the limit row, 10 - 16 = -6 is raised to the limit 4.
    EXPECT_EQ(UntechDecay(*d, c.t), c.expected) << c.start << " " << c.weight << " " << c.t;
  }
}

TEST_F(Damage, SetUntechTime) {
  // Loads vector 10 with a default untech of 25 and vector 98 with 40, the two values the rows
  // expect.
  ParseVectorText(
      "0 0 0 0 0\nEND\n10 light 1 8 0 0 25\n0 20 21 12 10 0\n98 finish 1 8 9 0 40\n0 26 26 0 0 0\nEND\n", "");
  g_TypeSystem.ukemiMinus = 0;
  Han6AttackData at;
  struct Case {
    const char* name;
    int vector, counter;
    int32_t atf1;
    int16_t atsu;
    int untech, air, ground, juggle;
  } cases[] = {
      {"the vector's default", 10, 0, 0, 0, 25, 1, 1, 0},
      {"the attack's own", 10, 0, 0, 33, 33, 1, 1, 0},
      {"counter: no air recovery", 10, 1, 0, 0, 25, 0, 1, 0},
      {"0x80: no air recovery", 10, 0, 0x80, 0, 25, 0, 1, 0},
      {"0x100: no ground recovery", 10, 0, 0x100, 0, 25, 1, 0, 0},
      {"0x100 on the finishing vector", 98, 0, 0x100, 0, 40, 1, 1, 0},
      {"0x400000 raises the juggle count", 10, 0, 0x400000, 0, 25, 1, 1, 1},
  };
  for (const Case& c : cases) {
    d->untechTime = d->juggleCount = 0;
    // 7 is neither result, so each row shows the 1 or 0 the call wrote to both flags.
    d->airRecoveryAllowed = d->groundRecoveryAllowed = 7;
    at.atf1 = c.atf1;
    at.atsu = c.atsu;
    HitInfo info;
    info.attack = &at;
    info.vector = c.vector;
    info.counter = c.counter;
    // A non-zero atsu replaces the default (33). A counter or flag 0x80 clears air recovery. 0x100
    // clears ground recovery except on vector 98. 0x400000 adds one to the juggle count.
    SetUntechTime(*d, info);
    EXPECT_EQ(d->untechTime, c.untech) << c.name;
    EXPECT_EQ(d->airRecoveryAllowed, c.air) << c.name;
    EXPECT_EQ(d->groundRecoveryAllowed, c.ground) << c.name;
    EXPECT_EQ(d->juggleCount, c.juggle) << c.name;
  }
  // With decay: the juggle count shortens it unless 0x20000 fixes it.
  g_TypeSystem.ukemiMinus = 16;
  g_TypeSystem.ukemiStart = 2.0f;
  g_TypeSystem.ukemiLimit = 4;
  d->juggleCount = 5;
  at.atf1 = 0;
  at.atsu = 0;
  HitInfo info;
  info.attack = &at;
  info.vector = 10;
  SetUntechTime(*d, info);
  // A start of 2.0 skips the weight decay, so only the juggle count of 5 subtracts: 25 - 5 = 20.
  // Flag 0x20000 keeps the vector's 25.
  EXPECT_EQ(d->untechTime, 20);
  at.atf1 = 0x20000;
  SetUntechTime(*d, info);
  EXPECT_EQ(d->untechTime, 25);
  // A negative vector changes nothing.
  const BattleObject before = *d;
  info.vector = -1;
  SetUntechTime(*d, info);
  // Changed compares field by field, so a negative vector must leave every field as it was.
  EXPECT_TRUE(Changed(before, *d).empty());
}

// A hit with atca 1000 gives the attacker 1000 and the defender 300. A guard gives 850 and 150. A
// broken attacker at rate 128 gets half on a hit (500), and a broken defender gets 0 unless it
// instant-guards.
TEST_F(Damage, MeterGainOnContact) {
  struct Case {
    const char* name;
    int guard;
    int16_t atca;
    int16_t rateA;  // non-zero: the attacker's circuit is broken with that rate
    int16_t rateD;
    bool exGuard;
    int16_t meterPercent;
    float hoseiStart, weight;
    int32_t gainA, gainD;
  } cases[] = {
      {"hit", 0, 1000, 0, 0, false, 0, 0.0f, 0.0f, 1000, 300},
      {"hit with a = 0", 0, 0, 0, 0, false, 0, 0.0f, 0.0f, 0, 111},
      {"hit, attacker broken", 0, 1000, 128, 0, false, 0, 0.0f, 0.0f, 500, 300},
      {"hit, defender broken", 0, 1000, 0, 128, false, 0, 0.0f, 0.0f, 1000, 0},
      {"hit, juggle boost", 0, 1000, 0, 0, false, 0, 0.5f, 0.75f, 1000, 600},
      {"hit, boost below its start", 0, 1000, 0, 0, false, 0, 0.5f, 0.25f, 1000, 300},
      {"hit, a start of 1.0 gives no boost", 0, 1000, 0, 0, false, 0, 1.0f, 1.0f, 1000, 300},
      {"hit, a start above 1.0 gives no boost", 0, 1000, 0, 0, false, 0, 1.5f, 2.0f, 1000, 300},
      {"hit, meter percent 45", 0, 1000, 0, 0, false, 45, 0.0f, 0.0f, 450, 300},
      {"guard", 1, 1000, 0, 0, false, 0, 0.0f, 0.0f, 850, 150},
      {"guard with a = 0", 1, 0, 0, 0, false, 0, 0.0f, 0.0f, 0, 89},
      {"guard, attacker broken", 1, 1000, 128, 0, false, 0, 0.0f, 0.0f, 450, 150},
      {"instant guard", 1, 1000, 0, 0, true, 0, 0.0f, 0.0f, 850, 500},
      {"instant guard with a = 0", 1, 0, 0, 0, true, 0, 0.0f, 0.0f, 0, 150},
      {"guard, defender broken", 1, 1000, 0, 128, false, 0, 0.0f, 0.0f, 850, 0},
      {"instant guard, defender broken", 1, 1000, 0, 128, true, 0, 0.0f, 0.0f, 850, 350},
      {"instant guard, broken, a = 0", 1, 0, 0, 128, true, 0, 0.0f, 0.0f, 0, 100},
  };
  for (const Case& c : cases) {
    SetUp();
    Han6AttackData at;
    at.atca = c.atca;
    a->circuitBreakTimer = c.rateA ? 100 : 0;
    a->circuitBreakRate = c.rateA;
    d->circuitBreakTimer = c.rateD ? 100 : 0;
    d->circuitBreakRate = c.rateD;
    // isExGuard on type 0 with exGuardState 10 turns a guard into an instant guard, raising the
    // defender's gain from 150 to 500.
    g_TypeParams[0].isExGuard = 1;
    d->exGuardState = c.exGuard ? 10 : 0;
    g_SideStatus[0].combos[0].meterPercent = c.meterPercent;
    g_TypeSystem.mcPlusHoseiStart = c.hoseiStart;
    // mcPlusHoseiMax 2.0 is the boost's cap: weight 0.75 above a start of 0.5 doubles the
    // defender's 300 to 600.
    g_TypeSystem.mcPlusHoseiMax = 2.0f;
    d->juggleWeight = c.weight;
    HitInfo info;
    info.attack = &at;
    info.guard = c.guard;
    MeterGainOnContact(*d, *a, info);
    EXPECT_EQ(a->circuit, c.gainA) << c.name;
    EXPECT_EQ(d->circuit, c.gainD) << c.name;
    // The defender's gain always starts its gauge timer word (kind 1).
    EXPECT_EQ(GaugeTimerWord(g_PlayerRecords[1]), 10) << c.name;
  }
}

TEST_F(Damage, TheDefendersGuardGainNeedsItsType) {
  // mcGuardPlus 0 stops only the defender's guard gain; the attacker still gets 850.
  g_TypeParams[0].mcGuardPlus = 0;
  Han6AttackData at;
  at.atca = 1000;
  HitInfo info;
  info.attack = &at;
  info.guard = 1;
  MeterGainOnContact(*d, *a, info);
  EXPECT_EQ(d->circuit, 0);
  EXPECT_EQ(a->circuit, 850);
}

// The break takes 10000 from the meter: 15000 becomes 5000 and 4000 stops at 0. Hard-lock rows
// start with a running timer of 100 and length 200: a new 300 halves to 150 and wins, a new 100
// halves to 50 and the running 100 stays.
TEST_F(Damage, ApplyCircuitBreak) {
  struct Case {
    const char* name;
    uint8_t mode;
    int32_t circuit;
    int16_t timer, rate, lengthWas;
    int length;
    int32_t flags;
    int32_t circuitAfter;
    uint8_t modeAfter;
    int16_t timerAfter, rateAfter, lengthAfter;
  } cases[] = {
      {"no lock", 0, 15000, 0, 0, 0, 120, 0, 5000, 0, 120, 0, 120},
      {"meter not below 0", 0, 4000, 0, 0, 0, 120, 0, 0, 0, 120, 0, 120},
      {"0x100000 keeps the meter", 0, 15000, 0, 0, 0, 120, 0x100000, 15000, 0, 120, 0, 120},
      {"a heat mode ends", 1, 15000, 0, 0, 0, 120, 0, 0, 0, 120, 0, 120},
      {"a scaled lock becomes a hard one", 0, 15000, 300, 110, 300, 120, 0, 5000, 0, 120, 0, 120},
      {"hard lock: half the length wins", 0, 15000, 100, 0, 200, 300, 0, 5000, 0, 150, 0, 150},
      {"hard lock: the running one wins", 0, 15000, 100, 0, 200, 100, 0, 5000, 0, 100, 0, 200},
      {"hard lock: 15-bit halving", 0, 15000, 100, 0, 200, -2, 0, 5000, 0, 32767, 0, 32767},
      {"a negative length locks nothing", 0, 15000, 0, 0, 0, -50, 0, 5000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    a->gaugeMode = c.mode;
    a->circuit = c.circuit;
    a->circuitBreakTimer = c.timer;
    a->circuitBreakRate = c.rate;
    a->circuitBreakLength = c.lengthWas;
    ApplyCircuitBreak(*a, c.length, c.flags);
    EXPECT_EQ(a->circuit, c.circuitAfter) << c.name;
    EXPECT_EQ(a->gaugeMode, c.modeAfter) << c.name;
    EXPECT_EQ(a->circuitBreakTimer, c.timerAfter) << c.name;
    EXPECT_EQ(a->circuitBreakRate, c.rateAfter) << c.name;
    EXPECT_EQ(a->circuitBreakLength, c.lengthAfter) << c.name;
  }
}

// An in-use spawned object passes the lock to its owner a: a's timer becomes 90 and its 12000
// circuit drops to 2000, while the projectile's own timer stays 0.
TEST_F(Damage, ACircuitBreakOfAProjectileLocksItsOwner) {
  ObjectPoolSlot& slot = g_ObjectPool[3];
  slot.inUse = 1;
  slot.obj.kind = kKindSpawned;
  slot.obj.owner = a;
  a->circuit = 12000;
  ApplyCircuitBreak(slot.obj, 90, 0);
  EXPECT_EQ(a->circuitBreakTimer, 90);
  EXPECT_EQ(a->circuit, 2000);
  EXPECT_EQ(slot.obj.circuitBreakTimer, 0);
}

class ThrowLink : public Damage {
 public:
  // Loads the vector text LinkThrow reads when it puts the victim on vector 8.
  void SetUp() override {
    Damage::SetUp();
    ParseVectorText("0 0 0 0 0\n1 300 -200 10 20\nEND\n8 held 1 0 0 0 0\n1 0 0 6 0 0\nEND\n", "");
  }
};

// Each row sets one condition under which LinkThrow must return 0 and change neither object.
TEST_F(ThrowLink, Refusals) {
  BattleObject other;
  struct Case {
    const char* name;
    std::function<void(ThrowLink&)> setup;
  } cases[] = {
      {"the holder already holds the victim", [](ThrowLink& t) { t.a->heldObject = t.d; }},
      {"the holder has a pattern queued", [](ThrowLink& t) { t.a->pendingPattern = 5; }},
      {"the holder holds something", [&](ThrowLink& t) { t.a->heldObject = &other; }},
      {"the victim is held", [](ThrowLink& t) { t.d->held = 1; }},
      {"the holder is in a hit reaction", [](ThrowLink& t) { t.a->hitReaction = 3; }},
      {"the victim guards", [](ThrowLink& t) { t.d->guarding = 1; }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup(*this);
    const BattleObject beforeA = *a, beforeD = *d;
    EXPECT_EQ(LinkThrow(*d, *a, 1), 0) << c.name;
    EXPECT_TRUE(Changed(beforeA, *a).empty()) << c.name;
    EXPECT_TRUE(Changed(beforeD, *d).empty()) << c.name;
  }
}

// The victim's velocity (100, -50) is taken back off its position, giving posX - 100 and posY +
// 50. Its reaction, untech time, strike invulnerability, pending hits and down state are cleared.
TEST_F(ThrowLink, LinksTheVictimWithVector8) {
  a->facing = 1;
  d->downState = 2;
  d->hitReaction = 9;
  d->untechTime = 30;
  d->strikeInvuln = d->throwInvuln = 5;
  d->pendingHitCount = 3;
  d->velX = 100;
  d->velY = -50;
  const int32_t x = d->posX, y = d->posY;
  EXPECT_EQ(LinkThrow(*d, *a, 1), 2);
  EXPECT_EQ(a->heldObject, d);
  EXPECT_EQ(a->holding, 1);
  EXPECT_EQ(a->contactFlags, 0x12);
  EXPECT_EQ(d->held, 1);
  EXPECT_EQ(d->parent, a);
  EXPECT_EQ(d->lastAttacker, a);
  EXPECT_EQ(d->hitVector, 8);
  EXPECT_EQ(d->hitVectorFacing, 1);
  EXPECT_EQ(d->hitVelX, -300);  // the holder's facing
  EXPECT_EQ(d->hitReaction, 0);
  EXPECT_EQ(d->untechTime, 0);
  EXPECT_EQ(d->strikeInvuln, 0);
  EXPECT_EQ(d->pendingHitCount, 0);
  EXPECT_EQ(d->downState, 0);
  EXPECT_EQ(d->posX, x - 100);
  EXPECT_EQ(d->posY, y + 50);
}

// A spawned holder marks the victim held with 2, keeps downState 2, and its owner a records the
// victim as its heldObject too.
TEST_F(ThrowLink, KeepsTheLyingStateAndMarksASpawnedHolder) {
  ObjectPoolSlot& slot = g_ObjectPool[0];
  slot.inUse = 1;
  slot.obj.kind = kKindSpawned;
  slot.obj.owner = a;
  slot.obj.pendingPattern = -1;
  d->downState = 2;
  EXPECT_EQ(LinkThrow(*d, slot.obj, 0), 2);
  EXPECT_EQ(d->held, 2);
  EXPECT_EQ(d->downState, 2);
  EXPECT_EQ(a->heldObject, d);  // the holder's owner holds it too
}

TEST_F(ThrowLink, TheSeamLinksAsTheThrowCheck) {
  // The installed throw-check seam links exactly as LinkThrow does; the second call returns 0
  // because d is already held.
  InstallComboAndDamageSeams();
  EXPECT_EQ(BattleSeamThrowCheck(a, d, 1), 2);
  EXPECT_EQ(d->held, 1);
  EXPECT_EQ(BattleSeamThrowCheck(a, d, 1), 0);  // already held
}

TEST_F(Damage, ApplyHitVector) {
  // Vector 5 has two steps, with reactions 6 and 9.
  ParseVectorText("0 0 0 0 0\n1 300 -200 10 20\nEND\n5 five 2 0 0 0 0\n1 0 0 6 0 0\n1 0 0 9 0 0\nEND\n", "");
  struct Case {
    const char* name;
    int vector, step, facing, mirror, noVelocity;
    int32_t velX, velY;
    int16_t accX, accY;
    int32_t reaction;
  } cases[] = {
      {"facing right", 5, 0, 0, 0, 0, 300, -200, 10, 20, 6},
      {"facing left", 5, 0, 1, 0, 0, -300, -200, -10, 20, 6},
      {"mirrored", 5, 0, 0, 1, 0, -300, -200, -10, 20, 6},
      {"mirrored facing left", 5, 0, 1, 1, 0, 300, -200, 10, 20, 6},
      {"no velocity", 5, 0, 1, 0, 1, -1, -200, 0, 20, 6},
      {"second step", 5, 1, 0, 0, 0, 300, -200, 10, 20, 9},
      {"step 5 is past the table", 5, 5, 0, 0, 0, 0, 0, 0, 0, 0},
      {"a missing vector", 40, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // Each row starts with contact flags, landing and invulnerability set and hitVectorFresh at 0,
  // so each call must clear the first three and set the last.
  for (const Case& c : cases) {
    d->contactFlags = 0x12;
    d->landed = d->landingJump = 1;
    d->strikeInvuln = d->throwInvuln = 9;
    d->hitVectorFresh = 0;
    // The return is 1 even for a step past the table or a missing vector, where velocity,
    // acceleration and reaction come back 0. Facing and mirror each negate x, so together they
    // cancel.
    EXPECT_EQ(ApplyHitVector(*d, c.vector, c.step, c.facing, c.mirror, c.noVelocity), 1);
    EXPECT_EQ(d->hitVelX, c.velX) << c.name;
    EXPECT_EQ(d->hitVelY, c.velY) << c.name;
    EXPECT_EQ(d->hitAccX, c.accX) << c.name;
    EXPECT_EQ(d->hitAccY, c.accY) << c.name;
    EXPECT_EQ(d->hitReaction, c.reaction) << c.name;
    EXPECT_EQ(d->hitVector, c.vector) << c.name;
    EXPECT_EQ(d->hitVectorStep, c.step) << c.name;
    EXPECT_EQ(d->hitVectorFacing, c.facing) << c.name;
    EXPECT_EQ(d->contactFlags, 0) << c.name;
    EXPECT_EQ(d->landed | d->landingJump | d->strikeInvuln | d->throwInvuln, 0) << c.name;
    EXPECT_EQ(d->hitVectorFresh, 1) << c.name;
  }
}

TEST_F(Damage, AHitVectorRequestsADueTakeover) {
  // With a takeover due, the defender's side gets partnerControl 1; a value already at 2 is left
  // as it is.
  g_BattleSeams.IsTakeoverDue = [](BattleObject*) { return 1; };
  ApplyHitVector(*d, 0, 0, 0, 0, 0);
  EXPECT_EQ(g_SideStatus[1].partnerControl, 1);
  g_SideStatus[1].partnerControl = 2;
  ApplyHitVector(*d, 0, 0, 0, 0, 0);
  EXPECT_EQ(g_SideStatus[1].partnerControl, 2);
}

}  // namespace
