// The ranking screens' row cache: which range a cursor asks for, merging and trimming, keys and
// failures, and paging through a board of 1000 entries on a simulated world.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "leaderboard_fixture.h"
#include "lobby/boards.h"
#include "online/leaderboard.h"
#include "online/leaderboard_ranking.h"
#include "storage_world.h"

namespace ranking_row_cache_test {
namespace {

using storage_world::StorageWorld;

// Rows for positions first..last of a global board.
std::vector<leaderboard::RankingRow> Rows(int first, int last) {
  // Position p gets rank p + 1, name "U<p>" and user 1000 + p; the paging test relies on this when
  // it waits for globalRank == cursor + 1.
  std::vector<leaderboard::RankingRow> rows;
  for (int p = first; p <= last; ++p) {
    leaderboard::RankingRow& r = rows.emplace_back();
    r.globalRank = p + 1;
    std::snprintf(r.name, sizeof r.name, "U%d", p);
    r.userId = 1000 + static_cast<uint64_t>(p);
  }
  return rows;
}

// The summary that goes with a read: board, the board's total entry count, and the friends flag as
// 0 or 1.
RankingReadSummary Summary(uint32_t board, uint32_t count, bool friends = false) {
  RankingReadSummary s;
  s.board = board;
  s.count = count;
  s.friends = friends ? 1 : 0;
  return s;
}

// Merges rows in chunks of at most 101, as reads bring them.
void Merge(GAMESTEAM_CRanking& r, const std::vector<leaderboard::RankingRow>& rows,
           const RankingReadSummary& s) {
  // For example, 451 rows go in as 101, 101, 101, 101 and 47, assuming kDownloadedEntriesMax is
  // 101 as the comment above says.
  for (size_t i = 0; i < rows.size(); i += kDownloadedEntriesMax)
    r.AddFetchedRows(rows.data() + i,
                     static_cast<int>(std::min<size_t>(kDownloadedEntriesMax, rows.size() - i)), s);
}

// With nothing cached, each planned read is 30 rows; it begins at 491 for cursor 500 and at 1 both
// for cursor 5 and for the lowest int32 cursor.
TEST(RankingRowCache, PlannedReads) {
  struct Case {
    const char* what;
    int first, last;  // cached positions (last < first: none)
    int32_t total, cursor;
    bool read;
    RankingRange range;
  } const cases[] = {
      {"no row at 5", 0, -1, 1000, 5, true, {1, 30}},
      {"no row at 500", 0, -1, 1000, 500, true, {491, 30}},
      {"no row at the lowest position", 0, -1, 1000, std::numeric_limits<int32_t>::min(), true, {1, 30}},
      {"0..30 of 1000, cursor 25: after", 0, 30, 1000, 25, true, {31, 30}},
      {"the whole board cached", 0, 30, 31, 25, false, {}},
      {"an empty board", 0, 30, 0, 25, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GAMESTEAM_CRanking r;
    r.SelectBoard(2);
    // The "none cached" cases merge nothing; the others cache positions 0..30, and their totals
    // decide whether a read is still due.
    if (c.last >= c.first) Merge(r, Rows(c.first, c.last), Summary(2, static_cast<uint32_t>(c.total)));
    RankingRange out;
    // PlanRequest returns whether a read is due; the range it fills is only checked when it
    // returns true.
    EXPECT_EQ(r.PlanRequest(out, c.cursor, 2), c.read);
    if (c.read) {
      EXPECT_EQ(out.firstRank, c.range.firstRank);
      EXPECT_EQ(out.count, c.range.count);
    }
  }
}

// In these cases, 20 cached rows on each side of the cursor need no read, while 5 to 11 rows on a
// side that does not reach the board's edge bring a 30-row read on that side; a side that reaches
// position 0 or total - 1 never asks for more.
TEST(RankingRowCache, FindWindowTable) {
  struct Case {
    const char* what;
    int first, last;
    int32_t total, cursor;
    bool read;
    RankingRange range;
  } const cases[] = {
      {"both sides at the edge", 0, 40, 41, 20, false, {}},
      {"open, open, more below: after", 100, 130, 1000, 125, true, {131, 30}},
      {"open, open, more above: before", 100, 130, 1000, 105, true, {71, 30}},
      {"open, open, 20 each way: none", 100, 140, 1000, 120, false, {}},
      {"low edge, open, more below: after", 0, 30, 1000, 20, true, {31, 30}},
      {"low edge, open, more above: none", 0, 30, 1000, 5, false, {}},
      {"open, high edge, more above: before", 969, 999, 1000, 980, true, {940, 30}},
      {"open, high edge, more below: none", 969, 999, 1000, 995, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GAMESTEAM_CRanking r;
    Merge(r, Rows(c.first, c.last), Summary(2, static_cast<uint32_t>(c.total)));
    RankingRange out;
    EXPECT_EQ(GAMESTEAM_CRanking::FindWindow(r.cache()->rows, c.total, c.cursor, out), c.read);
    if (c.read) {
      EXPECT_EQ(out.firstRank, c.range.firstRank);
      EXPECT_EQ(out.count, 30);
    }
  }
}

// 451 rows are cached and trimming keeps the positions cursor - 100 to cursor + 100, cut at 0.
// Cursor 99 keeps 0..199, only 200 rows, because the upper bound does not move up to make up for
// the cut.
TEST(RankingRowCache, TrimBounds) {
  struct Case {
    int32_t cursor, firstKept, lastKept;
  } const cases[] = {{99, 0, 199}, {100, 0, 200}, {101, 1, 201}, {300, 200, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    GAMESTEAM_CRanking r;
    r.SelectBoard(2);
    Merge(r, Rows(0, 450), Summary(2, 1000));
    r.TrimRows(c.cursor, 2);
    const auto& rows = r.cache()->rows;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().position, c.firstKept);
    EXPECT_EQ(rows.back().position, c.lastKept);
    EXPECT_EQ(rows.size(), static_cast<size_t>(c.lastKept - c.firstKept + 1));
  }
  // A friends key or another board is not trimmed.
  GAMESTEAM_CRanking r;
  r.SelectBoard(2);
  Merge(r, Rows(0, 300), Summary(2, 1000));
  // Key 3 is another board, and the friends key differs from the cached key for board 2, so
  // neither trim removes a row and all 301 remain.
  r.TrimRows(0, 3);
  r.TrimRows(0, 2 | kBoardKeyFriends);
  EXPECT_EQ(r.cache()->rows.size(), 301u);
}

// The row at position 10 gets three columns and a score and is swapped to index 5; the cache still
// comes out sorted by position, and the second identical merge keeps 11 rows.
TEST(RankingRowCache, MergesKeysAndValues) {
  GAMESTEAM_CRanking r;
  std::vector<leaderboard::RankingRow> rows = Rows(10, 20);
  rows[0].columns[0].tag = RankingValue::kInt;
  rows[0].columns[0].value.i = 7;
  rows[0].columns[1].tag = RankingValue::kDouble;
  rows[0].columns[1].value.d = 41.9;
  rows[0].columns[2].tag = RankingValue::kFloat;
  rows[0].columns[2].value.f = -3.5f;
  rows[0].score.tag = RankingValue::kInt;
  rows[0].score.value.i = -5;
  std::swap(rows[0], rows[5]);  // out of order
  r.SelectBoard(2);
  Merge(r, rows, Summary(2, 500));
  Merge(r, rows, Summary(2, 500));  // twice: nothing added
  const auto& cached = r.cache()->rows;
  ASSERT_EQ(cached.size(), 11u);
  EXPECT_EQ(cached[0].globalRank, 11);
  EXPECT_EQ(cached[0].position, 10);
  // Board 2 maps column 1, column 2 and column 0 to value1..value3, converting each through ToInt,
  // so 41.9 gives 41 and -3.5f gives -3.
  EXPECT_EQ(cached[0].value1, 41);  // board 2: column 1, column 2, column 0
  EXPECT_EQ(cached[0].value2, -3);
  EXPECT_EQ(cached[0].value3, 7);
  EXPECT_EQ(cached[0].score, -5);
  EXPECT_EQ(r.GetEntryCount(2), 500);
  // An uncached key counts -1, and a row not found comes back with globalRank 0.
  EXPECT_EQ(r.GetEntryCount(3), -1);
  EXPECT_EQ(r.FindRowByPosition(15, 2).globalRank, 16);
  EXPECT_EQ(r.FindRowByPosition(15, 3).globalRank, 0);
  RankingCacheRow named;
  std::strcpy(named.name, "U12");
  // U12 is the third cached row (positions 10, 11, 12), and ownPosition comes out 3.
  r.LocateRowByName(named);
  EXPECT_EQ(r.cache()->ownPosition, 3);

  // A friends list is read once per key; its positions count from 0 in rank order.
  RankingRange out;
  const BoardKey friends = 2 | kBoardKeyFriends;
  // A friends key not yet cached asks for a read. Selecting it drops the cached key, so it still
  // asks for a read and board 2 now counts -1.
  EXPECT_TRUE(r.PlanRequest(out, 0, friends));
  r.SelectBoard(friends);
  EXPECT_TRUE(r.PlanRequest(out, 0, friends));
  EXPECT_EQ(r.GetEntryCount(2), -1);            // the cached key was invalidated
  // Once the friends rows are merged, no further read is planned for that key even at the same
  // cursor, and positions run 0..2 although the rows carry ranks 41 to 43.
  Merge(r, Rows(40, 42), Summary(2, 3, true));  // another key: the old rows go
  EXPECT_FALSE(r.PlanRequest(out, 0, friends));
  ASSERT_EQ(cached.size(), 3u);
  EXPECT_EQ(cached[2].position, 2);
  EXPECT_EQ(r.GetEntryCount(friends), 3);
  // A summary with its reserved word set changes nothing.
  RankingReadSummary odd = Summary(5, 9);
  // A summary whose reserved word is non-zero is dropped, so the friends count stays 3.
  odd.reserved = 1;
  r.AddFetchedRows(Rows(0, 0).data(), 1, odd);
  EXPECT_EQ(r.GetEntryCount(friends), 3);
}

// Ranks -5, 0 and the int32 minimum are dropped, and each kept row's position is its rank minus
// one, so rank 3 sits at position 2 ahead of rank int32 max at max - 1.
TEST(RankingRowCache, RanksBelowOneAreNotCached) {
  GAMESTEAM_CRanking r;
  std::vector<leaderboard::RankingRow> rows = Rows(0, 4);
  const int32_t ranks[] = {-5, 0, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                           3};
  for (size_t i = 0; i < rows.size(); ++i) rows[i].globalRank = ranks[i];
  r.SelectBoard(2);
  Merge(r, rows, Summary(2, 1000));
  const auto& cached = r.cache()->rows;
  ASSERT_EQ(cached.size(), 2u);
  EXPECT_EQ(cached[0].globalRank, 3);
  EXPECT_EQ(cached[0].position, 2);
  EXPECT_EQ(cached[1].position, std::numeric_limits<int32_t>::max() - 1);
}

// CopyRowName fills a 32-byte buffer with at most 31 bytes of name and never splits the two-byte
// character; a lone lead byte inside the limit is kept as it is.
TEST(RankingRowCache, NamesCutOnCharacterBoundaries) {
  struct Case {
    const char* what;
    std::string name;
    std::string kept;
  } const cases[] = {
      {"31 single bytes", std::string(40, 'a'), std::string(31, 'a')},
      {"a double-byte character across byte 31", std::string(30, 'a') + "\x82\xA0", std::string(30, 'a')},
      {"one that ends at byte 31", std::string(29, 'a') + "\x82\xA0" + "b",
       std::string(29, 'a') + "\x82\xA0"},
      {"a lone lead byte at the end", "ab\x82", "ab\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char out[32];
    // Filling with 'x' first shows that every byte after the kept name is written as zero, not
    // just a single terminator.
    std::memset(out, 'x', sizeof out);
    CopyRowName(out, c.name.c_str(), c.name.size() + 1);
    EXPECT_EQ(std::string(out), c.kept);
    for (size_t i = c.kept.size(); i < sizeof out; ++i) EXPECT_EQ(out[i], 0) << i;
  }
}

// Scores fall as i rises, so every one of the 1000 entries has a different score.
int32_t Score(int i) { return 100000 - i; }

// Each frame settles the world, steps the leaderboards, merges any finished read with FetchRows,
// and stops once the cursor's row is cached. Otherwise it trims around the cursor, and if the
// reader is idle and a read is due, it requests the planned range.
TEST(RankingRowCache, PagesAThousandEntryBoard) {
  StorageWorld w;
  const int a = w.add("Alice");
  w.world().setServerTime(leaderboard_fixture::kJan7);
  const vt::lobby::BoardHandle board = w.world().findBoard("RANK_MATCH_POINT");
  for (int i = 0; i < 1000; ++i)
    w.world().store().putEntry(board,
                               {vt::lobby::MakeId(vt::lobby::IdKind::User, 500 + static_cast<uint64_t>(i)),
                                Score(i),
                                {},
                                0,
                                w.world().store().nextSeq()});
  w.enter(a);
  GAMESTEAM_CRanking& r = *GetRanking();
  int reads = 0;
  // The cursor walks down 300 rows then jumps to 900; each time the row under it comes within a
  // few frames, a read brings at most 31 rows and at most 201 positions stay.
  std::vector<int> cursors;
  for (int p = 0; p <= 300; p += 3) cursors.push_back(p);
  cursors.push_back(900);
  for (int cursor : cursors) {
    SCOPED_TRACE(cursor);
    int frames = 0;
    for (; frames < 50; ++frames) {
      w.settle(a);
      StepLeaderboards();
      const size_t before = r.cache() != nullptr ? r.cache()->rows.size() : 0;
      r.FetchRows();
      // One fetch adds at most one read's rows, 31 here.
      EXPECT_LE(r.cache()->rows.size() - before, 31u);
      if (r.FindRowByPosition(cursor, kBoardRankMatch).globalRank == cursor + 1) break;
      r.TrimRows(cursor, kBoardRankMatch);
      RankingRange range;
      if (!GetRankingReader()->IsBusy() && r.PlanRequest(range, cursor, kBoardRankMatch)) {
        RankingReadRequest req;
        req.firstRank = static_cast<uint32_t>(range.firstRank);
        req.count = static_cast<uint32_t>(range.count);
        ASSERT_EQ(r.RequestRows(kBoardRankMatch, req), 0);
        ++reads;
      }
      w.frame();
    }
    ASSERT_LT(frames, 50);
    // A trim keeps at most 201 positions, and one fetch can add 31 more on top of those.
    EXPECT_LE(r.cache()->rows.size(), 201u + 31u);
    EXPECT_EQ(r.GetEntryCount(kBoardRankMatch), 1000);
  }
  EXPECT_LE(reads, 16);  // about 300 rows 30 at a time, and the jump
  EXPECT_EQ(r.cache()->flags & kCacheReadFailed, 0u);
}

// Board 50 has no board behind it, so each read fails. The ignore flag is set after the request
// and before the reply is fetched, and with it set the failure flag stays clear.
TEST(RankingRowCache, FailedReadsSetTheFlagUnlessIgnored) {
  StorageWorld w;
  const int a = w.add("Alice");
  w.world().setServerTime(leaderboard_fixture::kJan7);
  w.enter(a);
  GAMESTEAM_CRanking& r = *GetRanking();
  auto failOnce = [&](bool ignore) {
    ASSERT_EQ(r.RequestRows(50, {1, 30, {}, 0, 0}), 0);  // a row without a board: the read fails
    if (ignore) r.EnsureCache().flags |= kCacheIgnoreFailures;
    w.pollUntil(a, [&] {
      StepLeaderboards();
      return GetRankingReader()->IsBusy() ? -100 : 0;
    });
    r.FetchRows();
  };
  failOnce(true);
  EXPECT_EQ(r.cache()->flags & kCacheReadFailed, 0u);
  failOnce(false);
  EXPECT_NE(r.cache()->flags & kCacheReadFailed, 0u);
  // A busy reader: -100, nothing but the requested key changes.
  ASSERT_EQ(r.RequestRows(kBoardRankMatch, {1, 30, {}, 0, 0}), 0);
  // A second request while the first is pending returns -100, yet requestedKey already names the
  // newer board.
  EXPECT_EQ(r.RequestRows(kBoardArcadeScore, {1, 30, {}, 0, 0}), -100);
  EXPECT_EQ(r.cache()->requestedKey, kBoardArcadeScore);
}

}  // namespace
}  // namespace ranking_row_cache_test
