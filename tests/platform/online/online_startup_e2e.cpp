// The game binary, headless, against a lobby service run by the test on 127.0.0.1 with an
// ephemeral port: started with --online-service and a test profile it logs on (the service lists
// the player online, the profile gets its user id); the service stopping does not stop the game;
// a service that is not there leaves it offline, playing its frames as before. The profile always
// lives in the test's folder, never the user's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_processes.h"
#include "lobbyd/service.h"
#include "platform/online/net/profile.h"
#include "support/spawned_process.h"
#include "support/test_util.h"

namespace vt::online {
namespace {

using vt::test::SpawnedProcess;
using namespace game_processes;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
  for (const char* step : {"online: InitApplication", "online: InitNetwork 1 queues",
                           "online: InitNetwork 2 networker", "online: InitNetwork 3 net-battle control",
                           "online: InitNetwork 4 session server", "online: InitNetwork 5-6 tasks",
                           "online: InitNetwork 7 leaderboards", "online: InitNetwork 8 join state",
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
              std::chrono::seconds(60)));
  EXPECT_EQ(written.userId, *user);
  EXPECT_EQ(written.name, "Tester");

  // The service goes away; the game, told its connection is gone (its next attempt is refused),
  // plays on, offline, to its last frame.
  service.reset();
  ASSERT_TRUE(WaitFor([&] { return test::ReadFile("trace.txt").find("lobby service: no answer at " + address) !=
                                   std::string::npos; },
                      std::chrono::seconds(60)))
      << test::ReadFile("trace.txt");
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

// A named service that is not listening: the game starts offline, plays every frame at its pace
// while the client tries the service, and ends as it always does; the profile keeps no user id.
// That nothing the game does waits for the missing service is held in the client itself, on its
// own clock (a stop comes sooner than its next attempt would: NetPlatformService,
// WithoutAServiceTheClientStaysLoggedOffAndShutsDownPromptly); here two processes' wall times
// would only measure how the machine shared itself out between them.
TEST(OnlineStartup, WithoutAServiceTheGameStartsOffline) {
  const fs::path game = MakeGameFolder();
  const std::string profile = WriteTestProfile("Alone");
  // A port nobody listens on, nor takes while the game runs.
  const vt::test::ReservedPort nobody;
  ASSERT_NE(nobody.number(), 0);
  const std::string address = nobody.address();
  constexpr int kFrames = 240;
  const auto start = Clock::now();
  Game vantorel({"--data", game.string(), "--frames", std::to_string(kFrames), "--online-service", address,
                 "--online-profile", profile, "--trace", "trace.txt"});
  ASSERT_TRUE(vantorel.started()) << vantorel.error();
  ASSERT_EQ(vantorel.wait(300), 0) << test::ReadFile("trace.txt");
  // Paced: no frame comes sooner than its period after the one before.
  EXPECT_GT(std::chrono::duration<double>(Clock::now() - start).count(), kFrames / 60.0 - 0.1);
  const std::string trace = test::ReadFile("trace.txt");
  // It tried the service named, and played every frame with the online layer's tasks.
  EXPECT_NE(trace.find("lobby service: no answer at " + address + " (Connection refused)"), std::string::npos)
      << trace;
  ExpectOnlineLayerTrace(trace, kFrames, 0);
  EXPECT_NE(trace.find("# Shutdown: done"), std::string::npos);
  Profile after;
  ASSERT_EQ(LoadProfile(profile, after), ProfileLoad::Loaded);
  EXPECT_EQ(after.userId, 0u);
}

// Two game processes, each with its own profile, on a lobby service process the test starts on
// loopback, driven by one input script: both log on, both hand the lobby named on their command
// line on from the boot (join state 2) in the same frame, and their reports say so alike.
TEST(OnlineProcesses, TwoGamesOnAServiceProcessStartTheirOnlineLayerAlike) {
  const vt::test::ReservedPort port;
  ASSERT_NE(port.number(), 0);
  SpawnedProcess lobbyd(
      std::string(VT_BINARY_DIR) + "/vantorel-lobbyd",
      {"--listen", port.address(), "--db", (fs::current_path() / "lobby.db").string(), "--test-mode"});
  ASSERT_TRUE(lobbyd.started()) << lobbyd.error();
  ASSERT_TRUE(WaitFor([&] { return Accepts(port.number()); }, std::chrono::seconds(20)));
  // Paced frames: four seconds, in which both log on.
  vt::test::WriteFile("script.txt", "frames 240\nquit\n");
  const std::string address = port.address();
  std::vector<std::unique_ptr<Game>> games;
  for (const char* name : {"Ann", "Bob"}) {
    const std::string profile = WriteTestProfile(name, (std::string(name) + ".txt").c_str());
    // A folder each: one game runs per folder.
    const fs::path game = MakeGameFolder(name);
    games.push_back(std::make_unique<Game>(std::vector<std::string>{
        "--data", game.string(), "--input-script", "script.txt", "--report", std::string(name) + ".jsonl",
        "--online-service", address, "--online-profile", profile, "--trace", std::string(name) + ".trace",
        "+connect_lobby", kLobbyText}));
    ASSERT_TRUE(games.back()->started()) << games.back()->error();
  }
  for (auto& g : games) EXPECT_EQ(g->wait(300), 0);
  const std::string ann = test::ReadFile("Ann.jsonl"), bob = test::ReadFile("Bob.jsonl");
  EXPECT_EQ(LinesWith(ann, "online_logged_on").size(), 1u) << test::ReadFile("Ann.trace");
  EXPECT_EQ(LinesWith(bob, "online_logged_on").size(), 1u) << test::ReadFile("Bob.trace");
  const std::vector<std::string> joinAnn = LinesWith(ann, "online_join_state");
  ASSERT_EQ(joinAnn.size(), 1u) << ann;
  EXPECT_NE(joinAnn[0].find("\"state\":2"), std::string::npos) << joinAnn[0];
  EXPECT_EQ(joinAnn, LinesWith(bob, "online_join_state"));
  // The online tasks' lines of every frame are in the trace alone, never in the report.
  for (const char* name : {"Ann", "Bob"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(LinesWith(test::ReadFile(std::string(name) + ".jsonl"), "online task").empty());
    EXPECT_FALSE(LinesWith(test::ReadFile(std::string(name) + ".trace"), "online task 0x01010000").empty());
  }
  // Two users of the service: each profile keeps its own id.
  Profile a, b;
  ASSERT_EQ(LoadProfile((fs::current_path() / "profile" / "Ann.txt").string(), a), ProfileLoad::Loaded);
  ASSERT_EQ(LoadProfile((fs::current_path() / "profile" / "Bob.txt").string(), b), ProfileLoad::Loaded);
  EXPECT_NE(a.userId, 0u);
  EXPECT_NE(b.userId, 0u);
  EXPECT_NE(a.userId, b.userId);
}

}  // namespace
}  // namespace vt::online
