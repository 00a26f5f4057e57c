// The current context and the choice of backend at start-up.
#include "platform/online/online_context.h"

#include <atomic>

#include "platform/online/offline_platform.h"

namespace vt::online {

namespace {
// Atomic so that a reader gets a whole pointer; stores use release and loads use acquire.
std::atomic<OnlineContext*> g_current{nullptr};
}

OnlineContext::OnlineContext(std::unique_ptr<Platform> platform)
    : owned_(std::move(platform)), platform_(owned_.get()) {}

OnlineContext::OnlineContext(Platform& borrowed) : platform_(&borrowed) {}

OnlineContext::~OnlineContext() {
  OnlineContext* self = this;
  // Clears the current slot only when it still points at this context, so destroying a context
  // that is not current leaves the other one in place.
  g_current.compare_exchange_strong(self, nullptr);
}

OnlineContext* CurrentContext() { return g_current.load(std::memory_order_acquire); }
void SetCurrentContext(OnlineContext* context) { g_current.store(context, std::memory_order_release); }

std::unique_ptr<Platform> CreatePlatform(const PlatformConfig& config) {
  // Always the offline backend: nothing in the config selects another one.
  return std::make_unique<OfflinePlatform>(config.personaName, config.offlineReason);
}

}  // namespace vt::online
