// The online mode's start-up on a simulated service: the user information, the ticket self-check,
// the cloud check, the player-card questions, a left-over disconnect record charged to the card;
// and the invitation sequences' outcomes.
#include "netmode/net_seq_init.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save_data.h"
#include "netmode/player_stats.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/networker.h"
#include "online/peers.h"
#include "online/player_card.h"
#include "online/rooms.h"
#include "online/storage_transfer.h"
#include "online/ticket_manager.h"
#include "platform/online/online_context.h"
#include "platform/online/world.h"
#include "scene/scene_fixture.h"

namespace net_seq_init_test {
namespace {

using online_peers::Peers;
using vt::online::test::SimBackend;
using Bytes = std::vector<uint8_t>;

// Messages that wait for the player (OK, yes/no, the create set).
bool Answerable(int id) {
  for (int a : {15, 17, 23, 24, 25, 38, 42, 44, 45, 46, 58})
    if (a == id) return true;
  return false;
}

// How the player answers one message: its id, NO (yes/no), and the answer of the create set
// (0 keep, 1 give up, 2 make a new card).
struct Answer {
  int id;
  bool no = false;
  int32_t decided = 0;
};

// A card as the service keeps it: the statistics block's rating, deviation and disconnects set.
Bytes StoredCard(uint32_t disconnects, uint32_t rating = 171000, uint32_t deviation = 9000) {
  PlayerCard card;
  card.Reset();
  const PlayerStatsBlock stats = PlayerCardStats(card);
  SetStatsU32(stats, kStatsRatingX100, rating);
  SetStatsU32(stats, kStatsDeviationX100, deviation);
  SetStatsU32(stats, kStatsDisconnects, disconnects);
  SetStatsU32(stats, kStatsRankPlayed, 12);
  card.UpdateSums();
  return Bytes(card.bytes, card.bytes + kPlayerCardBytes);
}

uint32_t StatOf(const Bytes& card, size_t offset) {
  PlayerCard c;
  std::copy(card.begin(), card.end(), c.bytes);
  return GetStatsU32(PlayerCardStats(c), offset);
}

class InitOnSim : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    me = peers.add({.name = "Player"});
    manager = std::make_unique<SteamNetworkManager>();
    SetSteamNetworkManager(manager.get());
  }
  void TearDown() override {
    SetSteamNetworkManager(nullptr);
    manager.reset();
    SceneTest::TearDown();
  }
  vt::online::UserId Id() { return peers.id(me); }
  vt::online::sim::SimPlatform& Sim() {
    return static_cast<vt::online::sim::SimPlatform&>(peers.platform(me));
  }
  std::optional<Bytes> File(const char* name) { return world.sim().store().file(Id(), name); }
  void Put(const char* name, const Bytes& bytes) { world.sim().store().putFile(Id(), name, bytes); }

  // One frame: the message window runs its frame as the manager runs it, the sequence steps in
  // the user's context, and an answer goes in when a message that waits for one is open.
  void Frame() {
    peers.frame([this](int member) {
      if (member != me) return;
      manager->messageWindow.Input(0, kMenuButtonNone);
      if (beforeStep) beforeStep();
      step();
      if (manager->messageId != lastId) {
        lastId = manager->messageId;
        if (lastId != 0) shown.push_back(lastId);
      }
    });
    if (manager->messageWindow.openState == CPauseMenu_Default::kOpen &&
        manager->messageWindow.inputEnabled != 0 && Answerable(manager->messageId) && next < answers.size()) {
      const Answer& a = answers[next++];
      EXPECT_EQ(manager->messageId, a.id) << "answer " << next;
      // The player's keys: the yes/no cursor starts on NO (YES is above it), the create set's on
      // its first answer (the others below it), then decide.
      CGameMenu_Network& w = manager->messageWindow;
      const bool yesNo = a.id == 42 || a.id == 44 || a.id == 46;
      const int moves = yesNo ? (a.no ? 0 : 1) : a.decided;
      for (int m = 0; m < moves; ++m) w.Input(yesNo ? 8 : 2, kMenuButtonNone);
      w.Input(0, kMenuButtonDecide);
    }
  }
  // Starts Init and runs it to its end (false after `maxFrames`).
  bool RunInit(int maxFrames = 400) {
    peers.enter(me);
    init.Reset();
    init.Start(nullptr);
    vt::online::SetCurrentContext(nullptr);
    for (int f = 0; f < maxFrames; ++f) {
      if (init.state == net_seq::kInitDone) return true;
      Frame();
    }
    return init.state == net_seq::kInitDone;
  }

