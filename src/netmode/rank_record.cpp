// Glicko-1 rating, rank points and rank classes.
#include "netmode/rank_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "netmode/player_stats.h"
#include "online/player_card.h"

// Every slot starts free; the default 1500/350 gives a skill of (1500 - 350 - 400) x 0.1 = 75,
// squared x 10 = 56,250.
RankRecord::RankRecord() {
  std::fill(std::begin(results), std::end(results), kRankResultFree);
  skill = ComputeSkillScore(rating, deviation);
}

void RankRecord::QueueRatingResult(const RankRecord* opponent, int result) {
  if (!opponent) return;
  uint8_t queued;
  // Only the low byte counts: 256 queues a win just like 0.
  switch (result & 0xFF) {
    case 0:
      queued = kRankWin;
      break;
    case 1:
      queued = kRankLoss;
      break;
    case 2:
    case 3:
    case 4:
      queued = kRankDraw;
      break;
    default:
      return;
  }
  // Slots fill from the front and UpdateRating frees them all at once, so the queue stays
  // contiguous; an eleventh round is dropped.
  for (int i = 0; i < kRankResultSlots; ++i) {
    if (results[i] != kRankResultFree) continue;
    results[i] = queued;
    opponents[i] = {opponent->rating, opponent->deviation};
    return;
  }
}

void RankRecord::UpdateRating() {
  if (results[0] == kRankResultFree) return;
  // ln 10 / 400 and its square as single-precision constants.
  constexpr float q = 0.0057564629f;
  constexpr float q2 = 3.3136865e-5f;
  constexpr float q2x3 = 9.9410594e-5f;
  constexpr float pi2 = 9.869604f;
  float sum1 = 0.0f, sum2 = 0.0f;
  for (int j = 0; j < kRankResultSlots && results[j] != kRankResultFree; ++j) {
    const float rdj = opponents[j].deviation;
    // Glicko-1's g(RD) = 1 / sqrt(1 + 3q²RD²/π²), with q2x3 holding 3q².
    const float g = 1.0f / std::sqrt(1.0f + q2x3 * rdj * rdj / pi2);
    // Expected score E = 1 / (1 + 10^(-g(r - rj)/400)); equal ratings give 0.5.
    const float power = g * (rating - opponents[j].rating) / -400.0f;
    const float e = static_cast<float>(1.0 / (1.0 + std::pow(10.0, static_cast<double>(power))));
    const float s = results[j] == kRankWin ? 1.0f : results[j] == kRankLoss ? 0.0f : 0.5f;
    sum1 += g * g * e * (1.0f - e);
    sum2 += g * (s - e);
  }
  // Zero sums become 1e-7, so terms that cancel out still leave a tiny change.
  if (sum1 == 0.0f) sum1 = 1.0e-7f;
  if (sum2 == 0.0f) sum2 = 1.0e-7f;
  const float invD2 = q2 * sum1;
  const float a = 1.0f / (deviation * deviation) + invD2;
  // The new deviation follows 1/RD'² = 1/RD² + q² x sum1 and is held at 75 or above.
  deviation = std::max(std::sqrt(1.0f / a), kDeviationMin);
  rating = rating + (q / a) * sum2;
  std::fill(std::begin(results), std::end(results), kRankResultFree);
}

void RankRecord::AddRankPoints(bool win, int32_t opponentPoints) {
  // lowClass covers classes 0..5, which span points 0..49,999.
  const int32_t delta = RankPointDelta(points, skill, opponentPoints, win, rankClass < 6);
  // A loss larger than the points held gives 0; a gain is summed in 64 bits and capped at 999,999.
  if (delta < 0 && points < -delta) {
    points = 0;
  } else {
    points = static_cast<int32_t>(std::min<int64_t>(int64_t{points} + delta, kRankPointsMax));
  }
}

