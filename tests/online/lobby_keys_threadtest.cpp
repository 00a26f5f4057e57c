// A room's lobby data on both backends, the simulated world and a lobby service run in this
// process: the 28 writes of a new room go out in one frame within the service's write limit and
// reach a searcher whole, and the members learn each other's card handles from "hDCODE".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online/lobby_keys.h"
#include "online/networker.h"
#include "online/search_results.h"
#include "platform/online/online_context.h"
#include "platform/online/service_backend.h"
#include "platform/online/world.h"

namespace lobby_keys_threadtest {
namespace {

using vt::online::LobbyId;
using vt::online::Platform;
using vt::online::test::World;

struct Backend {
  const char* name;
  std::function<std::unique_ptr<World>()> make;
};

class LobbyDataOnBothBackends : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { world = GetParam().make(); }

  LobbyId Create(Platform& p, int maxMembers) {
    LobbyId lobby = 0;
    vt::online::CallResult<vt::online::LobbyCreated> r([&](const vt::online::LobbyCreated& e) {
      if (e.result == vt::online::Result::Ok) lobby = e.lobby;
    });
    EXPECT_NE(p.lobbies().create(maxMembers, r), 0u);
    EXPECT_TRUE(world->runUntil([&] { return !r.pending(); }, 300));
    return lobby;
  }

  std::unique_ptr<World> world;
};

TEST_P(LobbyDataOnBothBackends, ANewRoomsWritesFitOneFrameAndItsMembersLearnEachOthersCards) {
  Platform& host = world->addUser({.name = "Host", .country = "JP"});
  Platform& guest = world->addUser({.name = "Guest", .country = "JP"});
  GAME_RoomParams room;
  room.playerId = host.identity().selfId();
  std::strcpy(room.name, "Both backends");
  room.roomFlags = 0x0201;
  room.gameVersion = 256;
  room.maxMembers = 4;
  room.rounds = 2;
  room.roundTime = 99;
  room.playerArea = 5;
  room.playerPsr = 1500;
  room.searchPsrMax = 1600;
  room.searchPsrMin = 1400;
  GAME_LobbyKey keys[kLobbyKeyCount];
  SetLobbyKeys(keys, room, host.identity().personaName());

  // The host's view of its members' card handles, as its create object keeps them.
  const LobbyId lobby = Create(host, room.maxMembers);
  ASSERT_NE(lobby, 0u);
  NetMemberCardTable hostTable;
  auto hostUpdates = host.subscribe<vt::online::LobbyDataUpdate>([&](const vt::online::LobbyDataUpdate& e) {
    OnLobbyMemberDataUpdate(e, lobby, hostTable, host.lobbies());
  });
  constexpr int64_t kHostCard = 0x0300000000000011;
  EXPECT_EQ(
      WriteCreatedLobbyData(host.lobbies(), lobby, room.name, host.identity().selfId(), keys, kHostCard),
      kCreatedLobbyWrites);

  // A rank search finds the room with every value as written.
  GAME_SearchRequest request;
  request.gameVersion = 256;
  request.ownPsr = 1500;
  request.psrUpper = 1600;
  request.psrLower = 1400;
  GAME_SearchFilter filters[kSearchFilterCount];
  uint32_t distance = 0;
  const int count = BuildSearchFilters(filters, request, guest.identity().selfId(), distance);
  std::vector<vt::online::LobbySnapshot> found;
  bool searched = false;
  vt::online::CallResult<vt::online::LobbyMatchList> list([&](const vt::online::LobbyMatchList& e) {
    found = e.lobbies;
    searched = true;
  });
  // On the service the host's writes and the guest's search travel on two connections, so a
  // search may come in before the writes do; the guest searches again, as the game's search does,
  // at the rate the service allows searches (two a second), for a minute on the world's clock
  // however late a loaded machine lets the writes through.
  for (int attempt = 0; attempt < 120 && found.empty(); ++attempt) {
    searched = false;
    ASSERT_NE(guest.lobbies().search(MakeLobbyQuery(std::span(filters, count), distance), list), 0u);
    ASSERT_TRUE(world->runUntil([&] { return searched; }, 300));
    if (found.empty()) world->pass(std::chrono::milliseconds(500));
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].lobby, lobby);
  EXPECT_EQ(guest.lobbies().data(lobby, "name"), "Both backends");
  EXPECT_EQ(guest.lobbies().data(lobby, "ownerID"), std::to_string(host.identity().selfId()));
  for (const GAME_LobbyKey& k : keys) EXPECT_EQ(guest.lobbies().data(lobby, k.key), k.value) << k.key;

