// The offline backend's only behaviour beyond its fixed answers.
#include "platform/online/offline_platform.h"

#include <ctime>

namespace vt::online {

OfflinePlatform::OfflinePlatform(std::string personaName, std::string reason)
    : personaName_(personaName.empty() ? std::string("???") : std::move(personaName)),
      reason_(reason.empty() ? std::string(kNoServiceNamed) : std::move(reason)) {}

uint32_t OfflinePlatform::serverTime() const { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace vt::online
