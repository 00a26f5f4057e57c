// A player can fight with every sample character: the walk forward closes the distance and a
// pressed button starts a standing normal that lowers a standing opponent's life.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "battle/battle_fixture.h"
#include "battle/battle_harness.h"
#include "battle/battle_records.h"

namespace {

class SampleNormals : public battle_test::HarnessSampleTest {};

// Side 0 walks forward for 90 frames, then presses `button` every eighth frame; side 1 stands.
HarnessScript WalkThenPress(uint8_t button) {
  return [button](uint32_t frame, int side) {
    HarnessPad pad;
    if (side != 0) return pad;
    if (frame < 90)
      pad.dir = 6;
    else if (frame % 8 == 0)
      pad.buttons = button;
    return pad;
  };
}

TEST_F(SampleNormals, WalkClosesInAndEachButtonDamagesAStandingOpponent) {
  const struct {
    const char* attacker;
    const char* defender;
    uint8_t button;
  } rows[] = {
      {"tester", "duelist", 0x1}, {"tester", "duelist", 0x2}, {"tester", "duelist", 0x4},
      {"tester", "tester", 0x1},  {"duelist", "tester", 0x1}, {"duelist", "duelist", 0x4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.attacker) + " on " + r.defender + " button " + std::to_string(r.button));
    ASSERT_TRUE(HarnessLoadMatch({r.attacker, 0, 0}, {r.defender, 0, 1}, false, RoundStart::kFightersFree));
    const int32_t gap0 = std::abs(g_PlayerRecords[1].obj.posX - g_PlayerRecords[0].obj.posX);
    const HarnessScript script = WalkThenPress(r.button);
    for (int i = 0; i < 90; ++i) HarnessRunFrame(script);
    const int32_t gap1 = std::abs(g_PlayerRecords[1].obj.posX - g_PlayerRecords[0].obj.posX);
    EXPECT_LT(gap1, gap0 - 64 * 128) << "the walk forward did not move";
    for (int i = 0; i < 120; ++i) HarnessRunFrame(script);
    EXPECT_LT(g_PlayerRecords[1].obj.life, kMaxLife) << "no blow landed";
    EXPECT_EQ(g_PlayerRecords[0].obj.life, kMaxLife);
    HarnessRelease();
  }
}

}  // namespace