  SimBackend world{{.seed = 40111, .controlLatencyFrames = 1}};
  Peers peers{world};
  int me = 0;
  std::unique_ptr<SteamNetworkManager> manager;
  CSteamNetSeqInit init;
  std::function<void()> step = [this] { init.Update(); };
  std::function<void()> beforeStep;
  std::vector<Answer> answers;
  size_t next = 0;
  std::vector<int> shown;
  int lastId = 0;
};

TEST_F(InitOnSim, PlayerCardQuestionsLeadToTheirOutcomes) {
  const Bytes kept = StoredCard(3);
  Bytes damaged = kept;
  damaged[100] ^= 0x40;  // the sums no longer match
  struct Row {
    const char* what;
    std::optional<Bytes> stored;
    int32_t madeFlag;
    std::vector<Answer> answers;
    std::vector<int> shown;
    int32_t outcome;
    bool freshCard;  // a new 1500.00/350.00 card is stored; otherwise the stored one is unchanged
    int32_t madeFlagAfter;
  };
  const Row rows[] = {
      {"first time, YES", std::nullopt, 0, {{42}, {38}}, {1, 2, 42, 38}, 1, true, 1},
      {"first time, NO then give up", std::nullopt, 0, {{42, true}, {46}}, {1, 2, 42, 46}, 3, false, 0},
      {"first time, NO, NO reads again",
       std::nullopt,
       0,
       {{42, true}, {46, true}, {42}, {38}},
       {1, 2, 42, 46, 2, 42, 38},
       1,
       true,
       1},
      {"damaged card counts as none", damaged, 1, {{42}, {38}}, {1, 2, 42, 38}, 1, true, 1},
      // An empty file is the shortest card there is, no failure of the service.
      {"an empty card counts as none", Bytes{}, 1, {{42}, {38}}, {1, 2, 42, 38}, 1, true, 1},
      {"a card a byte short counts as none",
       Bytes(kept.begin(), kept.end() - 1),
       1,
       {{42}, {38}},
       {1, 2, 42, 38},
       1,
       true,
       1},
      {"card read, flag set", kept, 1, {{38}}, {1, 2, 38}, 1, false, 1},
      {"card read, flag unset, keep", kept, 0, {{45, false, 0}, {38}}, {1, 2, 45, 38}, 1, false, 1},
      {"card read, flag unset, give up", kept, 0, {{45, false, 1}, {46}}, {1, 2, 45, 46}, 3, false, 0},
      {"card read, flag unset, new card",
       kept,
       0,
       {{45, false, 2}, {44}, {38}},
       {1, 2, 45, 44, 3, 38},
       1,
       true,
       1},
      {"card read, flag unset, new card refused, keep",
       kept,
       0,
       {{45, false, 2}, {44, true}, {45, false, 0}, {38}},
       {1, 2, 45, 44, 2, 45, 38},
       1,
       false,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    world.sim().store().removeFile(Id(), "DCARD.UMS");
    if (row.stored) Put("DCARD.UMS", *row.stored);
    g_GameData->NetNoticeSeen = row.madeFlag;
    answers = row.answers;
    next = 0;
    shown.clear();
    lastId = 0;
    // The card's state when the offer of a new card first shows.
    uint32_t stateAtOffer = kCardNone;
    beforeStep = [&] {
      if (manager->messageId == 42 && stateAtOffer == kCardNone)
        stateAtOffer = GetNetCtrl()->cardInfo.card.state;
    };
    ASSERT_TRUE(RunInit());
    beforeStep = nullptr;
    if (row.shown.size() > 2 && row.shown[2] == 42) {
      EXPECT_EQ(stateAtOffer, kCardRebuilt);
    }
    EXPECT_EQ(init.outcome, row.outcome);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(next, row.answers.size());
    EXPECT_EQ(g_GameData->NetNoticeSeen, row.madeFlagAfter);
    const std::optional<Bytes> now = File("DCARD.UMS");
    if (row.freshCard) {
      ASSERT_TRUE(now.has_value());
      ASSERT_TRUE(IsValidPlayerCard(*now));
      EXPECT_EQ(StatOf(*now, kStatsRatingX100), 150000u);
      EXPECT_EQ(StatOf(*now, kStatsDeviationX100), 35000u);
      EXPECT_EQ(StatOf(*now, kStatsRankPlayed), 0u);
    } else {
      EXPECT_EQ(now, row.stored);
    }
  }
}

// A read the service could not answer is no missing card: nothing is offered, nothing written.
// A read that never ends gives up after 3,000 frames with message 58, nothing written either.
TEST_F(InitOnSim, AFailedCardReadOffersNoNewCardAndWritesNothing) {
  const Bytes kept = StoredCard(3);
  struct Row {
    const char* what;
    std::function<void()> fault;  // applied once the cloud check has passed
    std::vector<int> shown;
    int32_t outcome;
  };
  const Row rows[] = {
      {"service error", [this] { world.setCloud(peers.platform(me), false); }, {1, 2, 15}, 2},
      {"no answer", [this] { world.sim().delayNext(Sim(), 1, 4000); }, {1, 2, 58}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    world.setCloud(peers.platform(me), true);
    Put("DCARD.UMS", kept);
    g_GameData->NetNoticeSeen = 1;
    answers = {{row.shown.back()}};
    next = 0;
    shown.clear();
    lastId = 0;
    bool applied = false;
    beforeStep = [&] {
      if (!applied && init.state == 10) {
        row.fault();
        applied = true;
      }
    };
    ASSERT_TRUE(RunInit(3500));
    EXPECT_EQ(init.outcome, row.outcome);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(manager->messageBlock, 0);
    EXPECT_EQ(File("DCARD.UMS"), kept);
    EXPECT_EQ(g_GameData->NetNoticeSeen, 1);
  }
}

TEST_F(InitOnSim, ADisconnectRecordIsChargedToTheCardAndRemoved) {
  struct Row {
    std::optional<uint8_t> stored;  // the record's count; none: no record
    uint32_t before;
    uint32_t after;
  };
  const Row rows[] = {
      {0, 10, 11},
      {2, 10, 13},
      {4, 10, 15},
      {5, 10, 15},
      {std::nullopt, 10, 10},
      {4, 99'997, kDisconnectCountLimit},  // saturates, never wraps to 0
      {1, kDisconnectCountLimit, kDisconnectCountLimit},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "record " << (row.stored ? int(*row.stored) : -1) << " card "
                                    << row.before);
    const Bytes card = StoredCard(row.before);
    Put("DCARD.UMS", card);
    world.sim().store().removeFile(Id(), "DISCONNECT.UMS");
    if (row.stored) Put("DISCONNECT.UMS", {*row.stored, 0, 0, 0});
    g_GameData->NetNoticeSeen = 1;
    answers = {{38}};
    next = 0;
    shown.clear();
    lastId = 0;
    ASSERT_TRUE(RunInit());
    EXPECT_EQ(init.outcome, 1);
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 38}));
    EXPECT_FALSE(File("DISCONNECT.UMS").has_value());
    const std::optional<Bytes> now = File("DCARD.UMS");
    ASSERT_TRUE(now.has_value());
    ASSERT_TRUE(IsValidPlayerCard(*now));
    EXPECT_EQ(StatOf(*now, kStatsDisconnects), row.after);
    EXPECT_EQ(StatOf(*now, kStatsRatingX100), 171000u);
    if (!row.stored) {
      EXPECT_EQ(*now, card);
    }
    // The card read shared it: its handle goes into the rooms this player joins.
    peers.enter(me);
    EXPECT_NE(GetContextNetworker()->ownCardHandle, -1);
    EXPECT_TRUE(GetContextNetworker()->ownCardHandlePending);
    vt::online::SetCurrentContext(nullptr);
  }
}

