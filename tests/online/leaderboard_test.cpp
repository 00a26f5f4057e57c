// Leaderboards on a simulated world: reads of a range, around the user and of friends, uploads
// with their methods and ranks, the score cache file of paired and accumulating boards across
// week and month boundaries, and what untrusted entries and requests cannot do.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "lobby/boards.h"
#include "online/leaderboard.h"
#include "online/leaderboard_ranking.h"
#include "leaderboard_fixture.h"
#include "online/net_ctrl.h"
#include "storage_world.h"

namespace leaderboard_test {
namespace {

using storage_world::StorageWorld;
using vt::lobby::IdKind;
using vt::lobby::MakeId;
using vt::lobby::StoredEntry;

using namespace leaderboard_fixture;

struct Boards {
  StorageWorld w;
  int a;
  Boards() : a(w.add("Alice")) {
    w.world().setServerTime(kJan7);
    for (const char* name : kTestBoardNames) w.world().addBoard(name);
    w.enter(a);
    InstallTestRows(*GetLeaderboardState());
  }
  // Stored entries on a board for scripted users: scores[i] for user i.
  void fill(const char* board, int users, int32_t (*score)(int)) {
    const vt::lobby::BoardHandle h = w.world().findBoard(board);
    for (int i = 0; i < users; ++i) {
      vt::online::sim::UserOptions o;
      o.name = "P" + std::to_string(i);
      vt::online::sim::SimPlatform& u = w.world().addUser(o);
      w.world().store().putEntry(h, StoredEntry{u.id(), score(i), {i, 0, 0, 0, 2 * i}, 0, w.world().store().nextSeq()});
    }
  }
  // Uploads and polls until done: the poll's answer.
  int upload(const ScoreUploadRequest& r) {
    w.enter(a);
    if (int refused = GetRankingWriter()->Upload(&r); refused != 0) return refused;
    return w.pollUntil(a, [] {
      StepLeaderboards();
      return GetRankingWriter()->Poll();
    }, 5000);
  }
  int read(uint32_t board, RankingReadRequest request) {
    w.enter(a);
    if (int r = GetRankingReader()->Request(&board, request); r != 0) return r;
    return w.pollUntil(a, [] {
      StepLeaderboards();
      return GetRankingReader()->IsBusy() ? -100 : 0;
    }, 5000);
  }
  std::optional<StoredEntry> entry(const char* board) {
    return w.world().store().entry(w.world().findBoard(board), w.user(a).id());
  }
  // The stored cache file's row of a board.
  int64_t cacheRow(uint32_t board) {
    const auto file = w.file(a, kScoreCacheFileName);
    if (!file || file->size() != kScoreCacheBytes) return -1;
    ScoreCacheImage image;
    image.Decode(*file);
    return image.rows[board].score;
  }
};

TEST(LeaderboardTime, WeekAndMonthParity) {
  struct Case {
    uint32_t t;
    int week, month;
  } const cases[] = {
      {kWeekEpoch - 1, 0, 1},          // before the epoch: no week (March: month parity 1)
      {kWeekEpoch, 2, 1},              // week 0
      {kWeekEpoch + 604799, 2, 1},     // its last second
      {kWeekEpoch + 604800, 1, 1},     // week 1
      {kJan7, 2, 1},                   // January: 1
      {kFeb4, 2, 2},                   // February: 2
      {1767225599, 1, 2},              // 2025-12-31 23:59:59: December
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(WeekParity(c.t), c.week);
    EXPECT_EQ(MonthParity(c.t), c.month);
  }
}

TEST(LeaderboardTime, MonthAndWeekChanged) {
  struct Case {
    uint32_t a, b;
    int month, week;
  } const cases[] = {
      {1767225599, 1767225600, 1, 0},  // across the year end, the same week
      {kJan7, kJan7 + 86400 * 20, 0, 1},
      {kJan7, kJan14, 0, 1},               // the next week
      {kJan7, kJan7 + 604800 * 2, 0, 1},   // same parity, two weeks on
      {kJan7, kJan7 + 3600, 0, 0},
      {1736208000, kJan7, 1, 1},           // 2025-01-07: the same month a year before
      {0, kJan7, 1, 1},                    // a fresh cache's reset times
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(MonthChanged(c.a, c.b), c.month);
    EXPECT_EQ(WeekChanged(c.a, c.b), c.week);
  }
}

TEST(LeaderboardTime, NameByParity) {
  const LeaderboardBoard monthly{1, "M1", 0, "M2", kBoardMonthlyPair, 0};
  const LeaderboardBoard weekly{2, "W1", 0, "W2", kBoardWeeklyPair, 0};
  const LeaderboardBoard plain{3, "P", 0, "Q", kBoardNoAccumulation, 0};
  EXPECT_STREQ(SelectBoardName(monthly, kJan7), "M1");
  EXPECT_STREQ(SelectBoardName(monthly, kFeb4), "M2");
  EXPECT_STREQ(SelectBoardName(weekly, kJan7), "W2");
  EXPECT_STREQ(SelectBoardName(weekly, kJan14), "W1");
  EXPECT_STREQ(SelectBoardName(plain, kFeb4), "P");
}

int32_t Descending(int i) { return 10000 - i; }

TEST(LeaderboardReader, RangeAroundUserAndFriends) {
  Boards b;
  b.fill("RANK_MATCH_POINT", 40, Descending);
  std::vector<leaderboard::RankingRow> rows(101);
  RankingReadSummary sum;
  // A range from 1 of count 30: ranks 1 to 31, names and columns from the entries.
  ASSERT_EQ(b.read(kBoardRankMatch, {1, 30, {}, 0, 0}), 0);
  ASSERT_EQ(GetRankingReader()->Fetch(rows.data(), 101, &sum), 0);
  int filled = 0;
  while (filled < 101 && rows[static_cast<size_t>(filled)].globalRank != 0) ++filled;
  EXPECT_EQ(filled, 31);
  EXPECT_EQ(rows[30].globalRank, 31);
  EXPECT_STREQ(rows[30].name, "P30");
  EXPECT_EQ(rows[30].score.ToInt(), 10000 - 30);
  EXPECT_EQ(rows[30].columns[0].ToInt(), 30);
  EXPECT_EQ(rows[30].columns[2].ToInt(), 60);
  EXPECT_EQ(rows[30].columns[3].tag, RankingValue::kInt2);
  EXPECT_EQ(sum.count, 40u);
  EXPECT_EQ(sum.board, kBoardRankMatch);
  EXPECT_EQ(sum.friends, 0u);

  // Around the user: only the own row, with the own rank.
  b.w.world().store().putEntry(b.w.world().findBoard("RANK_MATCH_POINT"),
                               StoredEntry{b.w.user(b.a).id(), 9990, {}, 0, b.w.world().store().nextSeq()});
  ASSERT_EQ(b.read(kBoardRankMatch, {0, 0, {}, 0, kReadAroundUser}), 0);
  ASSERT_EQ(GetRankingReader()->Fetch(rows.data(), 101, &sum), 0);
  EXPECT_EQ(rows[0].userId, b.w.user(b.a).id());
  EXPECT_EQ(rows[0].globalRank, 12);  // below ten better scores and the earlier holder of 9990
  EXPECT_EQ(rows[1].globalRank, 0);
  EXPECT_EQ(sum.ownRank, 12u);
  EXPECT_EQ(sum.count, 41u);

  // Friends in rank order, with their persona names.
  const int c = b.w.add("Carol");
  b.w.world().makeFriends(b.w.user(b.a), b.w.user(c));
  b.w.world().store().putEntry(b.w.world().findBoard("RANK_MATCH_POINT"),
                               StoredEntry{b.w.user(c).id(), 20000, {}, 0, b.w.world().store().nextSeq()});
  ASSERT_EQ(b.read(kBoardRankMatch, {0, 0, {}, 0, kReadFriends}), 0);
  ASSERT_EQ(GetRankingReader()->Fetch(rows.data(), 101, &sum), 0);
  EXPECT_EQ(sum.count, 2u);
  EXPECT_EQ(sum.friends, 1u);
  EXPECT_STREQ(rows[0].name, "Carol");
  EXPECT_EQ(rows[0].globalRank, 1);
  EXPECT_STREQ(rows[1].name, "Alice");
  EXPECT_EQ(rows[2].globalRank, 0);
}

TEST(LeaderboardUpload, MethodsRanksAndCachedRank) {
  Boards b;
  b.fill("RANK_MATCH_POINT", 5, Descending);
  GAMESTEAM_CRanking& ranking = *GetRanking();
  NetCtrl& ctrl = *GetNetCtrl();
  ctrl.session.local = &ctrl.session.peers[0];
  ScoreUploadRequest r;
  // Not the local peer: nothing built.
  EXPECT_EQ(ranking.MakeRankMatchUpload({}, &r, &ctrl.session.peers[1]), nullptr);
  EXPECT_EQ(ranking.MakeRankMatchUploadSet({}, &r, nullptr), nullptr);

  // Before any upload the cached rank is 0.
  ASSERT_EQ(b.read(kBoardRankMatch, {0, 0, {}, 0, kReadCachedRank}), 0);
  RankingReadSummary sum;
  EXPECT_EQ(GetRankingReader()->Fetch(nullptr, 0, &sum), 0);
  EXPECT_EQ(sum.cachedRank, 0u);

  RankScoreInput in;
  in.points = 9998;  // after the earlier holder of 9998: fourth
  in.counter = 7;
  in.character = 3;
  in.winRate = 55;
  ASSERT_NE(ranking.MakeRankMatchUpload(in, &r, ctrl.session.local), nullptr);
  ASSERT_EQ(b.upload(r), 0);
  auto e = b.entry("RANK_MATCH_POINT");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->score, 9998);
  ASSERT_EQ(e->details.size(), 16u);
  EXPECT_EQ(e->details[0], 7);
  EXPECT_EQ(e->details[2], 3);
  EXPECT_EQ(e->details[4], 55);
  EXPECT_EQ(GetLeaderboardState()->boards[kBoardRankMatch].lastRank, 4);
  ASSERT_EQ(b.read(kBoardRankMatch, {0, 0, {}, 0, kReadCachedRank}), 0);
  EXPECT_EQ(GetRankingReader()->Fetch(nullptr, 0, &sum), 0);
  EXPECT_EQ(sum.cachedRank, 4u);

