// The rank match room: the countdown and its freeze until both cards are read, readiness by
// decide and by the countdown, the leave question, the failures that end the room, the card read
// that fails, and on a real rank lobby of two members the way from both ready to the battle start
// and, at the match's end, both players' after-match whichever of them runs behind.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Sound/soundproc.h"
#include "battle/round_flow.h"
#include "net_seq_room_fixture.h"
#include "netmode/net_seq_match_result.h"
#include "netmode/net_seq_rank_room.h"
#include "netmode/player_stats.h"
#include "netmode/rank_match_seams.h"
#include "netmode/rank_record.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/net_messages.h"
#include "online/net_send_queue.h"
#include "online/peers.h"
#include "online/player_card.h"
#include "online/rooms.h"
#include "online/storage_transfer.h"
#include "platform/online/world.h"

namespace rank_room_test {
namespace {

using net_seq_room::BuildRoom;
using net_seq_room::RoomPlan;

class RankRoom : public net_seq_room::RoomMember {
 protected:
  void Open(const RoomPlan& plan = {.localHost = false}) {
    BuildRoom(Ctrl(), plan);
    InitNetQueues(*GetNetSendQueue(), 1 << 16, 8, 512);
    manager->onlineActive = 1;
    room.Reset();
    room.Start(nullptr);
    Sent();
  }
  void CardsRead(bool read) {
    for (int i = 0; i < 2; ++i) Ctrl().memberCards[i].state = read ? kCardValid : kCardReadRequested;
  }
  void Step() {
    world.enter(member);
    room.OwnerStep();
  }
  // The BattleReady messages posted since the last call (their cancel bytes), the queue emptied.
  std::vector<int> Sent() {
    world.enter(member);
    NetByteBuffer& b = GetNetSendQueue()->send;
    std::vector<int> cancels;
    std::span<const uint8_t> rest(b.data.get() + b.read, b.fill - b.read);
    NetQueueEntry e;
    while (!rest.empty() && ReadNetQueueEntry(rest, e)) {
      if (NetMsgTypeOf(e.message) == kNetMsgBattleReady) cancels.push_back(e.message[5]);
      rest = rest.subspan(static_cast<size_t>(e.message.data() + e.message.size() - rest.data()));
    }
    b.Rewind();
    return cancels;
  }
  void SetReady(int side, bool ready) {
    uint8_t& flags = Ctrl().session.word.sessionFlags;
    const uint8_t bit = side == 0 ? kNetSessionSide0Ready : kNetSessionSide1Ready;
    flags = ready ? (flags | bit) : (flags & ~bit);
  }

