// Stand-ins for lobby tests and the search results' fuzz target. FakeLobbies takes the place of the
// platform's lobby calls where a test needs lobby data no honest host writes (values past the
// platform's checks, a lying "ownerID") or needs the order of the writes: lobbies are records the
// test fills, and every write is logged; searches and joins are not made. PlatformNodesServer is
// the session server base with the platform's result nodes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "online/network_server.h"
#include "online/search_results.h"
#include "platform/online/platform.h"

namespace online_fakes {

using vt::online::LobbyId;
using vt::online::UserId;

class FakeLobbies final : public vt::online::Lobbies {
 public:
  struct Lobby {
    UserId owner = 0;
    int32_t members = 1;
    vt::lobby::KeyValues data;
    std::map<std::pair<UserId, std::string>, std::string> memberData;
  };
  struct Write {
    bool member = false;  // member data rather than lobby data
    std::string key;
    std::string value;
    bool operator==(const Write&) const = default;
  };

  std::map<LobbyId, Lobby> lobbies;
  UserId self = 0;            // whose member data setMemberData writes
  int acceptedWrites = -1;    // writes past this many are refused; -1 takes every write
  std::vector<Write> writes;  // every write asked for, refused ones too

  vt::online::CallHandle create(int32_t, vt::online::CallResult<vt::online::LobbyCreated>&) override {
    return 0;
  }
  vt::online::CallHandle join(LobbyId, vt::online::CallResult<vt::online::LobbyEntered>&) override {
    return 0;
  }
  void leave(LobbyId) override {}
  UserId owner(LobbyId lobby) const override { return find(lobby) ? find(lobby)->owner : 0; }
  bool ownerLost(LobbyId) const override { return false; }
  bool setData(LobbyId lobby, std::string_view key, std::string_view value) override {
    writes.push_back({false, std::string(key), std::string(value)});
    if (refused()) return false;
    lobbies[lobby].data.emplace_back(key, value);
    return true;
  }
  std::string data(LobbyId lobby, std::string_view key) const override {
    if (const Lobby* l = find(lobby))
      for (const auto& [k, v] : l->data)
        if (k == key) return v;
    return "";
  }
  int32_t dataCount(LobbyId lobby) const override {
    return find(lobby) ? static_cast<int32_t>(find(lobby)->data.size()) : 0;
  }
  bool dataByIndex(LobbyId lobby, int32_t index, std::string& key, std::string& value) const override {
    const Lobby* l = find(lobby);
    if (l == nullptr || index < 0 || index >= static_cast<int32_t>(l->data.size())) return false;
    key = l->data[static_cast<size_t>(index)].first;
    value = l->data[static_cast<size_t>(index)].second;
    return true;
  }
  bool setMemberData(LobbyId lobby, std::string_view key, std::string_view value) override {
    writes.push_back({true, std::string(key), std::string(value)});
    if (refused()) return false;
    lobbies[lobby].memberData[{self, std::string(key)}] = value;
    return true;
  }
  std::string memberData(LobbyId lobby, UserId member, std::string_view key) const override {
    const Lobby* l = find(lobby);
    if (l == nullptr) return "";
    const auto it = l->memberData.find({member, std::string(key)});
    return it != l->memberData.end() ? it->second : "";
  }
  int32_t memberCount(LobbyId lobby) const override { return find(lobby) ? find(lobby)->members : 0; }
  UserId memberByIndex(LobbyId, int32_t) const override { return 0; }
  bool isMember(LobbyId, UserId) const override { return false; }
  vt::online::CallHandle search(const vt::online::LobbyQuery&,
                                vt::online::CallResult<vt::online::LobbyMatchList>&) override {
    return 0;
  }

 private:
  bool refused() const { return acceptedWrites >= 0 && static_cast<int>(writes.size()) > acceptedWrites; }
  const Lobby* find(LobbyId lobby) const {
    const auto it = lobbies.find(lobby);
    return it != lobbies.end() ? &it->second : nullptr;
  }
};

// The session server as the platform makes it: twenty nodes of the platform's kind.
class PlatformNodesServer : public GAME_CNetworkServer {
 public:
  PlatformNodesServer() { FillSearchResultList(); }
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    return std::make_unique<GAMESTEAM_SearchResultNode>();
  }
  GAMESTEAM_SearchResultNode& node(int n) {
    return *static_cast<GAMESTEAM_SearchResultNode*>(GetSearchResult(n));
  }
};

}  // namespace online_fakes