void RankRecord::ApplyMatchResult(int result, int32_t opponentStartPoints) {
  // The rating moves on every call, draws included.
  UpdateRating();
  bool win;
  if (result == 0 || result == 3) {
    win = true;
  } else if (result == 1 || result == 4) {
    win = false;
  } else {
    return;
  }
  AddRankPoints(win, opponentStartPoints);
  // A class-22 winner keeps 22 whatever the points. Otherwise the capped walk stops at 21, and
  // 400,000 points, where class 22 starts (classes 0..21 sum to 400,000), lifts 21 to 22.
  if (rankClass == kRankClassMax && win) return;
  rankClass = GetRankClassCapped(points);
  if (rankClass == 21 && points >= 400'000) rankClass = kRankClassMax;
}

int32_t ComputeSkillScore(float rating, float deviation) {
  const float scaled = (rating - deviation - 400.0f) * 0.1f;
  const float score = scaled * scaled * 10.0f;
  // A forged card's rating (up to about 4.3e7) squares far past the word; NaN counts as 0.
  if (!(score >= 0.0f)) return 0;
  if (score >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(score);
}

int ClampRankClass(int n) { return std::clamp(n, 0, kRankClassMax); }

// Classes outside 0..22 are taken as the nearest of them.
int RankClassSize(int n) {
  n = ClampRankClass(n);
  if (n <= 4) return 8'000;
  if (n == 5) return 10'000;
  if (n <= 9) return 12'500;
  if (n <= 13) return 15'000;
  if (n <= 15) return 20'000;
  if (n <= 19) return 25'000;
  return 50'000;
}

// The sum of the sizes below n: class 6 starts at 5 x 8,000 + 10,000 = 50,000.
int RankClassStartPoints(int n) {
  n = ClampRankClass(n);
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += RankClassSize(i);
  return sum;
}

int RankClassEndPoints(int n) { return RankClassStartPoints(n) + RankClassSize(n) - 1; }

namespace rank_record {
namespace {

// Negative points give 0; 450,000 or more walks all 23 classes and returns 23, which both callers
// cap.
int WalkRankClasses(int32_t points) {
  int n = 0;
  int64_t rest = points;
  for (int step = 0; step < 23 && rest >= RankClassSize(n); ++step) {
    rest -= RankClassSize(n);
    ++n;
  }
  return n;
}

float Clamped(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }  // NaN -> lo

}  // namespace
}  // namespace rank_record

int GetRankClass(int32_t points) { return std::min(rank_record::WalkRankClasses(points), kRankClassMax); }

int GetRankClassCapped(int32_t points) { return std::min(rank_record::WalkRankClasses(points), 21); }

int32_t RankPointDelta(int32_t P, int32_t S, int32_t O, bool win, bool lowClass) {
  int32_t delta;
  if (lowClass) {
    delta = win ? 2'000 : 500;
  } else {
    // In 64 bits: points and skill scores from forged cards must not overflow here.
    const int64_t d = std::llabs(int64_t{P} - O);
    // A gap of 5,000 points gives 450; a gap of 140,000 or more gives 100.
    const int32_t base = d < 20'000    ? 450
                         : d < 40'000  ? 400
                         : d < 60'000  ? 350
                         : d < 80'000  ? 300
                         : d < 100'000 ? 250
                         : d < 120'000 ? 200
                         : d < 140'000 ? 150
                                       : 100;
    const int64_t k = int64_t{S} - P;
    // The scale runs in single precision and truncates toward zero: K = 18,125 against a base of
    // 100 gives 300, where exact arithmetic would give 310. Kept as the game has always counted.
    if (win) {
      // Example: base 450 and K = 17,500 give f = 12,500/25,000 x 450 x -4 = -900, a delta of
      // 1,350.
      if (k <= 5'000) {
        delta = base;
      } else if (k > 30'000) {
        delta = 5 * base;
      } else {
        const float f = (static_cast<float>(k - 5'000) / 25'000.0f) * static_cast<float>(base) * -4.0f;
        delta = base - static_cast<int32_t>(f);
      }
    } else if (P < 50'000) {
      delta = 0;
    } else if (k >= -5'000) {
      delta = -base;
    } else if (k < -30'000) {
      delta = -5 * base;
    } else {
      const float f = (static_cast<float>(k + 5'000) / 25'000.0f) * static_cast<float>(base) * -4.0f;
      delta = -base - static_cast<int32_t>(f);
    }
  }
  // Truncates toward zero: 406 becomes 400 and -1,355 becomes -1,350.
  delta = delta / 10 * 10;
  // At 50,200 points a loss of 450 would leave 49,750, so the delta becomes -200.
  if (P >= 50'000 && int64_t{P} + delta < 50'000) delta = 50'000 - P;
  return delta;
}

RankRecord& GetRankRecord(int side) {
  // Shared by all callers for the whole process; any side other than 1 reads side 0.
  static RankRecord records[2];
  return records[side == 1 ? 1 : 0];
}

void FillRankRecord(RankRecord& record, const PlayerCard* card) {
  if (card) {
    const ConstPlayerStatsBlock stats = PlayerCardStats(*card);
    record.points =
        static_cast<int32_t>(std::min<uint32_t>(GetStatsU32(stats, kStatsRankPoints), kRankPointsMax));
    record.rating = static_cast<float>(GetStatsU32(stats, kStatsRatingX100) / 100.0);
    record.deviation =
        rank_record::Clamped(static_cast<float>(GetStatsU32(stats, kStatsDeviationX100) / 100.0),
                             kDeviationMin, kDeviationDefault);
    record.rankClass = GetRankClass(record.points);
  } else {
    record.points = 0;
    record.rating = kRatingDefault;
    record.deviation = kDeviationDefault;
    record.rankClass = 0;
  }
  // The seams' ApplyMatch passes the other side's startPoints, so both deltas use pre-match points
  // even though one record is updated first.
  record.startPoints = record.points;
  record.startClass = record.rankClass;
  std::fill(std::begin(record.results), std::end(record.results), kRankResultFree);
  record.skill = ComputeSkillScore(record.rating, record.deviation);
}

void FillRankRecordsFromCards(const PlayerCard* side0, const PlayerCard* side1) {
  FillRankRecord(GetRankRecord(0), side0);
  FillRankRecord(GetRankRecord(1), side1);
}

void FillRankRecordsFromMembers(std::span<const RankFillMember> members) {
  const PlayerCard* cards[2] = {nullptr, nullptr};
  for (const RankFillMember& member : members) {
    // Rows with any other side are skipped; a later row for a side replaces an earlier one.
    if (member.side == 0 || member.side == 1) cards[member.side] = member.card;
  }
  FillRankRecordsFromCards(cards[0], cards[1]);
}

uint32_t CardRatingX100(float rating) {
  // 42,949,672 x 100 = 4,294,967,200 still fits in 32 bits; NaN becomes 0.
  return static_cast<uint32_t>(double{rank_record::Clamped(rating, 0.0f, 42'949'672.0f)} * 100.0);
}

uint32_t CardDeviationX100(float deviation) {
  return static_cast<uint32_t>(double{rank_record::Clamped(deviation, kDeviationMin, kDeviationDefault)} *
                               100.0);
}
