// The player room search: the list's moves with six and with seven rooms, a list shrinking under
// the cursor, the search request over QUICK and CUSTOM conditions, the connection check against
// a room's requirement, the join's errors, the ping rounds, the search-again question, and on a
// simulated world a guest finding seven rooms and joining one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_records.h"
#include "netmode/lobby_world.h"
#include "netmode/net_seq_player_search.h"
#include "netmode/player_room_settings.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_objects.h"

namespace player_search_test {
namespace {

using lobby_world::LobbyWorld;
using Search = CSteamNetSeqPlayerSearch;
using Menu = CSteamNetSeqPlayerSearchMenu;

// ---- The list's moves ----

TEST(PlayerSearchList, MovesWithSixAndWithSevenRooms) {
  // Each row sets the list's count, cursor and scroll directly and then moves once, with direction
  // 2 for down and 8 for up as the labels show. The cursor is the row inside a six-row window and
  // scroll is the first room shown, so the room chosen is cursor + scroll.
  const struct {
    const char* label;
    int32_t count, cursor, scroll;
    int direction;
    int32_t wantCursor, wantScroll;
  } rows[] = {
      {"6 rooms: down from the last wraps", 6, 5, 0, 2, 0, 0},
      {"6 rooms: up from the first wraps", 6, 0, 0, 8, 5, 0},
      {"6 rooms: down", 6, 2, 0, 2, 3, 0},
      {"3 rooms: up from the first wraps", 3, 0, 0, 8, 2, 0},
      {"1 room: down stays", 1, 0, 0, 2, 0, 0},
      {"7 rooms: down at the bottom row scrolls", 7, 5, 0, 2, 5, 1},
      {"7 rooms: down at the last room stops", 7, 5, 1, 2, 5, 1},
      {"7 rooms: up at the top row scrolls back", 7, 0, 1, 8, 0, 0},
      {"7 rooms: up at the first room stops", 7, 0, 0, 8, 0, 0},
      {"7 rooms: down inside the window", 7, 3, 1, 2, 4, 1},
      {"20 rooms: down at the bottom row", 20, 5, 13, 2, 5, 14},
      {"20 rooms: down at the last room", 20, 5, 14, 2, 5, 14},
      {"no rooms: down", 0, 0, 0, 2, 0, 0},
      {"no rooms: up (no wrap to -1)", 0, 0, 0, 8, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // A fresh Menu for every row keeps one row's move from leaking into the next.
    Menu menu;
    menu.count = r.count;
    menu.cursor = r.cursor;
    menu.scroll = r.scroll;
    menu.Navigate(r.direction);
    EXPECT_EQ(menu.cursor, r.wantCursor);
    EXPECT_EQ(menu.scroll, r.wantScroll);
    // An empty list selects -1 rather than slot 0, so nothing can be decided on. Otherwise the
    // slot is the sum: for example, 20 rooms at cursor 5 and scroll 14 select slot 19, the last
    // room.
    EXPECT_EQ(menu.SelectedSlot(), r.count == 0 ? -1 : r.wantCursor + r.wantScroll);
  }
}

// Names longer than 8 bytes keep what fits in 8 bytes and gain "..."; "ROOM ONE!" has 9 bytes, so
// it shows its first 8 and the dots.
TEST(PlayerSearchList, RowNamesAreCutOnACharacterBoundary) {
  const struct {
    const char* name;
    const char* shown;
  } rows[] = {
      {"ROOM ONE", "ROOM ONE"},            // 8 bytes: whole
      {"ROOM ONE!", "ROOM ONE..."},        // 9 bytes
      {"ROOM ON\x82\xA0X", "ROOM ON..."},  // a double-byte character over byte 8 is left out
      {"ROOM O\x82\xA0XYZ", "ROOM O\x82\xA0..."},
      {"", ""},
  };
  // The name goes into the failure message because the rows carry no label.
  for (const auto& r : rows) EXPECT_EQ(RoomRowName(r.name), r.shown) << r.name;
}

// ---- A session server whose rooms, pings and answers a test sets ----

class Room : public GAME_SearchResultNode {
 public:
  // Every room reports itself valid with one of four seats taken, so only the name, the
  // requirement and the ping vary between rows.
  uint32_t IsValid() const override { return 1; }
  const char* GetName() const override { return name; }
  int16_t GetRttFilter() const override { return rtt; }
  int32_t GetPing() const override { return ping; }
  uint8_t GetMemberMax() const override { return 4; }
  uint8_t GetMemberCount() const override { return 1; }
  char name[20] = "ROOM";
  int16_t rtt = 0;
  // A ping of -1 keeps the connection check waiting: the rows with no measured ping stay in the
  // check until the silence limit.
  int32_t ping = -1;
};

class RoomsServer : public GAME_CNetworkServer {
 public:
  // Filled from this constructor, where a virtual call already reaches this class's overrides.
  // room() casts every result to Room, which holds only for nodes made by NewSearchResultNode
  // below.
  RoomsServer() { FillSearchResultList(); }
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override { return std::make_unique<Room>(); }
  // Every order is copied so a test can read the request afterwards. The returned answer is what
  // the sequence sees: 0 accepts it, and the failure rows use 100 to refuse it.
  int OrderSearchSession(GAME_SearchRequest& q) override {
    searched.push_back(q);
    return searchAnswer;
  }
  // Joins are kept the same way, so a row can check the connect block's result index and protocol
  // version.
  int OrderConnectSession(GAME_ConnectBlock& c) override {
    joined.push_back(c);
    return joinAnswer;
  }
  // Only counts the rounds; the ping test compares this count before and after a run of frames.
  int StartPingsAll() override {
    ++pingRounds;
    return 0;
  }
  // A nonzero count of pending pings holds the next round back, and frames spent that way are not
  // counted toward the next round.
  int UpdatePings() override { return pending; }
  Room& room(int i) { return *static_cast<Room*>(GetSearchResult(i)); }

  // The zero defaults accept every order and leave no ping pending.
  int searchAnswer = 0, joinAnswer = 0, pending = 0, pingRounds = 0;
  std::vector<GAME_SearchRequest> searched;
  std::vector<GAME_ConnectBlock> joined;
};

// One player whose context's session server is a RoomsServer; the signals of each frame are
// raised by hand (no control update runs).
class SearchFixture : public LobbyWorld {
 protected:
  // The global filter is saved and cleared so that every test starts from the all-zero QUICK MATCH
  // conditions; TearDown puts it back for later tests.
  void SetUp() override {
    LobbyWorld::SetUp();
    savedFilter = g_PlayerSearchFilter;
    g_PlayerSearchFilter = {};
    Build({"Seeker"});
    m = &Enter(0);
    // Ownership of the server moves to the online objects. The raw pointer kept in `server` lets
    // tests set answers and read what was ordered while those objects still hold the server.
    auto s = std::make_unique<RoomsServer>();
    server = s.get();
    GetOnlineObjects()->networkServer = std::move(s);
  }
  void TearDown() override {
    g_PlayerSearchFilter = savedFilter;
    LobbyWorld::TearDown();
  }
  // One frame with the given word-0 signals, the list's buttons and button 2.
  void Step(uint32_t word0 = 0, int buttons = 0, bool again = false) {
    // Enter(0) comes first in each frame so that the signal word and the search both act on player
    // 0.
    Enter(0);
    // The whole word is overwritten each frame, so a signal raised in one Step is gone in the next
    // Step unless it is passed again.
    GetNetCtrlSignal()->signal[0] = word0;
    // The search steps before the manager updates, so the sequence reads this frame's signal and
    // buttons first.
    search.Step(buttons, again);
    m->Update();
  }
  // Searches and lists `rooms` rooms: browsing, the list open.
  void Browse(int rooms) {
    // Reset, then Start, then one Step: the first frame places the search order and moves the
    // state to kSearching.
    search.Reset();
    search.Start(nullptr);
    Step();
    ASSERT_EQ(search.state, Search::kSearching);
    // The result count must be set before the done signal, because that is the frame on which the
    // list takes the rooms.
    server->validResults = rooms;
    Step(kNetSig0SearchDone);
    ASSERT_EQ(search.state, Search::kBrowse);
    // The list opens over several frames; the 40-frame bound makes a list that never opens fail
    // the assertion instead of looping forever.
    for (int f = 0; f < 40 && search.menu.state != CMenuManagerBase::kOpen; ++f) Step();
    ASSERT_EQ(search.menu.state, CMenuManagerBase::kOpen);
  }
  void Answer(bool yes = true) {
    // Closing the message window with declined 0 answers YES, and with 1 answers NO.
    m->messageWindow.declined = yes ? 0 : 1;
    m->messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
  }
  void RunToDone() {
    // Bounded to 60 frames, so a sequence that never ends fails the Outcome check instead of
    // hanging.
    for (int f = 0; f < 60 && search.state != Search::kDone; ++f) Step();
  }

  SteamNetworkManager* m = nullptr;
  RoomsServer* server = nullptr;
  Search search;
  PlayerSearchFilter savedFilter;
};

TEST_F(SearchFixture, TheRequestCarriesTheConditions) {
  // The filter words are rounds, round time, skill policy and latency, in that order. The CUSTOM
  // row {1, 3, 2, 1} shows each word carried unchanged into its request field.
  const struct {
    const char* label;
    PlayerSearchFilter filter;
    uint8_t rounds, time, policy, rtt;
  } rows[] = {
      {"QUICK MATCH", {0, 0, 0, 0}, 0, 0, 0, 0},
      {"CUSTOM, every condition", {1, 3, 2, 1}, 1, 3, 2, 1},
      {"CUSTOM, beginners", {2, 0, 1, 0}, 2, 0, 1, 0},
      {"a skill word outside 1-2 asks nothing", {0, 0, 7, 0}, 0, 0, 0, 0},
      {"a latency word other than 1 asks nothing", {0, 0, 0, 3}, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    g_PlayerSearchFilter = r.filter;
    // g_MainSide is set for the request and cleared again after the loop so that later tests see
    // 0.
    g_MainSide = 1;
    server->searched.clear();
    search.Reset();
    search.Start(nullptr);
    Step();
    ASSERT_EQ(server->searched.size(), 1u);
    const GAME_SearchRequest& q = server->searched[0];
    // These fields do not depend on the conditions: every row expects the same version, match
    // type, rank-point range and area.
    EXPECT_EQ(q.gameVersion, 256);
    EXPECT_EQ(q.ignored, 1);
    EXPECT_EQ(q.matchType, 1);
    EXPECT_EQ(q.psrUpper, 10'000'000);
    EXPECT_EQ(q.psrLower, 0);
    EXPECT_EQ(q.ownPsr, 0);
    EXPECT_EQ(q.rounds, r.rounds);
    EXPECT_EQ(q.roundTime, r.time);
    EXPECT_EQ(q.policyLevel, r.policy);
    EXPECT_EQ(q.rttFilter, r.rtt);
    EXPECT_EQ(q.areaRestriction, 0);
    EXPECT_EQ(m->messageId, 4);
    EXPECT_EQ(search.state, Search::kSearching);
  }
  g_MainSide = 0;
}

TEST_F(SearchFixture, SearchFailuresEndWith21) {
  const struct {
    const char* label;
    int answer;
    uint32_t word0;
  } rows[] = {{"order refused", 100, 0}, {"search failed", 0, kNetSig0SearchFailed}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    server->searchAnswer = r.answer;
    search.Reset();
    search.Start(nullptr);
    Step();
    if (r.word0 != 0) Step(r.word0);
    EXPECT_EQ(search.state, Search::kSearchError);
    EXPECT_EQ(m->messageId, 21);
    Answer();
    // After YES is given to the error message, the sequence ends with kFailed.
    RunToDone();
    EXPECT_EQ(search.Outcome(), Search::kFailed);
  }
}

TEST_F(SearchFixture, NoRoomsAsksToSearchAgain) {
  search.Reset();
  search.Start(nullptr);
  Step();
  server->validResults = 0;
  // A search that finishes with zero results moves to the search-again question instead of an
  // empty list.
  Step(kNetSig0SearchDone);
  EXPECT_EQ(search.state, Search::kAskAgain);
  EXPECT_EQ(m->messageId, 54);
  Answer(true);
  // Two frames pass before the new order is counted: the second search makes searched.size() 2 and
  // shows message 4 again.
  Step();
  Step();
  EXPECT_EQ(search.state, Search::kSearching) << "YES searches again";
  EXPECT_EQ(server->searched.size(), 2u);
  EXPECT_EQ(m->messageId, 4);
  // validResults is still 0, so this second search also asks again. Answering NO ends the sequence
  // with kGaveUp.
  Step(kNetSig0SearchDone);
  Answer(false);
  RunToDone();
  EXPECT_EQ(search.Outcome(), Search::kGaveUp);
}

TEST_F(SearchFixture, ButtonTwoSearchesAfreshAndCancelGivesUp) {
  Browse(3);
  // Button 2 (the `again` flag) while browsing places a fresh search order, which becomes the
  // second entry in `searched`.
  Step(0, 0, true);
  Step();
  EXPECT_EQ(search.state, Search::kSearching);
  EXPECT_EQ(m->messageId, 4);
  EXPECT_EQ(server->searched.size(), 2u);
  server->validResults = 2;
  Step(kNetSig0SearchDone);
  EXPECT_EQ(search.state, Search::kBrowse);
  for (int f = 0; f < 40 && search.menu.state != CMenuManagerBase::kOpen; ++f) Step();
  EXPECT_EQ(search.menu.count, 2);
  // A button value of 2 on the open list cancels the list, and the sequence ends with kGaveUp.
  Step(0, 2);
  RunToDone();
  EXPECT_EQ(search.Outcome(), Search::kGaveUp);
}

// Pings are ordered for every room when the list arrives and again 300 counted frames later;
// frames with a round still pending do not count.
TEST_F(SearchFixture, PingRoundsEvery300FramesWhileNoneIsPending) {
  Browse(3);
  const int start = server->pingRounds;
  // Browse has already started at least one round, for the list's arrival.
  EXPECT_GE(start, 1);
  for (int f = 0; f < 200; ++f) Step();
  // These 500 frames, all with a round pending, must neither start a round nor count toward the
  // 300.
  server->pending = 1;
  for (int f = 0; f < 500; ++f) Step();
  EXPECT_EQ(server->pingRounds, start) << "no round while one is pending";
  server->pending = 0;
  const int before = server->pingRounds;
  int frames = 0;
  while (server->pingRounds == before && frames < 400) {
    Step();
    ++frames;
  }
  EXPECT_EQ(server->pingRounds, before + 1);
  // 200 frames were counted before the pause, so about 100 counted frames remain until 300. The
  // bound of 141 allows 40 frames of slack.
  EXPECT_LE(frames, 301 - 200 + 40);
}

// The connection check against the chosen room's requirement.
TEST_F(SearchFixture, ConnectionCheckAgainstTheRoomsRequirement) {
  // With a requirement of 4 bars, 29 ms passes and 30 ms fails; with 2 bars, 89 ms passes; with 1
  // bar, 120 ms fails. A requirement of 0 skips the check and joins on the decide frame.
  const struct {
    const char* label;
    int16_t rtt;
    int32_t ping;
    int silentFrames;
    int32_t state;
    int message;
  } rows[] = {
      {"no requirement joins at once", 0, -1, 0, Search::kJoining, 6},
      {"4 bars: 29 ms joins", 4, 29, 0, Search::kJoining, 6},
      {"4 bars: 30 ms is too weak", 4, 30, 0, Search::kJoinError, 22},
      {"2 bars: 89 ms joins", 2, 89, 0, Search::kJoining, 6},
      {"1 bar: 120 ms is too weak", 1, 120, 0, Search::kJoinError, 22},
      // Requirements as other players wrote them: more bars than exist are never met; a negative
      // word asks for a check that any measured ping passes.
      {"a forged requirement of 32767", 32767, 1, 0, Search::kJoinError, 22},
      {"a forged requirement of -1", -1, 150, 0, Search::kJoining, 6},
      // The check runs `silentFrames` + 2 frames in all.
      {"silent for 601 frames", 3, -1, 599, Search::kJoinError, 23},
      {"silent for 600 frames still waits", 3, -1, 598, Search::kCheckPing, 5},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    Browse(2);
    // One step down from the top picks slot 1, the room whose requirement the row sets.
    search.menu.Navigate(2);
    server->room(1).rtt = r.rtt;
    // The ping is reset to -1 so that the check cannot finish before the row's silent frames have
    // passed.
    server->room(1).ping = -1;
    // A button value of 1 decides on the selected room.
    Step(0, 1);
    if (r.rtt != 0) {
      EXPECT_EQ(search.state, Search::kCheckPing);
      EXPECT_EQ(m->messageId, 5);
    }
    for (int f = 0; f < r.silentFrames; ++f) Step();
    // With 599 silent frames the check has run 601 frames and gives up with 23. With 598 it has
    // run 600 frames and is still waiting.
    server->room(1).ping = r.ping;
    Step();
    Step();
    EXPECT_EQ(search.state, r.state);
    EXPECT_EQ(m->messageId, r.message);
    if (r.state == Search::kJoining) {
      ASSERT_FALSE(server->joined.empty());
      // The join names the chosen slot 1 and carries the same 256 as the search's game version.
      EXPECT_EQ(server->joined.back().resultIndex, 1);
      EXPECT_EQ(server->joined.back().protocolVersion, 256);
      EXPECT_EQ(GetNetCtrl()->session.phase, kNetPhaseOrdered);
    }
    // The phase is reset and the search ended so that the next row's Browse starts without an
    // ordered session.
    GetNetCtrl()->session.phase = kNetPhaseNone;
    search.End();
  }
}

TEST_F(SearchFixture, JoinErrors) {
  const struct {
    const char* label;
    int orderAnswer;
    uint32_t errorCode;
    int message;
  } rows[] = {
      {"order refused", 100, 0, 23}, {"no free seat 2", 0, 2, 24},  {"no free seat 3", 0, 3, 24},
      {"no free seat 4", 0, 4, 24},  {"another version", 0, 6, 25}, {"anything else", 0, 1, 23},
      {"kicked by the host", 0, 5, 30}, {"anything else 7", 0, 7, 23},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    Browse(1);
    server->joinAnswer = r.orderAnswer;
    Step(0, 1);
    Step();
    if (r.orderAnswer == 0) {
      ASSERT_EQ(search.state, Search::kJoining);
      // The error code is set before the failure signal, because the sequence reads it on the
      // frame the signal arrives.
      server->errorCode = r.errorCode;
      Step(kNetSig0ConnectFailed);
    }
    EXPECT_EQ(search.state, Search::kJoinError);
    EXPECT_EQ(m->messageId, r.message);
    Answer();
    RunToDone();
    EXPECT_EQ(search.Outcome(), Search::kFailed);
    GetNetCtrl()->session.phase = kNetPhaseNone;
  }
}

// A new search that finds nothing while the cursor sat low in a long list: nothing is indexed
// past the list and decide joins nothing.
TEST_F(SearchFixture, AListShrinkingToNothingJoinsNothing) {
  // With 9 rooms, eight steps down leave the cursor on the bottom row, 5, with scroll 3, so the
  // slot is 8.
  Browse(9);
  for (int i = 0; i < 8; ++i) search.menu.Navigate(2);
  ASSERT_EQ(search.menu.SelectedSlot(), 8);
  // The count drops with no new list being built; the next frame must pull the selection back
  // inside the two remaining rooms.
  server->validResults = 2;
  Step();
  EXPECT_LE(search.menu.SelectedSlot(), 1);
  server->validResults = 0;
  Step();
  EXPECT_EQ(search.menu.SelectedSlot(), -1);
  // Moving up with no rooms keeps the cursor at 0; it does not wrap to -1.
  search.menu.Navigate(8);
  EXPECT_EQ(search.menu.cursor, 0);
  // Deciding on an empty list stays in kBrowse and orders no join.
  Step(0, 1);
  EXPECT_EQ(search.state, Search::kBrowse);
  EXPECT_TRUE(server->joined.empty());
}

// ---- On the simulated world ----

class SearchWorld : public LobbyWorld {
 protected:
  void SetUp() override {
    LobbyWorld::SetUp();
    savedFilter = g_PlayerSearchFilter;
    g_PlayerSearchFilter = {};
  }
  void TearDown() override {
    g_PlayerSearchFilter = savedFilter;
    LobbyWorld::TearDown();
  }
  Search search;
  PlayerSearchFilter savedFilter;
  // Set by the test and consumed by the guest's step, which clears it, so a press lasts one world
  // frame.
  int buttons = 0;
};

TEST_F(SearchWorld, AGuestListsSevenRoomsAndJoinsTheOneItChose) {
  Build({"H1", "H2", "H3", "H4", "H5", "H6", "H7", "Guest"});
  const char* names[7] = {"ROOM 1", "ROOM 2", "ROOM 3", "ROOM 4", "ROOM 5", "ROOM 6", "A LONG ROOM NAME"};
  for (int h = 0; h < 7; ++h) {
    Enter(h);
    // Each of the seven hosts orders a room with its own name, four seats and one round; 0 means
    // the order was taken.
    ASSERT_EQ(online_rooms::OrderRoom(*peers, h, {.name = names[h], .maxMembers = 4, .rounds = 1}), 0);
  }
  ASSERT_TRUE(RunUntil(
      [&] {
        for (int h = 0; h < 7; ++h)
          if (!online_rooms::Hosting(*peers, h)) return false;
        return true;
      },
      300));
  const int guest = 7;
  Enter(guest);
  search.Reset();
  search.Start(nullptr);
  // The guest's search steps inside every frame of the simulated world, not by hand as in
  // SearchFixture.
  members[guest]->step = [&] {
    search.Step(buttons, false);
    buttons = 0;
  };
  ASSERT_TRUE(RunUntil([&] { return search.state == Search::kBrowse && search.menu.count == 7; }, 300));
  EXPECT_EQ(Shown(guest), std::vector<int>{4});
  // Every room listed once, each with its whole name in the snapshot.
  std::vector<std::string> listed;
  // The results come in no fixed order, so both lists are sorted. "A LONG ROOM NAME" is 16 bytes,
  // more than the 8 a row shows, and the rows still keep it whole.
  for (int i = 0; i < 7; ++i) listed.emplace_back(search.menu.rooms.rows[i].roomName);
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> want(names, names + 7);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(listed, want);
  // Pings come back for the rooms.
  ASSERT_TRUE(RunUntil([&] { return search.menu.rooms.rows[0].pingBars >= 0; }, 300));
  // Down six times: the window scrolls by one; the chosen slot is the seventh result.
  for (int i = 0; i < 6; ++i) search.menu.Navigate(2);
  // With seven rooms, five steps reach the bottom row and the sixth scrolls instead, so the
  // selected slot is 5 + 1 = 6.
  EXPECT_EQ(search.menu.cursor, 5);
  EXPECT_EQ(search.menu.scroll, 1);
  const std::string chosen = search.menu.rooms.rows[6].roomName;
  // The host is found by name because result slots do not follow host order.
  const int host = static_cast<int>(std::find(names, names + 7, chosen) - names);
  buttons = 1;
  ASSERT_TRUE(RunUntil([&] { return search.state == Search::kDone; }, 600));
  EXPECT_EQ(search.Outcome(), Search::kJoined);
  EXPECT_EQ(Shown(guest), (std::vector<int>{4, 6}));
  EXPECT_EQ(Server(guest).JoinState(), kJoinJoined);
  Enter(host);
  // The chosen host's session now counts two members, itself and the guest.
  EXPECT_EQ(GetNetCtrl()->session.word.memberCount, 2) << "joined " << chosen;
}

}  // namespace
}  // namespace player_search_test
