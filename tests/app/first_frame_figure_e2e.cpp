// The start-up figure of the trace: "First frame presented N ms after start" is wall time from the
// process's start, whatever clock the game runs on (under --unpaced its clock is the frame count).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "e2e_game.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

TEST(FirstFrameFigure, IsWallTimeFromTheProcessStart) {
  const struct {
    const char* name;
    const char* options;
  } rows[] = {{"paced", ""}, {"unpaced", " --unpaced"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path game = e2e_game::FreshGame("figure_game");
    const fs::path trace = fs::current_path() / "figure_trace.txt";
    fs::remove(trace);
    const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VT_DEVICE=recording '" +
                            std::string(VT_BINARY_DIR) + "/vantorel' --data '" + game.string() +
                            "' --frames 1 --trace '" + trace.string() + "'" + row.options +
                            " > /dev/null 2>&1";
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    const std::string text = vt::test::ReadFile(trace);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("# First frame presented ([0-9.]+) ms after start")))
        << text;
    const double figure = std::stod(m[1].str());
    // A start reads the data files and makes a window: it takes more than a millisecond, and no
    // more than the whole run as the shell that started it saw it (plus the shell's own start).
    EXPECT_GT(figure, 1.0) << text;
    EXPECT_LT(figure, wallMs) << text;
  }
}
