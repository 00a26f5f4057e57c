// Rank records: the Glicko-1 update against worked cases, rank classes at their band edges, the
// point deltas, a whole match from the default cards to the values written back, and forged cards.
#include "netmode/rank_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "netmode/player_stats.h"
#include "online/player_card.h"

namespace rank_record_test {
namespace {

struct Round {
  float rating, deviation;
  int result;
};

// Only rating and deviation are set; everything else keeps the record's defaults, 1500 and 350 for
// a new record.
RankRecord Rated(float rating, float deviation) {
  RankRecord r;
  r.rating = rating;
  r.deviation = deviation;
  return r;
}

void Queue(RankRecord& record, const Round& round) {
  // The opponent goes out of scope right after the call, and the queue keeps its own rating and
  // deviation, which the mapping test reads back from opponents[0].
  const RankRecord opponent = Rated(round.rating, round.deviation);
  record.QueueRatingResult(&opponent, round.result);
}

TEST(RankRating, WorkedCases) {
  constexpr int W = kRankWin, L = kRankLoss, D = kRankDraw;
  struct Case {
    float rating, deviation;
    std::vector<Round> rounds;
    float ratingAfter, deviationAfter;
  };
  const Case cases[] = {
      {1500, 200, {{1400, 30, W}, {1550, 100, L}, {1700, 300, L}}, 1464.106f, 151.399f},
      {1500, 350, {{1500, 350, W}}, 1662.212f, 290.230f},
      {1500, 350, {{1500, 350, L}}, 1337.788f, 290.230f},
      {1500, 350, {{1500, 350, D}}, 1500.000f, 290.230f},  // both sums 0: replaced by 1e-7
      {1500, 350, {{1500, 350, W}, {1500, 350, L}, {1500, 350, W}}, 1599.838f, 227.693f},
      {1500, 350, {{1500, 350, L}, {1500, 350, W}, {1500, 350, L}}, 1400.162f, 227.693f},
      {1500, 350, {{1500, 350, W}, {1500, 350, L}, {1500, 350, D}}, 1500.000f, 227.693f},
      {1500, 75, {{1500, 75, W}}, 1515.085f, 75.000f},  // raw deviation 73.399: the floor
      {1600, 80, {{1400, 80, W}, {1400, 80, W}, {1400, 80, W}}, 1623.792f, 75.895f},
      {1700, 90, {{1700, 60, W}, {1700, 60, W}, {1700, 60, W}}, 1757.530f, 82.356f},
      {1400, 100, {{1800, 50, W}, {1800, 50, W}}, 1497.754f, 97.373f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rating << "/" << c.deviation << " rounds " << c.rounds.size());
    RankRecord r = Rated(c.rating, c.deviation);
    for (const Round& round : c.rounds) Queue(r, round);
    r.UpdateRating();
    // Expected values are given to three decimals, hence the 0.01 tolerance.
    EXPECT_NEAR(r.rating, c.ratingAfter, 0.01);
    EXPECT_NEAR(r.deviation, c.deviationAfter, 0.01);
    // The update frees every queued slot, so the next match starts from an empty queue.
    for (uint8_t result : r.results) EXPECT_EQ(result, kRankResultFree);
  }
}

TEST(RankRating, QueueMapsResultsAndKeepsTenRounds) {
  struct Case {
    int result;
    int queued;  // -1: nothing queued
  };
  // The rows agree with the low byte alone picking the result: 0x100 acts as 0, 0x101 as 1, and -1
  // as 255, which queues nothing, like 5.
  const Case cases[] = {{0, kRankWin}, {1, kRankLoss}, {2, kRankDraw},    {3, kRankDraw},     {4, kRankDraw},
                        {5, -1},       {255, -1},      {0x100, kRankWin}, {0x101, kRankLoss}, {-1, -1}};
  const RankRecord opponent = Rated(1650, 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    RankRecord r;
    r.QueueRatingResult(&opponent, c.result);
    EXPECT_EQ(r.results[0], c.queued < 0 ? kRankResultFree : c.queued);
    if (c.queued >= 0) {
      EXPECT_EQ(r.opponents[0].rating, 1650.0f);
      EXPECT_EQ(r.opponents[0].deviation, 120.0f);
    }
  }

  RankRecord none;
  // A null opponent queues nothing, and an update with an empty queue leaves the defaults.
  none.QueueRatingResult(nullptr, 0);
  EXPECT_EQ(none.results[0], kRankResultFree);
  none.UpdateRating();  // nothing queued: nothing moves
  EXPECT_EQ(none.rating, 1500.0f);
  EXPECT_EQ(none.deviation, 350.0f);

  // An 11th round is dropped: the update equals the one of the first ten.
  RankRecord ten, eleven;
  for (int i = 0; i < 10; ++i) {
    // Losses at i = 0, 3, 6 and 9 and wins otherwise, the same in both records.
    ten.QueueRatingResult(&opponent, i % 3 == 0 ? kRankLoss : kRankWin);
    eleven.QueueRatingResult(&opponent, i % 3 == 0 ? kRankLoss : kRankWin);
  }
  eleven.QueueRatingResult(&opponent, kRankLoss);
  ten.UpdateRating();
  eleven.UpdateRating();
  // Exact equality: the dropped 11th round must leave no trace at all.
  EXPECT_EQ(ten.rating, eleven.rating);
  EXPECT_EQ(ten.deviation, eleven.deviation);
}

TEST(RankRating, DeviationNeverBelowFloor) {
  RankRecord r = Rated(1500, 80);
  const RankRecord opponent = Rated(1500, 75);
  for (int match = 0; match < 40; ++match) {
    // round % 2 queues a win (0) then a loss (1), ten rounds a match. After each of the 40 updates
    // the deviation sits exactly on the floor.
    for (int round = 0; round < 10; ++round) r.QueueRatingResult(&opponent, round % 2);
    r.UpdateRating();
    ASSERT_EQ(r.deviation, 75.0f) << match;
  }
}

TEST(RankSkill, ScoreFromRatingAndDeviation) {
  struct Case {
    float rating, deviation;
    int32_t skill;
  };
  // The rows fit (rating - deviation - 400)^2 / 10, truncated. For example, 1500/350 gives 750^2 /
  // 10 = 56,250, and 1500/75 gives 1025^2 / 10 = 105,062. The result is held at INT32_MAX, and NaN
  // gives 0.
  const Case cases[] = {
      {1500, 350, 56'250},
      {1500, 75, 105'062},
      {800, 400, 0},
      {375, 75, 1'000},  // below rating = deviation + 400 the square scores a lower rating higher
      {1800, 120, 163'840},
      {42'949'672.0f, 75, INT32_MAX},  // a forged card's rating
      {std::numeric_limits<float>::quiet_NaN(), 350, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeSkillScore(c.rating, c.deviation), c.skill) << c.rating << "/" << c.deviation;
  }
  EXPECT_EQ(RankRecord().skill, 56'250);
}

TEST(RankClass, BandEdges) {
  struct Case {
    int32_t points;
    int rankClass;
  };
  // Negative points fall in class 0. Class 22 has no upper end, so INT32_MAX is still 22, and the
  // capped form never returns more than 21.
  const Case cases[] = {
      {-5, 0},       {0, 0},        {7'999, 0},    {8'000, 1},    {39'999, 4},   {40'000, 5},
      {49'999, 5},   {50'000, 6},   {62'499, 6},   {62'500, 7},   {99'999, 9},   {100'000, 10},
      {159'999, 13}, {160'000, 14}, {199'999, 15}, {200'000, 16}, {299'999, 19}, {300'000, 20},
      {349'999, 20}, {350'000, 21}, {399'999, 21}, {400'000, 22}, {999'999, 22}, {INT32_MAX, 22},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetRankClass(c.points), c.rankClass) << c.points;
    EXPECT_EQ(GetRankClassCapped(c.points), std::min(c.rankClass, 21)) << c.points;
  }
  // The class operations agree with the walk at every edge.
  for (int n = 0; n <= 22; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(GetRankClass(RankClassStartPoints(n)), n);
    EXPECT_EQ(GetRankClass(RankClassEndPoints(n)), n);
    if (n > 0) {
      EXPECT_EQ(RankClassEndPoints(n - 1) + 1, RankClassStartPoints(n));
    }
    EXPECT_EQ(RankClassEndPoints(n) - RankClassStartPoints(n) + 1, RankClassSize(n));
  }
  EXPECT_EQ(RankClassStartPoints(20), 300'000);
  EXPECT_EQ(RankClassStartPoints(21), 350'000);
  EXPECT_EQ(RankClassStartPoints(22), 400'000);
  // Class numbers outside 0 to 22 are clamped, so the start of class 30 is the start of class 22.
  EXPECT_EQ(ClampRankClass(-3), 0);
  EXPECT_EQ(ClampRankClass(30), 22);
  EXPECT_EQ(RankClassStartPoints(30), 400'000);
}

TEST(RankPoints, MatchResultMovesPointsAndClass) {
  constexpr int W = kRankWin, L = kRankLoss;
  struct Case {
    const char* what;
    int32_t points, skill, opponent;
    int result;
    int classBefore;  // -1: the class of the points
    int32_t pointsAfter;
    int classAfter;
  };
  // Classes are usually recomputed from the new points. Below 50,000 a loss costs nothing, and a
  // class-5 win or loss gains 2,000 or 500. Class 22 before a win stays 22 whatever the points,
  // and a loss at 51,000 stops at 50,000.
  const Case cases[] = {
      {"base 400 win, K 10,000", 120'000, 130'000, 100'000, W, -1, 120'720, 11},
      {"base 450 loss, K -20,000", 120'000, 100'000, 125'000, L, -1, 118'470, 11},
      {"150,000 away, K 17,500", 150'000, 167'500, 300'000, W, -1, 150'300, 13},
      {"K 18,125 in single precision", 150'000, 168'125, 300'000, W, -1, 150'300, 13},
      {"K -18,125 loss", 150'000, 131'875, 300'000, L, -1, 149'700, 13},
      {"truncated to tens", 60'000, 72'345, 60'000, W, -1, 60'970, 6},
      {"K far below: five bases", 55'000, 10'000, 60'000, L, -1, 52'750, 6},
      {"the loss stops at 50,000", 51'000, 10'000, 60'000, L, -1, 50'000, 6},
      {"class 6 at 50,000 keeps it", 50'000, 50'000, 50'000, L, -1, 50'000, 6},
      {"class 5 loss gains 500", 45'000, 45'000, 45'000, L, 5, 45'500, 5},
      {"class 5 win gains 2,000", 48'500, 48'500, 48'500, W, 5, 50'500, 6},
      {"class 22 loss recomputed", 400'000, 300'000, 400'000, L, 22, 397'750, 21},
      {"class 22 win", 400'000, 300'000, 400'000, W, 22, 400'450, 22},
      {"class 22 after a win whatever the points", 100'000, 100'000, 100'000, W, 22, 100'450, 22},
      {"399,990 after a loss", 399'990, 399'990, 399'990, L, 22, 399'540, 21},
      {"cap", 999'000, 1'100'000, 999'000, W, -1, 999'999, 22},
      {"class 16 down to 15", 200'000, 180'000, 205'000, L, -1, 198'470, 15},
      {"below 50,000 a loss costs nothing", 45'000, 0, 45'000, L, 7, 45'000, 5},
      {"class 21 reaching 400,000", 399'800, 399'800, 399'800, W, 21, 400'250, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RankRecord r;
    r.points = c.points;
    r.skill = c.skill;
    // A row can give a class that disagrees with its points, to show the class before the match
    // deciding the case.
    r.rankClass = c.classBefore < 0 ? GetRankClass(c.points) : c.classBefore;
    r.ApplyMatchResult(c.result, c.opponent);
    EXPECT_EQ(r.points, c.pointsAfter);
    EXPECT_EQ(r.rankClass, c.classAfter);
  }
}

TEST(RankPoints, DrawMatchMovesRatingOnly) {
  RankRecord r;
  r.points = 120'000;
  r.rankClass = 11;
  // A default opponent at 1500/350. With the three queued rounds, the deviation goes to 227.693,
  // as in the worked case.
  const RankRecord opponent;
  for (int result : {kRankWin, kRankLoss, kRankDraw}) r.QueueRatingResult(&opponent, result);
  // A draw updates the rating, but points and class stay as they were.
  r.ApplyMatchResult(kRankDraw, 130'000);
  EXPECT_NEAR(r.deviation, 227.693, 0.01);
  EXPECT_EQ(r.points, 120'000);
  EXPECT_EQ(r.rankClass, 11);
}

TEST(RankPoints, ExtremeWordsStayInRange) {
  // Whatever the words, D and K are taken in 64 bits: the base and the delta stay in their range.
  struct Case {
    int32_t p, s, o;
    bool win;
    int32_t delta;
  };
  const Case cases[] = {
      {INT32_MAX, INT32_MIN, INT32_MIN, false, -500},  // D 2^32 - 1: base 100; K far below
      {999'999, INT32_MAX, INT32_MIN, true, 500},
      {50'000, INT32_MIN, INT32_MAX, false, 0},  // -500 would go below 50,000
      {INT32_MIN, INT32_MAX, INT32_MAX, true, 500},
      {INT32_MIN, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RankPointDelta(c.p, c.s, c.o, c.win, false), c.delta) << c.p << " " << c.s << " " << c.o;
  }
}

// A card holding `points`, rating x 100 and deviation x 100 at the statistics' offsets.
PlayerCard CardWith(uint32_t points, uint32_t ratingX100, uint32_t deviationX100) {
  PlayerCard card;
  card.Reset();
  SetStatsU32(PlayerCardStats(card), kStatsRankPoints, points);
  SetStatsU32(PlayerCardStats(card), kStatsRatingX100, ratingX100);
  SetStatsU32(PlayerCardStats(card), kStatsDeviationX100, deviationX100);
  card.UpdateSums();
  return card;
}

TEST(RankMatch, WholeMatchFromDefaultCardsToWriteBack) {
  // A default card: 0 points, with 1500.00 and 350.00 stored times 100.
  const PlayerCard fresh = CardWith(0, 150'000, 35'000);
  FillRankRecordsFromCards(&fresh, nullptr);  // a player without a card gets the same defaults
  RankRecord& side0 = GetRankRecord(0);
  RankRecord& side1 = GetRankRecord(1);
  // Side 0 wins rounds 1 and 3: each round is queued against the other side's current values.
  for (int winner : {0, 1, 0}) {
    side0.QueueRatingResult(&side1, winner == 0 ? kRankWin : kRankLoss);
    side1.QueueRatingResult(&side0, winner == 1 ? kRankWin : kRankLoss);
  }
  // Each side is scored against the other's points from before the match, 0 for both here.
  side0.ApplyMatchResult(kRankWin, side1.startPoints);
  side1.ApplyMatchResult(kRankLoss, side0.startPoints);

  EXPECT_NEAR(side0.rating, 1599.84, 0.01);
  EXPECT_NEAR(side0.deviation, 227.69, 0.01);
  // From 0 points the win gains 2,000 and the loss still gains 500, the same as the class-5 rows.
  EXPECT_EQ(side0.points, 2'000);
  EXPECT_NEAR(side1.rating, 1400.16, 0.01);
  EXPECT_NEAR(side1.deviation, 227.69, 0.01);
  EXPECT_EQ(side1.points, 500);
  // The times-100 value is truncated, not rounded: 1599.838 gives 159,983.
  EXPECT_EQ(CardRatingX100(side0.rating), 159'983u);
  EXPECT_EQ(CardDeviationX100(side0.deviation), 22'769u);
  EXPECT_EQ(CardRatingX100(side1.rating), 140'016u);

  // Written back into side 0's card, where the next match's fill reads it.
  PlayerCard card = fresh;
  MatchTally tally;
  tally.characterIndex = 0;
  tally.rankPoints = side0.points;
  tally.ratingX100 = static_cast<int32_t>(CardRatingX100(side0.rating));
  tally.deviationX100 = static_cast<int32_t>(CardDeviationX100(side0.deviation));
  tally.rankClass = static_cast<int16_t>(side0.rankClass);
  // The tally's rank fields land at the offsets the stats test names: 284, 296, 300 and 304.
  AddMatchToPlayerStats(PlayerCardStats(card), tally);
  RankRecord next;
  FillRankRecord(next, &card);
  EXPECT_EQ(next.points, 2'000);
  EXPECT_EQ(next.startPoints, 2'000);
  // Read back as 159,983 / 100 = 1599.83, the truncation loses less than 0.01.
  EXPECT_NEAR(next.rating, 1599.83, 0.001);
  EXPECT_NEAR(next.deviation, 227.69, 0.001);
  // The skill is recomputed from the card's rating and deviation on fill.
  EXPECT_EQ(next.skill, ComputeSkillScore(next.rating, next.deviation));
}

TEST(RankMatch, MemberRowsGiveEachSideItsCard) {
  const PlayerCard p = CardWith(120'000, 160'000, 9'000);
  const PlayerCard q = CardWith(300'000, 180'000, 8'000);
  struct Case {
    const char* what;
    std::vector<RankFillMember> rows;
    int32_t points0, points1;
  };
  const Case cases[] = {
      {"both battlers", {{0, &p}, {1, &q}}, 120'000, 300'000},
      {"sides swapped", {{1, &p}, {0, &q}}, 300'000, 120'000},
      {"a watcher and side 1", {{-1, &p}, {1, &q}}, 0, 300'000},
      {"side 2 is no battler", {{2, &p}, {0, &q}}, 300'000, 0},
      {"a battler without a card", {{0, nullptr}, {1, &q}}, 0, 300'000},
      {"no rows", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Left over from an earlier match: every side is filled again.
    GetRankRecord(0).points = GetRankRecord(1).points = 77;
    GetRankRecord(0).results[0] = GetRankRecord(1).results[0] = kRankWin;
    FillRankRecordsFromMembers(c.rows);
    EXPECT_EQ(GetRankRecord(0).points, c.points0);
    EXPECT_EQ(GetRankRecord(1).points, c.points1);
    EXPECT_EQ(GetRankRecord(0).results[0], kRankResultFree);
    EXPECT_EQ(GetRankRecord(1).results[0], kRankResultFree);
    // Card p's 160,000 reads as 1600 and card q's 180,000 as 1800.
    EXPECT_FLOAT_EQ(GetRankRecord(0).rating, c.points0 == 120'000 ? 1600.0f : c.points0 ? 1800.0f : 1500.0f);
  }
}

TEST(RankMatch, ForgedCardsAreHeldOnFill) {
  struct Case {
    const char* what;
    uint32_t points, ratingX100, deviationX100;
    int32_t pointsAfter;
    float rating, deviation;
    int rankClass;
  };
  const Case cases[] = {
      {"points 2^31", 0x8000'0000u, 150'000, 35'000, 999'999, 1500.0f, 350.0f, 22},
      {"all ones", 0xFFFF'FFFFu, 0xFFFF'FFFFu, 0xFFFF'FFFFu, 999'999, 42'949'672.95f, 350.0f, 22},
      {"rating and deviation 0", 0, 0, 0, 0, 0.0f, 75.0f, 0},
      {"deviation 74.99", 1'000, 150'000, 7'499, 1'000, 1500.0f, 75.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerCard card = CardWith(c.points, c.ratingX100, c.deviationX100);
    RankRecord r;
    FillRankRecord(r, &card);
    EXPECT_EQ(r.points, c.pointsAfter);
    EXPECT_EQ(r.startPoints, c.pointsAfter);
    EXPECT_FLOAT_EQ(r.rating, c.rating);
    EXPECT_FLOAT_EQ(r.deviation, c.deviation);
    EXPECT_EQ(r.rankClass, c.rankClass);
    EXPECT_EQ(r.startClass, c.rankClass);
    EXPECT_GE(r.skill, 0);
  }

  // A match between two forged cards: every value stays in range and writes back in range.
  const PlayerCard forged0 = CardWith(0x8000'0000u, 0, 0);
  const PlayerCard forged1 = CardWith(0xFFFF'FFFFu, 0xFFFF'FFFFu, 0xFFFF'FFFFu);
  FillRankRecordsFromCards(&forged0, &forged1);
  RankRecord& a = GetRankRecord(0);
  RankRecord& b = GetRankRecord(1);
  // Ten losses for side a, ten wins for side b, each queued against the other's current values.
  for (int round = 0; round < 10; ++round) {
    a.QueueRatingResult(&b, kRankLoss);
    b.QueueRatingResult(&a, kRankWin);
  }
  a.ApplyMatchResult(kRankLoss, b.startPoints);
  b.ApplyMatchResult(kRankWin, a.startPoints);
  for (const RankRecord* r : {&a, &b}) {
    EXPECT_TRUE(std::isfinite(r->rating));
    EXPECT_GE(r->points, 0);
    EXPECT_LE(r->points, 999'999);
    EXPECT_GE(r->deviation, 75.0f);
    EXPECT_LE(r->deviation, 350.0f);
  }
  // Side a, held at 999,999, loses 2,250. Side b stays at the cap.
  EXPECT_EQ(a.points, 999'999 - 2'250);
  EXPECT_EQ(b.points, 999'999);
}

TEST(RankMatch, NegativeRatingWritesBackAsZero) {
  // An opponent at rating 0 and deviation 0 (a forged card the fill did not hold) drives a new
  // player below zero: two losses and a draw give about -258.7.
  RankRecord r;
  for (int result : {kRankLoss, kRankLoss, kRankDraw}) Queue(r, {0.0f, 0.0f, result});
  r.UpdateRating();
  EXPECT_NEAR(r.rating, -258.73, 0.01);
  // A negative rating writes back as 0.
  EXPECT_EQ(CardRatingX100(r.rating), 0u);
}

TEST(RankMatch, WriteBackIsHeldThenTruncated) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    uint32_t rating, deviation;
  };
  const Case cases[] = {
      {1599.838f, 159'983, 35'000},
      {227.693f, 22'769, 22'769},
      {-258.7f, 0, 7'500},  // a new player after a forged opponent
      {0.0f, 0, 7'500},
      {74.5f, 7'450, 7'500},
      {400.0f, 40'000, 35'000},
      {42'949'672.0f, 4'294'967'200u, 35'000},
      {1.0e30f, 4'294'967'200u, 35'000},
      {inf, 4'294'967'200u, 35'000},
      {-inf, 0, 7'500},
      {nan, 0, 7'500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CardRatingX100(c.value), c.rating) << c.value;
    EXPECT_EQ(CardDeviationX100(c.value), c.deviation) << c.value;
  }
}

}  // namespace
}  // namespace rank_record_test