  CSteamNetSeqRankRoom room;
};

TEST_F(RankRoom, TheCountdownShows1959AndRunsOnlyWhileBothCardsAreRead) {
  Open();
  EXPECT_EQ(room.menu.displayedCountdown, 1199);  // "19.59": seconds and frames
  CardsRead(false);
  for (int f = 0; f < 50; ++f) {
    Press(0);
    Step();
    Release();
  }
  EXPECT_EQ(room.countdown, 1199);
  EXPECT_TRUE(Sent().empty()) << "decide is not taken before both cards are read";
  CardsRead(true);
  for (int f = 0; f < 30; ++f) Step();
  EXPECT_EQ(room.countdown, 1169);
  EXPECT_EQ(room.menu.displayedCountdown, 1169);
  // Without a local member the room waits and the shown countdown stays.
  Ctrl().session.local = nullptr;
  Ctrl().session.phase = kNetPhaseConnected;
  Step();
  EXPECT_EQ(room.menu.displayedCountdown, 1169);
}

TEST_F(RankRoom, DecideTwiceDeclaresReadyThenCancelsIt) {
  Open();
  CardsRead(true);
  Press(0);
  Step();
  Release();
  EXPECT_EQ(Sent(), std::vector<int>{0});
  SetReady(0, true);  // the host's answer
  Step();
  Press(0);
  Step();
  Release();
  EXPECT_EQ(Sent(), std::vector<int>{1});
}

TEST_F(RankRoom, EachReadyChangeOfEitherSidePlaysTheCursorSoundOnce) {
  Open();
  CardsRead(true);
  const struct {
    int side;
    bool ready;
  } changes[] = {{0, true}, {1, true}, {0, false}, {1, false}};
  for (const auto& c : changes) {
    SetReady(c.side, c.ready);
    int sounds = 0;
    for (int f = 0; f < 5; ++f) {
      g_SeRequest[CSteamNetSeqRankRoom::kCursorSound] = 0;
      Step();
      sounds += g_SeRequest[CSteamNetSeqRankRoom::kCursorSound];
    }
    EXPECT_EQ(sounds, 1) << "side " << c.side << (c.ready ? " ready" : " not ready");
  }
}

TEST_F(RankRoom, NoToTheLeaveQuestionKeepsCountingYesLeaves) {
  Open();
  CardsRead(true);
  Press(1);
  Step();
  Release();
  ASSERT_EQ(room.asking, 1);
  ASSERT_EQ(manager->messageId, 49);
  for (int f = 0; f < 10; ++f) Step();
  EXPECT_EQ(room.countdown, 1188);
  Answer(true);
  Step();
  EXPECT_EQ(room.asking, 0);
  EXPECT_EQ(room.state, CSteamNetSeqRankRoom::kRoom);
  for (int f = 0; f < 10; ++f) Step();
  EXPECT_EQ(room.countdown, 1177);

  Press(1);
  Step();
  Release();
  Answer(false);
  Step();
  EXPECT_EQ(room.state, CSteamNetSeqRankRoom::kFinish);
  Step();
  EXPECT_EQ(room.state, net_seq::kRankRoomDone);
  EXPECT_EQ(room.result, 2);
}

TEST_F(RankRoom, AtZeroTheRoomDeclaresReadyOnceThenEveryTenFramesAndIgnoresTheButtons) {
  Open();
  CardsRead(true);
  Press(1);  // a leave question left open when the time runs out
  Step();
  Release();
  ASSERT_EQ(room.asking, 1);
  room.countdown = 1;
  std::vector<int> perFrame;
  for (int f = 0; f < 35; ++f) {
    if (f == 3) Answer(false);  // a yes after 0 is not acted on
    Press(f % 2 == 0 ? 0 : 1);
    Step();
    Release();
    perFrame.push_back(static_cast<int>(Sent().size()));
  }
  std::vector<int> want(35, 0);
  want[0] = want[10] = want[20] = want[30] = 1;
  EXPECT_EQ(perFrame, want);
  EXPECT_EQ(room.state, CSteamNetSeqRankRoom::kRoom);
  EXPECT_EQ(room.menu.displayedCountdown, 0);
  // Once the host shows the player ready nothing more is sent.
  SetReady(0, true);
  for (int f = 0; f < 30; ++f) Step();
  EXPECT_TRUE(Sent().empty());
}

enum class Failure { kHostSilent, kMemberSilent, kNoSession, kSeatEmpty, kCardReadFailed, kCardMissing };

struct FailureRow {
  const char* name;
  Failure failure;
  int message;
  bool closes;  // the room closed or left first
};

TEST_F(RankRoom, FailuresEndTheRoomWithTheirMessageAndOutcome2) {
  const FailureRow rows[] = {
      {"host silent", Failure::kHostSilent, 27, false},
      {"member silent", Failure::kMemberSilent, 27, true},
      {"no session", Failure::kNoSession, 28, false},
      {"empty seat", Failure::kSeatEmpty, 28, true},
      {"the opponent's card read failed", Failure::kCardReadFailed, 28, true},
      {"the opponent's card is missing", Failure::kCardMissing, 28, true},
  };
  for (const FailureRow& r : rows) {
    SCOPED_TRACE(r.name);
    Open({.localHost = true});
    CardsRead(true);
    NetCtrl& ctrl = Ctrl();
    NetCtrlSignal& signal = Signal();
    const int closes = server->closes;
    switch (r.failure) {
      case Failure::kHostSilent:
        signal.signal[0] = kNetSig0HostSilentLeft;
        break;
      case Failure::kMemberSilent:
        signal.signal[0] = kNetSig0MemberSilentDropped;
        break;
      case Failure::kNoSession:
        ctrl.session.phase = kNetPhaseNone;
        break;
      case Failure::kSeatEmpty:
        ctrl.session.battler[1] = nullptr;
        break;
      case Failure::kCardReadFailed:
        ctrl.memberCards[1].state = kCardReadFailed;
        break;
      case Failure::kCardMissing:
        ctrl.memberCards[1].state = kCardRebuilt;
        break;
    }
    Step();
    signal.signal[0] = 0;
    EXPECT_EQ(room.state, CSteamNetSeqRankRoom::kLeave);
    EXPECT_EQ(manager->messageId, r.message);
    EXPECT_EQ(server->closes - closes, r.closes ? 1 : 0);
    Step();
    EXPECT_EQ(room.state, CSteamNetSeqRankRoom::kLeave) << "the message is acknowledged first";
    Answer(false);
    Step();
    EXPECT_EQ(room.state, net_seq::kRankRoomDone);
    EXPECT_EQ(room.result, 2);
  }
}

TEST_F(RankRoom, ALeaveWaitsForAPendingCardUploadAtMost600Frames) {
  Open();
  Signal().cardUploadPending = 1;  // a storage that never finishes
  Ctrl().session.phase = kNetPhaseNone;
  Step();
  Answer(false);
  for (int f = 0; f < CardUploadWait::kLimit - 1; ++f) Step();
  EXPECT_EQ(room.state, CSteamNetSeqRankRoom::kLeave);
  Step();
  EXPECT_EQ(room.state, net_seq::kRankRoomDone);
}

// ---- two members on a real rank lobby ----

using online_rooms::FetchUserInfo;
using online_rooms::OrderRoom;
using online_rooms::RunUntil;
using online_rooms::SearchAndJoin;
using online_rooms::TablesAgree;

class RankLobby : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Hoshi", "Rival"}) peers.add({.name = name, .country = "JP"});
    ASSERT_TRUE(FetchUserInfo(peers));
    online_rooms::RoomPlan plan;
    plan.flags = 0x1 | 0x2000;
    ASSERT_EQ(OrderRoom(peers, 0, plan), 0);
    ASSERT_TRUE(RunUntil(
        peers, [&] { return online_rooms::Hosting(peers, 0); }, 60));
    online_rooms::SearchPlan search;
    search.matchType = 0;
    ASSERT_TRUE(SearchAndJoin(peers, 1, search));
    ASSERT_TRUE(RunUntil(
        peers, [&] { return TablesAgree(peers, 0, {1}); }, 120));
    // Both cards stand read: each member's own card valid, the other's store settled on a card.
    for (int i = 0; i < 2; ++i) {
      peers.enter(i);
      GetNetCtrl()->cardInfo.card.state = kCardValid;
    }
    ASSERT_TRUE(RunUntil(
        peers,
        [&] {
          for (int i = 0; i < 2; ++i) {
            peers.enter(i);
            for (int m = 0; m < 2; ++m) {
              PlayerCardStore& s = GetNetCtrl()->memberCards[m];
              if (s.state == kCardRebuilt) s.state = kCardValid;
              if (s.GetReadResult() != 0) return false;
            }
          }
          return true;
        },
        120));
    if (g_AppJoystick == nullptr) StartAppJoystick();
    g_AppJoystick->ClearAll();
    for (int i = 0; i < 2; ++i) {
      peers.enter(i);
      SetSteamNetworkManager(&managers[i]);
      managers[i].onlineActive = 1;
      rooms[i].Reset();
      rooms[i].Start(nullptr);
    }
    SetSteamNetworkManager(nullptr);
  }
  void TearDown() override {
    g_AppJoystick->ClearAll();
    SetSteamNetworkManager(nullptr);
  }
  // One frame of both rooms; `press[i]` presses decide for member i in this frame.
  void Frame(std::array<bool, 2> press = {}) {
    peers.frame([&](int i) {
      SetSteamNetworkManager(&managers[i]);
      if (press[static_cast<size_t>(i)])
        g_AppJoystick->menuBank[g_MainSide & 3].button[0] = PadState::kPressed;
      rooms[static_cast<size_t>(i)].OwnerStep();
      g_AppJoystick->ClearAll();
      managers[i].Update();  // the message window's frame
      if (managers[i].messageId == 11) saw11[static_cast<size_t>(i)] = true;
      SetSteamNetworkManager(nullptr);
    });
  }
  std::string Recent(int i, int entry) {
    peers.enter(i);
    return GetNetCtrl()->cardInfo.recentOpponents[entry];
  }

