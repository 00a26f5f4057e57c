// Choosing the online backend at start-up.
#include "platform/online/net/net_startup.h"

#include <mutex>

#include "app/lib_debug.h"
#include "platform/online/online_context.h"
#include "platform/online/overlay/overlay_host.h"

namespace vt::online {

namespace {

std::mutex g_factoryMutex;
NetPlatformFactory g_factory;

void Log(const std::string& line) { DebugOutput(("online: " + line + "\n").c_str()); }

}  // namespace

void SetNetPlatformFactory(NetPlatformFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  g_factory = std::move(factory);
}

BackendChoice ChooseOnlineBackend(const OnlineClientOptions& options) {
  BackendChoice choice;
  // Every reason to stay offline is logged and kept for the network menu's message.
  auto offline = [&choice](const std::string& logLine, std::string problem) {
    Log(logLine);
    choice.problem = std::move(problem);
    return choice;
  };
  Profile profile;
  ProfileLoad load = ProfileLoad::Missing;
  std::string loadProblem;
  if (!options.profilePath.empty()) load = LoadProfile(options.profilePath, profile, &loadProblem);
  if (load == ProfileLoad::Damaged)
    return offline("the profile " + options.profilePath + " is not used; starting offline",
                   "The online profile cannot be used: " + loadProblem + ".");
  // The name the login carries: the player's own in CP932, or none for a default name (the service
  // gives one). A profile not loaded has none yet.
  std::string nameProblem;
  std::optional<std::string> persona = std::string();
  if (load == ProfileLoad::Loaded) {
    if (!IsDefaultName(profile.name, profile.userId)) persona = PersonaNameOf(profile.name, nameProblem);
    if (persona) choice.personaName = *persona;
    if (!profile.friendsKey.empty()) overlay::SetFriendsKey(*overlay::ParseFriendsKey(profile.friendsKey));
  }

  // The command line names the service over the profile.
  const std::string serviceText = !options.service.empty() ? options.service : profile.service;
  if (serviceText.empty()) return choice;  // the plain offline start: nothing is written
  std::string problem;
  std::optional<lobby::HostPort> service = lobby::ParseHostPort(serviceText, &problem);
  if (service && service->port == 0) problem = "the port is 0";
  if (!service || service->port == 0)
    return offline(
        "the service address \"" + serviceText + "\" is not usable: " + problem + "; starting offline",
        "The service address " + serviceText + " cannot be used: " + problem + ".");
  if (options.profilePath.empty())
    return offline(
        "a service is named but there is no profile to log in with (no --online-profile and no config "
        "folder); starting offline",
        "There is no online profile to log in with (no --online-profile and no home folder).");
  if (load == ProfileLoad::Loaded && !persona) {
    // The name is the player's to fix; a login under another name would not be theirs.
    return offline(
        "online profile " + options.profilePath + ": " + nameProblem + "; no login, starting offline",
        "The online profile's name cannot be used: " + nameProblem + ".");
  }
  if (load == ProfileLoad::Missing || !profile.hasSecret) {
    // Going online for the first time: the profile, or its key, is made now.
    std::optional<Profile> made = LoadOrCreateProfile(options.profilePath);
    if (!made)
      return offline("no usable profile at " + options.profilePath + "; starting offline",
                     "The online profile cannot be written: " + options.profilePath);
    profile = std::move(*made);
    // A user id the file held without a key is not the new key's: the first login gives its own.
    profile.userId = 0;
  }
  choice.kind = BackendKind::Net;
  const std::string pin = !options.pin.empty() ? options.pin : profile.servicePin;
  choice.net = NetClientConfig{*service, options.profilePath, std::move(profile), *persona, pin};
  return choice;
}

std::unique_ptr<Platform> CreateOnlinePlatform(const OnlineClientOptions& options) {
  BackendChoice choice = ChooseOnlineBackend(options);
  if (choice.kind == BackendKind::Net) {
    NetPlatformFactory factory;
    {
      std::lock_guard<std::mutex> lock(g_factoryMutex);
      factory = g_factory;
    }
    if (!factory) {
      Log("the networked client is not available in this build; starting offline");
      choice.problem = "This build of the game has no networked client.";
    } else if (std::unique_ptr<Platform> platform = factory(*choice.net)) {
      return platform;
    } else {
      Log("the networked client did not start; starting offline");
      choice.problem = "The networked client did not start.";
    }
  }
  return CreatePlatform(PlatformConfig{choice.personaName, choice.problem});
}

}  // namespace vt::online
