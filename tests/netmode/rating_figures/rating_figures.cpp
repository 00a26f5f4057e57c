// The rating of two rank matches between two new players, from their cards to the numbers the
// cards and the winner demo show. Both game processes compute both records and must agree to the
// last bit, so this program is built twice, with the rating code at -O0 and at -O2 (no floating
// contraction either way), and both builds must give these figures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "netmode/player_stats.h"
#include "netmode/rank_record.h"
#include "online/player_card.h"

class NetCtrl;
// The rating code reads cards only; the local card is never asked for here.
NetCtrl* GetNetCtrl() { return nullptr; }

namespace {

// A card as the player's start-up makes it for a new player: 1500.00 and 350.00, no points.
PlayerCard CardWith(uint32_t ratingX100, uint32_t deviationX100, uint32_t points) {
  PlayerCard card{};
  const PlayerStatsBlock stats = PlayerCardStats(card);
  SetStatsU32(stats, kStatsRatingX100, ratingX100);
  SetStatsU32(stats, kStatsDeviationX100, deviationX100);
  SetStatsU32(stats, kStatsRankPoints, points);
  return card;
}

// Both records from the two cards, the rounds as the judge queues them (side 0 against side 1's
// current values and the other way round), and the match applied against the start points.
void PlayMatch(const PlayerCard& a, const PlayerCard& b, const std::string& rounds, int winner) {
  FillRankRecordsFromCards(&a, &b);
  RankRecord& ra = GetRankRecord(0);
  RankRecord& rb = GetRankRecord(1);
  for (char c : rounds) {
    const int w = c - '0';
    ra.QueueRatingResult(&rb, w == 0 ? 0 : 1);
    rb.QueueRatingResult(&ra, w == 1 ? 0 : 1);
  }
  const int32_t startA = ra.startPoints, startB = rb.startPoints;
  ra.ApplyMatchResult(winner == 0 ? 0 : 1, startB);
  rb.ApplyMatchResult(winner == 1 ? 0 : 1, startA);
}

// Two decimals as the figures are written.
double Hundredths(float v) { return std::round(static_cast<double>(v) * 100.0) / 100.0; }

TEST(RatingFigures, TwoMatchesBetweenNewPlayers) {
  struct Side {
    double rating, deviation;
    uint32_t cardRating, cardDeviation;
    int32_t points;
  };
  // Match 1: A wins 2-0. Match 2, from the cards match 1 wrote: B wins 2-1 (the order of the rounds
  // does not change the figures).
  const PlayerCard newCard = CardWith(150'000, 35'000, 0);
  PlayMatch(newCard, newCard, "00", 0);
  const RankRecord a1 = GetRankRecord(0), b1 = GetRankRecord(1);
  const Side want1[2] = {{1747.20, 253.35, 174'720, 25'334, 2'000}, {1252.80, 253.35, 125'279, 25'334, 500}};
  const RankRecord got1[2] = {a1, b1};
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Hundredths(got1[s].rating), want1[s].rating);
    EXPECT_EQ(Hundredths(got1[s].deviation), want1[s].deviation);
    EXPECT_EQ(CardRatingX100(got1[s].rating), want1[s].cardRating);
    EXPECT_EQ(CardDeviationX100(got1[s].deviation), want1[s].cardDeviation);
    EXPECT_EQ(got1[s].points, want1[s].points);
  }
  const PlayerCard cardA = CardWith(CardRatingX100(a1.rating), CardDeviationX100(a1.deviation), 2'000);
  const PlayerCard cardB = CardWith(CardRatingX100(b1.rating), CardDeviationX100(b1.deviation), 500);
  for (const char* rounds : {"110", "101", "011"}) {
    SCOPED_TRACE(rounds);
    PlayMatch(cardA, cardB, rounds, 1);
    const Side want2[2] = {{1381.53, 218.61, 138'153, 21'860, 2'500},
                           {1618.46, 218.61, 161'845, 21'860, 2'500}};
    for (int s = 0; s < 2; ++s) {
      const RankRecord& r = GetRankRecord(s);
      EXPECT_EQ(Hundredths(r.rating), want2[s].rating) << s;
      EXPECT_EQ(Hundredths(r.deviation), want2[s].deviation) << s;
      EXPECT_EQ(CardRatingX100(r.rating), want2[s].cardRating) << s;
      EXPECT_EQ(CardDeviationX100(r.deviation), want2[s].cardDeviation) << s;
      EXPECT_EQ(r.points, want2[s].points) << s;
      EXPECT_LT(r.rankClass, 6) << s;  // both still low class
    }
  }
}

}  // namespace