  // The guest joins: the host's "hDCODE" reaches its table; its own goes back to the host's.
  const LobbyId joined = lobby;
  NetMemberCardTable guestTable;
  auto guestUpdates = guest.subscribe<vt::online::LobbyDataUpdate>([&](const vt::online::LobbyDataUpdate& e) {
    OnLobbyMemberDataUpdate(e, joined, guestTable, guest.lobbies());
  });
  bool entered = false;
  vt::online::CallResult<vt::online::LobbyEntered> join(
      [&](const vt::online::LobbyEntered& e) { entered = e.response == vt::online::JoinResponse::Success; });
  ASSERT_NE(guest.lobbies().join(lobby, join), 0u);
  ASSERT_TRUE(world->runUntil([&] { return !join.pending(); }, 300));
  ASSERT_TRUE(entered);
  ASSERT_TRUE(world->runUntil([&] { return guestTable.Get(host.identity().selfId()) != -1; }, 300));
  EXPECT_EQ(guestTable.Get(host.identity().selfId()), kHostCard);

  vt::online::OnlineContext guestContext(guest);
  vt::online::SetCurrentContext(&guestContext);
  {
    QZSTEAM_CNetworker networker;
    networker.ownCardHandle = 0x0300000000000022;
    networker.ownCardHandlePending = true;
    EXPECT_TRUE(networker.PublishCardHandle(joined));
    EXPECT_FALSE(networker.ownCardHandlePending);
  }
  vt::online::SetCurrentContext(nullptr);
  ASSERT_TRUE(world->runUntil([&] { return hostTable.Get(guest.identity().selfId()) != -1; }, 300));
  EXPECT_EQ(hostTable.Get(guest.identity().selfId()), 0x0300000000000022);
}

TEST_P(LobbyDataOnBothBackends, TwoPlayersOfOneNameFindEachOthersRoomsAndNotTheirOwn) {
  // Names are not unique: a chosen name may be another player's, chosen or given.
  Platform& ann = world->addUser({.name = "Twin", .country = "JP"});
  Platform& bob = world->addUser({.name = "Twin", .country = "JP"});
  ASSERT_EQ(ann.identity().personaName(), bob.identity().personaName());
  auto host = [&](Platform& p, const char* name) {
    GAME_RoomParams room;
    room.playerId = p.identity().selfId();
    std::strcpy(room.name, name);
    room.gameVersion = 256;
    room.maxMembers = 4;
    room.rounds = 2;
    room.roundTime = 99;
    GAME_LobbyKey keys[kLobbyKeyCount];
    SetLobbyKeys(keys, room, p.identity().personaName());
    const LobbyId lobby = Create(p, room.maxMembers);
    EXPECT_EQ(WriteCreatedLobbyData(p.lobbies(), lobby, room.name, p.identity().selfId(), keys, -1),
              kCreatedLobbyWrites);
    return lobby;
  };
  const LobbyId annRoom = host(ann, "Ann's room");
  const LobbyId bobRoom = host(bob, "Bob's room");
  ASSERT_NE(annRoom, 0u);
  ASSERT_NE(bobRoom, 0u);

  // The player room search as the session server runs it: its filters, the platform's list, and
  // the owner check that takes the list in.
  auto search = [&](Platform& p) {
    GAME_SearchFilter filters[kSearchFilterCount];
    uint32_t distance = 0;
    const int count =
        BuildSearchFilters(filters, {.gameVersion = 256, .matchType = 1}, p.identity().selfId(), distance);
    std::vector<LobbyId> found;
    bool searched = false;
    vt::online::CallResult<vt::online::LobbyMatchList> list([&](const vt::online::LobbyMatchList& e) {
      QZSTEAM_SearchResult results[kSearchResultSlots];
      const int taken = TakeLobbyMatchList(e, p.lobbies(), results);
      for (int i = 0; i < taken; ++i) found.push_back(results[i].lobby);
      searched = true;
    });
    EXPECT_NE(p.lobbies().search(MakeLobbyQuery(std::span(filters, count), distance), list), 0u);
    EXPECT_TRUE(world->runUntil([&] { return searched; }, 300));
    return found;
  };
  const struct {
    const char* who;
    Platform& searcher;
    LobbyId other;
  } rows[] = {{"Ann", ann, bobRoom}, {"Bob", bob, annRoom}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.who);
    // The other's writes travel on its own connection and may come in after this search; the
    // searcher's own went before it on its connection. Search again at the service's search rate
    // for a minute on the world's clock.
    std::vector<LobbyId> found;
    for (int attempt = 0; attempt < 120; ++attempt) {
      found = search(row.searcher);
      if (std::find(found.begin(), found.end(), row.other) != found.end()) break;
      world->pass(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(found, std::vector<LobbyId>{row.other});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, LobbyDataOnBothBackends,
    ::testing::Values(Backend{"sim",
                              []() -> std::unique_ptr<World> {
                                return std::make_unique<vt::online::test::SimBackend>();
                              }},
                      Backend{"service",
                              []() -> std::unique_ptr<World> {
                                return std::make_unique<vt::online::test::ServiceBackend>();
                              }}),
    [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lobby_keys_threadtest
