// The game binary, headless, against a lobby service run by the test on 127.0.0.1 with an
// ephemeral port: started with --online-service and a test profile it logs on (the service lists
// the player online, the profile gets its user id); the service stopping does not stop the game;
// a service that is not there leaves it offline, playing its frames as before. The profile always
// lives in the test's folder, never the user's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lobbyd/service.h"
#include "platform/online/net/profile.h"
#include "support/spawned_process.h"
#include "support/test_util.h"

namespace vt::online {
namespace {

using vt::test::SpawnedProcess;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path MakeGameFolder() {
  fs::path dir = fs::current_path() / "game";
  fs::copy(VT_SAMPLE_DIR, dir, fs::copy_options::recursive);
  fs::remove(dir / "Vantorel.lock");
  fs::remove_all(dir / "System");
  return dir;
}

// The game, headless, in a process group of its own.
class Game : public SpawnedProcess {
 public:
  explicit Game(const std::vector<std::string>& args)
      : SpawnedProcess(std::string(VT_BINARY_DIR) + "/vantorel", args,
                       {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}) {}
};

template <class Done>
bool WaitFor(Done done, std::chrono::seconds bound) {
  const auto until = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::unique_ptr<lobbyd::Service> StartService(const std::string& listen) {
  lobbyd::ServiceOptions o;
  o.listen = listen;
  o.db = (fs::current_path() / "service.db").string();
  o.testMode = true;
  auto service = std::make_unique<lobbyd::Service>(o);
  std::string error;
  EXPECT_TRUE(service->start(&error)) << error;
  return service;
}

// A profile with a fixed key, written as the game writes profiles.
std::string WriteTestProfile(const char* name) {
  Profile p;
  p.name = name;
  for (size_t i = 0; i < p.secret.size(); ++i) p.secret[i] = static_cast<uint8_t>(0x40 + i);
  p.hasSecret = true;
  p.country = "JP";
  const std::string path = (fs::current_path() / "profile" / "online-profile.txt").string();
  EXPECT_TRUE(SaveProfile(path, p));
  return path;
}

// Who the service lists online under a persona name.
std::optional<lobby::UserId> OnlineUser(lobbyd::Service& service, const std::string& persona) {
  std::optional<lobby::UserId> found;
  service.admin([&](lobbyd::AdminOps& ops) {
    for (const lobbyd::UserRecord& u : ops.users())
      if (u.persona == persona && ops.isOnline(u.id)) found = u.id;
  });
  return found;
}

// A lobby id as +connect_lobby takes it: the lobby kind in the top byte.
constexpr const char* kLobbyText = "144115188075856163";  // 0x0200000000000123

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The start-up steps in order, the three tasks on every frame, and the join state: 1 at start-up
// and 2 once the boot handed the lobby on, or 0 without a lobby.
void ExpectOnlineLayerTrace(const std::string& trace, int frames, int joinState) {
  size_t at = 0;
  for (const char* step : {"online: InitApplication", "online: InitNetwork 1 queues", "online: InitNetwork 2 networker",
                           "online: InitNetwork 3 net-battle control", "online: InitNetwork 4 session server",
                           "online: InitNetwork 5-6 tasks", "online: InitNetwork 7 leaderboards",
                           "online: InitNetwork 8 join state",
                           "online: InitNetwork 9 net-battle control task", "online: class generator"}) {
    at = trace.find(step, at);
    ASSERT_NE(at, std::string::npos) << step;
  }
  EXPECT_NE(trace.find("online: InitNetwork 8 join state " + std::to_string(joinState)), std::string::npos);
  for (const char* task : {"online task 0x01010000", "online task 0x01020000", "online task 0x30000000"})
    EXPECT_GE(Count(trace, task), static_cast<size_t>(frames) - 2) << task;
  EXPECT_EQ(Count(trace, "online: join state 2"), joinState == 1 ? 1u : 0u);
}

TEST(OnlineStartup, TheGameLogsOnAndOutlivesTheService) {
  const fs::path game = MakeGameFolder();
  const std::string profile = WriteTestProfile("Tester");
  std::unique_ptr<lobbyd::Service> service = StartService("127.0.0.1:0");
  const std::string address = "127.0.0.1:" + std::to_string(service->tcpPort());
  constexpr int kFrames = 900;
  const auto start = Clock::now();
  Game vantorel({"--data", game.string(), "--frames", std::to_string(kFrames), "--online-service", address,
                 "--online-profile", profile, "--trace", "trace.txt", "+connect_lobby", kLobbyText});
  ASSERT_TRUE(vantorel.started()) << vantorel.error();

  std::optional<lobby::UserId> user;
  ASSERT_TRUE(
      WaitFor([&] { return (user = OnlineUser(*service, "Tester")).has_value(); }, std::chrono::seconds(30)))
      << test::ReadFile("trace.txt");
  // The first login's user id is kept in the profile.
  Profile written;
  ASSERT_TRUE(
      WaitFor([&] { return LoadProfile(profile, written) == ProfileLoad::Loaded && written.userId != 0; },
              std::chrono::seconds(5)));
  EXPECT_EQ(written.userId, *user);
  EXPECT_EQ(written.name, "Tester");

  // The service goes away; the game plays on, offline, to its last frame.
  service.reset();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(vantorel.running());
  EXPECT_EQ(vantorel.wait(120), 0) << test::ReadFile("trace.txt");
  EXPECT_GT(std::chrono::duration<double>(Clock::now() - start).count(), kFrames / 60.0 - 0.1);
  const std::string trace = test::ReadFile("trace.txt");
  EXPECT_NE(trace.find("# Shutdown: done"), std::string::npos);
  ExpectOnlineLayerTrace(trace, kFrames, 1);
}

// Offline, the online layer starts the same way and runs its three tasks every frame; a lobby on
// the command line waits with join state 1 until the boot hands it on (2); anything else on the
// command line is no lobby, with a line that says so.
TEST(OnlineStartup, TheTraceShowsTheOnlineLayerStartAndItsTasks) {
  const fs::path game = MakeGameFolder();
  struct Case {
    const char* lobby;
    int joinState;
  } cases[] = {{kLobbyText, 1}, {"12abc", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lobby);
    fs::remove("trace.txt");
    constexpr int kFrames = 60;
    Game vantorel({"--data", game.string(), "--frames", std::to_string(kFrames), "--trace", "trace.txt",
                   "+connect_lobby", c.lobby});
    ASSERT_TRUE(vantorel.started()) << vantorel.error();
    ASSERT_EQ(vantorel.wait(120), 0) << test::ReadFile("trace.txt");
    const std::string trace = test::ReadFile("trace.txt");
    ExpectOnlineLayerTrace(trace, kFrames, c.joinState);
    if (c.joinState == 0) {
      EXPECT_NE(trace.find("+connect_lobby 12abc: not a lobby id"), std::string::npos);
    }
  }
}

// A named service that is not listening: the game starts offline, plays its frames in time and
// ends as it always does; the profile keeps no user id.
TEST(OnlineStartup, WithoutAServiceTheGameStartsOffline) {
  const fs::path game = MakeGameFolder();
  const std::string profile = WriteTestProfile("Alone");
  std::string address;
  {
    // A port nobody listens on any more: the one a service held until a moment ago.
    std::unique_ptr<lobbyd::Service> gone = StartService("127.0.0.1:0");
    address = "127.0.0.1:" + std::to_string(gone->tcpPort());
  }
  constexpr int kFrames = 240;
  const auto start = Clock::now();
  Game vantorel({"--data", game.string(), "--frames", std::to_string(kFrames), "--online-service", address,
                 "--online-profile", profile, "--trace", "trace.txt"});
  ASSERT_TRUE(vantorel.started()) << vantorel.error();
  EXPECT_EQ(vantorel.wait(120), 0) << test::ReadFile("trace.txt");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(seconds, kFrames / 60.0 - 0.1);
  EXPECT_LT(seconds, 60.0);  // no wait on the missing service
  EXPECT_NE(test::ReadFile("trace.txt").find("# Shutdown: done"), std::string::npos);
  Profile after;
  ASSERT_EQ(LoadProfile(profile, after), ProfileLoad::Loaded);
  EXPECT_EQ(after.userId, 0u);
}

}  // namespace
}  // namespace vt::online
