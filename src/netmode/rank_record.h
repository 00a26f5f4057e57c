// Rank matches move two numbers per player: a Glicko-1 rating with its deviation, and rank points
// that decide the rank class. Both sides' values live in two process-wide RankRecords while a
// match runs: filled from the players' cards when it starts, one rating result queued per round,
// applied at its end, written back to the cards by the after-match sequence.
#pragma once

#include <cstdint>
#include <span>

struct PlayerCard;

inline constexpr int32_t kRankPointsMax = 999'999;
inline constexpr int kRankClassMax = 22;
inline constexpr int kRankResultSlots = 10;
inline constexpr uint8_t kRankResultFree = 255;
inline constexpr float kRatingDefault = 1500.0f;
inline constexpr float kDeviationDefault = 350.0f;
inline constexpr float kDeviationMin = 75.0f;

enum RankResult : uint8_t { kRankWin = 0, kRankLoss = 1, kRankDraw = 2 };

struct RankOpponent {
  float rating = kRatingDefault;
  float deviation = kDeviationDefault;
};

struct RankRecord {
  int32_t points = 0;
  int32_t skill = 0;  // the rating on the points scale, computed when the record is filled
  int32_t rankClass = 0;
  int32_t startPoints = 0;
  int32_t startClass = 0;
  float rating = kRatingDefault;
  float deviation = kDeviationDefault;
  RankOpponent opponents[kRankResultSlots];
  uint8_t results[kRankResultSlots];

  RankRecord();

  // Low byte 0 win, 1 loss; 2, 3 and 4 a draw; anything else, or no opponent, queues nothing.
  // Goes into the first free slot, with the opponent's current rating and deviation; dropped when
  // all ten are taken.
  void QueueRatingResult(const RankRecord* opponent, int result);
  // The rating from the queued rounds, then the points and class by the match's result:
  // 0 or 3 a win, 1 or 4 a loss, anything else (a draw) leaves points and class.
  // (The queue maps 3 and 4 to a draw and this maps them to a win and a loss; the judge passes
  // only 0, 1 and 2, and both mappings are kept as they were defined.)
  void ApplyMatchResult(int result, int32_t opponentStartPoints);
  void AddRankPoints(bool win, int32_t opponentPoints);
  // Glicko-1 over the queued results, in slot order; nothing when the first slot is free.
  void UpdateRating();
};

// trunc(((rating - deviation - 400) x 0.1)^2 x 10) in single precision. The square is kept on
// purpose: below rating = deviation + 400 a lower rating scores higher again. Kept in 0..2^31-1.
int32_t ComputeSkillScore(float rating, float deviation);

int RankClassSize(int n);
int RankClassStartPoints(int n);
int RankClassEndPoints(int n);
int ClampRankClass(int n);
// The class that holds `points`, at most 22 (GetRankClass) or 21 (GetRankClassCapped).
int GetRankClass(int32_t points);
int GetRankClassCapped(int32_t points);

// The change of points for one match (P own points, S own skill score, O the opponent's points),
// a multiple of 10; a player at 50,000 or more never drops below 50,000.
int32_t RankPointDelta(int32_t P, int32_t S, int32_t O, bool win, bool lowClass);

// The two records, side 0 and side 1.
RankRecord& GetRankRecord(int side);

// Fills a record from a card's statistics (null: a player without a card, 1500/350 and 0 points).
// A card is untrusted: points are held to 0..999,999, the deviation to 75..350.
void FillRankRecord(RankRecord& record, const PlayerCard* card);
// Both sides at the start of a rank match, from the cards of the room's side-0 and side-1 members.
void FillRankRecordsFromCards(const PlayerCard* side0, const PlayerCard* side1);
// A room member as the rank fill sees it: its side (0 or 1 for a battler, else -1) and its card
// (null when the member has none).
struct RankFillMember {
  int32_t side = -1;
  const PlayerCard* card = nullptr;
};
// The fill from the room's member rows: each row whose side is 0 or 1 gives that side its card
// (a later row over an earlier one); a side no row names plays without a card. The room's wiring
// calls this with the two member rows when a rank match starts.
void FillRankRecordsFromMembers(std::span<const RankFillMember> members);

// The card's rating x 100 and deviation x 100 from a record's values: held to 0..42,949,672 and
// 75..350, then truncated.
uint32_t CardRatingX100(float rating);
uint32_t CardDeviationX100(float deviation);
