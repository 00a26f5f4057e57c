#include "online/networker.h"

#include "online/online_objects.h"

QZSTEAM_CNetworker* GetContextNetworker() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  if (objects->networker == nullptr) objects->networker = std::make_unique<QZSTEAM_CNetworker>();
  return objects->networker.get();
}
