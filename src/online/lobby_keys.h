// A room's lobby data: the 25 keys a host writes from its create request, the search filters a
// search request becomes and the platform query made of them, the strict reading of texts other
// hosts wrote, and the member card handles ("hDCODE") that members publish so that the others can
// fetch their player cards.
//
// Every lobby text that another host wrote is untrusted: numbers are read strictly (a text that is
// not a plain decimal within the field's range reads 0) and texts are cut on a CP932 character
// boundary, never inside a double-byte character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "online/net_records.h"
#include "online/network_server.h"
#include "platform/online/platform.h"

// The lobby keys in table order (the order they are written in, and the order a search result's
// keys are matched against).
extern const char* const kLobbyKeyNames[kLobbyKeyCount];

enum LobbyKeyIndex : int {
  kKeyEnableUnlimChar,
  kKeyPolicyLevel,
  kKeyPolicyVoiceChat,
  kKeyRounds,
  kKeyRoundTime,
  kKeyRotationType,
  kKeySpectatorMax,
  kKeySpectatorNow,
  kKeyGameVersion,
  kKeyPlayerId,
  kKeyPlayerArea,
  kKeySearchAreaFilter,
  kKeySearchIncompleter,
  kKeyRttFilter,
  kKeySearchPsrMax,
  kKeySearchPsrMin,
  kKeyPlayerPsr,
  kKeyCatalogVersion,
  kKeySearchIncompFilter,
  kKeyMatchType,
  kKeyPrivateMax,
  kKeyPrivateNow,
  kKeyMemberMax,
  kKeyHostName,
  kKeyStarted,
};

// The keys a search may filter on (a search uses fourteen of them).
extern const char* const kSearchFilterKeyNames[kSearchFilterCount];

// Filter kinds of GAME_SearchFilter::kind.
inline constexpr uint32_t kFilterNear = 0;
inline constexpr uint32_t kFilterNumeric = 1;
inline constexpr uint32_t kFilterString = 2;

// The persona name in "HOST_NAME".
inline constexpr size_t kHostNameBytes = 39;
// The room name in "name" and in a search result (its 20-byte fields keep a NUL).
inline constexpr size_t kRoomNameBytes = 19;
// The member data key of a member's player-card handle.
inline constexpr char kCardHandleKey[] = "hDCODE";
// The lobby data key of the host's user id ("%lld"), which a search checks against the lobby's
// owner and by which a searcher leaves out its own rooms.
inline constexpr char kOwnerIdKey[] = "ownerID";
// Lobby data writes of a created room: "name", "ownerID", the keys, the member's "hDCODE".
inline constexpr int kCreatedLobbyWrites = kLobbyKeyCount + 3;

// ---- Reading other hosts' texts ----

// A strict decimal: an optional '-', then 1 to 19 digits and nothing else (no blanks, no '+'),
// within [min, max]. Anything else is false and `out` reads 0.
bool ParseLobbyDecimal(std::string_view text, int64_t min, int64_t max, int64_t& out);

// Copies at most `maxBytes` bytes of `text` (up to its first NUL) into `out` without cutting a
// double-byte character; the rest of `out` is zero-filled, so it is always NUL-terminated.
// `outBytes` 0 writes nothing.
void CopyLobbyText(char* out, size_t outBytes, std::string_view text, size_t maxBytes);

// ---- Creating a room ----

// Fills the 25 keys (table order) from the create request and the local persona name.
void SetLobbyKeys(GAME_LobbyKey (&keys)[kLobbyKeyCount], const GAME_RoomParams& request,
                  std::string_view personaName);

// What a newly created lobby gets, in this order: "name" = the room name, "ownerID" = the local
// user id, the 25 keys, then the member data "hDCODE" = the card handle (-1 none). Returns how
// many of the kCreatedLobbyWrites writes the platform took.
int WriteCreatedLobbyData(vt::online::Lobbies& lobbies, vt::online::LobbyId lobby, const char (&roomName)[20],
                          uint64_t selfId, const GAME_LobbyKey (&keys)[kLobbyKeyCount], int64_t cardHandle);

// Publishes the own card handle as the member data "hDCODE" of the lobby; false when the platform
// refused it.
bool WriteCardHandle(vt::online::Lobbies& lobbies, vt::online::LobbyId lobby, int64_t cardHandle);

// ---- Searching rooms ----

// Writes the filters of a search from entry 0 on and returns how many (at most 12); `distance`
// becomes 0 (close) when the search keeps to the own area, else 2 (far). Entries past the count
// are cleared. The rooms that `selfId` hosts are not found; rooms whose host merely shares the
// searcher's name are.
int BuildSearchFilters(GAME_SearchFilter (&filters)[kSearchFilterCount], const GAME_SearchRequest& request,
                       uint64_t selfId, uint32_t& distance);

// The platform query of the filters: kind 0 near-value, 1 numerical, 2 string, any other kind adds
// nothing; comparison codes 0-5 as they are ("lobby value cmp filter value"), any other code
// equality; distance 0 close, 2 far, any other the platform's default; at most 50 results.
vt::online::LobbyQuery MakeLobbyQuery(std::span<const GAME_SearchFilter> filters, uint32_t distance);

// ---- Member card handles ----

// The card handles the members of one lobby published: six entries of (member id, handle); a
// member id of 0 marks a free entry. A member not yet recorded takes the first free entry; with
// none free it is left out.
class NetMemberCardTable {
 public:
  static constexpr int kEntries = 6;
  struct Entry {
    uint64_t member = 0;
    int64_t handle = 0;
  };

  void Set(uint64_t member, int64_t handle);
  // The member's handle; -1 when it is not recorded.
  int64_t Get(uint64_t member) const;
  void Clear() { entries_ = {}; }
  const Entry& entry(int i) const { return entries_[static_cast<size_t>(i)]; }

 private:
  std::array<Entry, kEntries> entries_{};
};

// A member data change in the own lobby: the member's "hDCODE", when it is a strict decimal, goes
// into the table. Updates of another lobby, failed ones, lobby data changes (member == lobby) and
// invalid member ids are ignored, as is an empty or malformed text.
void OnLobbyMemberDataUpdate(const vt::online::LobbyDataUpdate& e, vt::online::LobbyId ownLobby,
                             NetMemberCardTable& table, const vt::online::Lobbies& lobbies);

// The card handle to fetch a member's player card by. The member record carries its user id in
// bytes 0-7 of its card reference and the handle it announced in bytes 8-15. With a table (the
// own lobby's) the handle the member published there wins; without one, or when the table has
// none, the announced handle is the answer.
//
// A member whose has-card-reference byte is 0 has nothing to fetch: the answer is then the
// announced handle, unlooked-up, and the caller must leave its descriptor as it is (it tests the
// byte itself; the answer never stands for "no card").
uint64_t CardHandleFor(const NetPeerPublic& member, const NetMemberCardTable* table);
