// The rank match search on a simulated world: its seeded schedule of searches and pauses, the
// widening of "ABOUT THE SAME", "ANYONE" keeping its lobby open, two searchers meeting (also when
// both games seeded their online generators alike), cancel honoured only once the lobby is
// closed, a cancel during a join ignored, a failed join hosting again, a refused order ending
// with message 20, the matching text, and the manager's training standby.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Dxtools/Text/fnt_font.h"
#include "battle/game_mode.h"
#include "netmode/net_seq_rank_search.h"
#include "netmode/player_stats.h"
#include "netmode/rank_search_criteria.h"
#include "netmode/steam_network_manager.h"
#include "online/lobby_keys.h"
#include "online/net_ctrl.h"
#include "online/online_random.h"
#include "online/peers.h"
#include "online/rooms.h"
#include "platform/online/world.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_battle.h"
#include "scene/scene_fixture.h"
#include "scene/scene_frame.h"

namespace rank_search_test {
namespace {

using online_peers::Peers;
using online_rooms::RunUntil;
using online_rooms::ServerOf;
using Search = CSteamNetSeqRankSearch;

class RankSearchWorld : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    g_RankSearchSettings = {};
  }
  void TearDown() override {
    SetSteamNetworkManager(nullptr);
    g_RankSearchSettings = {};
    SceneTest::TearDown();
  }

  struct Member {
    std::unique_ptr<SteamNetworkManager> manager = std::make_unique<SteamNetworkManager>();
    Search search;                 // the network menu's instance
    bool standby = false;          // the manager's instance runs instead
    std::function<bool()> cancel;  // the cancel button this frame
  };

  void Build(uint64_t seed, std::initializer_list<const char*> names, int32_t points = 0,
             std::vector<const char*> countries = {}) {
    world = std::make_unique<vt::online::test::SimBackend>(vt::online::sim::WorldOptions{.seed = seed});
    peers = std::make_unique<Peers>(*world);
    for (const char* name : names) {
      const size_t i = members.size();
      peers->add({.name = name, .country = i < countries.size() ? countries[i] : "JP"});
      members.push_back(std::make_unique<Member>());
    }
    ASSERT_TRUE(online_rooms::FetchUserInfo(*peers));
    for (int i = 0; i < peers->size(); ++i) {
      peers->enter(i);
      PlayerCardStore& store = *GetNetCtrl()->GetPlayerCardStore();
      store.state = kCardValid;
      SetStatsU32(PlayerCardStats(store.card()), kStatsRankPoints, static_cast<uint32_t>(points));
    }
    vt::online::SetCurrentContext(nullptr);
  }
  // Starts the member's network-menu search.
  void Start(int i) {
    peers->enter(i);
    SetSteamNetworkManager(members[i]->manager.get());
    members[i]->search.Reset();
    members[i]->search.Start(nullptr);
  }
  // The manager's standby: started as the network menu starts it, stepped by the manager.
  void StartStandby(int i) {
    peers->enter(i);
    Member& m = *members[i];
    SetSteamNetworkManager(m.manager.get());
    m.standby = true;
    m.manager->StartStandbyRankSearch();
  }
  void Scene(int i) {
    Member& m = *members[i];
    SetSteamNetworkManager(m.manager.get());
    if (m.standby) {
      m.manager->UpdateSequences();
    } else if (m.search.state != 0) {
      m.search.Step(m.cancel && m.cancel());
    }
    m.manager->Update();  // the message window's frame
    if (observe) observe(i);
  }
  void Frame() {
    peers->frame([this](int i) { Scene(i); });
  }
  bool RunUntil(const std::function<bool()>& done, int maxFrames) {
    return online_rooms::RunUntil(*peers, done, maxFrames, [this](int i) { Scene(i); });
  }
  Search& S(int i) { return members[i]->search; }
  Search& Standby(int i) { return members[i]->manager->standbySearch; }
  GAMESTEAM_CNetworkServer& Server(int i) { return ServerOf(*peers, i); }

  std::unique_ptr<vt::online::test::SimBackend> world;
  std::unique_ptr<Peers> peers;
  std::vector<std::unique_ptr<Member>> members;
  std::function<void(int)> observe;  // after each member's step
};

