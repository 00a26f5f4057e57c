// A game whose script waits for what never comes is given up by the test's wait at the quiet bound
// of games, both on a quiet machine and on one loaded to four times its cores, although it keeps
// using processor time every frame; the give-up prints the last lines of its report and trace.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/spawned_process.h"
#include "support/test_util.h"

namespace give_up_e2e {
namespace {

namespace fs = std::filesystem;
using vt::test::SpawnedProcess;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Row {
  const char* name;
  int hogsPerCore;  // busy loops started beside the game, per core of the machine
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// To the main menu, then a wait for a scene no menu leads to, with a frame limit the game would
// take weeks to reach: the script's fourth step (line 4) never ends. The wait runs at the frame
// rate, as a game that waits on its peers does: the game still works every frame, and the row does
// not spend a core of the machine for the quiet bound on a game racing through empty frames.
constexpr const char* kStuckScript =
    "wait scene 12000 2 tap pad1:b0 30\n"
    "wait scene 3000 25 tap pad1:b0 60\n"
    "pace 60\n"
    "wait scene 100000000 77\n";
constexpr const char* kStuckMark = "e2e: script step 3, line 4";

// The last line of a file.
std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const size_t from = text.rfind('\n', end);
  return text.substr(from == std::string::npos ? 0 : from + 1,
                     end - (from == std::string::npos ? 0 : from + 1) + 1);
}

class StuckGame : public ::testing::TestWithParam<Row> {};

TEST_P(StuckGame, IsGivenUpAtTheQuietBoundOfGamesWithTheTailsOfItsReportAndTrace) {
  const Row& row = GetParam();
  std::vector<std::unique_ptr<SpawnedProcess>> hogs;
  // The cores this test may run on (a run held to some cores with taskset counts those only).
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const unsigned cores = ::sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                             ? std::max(1, CPU_COUNT(&allowed))
                             : std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < row.hogsPerCore * cores; ++i)
    hogs.push_back(
        std::make_unique<SpawnedProcess>("/bin/sh", std::vector<std::string>{"-c", "while :; do :; done"}));

  const fs::path game = fs::current_path() / "game";
  fs::copy(VT_SAMPLE_DIR, game, fs::copy_options::recursive);
  vt::test::WriteFile("stuck.script", kStuckScript);
  const std::string report = (fs::current_path() / "stuck.jsonl").string();
  const std::string trace = (fs::current_path() / "stuck.trace").string();
  SpawnedProcess stuck(std::string(VT_BINARY_DIR) + "/vantorel",
                       {"--data", game.string(), "--unpaced", "--input-script", "stuck.script", "--report",
                        report, "--trace", trace},
                       {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "VT_DEVICE=recording"});
  ASSERT_TRUE(stuck.started()) << stuck.error();
  ASSERT_TRUE(stuck.IsGame());

  // The way to the menu moves (under load too): the wait for the stuck step is met.
  ASSERT_TRUE(vt::test::WaitOnPrograms(
      [&] { return vt::test::ReadFile(trace).find(kStuckMark) != std::string::npos; },
      std::chrono::seconds(60)))
      << vt::test::ReadFile(report);
  // The stuck game keeps using processor time: its time used from here to its last look, and the
  // longest stretch in which it used none (the watching thread's own; read once it has ended).
  const int64_t ticksAtStuck = vt::test::CpuTicksOf(stuck.pid());
  const auto stuckAt = Clock::now();
  int64_t lastTicks = ticksAtStuck;
  Clock::time_point lastLook = stuckAt, lastUse = stuckAt;
  Clock::duration longestIdle{};
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      if (const int64_t ticks = vt::test::CpuTicksOf(stuck.pid()); ticks >= 0) {
        lastLook = Clock::now();
        if (ticks > lastTicks) lastUse = lastLook;
        longestIdle = std::max(longestIdle, lastLook - lastUse);
        lastTicks = ticks;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // The longest bound a game's wait is given in the end-to-end rows.
  const int code = stuck.wait(600);
  done = true;
  watch.join();

  EXPECT_EQ(code, -1) << "the stuck game was not given up";
  const SpawnedProcess::GiveUp giveUp = SpawnedProcess::LastGiveUp();
  ASSERT_NE(giveUp.record.started, Clock::time_point{}) << "no give-up noted";
  EXPECT_EQ(giveUp.quiet, vt::test::kGameQuiet);
  // Held from both sides on the wait's own clock: not before the quiet bound since the last news,
  // and not much after it (a look every 20 ms; a loaded machine may hold the test's thread back).
  const double quiet = Seconds(giveUp.record.ended - giveUp.record.movedAt).count();
  const double bound = Seconds(vt::test::kGameQuiet).count();
  EXPECT_GE(quiet, bound);
  EXPECT_LE(quiet, bound + 10);
  const double wall = Seconds(giveUp.record.ended - giveUp.record.started).count();
  const double busy =
      static_cast<double>(lastTicks - ticksAtStuck) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double watched = Seconds(lastLook - stuckAt).count();
  const double idle = Seconds(longestIdle).count();
  std::printf(
      "[ give-up ] %s: %u busy loops | given up %.1f s into the wait, %.1f s after the last news | "
      "the game used %.1f s of processor time in %.1f s stuck, none for %.1f s at most\n",
      row.name, row.hogsPerCore * cores, wall, quiet, busy, watched, idle);
  // What a wait that counted processor time as progress never gave up: the game used some all the
  // while, never resting for long.
  EXPECT_GT(busy, 0);
  EXPECT_LT(idle, 30);

  // The failure names the game's files and holds their last lines: the stuck step's mark among them.
  const std::string reportText = vt::test::ReadFile(report), traceText = vt::test::ReadFile(trace);
  EXPECT_NE(giveUp.text.find("last lines of " + report), std::string::npos) << giveUp.text;
  EXPECT_NE(giveUp.text.find("last lines of " + trace), std::string::npos) << giveUp.text;
  EXPECT_NE(giveUp.text.find(LastLine(reportText)), std::string::npos) << giveUp.text;
  EXPECT_NE(giveUp.text.find(LastLine(traceText)), std::string::npos) << giveUp.text;
  EXPECT_NE(giveUp.text.find(kStuckMark), std::string::npos) << giveUp.text;
  // It was in the menu, stuck at its fourth step, and never got past it.
  EXPECT_NE(reportText.find("\"event\":\"scene\",\"id\":25,"), std::string::npos);
  EXPECT_EQ(traceText.find("e2e: script step 4"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Machine, StuckGame, ::testing::Values(Row{"quiet", 0}, Row{"loaded", 4}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace give_up_e2e