TEST_F(InitOnSim, CloudOffGoesOnWithoutACard) {
  world.setCloud(peers.platform(me), false);
  peers.enter(me);
  GetContextNetworker()->ownCardHandle = 77;
  answers = {{38}};
  ASSERT_TRUE(RunInit());
  EXPECT_EQ(init.outcome, 1);
  EXPECT_EQ(shown, (std::vector<int>{1, 38}));
  peers.enter(me);
  EXPECT_EQ(GetContextNetworker()->ownCardHandle, -1);
  EXPECT_TRUE(GetContextNetworker()->ownCardHandlePending);
  EXPECT_EQ(GetNetCtrlSignal()->cardSharingOn, 0);
  EXPECT_EQ(GetNetCtrl()->cardInfo.card.state, kCardNone);
}

// A ticket check whose verdict stops coming after `answeredBegins` begins, or comes negative.
class StuckTickets : public SteamNetworkTicketManager {
 public:
  void Begin(int) override { ++begins; }
  void End(int, const NetAddress&) override {}
  int IsResponseReceived() const override { return begins < answeredBegins ? 1 : 0; }
  int IsValidated() const override { return validated; }
  int begins = 0;
  int answeredBegins = 0;
  int validated = 1;
};

TEST_F(InitOnSim, TicketWaitsEndAfter3000FramesWithMessage15) {
  struct Row {
    const char* what;
    int answeredBegins;
    int validated;
    int32_t waitingState;
    int framesInState;  // frames that ended in the waiting state before message 15
  };
  const Row rows[] = {
      {"no answer to the end", 0, 1, 4, 3001},
      {"no answer to the begin", 1, 1, 5, 3001},
      {"refused", 99, 0, 5, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    peers.enter(me);
    GAME_CNetworkServer* server = GetContextNetworkServer();
    SteamNetworkTicketManager* real = server->ticketManager;
    StuckTickets stuck;
    stuck.answeredBegins = row.answeredBegins;
    stuck.validated = row.validated;
    server->ticketManager = &stuck;
    shown.clear();
    lastId = 0;
    answers.clear();
    next = 0;
    init.Reset();
    init.Start(nullptr);
    vt::online::SetCurrentContext(nullptr);
    int frames = 0;
    while (init.state <= row.waitingState && frames < 4000) {
      Frame();
      if (init.state == row.waitingState) ++frames;
    }
    EXPECT_EQ(frames, row.framesInState);
    EXPECT_EQ(init.state, 14);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 15);
    manager->messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
    Frame();
    EXPECT_EQ(init.state, net_seq::kInitDone);
    EXPECT_EQ(init.outcome, 2);
    peers.enter(me);
    GetContextNetworkServer()->ticketManager = real;
    vt::online::SetCurrentContext(nullptr);
  }
}

