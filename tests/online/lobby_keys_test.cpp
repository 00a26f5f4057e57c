// The lobby keys a room writes, the search filters and their platform query, the strict reading
// of other hosts' texts and the member card handles.
#include "online/lobby_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fake_lobbies.h"
#include "lobby/search.h"

namespace lobby_keys_test {
namespace {

using online_fakes::FakeLobbies;
using vt::lobby::IdKind;
using vt::lobby::MakeId;

// Host id for the sample room and for the searcher in the filter tests; the static_assert below
// pins its decimal form, which appears as PLAYER_ID and as the ownerID value.
constexpr uint64_t kHostId = MakeId(IdKind::User, 0x1234567);
// Lobby id that the fake's lobby data and member data are keyed on; the member-data test uses a
// second lobby, 78, to show that updates for any other lobby are ignored.
constexpr uint64_t kLobby = MakeId(IdKind::Lobby, 77);

// A double-byte CP932 character ("あ").
const std::string kWide = "\x82\xA0";

// Copies the value into a std::string so that EXPECT_EQ compares text rather than two char
// pointers.
std::string Value(const GAME_LobbyKey (&keys)[kLobbyKeyCount], int index) { return keys[index].value; }

GAME_RoomParams SampleRoom() {
  GAME_RoomParams r;
  r.playerId = kHostId;
  std::strcpy(r.name, "Room one");
  // Bit 8 gives policy level 1 and field 0x3000 gives rotation type 2; together with 0x0001 and
  // 0x4000 these flags give the incompleter and match-type values expected in the full key table.
  r.roomFlags = 0x0001 | 0x0100 | 0x3000 | 0x4000;
  r.gameVersion = 256;
  r.maxMembers = 6;
  r.privateSlots = 2;
  r.spectatorLimit = 3;
  r.rounds = 2;
  r.roundTime = 99;
  r.playerArea = 5;
  r.searchAreaFilter = 2;
  r.rttFilter = 40000;
  r.playerPsr = 1500;
  r.searchPsrMax = 2000;
  r.searchPsrMin = -10;
  r.incompleteFilter = 1;
  return r;
}

// ---- Strict reading ----

TEST(ParseLobbyDecimal, TakesOnlyPlainDecimalsWithinTheRange) {
  constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;
  struct Case {
    const char* text;
    int64_t min, max;
    bool ok;
    int64_t value;
  };
  // The digit count is capped independently of the value: twenty digits are refused even when they
  // encode 1. A sign is accepted only as a leading '-', and the range check against min and max
  // comes after parsing, so "256" is refused only by the 0..255 case.
  const Case cases[] = {
      {"0", kMin, kMax, true, 0},
      {"-0", kMin, kMax, true, 0},
      {"123", kMin, kMax, true, 123},
      {"-1", kMin, kMax, true, -1},
      {"9223372036854775807", kMin, kMax, true, kMax},
      {"-9223372036854775808", kMin, kMax, true, kMin},
      {"9223372036854775808", kMin, kMax, false, 0},
      {"-9223372036854775809", kMin, kMax, false, 0},
      {"99999999999999999999", kMin, kMax, false, 0},
      {"00000000000000000001", kMin, kMax, false, 0},  // more than 19 digits
      {"0000000000000000001", kMin, kMax, true, 1},
      {"", kMin, kMax, false, 0},
      {"-", kMin, kMax, false, 0},
      {"+5", kMin, kMax, false, 0},
      {" 5", kMin, kMax, false, 0},
      {"5 ", kMin, kMax, false, 0},
      {"12x", kMin, kMax, false, 0},
      {"1-2", kMin, kMax, false, 0},
      {"255", 0, 255, true, 255},
      {"256", 0, 255, false, 0},
      {"-1", 0, 255, false, 0},
  };
  for (const Case& c : cases) {
    // out starts at 99 so that each refused text shows the parser still writes 0 into it, not just
    // returns false.
    int64_t out = 99;
    EXPECT_EQ(ParseLobbyDecimal(c.text, c.min, c.max, out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.value) << '"' << c.text << '"';
  }
  int64_t out = 99;
  // A view of "5" followed by a NUL is refused, so the parser reads the whole view length rather
  // than stopping at a terminator, and it still zeroes out.
  EXPECT_FALSE(ParseLobbyDecimal(std::string_view("5\0", 2), kMin, kMax, out));
  EXPECT_EQ(out, 0);
}

TEST(CopyLobbyText, CutsOnACharacterBoundaryAndAlwaysTerminates) {
  struct Case {
    std::string text;
    size_t outBytes, maxBytes;
    std::string expected;
  };
  // The copy takes at most min(maxBytes, outBytes - 1) bytes and then backs off a CP932 lead byte
  // whose trail would not fit. For example, "abc" + 0x82 0xA0 with maxBytes 4 keeps a, b, c and
  // drops 0x82; with 5, both bytes of the wide character fit.
  const Case cases[] = {
      {"abcdef", 8, 4, "abcd"},
      {"abcdef", 4, 39, "abc"},             // the field is the tighter bound
      {"abc" + kWide + "x", 16, 4, "abc"},  // 4 bytes would cut the wide character in two
      {"abc" + kWide + "x", 16, 5, "abc" + kWide},
      {"ab" + kWide + kWide, 16, 5, "ab" + kWide},
      {"ab" + kWide, 4, 39, "ab"},  // the field's NUL takes the last byte
      {std::string("ab\0cd", 5), 16, 39, "ab"},
      {"", 8, 39, ""},
      {std::string(1, '\x82'), 8, 39, std::string(1, '\x82')},  // a lone lead byte is one byte
  };
  for (const Case& c : cases) {
    char out[17];  // one byte past the largest field, to catch a write past it
    // Pre-filling with 'Z' shows which bytes the copy actually wrote.
    std::memset(out, 'Z', sizeof out);
    CopyLobbyText(out, c.outBytes, c.text, c.maxBytes);
    EXPECT_EQ(std::string(out), c.expected) << c.text;
    // Every byte from the end of the text up to the field size must be NUL, so the copy pads the
    // whole field rather than writing a single terminator.
    for (size_t i = c.expected.size(); i < c.outBytes; ++i) EXPECT_EQ(out[i], '\0') << c.text << " at " << i;
    // The byte just past outBytes must still be 'Z'.
    EXPECT_EQ(out[c.outBytes], 'Z') << "wrote past the field: " << c.text;
  }
  // With a field size of 0, not even a NUL is written.
  char untouched = 'Z';
  CopyLobbyText(&untouched, 0, "abc", 39);
  EXPECT_EQ(untouched, 'Z');
}

// ---- Lobby keys ----

TEST(SetLobbyKeys, WritesEveryKeyInTableOrder) {
  GAME_LobbyKey keys[kLobbyKeyCount];
  SetLobbyKeys(keys, SampleRoom(), "Alice");
  const char* expected[kLobbyKeyCount][2] = {
      {"BTL_ENABLE_UNLIMCHAR", "0"}, {"BTL_POLICY_LEVEL", "1"},
      {"BTL_POLICY_VOICECHAT", "1"}, {"BTL_ROUNDS", "2"},
      {"BTL_ROUNDTIME", "99"},       {"BTL_ROTATIONTYPE", "2"},
      {"BTL_SPECTATOR_MAX", "3"},    {"BTL_SPECTATOR_NOW", "0"},
      {"GAME_VERSION", "256"},       {"PLAYER_ID", "72057594057016679"},
      {"PLAYER_AREA", "5"},          {"SEARCH_AREA_FILTER", "2"},
      {"SEARCH_INCOMPLETER", "1"},   {"RTT_FILTER", "40000"},
      {"SEARCH_PSR_MAX", "2000"},    {"SEARCH_PSR_MIN", "-10"},
      {"PLAYER_PSR", "1500"},        {"BTL_CATALOG_VERSION", "0"},
      {"SEARCH_INCOMP_FILTER", "1"}, {"MATCH_TYPE", "0"},
      {"PRIVATE_MAX", "2"},          {"PRIVATE_NOW", "0"},
      {"MEMBER_MAX", "6"},           {"HOST_NAME", "Alice"},
      {"BTL_STARTED", "0"},
  };
  static_assert(kHostId == 72057594057016679ull);
  // Each key name must match both the literal table and kLobbyKeyNames, so the written order is
  // the table order.
  for (int i = 0; i < kLobbyKeyCount; ++i) {
    ASSERT_NE(keys[i].key, nullptr);
    EXPECT_STREQ(keys[i].key, expected[i][0]) << i;
    EXPECT_STREQ(keys[i].key, kLobbyKeyNames[i]) << i;
    EXPECT_STREQ(keys[i].value, expected[i][1]) << expected[i][0];
  }
}

TEST(SetLobbyKeys, RoomFlagsGiveTheirKeys) {
  struct Case {
    uint16_t flags;
    const char* policy;
    const char* rotation;
    const char* incompleter;
    const char* matchType;
  };
  // Bit 8 gives policy 1 even when bit 9 is also set; bit 9 alone gives 2. A rotation field of 0
  // or 1 gives type 0, 2 gives 1, and 3 gives 2. Setting bit 14 turns match type from 1 to 0.
  const Case cases[] = {
      {0x0000, "0", "0", "0", "1"},  // a player room without options
      {0x0300, "1", "0", "0", "1"},  // bit 8 wins over bit 9
      {0x0200, "2", "0", "0", "1"}, {0x0100, "1", "0", "0", "1"},
      {0x1000, "0", "0", "0", "1"},  // rotation bits 1
      {0x2000, "0", "1", "0", "1"}, {0x3000, "0", "2", "0", "1"},
      {0x4001, "0", "0", "1", "0"},  // a rank room with the incompleter flag
  };
  for (const Case& c : cases) {
    GAME_RoomParams r = SampleRoom();
    r.roomFlags = c.flags;
    GAME_LobbyKey keys[kLobbyKeyCount];
    SetLobbyKeys(keys, r, "Alice");
    EXPECT_EQ(Value(keys, kKeyPolicyLevel), c.policy) << std::hex << c.flags;
    // The voice-chat key carries the same value as the policy level for every case.
    EXPECT_EQ(Value(keys, kKeyPolicyVoiceChat), c.policy) << std::hex << c.flags;
    EXPECT_EQ(Value(keys, kKeyRotationType), c.rotation) << std::hex << c.flags;
    EXPECT_EQ(Value(keys, kKeySearchIncompleter), c.incompleter) << std::hex << c.flags;
    EXPECT_EQ(Value(keys, kKeyMatchType), c.matchType) << std::hex << c.flags;
  }
}

TEST(SetLobbyKeys, HostNameIsCutTo39BytesOnACharacterBoundary) {
  struct Case {
    std::string persona;
    std::string expected;
  };
  // Thirty-eight single bytes leave room for only one more byte under the 39-byte cap, which
  // cannot hold a double-byte character.
  const std::string ascii38(38, 'n');
  const Case cases[] = {
      {ascii38 + kWide, ascii38},       // byte 39 would split the character
      {ascii38 + "ab", ascii38 + "a"},  // plain cut at 39
      {std::string(19, 'n') + kWide + "x", std::string(19, 'n') + kWide + "x"},
  };
  for (const Case& c : cases) {
    GAME_LobbyKey keys[kLobbyKeyCount];
    SetLobbyKeys(keys, SampleRoom(), c.persona);
    EXPECT_EQ(Value(keys, kKeyHostName), c.expected);
  }
}

TEST(WriteCreatedLobbyData, WritesNameOwnerKeysThenTheCardHandle) {
  GAME_RoomParams room = SampleRoom();
  GAME_LobbyKey keys[kLobbyKeyCount];
  SetLobbyKeys(keys, room, "Alice");
  FakeLobbies lobbies;
  lobbies.self = kHostId;
  // The return value is the number of writes the platform accepted; here that is every write,
  // kCreatedLobbyWrites.
  EXPECT_EQ(WriteCreatedLobbyData(lobbies, kLobby, room.name, kHostId, keys, -1), kCreatedLobbyWrites);

  // Writes must come in this order: the name, the owner id in decimal, each key in table order as
  // lobby data, and last the card handle as member data. The leading flag in each record marks
  // which writes are member data.
  std::vector<FakeLobbies::Write> expected = {{false, "name", "Room one"},
                                              {false, "ownerID", "72057594057016679"}};
  for (const GAME_LobbyKey& k : keys) expected.push_back({false, k.key, k.value});
  expected.push_back({true, "hDCODE", "-1"});
  EXPECT_EQ(lobbies.writes, expected);
  // The member write lands under the fake's own id, which was set to kHostId above, so the handle
  // can be read back for the host.
  EXPECT_EQ(lobbies.memberData(kLobby, kHostId, "hDCODE"), "-1");
}

TEST(WriteCreatedLobbyData, CountsOnlyTheWritesThePlatformTook) {
  GAME_RoomParams room = SampleRoom();
  // A name that fills all 20 bytes is still written with 19 at most.
  std::memset(room.name, 'r', sizeof room.name);
  GAME_LobbyKey keys[kLobbyKeyCount];
  SetLobbyKeys(keys, room, "Alice");
  FakeLobbies lobbies;
  // The fake accepts only its first ten writes.
  lobbies.acceptedWrites = 10;
  EXPECT_EQ(WriteCreatedLobbyData(lobbies, kLobby, room.name, kHostId, keys, 0x0300000000000042), 10);
  ASSERT_EQ(lobbies.writes.size(), static_cast<size_t>(kCreatedLobbyWrites));  // every write is still asked
  EXPECT_EQ(lobbies.writes.front().value, std::string(19, 'r'));
  // The card handle 0x0300000000000042 is written as the decimal 216172782113783874.
  EXPECT_EQ(lobbies.writes.back().value, "216172782113783874");
}

// ---- Search filters ----

struct ExpectedFilter {
  const char* key;
  uint32_t kind;
  uint32_t comparison;
  const char* value;
};

// The first count filters must match the expected list; every slot after them must have a null
// key.
void ExpectFilters(const GAME_SearchFilter (&filters)[kSearchFilterCount], int count,
                   const std::vector<ExpectedFilter>& expected) {
  ASSERT_EQ(count, static_cast<int>(expected.size()));
  for (int i = 0; i < count; ++i) {
    const ExpectedFilter& e = expected[static_cast<size_t>(i)];
    ASSERT_NE(filters[i].key, nullptr) << i;
    EXPECT_STREQ(filters[i].key, e.key) << i;
    EXPECT_EQ(filters[i].kind, e.kind) << e.key;
    EXPECT_EQ(filters[i].comparison, e.comparison) << e.key;
    EXPECT_STREQ(filters[i].value, e.value) << e.key;
  }
  for (int i = count; i < kSearchFilterCount; ++i) EXPECT_EQ(filters[i].key, nullptr) << i;
}

TEST(BuildSearchFilters, SearchesBecomeTheirFilters) {
  constexpr uint32_t N = kFilterNumeric, R = kFilterNear;
  struct Case {
    const char* what;
    GAME_SearchRequest request;
    std::vector<ExpectedFilter> filters;
    uint32_t distance;
  };
  // Rank searches (match type 0) add the PSR near filter, the own-PSR bounds checks, BTL_STARTED
  // and, when switched on, the two incompleter keys with value 0. Player searches add round, time,
  // policy and RTT filters only for nonzero options, and never use ownPsr. Area restriction 1 adds
  // PLAYER_AREA and sets distance 0; otherwise distance is 2. Every search ends with GAME_VERSION
  // first and ownerID then MATCH_TYPE last.
  const Case cases[] = {
      {"rank search in the own area, both switches",
       {.gameVersion = 256,
        .ownPsr = 1500,
        .psrUpper = 1800,
        .psrLower = 1200,
        .matchType = 0,
        .incompleter = 1,
        .incompleteFilter = 1,
        .playerArea = 5,
        .areaRestriction = 1},
       {{"GAME_VERSION", N, 2, "256"},
        {"PLAYER_PSR", R, 2, "1500"},
        {"SEARCH_PSR_MAX", N, 4, "1500"},
        {"SEARCH_PSR_MIN", N, 3, "1500"},
        {"PLAYER_PSR", N, 4, "1200"},
        {"PLAYER_PSR", N, 3, "1800"},
        {"PLAYER_AREA", N, 2, "5"},
        {"SEARCH_INCOMPLETER", N, 2, "0"},
        {"SEARCH_INCOMP_FILTER", N, 2, "0"},
        {"BTL_STARTED", N, 2, "0"},
        {"ownerID", N, 5, "72057594057016679"},
        {"MATCH_TYPE", N, 2, "0"}},
       0},
      {"rank search anywhere, no switches",
       {.gameVersion = 256,
        .ownPsr = -3,
        .psrUpper = 10,
        .psrLower = -20,
        .matchType = 0,
        .playerArea = 5,
        .areaRestriction = 2},
       {{"GAME_VERSION", N, 2, "256"},
        {"PLAYER_PSR", R, 2, "-3"},
        {"SEARCH_PSR_MAX", N, 4, "-3"},
        {"SEARCH_PSR_MIN", N, 3, "-3"},
        {"PLAYER_PSR", N, 4, "-20"},
        {"PLAYER_PSR", N, 3, "10"},
        {"BTL_STARTED", N, 2, "0"},
        {"ownerID", N, 5, "72057594057016679"},
        {"MATCH_TYPE", N, 2, "0"}},
       2},
      {"player search, every option 0",
       {.gameVersion = 256, .matchType = 1, .playerArea = 5},
       {{"GAME_VERSION", N, 2, "256"}, {"ownerID", N, 5, "72057594057016679"}, {"MATCH_TYPE", N, 2, "1"}},
       2},
      {"player search, every option",
       {.gameVersion = 257,
        .ownPsr = 9,
        .rounds = 3,
        .roundTime = 60,
        .matchType = 2,
        .policyLevel = 2,
        .rttFilter = 4,
        .incompleter = 1,
        .incompleteFilter = 1,
        .playerArea = 8,
        .areaRestriction = 1},
       {{"GAME_VERSION", N, 2, "257"},
        {"BTL_ROUNDS", N, 2, "3"},
        {"BTL_ROUNDTIME", N, 2, "60"},
        {"BTL_POLICY_LEVEL", N, 2, "2"},
        {"PLAYER_AREA", N, 2, "8"},
        {"RTT_FILTER", N, 2, "4"},
        {"ownerID", N, 5, "72057594057016679"},
        {"MATCH_TYPE", N, 2, "2"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GAME_SearchFilter filters[kSearchFilterCount];
    // Entries of an earlier, longer search must not linger past the count.
    for (GAME_SearchFilter& f : filters) f.key = "STALE";
    // The distance is preset to 7 so that each case shows the builder overwrites it.
    uint32_t distance = 7;
    const int count = BuildSearchFilters(filters, c.request, kHostId, distance);
    ExpectFilters(filters, count, c.filters);
    EXPECT_EQ(distance, c.distance);
  }
}

TEST(BuildSearchFilters, OnlyTheSearchersOwnRoomsFailTheOwnerFilter) {
  // Rooms as their hosts write them: the searcher's own, another user's under the same name, and
  // another user's whose id shares the searcher's low digits.
  struct Room {
    const char* what;
    uint64_t host;
    const char* persona;
    bool found;
  };
  const Room rooms[] = {
      {"the searcher's own room", kHostId, "Alice", false},
      {"another user's room under the searcher's name", MakeId(IdKind::User, 0x1234568), "Alice", true},
      {"another user's room under another name", MakeId(IdKind::User, 0x7234567), "Bob", true},
  };
  GAME_SearchFilter filters[kSearchFilterCount];
  uint32_t distance = 0;
  const int count = BuildSearchFilters(filters, {.gameVersion = 256, .matchType = 1}, kHostId, distance);
  // The built filters go through the same platform query conversion a real search uses and are
  // then checked against data written by the real host path.
  const vt::online::LobbyQuery query = MakeLobbyQuery(std::span(filters, count), distance);
  for (const Room& r : rooms) {
    SCOPED_TRACE(r.what);
    GAME_RoomParams room = SampleRoom();
    room.roomFlags = 0;  // a player room
    room.playerId = r.host;
    GAME_LobbyKey keys[kLobbyKeyCount];
    SetLobbyKeys(keys, room, r.persona);
    FakeLobbies lobbies;
    lobbies.self = r.host;
    WriteCreatedLobbyData(lobbies, kLobby, room.name, r.host, keys, -1);
    // A room is found only if its lobby data passes every filter in the query. The persona name
    // and the low digits of the id both fail to match the owner filter, which compares the full
    // id.
    bool passes = true;
    for (const vt::lobby::LobbyFilter& f : query.filters)
      passes = passes && vt::lobby::PassesFilter(lobbies.lobbies[kLobby].data, f);
    EXPECT_EQ(passes, r.found);
  }
}

TEST(MakeLobbyQuery, FiltersBecomeThePlatformQuery) {
  using vt::lobby::FilterKind;
  GAME_SearchFilter filters[6];
  auto set = [&](int i, const char* key, uint32_t kind, uint32_t cmp, const char* value) {
    filters[i].key = key;
    filters[i].kind = kind;
    filters[i].comparison = cmp;
    std::strcpy(filters[i].value, value);
  };
  set(0, "PLAYER_PSR", kFilterNear, 2, "1500");
  set(1, "SEARCH_PSR_MIN", kFilterNumeric, 3, "-20");
  set(2, "HOST_NAME", kFilterString, 5, "Seeker");
  set(3, "IGNORED", 3, 2, "1");                    // an unknown kind adds nothing
  set(4, "BTL_ROUNDS", kFilterNumeric, 9, "2");    // an unknown comparison compares for equality
  set(5, "MATCH_TYPE", kFilterNumeric, 0, "12x");  // our own values are decimals; anything else is 0
  // Of the six filters, the one with an unknown kind is dropped, leaving five. Near and numeric
  // filters carry the strictly parsed number, string filters carry the text with number 0, and an
  // unknown comparison 9 becomes 2.
  const vt::online::LobbyQuery q = MakeLobbyQuery(filters, 0);
  EXPECT_EQ(q.distance, vt::lobby::Distance::Close);
  // The query result cap is 50 for these filters.
  EXPECT_EQ(q.cap, 50);
  ASSERT_EQ(q.filters.size(), 5u);
  struct Expected {
    const char* key;
    FilterKind kind;
    int32_t cmp;
    int64_t number;
    const char* text;
  };
  const Expected expected[] = {
      {"PLAYER_PSR", FilterKind::Near, 2, 1500, ""},     {"SEARCH_PSR_MIN", FilterKind::Numeric, 3, -20, ""},
      {"HOST_NAME", FilterKind::String, 5, 0, "Seeker"}, {"BTL_ROUNDS", FilterKind::Numeric, 2, 2, ""},
      {"MATCH_TYPE", FilterKind::Numeric, 0, 0, ""},
  };
  for (size_t i = 0; i < q.filters.size(); ++i) {
    EXPECT_EQ(q.filters[i].key, expected[i].key) << i;
    EXPECT_EQ(q.filters[i].kind, expected[i].kind) << i;
    EXPECT_EQ(q.filters[i].cmp, expected[i].cmp) << i;
    EXPECT_EQ(q.filters[i].number, expected[i].number) << i;
    EXPECT_EQ(q.filters[i].text, expected[i].text) << i;
  }
  // Distance 0 maps to Close and 2 to Far; 1 and any other value map to Default.
  const std::pair<uint32_t, vt::lobby::Distance> distances[] = {
      {0, vt::lobby::Distance::Close},
      {1, vt::lobby::Distance::Default},
      {2, vt::lobby::Distance::Far},
      {3, vt::lobby::Distance::Default},
  };
  for (const auto& [distance, expectedDistance] : distances)
    EXPECT_EQ(MakeLobbyQuery({}, distance).distance, expectedDistance) << distance;
}

// ---- Member card handles ----

TEST(NetMemberCardTable, MembersTakeFreeEntriesAndASeventhIsLeftOut) {
  NetMemberCardTable table;
  const uint64_t a = MakeId(IdKind::User, 1), b = MakeId(IdKind::User, 2);
  table.Set(a, 10);
  table.Set(b, 20);
  EXPECT_EQ(table.entry(0).member, a);
  EXPECT_EQ(table.entry(1).member, b);
  // Setting a member that is already present replaces its handle in the same entry instead of
  // taking a second one.
  table.Set(a, 11);  // only replaces
  EXPECT_EQ(table.entry(0).handle, 11);
  EXPECT_EQ(table.entry(2).member, 0u);
  // Members 3 to 6 fill the remaining four entries, so with a and b the table holds six members
  // and has no free entry for the seventh.
  for (uint64_t n = 3; n <= 6; ++n) table.Set(MakeId(IdKind::User, n), static_cast<int64_t>(n * 10));
  const uint64_t seventh = MakeId(IdKind::User, 7);
  table.Set(seventh, 70);
  EXPECT_EQ(table.Get(seventh), -1);
  EXPECT_EQ(table.Get(a), 11);
  EXPECT_EQ(table.Get(MakeId(IdKind::User, 6)), 60);
  EXPECT_EQ(table.Get(0), -1);  // a free entry holds no member
  // Clear frees every entry, so the seventh member then takes entry 0.
  table.Clear();
  EXPECT_EQ(table.Get(a), -1);
  table.Set(seventh, 70);
  EXPECT_EQ(table.entry(0).member, seventh);
}

TEST(OnLobbyMemberDataUpdate, RecordsOnlyAStrictHandleOfAMemberOfTheOwnLobby) {
  const uint64_t member = MakeId(IdKind::User, 5);
  const uint64_t other = MakeId(IdKind::Lobby, 78);
  struct Case {
    const char* what;
    vt::online::LobbyDataUpdate update;
    const char* text;
    bool recorded;
    int64_t handle;
  };
  // A handle is recorded only if the update succeeded, is for the own lobby, and names a user id
  // other than the lobby itself, and only if the text parses as a strict decimal; "-1" counts as a
  // valid handle.
  const Case cases[] = {
      {"a member's handle", {kLobby, member, true}, "4242", true, 4242},
      {"a member without a card", {kLobby, member, true}, "-1", true, -1},
      {"another lobby", {other, member, true}, "4242", false, -1},
      {"a failed update", {kLobby, member, false}, "4242", false, -1},
      {"lobby data", {kLobby, kLobby, true}, "4242", false, -1},
      {"member id 0", {kLobby, 0, true}, "4242", false, -1},
      {"a member id of another kind", {kLobby, MakeId(IdKind::SharedContent, 5), true}, "4242", false, -1},
      {"an empty text", {kLobby, member, true}, "", false, -1},
      {"a malformed text", {kLobby, member, true}, "12x", false, -1},
      {"a padded text", {kLobby, member, true}, " 12", false, -1},
  };
  for (const Case& c : cases) {
    FakeLobbies lobbies;
    // Both lobbies hold the same text for the member, so each refused case fails on the update's
    // own fields, not on missing data.
    lobbies.lobbies[kLobby].memberData[{c.update.member, "hDCODE"}] = c.text;
    lobbies.lobbies[other].memberData[{c.update.member, "hDCODE"}] = c.text;
    NetMemberCardTable table;
    OnLobbyMemberDataUpdate(c.update, kLobby, table, lobbies);
    EXPECT_EQ(table.Get(c.update.member), c.handle) << c.what;
    // Entry 0's member stays 0 when nothing is recorded.
    EXPECT_EQ(table.entry(0).member, c.recorded ? c.update.member : 0u) << c.what;
  }
}

TEST(CardHandleFor, ThePublishedHandleWinsOverTheAnnouncedOne) {
  const uint64_t member = MakeId(IdKind::User, 5);
  NetMemberCardTable published;
  published.Set(member, 900);
  NetMemberCardTable unpublished;
  unpublished.Set(member, -1);
  NetPeerPublic record;
  record.userId = MakeId(IdKind::User, 99);  // the lookup goes by the card reference's id
  const uint64_t announced = 300;
  // The first 8 bytes of the card reference hold the member id used for the table lookup; the next
  // 8 hold the announced handle. Both are copied in host byte order.
  std::memcpy(record.cardReference, &member, 8);
  std::memcpy(record.cardReference + 8, &announced, 8);
  struct Case {
    const char* what;
    uint8_t hasCard;
    const NetMemberCardTable* table;
    uint64_t expected;
  };
  const NetMemberCardTable empty;
  // A handle from the table wins only when the record has a card reference, a table is given, the
  // member is in it, and the stored handle is not -1. Every other case falls back to the announced
  // handle.
  const Case cases[] = {
      {"published", 1, &published, 900},
      {"no table applies", 1, nullptr, announced},
      {"published -1", 1, &unpublished, announced},
      {"not in the table", 1, &empty, announced},
      {"no card reference: no lookup", 0, &published, announced},
  };
  for (const Case& c : cases) {
    record.hasCardReference = c.hasCard;
    EXPECT_EQ(CardHandleFor(record, c.table), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace lobby_keys_test
