// A room's lobby data, its search filters and the member card handles.
#include "online/lobby_keys.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "app/lib_sjis.h"

// The order here must match LobbyKeyIndex, because SetLobbyKeys pairs kLobbyKeyNames[i] with
// numbers[i]. Inserting or moving a name without changing the enum the same way shifts every value
// after it onto the wrong key.
const char* const kLobbyKeyNames[kLobbyKeyCount] = {
    "BTL_ENABLE_UNLIMCHAR", "BTL_POLICY_LEVEL",    "BTL_POLICY_VOICECHAT", "BTL_ROUNDS",
    "BTL_ROUNDTIME",        "BTL_ROTATIONTYPE",    "BTL_SPECTATOR_MAX",    "BTL_SPECTATOR_NOW",
    "GAME_VERSION",         "PLAYER_ID",           "PLAYER_AREA",          "SEARCH_AREA_FILTER",
    "SEARCH_INCOMPLETER",   "RTT_FILTER",          "SEARCH_PSR_MAX",       "SEARCH_PSR_MIN",
    "PLAYER_PSR",           "BTL_CATALOG_VERSION", "SEARCH_INCOMP_FILTER", "MATCH_TYPE",
    "PRIVATE_MAX",          "PRIVATE_NOW",         "MEMBER_MAX",           "HOST_NAME",
    "BTL_STARTED",
};

// The kFilterKey places below index this table. For example, GAME_VERSION sits at place 5 and
// BTL_STARTED at place 17, so reordering a name here means renumbering them too.
const char* const kSearchFilterKeyNames[kSearchFilterCount] = {
    "BTL_ENABLE_UNLIMCHAR",
    "BTL_POLICY_LEVEL",
    "BTL_POLICY_VOICECHAT",
    "BTL_ROUNDS",
    "BTL_ROUNDTIME",
    "GAME_VERSION",
    "PLAYER_ID",
    "PLAYER_AREA",
    "RTT_FILTER",
    "SEARCH_PSR_MAX",
    "SEARCH_PSR_MIN",
    "PLAYER_PSR",
    "BTL_CATALOG_VERSION",
    "SEARCH_INCOMP_FILTER",
    "SEARCH_INCOMPLETER",
    "MATCH_TYPE",
    "HOST_NAME",
    "BTL_STARTED",
};

namespace {

using vt::lobby::Distance;
using vt::lobby::FilterKind;

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// 19 digits is the most an int64 can hold, since 9223372036854775807 has 19 digits. A longer text
// is refused before any arithmetic is done.
constexpr size_t kMaxDecimalDigits = 19;

// Places in kSearchFilterKeyNames.
enum : int {
  kFilterKeyPolicyLevel = 1,
  kFilterKeyRounds = 3,
  kFilterKeyRoundTime = 4,
  kFilterKeyGameVersion = 5,
  kFilterKeyPlayerArea = 7,
  kFilterKeyRttFilter = 8,
  kFilterKeyPsrMax = 9,
  kFilterKeyPsrMin = 10,
  kFilterKeyPlayerPsr = 11,
  kFilterKeyIncompFilter = 13,
  kFilterKeyIncompleter = 14,
  kFilterKeyMatchType = 15,
  kFilterKeyStarted = 17,
};

// snprintf always NUL-terminates within N. The longest int64 text, "-9223372036854775808", needs
// 21 bytes, so the 24-byte buffers used here hold any value.
template <size_t N>
void FormatValue(char (&value)[N], int64_t number) {
  std::snprintf(value, N, "%" PRId64, number);
}

// The view stops at the first NUL, or covers all N bytes when there is no NUL, so a full field is
// never read past its end.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

}  // namespace

bool ParseLobbyDecimal(std::string_view text, int64_t min, int64_t max, int64_t& out) {
  // Every refusal below returns before `out` is set again, so a failed parse always leaves 0.
  out = 0;
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.size() > kMaxDecimalDigits) return false;
  // Accumulated as a negative number: its range holds the magnitude of the lowest value too.
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // This check runs before the multiply, so value*10 - digit can never fall below INT64_MIN.
    // Division truncates toward zero, which gives the ceiling of a negative bound, and that is the
    // exact limit for an integer.
    if (value < (kInt64Min + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // "9223372036854775808" accumulates exactly to INT64_MIN, which has no positive counterpart,
    // so it is refused here. "-9223372036854775808" never reaches this line and is accepted as
    // INT64_MIN.
    if (value == kInt64Min) return false;
    value = -value;
  }
  // The range is checked after the sign is applied. For example, "-5" with min 0 fails and `out`
  // stays 0.
  if (value < min || value > max) return false;
  out = value;
  return true;
}

