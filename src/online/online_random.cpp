// The online layer's random source on the current online context.
#include "online/online_random.h"

#include <memory>

#include "online/online_objects.h"

int AllocateRandomGenerators() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return 0;
  objects->mt19937 = std::make_unique<QZ_MersenneTwisters>();
  return 1;
}

QZ_MersenneTwisters* GetMt19937() {
  OnlineObjects* objects = GetOnlineObjects();
  return objects != nullptr ? objects->mt19937.get() : nullptr;
}

uint32_t DrawRandom32() {
  if (GetMt19937() == nullptr) AllocateRandomGenerators();
  QZ_MersenneTwisters* twisters = GetMt19937();
  // Without any online context there is nothing to draw from; a fixed generator keeps the
  // answer defined.
  static std::mt19937 noContext;
  return static_cast<uint32_t>(twisters != nullptr ? (*twisters)[0]() : noContext());
}

int32_t DrawRandom31() { return static_cast<int32_t>(DrawRandom32() >> 1); }
