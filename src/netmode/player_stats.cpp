// The card's match statistics and the two per-match tallies.
#include "netmode/player_stats.h"

#include <algorithm>

#include "online/net_ctrl.h"
#include "online/player_card.h"

// Little-endian: bytes 01 02 00 00 at the offset give 513. The span's fixed extent means offset +
// 3 must stay below 612.
uint32_t GetStatsU32(ConstPlayerStatsBlock b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t GetStatsU16(ConstPlayerStatsBlock b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

void SetStatsU32(PlayerStatsBlock b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
  b[at + 2] = uint8_t(v >> 16);
  b[at + 3] = uint8_t(v >> 24);
}

void SetStatsU16(PlayerStatsBlock b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

namespace player_stats {
namespace {

// Block offsets that let AddMatch update either the rank-match or the player-match counters with
// the same code.
struct TallyFields {
  size_t played, won, charaPlayed, charaWon;
};
constexpr TallyFields kRankFields{kStatsRankPlayed, kStatsRankWon, kStatsCharaRankPlayed, kStatsCharaRankWon};
constexpr TallyFields kPlayerFields{kStatsPlayerPlayed, kStatsPlayerWon, kStatsCharaPlayerPlayed,
                                    kStatsCharaPlayerWon};

// Counters are summed in 64 bits and stored within 0..cap: a forged counter near 2^32 (or 2^16 in
// the per-character arrays) neither wraps to a small value nor has its next win counted.
uint32_t Bounded(int64_t value, uint32_t cap) {
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, cap));
}

// Summed in 64 bits and held to 0..cap, so a negative amount lowers the counter but never below 0.
void AddToU32(PlayerStatsBlock block, size_t at, int64_t amount, uint32_t cap) {
  SetStatsU32(block, at, Bounded(int64_t{GetStatsU32(block, at)} + amount, cap));
}

void AddMatch(PlayerStatsBlock block, const MatchTally& tally, const TallyFields& f) {
  const bool won = tally.notWon == 0;
  // A count already at 9,999,999 becomes 10,000,000 here, is stored back as 9,999,999, and the win
  // below is skipped.
  const int64_t played = int64_t{GetStatsU32(block, f.played)} + 1;
  SetStatsU32(block, f.played, Bounded(played, kPlayerStatsCountCap));
  if (played <= kPlayerStatsCountCap && won) AddToU32(block, f.won, 1, kPlayerStatsCountCap);

  // The two tallies sit at offsets shared by rank and player matches, whichever TallyFields is
  // passed.
  AddToU32(block, kStatsTallyA, tally.tallyA, kPlayerStatsCountCap);
  AddToU32(block, kStatsTallyB, tally.tallyB, kPlayerStatsCountCap);

  if (tally.characterIndex >= 0 && tally.characterIndex < kNetCharaCount) {
    // Two bytes per character: index 30 is 60 bytes in, e.g. bytes 96..97 of the rank array that
    // starts at 36.
    const size_t at = static_cast<size_t>(tally.characterIndex) * 2;
    const int64_t charaPlayed = int64_t{GetStatsU16(block, f.charaPlayed + at)} + 1;
    SetStatsU16(block, f.charaPlayed + at, static_cast<uint16_t>(Bounded(charaPlayed, kPlayerStatsCharaCap)));
    if (charaPlayed <= kPlayerStatsCharaCap && won) {
      const int64_t charaWon = int64_t{GetStatsU16(block, f.charaWon + at)} + 1;
      SetStatsU16(block, f.charaWon + at, static_cast<uint16_t>(Bounded(charaWon, kPlayerStatsCharaCap)));
    }
  }

  // A loss or draw zeroes the current streak; a win extends it, saturating at UINT32_MAX, and may
  // raise the best streak.
  if (!won) {
    SetStatsU32(block, kStatsCurrentStreak, 0);
  } else {
    const uint32_t streak = GetStatsU32(block, kStatsCurrentStreak);
    const uint32_t next = streak == UINT32_MAX ? streak : streak + 1;
    SetStatsU32(block, kStatsCurrentStreak, next);
    if (next > GetStatsU32(block, kStatsBestStreak)) SetStatsU32(block, kStatsBestStreak, next);
  }
}

}  // namespace
}  // namespace player_stats

// Rank values are copied over after the counters; a negative rank point value casts to a large
// word that the clamp below brings to 9,999,999.
void AddMatchToPlayerStats(PlayerStatsBlock block, const MatchTally& tally) {
  player_stats::AddMatch(block, tally, player_stats::kRankFields);
  SetStatsU32(block, kStatsRankPoints, static_cast<uint32_t>(tally.rankPoints));
  SetStatsU32(block, kStatsRatingX100, static_cast<uint32_t>(tally.ratingX100));
  SetStatsU32(block, kStatsDeviationX100, static_cast<uint32_t>(tally.deviationX100));
  SetStatsU16(block, kStatsRankClass, static_cast<uint16_t>(tally.rankClass));
  ClampPlayerStats(block);
}

// Rank points, rating, deviation and class are left as they are.
void AddPlayerMatchToPlayerStats(PlayerStatsBlock block, const MatchTally& tally) {
  player_stats::AddMatch(block, tally, player_stats::kPlayerFields);
  ClampPlayerStats(block);
}

void ClampPlayerStats(PlayerStatsBlock block) {
  // The eight words at 4 through 32, best streak and disconnect count included, are held to
  // 9,999,999.
  for (size_t at = kStatsRankPlayed; at <= kStatsDisconnects; at += 4) {
    SetStatsU32(block, at, std::min(GetStatsU32(block, at), kPlayerStatsCountCap));
  }
  SetStatsU32(block, kStatsRankPoints, std::min(GetStatsU32(block, kStatsRankPoints), kPlayerStatsCountCap));
  // The 124 u16 entries from 36 to 282: the four 31-entry character arrays.
  for (size_t at = kStatsCharaRankPlayed; at < kStatsRankPoints; at += 2) {
    SetStatsU16(block, at,
                static_cast<uint16_t>(std::min<uint32_t>(GetStatsU16(block, at), kPlayerStatsCharaCap)));
  }
}

// Computed in double: 3 wins of 4 matches gives 75.0.
float GetWinRate(ConstPlayerStatsBlock block) {
  const uint32_t played = GetStatsU32(block, kStatsRankPlayed);
  if (played == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(GetStatsU32(block, kStatsRankWon)) * 100.0 /
                            static_cast<double>(played));
}

void AddDisconnectCount(PlayerStatsBlock block, uint32_t count) {
  // A stored count above the limit is taken as 99,999 first; 99,990 plus 20 then stores 99,999.
  const uint32_t now = std::min(GetStatsU32(block, kStatsDisconnects), kDisconnectCountLimit);
  SetStatsU32(block, kStatsDisconnects, player_stats::Bounded(int64_t{now} + count, kDisconnectCountLimit));
}

// The block is card bytes 16 through 627.
PlayerStatsBlock PlayerCardStats(PlayerCard& card) {
  return PlayerStatsBlock{card.bytes + kPlayerStatsCardOffset, kPlayerStatsBytes};
}

ConstPlayerStatsBlock PlayerCardStats(const PlayerCard& card) {
  return ConstPlayerStatsBlock{card.bytes + kPlayerStatsCardOffset, kPlayerStatsBytes};
}

uint8_t* GetCardStats(PlayerCardStore& store) {
  return store.HasValidCard() ? PlayerCardStats(store.card()).data() : nullptr;
}

uint8_t* GetLocalCardStats() {
  NetCtrl* ctrl = GetNetCtrl();
  return ctrl ? GetCardStats(*ctrl->GetPlayerCardStore()) : nullptr;
}

// 17 returns 16; 16, absent from the table, returns -1.
int NetCharaIndex(int32_t character) {
  for (int i = 0; i < kNetCharaCount; ++i)
    if (NetCharaIconTable[i] == character) return i;
  return -1;
}