void CopyLobbyText(char* out, size_t outBytes, std::string_view text, size_t maxBytes) {
  if (outBytes == 0) return;
  // When there is no NUL, find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  // Capping at outBytes - 1 always leaves room for at least one terminating NUL.
  size_t n = std::min({text.size(), maxBytes, outBytes - 1});
  // ClassifySjisPosition is consulted only when the text is actually cut short. A result of 2
  // moves the cut back one byte.
  if (n < text.size() && ClassifySjisPosition(text, n) == 2) --n;
  std::memcpy(out, text.data(), n);
  // The memset zero-fills from n to the end, so stale bytes from an earlier value never survive
  // behind the new text.
  std::memset(out + n, 0, outBytes - n);
}

void SetLobbyKeys(GAME_LobbyKey (&keys)[kLobbyKeyCount], const GAME_RoomParams& request,
                  std::string_view personaName) {
  const uint16_t flags = request.roomFlags;
  // Bit 0x100 wins over 0x200. Flags with both bits set give 1, only 0x200 gives 2, and neither
  // gives 0. The voice-chat key gets the same value.
  const int policy = (flags & 0x100) != 0 ? 1 : (flags & 0x200) != 0 ? 2 : 0;
  const int rotationBits = (flags >> 12) & 3;
  // Bits 12-13 map 3 to 2, 2 to 1, and 0 or 1 to 0. For example, flags 0x3000 give rotation 2.
  const int rotation = rotationBits == 3 ? 2 : rotationBits == 2 ? 1 : 0;

  // The array is zero-initialised, so every key not assigned below is written as "0".
  int64_t numbers[kLobbyKeyCount] = {};
  // No field of the request decides "BTL_ENABLE_UNLIMCHAR" and nothing reads it (no filter, no
  // search result): it is always written "0".
  numbers[kKeyEnableUnlimChar] = 0;
  numbers[kKeyPolicyLevel] = policy;
  numbers[kKeyPolicyVoiceChat] = policy;
  numbers[kKeyRounds] = request.rounds;
  numbers[kKeyRoundTime] = request.roundTime;
  numbers[kKeyRotationType] = rotation;
  numbers[kKeySpectatorMax] = request.spectatorLimit;
  numbers[kKeyGameVersion] = request.gameVersion;
  numbers[kKeyPlayerId] = static_cast<int64_t>(request.playerId);
  numbers[kKeyPlayerArea] = request.playerArea;
  numbers[kKeySearchAreaFilter] = request.searchAreaFilter;
  // Bit 14 of the flags, as 0 or 1.
  numbers[kKeySearchIncompleter] = (flags >> 14) & 1;
  numbers[kKeyRttFilter] = request.rttFilter;
  numbers[kKeySearchPsrMax] = request.searchPsrMax;
  numbers[kKeySearchPsrMin] = request.searchPsrMin;
  numbers[kKeyPlayerPsr] = request.playerPsr;
  numbers[kKeySearchIncompFilter] = request.incompleteFilter;
  // A set bit 0 writes 0, and a clear bit 0 writes 1.
  numbers[kKeyMatchType] = 1 - (flags & 1);
  numbers[kKeyPrivateMax] = request.privateSlots;
  numbers[kKeyMemberMax] = request.maxMembers;
  // "BTL_SPECTATOR_NOW", "BTL_CATALOG_VERSION", "PRIVATE_NOW" and "BTL_STARTED" start at 0.

  for (int i = 0; i < kLobbyKeyCount; ++i) {
    keys[i].key = kLobbyKeyNames[i];
    FormatValue(keys[i].value, numbers[i]);
  }
  // The loop above wrote "0" into HOST_NAME. This call overwrites it with the persona name, cut to
  // kHostNameBytes and to the field's size.
  CopyLobbyText(keys[kKeyHostName].value, sizeof keys[kKeyHostName].value, personaName, kHostNameBytes);
}

bool WriteCardHandle(vt::online::Lobbies& lobbies, vt::online::LobbyId lobby, int64_t cardHandle) {
  char text[24];
  // The 24-byte buffer holds any int64 text, including -1.
  FormatValue(text, cardHandle);
  return lobbies.setMemberData(lobby, kCardHandleKey, text);
}

