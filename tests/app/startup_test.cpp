// Start-up and shutdown order, and what each failing step shows and decides.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FilePacFunc/FilePac.h"
#include "app/app_config.h"
#include "app/app_main.h"
#include "app/app_state.h"
#include "lobby/types.h"
#include "platform/message_box.h"
#include "platform/online/log_capture.h"
#include "recording_services.h"
#include "support/test_util.h"

namespace {

using vt::platform::BoxAnswer;
using vt::platform::ScriptedMessageBoxes;
using vt::test::RecordingServices;
using Calls = std::vector<std::string>;

// The whole call sequence that InitGraphicsSystem records when no step fails. Each failure row
// expects a leading part of this list that ends at the step where the start stopped.
const Calls kGraphicsOrder = {"InitInputManager", "ResetJoystickButtonMaps", "InitD3DTools",
                              "InitGrpManager",   "MountPackFiles",          "LoadNetConnectFile",
                              "GetShaderModel3",  "RunStartUpDialogPages",   "SaveNetConnectFile",
                              "CreateD3DDevice",  "SetAspectAndClear"};

// Returns the calls from the start up to and including `last`, so Prefix("MountPackFiles") gives
// the first five names. `last` must be one of the entries in kGraphicsOrder.
Calls Prefix(const std::string& last) {
  auto it = std::find(kGraphicsOrder.begin(), kGraphicsOrder.end(), last);
  return Calls(kGraphicsOrder.begin(), it + 1);
}

// One table row. `failing` is the recorded step made to fail ("" fails none), and `answers` are
// fed to message boxes in order. `expectResult` is InitGraphicsSystem's return value. `caption`
// and `text` describe the single box expected, where `text` only needs to appear somewhere in the
// shown text. `lastCall` is the final call recorded.
struct FailureCase {
  const char* failing;
  std::vector<BoxAnswer> answers;
  bool expectResult;
  const char* caption;  // "" = no box
  const char* text;
  const char* lastCall;
};

// Runs the same body once per FailureCase in the table below.
class InitGraphicsFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(InitGraphicsFailure, ShowsItsBoxAndStopsThere) {
  const FailureCase& c = GetParam();
  RecordingServices services;
  // A name is inserted only when it is not empty, so the all-pass row leaves the failing set
  // empty.
  if (*c.failing) services.failing.insert(c.failing);
  ScriptedMessageBoxes boxes(c.answers);
  // Resets the global configuration to its defaults, so values left by another test cannot change
  // this run.
  g_AppConfig = AppConfig{};
  EXPECT_EQ(InitGraphicsSystem(), c.expectResult);
  // The recorded calls must stop exactly at `lastCall`, so no step after a stopping failure may
  // run.
  EXPECT_EQ(services.calls(), Prefix(c.lastCall));
  if (*c.caption == '\0') {
    EXPECT_TRUE(boxes.shown().empty());
  } else {
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, c.caption);
    // The expected text is matched as a substring; on a mismatch the whole shown text is printed.
    EXPECT_NE(boxes.shown()[0].text.find(c.text), std::string::npos) << boxes.shown()[0].text;
  }
}

// InitInputManager and RunStartUpDialogPages stop the start without a box. GetShaderModel3 asks a
// question: answering No stops there, while Yes lets the start go on to SetAspectAndClear and
// return true. The last row fails nothing and expects the full order.
INSTANTIATE_TEST_SUITE_P(
    Table, InitGraphicsFailure,
    testing::Values(
        FailureCase{"InitInputManager", {}, false, "", "", "InitInputManager"},
        FailureCase{
            "InitD3DTools", {}, false, "Error", "Failed setting Direct3D to defaults.", "InitD3DTools"},
        FailureCase{"MountPackFiles",
                    {},
                    false,
                    "Error",
                    "Failed loading the data file. \nPlease reinstall.",
                    "MountPackFiles"},
        FailureCase{"GetShaderModel3",
                    {BoxAnswer::No},
                    false,
                    "Video Card Confrimation Screen",
                    "(Used graphics card: Test Adapter)\n\nContinue operation?",
                    "GetShaderModel3"},
        FailureCase{"GetShaderModel3",
                    {BoxAnswer::Yes},
                    true,
                    "Video Card Confrimation Screen",
                    "Shader 3.0 or greater",
                    "SetAspectAndClear"},
        FailureCase{"RunStartUpDialogPages", {}, false, "", "", "RunStartUpDialogPages"},
        FailureCase{
            "CreateD3DDevice", {}, false, "Error", "Failed creating the Direct3D device.", "CreateD3DDevice"},
        FailureCase{"", {}, true, "", "", "SetAspectAndClear"}));