  vt::online::test::SimBackend world{{.seed = 41126, .controlLatencyFrames = 2}};
  online_peers::Peers peers{world};
  SteamNetworkManager managers[2];
  std::array<CSteamNetSeqRankRoom, 2> rooms;
  std::array<bool, 2> saw11{};
};

TEST_F(RankLobby, BothReadyStartTheBattleAndEachAddsTheOtherToItsRecentOpponents) {
  Frame({true, true});
  int frames = 0;
  while (frames < 600 &&
         (rooms[0].state != net_seq::kRankRoomDone || rooms[1].state != net_seq::kRankRoomDone)) {
    Frame();
    ++frames;
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rooms[static_cast<size_t>(i)].state, net_seq::kRankRoomDone);
    EXPECT_EQ(rooms[static_cast<size_t>(i)].result, 1);
    EXPECT_TRUE(saw11[static_cast<size_t>(i)]);
    // The room's battle start writes the disconnect record the failed match would charge.
    EXPECT_TRUE(world.sim().store().file(peers.id(i), "DISCONNECT.UMS").has_value());
  }
  EXPECT_EQ(Recent(0, 0), "Rival");
  EXPECT_EQ(Recent(1, 0), "Hoshi");
  EXPECT_GT(rooms[0].countdown, 1100) << "decide started the match, not the countdown";
}

