// Two members of a test world, Alice and Bob, with the test boards on the service and in their
// board tables, uploading and reading through the game's own frame loop (the networker's receive
// steps the reader and the writer): the fixture of the leaderboard and replay transfer tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "leaderboard_fixture.h"
#include "online/leaderboard.h"
#include "peers.h"

namespace board_peers {

using leaderboard_fixture::InstallTestRows;
using leaderboard_fixture::kJan7;
using leaderboard_fixture::kTestBoardNames;
using online_peers::Peers;
using vt::online::test::World;

struct Own {
  int rank = 0;
  int score = 0;
};

class BoardPeers {
 public:
  explicit BoardPeers(World& world) : world_(world), peers_(world) {
    a = peers_.add({.name = "Alice", .country = "JP"});
    b = peers_.add({.name = "Bob", .country = "JP"});
    world.setServerTime(kJan7);
    for (const char* name : kTestBoardNames) EXPECT_NE(world.addBoard(name), 0u) << name;
    for (int m : {a, b}) {
      peers_.enter(m);
      InstallTestRows(*GetLeaderboardState());
    }
  }

  // Upload and Poll every frame, as the after-match sequence does: the last answer.
  int upload(int m, const ScoreUploadRequest& r) {
    peers_.enter(m);
    if (const int refused = GetRankingWriter()->Upload(&r); refused != 0) return refused;
    return pollUntil(m, [] { return GetRankingWriter()->Poll(); });
  }
  // A frame, then `poll` in member m's context, until it stops answering -100: its last answer
  // (-100 when `maxFrames` passed).
  int pollUntil(int m, const std::function<int()>& poll, int maxFrames = 900) {
    for (int f = 0; f < maxFrames; ++f) {
      peers_.frame();
      peers_.enter(m);
      if (const int p = poll(); p != -100) return p;
    }
    return -100;
  }
  // A read to its end: Fetch's answer and up to 101 rows.
  int read(int m, uint32_t board, const RankingReadRequest& request,
           std::vector<leaderboard::RankingRow>& rows, RankingReadSummary& summary) {
    peers_.enter(m);
    if (const int r = GetRankingReader()->Request(&board, request); r != 0) return r;
    for (int f = 0; f < 900; ++f) {
      peers_.frame();
      peers_.enter(m);
      if (!GetRankingReader()->IsBusy()) break;
    }
    rows.assign(kDownloadedEntriesMax, leaderboard::RankingRow{});
    return GetRankingReader()->Fetch(rows.data(), kDownloadedEntriesMax, &summary);
  }
  Own own(int m, uint32_t board) {
    std::vector<leaderboard::RankingRow> rows;
    RankingReadSummary summary;
    EXPECT_EQ(read(m, board, {0, 0, {}, 0, kReadAroundUser}, rows, summary), 0);
    return {rows[0].globalRank, rows[0].score.ToInt()};
  }
  void setTime(uint32_t t) { world_.setServerTime(t); }
  Peers& peers() { return peers_; }

  int a = 0, b = 0;

 private:
  World& world_;
  Peers peers_;
};

}  // namespace board_peers
