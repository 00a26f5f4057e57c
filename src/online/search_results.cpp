// Lobby search results: the platform's list taken in, the result nodes and the kept rooms.
#include "online/search_results.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "online/lobby_keys.h"

namespace {

constexpr int kExaminedResults = kSearchResultNodes;
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// A found lobby's value in the range of the field it goes to; 0 when it is not a plain decimal in
// that range.
int64_t ReadNumber(std::string_view value, int64_t min, int64_t max) {
  int64_t number = 0;
  ParseLobbyDecimal(value, min, max, number);
  return number;
}

// The flag numbers, read in the whole decimal range.
int64_t ReadAny(std::string_view value) {
  return ReadNumber(value, std::numeric_limits<int64_t>::min(), kInt64Max);
}
uint8_t ReadByte(std::string_view value) { return static_cast<uint8_t>(ReadNumber(value, 0, UINT8_MAX)); }
uint16_t ReadWord(std::string_view value) { return static_cast<uint16_t>(ReadNumber(value, 0, UINT16_MAX)); }
int32_t ReadInt32(std::string_view value) {
  return static_cast<int32_t>(ReadNumber(value, INT32_MIN, INT32_MAX));
}

// The first table key the lobby's key begins with; -1 for none.
int MatchLobbyKey(std::string_view key) {
  for (int i = 0; i < kLobbyKeyCount; ++i)
    if (key.starts_with(kLobbyKeyNames[i])) return i;
  return -1;
}

}  // namespace

int TakeLobbyMatchList(const vt::online::LobbyMatchList& e, const vt::online::Lobbies& lobbies,
                       QZSTEAM_SearchResult (&results)[kSearchResultSlots]) {
  for (QZSTEAM_SearchResult& r : results) r = QZSTEAM_SearchResult{};
  if (e.result != vt::online::Result::Ok) return 0;
  int count = 0;
  for (const vt::online::LobbySnapshot& found : e.lobbies) {
    if (count == kSearchResultSlots) break;
    // "ownerID" is the host's own claim; the platform's owner is what pings and joins go to. A
    // lobby that names someone else (or nobody it can prove) is not shown at all.
    int64_t claimed = 0;
    if (found.owner == 0 ||
        !ParseLobbyDecimal(lobbies.data(found.lobby, kOwnerIdKey), 0, kInt64Max, claimed) ||
        static_cast<uint64_t>(claimed) != found.owner)
      continue;
    QZSTEAM_SearchResult& r = results[count++];
    r.lobby = found.lobby;
    r.owner = found.owner;
    CopyLobbyText(r.name, sizeof r.name, lobbies.data(found.lobby, "name"), kRoomNameBytes);
  }
  return count;
}

void GAMESTEAM_SearchResultNode::Clear() {
  pingPending = 0;
  ping = -1;
  result = nullptr;
  valid_ = 0;
  std::memset(name_, 0, sizeof name_);
  std::memset(hostName_, 0, sizeof hostName_);
  playerId_ = 0;
  playerArea_ = searchAreaFilter_ = gameVersion_ = flags_ = 0;
  memberMax_ = memberCount_ = privateMax_ = privateNow_ = spectatorMax_ = spectatorNow_ = 0;
  rounds_ = roundTime_ = 0;
  playerPsr_ = searchPsrMax_ = searchPsrMin_ = 0;
  rttFilter_ = catalogVersion_ = 0;
}

void GAMESTEAM_SearchResultNode::Fill(const QZSTEAM_SearchResult& source,
                                      const vt::online::Lobbies& lobbies) {
  Clear();
  result = &source;
  memberCount_ = static_cast<uint8_t>(std::clamp(lobbies.memberCount(source.lobby), 0, int32_t{UINT8_MAX}));
  flags_ = kFilled;
  CopyLobbyText(name_, sizeof name_, {source.name, strnlen(source.name, sizeof source.name)}, kRoomNameBytes);
  std::string key;
  std::string value;
  // The count is asked again after every entry; no lobby holds more keys than the platform allows.
  for (int32_t i = 0; i < lobbies.dataCount(source.lobby) && i < vt::lobby::limits::kLobbyKeys; ++i) {
    if (!lobbies.dataByIndex(source.lobby, i, key, value)) continue;
    const int matched = MatchLobbyKey(key);
    if (matched >= 0) ReadValue(matched, value);
  }
  valid_ = 1;
}