// Windowed, ScreenW and ScreenH come from the written file. The 32 bits per pixel, the depth
// buffer and vsync off are what this test pins for that configuration. AspectRatio 2 gives an
// aspect of 16 by 10 here.
TEST(InitGraphicsSystem, DeviceRequestAndAspectComeFromTheConfiguration) {
  RecordingServices services;
  vt::test::WriteFile("System/_App.ini",
                      "[System]\r\nWindowed= 0\r\nScreenW= 1024\r\nScreenH= 600\r\nAspectRatio= 2\r\n");
  ASSERT_TRUE(InitGraphicsSystem());
  EXPECT_FALSE(services.request.windowed);
  EXPECT_EQ(services.request.width, 1024);
  EXPECT_EQ(services.request.height, 600);
  EXPECT_EQ(services.request.bitsPerPixel, 32);
  EXPECT_TRUE(services.request.depthBuffer);
  EXPECT_FALSE(services.request.verticalSync);
  EXPECT_FLOAT_EQ(services.aspectX, 16.0f);
  EXPECT_FLOAT_EQ(services.aspectY, 10.0f);
  // The start-up dialog step saved the configuration, each number after a blank.
  EXPECT_NE(vt::test::ReadFile("System/_App.ini").find("ScreenW= 1024\r\n"), std::string::npos);
}

// Three runs: normal, a failing CreateFrameRenderTargets, and test mode. Each one must record the
// same wired-and-loaded list, so a failed target does not stop the data loading; it only turns the
// result false. SeedRandomGenerators appears twice in the list.
TEST(InitAppResources, OrderAndTheMissingTargetStillLoadsTheData) {
  // The wiring runs before anything loads, in test mode too (which stops after the seeds).
  const Calls wiredAndLoaded = {"ResetCredits",
                                "ResetFrameRateCounters",
                                "InitOnlineSystem",
                                "CreateOnlineModeManager",
                                "LoadRankingTexture",
                                "SetEmbeddedSpritePixels",
                                "LoadDebugIni",
                                "SeedRandomGenerators",
                                "CreateFrameRenderTargets",
                                "InstallGameWiring",
                                "CreateAchievementUnlocker",
                                "LoadSaveDataAndTexts",
                                "InitSound",
                                "SavePlayData",
                                "SeedRandomGenerators",
                                "FreeCharacterData"};
  const struct Case {
    bool targetFails;
    int testMode;
  } cases[] = {{false, 0}, {true, 0}, {false, 1}};
  for (const Case& c : cases) {
    RecordingServices services;
    if (c.targetFails) services.failing.insert("CreateFrameRenderTargets");
    // g_TestMode is global, so it is put back to 0 right after the call; otherwise later cases and
    // tests would run in test mode.
    g_TestMode = c.testMode;
    EXPECT_EQ(InitAppResources(), !c.targetFails);
    g_TestMode = 0;
    Calls expected = wiredAndLoaded;
    // Only outside test mode do the common resources load and the first scene get set.
    if (c.testMode == 0) {
      expected.push_back("LoadCommonResources");
      expected.push_back("SetFirstScene");
    }
    EXPECT_EQ(services.calls(), expected) << c.targetFails << c.testMode;
  }
}

// Calls LoadCommonResources directly in test mode. Only the seeding and the character-data free
// are recorded after it.
TEST(InitAppResources, TestModeLoadsNothingBeyondTheSeeds) {
  RecordingServices services;
  g_TestMode = 1;
  LoadCommonResources();
  g_TestMode = 0;
  EXPECT_EQ(services.calls(), (Calls{"SeedRandomGenerators", "FreeCharacterData"}));
}