int WriteCreatedLobbyData(vt::online::Lobbies& lobbies, vt::online::LobbyId lobby, const char (&roomName)[20],
                          uint64_t selfId, const GAME_LobbyKey (&keys)[kLobbyKeyCount], int64_t cardHandle) {
  // A failed write does not stop the later ones; the count only records how many the platform
  // took.
  int written = 0;
  char name[20];
  // The room name is read up to its NUL, or all 20 bytes, then cut to kRoomNameBytes so the copy
  // keeps a NUL.
  CopyLobbyText(name, sizeof name, FieldText(roomName), kRoomNameBytes);
  written += lobbies.setData(lobby, "name", name) ? 1 : 0;
  char owner[24];
  FormatValue(owner, static_cast<int64_t>(selfId));
  written += lobbies.setData(lobby, kOwnerIdKey, owner) ? 1 : 0;
  for (const GAME_LobbyKey& key : keys)
    written += key.key != nullptr && lobbies.setData(lobby, key.key, FieldText(key.value)) ? 1 : 0;
  written += WriteCardHandle(lobbies, lobby, cardHandle) ? 1 : 0;
  return written;
}

int BuildSearchFilters(GAME_SearchFilter (&filters)[kSearchFilterCount], const GAME_SearchRequest& request,
                       uint64_t selfId, uint32_t& distance) {
  // Clearing every entry first leaves the entries past the returned count empty.
  for (GAME_SearchFilter& f : filters) f = GAME_SearchFilter{};
  int count = 0;
  // `add` takes the next entry without a bound check. With matchType 0 the most added is ten
  // filters plus the owner and match-type filters, which makes 12. The other branch adds at most
  // eight in all.
  auto add = [&](const char* key, uint32_t kind, uint32_t comparison) -> GAME_SearchFilter& {
    GAME_SearchFilter& f = filters[count++];
    f.key = key;
    f.kind = kind;
    f.comparison = comparison;
    return f;
  };
  auto number = [&](const char* key, uint32_t kind, uint32_t comparison, int64_t value) {
    FormatValue(add(key, kind, comparison).value, value);
  };
  using vt::lobby::kEqual;
  using vt::lobby::kGreaterEqual;
  using vt::lobby::kLessEqual;
  using vt::lobby::kNotEqual;
  const bool ownArea = request.areaRestriction == 1;

  number(kSearchFilterKeyNames[kFilterKeyGameVersion], kFilterNumeric, kEqual, request.gameVersion);
  if (request.matchType == 0) {
    // PLAYER_PSR is filtered three times. The first filter is a near-value filter around ownPsr;
    // the two below keep it within psrLower..psrUpper.
    number(kSearchFilterKeyNames[kFilterKeyPlayerPsr], kFilterNear, kEqual, request.ownPsr);
    // If the comparison is read as "lobby value cmp filter value", a room's SEARCH_PSR_MAX must be
    // at least ownPsr, and on the next line its SEARCH_PSR_MIN at most ownPsr.
    number(kSearchFilterKeyNames[kFilterKeyPsrMax], kFilterNumeric, kGreaterEqual, request.ownPsr);
    number(kSearchFilterKeyNames[kFilterKeyPsrMin], kFilterNumeric, kLessEqual, request.ownPsr);
    number(kSearchFilterKeyNames[kFilterKeyPlayerPsr], kFilterNumeric, kGreaterEqual, request.psrLower);
    number(kSearchFilterKeyNames[kFilterKeyPlayerPsr], kFilterNumeric, kLessEqual, request.psrUpper);
    if (ownArea)
      number(kSearchFilterKeyNames[kFilterKeyPlayerArea], kFilterNumeric, kEqual, request.playerArea);
    // A nonzero request flag keeps only rooms whose key is 0, and a zero flag adds no filter. The
    // same holds for the next check.
    if (request.incompleter != 0)
      number(kSearchFilterKeyNames[kFilterKeyIncompleter], kFilterNumeric, kEqual, 0);
    if (request.incompleteFilter != 0)
      number(kSearchFilterKeyNames[kFilterKeyIncompFilter], kFilterNumeric, kEqual, 0);
    number(kSearchFilterKeyNames[kFilterKeyStarted], kFilterNumeric, kEqual, 0);
  } else {
    if (request.rounds != 0)
      number(kSearchFilterKeyNames[kFilterKeyRounds], kFilterNumeric, kEqual, request.rounds);
    if (request.roundTime != 0)
      number(kSearchFilterKeyNames[kFilterKeyRoundTime], kFilterNumeric, kEqual, request.roundTime);
    if (request.policyLevel != 0)
      number(kSearchFilterKeyNames[kFilterKeyPolicyLevel], kFilterNumeric, kEqual, request.policyLevel);
    if (ownArea)
      number(kSearchFilterKeyNames[kFilterKeyPlayerArea], kFilterNumeric, kEqual, request.playerArea);
    if (request.rttFilter != 0)
      number(kSearchFilterKeyNames[kFilterKeyRttFilter], kFilterNumeric, kEqual, request.rttFilter);
  }
  // The searcher's own rooms are left out by who hosts them: names are not unique, and a room
  // whose host only shares the searcher's name is someone else's. A lobby without a readable
  // owner id fails this filter, as the search's owner check would refuse it anyway.
  number(kOwnerIdKey, kFilterNumeric, kNotEqual, static_cast<int64_t>(selfId));
  number(kSearchFilterKeyNames[kFilterKeyMatchType], kFilterNumeric, kEqual, request.matchType);
  // Restricting the search to the searcher's own area also narrows the search distance to 0.
  distance = ownArea ? 0 : 2;
  return count;
}

