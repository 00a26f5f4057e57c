#include "online/network_server.h"

#include "online/online_objects.h"

GAME_CNetworkServer* GetContextNetworkServer() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  if (objects->networkServer == nullptr) objects->networkServer = std::make_unique<GAME_CNetworkServer>();
  return objects->networkServer.get();
}
