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
    // A player without a name of their own goes by one made from the user id, which the first
    // login brings: the profile has it written (RecordUserId), and the client logs in again under
    // it before the game sees the player logged on.
    if (IsDefaultName(config.profile.name))
      options.nameFor = [](UserId user) { return OwnDefaultName(user); };
    if (!config.profilePath.empty()) {
      // The token served its one purpose at the first login that succeeds: the profile lets it go.
      options.onLogin = [path = config.profilePath, secret = config.profile.secret,
                         token = config.profile.registrationToken](UserId user) {
        RecordUserId(path, secret, user);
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