// ---- one step at a time, on the signals the control update would raise ----

// A game started to join a lobby enters the online mode on its first frames: while the
// platform's log-on is under way the start-up waits for it, within its 3,000 frames; a platform
// that is simply not logged on fails at once.
TEST_F(InitOnSim, AStartUpBeforeTheLogOnEndedWaitsForIt) {
  struct Row {
    const char* what;
    std::function<void()> logOff;
    std::vector<int> shown;
    int32_t outcome;
    int minFrames;  // frames Init took at least
  };
  const Row rows[] = {
      {"logged off", [this] { world.sim().disconnect(Sim()); }, {1, 15}, 2, 0},
      {"logging on again in a second", [this] { world.sim().dropConnection(Sim()); }, {1, 2, 38}, 1, 60},
      {"logging on after the wait", [this] { world.sim().restartService(3200); }, {1, 15}, 2, 3000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    world.sim().dropConnection(Sim());  // logged on again a second later
    for (int f = 0; f < 62; ++f) peers.frame([](int) {});
    ASSERT_TRUE(peers.platform(me).identity().loggedOn());
    Put("DCARD.UMS", StoredCard(0));
    g_GameData->NetNoticeSeen = 1;
    row.logOff();
    answers = {{row.shown.back()}};
    next = 0;
    shown.clear();
    lastId = 0;
    int frames = 0;
    beforeStep = [&] { ++frames; };
    ASSERT_TRUE(RunInit(3500));
    EXPECT_EQ(init.outcome, row.outcome);
    EXPECT_EQ(shown, row.shown);
    EXPECT_GE(frames, row.minFrames);
  }
}

TEST_F(InitOnSim, UserInformationFailureShowsItsMessage) {
  const struct {
    uint32_t errorCode;
    int message;
  } rows[] = {{9, 17}, {3, 15}, {0, 15}};
  for (const auto& row : rows) {
    peers.enter(me);
    init.Start(nullptr);
    init.state = 2;
    GetNetCtrlSignal()->signal[0] = kNetSig0UserInfoFailed;
    GetContextNetworkServer()->errorCode = row.errorCode;
    init.Update();
    EXPECT_EQ(manager->messageId, row.message) << row.errorCode;
    EXPECT_EQ(init.state, 14);
  }
}

TEST_F(InitOnSim, InviteFailuresShowTheirMessageAndForgetTheJoinRequest) {
  const struct {
    uint32_t signal;
    uint32_t errorCode;
    int message;  // 0: none
    int32_t result;
  } rows[] = {
      {kNetSig0InvitedDone, 0, 0, 1},    {kNetSig0InvitedFailed, 2, 24, 2}, {kNetSig0InvitedFailed, 3, 24, 2},
      {kNetSig0InvitedFailed, 4, 24, 2}, {kNetSig0InvitedFailed, 6, 25, 2}, {kNetSig0InvitedFailed, 5, 30, 2},
      {kNetSig0InvitedFailed, 1, 23, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "error " << row.errorCode);
    peers.enter(me);
    GetContextNetworker()->SetJoinState(0, kJoinStateHandled);
    CSteamNetSeqInvite invite;
    invite.Start(nullptr);
    EXPECT_EQ(manager->messageId, 6);
    invite.state = 2;
    GetNetCtrlSignal()->signal[0] = row.signal;
    GetContextNetworkServer()->errorCode = row.errorCode;
    invite.Update();
    EXPECT_EQ(manager->messageId, row.message);
    manager->messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
    for (int f = 0; f < 3 && invite.state != net_seq::kInviteDone; ++f) invite.Update();
    EXPECT_EQ(invite.state, net_seq::kInviteDone);
    EXPECT_EQ(invite.result, row.result);
    EXPECT_EQ(GetContextNetworker()->GetJoinState(0), row.result == 2 ? kJoinStateNone : kJoinStateHandled);
  }
}

TEST_F(InitOnSim, InviteBreakLeavesTheRoomItIsIn) {
  const int guest = peers.add({.name = "Guest"});
  (void)guest;
  peers.enter(me);
  ASSERT_TRUE(online_rooms::FetchUserInfo(peers));
  ASSERT_EQ(online_rooms::OrderRoom(peers, me, {}), 0);
  ASSERT_TRUE(online_rooms::RunUntil(
      peers, [&] { return online_rooms::Hosting(peers, me); }, 60));
  for (bool inRoom : {true, false}) {
    SCOPED_TRACE(inRoom ? "in a room" : "in no room");
    peers.enter(me);
    ASSERT_EQ(GetNetCtrl()->IsInSession(), inRoom ? 1 : 0);
    CSteamNetSeqInviteBreak inviteBreak;
    inviteBreak.Start(nullptr);
    manager->ShowNetMessage(6, kNetMessageWait);
    step = [&] { inviteBreak.Update(); };
    int frames = 0;
    while (inviteBreak.state != net_seq::kInviteBreakDone && frames < 200) {
      Frame();
      ++frames;
    }
    EXPECT_EQ(inviteBreak.result, 1);
    EXPECT_EQ(manager->messageId, 0);
    peers.enter(me);
    EXPECT_EQ(GetNetCtrl()->IsInSession(), 0);
  }
}

}  // namespace
}  // namespace net_seq_init_test
