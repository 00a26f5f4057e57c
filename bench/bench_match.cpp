// Online match figures on the simulated world: a room of four (the host relays, two battlers, a
// watcher) plays one battle at 3 frames of latency with jitter, 10% loss and duplicates. Counters:
// the battlers' stalled frames per 1000 battle frames after the first 600, their lead frames at
// the end, and battle frames per wall second of the whole room (the four members' exchange,
// player room, battle and after-match sequences and storage; the battle engine itself runs
// apart).
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "battle/battle_fixture.h"
#include "online/match_world.h"

namespace {

using namespace online_match;

void BM_LossyRoomOfFour(benchmark::State& state) {
  char dir[] = "/tmp/vt-bench-match-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no folder");
    return;
  }
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  battle_test::CopyHarnessSampleData();
  vt::SetDebugQuiet(true);
  for (auto _ : state) {
    MatchWorld w({.seed = static_cast<uint64_t>(state.range(0))});
    std::string why;
    if (!w.MakeRoom(4, true, &why) ||
        (w.UseRecordingLink(), w.SetBattle(0), !w.RunToBattleSettings(3000, &why))) {
      state.SkipWithError(why.c_str());
      break;
    }
    const LiveBattle live = w.RunLiveBattle(w.Seed1(0), 0);
    const auto start = std::chrono::steady_clock::now();
    if (!w.PlayBattle(0, &live, 20000, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double stalls = 0, lead = 0;
    int battlers = 0;
    for (int m = 0; m < w.size(); ++m) {
      const BattleTrace& t = w.Trace(m, 0);
      if (t.side < 0) continue;
      ++battlers;
      stalls += t.stallsAfter600;
      lead += t.leadAtEnd;
    }
    state.counters["stalls_per_1000"] = 1000.0 * stalls / battlers / (live.endFrame - 600.0);
    state.counters["lead_at_end"] = lead / battlers;
    state.counters["battle_frames_per_s"] = live.endFrame / seconds;
    state.counters["battle_frames"] = live.endFrame;
  }
  vt::SetDebugQuiet(false);
  HarnessRelease();
  std::filesystem::current_path(before);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LossyRoomOfFour)->Arg(38)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
