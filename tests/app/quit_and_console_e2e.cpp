// The game binary as a player meets it from a terminal and a menu: SIGTERM and SIGINT end it as
// its quit does, during start-up and during play, leaving the screen settings as they were; a
// normal exit prints no debug lines unless --verbose asks for them; START shortens the boot
// logos; NETWORK MODE without an online service says so (message 15) and goes back to the main
// menu once the player answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_game.h"
#include "support/spawned_process.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// The sample folder with screen settings of its own (a start that writes defaults over them
// shows in the file).
fs::path GameWithSettings(const std::string& name) {
  const fs::path game = fs::current_path() / name;
  fs::remove_all(game);
  fs::copy(VT_SAMPLE_DIR, game, fs::copy_options::recursive);
  fs::remove(game / "Vantorel.lock");
  fs::create_directories(game / "System");
  vt::test::WriteFile(game / "System" / "_App.ini",
                      "[System]\r\nWindowed= 1\r\nScreenW= 320\r\nScreenH= 240\r\nPosX= 5\r\nPosY= 6\r\n");
  return game;
}

// Waits until `file` holds `text` (or only exists, for an empty text); false once the game used
// no processor time for `seconds`.
bool WaitForFile(const fs::path& file, const std::string& text, int seconds) {
  return vt::test::WaitOnPrograms(
      [&] {
        return fs::exists(file) && (text.empty() || vt::test::ReadFile(file).find(text) != std::string::npos);
      },
      std::chrono::seconds(seconds), std::chrono::milliseconds(1));
}

TEST(Smoke, StopSignalsEndTheGameAsItsQuitDoes) {
  struct Row {
    int signal;
    bool duringStartUp;  // as soon as the game has begun its start-up, or while it plays
  };
  const Row rows[] = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}, {SIGINT, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(strsignal(row.signal)) +
                 (row.duringStartUp ? " during start-up" : " during play"));
    const fs::path game = GameWithSettings("signal_game");
    const fs::path trace = fs::current_path() / "signal_trace.txt";
    fs::remove(trace);
    vt::test::SpawnedProcess run(
        std::string(VT_BINARY_DIR) + "/vantorel", {"--data", game.string(), "--trace", trace.string()},
        {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "VT_DEVICE=recording"});
    ASSERT_TRUE(run.started()) << run.error();
    // The trace file is opened after the handlers are in place, before the window and the loading.
    // Once the first frame is presented the game plays: the signal comes during play.
    ASSERT_TRUE(WaitForFile(trace, row.duringStartUp ? "" : "# First frame presented", 120));
    const auto sent = std::chrono::steady_clock::now();
    run.signal(row.signal);
    EXPECT_EQ(run.wait(60), 0) << "the quit path's exit code";
    RecordProperty(std::string(row.duringStartUp ? "startup_" : "play_") + std::to_string(row.signal) + "_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - sent)
                                        .count()));
    const std::string text = vt::test::ReadFile(trace);
    EXPECT_NE(text.find("# Quit requested by signal " + std::to_string(row.signal)), std::string::npos)
        << text;
    EXPECT_NE(text.find("# Shutdown: done"), std::string::npos) << text;
    // During start-up the rest of the loading is skipped: no frame runs.
    EXPECT_EQ(text.find("# Start-up stopped: quit requested") != std::string::npos, row.duringStartUp)
        << text;
    if (row.duringStartUp) {
      EXPECT_EQ(text.find("# First frame presented"), std::string::npos) << text;
    }
    const std::string ini = vt::test::ReadFile(game / "System" / "_App.ini");
    EXPECT_NE(ini.find("ScreenW= 320\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ScreenH= 240\r\n"), std::string::npos) << ini;
  }
}

TEST(Smoke, NormalExitPrintsNoDebugLinesUnlessVerbose) {
  for (const bool verbose : {false, true}) {
    const fs::path game = GameWithSettings("console_game");
    const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VT_DEVICE=recording '" +
                            std::string(VT_BINARY_DIR) + "/vantorel' --data '" + game.string() +
                            "' --frames 30" + (verbose ? " --verbose" : "") + " > stdout.txt 2> stderr.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string err = vt::test::ReadFile("stderr.txt");
    for (const char* line : {"#AppricationLoopCallbackからの終了", "# メインメッセージループから抜けた",
                             "# Shutdown: done", "# First frame presented"})
      EXPECT_EQ(err.find(line) != std::string::npos, verbose) << verbose << " " << line << "\n" << err;
    if (!verbose) {
      EXPECT_EQ(err, "") << "a quiet start and exit print nothing";
    }
    EXPECT_EQ(vt::test::ReadFile("stdout.txt"), "");
  }
}

