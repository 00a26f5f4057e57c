// The start-up choice's factory for the networked client: the profile's key, name and places.
#include "platform/online/net/net_install.h"

#include <memory>

#include "platform/online/net/net_platform.h"
#include "platform/online/net/net_startup.h"

namespace vt::online {

void InstallNetPlatform() {
  SetNetPlatformFactory([](const NetClientConfig& config) -> std::unique_ptr<Platform> {
    net::NetOptions options;
    options.host = config.service.host;
    options.port = config.service.port;
    options.seed = config.profile.secret;
    options.name = config.personaName;
    options.country = config.profile.country;
    options.region = config.profile.region;
    options.friends = config.profile.friends;
    options.pin = config.pin;
    if (auto token = lobby::wire::ParseRegistrationToken(config.profile.registrationToken))
      options.registrationToken.assign(token->begin(), token->end());
    if (!config.profilePath.empty()) {
      // A login without a name brings the default name the service gave: the profile has it
      // written, as it has the user id. The token served its one purpose at the first login that
      // succeeds: the profile lets it go.
      options.onLogin = [path = config.profilePath, secret = config.profile.secret,
                         token = config.profile.registrationToken,
                         nameless = config.personaName.empty()](UserId user, const std::string& accepted) {
        RecordUserId(path, secret, user, nameless ? accepted : std::string());
        if (!token.empty()) ForgetRegistrationToken(path, secret, token);
      };
      // Only asked when nothing was pinned: the first certificate is kept in the profile.
      options.onPin = [path = config.profilePath, secret = config.profile.secret](const std::string& pin) {
        RecordServicePin(path, secret, pin);
      };
    }
    return std::make_unique<net::NetPlatform>(std::move(options));
  });
}

}  // namespace vt::online