// One searcher alone with "ABOUT THE SAME" at 45,000 points: every count, parity and pause comes
// from the search's own draws in turn; each level searches its count and then closes and opens
// the lobby wider, up to level 3, where the lobby stays.
TEST_F(RankSearchWorld, AboutTheSameFollowsItsDrawsAndWidensToThreeThenStays) {
  Build(11, {"Alone"}, 45'000);
  g_RankSearchSettings.rankPointRange = kRankRangeAboutTheSame;
  Start(0);
  std::mt19937 draws = S(0).random;
  auto draw = [&] { return static_cast<int32_t>(draws() >> 1); };
  struct Level {
    int32_t upper, lower;
    int searchesDrawn = 0;
    bool pauseFirst = false;
    int searches = 0;
  };
  std::vector<Level> levels;
  int32_t lastState = S(0).state, lastPhase = S(0).phase;
  int mismatches = 0;
  observe = [&](int) {
    Search& s = S(0);
    if (lastState == Search::kWaitCreate && s.state == Search::kHosting) {
      levels.push_back({s.criteria.upper, s.criteria.lower});
      levels.back().searchesDrawn = s.searchesLeft;
      if (s.searchesLeft != 1 + draw() % 3) ++mismatches;
      const bool pauseFirst = draw() % 2 != 0;
      levels.back().pauseFirst = pauseFirst;
      if (pauseFirst != (s.phase == Search::kPhasePause)) ++mismatches;
      if (pauseFirst && s.waitLeft != 500 + draw() % 201) ++mismatches;
    } else if (s.state == Search::kHosting && lastPhase != Search::kPhasePause &&
               s.phase == Search::kPhasePause) {
      // A search found nobody: a fresh pause.
      if (s.waitLeft != 500 + draw() % 201) ++mismatches;
    }
    if (s.state == Search::kHosting && lastPhase == Search::kPhaseSearch &&
        s.phase == Search::kPhaseWaitSearch)
      ++levels.back().searches;
    lastState = s.state;
    lastPhase = s.phase;
  };
  // Level 3 reached and then 3,000 frames more.
  ASSERT_TRUE(RunUntil([&] { return levels.size() == 4; }, 12'000));
  for (int f = 0; f < 3'000; ++f) Frame();
  EXPECT_EQ(mismatches, 0);
  ASSERT_EQ(levels.size(), 4u);
  const int32_t windows[4][2] = {{49'999, 40'000}, {56'249, 36'000}, {74'999, 24'000}, {74'999, 24'000}};
  for (int w = 0; w < 4; ++w) {
    SCOPED_TRACE(w);
    EXPECT_EQ(levels[w].upper, windows[w][0]);
    EXPECT_EQ(levels[w].lower, windows[w][1]);
    // A level that began with a pause spent one of its count on it.
    if (w < 3) {
      EXPECT_EQ(levels[w].searches, levels[w].searchesDrawn - (levels[w].pauseFirst ? 1 : 0));
    }
  }
  EXPECT_GE(levels[3].searches, 4);  // level 3 keeps searching without closing
  EXPECT_EQ(S(0).widening, 3);
  EXPECT_EQ(S(0).state, Search::kHosting);
  EXPECT_EQ(S(0).result, 0);
}

TEST_F(RankSearchWorld, AnyoneSearchesAtTheWidestLevelAndNeverClosesItsLobby) {
  Build(12, {"Alone"});
  Start(0);
  EXPECT_EQ(S(0).widening, 3);
  int closes = 0, searches = 0;
  int32_t lastState = 0, lastPhase = 0;
  observe = [&](int) {
    if (S(0).state == Search::kClose && lastState != Search::kClose) ++closes;
    if (lastPhase == Search::kPhaseSearch && S(0).phase == Search::kPhaseWaitSearch) ++searches;
    lastState = S(0).state;
    lastPhase = S(0).phase;
  };
  for (int f = 0; f < 5'000; ++f) Frame();
  EXPECT_EQ(closes, 0);
  EXPECT_GE(searches, 6);
  EXPECT_EQ(Server(0).HostState(), kHostHosting);
}

// Two quick matches find each other: one joins the other's lobby and both report a room.
void ExpectMet(RankSearchWorld* t, Peers& peers, Search& a, Search& b) {
  EXPECT_EQ(a.result, Search::kFoundRoom);
  EXPECT_EQ(b.result, Search::kFoundRoom);
  int hosts = 0, guests = 0;
  for (int i = 0; i < 2; ++i) {
    peers.enter(i);
    hosts += GetNetCtrl()->IsHost();
    guests += GetNetCtrl()->IsGuest();
  }
  EXPECT_EQ(hosts, 1);
  EXPECT_GE(guests, 1);
  (void)t;
}

// Both games seeded their online generators alike (two unpaced runs start at one clock): the
// searches still draw apart, by user, and meet.
TEST_F(RankSearchWorld, TwoSearchersOfOneSeedMeetWithinThreeThousandFrames) {
  for (uint64_t run = 1; run <= 20; ++run) {
    SCOPED_TRACE(run);
    members.clear();
    peers.reset();
    Build(run, {"First", "Second"});
    for (int i = 0; i < 2; ++i) {
      peers->enter(i);
      (*GetMt19937())[0].seed(static_cast<uint32_t>(run));
    }
    Start(0);
    Start(1);
    EXPECT_NE(S(0).random(), S(1).random());
    ASSERT_TRUE(RunUntil([&] { return S(0).state == Search::kDone && S(1).state == Search::kDone; }, 3'000));
    ExpectMet(this, *peers, S(0), S(1));
  }
}

// Cancel shows message 9 at once, but the screen reports it only after the own lobby is closed;
// nobody finds the lobby afterwards.
TEST_F(RankSearchWorld, CancelWaitsForTheCloseThenReportsThree) {
  Build(13, {"Quitter", "Looker"});
  Start(0);
  ASSERT_TRUE(RunUntil([&] { return S(0).state == Search::kHosting; }, 60));
  bool press = true;
  members[0]->cancel = [&] { return press; };
  Frame();
  press = false;
  EXPECT_EQ(S(0).state, Search::kClose);
  EXPECT_EQ(members[0]->manager->messageId, 9);
  int reportedWhileOpen = 0;
  observe = [&](int i) {
    if (i == 0 && S(0).result != 0 && Server(0).HostState() != kHostNone) ++reportedWhileOpen;
  };
  ASSERT_TRUE(RunUntil([&] { return S(0).state == Search::kDone; }, 300));
  EXPECT_EQ(S(0).result, Search::kCancelled);
  EXPECT_EQ(reportedWhileOpen, 0);
  EXPECT_EQ(Server(0).HostState(), kHostNone);
  online_rooms::SearchPlan plan;
  plan.matchType = 0;
  ASSERT_EQ(online_rooms::OrderSearch(*peers, 1, plan), 0);
  ASSERT_TRUE(online_rooms::SearchDone(*peers, 1));
  EXPECT_EQ(Server(1).validResults, 0);
}

// The joiner presses cancel throughout its join: ignored, the join's outcome stands.
TEST_F(RankSearchWorld, CancelDuringTheJoinIsIgnored) {
  Build(14, {"Host", "Joiner"});
  Start(0);
  ASSERT_TRUE(RunUntil([&] { return S(0).state == Search::kHosting; }, 60));
  Start(1);
  int pressedInJoin = 0;
  members[1]->cancel = [&] {
    const bool joining = S(1).state == Search::kJoin || S(1).state == Search::kWaitJoin;
    pressedInJoin += joining;
    return joining;
  };
  // Member 0 only hosts (its pauses are long); member 1 finds it first.
  S(0).searchesLeft = 1'000;
  S(0).phase = Search::kPhasePause;
  S(0).waitLeft = 1'000'000;
  ASSERT_TRUE(RunUntil([&] { return S(1).state == Search::kDone; }, 3'000));
  EXPECT_GT(pressedInJoin, 0);
  EXPECT_EQ(S(1).result, Search::kFoundRoom);
  ASSERT_TRUE(RunUntil([&] { return S(0).state == Search::kDone; }, 300));
  ExpectMet(this, *peers, S(0), S(1));
}

// The chosen lobby is gone before the join: not an error, the searcher hosts again.
TEST_F(RankSearchWorld, AFailedJoinHostsAgainWithoutAMessage) {
  Build(15, {"Leaver", "Joiner"});
  Start(0);
  ASSERT_TRUE(RunUntil([&] { return S(0).state == Search::kHosting; }, 60));
  S(0).searchesLeft = 1'000;
  S(0).phase = Search::kPhasePause;
  S(0).waitLeft = 1'000'000;
  Start(1);
  // The host leaves as soon as the joiner has chosen its lobby.
  bool left = false;
  observe = [&](int i) {
    if (i == 1 && !left && S(1).found != 0) {
      peers->enter(0);
      S(0).cancel = 1;
      left = true;
      peers->enter(1);
    }
  };
  int joins = 0, recreated = 0;
  int32_t last = 0;
  auto watch = observe;
  observe = [&](int i) {
    watch(i);
    if (i != 1) return;
    if (S(1).state == Search::kWaitJoin && last != Search::kWaitJoin) ++joins;
    if (joins > 0 && last == Search::kWaitJoin && S(1).state == Search::kCreate) ++recreated;
    last = S(1).state;
  };
  ASSERT_TRUE(RunUntil([&] { return recreated > 0; }, 4'000));
  EXPECT_EQ(S(1).result, 0);
  EXPECT_EQ(S(1).error, 0);
  EXPECT_NE(members[1]->manager->messageId, 20);
  ASSERT_TRUE(RunUntil([&] { return S(1).state == Search::kHosting; }, 120));
  EXPECT_EQ(Server(1).HostState(), kHostHosting);
}

// A player that joins a rank searcher's lobby: a rank search, then a join of the first lobby found.
bool JoinTheLobby(Peers& peers, int member) {
  online_rooms::SearchPlan plan;
  plan.matchType = 0;
  if (online_rooms::OrderSearch(peers, member, plan) != 0 || !online_rooms::SearchDone(peers, member))
    return false;
  return online_rooms::ServerOf(peers, member).validResults > 0 &&
         online_rooms::OrderJoin(peers, member) == 0;
}

// The searcher decides to close its lobby to widen its search (its searches at this level ran out)
// and stands still for a moment; meanwhile Bea joins the lobby, and the host admits her in the
// frame after the decision, before its close order. She is met there: the search reports the room
// with her in it, never a room with nobody in it.
TEST_F(RankSearchWorld, AJoinerAdmittedAsTheSearchClosesItsLobbyIsMetThere) {
  Build(21, {"Searcher", "Bea"});
  Start(0);
  ASSERT_TRUE(RunUntil([&] { return S(0).state == Search::kHosting; }, 60));
  S(0).phase = Search::kPhasePause;
  S(0).waitLeft = 1'000'000;
  S(0).searchesLeft = 0;
  Frame();
  ASSERT_EQ(S(0).state, Search::kClose);
  peers->hold(0, true);
  ASSERT_TRUE(JoinTheLobby(*peers, 1));
  ASSERT_TRUE(RunUntil([&] { return online_rooms::JoinState(*peers, 1) == kJoinRequestSent; }, 120));
  for (int f = 0; f < 5; ++f) Frame();  // her request waits for the searcher's next frame
  peers->hold(0, false);
  ASSERT_TRUE(RunUntil([&] { return S(0).state == Search::kDone; }, 300));
  EXPECT_EQ(S(0).result, Search::kFoundRoom);
  peers->enter(0);
  EXPECT_EQ(GetNetCtrl()->IsHost(), 1);
  EXPECT_EQ(GetNetCtrl()->session.word.memberCount, 2) << "the room reported has the player in it";
  EXPECT_TRUE(RunUntil([&] { return online_rooms::JoinState(*peers, 1) == kJoinJoined; }, 300));
}

// The training standby is paused (CHARACTER_SELECT) as Bea is admitted: the lobby closes with her
// in it, and her join, still waiting for its room, gives up at once. The next lobby, after the
// next training battle, reports no match of its own accord; Cid joins it and is met.
TEST_F(RankSearchWorld, AJoinerOfAClosedLobbyIsNotReportedInTheNextOneAndTheNextJoinerIs) {
  Build(22, {"Trainee", "Bea", "Cid"});
  SteamNetworkManager& manager = *members[0]->manager;
  StartStandby(0);
  manager.StandbyBattleStarted();
  ASSERT_TRUE(RunUntil([&] { return Standby(0).state == Search::kHosting; }, 60));
  Standby(0).phase = Search::kPhasePause;
  Standby(0).waitLeft = 1'000'000;
  manager.StandbyCharaSelectRequest();
  Frame();
  ASSERT_EQ(Standby(0).state, Search::kClose);
  peers->hold(0, true);
  ASSERT_TRUE(JoinTheLobby(*peers, 1));
  ASSERT_TRUE(RunUntil([&] { return online_rooms::JoinState(*peers, 1) == kJoinRequestSent; }, 120));
  for (int f = 0; f < 5; ++f) Frame();
  peers->hold(0, false);
  Frame();
  peers->enter(0);
  ASSERT_EQ(GetNetCtrl()->session.word.memberCount, 2) << "admitted as the lobby closes";
  const int closedAt = peers->frameNumber();
  ASSERT_TRUE(RunUntil([&] { return online_rooms::JoinState(*peers, 1) == kJoinNone; }, 600));
  EXPECT_LE(peers->frameNumber() - closedAt, 10) << "a join whose room closed searches on at once";
  ASSERT_TRUE(RunUntil(
      [&] { return Standby(0).state == Search::kCreate && Server(0).HostState() == kHostNone; }, 120));

  manager.StandbyBattleStarted();
  ASSERT_TRUE(RunUntil([&] { return Standby(0).state == Search::kHosting; }, 60));
  Standby(0).searchesLeft = 1'000;
  Standby(0).phase = Search::kPhasePause;
  Standby(0).waitLeft = 1'000'000;
  for (int f = 0; f < 120; ++f) Frame();
  EXPECT_EQ(Standby(0).state, Search::kHosting) << "nobody joined the new lobby";
  EXPECT_EQ(Standby(0).result, 0);

  ASSERT_TRUE(JoinTheLobby(*peers, 2));
  ASSERT_TRUE(RunUntil([&] { return Standby(0).result == Search::kFoundRoom; }, 600));
  peers->enter(0);
  EXPECT_EQ(GetNetCtrl()->session.word.memberCount, 2);
  EXPECT_TRUE(RunUntil([&] { return online_rooms::JoinState(*peers, 2) == kJoinJoined; }, 300));
}

// An order the server refuses: message 20 with OK; once closed, outcome 2. The standby instead
// starts again without a word.
TEST_F(RankSearchWorld, ARefusedOrderShowsTwentyAndEndsWithTwo) {
  Build(16, {"Busy"});
  // A room of its own already: the search's create is refused.
  ASSERT_EQ(online_rooms::OrderRoom(*peers, 0, {}), 0);
  ASSERT_TRUE(RunUntil([&] { return online_rooms::Hosting(*peers, 0); }, 60));
  Start(0);
  Frame();
  Frame();
  EXPECT_EQ(S(0).state, Search::kErrorMessage);
  EXPECT_EQ(members[0]->manager->messageId, 20);
  for (int f = 0; f < 30; ++f) Frame();
  EXPECT_EQ(S(0).state, Search::kErrorMessage);  // held until the player closes it
  members[0]->manager->messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
  Frame();
  EXPECT_EQ(S(0).state, Search::kDone);
  EXPECT_EQ(S(0).result, Search::kFailed);

  S(0).End();
  StartStandby(0);
  members[0]->manager->StandbyBattleStarted();
  members[0]->manager->messageId = 0;
  int errors = 0;
  observe = [&](int) { errors += Standby(0).state == Search::kError; };
  for (int f = 0; f < 10; ++f) Frame();
  EXPECT_GT(errors, 0);
  EXPECT_EQ(members[0]->manager->messageId, 0);
  EXPECT_LE(Standby(0).state, Search::kError);
}

// "SAME REGION" compares the platform's two-letter country: the searcher from Japan passes over
// the American lobby, however near its points, and joins the Japanese one.
TEST_F(RankSearchWorld, SameRegionFindsOnlyLobbiesOfTheOwnCountry) {
  Build(21, {"Boston", "Tokyo", "Osaka"}, 0, {"US", "JP", "JP"});
  g_RankSearchSettings.area = 1;
  for (int host : {0, 1}) {
    Start(host);
    ASSERT_TRUE(RunUntil([&] { return S(host).state == Search::kHosting; }, 60));
    S(host).searchesLeft = 1'000;
    S(host).phase = Search::kPhasePause;
    S(host).waitLeft = 1'000'000;
  }
  Start(2);
  ASSERT_TRUE(RunUntil([&] { return S(2).state == Search::kDone; }, 3'000));
  EXPECT_EQ(S(2).result, Search::kFoundRoom);
  peers->enter(2);
  ASSERT_NE(GetNetCtrl()->session.host, nullptr);
  EXPECT_EQ(GetNetCtrl()->session.host->pub.userId, peers->id(1));
  EXPECT_EQ(S(0).state, Search::kHosting);  // nobody came
}

// A player who makes lobbies faster than the service takes lobby writes (two joins that failed
// in a row): the newest lobby's refused keys are written once the service takes them again, and
// the lobby is found.
TEST_F(RankSearchWorld, ALobbyMadeThirdWithinASecondGetsItsRefusedKeysLater) {
  Build(20, {"Host", "Looker"});
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(online_rooms::OrderRoom(*peers, 0, {}), 0);
    ASSERT_TRUE(RunUntil([&] { return online_rooms::Hosting(*peers, 0); }, 60));
    if (round == 2) break;
    ASSERT_EQ(Server(0).OrderCloseSessionEx(), 0);
    ASSERT_TRUE(RunUntil([&] { return Server(0).HostState() == kHostNone; }, 60));
  }
  const vt::online::LobbyId lobby = Server(0).CreateObj().lobby;
  vt::online::Lobbies& lobbies = peers->platform(0).lobbies();
  constexpr int kKeys = kLobbyKeyCount + 2;  // with "name" and "ownerID"
  EXPECT_LT(lobbies.dataCount(lobby), kKeys);
  EXPECT_TRUE(RunUntil([&] { return lobbies.dataCount(lobby) == kKeys; }, 120));
  EXPECT_EQ(lobbies.data(lobby, "BTL_STARTED"), "0");
  ASSERT_EQ(online_rooms::OrderSearch(*peers, 1, {}), 0);
  ASSERT_TRUE(online_rooms::SearchDone(*peers, 1));
  EXPECT_EQ(Server(1).validResults, 1);
}

TEST_F(RankSearchWorld, TheMatchingTextFirstChangesAtFrame120) {
  Build(17, {"Alone"});
  Start(0);
  EXPECT_EQ(members[0]->manager->messageId, 8);
  std::vector<std::pair<int32_t, int32_t>> changes;  // (frame, text)
  int32_t last = S(0).textIndex;
  observe = [&](int) {
    if (S(0).textIndex != last) changes.push_back({S(0).frames, S(0).textIndex});
    last = S(0).textIndex;
  };
  for (int f = 0; f < 600; ++f) Frame();
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {120, 1}, {240, 2}, {360, 3}, {480, 0}, {600, 1}};
  EXPECT_EQ(changes, expected);
  EXPECT_EQ(S(0).texts[1], vt::text::MessageLanguageIsEnglish() ? "Matching" : "マッチング中・");
}

// The training standby: nothing before the first training battle; no message while searching;
// a pause request closes the lobby silently and waits for the next battle; a stop request ends
// at 12 with outcome 0, which the manager leaves alone.
TEST_F(RankSearchWorld, StandbyWaitsForTrainingPausesAndStopsSilently) {
  Build(18, {"Trainee"});
  SteamNetworkManager& manager = *members[0]->manager;
  StartStandby(0);
  for (int f = 0; f < 200; ++f) Frame();
  EXPECT_EQ(Standby(0).state, Search::kCreate);
  EXPECT_EQ(Standby(0).frames, 0);
  EXPECT_EQ(Server(0).HostState(), kHostNone);

  manager.StandbyBattleStarted();  // the first training battle
  ASSERT_TRUE(RunUntil([&] { return Standby(0).state == Search::kHosting; }, 60));
  EXPECT_EQ(manager.messageId, 0);
  const int32_t widening = Standby(0).widening;

  manager.StandbyCharaSelectRequest();  // CHARACTER_SELECT in the training menu
  ASSERT_TRUE(RunUntil(
      [&] { return Standby(0).state == Search::kCreate && Server(0).HostState() == kHostNone; }, 120));
  for (int f = 0; f < 200; ++f) Frame();
  EXPECT_EQ(Standby(0).state, Search::kCreate);
  EXPECT_EQ(manager.standbyContext[1], 0);
  EXPECT_EQ(manager.standbyContext[5], 0);
  EXPECT_EQ(manager.messageId, 0);
  manager.StandbyBattleStarted();
  ASSERT_TRUE(RunUntil([&] { return Standby(0).state == Search::kHosting; }, 60));
  EXPECT_EQ(Standby(0).widening, widening);

  manager.StandbyLeaveRequest();  // EXIT_RANK
  ASSERT_TRUE(RunUntil([&] { return Standby(0).state == Search::kDone; }, 120));
  EXPECT_EQ(Standby(0).result, 0);
  EXPECT_EQ(Server(0).HostState(), kHostNone);
  EXPECT_EQ(manager.standbyContext[4], 0);
  for (int f = 0; f < 30; ++f) Frame();
  EXPECT_EQ(Standby(0).state, Search::kDone);
  EXPECT_EQ(manager.resumeState, 0);
  EXPECT_EQ(manager.standbySearchActive, 1);
  EXPECT_EQ(manager.messageId, 0);
}

// Found while training: message 14 for 60 frames, then the network menu resumes at the room.
TEST_F(RankSearchWorld, StandbyFoundShowsFourteenAndResumesAtTheRoom) {
  Build(19, {"Trainee", "Searcher"});
  SteamNetworkManager& manager = *members[0]->manager;
  StartStandby(0);
  manager.StandbyBattleStarted();
  ASSERT_TRUE(RunUntil([&] { return Standby(0).state == Search::kHosting; }, 60));
  Standby(0).searchesLeft = 1'000;
  Standby(0).phase = Search::kPhasePause;
  Standby(0).waitLeft = 1'000'000;
  Start(1);
  int shown = 0;
  observe = [&](int i) {
    if (i == 0 && manager.messageId == 14) ++shown;
  };
  g_SceneId = SCENE_BATTLE;
  ASSERT_TRUE(RunUntil([&] { return manager.resumeState == 7; }, 3'000));
  EXPECT_EQ(g_SceneId, 100);
  EXPECT_EQ(shown, 60);
  EXPECT_EQ(Standby(0).state, 0);  // ended by the manager
}

// The training menu's requests and the battle scene's start reach the standby's words through the
// game's own manager: stop (fifth word), pause (sixth), and the run gate (second) that a training
// battle's start opens while clearing the pause; without a standby the battle start says nothing.
TEST_F(RankSearchWorld, TrainingMenuAndBattleStartSetTheStandbyWords) {
  SteamNetworkManager manager;
  SetSteamNetworkManager(&manager);
  SetOnlineModeManager(&manager);
  manager.onlineActive = 1;
  g_GameModeFlags = MODE_TRAINING;
  GetSceneBattle().InitBattle();
  EXPECT_EQ(manager.standbyContext[1], 0);

  manager.StartStandbyRankSearch();
  OnlineModeManager& online = manager;
  online.StandbyCharaSelectRequest();
  EXPECT_EQ(manager.standbyContext[5], 1);
  GetSceneBattle().InitBattle();
  EXPECT_EQ(manager.standbyContext[1], 1);
  EXPECT_EQ(manager.standbyContext[5], 0);
  online.StandbyLeaveRequest();
  EXPECT_EQ(manager.standbyContext[4], 1);
  const int32_t expected[6] = {0, 1, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(manager.standbyContext[i], expected[i]) << i;
  SetOnlineModeManager(nullptr);
  SetSteamNetworkManager(nullptr);
}

}  // namespace
}  // namespace rank_search_test