// Five presses of `press` a second apart at the logos (none for an empty one), then a wait for
// the title; the frame the title was entered at, or -1.
int TitleFrameAfterPresses(const std::string& press, const std::string& name) {
  std::string script = "wait scene 120 3\n";
  for (int i = 0; i < 5 && !press.empty(); ++i) script += "frames 30\npress " + press + " 3\n";
  script += "wait scene 1800 2\nquit\n";
  vt::test::WriteFile(name + ".txt", script);
  const fs::path game = e2e_game::FreshGame(name + "_game");
  if (e2e_game::RunGame(game, (fs::current_path() / (name + ".txt")).string(), name + ".jsonl") != 0)
    return -1;
  for (const std::string& l : e2e_game::Lines(name + ".jsonl"))
    if (l.find("\"event\":\"scene\",\"id\":2,\"enter\":1") != std::string::npos)
      return std::stoi(e2e_game::Field(l, "frame"));
  return -1;
}

TEST(ScriptRun, StartShortensTheBootLogos) {
  // The four logos last 210 + 210 + 420 + 240 frames; a press during a logo's fade-in or hold
  // starts its fade-out.
  constexpr int kLogoFrames = 1080;
  struct Row {
    const char* press;
    bool shortened;
  } rows[] = {{"", false}, {"key:Tab", true}, {"key:Return", true}, {"pad1:b9", true}, {"pad2:b9", true}};
  for (const Row& row : rows) {
    const int title = TitleFrameAfterPresses(
        row.press, std::string("boot_") + (row.press[0] ? "p" : "none") + std::to_string(&row - rows));
    ASSERT_GT(title, 0) << row.press;
    EXPECT_EQ(title < kLogoFrames, row.shortened) << row.press << ": title at frame " << title;
  }
}

TEST(ScriptRun, NetworkModeWithoutAServiceSaysSoAndGoesBackToTheMainMenu) {
  // From the title to the main menu, down to NETWORK MODE (the sixth item), decided; the online
  // start-up finds no service and shows message 15 in an OK box. Only the main side's decide
  // answers it: a cancel (not taken by an OK box) and the other pad's buttons leave it up.
  const std::string toNetworkMode =
      "wait scene 120 3\n" + std::string("frames 30\npress pad1:b0 3\n") + "frames 30\npress pad1:b0 3\n" +
      "frames 30\npress pad1:b0 3\nframes 30\npress pad1:b0 3\nframes 30\npress pad1:b0 3\n" +
      "wait scene 1500 2\nframes 60\npress pad1:b0 3\nframes 60\npress pad1:b0 3\nwait scene 600 25\n" +
      "frames 180\n" + "press pad1:down 3\nframes 20\npress pad1:down 3\nframes 20\npress pad1:down 3\n" +
      "frames 20\npress pad1:down 3\nframes 20\npress pad1:down 3\nframes 20\n" +
      "press pad1:b1 3\nwait scene 600 100\nwait netmsg 300 15\nframes 60\n";
  for (const char* ignored : {"", "pad1:b2", "pad2:b1", "pad2:b2"}) {
    SCOPED_TRACE(ignored);
    const std::string name =
        std::string("network_") + (ignored[0] ? std::string{ignored[3], ignored[6]} : "ok");
    // A press the box does not take: 60 frames later the network menu still runs (a wait of one
    // frame for scene 100 would run out otherwise).
    const std::string before =
        ignored[0] ? std::string("press ") + ignored + " 3\nframes 60\nwait scene 1 100\n" : "";
    vt::test::WriteFile(name + ".txt",
                        toNetworkMode + before + "press pad1:b1 3\nwait scene 300 25\nframes 30\nquit\n");
    const fs::path game = e2e_game::FreshGame(name + "_game");
    ASSERT_EQ(e2e_game::RunGame(game, (fs::current_path() / (name + ".txt")).string(), name + ".jsonl"), 0)
        << vt::test::ReadFile(name + ".jsonl");
    const std::vector<std::string> lines = e2e_game::Lines(name + ".jsonl");
    const std::vector<int> scenes = e2e_game::ScenesEntered(lines);
    ASSERT_GE(scenes.size(), 2u);
    EXPECT_EQ(std::vector<int>(scenes.end() - 2, scenes.end()), (std::vector<int>{100, 25}));
    int messages15 = 0;
    for (const std::string& l : lines)
      if (l.find("\"event\":\"net_message\"") != std::string::npos &&
          l.find("\"id\":15") != std::string::npos)
        ++messages15;
    EXPECT_EQ(messages15, 1);
  }
}

}  // namespace
