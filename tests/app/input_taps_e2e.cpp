// Key taps shorter than a frame in the game binary on a real window: an X server of the test's
// own (Xvfb), the game's window given the keyboard focus as a window manager gives it, and a
// script that runs the frames at 5 a second and sends its taps through SDL's event queue, where
// the window thread takes them as it takes a player's keys. Skipped where Xvfb or xdotool is not
// installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_game.h"
#include "support/spawned_process.h"
#include "support/xvfb.h"

namespace {

using vt::test::EnvRestore;
using vt::test::HaveProgram;
using vt::test::XServer;

// From the boot logos to the main menu with the script's pad; then, at 5 frames a second, three
// presses of the keyboard's down key (S) all between two frames, and a press of its decide key
// (U) between two frames: three rows down from ARCADE is OPTION (scene 12). Taken as one press,
// the taps would leave the cursor one row down, on VERSUS.
const std::string kScript =
    "wait log 3000 input: the window has the keyboard focus\n"
    "wait scene 12000 3\n"
    "repeat 5\nframes 30\npress pad1:b0 3\nend\n"
    "wait scene 1500 2\n"
    "frames 60\npress pad1:b0 3\nframes 60\npress pad1:b0 3\n"
    "wait scene 600 25\nframes 120\n"
    "pace 5\n"
    "tap key:S 3\nframes 5\ntap key:U\n"
    "wait scene 50 12\nframes 5\nquit\n";

TEST(KeyTapsOnXvfb, SeveralTapsBetweenTwoFramesEachCountAtFiveFramesASecond) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool not installed";
  EnvRestore display("DISPLAY");
  XServer x;
  ASSERT_TRUE(x.Start());
  const auto game = e2e_game::FreshGame("taps");
  e2e_game::UseSmallWindow(game);
  vt::test::WriteFile("taps.script", kScript);
  vt::test::SpawnedProcess run(
      std::string(VT_BINARY_DIR) + "/vantorel",
      {"--data", game.string(), "--input-script", "taps.script", "--report", "taps.jsonl", "--trace",
       "taps.trace"},
      {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", std::string("DISPLAY=") + std::getenv("DISPLAY")});
  ASSERT_TRUE(run.started()) << run.error();
  // No window manager runs: the test gives the window the focus once it is mapped. A window that
  // has its name but is not viewable yet refuses the focus (xdotool then fails: a loaded machine
  // saw it), so the search waits for a visible one, and a refusal is followed by another try.
  int focus = -1;
  for (int attempt = 0; attempt < 5 && focus != 0; ++attempt)
    focus = std::system(
        "timeout 60 xdotool search --sync --onlyvisible --name '^Vantorel$' windowfocus --sync >/dev/null 2>&1");
  EXPECT_EQ(focus, 0);
  EXPECT_EQ(run.wait(600), 0) << vt::test::ReadFile("taps.jsonl");
  const auto lines = e2e_game::Lines("taps.jsonl");
  std::vector<std::string> scenes;
  for (const std::string& l : e2e_game::Events(lines, "scene"))
    if (e2e_game::Field(l, "enter") == "1") scenes.push_back(e2e_game::Field(l, "id"));
  EXPECT_EQ(scenes, (std::vector<std::string>{"2", "25", "12"}));
}

}  // namespace
