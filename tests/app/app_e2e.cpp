// The game binary run headless: a clean start, 120 frames, an automatic quit and a clean
// shutdown; a second instance ends at once while the first runs and says so; a folder that is not
// a game folder, or that cannot be written, is told apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/spawned_process.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// A copy of the sample game folder in the test's working directory.
fs::path MakeGameFolder() {
  fs::path dir = fs::current_path() / "game";
  fs::copy(VT_SAMPLE_DIR, dir, fs::copy_options::recursive);
  fs::remove(dir / "Vantorel.lock");
  fs::remove_all(dir / "System");
  return dir;
}

// The game binary, started headless (its standard error into stderrFile when one is named).
std::unique_ptr<vt::test::SpawnedProcess> Spawn(const std::vector<std::string>& args,
                                                std::vector<std::string> env = {},
                                                const std::string& stderrFile = "") {
  env.insert(env.end(), {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  return std::make_unique<vt::test::SpawnedProcess>(std::string(VT_BINARY_DIR) + "/vantorel", args, env,
                                                    stderrFile);
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Smoke, HeadlessRunsFramesAndShutsDownInOrder) {
  fs::path game = MakeGameFolder();
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Spawn({"--data", game.string(), "--frames", "120", "--trace", "trace.txt"})->wait(60), 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 1.9);  // 120 frames at 60 per second

  std::string trace = vt::test::ReadFile("trace.txt");
  // Each thread's lines come in order; the two threads' lines interleave as they run, except
  // that the window thread joins the logic thread before the shutdown begins.
  const std::vector<std::vector<const char*>> orders = {
      {"#AppricationLoopCallbackからの終了", "#MainLoopThread End", "# JoinMainLoopThread End"},
      {"# メインメッセージループから抜けた", "# JoinMainLoopThread Begin", "# JoinMainLoopThread End",
       "# Shutdown: release application resources", "# Shutdown: graphics", "# Shutdown: input",
       "# Shutdown: save screen configuration", "# Shutdown: online client", "# Shutdown: done"}};
  for (const auto& order : orders) {
    size_t at = 0;
    for (const char* line : order) {
      size_t found = trace.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << trace;
      at = found;
    }
  }
  std::string ini = vt::test::ReadFile(game / "System/_App.ini");
  EXPECT_NE(ini.find("[System]\r\n"), std::string::npos);
  EXPECT_NE(ini.find("ScreenW= 1280\r\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(game / "System/__Win1stBootEnd"));
}

TEST(Smoke, OnlineClientFailureEndsWithAnErrorCode) {
  fs::path game = MakeGameFolder();
  EXPECT_EQ(Spawn({"--data", game.string(), "--frames", "10"}, {"VT_ONLINE_INIT_FAIL=1"})->wait(30), 1);
  EXPECT_FALSE(fs::exists(game / "System/_App.ini"));
}

TEST(Smoke, MissingPackVersionEndsAfterTheErrorBox) {
  fs::path game = MakeGameFolder();
  fs::remove_all(game / "PackDataVersion");
  fs::remove(game / "0008.p");  // the version file ships inside the last pack
  EXPECT_EQ(Spawn({"--data", game.string(), "--frames", "600", "--trace", "trace.txt"})->wait(30), 1);
  EXPECT_NE(vt::test::ReadFile("trace.txt").find("Failed loading the data file."), std::string::npos);
}

// A folder that is not a game folder: refused with a failure code, the folder and the file it
// lacks named on standard error, and nothing written into it.
TEST(Smoke, AnEmptyFolderIsRefusedAndLeftEmpty) {
  const fs::path empty = fs::current_path() / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(Spawn({"--data", empty.string(), "--frames", "60"}, {}, "stderr.txt")->wait(30), 1);
  const std::string err = vt::test::ReadFile("stderr.txt");
  EXPECT_NE(err.find(empty.string() + ": no 0008.p and no PackDataVersion/pack_0008_version.txt"),
            std::string::npos)
      << err;
  EXPECT_TRUE(fs::is_empty(empty));
}

// A game folder whose version file reads wrong gets as far as the data step: it ends with a
// failure code, and the configuration is not saved over the player's.
TEST(Smoke, AWrongDataVersionEndsWithAFailureCode) {
  fs::path game = MakeGameFolder();
  vt::test::WriteFile(game / "PackDataVersion/pack_0008_version.txt", "2");
  fs::remove(game / "0008.p");
  const std::string players = "[System]\r\nScreenW= 800\r\nScreenH= 600\r\n";
  vt::test::WriteFile(game / "System/_App.ini", players);
  EXPECT_EQ(
      Spawn({"--data", game.string(), "--frames", "60", "--trace", "trace.txt"}, {}, "stderr.txt")->wait(30),
      1);
  EXPECT_EQ(vt::test::ReadFile(game / "System/_App.ini"), players);
  EXPECT_NE(vt::test::ReadFile("stderr.txt").find("vantorel: Failed loading the data file."),
            std::string::npos);
  const std::string trace = vt::test::ReadFile("trace.txt");
  EXPECT_NE(trace.find(game.string() + ": PackDataVersion/pack_0008_version.txt does not read version 3"),
            std::string::npos)
      << trace;
}

// A crash between a save's write and its rename leaves temporary files; the next start, holding
// the folder's lock, removes them.
TEST(Smoke, StaleTemporaryFilesAreRemovedAtStart) {
  fs::path game = MakeGameFolder();
  vt::test::WriteFile(game / "System/_QZPlayData.dat.tmp", "cut");
  vt::test::WriteFile(game / "ReplayVS/x_261212015434.rep.tmp", "cut");
  vt::test::WriteFile(game / "RepDummy/RepD_Tester_0.dmr.tmp", "cut");
  ASSERT_EQ(Spawn({"--data", game.string(), "--frames", "10"})->wait(60), 0);
  EXPECT_FALSE(fs::exists(game / "System/_QZPlayData.dat.tmp"));
  EXPECT_FALSE(fs::exists(game / "ReplayVS/x_261212015434.rep.tmp"));
  EXPECT_FALSE(fs::exists(game / "RepDummy/RepD_Tester_0.dmr.tmp"));
}

// A game folder that cannot be written: the game runs, and says once, with the system's reason
// and path, that nothing will be kept. Root writes through permissions, so as root the folder is
// made read-only with a read-only bind mount in a mount namespace of the game's own.
TEST(Smoke, AReadOnlyFolderIsSaidOnceWithItsCause) {
  fs::path game = MakeGameFolder();
  std::string binary = std::string(VT_BINARY_DIR) + "/vantorel";
  std::vector<std::string> args = {"--data", game.string(), "--frames", "30"};
  const char* cause = "Permission denied";
  std::unique_ptr<vt::test::SpawnedProcess> run;
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  if (::geteuid() == 0) {
    const std::string mount = "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"";
    if (vt::test::SpawnedProcess("/usr/bin/unshare", {"-m", "sh", "-c", mount, game.string(), "/bin/true"})
            .wait(10) != 0)
      GTEST_SKIP() << "no mount namespace here to make a read-only folder for root";
    std::vector<std::string> wrapped = {"-m", "sh", "-c", mount, game.string(), binary};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    run = std::make_unique<vt::test::SpawnedProcess>("/usr/bin/unshare", wrapped, env, "stderr.txt");
    cause = "Read-only file system";
  } else {
    fs::permissions(game, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    run = std::make_unique<vt::test::SpawnedProcess>(binary, args, env, "stderr.txt");
  }
  const int code = run->wait(60);
  fs::permissions(game, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(code, 0);
  const std::string err = vt::test::ReadFile("stderr.txt");
  const std::string said =
      game.string() + " cannot be written (" + cause + "): settings and records will not be kept";
  EXPECT_EQ(CountOf(err, said), 1) << err;
  EXPECT_EQ(CountOf(err, "cannot be written"), 1) << err;
  EXPECT_EQ(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(err.find('\\'), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(game / "System"));
}

TEST(SingleInstance, SecondInstanceEndsAtOnceWhileTheFirstRuns) {
  fs::path game = MakeGameFolder();
  // The first plays until the test stops it (a stop signal takes the quit path).
  auto first = Spawn({"--data", game.string(), "--frames", "1000000"});
  // Wait until the first instance holds the lock (it takes it before it makes the first-boot
  // marker).
  ASSERT_TRUE(vt::test::WaitOnPrograms([&] { return fs::exists(game / "System/__Win1stBootEnd"); },
                                       std::chrono::seconds(120)));
  // The second ends without waiting for the first: the first is still playing when it has ended.
  EXPECT_EQ(Spawn({"--data", game.string(), "--frames", "300"}, {}, "stderr.txt")->wait(120), 0);
  EXPECT_NE(
      vt::test::ReadFile("stderr.txt").find("vantorel: the game is already running in " + game.string()),
      std::string::npos)
      << vt::test::ReadFile("stderr.txt");
  EXPECT_TRUE(first->running());
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(60), 0);
}

}  // namespace
