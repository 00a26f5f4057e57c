// The ranking board over a simulated world's rank-match board, read through the context's real
// row cache: the cursor and the first row shown at the ends of short and long boards, the own row
// located near the top and near the end, the friends list and back, the statistics overlay of the
// row under the cursor, the notices of an empty board and a failed read, the board deaf while a
// message is up, the popup's three commands, and the drawn names and win rates.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/online_wiring.h"
#include "lobby/boards.h"
#include "netmode/menu_snapshots.h"
#include "netmode/net_seq_ranking.h"
#include "netmode/steam_network_manager.h"
#include "online/online_seams.h"
#include "online/storage_world.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_fixture.h"

namespace ranking_board_test {
namespace {

using storage_world::StorageWorld;
using Board = CSteamNetSeqRanking;

constexpr uint32_t kJan7 = 1767744000;
constexpr uint32_t kDecide = 1, kCancel = 2, kCommandKey = 4;

// Records whose statistics the board asked for.
class StatsServer : public storage_world::CardServer {
 public:
  int ShowStatsOverlay(uint64_t userId) override {
    opened.push_back(userId);
    return 0;
  }
  std::vector<uint64_t> opened;
};

// "Alice" and `others` entries of other users, best first, 2 points apart; Alice at 1-based rank
// `aliceRank` (0: not on the board). Every entry's win rate (detail 4) is its index mod 101.
class BoardWorld : public scene_test::SceneTest {
 protected:
  void TearDown() override {
    board.End();
    SetRankingService(nullptr);
    GetRankingPageState() = RankingPageState{};
    SetSteamNetworkManager(nullptr);
    w.reset();
    SceneTest::TearDown();
  }
  void Build(int entries, int aliceRank, bool withBob = false) {
    w = std::make_unique<StorageWorld>();
    alice = w->add("Alice");
    if (withBob) bob = w->add("Bob");
    w->world().setServerTime(kJan7);
    const vt::lobby::BoardHandle h = w->world().findBoard("RANK_MATCH_POINT");
    auto& store = w->world().store();
    int other = 0;
    for (int rank = 1; rank <= entries; ++rank) {
      const vt::lobby::UserId user =
          rank == aliceRank ? w->user(alice).id()
          : withBob && rank == entries
              ? w->user(bob).id()
              : vt::lobby::MakeId(vt::lobby::IdKind::User, 500 + static_cast<uint64_t>(other++));
      const int32_t rate = (rank - 1) % 101;
      store.putEntry(h, {user, 100000 - 2 * rank, {0, 0, 0, 0, rate}, 0, store.nextSeq()});
    }
    if (withBob) w->world().makeFriends(w->user(alice), w->user(bob));
    InstallOnlineWiring();
    SetOnlineModeManager(nullptr);
    SetSteamNetworkManager(&manager);
    GetRankingPageState() = RankingPageState{};
    w->enter(alice);
    auto server = std::make_unique<StatsServer>();
    stats = server.get();
    GetOnlineObjects()->networkServer = std::move(server);
    board.Reset();
    board.Start(nullptr);
  }
  // One frame: the reader stepped, the board's step with the keys given, then the board's input
  // with the direction, and the message window's frame.
  void Frame(uint32_t pressed = 0, int direction = 0, bool stats = false) {
    w->settle(alice);
    GetOnlineSeams().stepLeaderboards();
    board.Step(pressed, direction);
    if (board.state == Board::kBoard && board.menu.state == CMenuManagerBase::kOpen)
      board.menu.BoardInput(direction, stats);
    manager.Update();
    w->frame();
    w->enter(alice);
  }
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 120) {
    for (int f = 0; f < maxFrames; ++f) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  // Until the board shows its rows with no message up.
  bool Settled() {
    return RunUntil([&] {
      return GetRankingPageState().status == kRankingPageRows && manager.MessageClosed() &&
             board.menu.state == CMenuManagerBase::kOpen && board.menu.total > 0 &&
             GetRankingRow(board.menu.top, scratch) != 0;
    });
  }
  void Press(int direction, int times) {
    for (int i = 0; i < times; ++i) {
      Frame(0, direction);
      Settled();
    }
  }
  CSteamNetSeqRankingMenu& M() { return board.menu; }
  // The player closes the message.
  void Answer() {
    manager.messageWindow.declined = 0;
    manager.messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
  }

  SteamNetworkManager manager;
  std::unique_ptr<StorageWorld> w;
  StatsServer* stats = nullptr;
  int alice = 0, bob = -1;
  Board board;
  RankingDisplayRow scratch;
};

TEST_F(BoardWorld, CursorAndTopAtTheEndsOfShortAndLongBoards) {
  const struct {
    const char* label;
    int entries;
    int direction, presses;
    int32_t cursor, top;
  } rows[] = {
      {"4 entries, down past the end", 4, 2, 6, 3, 0},
      {"4 entries, up past the start", 4, 8, 2, 0, 0},
      {"6 entries, down past the end", 6, 2, 8, 5, 0},
      {"20 entries, down 5 stays in the window", 20, 2, 5, 5, 0},
      {"20 entries, down 6 shifts the rows", 20, 2, 6, 6, 1},
      {"20 entries, down 25 stops at the last row", 20, 2, 25, 19, 14},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    Build(r.entries, 0);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(M().total, r.entries);
    Press(r.direction, r.presses);
    EXPECT_EQ(M().cursor, r.cursor);
    EXPECT_EQ(M().top, r.top);
    board.End();
  }
}

TEST_F(BoardWorld, MovingPastTheSixthRowDropsTheRowNamesAndComesBack) {
  Build(20, 0);
  ASSERT_TRUE(Settled());
  // The rows show the rates as the board stores them.
  for (int p = 0; p < 6; ++p) {
    RankingDisplayRow row;
    ASSERT_EQ(GetRankingRow(p, row), 1);
    EXPECT_EQ(RankingRateShown(row.value2F), p) << p;
  }
  Press(2, 6);
  ASSERT_EQ(M().top, 1);
  Press(8, 5);
  EXPECT_EQ(M().cursor, 1);
  EXPECT_EQ(M().top, 1);
  Press(8, 1);
  EXPECT_EQ(M().cursor, 0);
  EXPECT_EQ(M().top, 0);
}

// The own row: near the top the window starts at it; near the end the window holds the last six.
TEST_F(BoardWorld, LocatingTheOwnRow) {
  const struct {
    int aliceRank;
    int32_t cursor, top;
  } rows[] = {{3, 2, 2}, {98, 97, 94}, {1, 0, 0}, {100, 99, 94}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.aliceRank);
    Build(100, r.aliceRank);
    ASSERT_TRUE(Settled());
    M().command = 2;
    Frame();
    ASSERT_TRUE(
        RunUntil([&] { return GetRankingPageState().status == kRankingPageRows && M().cursor != 0; }) ||
        r.cursor == 0);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(M().cursor, r.cursor);
    EXPECT_EQ(M().top, r.top);
    RankingDisplayRow row;
    ASSERT_EQ(GetRankingRow(M().cursor, row), 1);
    EXPECT_STREQ(row.name, "Alice");
    board.End();
  }
}

TEST_F(BoardWorld, NotOnTheBoardSays35ThenGoesBackToTheGlobalTop) {
  Build(30, 0);
  ASSERT_TRUE(Settled());
  Press(2, 3);
  M().command = 2;
  ASSERT_TRUE(RunUntil([&] { return manager.messageId == 35; }));
  EXPECT_EQ(board.state, Board::kBoard);
  Answer();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(M().cursor, 0);
  EXPECT_EQ(M().top, 0);
  EXPECT_EQ(M().friends, 0);
  EXPECT_EQ(board.state, Board::kBoard) << "the board stays";
}

TEST_F(BoardWorld, AnEmptyBoardSays35AndTheCursorStaysAtZero) {
  Build(0, 0);
  ASSERT_TRUE(RunUntil([&] { return manager.messageId == 35; }));
  // While the notice is up nothing moves, and no statistics are asked for.
  Frame(0, 2, true);
  EXPECT_EQ(M().cursor, 0);
  Answer();
  for (int f = 0; f < 10; ++f) Frame(0, f % 2 == 0 ? 2 : 8, true);
  EXPECT_EQ(M().cursor, 0);
  EXPECT_EQ(M().top, 0);
  EXPECT_TRUE(stats->opened.empty()) << "decide with no row does nothing";
  EXPECT_EQ(board.state, Board::kBoard);
  // The notice, once closed, stays closed: the empty board is up, and cancel leaves it.
  for (int f = 0; f < 60; ++f) Frame();
  EXPECT_TRUE(manager.MessageClosed()) << "message " << manager.messageId;
  Frame(kCancel);
  EXPECT_EQ(board.state, Board::kDone);
  EXPECT_EQ(board.Outcome(), 1);
}

TEST_F(BoardWorld, AFailedReadSays35AndLeavesOnceClosed) {
  Build(30, 0);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(GetRankingService().RequestAroundUser(50), 0);
  ASSERT_TRUE(RunUntil([&] { return manager.messageId == 35; }));
  EXPECT_EQ(board.state, Board::kBoard) << "not while the message is up";
  Answer();
  ASSERT_TRUE(RunUntil([&] { return board.state == Board::kDone; }, 5));
  EXPECT_EQ(board.Outcome(), 1);
}

TEST_F(BoardWorld, NoInputNoPopupAndNoCursorWhileAMessageIsUp) {
  Build(20, 0);
  ASSERT_TRUE(Settled());
  manager.ShowNetMessage(63, kNetMessageWait);
  Frame(kCommandKey, 2);
  Frame(kCancel, 2);
  EXPECT_EQ(M().cursor, 0);
  EXPECT_EQ(board.state, Board::kBoard);
  EXPECT_EQ(board.popup, nullptr);
}

TEST_F(BoardWorld, DecideOpensTheStatisticsOfTheRowUnderTheCursor) {
  Build(20, 4);
  ASSERT_TRUE(Settled());
  Press(2, 3);
  Frame(0, 0, true);
  ASSERT_EQ(stats->opened.size(), 1u);
  w->enter(alice);
  EXPECT_EQ(stats->opened[0], w->user(alice).id());
}

TEST_F(BoardWorld, FriendsListAndBackToTheTop) {
  Build(40, 20, true);
  ASSERT_TRUE(Settled());
  Press(2, 8);
  M().command = 1;
  ASSERT_TRUE(RunUntil([&] { return M().friends == 1 && GetRankingEntryCount() == 2; }));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(M().cursor, 0);
  EXPECT_EQ(M().top, 0);
  RankingDisplayRow first, second;
  ASSERT_EQ(GetRankingRow(0, first), 1);
  ASSERT_EQ(GetRankingRow(1, second), 1);
  EXPECT_STREQ(first.name, "Alice");
  EXPECT_STREQ(second.name, "Bob");
  M().command = 1;
  ASSERT_TRUE(RunUntil([&] { return M().friends == 0 && GetRankingEntryCount() == 40; }));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(M().cursor, 0);
}

// The popup: button 2 opens it, its elements end it with their command, cancel with none.
TEST_F(BoardWorld, ThePopupsCommandsReachTheBoard) {
  const struct {
    int moves;
    bool cancel;
    int32_t command;
  } rows[] = {{0, false, 1}, {1, false, 2}, {2, false, 3}, {1, true, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.moves << (r.cancel ? " cancelled" : ""));
    Build(20, 5);
    ASSERT_TRUE(Settled());
    Press(2, 2);
    Frame(kCommandKey);
    ASSERT_EQ(board.state, Board::kCommand);
    ASSERT_NE(board.popup, nullptr);
    for (int f = 0; f < 30 && board.popup->inputEnabled == 0; ++f) Frame();
    for (int m = 0; m < r.moves; ++m) Frame(0, 2);
    Frame(r.cancel ? kCancel : kDecide);
    for (int f = 0; f < 60 && board.state == Board::kCommand; ++f) Frame();
    ASSERT_EQ(board.state, Board::kBoard);
    EXPECT_EQ(board.popup, nullptr);
    ASSERT_TRUE(Settled());
    if (r.command == 1) {
      EXPECT_EQ(M().friends, 1);
    }
    if (r.command == 2) {
      EXPECT_EQ(M().cursor, 4);
    }
    if (r.command == 3 || r.command == 1) {
      EXPECT_EQ(M().cursor, 0);
    }
    if (r.command == 0) {
      EXPECT_EQ(M().cursor, 2);
      EXPECT_EQ(M().friends, 0);
    }
    board.End();
  }
}

TEST(RankingBoardText, WinRatesShowAsStored) {
  for (int rate = 0; rate <= 100; ++rate) {
    const float shown = static_cast<float>(rate) / 100.0f;  // the display row's value
    EXPECT_EQ(RankingRateShown(shown), rate) << rate;
  }
}

TEST(RankingBoardText, LongNamesAreCutOnACharacterBoundary) {
  const struct {
    const char* name;
    const char* shown;
  } rows[] = {
      {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},      // 13 bytes: whole
      {"ABCDEFGHIJKLMN", "ABCDEFGH..."},       // 14 bytes: 8 and "..."
      {"ABCDEFG\x82\xA0IJKLM", "ABCDEFG..."},  // a double-byte character over byte 8 is left out
      {"ABCDEF\x82\xA0IJKLMN", "ABCDEF\x82\xA0..."},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(RankingRowName(r.name), r.shown) << r.name;
}

}  // namespace
}  // namespace ranking_board_test
