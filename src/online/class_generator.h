// The factory through which game code reaches the two central online objects of the current
// context: the peer-to-peer networker and the session server.
#pragma once

class QZ_CNetworker;
class GAME_CNetworkServer;

class GAME_CClassGenerator {
 public:
  virtual ~GAME_CClassGenerator() = default;
  virtual QZ_CNetworker* GetNetworker() = 0;
  virtual GAME_CNetworkServer* GetNetworkServer() = 0;
};

// Each made on first use in the current context.
class GAMESTEAM_CClassGenerator : public GAME_CClassGenerator {
 public:
  QZ_CNetworker* GetNetworker() override;
  GAME_CNetworkServer* GetNetworkServer() override;
};

class GAME_CClassGeneratorFactory {
 public:
  virtual ~GAME_CClassGeneratorFactory() = default;
  virtual GAME_CClassGenerator* Create() = 0;
};

class GAMESTEAM_CClassGeneratorFactory : public GAME_CClassGeneratorFactory {
 public:
  GAME_CClassGenerator* Create() override;  // a new generator; the caller owns it
};

// The current context's generator: null until InitOnlineSystem succeeded there.
GAME_CClassGenerator* GetClassGenerator();