  // Force update takes a lower score; keep best does not.
  in.points = 10;
  ASSERT_EQ(b.upload(*ranking.MakeRankMatchUpload(in, &r, ctrl.session.local)), 0);
  EXPECT_EQ(b.entry("RANK_MATCH_POINT")->score, 10);
  EXPECT_EQ(GetLeaderboardState()->boards[kBoardRankMatch].lastRank, 6);
  ASSERT_EQ(b.upload(*ranking.MakeArcadeScoreUpload(&r, 900, 4)), 0);
  ASSERT_EQ(b.upload(*ranking.MakeArcadeScoreUpload(&r, 500, 5)), 0);
  e = b.entry("ARCADE_SCORE_POINT");
  EXPECT_EQ(e->score, 900);
  EXPECT_EQ(e->details[0], 4);

  // The set: 3 entries, 4 with a best value.
  in.bestValue = 0;
  EXPECT_EQ(ranking.MakeRankMatchUploadSet(in, &r, ctrl.session.local)->count, 3u);
  in.bestValue = 12;
  ranking.MakeRankMatchUploadSet(in, &r, ctrl.session.local);
  ASSERT_EQ(r.count, 4u);
  EXPECT_EQ(r.boards[2].board, kBoardPerCharacterPoints + 3);
  EXPECT_EQ(r.boards[3].board, kBoardCharacterScore + 3);
  EXPECT_EQ(r.entries[3].score, 12);
  EXPECT_EQ(r.entries[3].overwrite[2], 1u);
  ctrl.session.local = nullptr;
}

TEST(LeaderboardUpload, BuiltInBoardsNeverTouchTheCacheFile) {
  Boards b;
  const ScoreUploadRequest r = Entries({{kBoardArcadeScore, 5}, {kBoardRankMatch, 6}});
  ASSERT_EQ(GetRankingWriter()->Upload(&r), 0);
  EXPECT_EQ(GetRankingWriter()->state(), 9);
  EXPECT_EQ(b.w.pollUntil(b.a, [] {
    StepLeaderboards();
    return GetRankingWriter()->Poll();
  }), 0);
  EXPECT_FALSE(b.w.file(b.a, kScoreCacheFileName));
}

TEST(LeaderboardUpload, AccumulatesAcrossWeekAndMonth) {
  Boards b;
  ASSERT_EQ(b.upload(Entries({{kAccBoard, 7}, {kWeekBoard, 7}, {kMonthBoard, 7}})), 0);
  ASSERT_EQ(b.upload(Entries({{kAccBoard, 5}, {kWeekBoard, 5}, {kMonthBoard, 5}})), 0);
  EXPECT_EQ(b.cacheRow(kAccBoard), 12);
  EXPECT_EQ(b.entry("ACC")->score, 12);
  EXPECT_EQ(b.entry("WEEK_EVEN")->score, 12);
  EXPECT_EQ(b.entry("MONTH_ODD")->score, 12);
  // A week later the weekly rows start again; the month goes on.
  b.w.world().setServerTime(kJan14);
  ASSERT_EQ(b.upload(Entries({{kAccBoard, 5}, {kWeekBoard, 5}, {kMonthBoard, 5}})), 0);
  EXPECT_EQ(b.cacheRow(kWeekBoard), 5);
  EXPECT_EQ(b.entry("WEEK_ODD")->score, 5);
  EXPECT_EQ(b.cacheRow(kMonthBoard), 17);
  EXPECT_EQ(b.cacheRow(kAccBoard), 17);
  // The next month: the monthly rows start again, on the other name.
  b.w.world().setServerTime(kFeb4);
  ASSERT_EQ(b.upload(Entries({{kAccBoard, 5}, {kMonthBoard, 5}})), 0);
  EXPECT_EQ(b.cacheRow(kMonthBoard), 5);
  EXPECT_EQ(b.entry("MONTH_EVEN")->score, 5);
  EXPECT_EQ(b.entry("MONTH_ODD")->score, 17);
  EXPECT_EQ(b.cacheRow(kAccBoard), 22);
  EXPECT_NE(GetLeaderboardState()->attachBoard, 0u);  // the monthly pair is the attach board
}

TEST(LeaderboardUpload, CacheFilesOfAnyShape) {
  std::mt19937 random(5);
  std::vector<uint8_t> noise(kScoreCacheBytes);
  for (uint8_t& x : noise) x = static_cast<uint8_t>(random());
  ScoreCacheImage held;
  held.monthlyReset = held.weeklyReset = kJan7;
  held.rows[kAccBoard].score = 50;
  std::vector<uint8_t> whole(kScoreCacheBytes);
  held.Encode(std::span<uint8_t, kScoreCacheBytes>(whole.data(), kScoreCacheBytes));
  ScoreCacheImage high;
  high.monthlyReset = high.weeklyReset = kJan7;
  high.rows[kAccBoard].score = int64_t{std::numeric_limits<int32_t>::max()} - 2;
  std::vector<uint8_t> highBytes(kScoreCacheBytes);
  high.Encode(std::span<uint8_t, kScoreCacheBytes>(highBytes.data(), kScoreCacheBytes));
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int64_t cached;   // -2: whatever the noise adds up to
    int32_t stored;
  } const cases[] = {
      {"empty file", {}, 5, 5},
      {"100 bytes", std::vector<uint8_t>(100, 0x7F), 5, 5},
      {"20000 bytes", std::vector<uint8_t>(20000, 0x7F), 5, 5},
      {"a whole file", whole, 55, 55},
      {"a total past int32 goes up saturated", highBytes, int64_t{std::numeric_limits<int32_t>::max()} + 3,
       std::numeric_limits<int32_t>::max()},
      {"noise", noise, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boards b;
    b.w.putFile(b.a, kScoreCacheFileName, c.file);
    EXPECT_EQ(b.upload(Entries({{kAccBoard, 5}})), 0);
    EXPECT_EQ(b.w.file(b.a, kScoreCacheFileName)->size(), kScoreCacheBytes);  // rewritten whole
    if (c.cached != -2) {
      EXPECT_EQ(b.cacheRow(kAccBoard), c.cached);
      EXPECT_EQ(b.entry("ACC")->score, c.stored);
    }
    // The next upload adds to what the last one wrote.
    const int64_t before = b.cacheRow(kAccBoard);
    EXPECT_EQ(b.upload(Entries({{kAccBoard, 1}})), 0);
    if (before < std::numeric_limits<int64_t>::max()) {
      EXPECT_EQ(b.cacheRow(kAccBoard), before + 1);
    }
  }
}

TEST(LeaderboardUpload, BadRequestsAndBoards) {
  Boards b;
  QZSTEAM_CRankingWriter& writer = *GetRankingWriter();
  ScoreUploadRequest r = Entries({{kBoardArcadeScore, 1}});
  for (uint32_t count : {0u, 17u, 0xFFFFFFFFu}) {
    r.count = count;
    EXPECT_EQ(writer.Upload(&r), 100) << count;
    EXPECT_FALSE(writer.IsBusy());
  }
  EXPECT_EQ(writer.Upload(nullptr), 0);
  // A board past the table and a row without a name fail their entries; the others go up.
  EXPECT_EQ(b.upload(Entries({{kBoardArcadeScore, 11}, {120, 3}, {50, 4}, {0xFFFFFFFF, 5}})), 100);
  EXPECT_EQ(b.entry("ARCADE_SCORE_POINT")->score, 11);
  EXPECT_EQ(GetLeaderboardState()->boards[kBoardArcadeScore].lastRank, 1);
  ScoreUploadRequest big;
  EXPECT_EQ(b.upload(*GetRanking()->MakeCharacterScoreUpload(&big, 9, 200)), 100);
  // Reads of such boards fail or refuse.
  uint32_t board = 200;
  EXPECT_EQ(GetRankingReader()->Request(&board, {1, 30, {}, 0, 0}), 100);
  EXPECT_EQ(GetRankingReader()->Request(nullptr, {}), 0);
  EXPECT_EQ(b.read(50, {1, 30, {}, 0, 0}), 0);
  std::vector<leaderboard::RankingRow> rows(101);
  EXPECT_EQ(GetRankingReader()->Fetch(rows.data(), 101, nullptr), 100);
  // Before the week epoch nothing is read or uploaded, built-in boards included.
  b.w.world().setServerTime(kWeekEpoch - 1);
  board = kBoardRankMatch;
  EXPECT_EQ(GetRankingReader()->Request(&board, {1, 30, {}, 0, 0}), 100);
  EXPECT_EQ(b.upload(Entries({{kBoardArcadeScore, 99}})), 100);
  EXPECT_EQ(b.entry("ARCADE_SCORE_POINT")->score, 11);
}

TEST(LeaderboardUpload, ALostAnswerFailsWithinTheCounter) {
  Boards b;
  b.w.world().neverComplete(b.w.user(b.a), 1);
  const int before = b.w.frames();
  EXPECT_EQ(b.upload(Entries({{kBoardArcadeScore, 1}})), 100);
  EXPECT_LE(b.w.frames() - before, kLeaderboardOpFrames + 5);
  EXPECT_GE(b.w.frames() - before, kLeaderboardOpFrames - 5);
  // And the reader's.
  b.w.world().neverComplete(b.w.user(b.a), 1);
  EXPECT_EQ(b.read(kBoardArcadeScore, {1, 30, {}, 0, 0}), 0);
  std::vector<leaderboard::RankingRow> rows(101);
  EXPECT_EQ(GetRankingReader()->Fetch(rows.data(), 101, nullptr), 100);
  EXPECT_EQ(b.upload(Entries({{kBoardArcadeScore, 2}})), 0);  // nothing held after it
}

TEST(LeaderboardReader, UntrustedEntriesAreBounded) {
  Boards b;
  uint32_t board = kBoardRankMatch;
  QZSTEAM_CRankingReader& reader = *GetRankingReader();
  ASSERT_EQ(reader.Request(&board, {1, 200, {}, 0, 0}), 0);
  vt::online::ScoresDownloaded d;
  d.success = true;
  d.total = 1000;
  for (int i = 0; i < 150; ++i) {
    vt::online::BoardEntry e;
    e.user = i % 3 == 2 ? 0x7F000001 : MakeId(IdKind::User, 100 + static_cast<uint64_t>(i));
    e.rank = i + 1;
    e.score = i;
    e.details.assign(64, 0x11111111);
    e.personaName = std::string(300, 'n');
    d.entries.push_back(e);
  }
  reader.op().TakeEntries(d);
  EXPECT_EQ(reader.op().entryCount, kDownloadedEntriesMax);
  EXPECT_EQ(reader.op().entries[0].detailCount, kDetailWords);
  StepLeaderboards();
  std::vector<leaderboard::RankingRow> rows(150);
  RankingReadSummary sum;
  ASSERT_EQ(reader.Fetch(rows.data(), 150, &sum), 0);
  int written = 0;
  for (const leaderboard::RankingRow& r : rows) {
    if (r.globalRank == 0) break;
    ++written;
    EXPECT_TRUE(vt::lobby::isValid(r.userId, IdKind::User));
    EXPECT_EQ(strnlen(r.name, sizeof r.name), 255u);
  }
  EXPECT_EQ(written, 68);  // 101 looked at, every third not a user
}

}  // namespace
}  // namespace leaderboard_test