TEST_F(RankLobby, TheCountdownReadiesBothPlayersWhoNeverPressed) {
  int frames = 0;
  while (frames < 1500 &&
         (rooms[0].state != net_seq::kRankRoomDone || rooms[1].state != net_seq::kRankRoomDone)) {
    Frame();
    ++frames;
  }
  for (const CSteamNetSeqRankRoom& room : rooms) {
    EXPECT_EQ(room.state, net_seq::kRankRoomDone);
    EXPECT_EQ(room.result, 1);
  }
  EXPECT_GE(frames, 1199);
}

// ---- the match's end on the same lobby: the after-match of both players ----

// When each player's winner demo starts, in frames of the run: the two games reach the end of
// the battle together, but a loaded machine may give either one's demo a late start.
struct AfterMatchLag {
  int hostStart, guestStart;
};

void PrintTo(const AfterMatchLag& lag, std::ostream* os) {
  *os << "host " << lag.hostStart << ", guest " << lag.guestStart;
}

class RankLobbyAfterMatch : public RankLobby, public ::testing::WithParamInterface<AfterMatchLag> {
 protected:
  // Both players in the battle the room started; a 2-0 match won by side 0 is over, both cards
  // on 10 rank matches, cloud storage on for both.
  void SetUp() override {
    RankLobby::SetUp();
    if (HasFatalFailure()) return;
    Frame({true, true});
    for (int f = 0;
         f < 600 && (rooms[0].state != net_seq::kRankRoomDone || rooms[1].state != net_seq::kRankRoomDone);
         ++f)
      Frame();
    ASSERT_EQ(rooms[0].result, 1);
    ASSERT_EQ(rooms[1].result, 1);
    for (int i = 0; i < 2; ++i) {
      world.sim().setCloud(static_cast<vt::online::sim::SimPlatform&>(peers.platform(i)), true);
      peers.enter(i);
      NetCtrl& ctrl = *GetNetCtrl();
      GetNetCtrlSignal()->cardSharingOn = 1;
      for (int m = 0; m < 2; ++m) {
        ctrl.session.peers[m].pub.hasCardReference = 1;
        GiveCard(ctrl.memberCards[m], ctrl.session.peers[m].pub.userId);
      }
      GiveCard(ctrl.cardInfo.card, peers.id(i));
    }
    static_cast<ScriptedOnlineModeManager&>(GetOnlineModeManager()).netMode = kNetModeRankMatchOver;
    ResetNetMatchSides();
    GetNetMatchSide(0).character = 1;
    GetNetMatchSide(1).character = 17;
    FillRankRecordsFromCards(nullptr, nullptr);
    for (int round = 0; round < 2; ++round)
      for (int s = 0; s < 2; ++s) GetRankRecord(s).QueueRatingResult(&GetRankRecord(1 - s), s == 0 ? 0 : 1);
    const int32_t start0 = GetRankRecord(0).startPoints, start1 = GetRankRecord(1).startPoints;
    GetRankRecord(0).ApplyMatchResult(0, start1);
    GetRankRecord(1).ApplyMatchResult(1, start0);
    g_MatchWinnerSide = 0;
  }
  void TearDown() override {
    static_cast<ScriptedOnlineModeManager&>(GetOnlineModeManager()).netMode = 0;
    FillRankRecordsFromCards(nullptr, nullptr);
    ResetNetMatchSides();
    RankLobby::TearDown();
  }
  static void GiveCard(PlayerCardStore& store, uint64_t id) {
    store.SetEmpty(PlayerCardDescriptor::FromUser(id, ""));
    const PlayerStatsBlock stats = PlayerCardStats(store.card());
    SetStatsU32(stats, kStatsRankPlayed, 10);
    SetStatsU32(stats, kStatsRankWon, 5);
    SetStatsU32(stats, kStatsRatingX100, 150'000);
    SetStatsU32(stats, kStatsDeviationX100, 35'000);
    store.card().UpdateSums();
    store.state = kCardValid;
  }
  // The rank matches played that the player's card on the service holds; -1 without a card.
  int64_t StoredMatches(int i) {
    const auto card = world.sim().store().file(peers.id(i), "DCARD.UMS");
    if (!card.has_value() || card->size() != kPlayerCardBytes) return -1;
    PlayerCard c;
    std::memcpy(c.bytes, card->data(), kPlayerCardBytes);
    return GetStatsU32(PlayerCardStats(c), kStatsRankPlayed);
  }

  std::array<CSteamNetSeqMatchResultOnline, 2> after;
  std::array<std::vector<int>, 2> shown;
};

// Each player's after-match starts as its own winner demo does. Whichever finishes first hands
// the match back and leaves the lobby (the host closes it) while the other may still be in its
// first 30 frames: the other player's results are stored all the same, and neither is told the
// opponent left (27, 28) nor keeps a disconnect record for the next start to charge.
TEST_P(RankLobbyAfterMatch, BothPlayersStoreTheirResultsWhicheverFinishesFirst) {
  const AfterMatchLag lag = GetParam();
  const int start[2] = {lag.hostStart, lag.guestStart};
  for (int f = 0; f < 3000 && (after[0].state != net_seq::kMatchResultDone ||
                               after[1].state != net_seq::kMatchResultDone);
       ++f) {
    peers.frame([&](int i) {
      if (f < start[i]) return;
      const size_t k = static_cast<size_t>(i);
      SetSteamNetworkManager(&managers[k]);
      if (f == start[i]) after[k].Reset();
      after[k].Update();
      managers[k].Update();
      const int id = managers[k].messageId;
      if (id != 0 && (shown[k].empty() || shown[k].back() != id)) shown[k].push_back(id);
      SetSteamNetworkManager(nullptr);
    });
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "host" : "guest");
    const size_t k = static_cast<size_t>(i);
    EXPECT_EQ(after[k].state, net_seq::kMatchResultDone);
    EXPECT_EQ(after[k].resultsStored, 1);
    EXPECT_EQ(shown[k], std::vector<int>{11});
    EXPECT_EQ(StoredMatches(i), 11);
    EXPECT_FALSE(world.sim().store().file(peers.id(i), "DISCONNECT.UMS").has_value());
  }
  // Both games show the same rows, the late one too.
  for (int side = 0; side < 2; ++side) {
    const NetMatchResultRow& host = after[0].ResultRows().rows[side];
    const NetMatchResultRow& guest = after[1].ResultRows().rows[side];
    EXPECT_EQ(host.character, guest.character) << "side " << side;
    EXPECT_EQ(host.pointChange, guest.pointChange) << "side " << side;
    EXPECT_EQ(host.points, guest.points) << "side " << side;
  }
}

INSTANTIATE_TEST_SUITE_P(Lags, RankLobbyAfterMatch,
                         ::testing::Values(AfterMatchLag{0, 0}, AfterMatchLag{0, 20}, AfterMatchLag{0, 45},
                                           AfterMatchLag{0, 120}, AfterMatchLag{20, 0}, AfterMatchLag{45, 0},
                                           AfterMatchLag{120, 0}));

}  // namespace
}  // namespace rank_room_test

namespace rank_room_test {
namespace {

TEST(RankRoomCountdown, TheColourIsWhiteFrom1000AndPulsesFasterBelow500) {
  const struct {
    int32_t frames;
    uint32_t green;  // and blue; red and alpha stay 255
  } rows[] = {{9999, 255}, {20000, 255}, {1000, 255}, {999, 3},   {950, 128}, {900, 255},
              {500, 255},  {499, 6},     {480, 102},  {450, 255}, {1, 250},   {0, 255}};
  for (const auto& r : rows)
    EXPECT_EQ(CSteamNetSeqRankRoomMenu::CountdownColour(r.frames), 0xFFFF0000u | r.green << 8 | r.green)
        << r.frames;
}

}  // namespace
}  // namespace rank_room_test
