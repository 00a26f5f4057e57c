// The game binary run headless: a clean start, 120 frames, an automatic quit and a clean
// shutdown; a second instance ends at once while the first runs.
#include <gtest/gtest.h>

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

// The game binary, started headless.
std::unique_ptr<vt::test::SpawnedProcess> Spawn(const std::vector<std::string>& args,
                                                std::vector<std::string> env = {}) {
  env.insert(env.end(), {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  return std::make_unique<vt::test::SpawnedProcess>(std::string(VT_BINARY_DIR) + "/vantorel", args, env);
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
  EXPECT_EQ(Spawn({"--data", game.string(), "--frames", "600", "--trace", "trace.txt"})->wait(30), 0);
  EXPECT_NE(vt::test::ReadFile("trace.txt").find("Failed loading the data file."), std::string::npos);
}

TEST(SingleInstance, SecondInstanceEndsAtOnceWhileTheFirstRuns) {
  fs::path game = MakeGameFolder();
  auto first = Spawn({"--data", game.string(), "--frames", "300"});
  // Wait until the first instance holds the lock (it creates the first-boot marker first).
  for (int i = 0; i < 500 && !fs::exists(game / "System/__Win1stBootEnd"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Spawn({"--data", game.string(), "--frames", "300"})->wait(10), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  EXPECT_TRUE(first->running());
  EXPECT_EQ(first->wait(60), 0);
}

}  // namespace