// Each pass starts from a fresh System folder holding an 800 by 600 file, then changes PosX to 7.
// ScreenW stays 800 either way. The file gains "PosX= 7" only on the pass where LoadAppConfig ran.
TEST(Shutdown, OrderAndAppIniWrittenWhenItWasRead) {
  // A start cut short before the screen configuration was read (a stop signal) leaves the
  // player's file as it was.
  for (const bool loaded : {true, false}) {
    std::filesystem::remove_all("System");
    std::filesystem::create_directories("System");
    vt::test::WriteFile("System/_App.ini", "[System]\r\nScreenW= 800\r\nScreenH= 600\r\n");
    RecordingServices services;
    // ShutdownApplication needs a run state to exist and leaves the pointer null, as the check
    // below shows.
    g_AppRunState = new AppRunState;
    g_AppConfig = AppConfig{};
    // Cleared so that whether the file gets rewritten depends only on this pass's LoadAppConfig
    // call.
    g_AppConfigLoaded = false;
    if (loaded) LoadAppConfig();
    g_AppConfig.PosX = 7;
    ShutdownApplication();
    EXPECT_EQ(g_AppRunState, nullptr);
    EXPECT_EQ(services.calls(), (Calls{"ReleaseFrameRenderTargets", "LeaveRunningScene",
                                       "FreeCommonResources", "DeleteOnlineSystem", "ShutdownD3DTools",
                                       "ShutdownGrpManager", "ReleaseInputManager", "ShutdownOnlineClient"}));
    const std::string ini = vt::test::ReadFile("System/_App.ini");
    EXPECT_NE(ini.find("ScreenW= 800\r\n"), std::string::npos) << loaded << ini;
    // Compares the presence of PosX with the `loaded` flag, so each pass checks both directions.
    EXPECT_EQ(ini.find("PosX= 7\r\n") != std::string::npos, loaded) << ini;
  }
}

// A start that failed before the configuration was read must not save the built-in values over
// the player's file.
TEST(Shutdown, AfterAFailedDataStepThePlayersConfigurationStays) {
  // MountPackFiles fails, so the start returns false and marks g_StartUpFailed. The later shutdown
  // must leave the player's file byte for byte as written.
  RecordingServices services;
  services.failing.insert("MountPackFiles");
  // Takes the data-file error box, which has no answers scripted.
  ScriptedMessageBoxes boxes;
  const std::string players = "[System]\r\nScreenW= 800\r\nScreenH= 600\r\n";
  vt::test::WriteFile("System/_App.ini", players);
  g_AppConfigLoaded = false;
  EXPECT_FALSE(InitGraphicsSystem());
  EXPECT_TRUE(g_StartUpFailed);
  // The failed start left no run state, and shutdown needs one.
  g_AppRunState = new AppRunState;
  ShutdownApplication();
  EXPECT_EQ(vt::test::ReadFile("System/_App.ini"), players);
}

