// Fuzz target: a rank match between two cards whose statistics words come from the input (points,
// rating x 100, deviation x 100 for each side), with rounds and the match result from the input
// too. Whatever the cards hold, the records stay in range and write back in range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "netmode/player_stats.h"
#include "netmode/rank_record.h"
#include "online/player_card.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | U8();
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckRecord(const RankRecord& r) {
  Check(r.points >= 0 && r.points <= kRankPointsMax);
  Check(r.rankClass >= 0 && r.rankClass <= kRankClassMax);
  Check(r.skill >= 0);
  Check(std::isfinite(r.rating));
  Check(r.deviation >= kDeviationMin && r.deviation <= kDeviationDefault);
  const uint32_t rating = CardRatingX100(r.rating);
  const uint32_t deviation = CardDeviationX100(r.deviation);
  Check(rating <= 4'294'967'200u);
  Check(deviation >= 7'500 && deviation <= 35'000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  static PlayerCard cards[2];
  const PlayerCard* sides[2] = {nullptr, nullptr};
  for (int side = 0; side < 2; ++side) {
    const uint8_t present = in.U8();
    SetStatsU32(PlayerCardStats(cards[side]), kStatsRankPoints, in.U32());
    SetStatsU32(PlayerCardStats(cards[side]), kStatsRatingX100, in.U32());
    SetStatsU32(PlayerCardStats(cards[side]), kStatsDeviationX100, in.U32());
    if (present & 1) sides[side] = &cards[side];
  }
  FillRankRecordsFromCards(sides[0], sides[1]);
  RankRecord& a = GetRankRecord(0);
  RankRecord& b = GetRankRecord(1);
  CheckRecord(a);
  CheckRecord(b);
  const int rounds = in.U8() % 16;
  for (int i = 0; i < rounds; ++i) {
    const int result = static_cast<int8_t>(in.U8());
    a.QueueRatingResult(&b, result);
    b.QueueRatingResult(&a, result == 0 ? 1 : result == 1 ? 0 : result);
  }
  const int result = in.U8() % 6;
  a.ApplyMatchResult(result, b.startPoints);
  b.ApplyMatchResult(result == 0 ? 1 : result == 1 ? 0 : result, a.startPoints);
  CheckRecord(a);
  CheckRecord(b);
  // The delta alone over arbitrary words.
  const int32_t delta = RankPointDelta(static_cast<int32_t>(in.U32()), static_cast<int32_t>(in.U32()),
                                       static_cast<int32_t>(in.U32()), in.U8() & 1, in.U8() & 1);
  Check(delta >= -2'250 && delta <= 2'250);
  return 0;
}