void GAMESTEAM_SearchResultNode::ReadValue(int key, std::string_view value) {
  switch (key) {
    case kKeyPolicyLevel: {
      const int64_t policy = ReadAny(value);
      if (policy == 1) flags_ |= kPolicy1;
      if (policy == 2) flags_ |= kPolicy2;
      break;
    }
    case kKeyRotationType: {
      static constexpr uint16_t kRotation[] = {kRotation0, kRotation1, kRotation2};
      const int64_t rotation = ReadAny(value);
      if (rotation >= 0 && rotation <= 2) flags_ |= kRotation[rotation];
      break;
    }
    case kKeySearchIncompleter:
      if (ReadAny(value) == 1) flags_ |= kIncompleter;
      break;
    case kKeyRounds:
      rounds_ = ReadByte(value);
      break;
    case kKeyRoundTime:
      roundTime_ = ReadByte(value);
      break;
    case kKeySpectatorMax:
      spectatorMax_ = ReadByte(value);
      break;
    case kKeySpectatorNow:
      spectatorNow_ = ReadByte(value);
      break;
    case kKeyPrivateMax:
      privateMax_ = ReadByte(value);
      break;
    case kKeyPrivateNow:
      privateNow_ = ReadByte(value);
      break;
    case kKeyMemberMax:
      memberMax_ = ReadByte(value);
      break;
    case kKeyGameVersion:
      gameVersion_ = ReadWord(value);
      break;
    case kKeyPlayerArea:
      playerArea_ = ReadWord(value);
      break;
    case kKeySearchAreaFilter:
      searchAreaFilter_ = ReadWord(value);
      break;
    case kKeyPlayerId:
      playerId_ = static_cast<uint64_t>(ReadNumber(value, 0, kInt64Max));
      break;
    case kKeySearchPsrMax:
      searchPsrMax_ = ReadInt32(value);
      break;
    case kKeySearchPsrMin:
      searchPsrMin_ = ReadInt32(value);
      break;
    case kKeyPlayerPsr:
      playerPsr_ = ReadInt32(value);
      break;
    // A host writes the RTT filter from an unsigned 16-bit field; the node keeps its low 16 bits.
    case kKeyRttFilter:
      rttFilter_ = static_cast<int16_t>(ReadWord(value));
      break;
    case kKeyCatalogVersion:
      catalogVersion_ = static_cast<int16_t>(ReadNumber(value, INT16_MIN, INT16_MAX));
      break;
    case kKeyHostName:
      CopyLobbyText(hostName_, sizeof hostName_, value, kHostNameBytes);
      break;
    default:  // read by nobody: "BTL_ENABLE_UNLIMCHAR", "BTL_POLICY_VOICECHAT", "SEARCH_INCOMP_FILTER",
              // "MATCH_TYPE", "BTL_STARTED"
      break;
  }
}

bool KeepSearchResult(const GAMESTEAM_SearchResultNode& node, const GAME_SearchRequest& request) {
  const bool area = node.GetSearchAreaFilter() == 0 || node.GetPlayerArea() == request.playerArea;
  const int freePublicSeats = int{node.GetMemberMax()} - int{node.GetMemberCount()} -
                              int{node.GetPrivateMax()} + int{node.GetPrivateNow()};
  return area && freePublicSeats > 0;
}

int FillSearchResultNodes(GAME_CNetworkServer& server, std::span<const QZSTEAM_SearchResult> results,
                          const GAME_SearchRequest& request, const vt::online::Lobbies& lobbies) {
  int kept = 0;
  const size_t examined = std::min(results.size(), static_cast<size_t>(kExaminedResults));
  for (size_t i = 0; i < examined; ++i) {
    auto* node = dynamic_cast<GAMESTEAM_SearchResultNode*>(server.GetSearchResult(kept));
    if (node == nullptr) break;
    node->Fill(results[i], lobbies);
    if (KeepSearchResult(*node, request)) ++kept;
  }
  for (int n = kept; n < server.SearchResultNodeCount(); ++n)
    if (auto* node = dynamic_cast<GAMESTEAM_SearchResultNode*>(server.GetSearchResult(n))) node->Clear();
  return kept;
}
