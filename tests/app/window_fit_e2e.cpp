// The game's first window on a real X server without a window manager (Xvfb, 800 x 600): a
// window larger than the usable area (the desktop less a panel the test declares) is fitted into
// it with its shape kept, and a full-screen start covers the display. Skipped where Xvfb,
// xdotool or xprop is not installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/spawned_process.h"
#include "support/test_util.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

using vt::test::EnvRestore;
using vt::test::HaveProgram;
using vt::test::XServer;

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
  }
  return out;
}

// "x y w h" of the game's window once it is shown at its final size, or the last seen once the
// game ended or used no processor time for 60 s.
std::string WindowGeometry(vt::test::SpawnedProcess& game, const std::string& wanted) {
  const std::string query =
      "xdotool search --onlyvisible --name '^Vantorel$' getwindowgeometry --shell 2>/dev/null | "
      "awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{if (w) print x, y, w, h}'";
  std::string last;
  vt::test::WaitOnPrograms(
      [&] {
        if (!game.running()) return true;
        last = Output(query);
        if (!last.empty() && last.back() == '\n') last.pop_back();
        return last == wanted;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(100));
  return last;
}

TEST(WindowOnXvfb, FirstWindowFitsTheUsableAreaAndFullScreenCoversTheDisplay) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("xprop"))
    GTEST_SKIP() << "Xvfb, xdotool or xprop not installed";
  EnvRestore display("DISPLAY");
  XServer x;
  ASSERT_TRUE(x.Start());
  // A 40-pixel panel at the bottom, as a desktop declares it for the windows it places.
  ASSERT_EQ(std::system("xprop -root -format _NET_WORKAREA 32c -set _NET_WORKAREA '0, 0, 800, 560'"), 0);
  struct Row {
    int windowed;
    const char* geometry;
  } rows[] = {{1, "0 0 800 450"}, {0, "0 0 800 600"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.windowed ? "window" : "full screen");
    const fs::path game = fs::current_path() / "window_game";
    fs::remove_all(game);
    fs::copy(VT_SAMPLE_DIR, game, fs::copy_options::recursive);
    fs::remove(game / "Vantorel.lock");
    fs::create_directories(game / "System");
    vt::test::WriteFile(
        game / "System" / "_App.ini",
        "[System]\r\nWindowed= " + std::to_string(row.windowed) + "\r\nScreenW= 1280\r\nScreenH= 720\r\n");
    const fs::path trace = fs::current_path() / "window_game.trace";
    const fs::path errors = fs::current_path() / "window_game.stderr";
    vt::test::SpawnedProcess run(
        std::string(VT_BINARY_DIR) + "/vantorel", {"--data", game.string(), "--trace", trace.string()},
        {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "DISPLAY=" + std::string(getenv("DISPLAY"))},
        errors.string());
    ASSERT_TRUE(run.started()) << run.error();
    const std::string geometry = WindowGeometry(run, row.geometry);
    // A game that ended before its window was seen says why in its trace and standard error.
    const bool endedEarly = !run.running();
    EXPECT_EQ(geometry, row.geometry)
        << (endedEarly ? "the game ended by itself, exit code " + std::to_string(run.wait(0)) +
                             "\nstandard error:\n" + vt::test::ReadFile(errors) + "\ntrace:\n" +
                             vt::test::ReadFile(trace)
                       : "");
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(60), 0);
  }
}

}  // namespace
