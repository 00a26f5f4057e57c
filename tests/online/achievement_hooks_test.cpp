// The battle's achievement hooks on the harness: installed by the game's wiring, they fire for a
// local side only, the progress records start every battle cleared, and the battle hashes frame
// by frame as it does with every hook left neutral.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "battle/battle_fixture.h"
#include "battle/battle_harness.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "battle/game_mode.h"
#include "online/achievements.h"
#include "platform/online/online_context.h"
#include "scene/menu_player.h"

namespace achievement_hooks_test {
namespace {

constexpr int kFrames = 1800;

// The rows the achievement install fills (whatever they are), put back to neutral.
void NeutralAchievementRows() {
  const BattleSeams installed = g_BattleSeams;
  ResetBattleSeams();
  InstallAchievementHooks();
  const BattleSeams hooks = g_BattleSeams;
  g_BattleSeams = installed;
#define VT_NEUTRAL(ret, name, params, args, def) \
  if (hooks.name != nullptr) g_BattleSeams.name = nullptr;
  BATTLE_SEAM_LIST(VT_NEUTRAL)
#undef VT_NEUTRAL
}

// Counts the battle's questions that the installed local-side test answered yes, so that a run
// shows the hooks went on to act.
int (*g_InstalledIsLocalSide)(int) = nullptr;
int g_LocalAnswers = 0;
int CountingIsLocalSide(int side) {
  const int local = g_InstalledIsLocalSide(side);
  g_LocalAnswers += local;
  return local;
}

bool AnyProgress() {
  for (const AchievementProgressRecord& r : AchievementProgress)
    if (r.count != 0 || r.value != 0 || r.flag != 0) return true;
  return false;
}

// An offline context holds the queue, so that what the hooks queue can be read back.
class AchievementHarness : public battle_test::HarnessSampleTest {
 protected:
  void SetUp() override {
    HarnessSampleTest::SetUp();
    context_ = std::make_unique<vt::online::OnlineContext>(vt::online::CreatePlatform({}));
    vt::online::SetCurrentContext(context_.get());
    AchievementStatWords.fill(0);
  }
  void TearDown() override {
    vt::online::SetCurrentContext(nullptr);
    context_.reset();
    g_MenuPlayer = 0;
    g_TimerSpeed = 0;
    AchievementStatWords.fill(0);
    ClearAchievementProgress();
    HarnessSampleTest::TearDown();
  }

  // The run's per-frame hashes; the hooks installed or neutral, the menu player on `local`.
  std::vector<uint64_t> Run(bool hooks, int local, uint32_t seed) {
    g_MenuPlayer = local;
    GetAchievementQueue()->Clear();
    AchievementProgress[7].count = 5;  // left from an earlier battle
    g_TimerSpeed = 4;
    HarnessMatchRules rules;
    rules.gameMode = MODE_VS_CPU;
    if (!HarnessLoadMatch({"tester", 0, 0}, {"duelist", 0, 1}, false, RoundStart::kFightersFree, 1, rules))
      return {};
    if (hooks) {
      EXPECT_EQ(AchievementProgress[7].count, 0) << "cleared when the battle starts";
      g_InstalledIsLocalSide = g_BattleSeams.IsLocalSide;
      g_BattleSeams.IsLocalSide = CountingIsLocalSide;
      g_LocalAnswers = 0;
    } else {
      NeutralAchievementRows();
    }
    const HarnessScript script = HarnessDefaultScript(seed);
    std::vector<uint64_t> hashes;
    for (int i = 0; i < kFrames; ++i) hashes.push_back(HarnessRunFrame(script));
    return hashes;
  }

 private:
  std::unique_ptr<vt::online::OnlineContext> context_;
};

TEST_F(AchievementHarness, TheHooksFireForALocalSideAndLeaveTheBattleAsItWas) {
  const std::vector<uint64_t> neutral = Run(false, 0, 3);
  ASSERT_EQ(neutral.size(), static_cast<size_t>(kFrames));
  HarnessRelease();

  struct Row {
    const char* name;
    int local;
    bool fires;
  };
  const Row rows[] = {{"side 0 local", 0, true}, {"side 1 local", 1, true}, {"no local side", 2, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<uint64_t> hooked = Run(true, r.local, 3);
    ASSERT_EQ(hooked.size(), neutral.size());
    for (size_t i = 0; i < hooked.size(); ++i) ASSERT_EQ(hooked[i], neutral[i]) << "frame " << i;
    EXPECT_EQ(g_LocalAnswers > 0, r.fires);
    if (!r.fires) {
      EXPECT_FALSE(AnyProgress());
      EXPECT_TRUE(GetAchievementQueue()->Queued().empty());
    }
    HarnessRelease();
  }
}

}  // namespace
}  // namespace achievement_hooks_test
