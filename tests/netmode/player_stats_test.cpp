// Card match statistics: each tally checked as a byte compare of the whole 612-byte block against
// a hand-built expectation (offsets written out here, not taken from the code), the clamps, the
// win rate, the disconnect count's limit, and which stores hand out their block.
#include "netmode/player_stats.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "online/net_ctrl.h"
#include "online/player_card.h"
#include "platform/online/offline_platform.h"
#include "platform/online/online_context.h"

namespace player_stats_test {
namespace {

using Block = std::array<uint8_t, 612>;

void Put32(Block& b, size_t at, uint32_t v) {
  // The bytes are written little-endian, so the expected blocks do not depend on the host's byte
  // order.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Block& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A block whose untouched regions (offsets 0-3, 292-295, 306-611) and per-character arrays hold a
// pattern, with every capped counter inside its cap.
Block Sample() {
  Block b{};
  // Every byte gets i * 37 + 11 modulo 256, so a stray write shows up as a mismatch at its own
  // offset.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
  const uint32_t counters[] = {40, 25, 12, 7, 90, 33, 6, 3};  // offsets 4 to 32
  for (size_t i = 0; i < 8; ++i) Put32(b, 4 + 4 * i, counters[i]);
  // Four arrays of 31 16-bit entries fill offsets 36 to 283, starting at 36, 98, 160 and 222. Each
  // entry holds its offset times 3, at most 846.
  for (size_t at = 36; at < 284; at += 2) Put16(b, at, static_cast<uint16_t>(at * 3));
  Put32(b, 284, 120'000);
  Put32(b, 288, 2);  // current streak
  Put32(b, 296, 160'012);
  Put32(b, 300, 9'050);
  Put16(b, 304, 11);
  return b;
}

// tallyA (2) and tallyB (1) add to the round tallies at 20 and 24, 90 to 92 and 33 to 34. The rank
// fields are the values a rank match copies in.
MatchTally Tally(int character, int notWon) {
  MatchTally t;
  t.characterIndex = character;
  t.notWon = notWon;
  t.tallyA = 2;
  t.tallyB = 1;
  t.rankPoints = 120'720;
  t.ratingX100 = 161'000;
  t.deviationX100 = 8'800;
  t.rankClass = 12;
  return t;
}

// Function pointers let each table row pick rank or player counting.
void (*const kRank)(PlayerStatsBlock, const MatchTally&) = AddMatchToPlayerStats;
void (*const kPlayer)(PlayerStatsBlock, const MatchTally&) = AddPlayerMatchToPlayerStats;

// What every tally of Tally() does to Sample(): one match counted (its win only when `won`), the
// round tallies summed, the streak moved, and for a rank match the rank numbers copied in.
void RankCounted(Block& e, bool won) {
  // Played goes from 40 to 41, and won from 25 to 26 on a win. The streak goes from 2 to 3, or
  // resets to 0 on anything else.
  Put32(e, 4, 41);
  if (won) Put32(e, 8, 26);
  Put32(e, 20, 92);
  Put32(e, 24, 34);
  Put32(e, 288, won ? 3 : 0);
  Put32(e, 284, 120'720);
  Put32(e, 296, 161'000);
  Put32(e, 300, 8'800);
  Put16(e, 304, 12);
}
void PlayerCounted(Block& e, bool won) {
  // A player match counts at 12 (12 to 13) and wins at 16 (7 to 8), and leaves the rank numbers
  // alone.
  Put32(e, 12, 13);
  if (won) Put32(e, 16, 8);
  Put32(e, 20, 92);
  Put32(e, 24, 34);
  Put32(e, 288, won ? 3 : 0);
}
// One more in a per-character array (Sample() holds offset x 3 at each entry).
void CharaCounted(Block& e, size_t array, int character) {
  // A rank match adds to the array at 36 and, on a win, to the one at 160. A player match uses 98
  // and 222 the same way.
  const size_t at = array + 2 * static_cast<size_t>(character);
  Put16(e, at, static_cast<uint16_t>(at * 3 + 1));
}

TEST(PlayerStatsTally, BlockByteForByte) {
  struct Case {
    const char* what;
    void (*add)(PlayerStatsBlock, const MatchTally&);
    Block (*before)();
    MatchTally tally;
    void (*expect)(Block&);
  };
  const Case cases[] = {
      {"rank win", kRank, Sample, Tally(3, 0),
       [](Block& e) {
         RankCounted(e, true);
         CharaCounted(e, 36, 3);
         CharaCounted(e, 160, 3);
       }},
      {"a draw ends the streak", kRank, Sample, Tally(30, 1),
       [](Block& e) {
         RankCounted(e, false);
         CharaCounted(e, 36, 30);
       }},
      {"a win past the best streak", kRank,
       [] {
         Block b = Sample();
         // Best streak at 28 is 6 in Sample(), so a streak of 6 plus this win makes both 7.
         Put32(b, 288, 6);
         return b;
       },
       Tally(0, 0),
       [](Block& e) {
         RankCounted(e, true);
         CharaCounted(e, 36, 0);
         CharaCounted(e, 160, 0);
         Put32(e, 288, 7);
         Put32(e, 28, 7);
       }},
      {"9,999,999 rank matches: counted, clamped, the win not counted", kRank,
       [] {
         Block b = Sample();
         // Played is already at its cap, so it stays there; the won count stays at 25, while the
         // character arrays still count.
         Put32(b, 4, 9'999'999);
         return b;
       },
       Tally(1, 0),
       [](Block& e) {
         RankCounted(e, true);
         Put32(e, 4, 9'999'999);
         Put32(e, 8, 25);
         CharaCounted(e, 36, 1);
         CharaCounted(e, 160, 1);
       }},
      {"forged counters at 2^32 - 1 do not wrap", kRank,
       [] {
         Block b = Sample();
         // Both counters are held at 9,999,999 instead of wrapping to 0 when one is added.
         Put32(b, 4, 0xFFFF'FFFFu);
         Put32(b, 20, 0xFFFF'FFFFu);
         return b;
       },
       Tally(1, 0),
       [](Block& e) {
         RankCounted(e, true);
         Put32(e, 4, 9'999'999);
         Put32(e, 8, 25);
         Put32(e, 20, 9'999'999);
         CharaCounted(e, 36, 1);
         CharaCounted(e, 160, 1);
       }},
      {"a character at 50,000 rank plays stops gaining wins", kRank,
       [] {
         Block b = Sample();
         // Character 7's entry in the array at 36 is 36 + 14. At its cap of 50,000 neither it nor
         // the matching win entry at 160 + 14 moves.
         Put16(b, 36 + 14, 50'000);
         return b;
       },
       Tally(7, 0), [](Block& e) { RankCounted(e, true); }},
      {"player win shares the streaks, rank numbers untouched", kPlayer, Sample, Tally(3, 0),
       [](Block& e) {
         PlayerCounted(e, true);
         CharaCounted(e, 98, 3);
         CharaCounted(e, 222, 3);
       }},
      {"player loss", kPlayer, Sample, Tally(30, 1),
       [](Block& e) {
         PlayerCounted(e, false);
         CharaCounted(e, 98, 30);
       }},
      // Index -1 would reach the high half of the disconnect count (offsets 34, 35), 31 the first
      // player count: neither moves.
      {"rank, index -1", kRank, Sample, Tally(-1, 0), [](Block& e) { RankCounted(e, true); }},
      {"rank, index 31", kRank, Sample, Tally(31, 0), [](Block& e) { RankCounted(e, true); }},
      {"player, index -1", kPlayer, Sample, Tally(-1, 1), [](Block& e) { PlayerCounted(e, false); }},
      {"player, index 31", kPlayer, Sample, Tally(31, 0), [](Block& e) { PlayerCounted(e, true); }},
      {"rank points past the cap are clamped", kRank, Sample,
       [] {
         MatchTally t = Tally(2, 1);
         // Read as an unsigned count, -1 is far past the cap, so 9,999,999 is written.
         t.rankPoints = -1;
         return t;
       }(),
       [](Block& e) {
         RankCounted(e, false);
         CharaCounted(e, 36, 2);
         Put32(e, 284, 9'999'999);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block block = c.before();
    // The expectation starts as a copy, so every byte it does not name must come out unchanged.
    Block expected = block;
    c.expect(expected);
    c.add(PlayerStatsBlock{block}, c.tally);
    for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i], expected[i]) << "offset " << i;
  }
}

TEST(PlayerStatsTally, ClampHoldsEveryCappedField) {
  Block block;
  // With every byte 0xFF, only the capped fields change: the counters at 4 to 32 become 9,999,999
  // (the disconnect count included), the entries become 50,000, and rank points become 9,999,999.
  // The streak, rating, deviation and class stay 0xFF.
  block.fill(0xFF);
  ClampPlayerStats(PlayerStatsBlock{block});
  Block expected;
  expected.fill(0xFF);
  for (size_t at = 4; at <= 32; at += 4) Put32(expected, at, 9'999'999);
  for (size_t at = 36; at < 284; at += 2) Put16(expected, at, 50'000);
  Put32(expected, 284, 9'999'999);
  EXPECT_EQ(block, expected);
}

TEST(PlayerStatsTally, WinRate) {
  struct Case {
    uint32_t won, played;
    float rate;
  };
  const Case cases[] = {
      {3, 4, 75.0f}, {0, 0, 0.0f}, {5, 0, 0.0f}, {1, 3, 33.333332f}, {0xFFFF'FFFFu, 0xFFFF'FFFFu, 100.0f},
  };
  for (const Case& c : cases) {
    Block b{};
    Put32(b, 4, c.played);
    Put32(b, 8, c.won);
    EXPECT_FLOAT_EQ(GetWinRate(ConstPlayerStatsBlock{b}), c.rate) << c.won << "/" << c.played;
  }
}

TEST(PlayerStatsTally, DisconnectCountSaturates) {
  struct Case {
    uint32_t before, add, after;
  };
  const Case cases[] = {
      {0, 3, 3},
      {99'990, 20, 99'999},
      {99'999, 1, 99'999},
      {0xFFFF'FFFFu, 1, 99'999},
      {5, 0xFFFF'FFFFu, 99'999},
  };
  for (const Case& c : cases) {
    Block block = Sample();
    Put32(block, 32, c.before);
    Block expected = block;
    Put32(expected, 32, c.after);
    AddDisconnectCount(PlayerStatsBlock{block}, c.add);
    EXPECT_EQ(block, expected) << c.before << " + " << c.add;
  }
  EXPECT_EQ(kDisconnectCountLimit, 99'999u);
}

TEST(PlayerStatsCards, BlockOnlyFromUsableCards) {
  PlayerCardStore store;
  // Every state from kCardNone to kCardReadFailed is tried; only kCardValid and kCardCopied hand
  // out the stats, 16 bytes into the card.
  for (uint32_t state = kCardNone; state <= kCardReadFailed; ++state) {
    store.state = state;
    uint8_t* stats = GetCardStats(store);
    if (state == kCardValid || state == kCardCopied) {
      EXPECT_EQ(stats, store.card().bytes + 16) << state;
    } else {
      EXPECT_EQ(stats, nullptr) << state;
    }
  }

  // With no current context, the local lookup gives null. In a fresh offline context the store
  // starts in a state that gives null, and kCardRebuilt gives null too.
  vt::online::SetCurrentContext(nullptr);
  EXPECT_EQ(GetLocalCardStats(), nullptr);
  vt::online::OnlineContext context(std::make_unique<vt::online::OfflinePlatform>());
  vt::online::SetCurrentContext(&context);
  PlayerCardStore& local = *GetNetCtrl()->GetPlayerCardStore();
  EXPECT_EQ(GetLocalCardStats(), nullptr);
  local.state = kCardCopied;
  EXPECT_EQ(GetLocalCardStats(), local.card().bytes + 16);
  local.state = kCardRebuilt;
  EXPECT_EQ(GetLocalCardStats(), nullptr);
  vt::online::SetCurrentContext(nullptr);
}

}  // namespace
}  // namespace player_stats_test
