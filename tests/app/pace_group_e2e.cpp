// Unpaced games of one pace group: a game the machine stops (SIGSTOP stands in for a starved
// process) holds the others back at most four frames ahead of it, a game that died is passed
// over (even before its parent reaps it), and so is one frozen or held by a test, and a game that
// joins late, or comes back, joins level with the others. The test looks on through the group's file, as a process outside the group.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/e2e_game.h"
#include "app/pace_group.h"
#include "support/spawned_process.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// Polls `done` until it holds; false once no game used processor time for `quiet`.
template <class Done>
bool WaitFor(Done done, std::chrono::seconds quiet = std::chrono::seconds(120)) {
  return vt::test::WaitOnPrograms(done, quiet, std::chrono::milliseconds(1));
}

class PaceGroup : public testing::Test {
 protected:
  std::unique_ptr<vt::test::SpawnedProcess> Start(const std::string& name, bool unpaced = true) {
    const fs::path game = e2e_game::FreshGame(name);
    std::vector<std::string> args{"--data",   game.string(),  "--input-script",
                                  "long.txt", "--pace-group", pace_};
    if (unpaced) args.push_back("--unpaced");
    return std::make_unique<vt::test::SpawnedProcess>(
        std::string(VT_BINARY_DIR) + "/vantorel", args,
        std::vector<std::string>{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                 "VT_DEVICE=recording"});
  }
  // The frames a member has begun on the group's count; -1 when it is not a member.
  int64_t Frames(const vt::test::SpawnedProcess& p) const {
    for (const vt::e2e::PaceGroupMember& m : vt::e2e::PaceGroupMembers(pace_))
      if (m.pid == p.pid()) return static_cast<int64_t>(m.frames);
    return -1;
  }
  void SetUp() override { vt::test::WriteFile("long.txt", "frames 10000000\nquit\n"); }

  const std::string pace_ = (fs::current_path() / "pace").string();
};

TEST_F(PaceGroup, AStoppedGameHoldsTheOthersBackAndADeadOneNoLonger) {
  constexpr int64_t kLead = static_cast<int64_t>(vt::e2e::kPaceGroupLead);
  auto ann = Start("ann"), bob = Start("bob");
  ASSERT_TRUE(ann->started() && bob->started());
  ASSERT_TRUE(WaitFor([&] { return Frames(*ann) > 100 && Frames(*bob) > 100; }));

  // Bob stopped (and seen stopped: a signal is sent before it takes hold): Ann goes on up to four
  // frames ahead of him, and there she waits.
  ASSERT_TRUE(vt::test::StopChild(bob->pid()));
  ASSERT_TRUE(WaitFor([&] { return Frames(*ann) == Frames(*bob) + kLead; }))
      << Frames(*ann) << " " << Frames(*bob);
  const int64_t held = Frames(*ann);
  // A hundred looks over at least 100 ms: a slow machine only makes this weaker, never false.
  for (int look = 0; look < 100; ++look) {
    ASSERT_EQ(Frames(*ann), held);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Bob killed, not reaped yet (a zombie): Ann is no longer held back by him.
  bob->signal(SIGCONT);
  bob->signal(SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return Frames(*ann) > held + 600; })) << Frames(*ann);

  // Cat joins level with Ann, the slowest one running, not at frame 0.
  auto cat = Start("cat");
  ASSERT_TRUE(cat->started());
  ASSERT_TRUE(WaitFor([&] { return Frames(*cat) >= 0; }));
  EXPECT_GT(Frames(*cat), held + 600);
  // Bob's slot was given back.
  EXPECT_EQ(vt::e2e::PaceGroupMembers(pace_).size(), 2u);
  bob->wait(0);
}

// A game frozen (SIGSTOP) and passed over, or one whose frames are held while its process runs on,
// holds nobody back; back, it joins level with the others rather than running the frames it missed,
// and keeps pace again.
TEST_F(PaceGroup, AFrozenOrHeldGameHoldsNobodyAndKeepsPaceAgainOnItsReturn) {
  constexpr int64_t kLead = static_cast<int64_t>(vt::e2e::kPaceGroupLead);
  struct Way {
    const char* name;
    bool held;  // false: frozen
  } ways[] = {{"frozen", false}, {"held", true}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    fs::remove(pace_);
    auto ann = Start("ann"), bob = Start("bob");
    ASSERT_TRUE(ann->started() && bob->started());
    ASSERT_TRUE(WaitFor([&] { return Frames(*ann) > 100 && Frames(*bob) > 100; }));
    EXPECT_FALSE(vt::e2e::PassOverInPaceGroup(pace_, ::getpid()));
    EXPECT_FALSE(vt::e2e::HoldInPaceGroup(pace_, ::getpid(), true));

    // Bob away: Ann goes on without him, far past the lead.
    if (way.held) {
      ASSERT_TRUE(vt::e2e::HoldInPaceGroup(pace_, bob->pid(), true));
      ASSERT_TRUE(WaitFor([&] { return vt::e2e::HeldInPaceGroup(pace_, bob->pid()); }));
    } else {
      ASSERT_TRUE(vt::test::StopChild(bob->pid()));
      ASSERT_TRUE(vt::e2e::PassOverInPaceGroup(pace_, bob->pid()));
    }
    const int64_t awayAt = Frames(*ann);
    ASSERT_TRUE(WaitFor([&] { return Frames(*ann) > awayAt + 600; })) << Frames(*ann);
    EXPECT_EQ(Frames(*bob), -1);

    // Back, he joins level with Ann rather than running the frames he missed while she waits.
    const int64_t annAtReturn = Frames(*ann);
    if (way.held) {
      ASSERT_TRUE(vt::e2e::HoldInPaceGroup(pace_, bob->pid(), false));
    } else {
      bob->signal(SIGCONT);
    }
    ASSERT_TRUE(WaitFor([&] { return Frames(*bob) >= 0; }));
    EXPECT_GE(Frames(*bob) + kLead, annAtReturn);
    EXPECT_FALSE(vt::e2e::HeldInPaceGroup(pace_, bob->pid()));

    // And he keeps pace again: stopped without being passed over, he holds her back.
    ASSERT_TRUE(vt::test::StopChild(bob->pid()));
    ASSERT_TRUE(WaitFor([&] { return Frames(*ann) == Frames(*bob) + kLead; }))
        << Frames(*ann) << " " << Frames(*bob);
    bob->signal(SIGCONT);
    bob->wait(0);
    ann->wait(0);
  }
}

TEST_F(PaceGroup, IsRefusedWithoutUnpacedFrames) {
  auto paced = Start("paced", false);
  ASSERT_TRUE(paced->started());
  EXPECT_EQ(paced->wait(120), 2);
}

}  // namespace
