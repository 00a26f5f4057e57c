// Leaderboards through the game's own frame loop (the networker's receive steps the reader and the
// writer) on both backends: a rank-match result goes up by force update and an arcade score by
// keep best, another member reads the range and its friends' rows, and accumulating test boards
// add 7 and 5 into 12 and start again at a week and then a month boundary set by the service's
// test clock.
#include <gtest/gtest.h>

#include "board_peers.h"
#include "online/leaderboard_ranking.h"
#include "online/net_ctrl.h"
#include "platform/online/service_backend.h"

namespace leaderboard_service_threadtest {

using namespace leaderboard_fixture;
using namespace online_peers;
using board_peers::BoardPeers;
using board_peers::Own;
using vt::online::test::ServiceBackend;
using vt::online::test::SimBackend;
using vt::online::test::World;

constexpr uint32_t kAcc = kAccBoard, kWeek = kWeekBoard, kMonth = kMonthBoard;

void UploadsAndReads(World& world) {
  BoardPeers w(world);
  // A's rank-match result, forced; then B's better one.
  for (const auto& [m, points] : {std::pair{w.a, 1500u}, std::pair{w.b, 1800u}}) {
    w.peers().enter(m);
    NetCtrl& ctrl = *GetNetCtrl();
    ctrl.session.local = &ctrl.session.peers[0];
    RankScoreInput in;
    in.points = points;
    in.counter = 4;
    in.character = 2;
    in.winRate = 75;
    ScoreUploadRequest r;
    ASSERT_NE(GetRanking()->MakeRankMatchUpload(in, &r, ctrl.session.local), nullptr);
    ctrl.session.local = nullptr;
    ASSERT_EQ(w.upload(m, r), 0);
  }
  w.peers().enter(w.a);
  EXPECT_EQ(GetLeaderboardState()->boards[kBoardRankMatch].lastRank, 1);  // first when it went up
  w.peers().enter(w.b);
  EXPECT_EQ(GetLeaderboardState()->boards[kBoardRankMatch].lastRank, 1);

  std::vector<leaderboard::RankingRow> rows;
  RankingReadSummary summary;
  ASSERT_EQ(w.read(w.a, kBoardRankMatch, {1, 30, {}, 0, 0}, rows, summary), 0);
  EXPECT_EQ(summary.count, 2u);
  EXPECT_STREQ(rows[0].name, "Bob");
  EXPECT_EQ(rows[0].score.ToInt(), 1800);
  EXPECT_STREQ(rows[1].name, "Alice");
  EXPECT_EQ(rows[1].columns[0].ToInt(), 4);  // counter, character, win rate
  EXPECT_EQ(rows[1].columns[1].ToInt(), 2);
  EXPECT_EQ(rows[1].columns[2].ToInt(), 75);
  EXPECT_EQ(rows[2].globalRank, 0);
  // A lower result is forced in.
  {
    w.peers().enter(w.b);
    NetCtrl& ctrl = *GetNetCtrl();
    ctrl.session.local = &ctrl.session.peers[0];
    RankScoreInput in;
    in.points = 100;
    ScoreUploadRequest r;
    GetRanking()->MakeRankMatchUpload(in, &r, ctrl.session.local);
    ctrl.session.local = nullptr;
    ASSERT_EQ(w.upload(w.b, r), 0);
    EXPECT_EQ(GetLeaderboardState()->boards[kBoardRankMatch].lastRank, 2);
  }
  EXPECT_EQ(w.own(w.a, kBoardRankMatch).rank, 1);
  // Keep best: a lower arcade score changes nothing.
  ScoreUploadRequest r;
  w.peers().enter(w.a);
  ASSERT_EQ(w.upload(w.a, *GetRanking()->MakeArcadeScoreUpload(&r, 900, 1)), 0);
  w.peers().enter(w.a);
  ASSERT_EQ(w.upload(w.a, *GetRanking()->MakeArcadeScoreUpload(&r, 500, 1)), 0);
  EXPECT_EQ(w.own(w.a, kBoardArcadeScore).score, 900);
  // Friends: nobody but A until they are friends.
  ASSERT_EQ(w.read(w.a, kBoardRankMatch, {0, 0, {}, 0, kReadFriends}, rows, summary), 0);
  EXPECT_EQ(summary.count, 1u);
  world.makeFriends(w.peers().platform(w.a), w.peers().platform(w.b));
  ASSERT_EQ(w.read(w.a, kBoardRankMatch, {0, 0, {}, 0, kReadFriends}, rows, summary), 0);
  ASSERT_EQ(summary.count, 2u);
  EXPECT_STREQ(rows[0].name, "Alice");
  EXPECT_STREQ(rows[1].name, "Bob");
}

void AccumulatesAcrossBoundaries(World& world) {
  BoardPeers w(world);
  ASSERT_EQ(w.upload(w.a, Entries({{kAcc, 7}, {kWeek, 7}, {kMonth, 7}})), 0);
  ASSERT_EQ(w.upload(w.a, Entries({{kAcc, 5}, {kWeek, 5}, {kMonth, 5}})), 0);
  EXPECT_EQ(w.own(w.a, kAcc).score, 12);
  EXPECT_EQ(w.own(w.a, kWeek).score, 12);  // this week's name
  EXPECT_EQ(w.own(w.a, kMonth).score, 12);
  // A week on: the weekly rows start again under the other name; the month goes on.
  w.setTime(kJan14);
  ASSERT_EQ(w.upload(w.a, Entries({{kAcc, 5}, {kWeek, 5}, {kMonth, 5}})), 0);
  EXPECT_EQ(w.own(w.a, kWeek).score, 5);
  EXPECT_EQ(w.own(w.a, kMonth).score, 17);
  // A month on: the monthly rows start again.
  w.setTime(kFeb4);
  ASSERT_EQ(w.upload(w.a, Entries({{kAcc, 5}, {kMonth, 5}})), 0);
  EXPECT_EQ(w.own(w.a, kMonth).score, 5);
  EXPECT_EQ(w.own(w.a, kAcc).score, 22);
  // B's cache is its own.
  ASSERT_EQ(w.upload(w.b, Entries({{kAcc, 3}})), 0);
  EXPECT_EQ(w.own(w.b, kAcc).score, 3);
}

TEST(LeaderboardsOnTheSimulatedWorld, UploadsAndReads) {
  SimBackend world({.seed = 3, .controlLatencyFrames = 2});
  UploadsAndReads(world);
}
TEST(LeaderboardsOnTheSimulatedWorld, AccumulatesAcrossBoundaries) {
  SimBackend world({.seed = 3, .controlLatencyFrames = 2});
  AccumulatesAcrossBoundaries(world);
}
TEST(LeaderboardsOnTheService, UploadsAndReads) {
  ServiceBackend world;
  UploadsAndReads(world);
}
TEST(LeaderboardsOnTheService, AccumulatesAcrossBoundaries) {
  ServiceBackend world;
  AccumulatesAcrossBoundaries(world);
}

}  // namespace leaderboard_service_threadtest
