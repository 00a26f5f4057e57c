// The class generator of the current online context.
#include "online/class_generator.h"

#include "online/network_server.h"
#include "online/networker.h"
#include "online/online_objects.h"

// Forwards the generator's two getters to the current context's networker and session server,
// makes new generators on request, and returns the context's own generator, or null when no
// context exists.
QZ_CNetworker* GAMESTEAM_CClassGenerator::GetNetworker() { return GetContextNetworker(); }
GAME_CNetworkServer* GAMESTEAM_CClassGenerator::GetNetworkServer() { return GetContextNetworkServer(); }

// Each call makes a new generator, which the caller owns and must delete.
GAME_CClassGenerator* GAMESTEAM_CClassGeneratorFactory::Create() { return new GAMESTEAM_CClassGenerator(); }

GAME_CClassGenerator* GetClassGenerator() {
  OnlineObjects* objects = GetOnlineObjects();
  // The context's objects keep the generator; the caller gets a pointer that it does not own.
  return objects != nullptr ? objects->classGenerator.get() : nullptr;
}
