// Fuzz target: the after-match tally over forged room members (states, flags, card references,
// local and battler pointers, reported disconnect counts), forged card stores and statistics
// blocks, forged rank records and match-side words, in every net mode, with cloud storage on or
// off. The tally may only write the two sides' statistics fields: every other byte of every card
// stays as it was, a store that neither side's row names is untouched, a side that is not eligible
// keeps its card, and the result rows are empty whenever the match cannot be tallied.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "battle/round_flow.h"
#include "fuzz_byte_reader.h"
#include "netmode/net_seq_match_result.h"
#include "netmode/player_stats.h"
#include "netmode/rank_match_seams.h"
#include "netmode/rank_record.h"
#include "online/net_ctrl.h"
#include "online/player_card.h"

namespace fuzz_tally_match {
namespace {

using fuzz_support::Check;

// The reader with single-precision values too.
struct Reader : fuzz_support::ByteReader {
  float F32() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

NetPeer* PickPeer(NetSession& s, uint8_t pick) { return pick < kNetMaxPeers ? &s.peers[pick] : nullptr; }

// Block offsets the tallies may write: the counters, the per-character arrays, the rank numbers
// and the streak. Everything else of the block (and of the card) is someone else's.
bool TallyMayWrite(size_t offset) {
  return (offset >= kStatsRankPlayed && offset < kStatsCharaPlayerWon + 2 * kNetCharaCount) ||
         (offset >= kStatsRankPoints && offset < kStatsRankPoints + 8) ||
         (offset >= kStatsRatingX100 && offset < kStatsRankClass + 2);
}

}  // namespace
}  // namespace fuzz_tally_match

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_tally_match;
  Reader in{{data, size}};

  static NetCtrl* ctrl = new NetCtrl;
  static CSteamNetSeqMatchResultOnline* seq = new CSteamNetSeqMatchResultOnline;
  NetSession& s = ctrl->session;
  s.phase = in.U8() & 3;
  for (NetPeer& p : s.peers) {
    p.state = in.U8() % 4;
    p.status.flags = in.U16();
    p.status.disconnectCount = in.U8();
    p.pub.hasCardReference = in.U8();
  }
  s.local = PickPeer(s, in.U8());
  s.host = PickPeer(s, in.U8());
  for (int i = 0; i < kNetSides; ++i) s.battler[i] = PickPeer(s, in.U8());
  // Each store: a state, and a block tiled from 24 forged bytes with a few words set exactly (the
  // caps and the edges of the counters are where the tallies go wrong).
  for (PlayerCardStore& store : ctrl->memberCards) {
    store.state = in.U8() % 8;
    uint8_t tile[24];
    for (uint8_t& b : tile) b = in.U8();
    PlayerCard& card = store.card();
    for (size_t i = 0; i < kPlayerCardBytes; ++i) card.bytes[i] = tile[i % sizeof tile];
    const PlayerStatsBlock block = PlayerCardStats(card);
    for (int k = 0; k < 3; ++k) {
      const size_t offset = (in.U16() % (kPlayerStatsBytes / 4)) * 4;
      SetStatsU32(block, offset, in.U32());
    }
  }
  for (int side = 0; side < 2; ++side) {
    NetMatchSide& m = GetNetMatchSide(side);
    m.character = static_cast<int32_t>(in.U32() % 64) - 8;
    m.notWon = static_cast<int32_t>(in.U32());
    m.tallies[0] = static_cast<int32_t>(in.U32());
    m.tallies[1] = static_cast<int32_t>(in.U32());
    RankRecord& r = GetRankRecord(side);
    r.points = static_cast<int32_t>(in.U32());
    r.startPoints = static_cast<int32_t>(in.U32());
    r.rankClass = static_cast<int32_t>(in.U32());
    r.rating = in.F32();
    r.deviation = in.F32();
  }
  g_MatchWinnerSide = in.U8();
  const uint8_t modePick = in.U8();
  const int32_t mode = modePick & 1 ? 15 : (modePick & 2 ? 13 : 16);
  const bool cloud = (in.U8() & 1) != 0;

  std::vector<uint8_t> before[kNetMaxPeers];
  for (int i = 0; i < kNetMaxPeers; ++i)
    before[i].assign(ctrl->memberCards[i].card().bytes, ctrl->memberCards[i].card().bytes + kPlayerCardBytes);
  uint32_t states[kNetMaxPeers];
  for (int i = 0; i < kNetMaxPeers; ++i) states[i] = ctrl->memberCards[i].state;

  seq->TallyMatchWith(ctrl, mode, cloud);

  const NetMatchResultRows& rows = seq->ResultRows();
  for (int side = 0; side < 2; ++side) {
    const uint32_t c = rows.rows[side].character;
    Check(c == 0xFFFFFFFFu || c < static_cast<uint32_t>(kNetCharaCount));
  }
  for (int i = 0; i < kNetMaxPeers; ++i) {
    const PlayerCardStore& store = ctrl->memberCards[i];
    Check(store.state == states[i]);
    // A card the tally wrote holds every counter within its cap.
    if (std::memcmp(store.card().bytes, before[i].data(), kPlayerCardBytes) != 0) {
      const ConstPlayerStatsBlock block = PlayerCardStats(store.card());
      for (size_t offset = kStatsRankPlayed; offset <= kStatsDisconnects; offset += 4)
        Check(GetStatsU32(block, offset) <= kPlayerStatsCountCap);
      Check(GetStatsU32(block, kStatsRankPoints) <= kPlayerStatsCountCap);
      for (size_t offset = kStatsCharaRankPlayed; offset < kStatsCharaPlayerWon + 2 * kNetCharaCount;
           offset += 2)
        Check(GetStatsU16(block, offset) <= kPlayerStatsCharaCap);
    }
    const uint8_t* now = store.card().bytes;
    for (size_t b = 0; b < kPlayerCardBytes; ++b) {
      if (now[b] == before[i][b]) continue;
      // Only a usable card's statistics fields change, and only those the tallies write.
      Check(store.HasValidCard());
      Check(b >= kPlayerStatsCardOffset && b < kPlayerStatsCardOffset + kPlayerStatsBytes);
      const size_t offset = b - kPlayerStatsCardOffset;
      Check(TallyMayWrite(offset));
      // A per-character count changes at a side's character (none for one off the table); any
      // other only by the clamp, down to the cap.
      if (offset >= kStatsCharaRankPlayed && offset < kStatsCharaPlayerWon + 2 * kNetCharaCount) {
        const size_t entry = kStatsCharaRankPlayed + (offset - kStatsCharaRankPlayed) / 2 * 2;
        const uint32_t index = static_cast<uint32_t>((entry - kStatsCharaRankPlayed) / 2 % kNetCharaCount);
        if (index != rows.rows[0].character && index != rows.rows[1].character) {
          const size_t at = kPlayerStatsCardOffset + entry;
          const uint32_t was = before[i][at] | (before[i][at + 1] << 8);
          Check(was > kPlayerStatsCharaCap && (now[at] | (now[at + 1] << 8)) == kPlayerStatsCharaCap);
        }
      }
    }
  }
  return 0;
}
