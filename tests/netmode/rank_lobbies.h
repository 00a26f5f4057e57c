// A session server whose search results a test writes: each found lobby's rank points, host name,
// required connection level and measured ping, and the number of ping tests still pending. It
// records the pings it was asked to start. Used by the lobby-choice tests, its fuzz target and the
// benchmark.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "online/network_server.h"

namespace rank_lobbies {

class FoundLobby : public GAME_SearchResultNode {
 public:
  uint32_t IsValid() const override { return 1; }
  const char* GetHostName() const override { return hostName; }
  int32_t GetPlayerPsr() const override { return psr; }
  int16_t GetRttFilter() const override { return rttFilter; }
  int32_t GetPing() const override { return ping; }

  char hostName[40] = {};
  int32_t psr = 0;
  int16_t rttFilter = 0;
  int32_t ping = -1;
};

class FoundLobbiesServer : public GAME_CNetworkServer {
 public:
  FoundLobbiesServer() { FillSearchResultList(); }
  std::unique_ptr<GAME_SearchResultNode> NewSearchResultNode() override {
    return std::make_unique<FoundLobby>();
  }
  int StartPings(int count, const int* indices) override {
    pinged.assign(indices, indices + count);
    ++pingStarts;
    return 0;
  }
  int UpdatePings() override { return pending; }

  FoundLobby& lobby(int i) { return *static_cast<FoundLobby*>(GetSearchResult(i)); }
  void set(int i, int32_t psr, const char* host = "", int16_t rtt = 0, int32_t ping = -1) {
    FoundLobby& l = lobby(i);
    l.psr = psr;
    std::memset(l.hostName, 0, sizeof l.hostName);
    std::strncpy(l.hostName, host, sizeof l.hostName - 1);
    l.rttFilter = rtt;
    l.ping = ping;
  }

  int pending = 0;
  int pingStarts = 0;
  std::vector<int> pinged;
};

}  // namespace rank_lobbies
