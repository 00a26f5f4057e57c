// The ranking page service over the context's real row cache, installed by the online wiring: a
// simulated world's rank-match board of 1000 entries read page by page, the local user located
// on it, an empty board, a board never read and a failed read. (The leaderboard headers stay out:
// their row type shares its name with the snapshots' display row; the reader is stepped through
// the networker's seam, as in the game.)
#include "netmode/ranking_page_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/online_wiring.h"
#include "lobby/boards.h"
#include "netmode/menu_snapshots.h"
#include "online/online_seams.h"
#include "online/storage_world.h"
#include "scene/online_mode_manager.h"

namespace ranking_page_cache_test {
namespace {

using storage_world::StorageWorld;

constexpr int kOwnPosition = 420;
constexpr uint32_t kJan7 = 1767744000;  // a server time inside an ordinary week and month  // where the local user stands on the full board

// A world with one user, "Alice", whose rank-match board holds `others` entries of other users
// (scores 2 apart, best first) and, with `ranked`, hers between positions 419 and 420.
class PageWorld {
 public:
  PageWorld(int others, bool ranked) {
    alice_ = w_.add("Alice");
    w_.world().setServerTime(kJan7);
    const vt::lobby::BoardHandle board = w_.world().findBoard("RANK_MATCH_POINT");
    auto& store = w_.world().store();
    for (int i = 0; i < others; ++i)
      store.putEntry(board, {vt::lobby::MakeId(vt::lobby::IdKind::User, 500 + static_cast<uint64_t>(i)),
                             100000 - 2 * i, {}, 0, store.nextSeq()});
    if (ranked) store.putEntry(board, {w_.user(alice_).id(), 100000 - 2 * kOwnPosition + 1, {}, 0, store.nextSeq()});
    InstallOnlineWiring();
    SetOnlineModeManager(nullptr);
    GetRankingPageState() = RankingPageState{};
    w_.enter(alice_);
  }
  ~PageWorld() {
    SetRankingService(nullptr);
    GetRankingPageState() = RankingPageState{};
  }

  // Frames of the ranking screen (the reader stepped, the page service updated) until `done`
  // holds; false when `maxFrames` pass first.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 60) {
    for (int f = 0; f < maxFrames; ++f) {
      w_.settle(alice_);
      GetOnlineSeams().stepLeaderboards();
      UpdateRankingPage();
      if (done()) return true;
      w_.frame();
      w_.enter(alice_);
    }
    return false;
  }
  int32_t Status() const { return GetRankingPageState().status; }

 private:
  StorageWorld w_;
  int alice_ = 0;
};

std::string RowName(int position) {
  RankingDisplayRow row;
  return GetRankingRow(position, row) != 0 ? std::string(row.name) : std::string("(none)");
}

TEST(RankingPageService, TheWiringInstallsTheRowCachePages) {
  PageWorld world(0, false);
  EXPECT_EQ(&GetRankingService(), &GetRankingRowCachePages());
}

// A restart shows rows at once (2), falls to 0 while nothing is cached, and the pages the cursor
// asks for arrive with the board's count; rows far off are not held.
TEST(RankingPageService, PagesThroughAThousandEntryBoard) {
  PageWorld world(999, true);
  RequestRankingPage(0, false, true);
  EXPECT_EQ(world.Status(), kRankingPageRows);
  EXPECT_EQ(GetRankingEntryCount(), 0);
  EXPECT_EQ(GetOwnRankingIndex(), -1);
  world.RunUntil([] { return true; }, 1);
  EXPECT_EQ(world.Status(), kRankingPageNoRows);

  struct Case {
    int cursor;
    std::string name;  // the row under the cursor
  } const cases[] = {{0, ""}, {kOwnPosition, "Alice"}, {998, ""}, {999, ""}, {5, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    RequestRankingPage(c.cursor, false, false);
    RankingDisplayRow row;
    ASSERT_TRUE(world.RunUntil([&] { return GetRankingRow(c.cursor, row) != 0; }));
    EXPECT_EQ(std::string(row.name), c.name);
    EXPECT_EQ(world.Status(), kRankingPageRows);
    EXPECT_EQ(GetRankingEntryCount(), 1000);
    EXPECT_EQ(RowName(1000), "(none)");
  }
  EXPECT_EQ(GetOwnRankingIndex(), -1);  // never located
}

// Locating the local user: a read around her on a global list, her name on a friends list; a
// board she is not on says so.
TEST(RankingPageService, LocatesTheLocalUser) {
  struct Case {
    const char* what;
    bool ranked, friends;
    int32_t status, index;
  } const cases[] = {
      {"global list, ranked", true, false, kRankingPageLocated, kOwnPosition},
      {"global list, not ranked", false, false, kRankingPageNotOnBoard, -1},
      {"friends list, ranked", true, true, kRankingPageLocated, 0},
      {"friends list, not ranked", false, true, kRankingPageNotOnBoard, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageWorld world(999, c.ranked);
    RequestRankingPage(0, c.friends, true);
    if (c.friends) {  // the friends list is read first, then searched by name
      ASSERT_TRUE(world.RunUntil([] { return GetRankingService().EntryCount() >= 0; }));
    }
    EXPECT_EQ(GetOwnRankingIndex(), -1);
    GetRankingPageState().locate = 1;
    ASSERT_TRUE(world.RunUntil([&] {
      return world.Status() == kRankingPageLocated || world.Status() == kRankingPageNotOnBoard;
    }));
    EXPECT_EQ(world.Status(), c.status);
    EXPECT_EQ(GetOwnRankingIndex(), c.index);
    if (c.index >= 0) {  // the board screen then moves its cursor there
      RequestRankingPage(c.index, c.friends, false);
      EXPECT_TRUE(world.RunUntil([&] { return RowName(c.index) == "Alice"; }));
    }
  }
}

TEST(RankingPageService, EmptyUnreadAndFailedBoards) {
  {
    SCOPED_TRACE("an empty board");
    PageWorld world(0, false);
    RequestRankingPage(0, false, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Status() == kRankingPageEmpty; }));
    EXPECT_EQ(GetRankingEntryCount(), 0);
    EXPECT_EQ(GetOwnRankingIndex(), -1);
    EXPECT_EQ(RowName(0), "(none)");
  }
  {
    SCOPED_TRACE("a board never read");
    PageWorld world(999, true);
    EXPECT_EQ(GetRankingEntryCount(), 0);
    EXPECT_EQ(GetOwnRankingIndex(), -1);
    EXPECT_EQ(RowName(0), "(none)");
  }
  {
    SCOPED_TRACE("a failed read");
    PageWorld world(999, true);
    RequestRankingPage(0, false, true);
    // A read of a board row the service does not know fails; once recorded the page says so.
    ASSERT_EQ(GetRankingService().RequestAroundUser(50), 0);
    ASSERT_TRUE(world.RunUntil([&] { return world.Status() == kRankingPageFailed; }));
  }
}

}  // namespace
}  // namespace ranking_page_cache_test
