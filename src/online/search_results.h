// What a lobby search brings back: the platform's list taken in as up to 50 results (lobby, room
// name, owner), the result nodes that carry every room setting read from a found lobby's data, the
// rule for which rooms a search keeps, and the walk that fills the session server's nodes.
//
// A found lobby's data is written by its host, who may be hostile: "ownerID" is only checked
// against the platform's owner (which pings and joins go to), numbers are read strictly and texts
// are cut on CP932 character boundaries.
#pragma once

#include <cstdint>
#include <span>

#include "online/network_server.h"
#include "platform/online/platform.h"

// One lobby of a search's answer.
struct QZSTEAM_SearchResult {
  uint64_t lobby = 0;
  char name[20] = {};  // the lobby's "name", at most 19 bytes, NUL-terminated
  uint64_t owner = 0;  // the platform's owner of the lobby
};

inline constexpr int kSearchResultSlots = 50;

// Takes up to 50 lobbies of the list in its order into `results` (the slots past them are
// cleared) and returns how many. A lobby is left out when it has no owner any more (closed) or
// when its "ownerID" is not exactly its owner's id. A failed search takes nothing.
int TakeLobbyMatchList(const vt::online::LobbyMatchList& e, const vt::online::Lobbies& lobbies,
                       QZSTEAM_SearchResult (&results)[kSearchResultSlots]);

// A found room as the menus, the pings and the join read it.
class GAMESTEAM_SearchResultNode : public GAME_SearchResultNode {
 public:
  // Node flags.
  static constexpr uint16_t kFilled = 0x1;
  static constexpr uint16_t kPolicy1 = 0x100;
  static constexpr uint16_t kPolicy2 = 0x200;
  static constexpr uint16_t kRotation0 = 0x1000;
  static constexpr uint16_t kRotation1 = 0x2000;
  static constexpr uint16_t kRotation2 = 0x3000;
  static constexpr uint16_t kIncompleter = 0x4000;

  uint32_t IsValid() const override { return valid_; }
  uint32_t Reserved() const override { return 0; }
  const char* GetName() const override { return name_; }
  uint64_t GetPlayerId() const override { return playerId_; }
  const char* GetHostName() const override { return hostName_; }
  int32_t GetPlayerPsr() const override { return playerPsr_; }
  uint16_t GetPlayerArea() const override { return playerArea_; }
  uint16_t GetSearchAreaFilter() const override { return searchAreaFilter_; }
  int16_t GetRttFilter() const override { return rttFilter_; }
  int32_t GetSearchPsrMax() const override { return searchPsrMax_; }
  int32_t GetSearchPsrMin() const override { return searchPsrMin_; }
  uint16_t GetGameVersion() const override { return gameVersion_; }
  uint16_t GetFlags() const override { return flags_; }
  uint8_t GetMemberMax() const override { return memberMax_; }
  uint8_t GetMemberCount() const override { return memberCount_; }
  uint8_t GetPrivateMax() const override { return privateMax_; }
  uint8_t GetPrivateNow() const override { return privateNow_; }
  uint8_t GetRounds() const override { return rounds_; }
  uint8_t GetRoundTime() const override { return roundTime_; }
  int32_t GetPing() const override { return ping; }
  int16_t GetCatalogVersion() const override { return catalogVersion_; }
  uint8_t GetSpectatorMax() const { return spectatorMax_; }
  uint8_t GetSpectatorNow() const { return spectatorNow_; }
  // The lobby's owner (0 without a result): where pings and the join request go.
  uint64_t owner() const { return result != nullptr ? result->owner : 0; }

  // Back to the state of a new node: nothing valid, every field 0, the ping -1, no result.
  void Clear();
  // Reads the room of `source` from the lobby's data; the node remembers `source`, which must
  // outlive it (the search's results do).
  void Fill(const QZSTEAM_SearchResult& source, const vt::online::Lobbies& lobbies);

  // Written by the ping measurement.
  uint32_t pingPending = 0;
  int32_t ping = -1;  // milliseconds; -1 not measured
  const QZSTEAM_SearchResult* result = nullptr;

 private:
  void ReadValue(int key, std::string_view value);

  uint32_t valid_ = 0;
  char name_[20] = {};
  char hostName_[40] = {};
  uint64_t playerId_ = 0;
  uint16_t playerArea_ = 0;
  uint16_t searchAreaFilter_ = 0;
  uint16_t gameVersion_ = 0;
  uint16_t flags_ = 0;
  uint8_t memberMax_ = 0;
  uint8_t memberCount_ = 0;
  uint8_t privateMax_ = 0;
  uint8_t privateNow_ = 0;
  uint8_t spectatorMax_ = 0;
  uint8_t spectatorNow_ = 0;
  uint8_t rounds_ = 0;
  uint8_t roundTime_ = 0;
  int32_t playerPsr_ = 0;
  int32_t searchPsrMax_ = 0;
  int32_t searchPsrMin_ = 0;
  int16_t rttFilter_ = 0;
  int16_t catalogVersion_ = 0;
};

// Whether a search keeps a found room: its host takes players of any area (area filter 0) or of
// the searcher's, and a public seat is free (member limit - members - private seats + private
// seats in use, computed signed, above 0).
bool KeepSearchResult(const GAMESTEAM_SearchResultNode& node, const GAME_SearchRequest& request);

// Fills the server's result nodes from the head: each of at most 20 results fills the next node,
// which the search keeps or leaves to the next result. Every node past the kept ones is cleared,
// so none of them still shows a room of an earlier search. Returns the kept count (the caller makes
// it the server's valid-result count). Nodes of another kind than GAMESTEAM_SearchResultNode end
// the walk.
int FillSearchResultNodes(GAME_CNetworkServer& server, std::span<const QZSTEAM_SearchResult> results,
                          const GAME_SearchRequest& request, const vt::online::Lobbies& lobbies);
