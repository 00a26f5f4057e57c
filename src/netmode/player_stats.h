// The match statistics a player card carries: the 612-byte block at card offset 16, read and
// written little-endian at fixed offsets, the two per-match tallies (rank and player matches),
// the counters' caps, the win rate, and the block of the local player's card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct PlayerCard;
struct PlayerCardStore;

inline constexpr size_t kPlayerStatsCardOffset = 16;
inline constexpr size_t kPlayerStatsBytes = 612;

// Byte offsets inside the block.
enum PlayerStatsOffset : size_t {
  kStatsRankPlayed = 4,
  kStatsRankWon = 8,
  kStatsPlayerPlayed = 12,
  kStatsPlayerWon = 16,
  kStatsTallyA = 20,  // rounds won with full life
  kStatsTallyB = 24,  // rounds won by finish kind 20 or 21
  kStatsBestStreak = 28,
  kStatsDisconnects = 32,
  kStatsCharaRankPlayed = 36,  // u16[31] each
  kStatsCharaPlayerPlayed = 98,
  kStatsCharaRankWon = 160,
  kStatsCharaPlayerWon = 222,
  kStatsRankPoints = 284,
  kStatsCurrentStreak = 288,
  kStatsRatingX100 = 296,
  kStatsDeviationX100 = 300,
  kStatsRankClass = 304,  // u16
};

inline constexpr int kNetCharaCount = 31;  // entries of NetCharaIconTable
// The character numbers the online screens show, in the order of the card's per-character counts.
inline constexpr int32_t NetCharaIconTable[kNetCharaCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                              11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23,
                                                              25, 28, 29, 30, 31, 33, 34, 35, 51};
// The position of a character number in NetCharaIconTable, -1 when the table does not hold it.
int NetCharaIndex(int32_t character);
inline constexpr uint32_t kPlayerStatsCountCap = 9'999'999;
inline constexpr uint32_t kPlayerStatsCharaCap = 50'000;
// The disconnect count never passes this: a counter at the limit stays there (it is never wrapped
// to 0, which would wipe a frequent quitter's record). Shared by the start-up charge of a left-over
// disconnect record and the after-match stamping.
inline constexpr uint32_t kDisconnectCountLimit = 99'999;

using PlayerStatsBlock = std::span<uint8_t, kPlayerStatsBytes>;
using ConstPlayerStatsBlock = std::span<const uint8_t, kPlayerStatsBytes>;

uint32_t GetStatsU32(ConstPlayerStatsBlock block, size_t offset);
uint16_t GetStatsU16(ConstPlayerStatsBlock block, size_t offset);
void SetStatsU32(PlayerStatsBlock block, size_t offset, uint32_t value);
void SetStatsU16(PlayerStatsBlock block, size_t offset, uint16_t value);

// One side's match as the after-match sequence hands it over.
struct MatchTally {
  int32_t characterIndex = -1;  // position in NetCharaIconTable, 0..30
  int32_t notWon = 0;           // nonzero for a loss or a drawn match
  int32_t tallyA = 0;
  int32_t tallyB = 0;
  // The side's rank record after the match (rank matches only).
  int32_t rankPoints = 0;
  int32_t ratingX100 = 0;
  int32_t deviationX100 = 0;
  int16_t rankClass = 0;
};

// The tallies of a rank and of a player match. A character index outside 0..30 (-1: a character
// the online screens do not show) skips the per-character counts and touches nothing else.
void AddMatchToPlayerStats(PlayerStatsBlock block, const MatchTally& tally);
void AddPlayerMatchToPlayerStats(PlayerStatsBlock block, const MatchTally& tally);
// Match and round counters and rank points to 9,999,999; per-character counts to 50,000.
void ClampPlayerStats(PlayerStatsBlock block);
// Rank wins x 100 / rank matches; 0.0 without a rank match.
float GetWinRate(ConstPlayerStatsBlock block);
// Adds to the disconnect count, saturating at kDisconnectCountLimit.
void AddDisconnectCount(PlayerStatsBlock block, uint32_t count);

PlayerStatsBlock PlayerCardStats(PlayerCard& card);
ConstPlayerStatsBlock PlayerCardStats(const PlayerCard& card);
// The block of a store's card, null unless the store holds a usable card (state 3 or 5).
uint8_t* GetCardStats(PlayerCardStore& store);
// The same for the local player's card in the net-battle layer.
uint8_t* GetLocalCardStats();
