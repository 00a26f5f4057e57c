// Fuzz target: both tallies over an arbitrary 612-byte block and an arbitrary tally. The bytes a
// tally never touches stay as they were, a player match leaves the rank numbers (clamped), a per-character
// array moves only at the tally's index, and every capped field ends within its cap.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "netmode/player_stats.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const uint8_t* a, const uint8_t* b, size_t from, size_t to) {
  return std::memcmp(a + from, b + from, to - from) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPlayerStatsBytes + 1 + sizeof(MatchTally)) return 0;
  uint8_t before[kPlayerStatsBytes];
  uint8_t block[kPlayerStatsBytes];
  std::memcpy(before, data, kPlayerStatsBytes);
  std::memcpy(block, before, kPlayerStatsBytes);
  const bool rank = data[kPlayerStatsBytes] & 1;
  MatchTally tally;
  const uint8_t* t = data + kPlayerStatsBytes + 1;
  std::memcpy(&tally.characterIndex, t, 4);
  std::memcpy(&tally.notWon, t + 4, 4);
  std::memcpy(&tally.tallyA, t + 8, 4);
  std::memcpy(&tally.tallyB, t + 12, 4);
  std::memcpy(&tally.rankPoints, t + 16, 4);
  std::memcpy(&tally.ratingX100, t + 20, 4);
  std::memcpy(&tally.deviationX100, t + 24, 4);
  std::memcpy(&tally.rankClass, t + 28, 2);
  if (rank) {
    AddMatchToPlayerStats(PlayerStatsBlock{block}, tally);
  } else {
    AddPlayerMatchToPlayerStats(PlayerStatsBlock{block}, tally);
  }
  Check(Same(block, before, 0, 4));
  Check(Same(block, before, 292, 296));
  Check(Same(block, before, 306, kPlayerStatsBytes));
  const ConstPlayerStatsBlock after{block};
  if (!rank) {
    // The rank numbers stay, except that rank points past the cap are clamped like every counter.
    const uint32_t points = GetStatsU32(ConstPlayerStatsBlock{before}, kStatsRankPoints);
    Check(GetStatsU32(after, kStatsRankPoints) ==
          (points > kPlayerStatsCountCap ? kPlayerStatsCountCap : points));
    Check(Same(block, before, 292, 306));
  }
  for (size_t at = 4; at <= 32; at += 4) Check(GetStatsU32(after, at) <= kPlayerStatsCountCap);
  Check(GetStatsU32(after, kStatsRankPoints) <= kPlayerStatsCountCap);
  for (size_t array : {size_t{36}, size_t{98}, size_t{160}, size_t{222}}) {
    for (int c = 0; c < kNetCharaCount; ++c) {
      const size_t at = array + 2 * static_cast<size_t>(c);
      Check(GetStatsU16(after, at) <= kPlayerStatsCharaCap);
      if (c != tally.characterIndex) {
        const uint16_t was = static_cast<uint16_t>(before[at] | before[at + 1] << 8);
        Check(GetStatsU16(after, at) == (was > kPlayerStatsCharaCap ? kPlayerStatsCharaCap : was));
      }
    }
  }
  return 0;
}
