// Lobby search results: the platform's list taken in, the result nodes read from lobby data that
// hosts wrote (honest ones through our own writer, hostile ones by hand), the keep rule, the
// server's node walk, and a whole search on a simulated world among decoy rooms.
#include "online/search_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_lobbies.h"
#include "online/lobby_keys.h"
#include "platform/online/world.h"

namespace search_results_test {
namespace {

using online_fakes::FakeLobbies;
using online_fakes::PlatformNodesServer;
using vt::lobby::IdKind;
using vt::lobby::MakeId;
using vt::online::LobbyId;
using vt::online::LobbyMatchList;
using vt::online::LobbySnapshot;
using vt::online::UserId;

const std::string kWide = "\x82\xA0";  // one double-byte CP932 character

UserId User(uint64_t n) { return MakeId(IdKind::User, n); }
LobbyId Lobby(uint64_t n) { return MakeId(IdKind::Lobby, n); }

GAME_RoomParams PlayerRoom(const char* name) {
  GAME_RoomParams r;
  r.playerId = User(1);
  // Copies at most sizeof name - 1 bytes, so a name longer than the field is cut rather than
  // filling its final byte.
  std::strncpy(r.name, name, sizeof r.name - 1);
  // These defaults are the baseline the tests depend on: version 256 and area 5 match the requests
  // below, and 4 seats with 1 private leave 3 public seats, so a room with one member is kept and
  // one with three is not.
  r.gameVersion = 256;
  r.maxMembers = 4;
  r.privateSlots = 1;
  r.spectatorLimit = 2;
  r.rounds = 2;
  r.roundTime = 99;
  r.playerArea = 5;
  return r;
}

// A room as an honest host writes it, into the fake: what our own writer sends is what the reader
// must take back.
void Host(FakeLobbies& lobbies, LobbyId lobby, UserId owner, const GAME_RoomParams& room, int members = 1,
          const std::string& persona = "Host") {
  GAME_LobbyKey keys[kLobbyKeyCount];
  SetLobbyKeys(keys, room, persona);
  // The fake is told it is the owner while the writer runs; owner and member count are set
  // afterwards because the platform reports them apart from the written data.
  lobbies.self = owner;
  ASSERT_EQ(WriteCreatedLobbyData(lobbies, lobby, room.name, owner, keys, -1), kCreatedLobbyWrites);
  lobbies.lobbies[lobby].owner = owner;
  lobbies.lobbies[lobby].members = members;
}

// One lobby with exactly this data, owned by user 1.
void Raw(FakeLobbies& lobbies, LobbyId lobby, vt::lobby::KeyValues data, int members = 1) {
  // Keys that are not given read back as zero or empty; a filled node then has, for example,
  // member max 0 and an empty host name.
  FakeLobbies::Lobby& l = lobbies.lobbies[lobby];
  l.owner = User(1);
  l.members = members;
  l.data = std::move(data);
}

// Every entry claims 1 member of 4 and carries no data; the node tests show the count comes from
// the lobby itself, e.g. a host with 3 members reads back 3, not this 1.
LobbyMatchList Found(const FakeLobbies& lobbies, std::vector<LobbyId> order) {
  LobbyMatchList e;
  e.result = vt::online::Result::Ok;
  for (LobbyId id : order)
    e.lobbies.push_back(
        {.lobby = id, .owner = lobbies.owner(id), .memberCount = 1, .memberLimit = 4, .data = {}});
  return e;
}

GAMESTEAM_SearchResultNode FillOne(const FakeLobbies& lobbies, const QZSTEAM_SearchResult& result) {
  GAMESTEAM_SearchResultNode node;
  node.Fill(result, lobbies);
  return node;
}

// ---- Taking the list in ----

TEST(TakeLobbyMatchList, KeepsTheOwnerThePlatformNamesAndCutsTheName) {
  FakeLobbies lobbies;
  Host(lobbies, Lobby(1), User(1), PlayerRoom("Honest"));
  Raw(lobbies, Lobby(2), {{"name", "Liar"}, {"ownerID", std::to_string(User(1))}});
  lobbies.lobbies[Lobby(2)].owner = User(2);  // claims user 1's name, owned by user 2
  Raw(lobbies, Lobby(3), {{"name", "Padded"}, {"ownerID", " " + std::to_string(User(1))}});
  Raw(lobbies, Lobby(4), {{"name", "No claim"}});
  Raw(lobbies, Lobby(5), {{"name", "Closed"}, {"ownerID", "0"}});
  lobbies.lobbies[Lobby(5)].owner = 0;
  const std::string longName = std::string(18, 'n') + kWide + "tail";  // 24 bytes; byte 19 splits
  Raw(lobbies, Lobby(6), {{"name", longName}, {"ownerID", std::to_string(User(1))}});
  Raw(lobbies, Lobby(7), {{"name", std::string(25, 'x')}, {"ownerID", std::to_string(User(1))}});

  QZSTEAM_SearchResult results[kSearchResultSlots];
  results[3].lobby = 99;  // a slot of an earlier search
  // Of the seven, only three survive: lobby 2's claimed owner differs from the platform's, lobby
  // 3's claim has a leading space, lobby 4 makes no claim and lobby 5 has owner 0. Survivors are
  // packed in list order, so lobby 6 lands in slot 1.
  const int n = TakeLobbyMatchList(
      Found(lobbies, {Lobby(1), Lobby(2), Lobby(3), Lobby(4), Lobby(5), Lobby(6), Lobby(7)}), lobbies,
      results);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(results[0].lobby, Lobby(1));
  EXPECT_EQ(results[0].owner, User(1));
  EXPECT_STREQ(results[0].name, "Honest");
  EXPECT_EQ(results[1].lobby, Lobby(6));
  // The cut is 19 bytes, but the wide character starts at byte 19, so taking it would split it;
  // the name stops at 18 bytes, while 25 plain bytes are cut to exactly 19.
  EXPECT_EQ(std::string(results[1].name), std::string(18, 'n'));
  EXPECT_EQ(std::string(results[2].name), std::string(19, 'x'));
  // Slots past the count are cleared, so slot 3's leftover lobby 99 from an earlier search is
  // gone.
  EXPECT_EQ(results[3].lobby, 0u);

  LobbyMatchList failed = Found(lobbies, {Lobby(1)});
  failed.result = vt::online::Result::Timeout;
  // A failed list yields nothing and still clears the slots.
  EXPECT_EQ(TakeLobbyMatchList(failed, lobbies, results), 0);
  EXPECT_EQ(results[0].lobby, 0u);
}

TEST(TakeLobbyMatchList, TakesAtMostFifty) {
  FakeLobbies lobbies;
  std::vector<LobbyId> order;
  for (uint64_t i = 1; i <= 60; ++i) {
    Host(lobbies, Lobby(i), User(i), PlayerRoom("Room"));
    order.push_back(Lobby(i));
  }
  QZSTEAM_SearchResult results[kSearchResultSlots];
  // Sixty honest rooms are offered and the count stops at kSearchResultSlots, keeping the
  // platform's order, so slot 49 holds lobby 50.
  EXPECT_EQ(TakeLobbyMatchList(Found(lobbies, order), lobbies, results), kSearchResultSlots);
  EXPECT_EQ(results[49].lobby, Lobby(50));
}

// ---- Reading a room ----

TEST(SearchResultNode, ReadsBackEveryFieldAnHonestHostWrote) {
  FakeLobbies lobbies;
  GAME_RoomParams room = PlayerRoom("Room one");
  room.playerId = User(0x123456789);
  room.roomFlags = 0x0200 | 0x2000 | 0x4000;
  room.searchAreaFilter = 2;
  room.rttFilter = 40000;
  room.playerPsr = 999999;
  room.searchPsrMax = 1200;
  room.searchPsrMin = -5;
  // The host writes 3 members and a persona containing a double-byte character, which must survive
  // the round trip unchanged.
  Host(lobbies, Lobby(1), User(1), room, 3, "Alice " + kWide);
  QZSTEAM_SearchResult results[kSearchResultSlots];
  ASSERT_EQ(TakeLobbyMatchList(Found(lobbies, {Lobby(1)}), lobbies, results), 1);
  const GAMESTEAM_SearchResultNode node = FillOne(lobbies, results[0]);

  EXPECT_EQ(node.IsValid(), 1u);
  EXPECT_STREQ(node.GetName(), "Room one");
  EXPECT_EQ(node.GetHostName(), "Alice " + kWide);
  EXPECT_EQ(node.GetPlayerId(), User(0x123456789));
  EXPECT_EQ(node.GetPlayerArea(), 5);
  EXPECT_EQ(node.GetSearchAreaFilter(), 2);
  EXPECT_EQ(node.GetGameVersion(), 256);
  // Flag 0x1 comes on top of the room's own flags; the raw-data cases below show every filled node
  // has it, even with no flag keys at all.
  EXPECT_EQ(node.GetFlags(), 0x1 | 0x200 | 0x2000 | 0x4000);
  EXPECT_EQ(node.GetMemberMax(), 4);
  EXPECT_EQ(node.GetMemberCount(), 3);
  EXPECT_EQ(node.GetPrivateMax(), 1);
  EXPECT_EQ(node.GetPrivateNow(), 0);
  EXPECT_EQ(node.GetSpectatorMax(), 2);
  EXPECT_EQ(node.GetRounds(), 2);
  EXPECT_EQ(node.GetRoundTime(), 99);
  EXPECT_EQ(node.GetPlayerPsr(), 999999);
  EXPECT_EQ(node.GetSearchPsrMax(), 1200);
  EXPECT_EQ(node.GetSearchPsrMin(), -5);
  EXPECT_EQ(node.GetRttFilter(), static_cast<int16_t>(40000));  // the low 16 bits
  EXPECT_EQ(node.GetCatalogVersion(), 0);
  // A fresh fill has no ping yet: -1 with nothing pending.
  EXPECT_EQ(node.GetPing(), -1);
  EXPECT_EQ(node.pingPending, 0u);
  EXPECT_EQ(node.owner(), User(1));
  // The node points at the caller's result slot rather than copying it, so the slot array must
  // outlive the node.
  EXPECT_EQ(node.result, &results[0]);
}

using Getter = int64_t (*)(const GAMESTEAM_SearchResultNode&);

TEST(SearchResultNode, ReadsValuesStrictlyInTheFieldsRange) {
  const Getter rounds = [](const GAMESTEAM_SearchResultNode& n) -> int64_t { return n.GetRounds(); };
  const Getter psr = [](const GAMESTEAM_SearchResultNode& n) -> int64_t { return n.GetPlayerPsr(); };
  const Getter version = [](const GAMESTEAM_SearchResultNode& n) -> int64_t { return n.GetGameVersion(); };
  const Getter id = [](const GAMESTEAM_SearchResultNode& n) -> int64_t {
    return static_cast<int64_t>(n.GetPlayerId());
  };
  const Getter catalog = [](const GAMESTEAM_SearchResultNode& n) -> int64_t { return n.GetCatalogVersion(); };
  const Getter flags = [](const GAMESTEAM_SearchResultNode& n) -> int64_t { return n.GetFlags(); };
  struct Case {
    const char* key;
    const char* value;
    Getter get;
    int64_t expected;
  };
  // Each case is one key on an otherwise empty lobby. The ranges show rounds as 0..255, game
  // version as 0..65535, catalog as a signed 16-bit value and PSR as signed 32-bit. Anything out
  // of range, signed where unsigned, blank, padded or unreadable reads as 0. For flags, a present
  // rotation key that reads 0 sets 0x1000, while an absent one sets nothing, as the policy cases
  // show.
  const Case cases[] = {
      {"BTL_ROUNDS", "5", rounds, 5},
      {"BTL_ROUNDS", "", rounds, 0},
      {"BTL_ROUNDS", "abc", rounds, 0},
      {"BTL_ROUNDS", "99999999999", rounds, 0},
      {"BTL_ROUNDS", "-1", rounds, 0},
      {"BTL_ROUNDS", " 5", rounds, 0},
      {"BTL_ROUNDS", "256", rounds, 0},
      {"BTL_ROUNDSxyz", "3", rounds, 3},  // a key that begins with a table key is that key
      {"XBTL_ROUNDS", "3", rounds, 0},
      {"BTL_ROUND", "3", rounds, 0},
      {"PLAYER_PSR", "-1", psr, -1},
      {"PLAYER_PSR", "2147483647", psr, 2147483647},
      {"PLAYER_PSR", "99999999999", psr, 0},
      {"GAME_VERSION", "65535", version, 65535},
      {"GAME_VERSION", "65536", version, 0},
      {"PLAYER_ID", "-1", id, 0},
      {"BTL_CATALOG_VERSION", "-5", catalog, -5},
      {"BTL_CATALOG_VERSION", "40000", catalog, 0},
      {"BTL_POLICY_LEVEL", "1", flags, 0x101},
      {"BTL_POLICY_LEVEL", "2", flags, 0x201},
      {"BTL_POLICY_LEVEL", "3", flags, 0x1},
      {"BTL_ROTATIONTYPE", "0", flags, 0x1001},
      {"BTL_ROTATIONTYPE", "2", flags, 0x3001},
      {"BTL_ROTATIONTYPE", "3", flags, 0x1},
      {"BTL_ROTATIONTYPE", "x", flags, 0x1001},  // unreadable reads 0: rotation type 0
      {"SEARCH_INCOMPLETER", "1", flags, 0x4001},
      {"SEARCH_INCOMPLETER", "2", flags, 0x1},
  };
  for (const Case& c : cases) {
    // A fresh fake for each case, so no key of an earlier case remains.
    FakeLobbies lobbies;
    Raw(lobbies, Lobby(1), {{c.key, c.value}});
    // A hand-made result is enough for Fill; it need not come from taking in a list.
    const QZSTEAM_SearchResult result{Lobby(1), "Room", User(1)};
    EXPECT_EQ(c.get(FillOne(lobbies, result)), c.expected) << c.key << " = \"" << c.value << '"';
  }
}

TEST(SearchResultNode, HostNameIsCutTo39BytesOnACharacterBoundary) {
  FakeLobbies lobbies;
  // 38 bytes plus the two-byte character would be 40, one over the 39-byte limit, so the character
  // and everything after it are dropped.
  Raw(lobbies, Lobby(1), {{"HOST_NAME", std::string(38, 'h') + kWide + std::string(20, 'h')}});
  const QZSTEAM_SearchResult result{Lobby(1), "Room", User(1)};
  EXPECT_EQ(std::string(FillOne(lobbies, result).GetHostName()), std::string(38, 'h'));
}

TEST(SearchResultNode, AFillForgetsTheRoomBeforeAndClearResets) {
  FakeLobbies lobbies;
  Host(lobbies, Lobby(1), User(1), PlayerRoom("First"), 2);
  Raw(lobbies, Lobby(2), {{"BTL_ROUNDS", "1"}});
  const QZSTEAM_SearchResult first{Lobby(1), "First", User(1)};
  const QZSTEAM_SearchResult second{Lobby(2), "Second", User(1)};
  GAMESTEAM_SearchResultNode node;
  node.Fill(first, lobbies);
  node.ping = 40;
  node.pingPending = 1;
  // The second lobby has only BTL_ROUNDS, so every other field must come back empty and the ping
  // state must reset; nothing of the first room may leak through.
  node.Fill(second, lobbies);
  EXPECT_STREQ(node.GetName(), "Second");
  EXPECT_STREQ(node.GetHostName(), "");
  EXPECT_EQ(node.GetMemberMax(), 0);
  EXPECT_EQ(node.GetRounds(), 1);
  EXPECT_EQ(node.GetPing(), -1);
  EXPECT_EQ(node.pingPending, 0u);
  // Clear goes further than a fill: even the 0x1 flag, the result pointer and the owner are gone.
  node.Clear();
  EXPECT_EQ(node.IsValid(), 0u);
  EXPECT_STREQ(node.GetName(), "");
  EXPECT_EQ(node.GetFlags(), 0);
  EXPECT_EQ(node.GetPing(), -1);
  EXPECT_EQ(node.result, nullptr);
  EXPECT_EQ(node.owner(), 0u);
}

// ---- Keeping rooms ----

TEST(KeepSearchResult, AFreePublicSeatInAnAcceptedArea) {
  struct Case {
    const char* what;
    int members, memberMax, privateMax, privateNow;
    int areaFilter, area, requestArea;
    bool kept;
  };
  // The cases imply public seats equal the limit minus the private seats still open: with limit 4,
  // one open private seat and 3 members, the 3 public seats are full; once that private seat is
  // taken, 4 are public. The area must match only when the area filter is 2.
  const Case cases[] = {
      {"a free seat", 3, 4, 0, 0, 0, 5, 5, true},
      {"limit 4, 3 members, the fourth seat private", 3, 4, 1, 0, 0, 5, 5, false},
      {"the private seat is taken", 3, 4, 1, 1, 0, 5, 5, true},
      {"full", 4, 4, 0, 0, 0, 5, 5, false},
      {"more members than seats (signed)", 9, 4, 0, 0, 0, 5, 5, false},
      {"more private seats used than limited", 1, 2, 0, 3, 0, 5, 5, true},
      {"area filter 2, the searcher's area", 1, 4, 0, 0, 2, 5, 5, true},
      {"area filter 2, another area", 1, 4, 0, 0, 2, 5, 6, false},
      {"no area filter, another area", 1, 4, 0, 0, 0, 5, 6, true},
  };
  for (const Case& c : cases) {
    FakeLobbies lobbies;
    Raw(lobbies, Lobby(1),
        {{"MEMBER_MAX", std::to_string(c.memberMax)},
         {"PRIVATE_MAX", std::to_string(c.privateMax)},
         {"PRIVATE_NOW", std::to_string(c.privateNow)},
         {"SEARCH_AREA_FILTER", std::to_string(c.areaFilter)},
         {"PLAYER_AREA", std::to_string(c.area)}},
        c.members);
    const QZSTEAM_SearchResult result{Lobby(1), "Room", User(1)};
    GAME_SearchRequest request;
    // The request carries the searcher's area; the room's area comes from PLAYER_AREA.
    request.playerArea = static_cast<uint16_t>(c.requestArea);
    EXPECT_EQ(KeepSearchResult(FillOne(lobbies, result), request), c.kept) << c.what;
  }
}

TEST(FillSearchResultNodes, ExaminesTwentyKeepsInOrderAndClearsTheRest) {
  FakeLobbies lobbies;
  std::vector<LobbyId> order;
  // 30 rooms; of the first twenty every third has no free public seat.
  for (uint64_t i = 1; i <= 30; ++i) {
    GAME_RoomParams room = PlayerRoom(("Room " + std::to_string(i)).c_str());
    // Multiples of 3 get 3 members, which with PlayerRoom's 4 seats and 1 open private seat fills
    // every public seat.
    Host(lobbies, Lobby(i), User(i), room, i % 3 == 0 ? 3 : 1);
    order.push_back(Lobby(i));
  }
  QZSTEAM_SearchResult results[kSearchResultSlots];
  const int found = TakeLobbyMatchList(Found(lobbies, order), lobbies, results);
  ASSERT_EQ(found, 30);
  PlatformNodesServer server;
  GAME_SearchRequest request;
  request.playerArea = 5;
  // Only the first 20 results are examined; 3, 6, 9, 12, 15 and 18 are dropped, leaving 14, and
  // rooms 21 to 30 are never looked at.
  const int kept = FillSearchResultNodes(server, std::span(results, found), request, lobbies);
  EXPECT_EQ(kept, 14);  // 20 examined, 6 of them without a free seat
  std::vector<std::string> names;
  for (int n = 0; n < kept; ++n) names.push_back(server.node(n).GetName());
  const std::vector<std::string> expected = {"Room 1",  "Room 2",  "Room 4",  "Room 5",  "Room 7",
                                             "Room 8",  "Room 10", "Room 11", "Room 13", "Room 14",
                                             "Room 16", "Room 17", "Room 19", "Room 20"};
  EXPECT_EQ(names, expected);
  for (int n = kept; n < kSearchResultNodes; ++n) {
    // Node 14 held the last examined room that was not kept: it must not look like a room.
    EXPECT_EQ(server.node(n).IsValid(), 0u) << n;
    EXPECT_STREQ(server.node(n).GetName(), "") << n;
    EXPECT_EQ(server.node(n).result, nullptr) << n;
  }

  // A later search with fewer rooms leaves no room of the earlier one behind.
  server.node(5).ping = 30;
  const int again = FillSearchResultNodes(server, std::span(results, 2), request, lobbies);
  EXPECT_EQ(again, 2);
  for (int n = again; n < kSearchResultNodes; ++n) {
    EXPECT_EQ(server.node(n).IsValid(), 0u) << n;
    EXPECT_EQ(server.node(n).GetPing(), -1) << n;
    EXPECT_EQ(server.node(n).owner(), 0u) << n;
  }
  // An empty span still clears the nodes and keeps nothing.
  EXPECT_EQ(FillSearchResultNodes(server, {}, request, lobbies), 0);
  EXPECT_EQ(server.node(0).IsValid(), 0u);
}

TEST(FillSearchResultNodes, NodesOfTheBaseServerTakeNothing) {
  GAME_CNetworkServer server;
  server.FillSearchResultList();
  FakeLobbies lobbies;
  Host(lobbies, Lobby(1), User(1), PlayerRoom("Room"));
  const QZSTEAM_SearchResult results[] = {{Lobby(1), "Room", User(1)}};
  // The base server's nodes take no room even when an honest one is offered, and node 0 stays
  // empty with no ping.
  EXPECT_EQ(FillSearchResultNodes(server, results, {}, lobbies), 0);
  EXPECT_EQ(server.GetSearchResult(0)->IsValid(), 0u);
  EXPECT_EQ(server.GetSearchResult(0)->GetPing(), -1);
}

// ---- A whole search on a simulated world ----

using vt::online::Platform;
using vt::online::test::SimBackend;

class SearchWorld {
 public:
  Platform& user(const std::string& name, const std::string& region = "JP") {
    // Every user is in the same country; only the region varies, which the decoy in another region
    // relies on.
    return world.addUser({.name = name, .country = "JP", .region = region});
  }
  // Creates a lobby and writes the room into it as a host does once the lobby exists.
  LobbyId host(Platform& p, const GAME_RoomParams& room) {
    // Stays 0 if creation fails, so the write below would go to lobby 0.
    LobbyId lobby = 0;
    vt::online::CallResult<vt::online::LobbyCreated> created([&](const vt::online::LobbyCreated& e) {
      if (e.result == vt::online::Result::Ok) lobby = e.lobby;
    });
    EXPECT_NE(p.lobbies().create(room.maxMembers, created), 0u);
    EXPECT_TRUE(world.runUntil([&] { return !created.pending(); }, 120));
    GAME_LobbyKey keys[kLobbyKeyCount];
    // The persona written as HOST_NAME is the platform's own name for the host, which the search
    // later reads back.
    SetLobbyKeys(keys, room, p.identity().personaName());
    EXPECT_EQ(WriteCreatedLobbyData(p.lobbies(), lobby, room.name, p.identity().selfId(), keys, -1),
              kCreatedLobbyWrites);
    return lobby;
  }
  // The search as the session server runs it: filters, query, the list taken in, the nodes.
  int search(Platform& p, const GAME_SearchRequest& request, PlatformNodesServer& server) {
    GAME_SearchFilter filters[kSearchFilterCount];
    uint32_t distance = 0;
    const int count = BuildSearchFilters(filters, request, p.identity().selfId(), distance);
    // -1 until the list callback runs, so the wait below can tell no answer from an empty one.
    int found = -1;
    vt::online::CallResult<LobbyMatchList> list(
        [&](const LobbyMatchList& e) { found = TakeLobbyMatchList(e, p.lobbies(), results); });
    EXPECT_NE(p.lobbies().search(MakeLobbyQuery(std::span(filters, count), distance), list), 0u);
    EXPECT_TRUE(world.runUntil([&] { return found >= 0; }, 120));
    // If the list never arrives, found stays -1 and std::max turns it into an empty span rather
    // than a negative size.
    return FillSearchResultNodes(server, std::span(results, std::max(found, 0)), request, p.lobbies());
  }

