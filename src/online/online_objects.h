// The game's online objects of one online context: what the online layer's accessors answer from,
// so that several peers can share one test process, each with its own.
#pragma once

#include <memory>

#include "online/online_random.h"
#include "platform/online/online_context.h"

struct OnlineObjects : vt::online::ContextObjects {
  std::unique_ptr<QZ_MersenneTwisters> mt19937;  // made by AllocateRandomGenerators
};

// The current context's objects, hung on it at first use; nullptr without a current context.
OnlineObjects* GetOnlineObjects();
