// The per-user home of the online layer. Each context has one Platform, its own or a simulated
// user's that the test's world keeps; the game's online singletons move in here with their own
// classes, so that several peers can share one test process. Production has exactly one context;
// multi-peer tests make each peer's context current before stepping it.
#pragma once

#include <memory>
#include <string>

#include "platform/online/platform.h"

namespace vt::online {

// The game's online objects of one context. The game's online layer hangs them on the context
// through this one slot, so the platform does not depend on their types.
class ContextObjects {
 public:
  virtual ~ContextObjects() = default;
};

class OnlineContext {
 public:
  explicit OnlineContext(std::unique_ptr<Platform> platform);
  // Over a platform that outlives the context and stays its owner's (a SimWorld's user).
  explicit OnlineContext(Platform& borrowed);
  ~OnlineContext();
  OnlineContext(const OnlineContext&) = delete;
  OnlineContext& operator=(const OnlineContext&) = delete;

  Platform& platform() { return *platform_; }

  // The game's objects (nullptr until the game hangs them); they go before the platform.
  ContextObjects* objects() { return objects_.get(); }
  void setObjects(std::unique_ptr<ContextObjects> objects) { objects_ = std::move(objects); }

 private:
  std::unique_ptr<Platform> owned_;  // null when borrowed
  Platform* platform_;
  std::unique_ptr<ContextObjects> objects_;  // declared after the platform: destroyed first
};

// The context the game's accessors answer from (nullptr before start-up and after shutdown).
// Switched only on the logic thread, between frames.
OnlineContext* CurrentContext();
void SetCurrentContext(OnlineContext* context);

// What the platform starts from. No service is configured yet (the service client comes with the
// lobby service), which gives the offline backend.
struct PlatformConfig {
  std::string personaName;         // the profile's name, CP932; "" when there is no profile
  std::string offlineReason = {};  // why the game is not going online (Identity::logOnProblem)
};

// The platform's start: never fails for lack of a service.
std::unique_ptr<Platform> CreatePlatform(const PlatformConfig& config);

}  // namespace vt::online