vt::online::LobbyQuery MakeLobbyQuery(std::span<const GAME_SearchFilter> filters, uint32_t distance) {
  vt::online::LobbyQuery query;
  // 0 maps to Close and 2 to Far; any other value, such as 1, gets the platform default.
  query.distance = distance == 0 ? Distance::Close : distance == 2 ? Distance::Far : Distance::Default;
  query.cap = vt::lobby::limits::kSearchResults;
  for (const GAME_SearchFilter& f : filters) {
    vt::lobby::LobbyFilter filter;
    filter.key = f.key != nullptr ? f.key : "";
    filter.cmp =
        f.comparison <= vt::lobby::kNotEqual ? static_cast<int32_t>(f.comparison) : vt::lobby::kEqual;
    const std::string_view value = FieldText(f.value);
    switch (f.kind) {
      case kFilterNear:
        filter.kind = FilterKind::Near;
        // The parse result is ignored, so a malformed value filters on 0. The numeric case below
        // does the same.
        ParseLobbyDecimal(value, kInt64Min, kInt64Max, filter.number);
        break;
      case kFilterNumeric:
        filter.kind = FilterKind::Numeric;
        ParseLobbyDecimal(value, kInt64Min, kInt64Max, filter.number);
        break;
      case kFilterString:
        filter.kind = FilterKind::String;
        filter.text = std::string(value);
        break;
      default:
        // `continue` skips the push_back, so an unknown kind adds no filter at all.
        continue;
    }
    query.filters.push_back(std::move(filter));
  }
  return query;
}

void NetMemberCardTable::Set(uint64_t member, int64_t handle) {
  // A member id of 0 is ignored, because 0 marks a free entry and storing it would make that entry
  // look free.
  if (member == 0) return;  // 0 marks a free entry
  Entry* free = nullptr;
  // The whole table is scanned before the free entry is used. A member recorded behind a free
  // entry is therefore updated in place, not stored twice.
  for (Entry& e : entries_) {
    if (e.member == member) {
      e.handle = handle;
      return;
    }
    if (e.member == 0 && free == nullptr) free = &e;
  }
  // With no free entry the member is left out silently.
  if (free != nullptr) *free = {member, handle};
}

int64_t NetMemberCardTable::Get(uint64_t member) const {
  // -1 means "not recorded", so a stored handle of -1 reads the same as a missing one.
  if (member == 0) return -1;
  for (const Entry& e : entries_)
    if (e.member == member) return e.handle;
  return -1;
}

void OnLobbyMemberDataUpdate(const vt::online::LobbyDataUpdate& e, vt::online::LobbyId ownLobby,
                             NetMemberCardTable& table, const vt::online::Lobbies& lobbies) {
  // Zero means there is no own lobby. A member equal to the lobby marks a lobby data change, not a
  // member's data.
  if (ownLobby == 0 || e.lobby != ownLobby || !e.success || e.member == e.lobby) return;
  if (!vt::lobby::isValid(e.member, vt::lobby::IdKind::User)) return;
  const std::string text = lobbies.memberData(e.lobby, e.member, kCardHandleKey);
  int64_t handle = 0;
  // An empty or malformed text leaves any earlier handle for the member in place.
  if (!text.empty() && ParseLobbyDecimal(text, kInt64Min, kInt64Max, handle)) table.Set(e.member, handle);
}

uint64_t CardHandleFor(const NetPeerPublic& member, const NetMemberCardTable* table) {
  uint64_t memberId = 0;
  uint64_t announced = 0;
  // The two ids are copied with memcpy in host byte order: bytes 0-7 hold the member id and bytes
  // 8-15 the announced handle.
  std::memcpy(&memberId, member.cardReference, sizeof memberId);
  std::memcpy(&announced, member.cardReference + 8, sizeof announced);
  // With the byte at 0 or no table, the announced handle is returned without a lookup.
  if (member.hasCardReference == 0 || table == nullptr) return announced;
  const int64_t published = table->Get(memberId);
  // -1 from Get, meaning no entry, falls back to the announced handle. Any other value is taken as
  // the published handle.
  return published == -1 ? announced : static_cast<uint64_t>(published);
}
