// Online mode's arithmetic: the rating update with a full queue, a whole match's apply for both
// sides, the point delta, and the card tallies.
#include <benchmark/benchmark.h>

#include <array>

#include "netmode/player_stats.h"
#include "netmode/rank_record.h"

namespace {

void BM_UpdateRatingTenRounds(benchmark::State& state) {
  const RankRecord opponent;
  for (auto _ : state) {
    RankRecord r;
    for (int i = 0; i < kRankResultSlots; ++i) r.QueueRatingResult(&opponent, i % 3);
    r.UpdateRating();
    benchmark::DoNotOptimize(r.rating);
  }
}
BENCHMARK(BM_UpdateRatingTenRounds);

// Fill both sides, queue three rounds each, apply the match for both.
void BM_WholeMatchApplyBothSides(benchmark::State& state) {
  for (auto _ : state) {
    RankRecord a, b;
    FillRankRecord(a, nullptr);
    FillRankRecord(b, nullptr);
    for (int winner : {0, 1, 0}) {
      a.QueueRatingResult(&b, winner == 0 ? kRankWin : kRankLoss);
      b.QueueRatingResult(&a, winner == 1 ? kRankWin : kRankLoss);
    }
    a.ApplyMatchResult(kRankWin, b.startPoints);
    b.ApplyMatchResult(kRankLoss, a.startPoints);
    benchmark::DoNotOptimize(a.points + b.points);
  }
}
BENCHMARK(BM_WholeMatchApplyBothSides);

void BM_RankPointDelta(benchmark::State& state) {
  int32_t s = 130'000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RankPointDelta(120'000, s, 100'000, true, false));
    s = s == 130'000 ? 110'000 : 130'000;
  }
}
BENCHMARK(BM_RankPointDelta);

void BM_AddMatchToPlayerStats(benchmark::State& state) {
  std::array<uint8_t, kPlayerStatsBytes> block{};
  MatchTally tally;
  tally.characterIndex = 5;
  for (auto _ : state) {
    AddMatchToPlayerStats(PlayerStatsBlock{block}, tally);
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_AddMatchToPlayerStats);

}  // namespace

BENCHMARK_MAIN();