  SimBackend world;
  // Kept here so the nodes' result pointers stay valid between a search and the checks that follow
  // it.
  QZSTEAM_SearchResult results[kSearchResultSlots];
};

TEST(SearchOnTheWorld, OnlyTheRightRoomIsKeptAmongDecoys) {
  SearchWorld w;
  Platform& seeker = w.user("Seeker");
  const GAME_RoomParams good = PlayerRoom("Good room");
  Platform& goodHost = w.user("Host");
  const LobbyId goodLobby = w.host(goodHost, good);

  GAME_RoomParams version = PlayerRoom("Other version");
  version.gameVersion = 257;
  w.host(w.user("Versioned"), version);
  GAME_RoomParams full = PlayerRoom("Full");
  full.maxMembers = 1;
  full.privateSlots = 0;
  w.host(w.user("Crowded"), full);
  GAME_RoomParams reserved = PlayerRoom("Only private seats");
  reserved.maxMembers = 2;  // one member, and the other seat is private
  w.host(w.user("Private"), reserved);
  GAME_RoomParams area = PlayerRoom("Other area");
  area.playerArea = 6;
  w.host(w.user("Faraway"), area);
  // The region decoy is otherwise the baseline room, so only the region keeps it out of the
  // restricted search.
  w.host(w.user("Abroad", "US"), PlayerRoom("Other region"));
  Platform& closer = w.user("Closer");
  // The host leaves at once, so this room is never among the kept ones in either search.
  closer.lobbies().leave(w.host(closer, PlayerRoom("Closed")));
  // A different user who merely shares the seeker's name; only the seeker's own room must be left
  // out.
  w.host(w.user("Seeker"), PlayerRoom("Same name"));
  w.host(seeker, PlayerRoom("Own room"));
  GAME_RoomParams rank = PlayerRoom("Rank room");
  // This room differs from the baseline only in flag 0x0001, and neither search keeps it.
  rank.roomFlags = 0x0001;
  w.host(w.user("Ranked"), rank);
  Platform& liar = w.user("Liar");
  const LobbyId liarLobby = w.host(liar, PlayerRoom("Lying owner"));
  // The data now names the good host as owner while the platform still reports the liar, so taking
  // the list in drops this room.
  ASSERT_TRUE(liar.lobbies().setData(liarLobby, "ownerID", std::to_string(goodHost.identity().selfId())));
  w.world.steps(2);

  GAME_SearchRequest request;
  request.gameVersion = 256;
  request.rounds = 2;
  request.matchType = 1;
  request.playerArea = 5;
  request.areaRestriction = 1;
  PlatformNodesServer server;
  // The room of another host who shares the searcher's name is found; the searcher's own is not.
  ASSERT_EQ(w.search(seeker, request, server), 2);
  const GAMESTEAM_SearchResultNode& node = server.node(0);
  EXPECT_EQ(node.result->lobby, goodLobby);
  EXPECT_EQ(node.owner(), goodHost.identity().selfId());
  EXPECT_STREQ(node.GetName(), "Good room");
  EXPECT_STREQ(node.GetHostName(), "Host");
  EXPECT_EQ(node.GetMemberCount(), 1);
  EXPECT_EQ(node.GetMemberMax(), 4);
  EXPECT_EQ(node.GetRounds(), 2);
  EXPECT_STREQ(server.node(1).GetName(), "Same name");
  EXPECT_STREQ(server.node(1).GetHostName(), "Seeker");
  EXPECT_EQ(server.node(2).IsValid(), 0u);

  // Without the area restriction the search goes far and the decoys of another area or region
  // are found too; the seat rule and the owner check still leave out theirs.
  request.areaRestriction = 0;
  const int kept = w.search(seeker, request, server);
  std::vector<std::string> names;
  for (int n = 0; n < kept; ++n) names.push_back(server.node(n).GetName());
  // Sorted because the platform's order is not fixed; the full and private-only rooms still fail
  // the seat rule and the liar the owner check.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Good room", "Other area", "Other region", "Same name"}));
}

}  // namespace
}  // namespace search_results_test