// A failing online client makes RunApplication return nonzero after one "Fatal Error" box, with
// the run state cleared. Only two calls are recorded. The System/__Win1stBootEnd folder exists
// afterwards.
TEST(RunApplication, OnlineClientFailureShowsFatalErrorAndFails) {
  RecordingServices services;
  services.failing.insert("InitOnlineClient");
  ScriptedMessageBoxes boxes;
  EXPECT_NE(RunApplication(""), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Fatal Error");
  EXPECT_EQ(boxes.shown()[0].text, "Steam must be running to play this game (SteamAPI_Init() failed).\n");
  EXPECT_EQ(g_AppRunState, nullptr);
  // Nothing of the window or the graphics started, and nothing was shut down twice.
  EXPECT_EQ(services.calls(), (Calls{"SetCreditsStartupFlag", "InitOnlineClient"}));
  EXPECT_TRUE(std::filesystem::is_directory("System/__Win1stBootEnd"));
}

// The test switch is set only when the line begins exactly with "/T". A lowercase "/t", a leading
// space or an empty line all give 0. The global flag and the run state's copy must agree, and each
// pass frees the run state it created.
TEST(PrepareApplication, TestSwitchIsTheFirstTwoCharacters) {
  struct Case {
    const char* line;
    uint8_t test;
  } cases[] = {{"/T", 1}, {"/Tx +connect_lobby 5", 1}, {"/t", 0}, {" /T", 0}, {"", 0}};
  for (const auto& c : cases) {
    RecordingServices services;
    ASSERT_TRUE(PrepareApplication(c.line));
    EXPECT_EQ(g_TestMode, c.test) << c.line;
    EXPECT_EQ(g_AppRunState->testMode, c.test);
    delete g_AppRunState;
    g_AppRunState = nullptr;
  }
  // Restores the global so later tests do not start in test mode.
  g_TestMode = 0;
}

// Only a whole decimal naming a lobby id counts; anything else is no lobby, with a log line.
TEST(CommandLine, ConnectLobbyTable) {
  // The lobby and user ids share serial 12345 but differ in kind, so the user id must be refused.
  // Across the table, the last "+connect_lobby" value decides the result, and each refused value
  // logs a line naming the option. A bare trailing option, or one in another case, returns 0
  // silently.
  const uint64_t lobbyId = vt::lobby::MakeId(vt::lobby::IdKind::Lobby, 12345);
  const uint64_t userId = vt::lobby::MakeId(vt::lobby::IdKind::User, 12345);
  const std::string lobby = std::to_string(lobbyId);
  struct Case {
    std::vector<std::string> args;
    int64_t lobby;
    bool logged;
  } cases[] = {
      {{"+connect_lobby", lobby}, static_cast<int64_t>(lobbyId), false},
      {{"/T", "+connect_lobby", lobby}, static_cast<int64_t>(lobbyId), false},
      {{"+connect_lobby", lobby, "+connect_lobby", "-42"}, 0, true},  // the last one counts
      {{"+connect_lobby", "-42", "+connect_lobby", lobby}, static_cast<int64_t>(lobbyId), true},
      {{"+connect_lobby", ""}, 0, true},
      {{"+connect_lobby", "0"}, 0, true},
      {{"+connect_lobby", "abc"}, 0, true},
      {{"+connect_lobby", "12abc"}, 0, true},
      {{"+connect_lobby", lobby + "x"}, 0, true},
      {{"+connect_lobby", "+" + lobby}, 0, true},
      {{"+connect_lobby", "-5"}, 0, true},
      {{"+connect_lobby", std::to_string(userId)}, 0, true},                         // another kind of id
      {{"+connect_lobby", "9223372036854775808"}, 0, true},                          // 2^63
      {{"+connect_lobby", "184467440737095516160"}, 0, true},                        // past 64 bits
      {{"+connect_lobby", std::to_string(lobbyId & ~uint64_t{0xFFFFFF})}, 0, true},  // no serial
      {{"+connect_lobby"}, 0, false},                                                // as the last argument
      {{"+CONNECT_LOBBY", lobby}, 0, false},                                         // case-sensitive
  };
  for (const auto& c : cases) {
    std::filesystem::remove("log.txt");
    vt::test::LogCapture log;
    // On a failure the last argument is printed to identify the row.
    EXPECT_EQ(ParseConnectLobby(c.args), c.lobby) << c.args.back();
    // A case counts as logged exactly when the capture mentions "+connect_lobby".
    EXPECT_EQ(log.text().find("+connect_lobby") != std::string::npos, c.logged) << c.args.back();
  }
}

// The four double-dash options each take the next argument as their value. All other arguments are
// joined in order with single spaces into the game's command line.
TEST(CommandLine, OwnOptionsAreSplitFromTheGameLine) {
  LaunchOptions o = ParseLaunchOptions({"--data", "/g", "/T", "--frames", "120", "+connect_lobby", "5",
                                        "--trace", "t", "--dev-harness", "NetworkDev:create"});
  EXPECT_EQ(o.dataFolder, "/g");
  EXPECT_EQ(o.autoQuitFrames, 120);
  EXPECT_EQ(o.traceFile, "t");
  EXPECT_EQ(o.devHarness, "NetworkDev:create");
  EXPECT_EQ(o.commandLine, "/T +connect_lobby 5");
}

}  // namespace

namespace {
// Reads PackDataVersion/pack_0008_version.txt. The check passes when the leading number, after any
// whitespace and leading zeros, is 3, and text after it is ignored, as "3x" shows. A 4, an empty
// file and a missing file all fail.
TEST(CheckPackDataVersion, Table) {
  struct Case {
    const char* text;  // nullptr = no file
    bool ok;
  } cases[] = {{"3\r\n", true},  {"3 // pack version\r\n", true},
               {"03", true},     {"  \r\n3", true},
               {"4\r\n", false}, {"", false},
               {nullptr, false}, {"3x", true}};
  for (const auto& c : cases) {
    // Removed each pass, so the nullptr row really finds no file.
    std::filesystem::remove_all("PackDataVersion");
    if (c.text) vt::test::WriteFile("PackDataVersion/pack_0008_version.txt", c.text);
    EXPECT_EQ(CheckPackDataVersion(), c.ok) << (c.text ? c.text : "(none)");
  }
}
}  // namespace
