// The session server's base of one online context (placeholder until it lands).
#pragma once

class GAME_CNetworkServer {
 public:
  virtual ~GAME_CNetworkServer() = default;
};

// The current context's session server, made on first use (nullptr without a context).
GAME_CNetworkServer* GetContextNetworkServer();
