// The platform's start, warning hook, frame drain and shutdown as start-up wires them through
// the application's default services.
#include "online/online_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app_services.h"
#include "app/input/app_joystick.h"
#include "app/input/input_manager.h"
#include "app/input/key_input_ring.h"
#include "app/lib_debug.h"
#include "netmode/virtual_keyboard.h"
#include "platform/input/fake_input_backend.h"
#include "platform/online/online_context.h"
#include "platform/online/overlay/overlay_host.h"
#include "platform/online/overlay/overlay_panels.h"
#include "support/test_util.h"

namespace {

struct Tick {
  int n = 0;
};

TEST(OnlineClient, WithNoServiceTheGameStartsOfflineAndTheFrameDrainsItsPlatform) {
  vt::AppServices& services = vt::Services();
  ASSERT_TRUE(services.InitOnlineClient());
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  ASSERT_NE(context, nullptr);
  vt::online::Platform& platform = context->platform();
  EXPECT_FALSE(platform.identity().loggedOn());
  EXPECT_FALSE(platform.utils().networkAlive());

  int ticks = 0;
  auto sub = platform.subscribe<Tick>([&](const Tick&) { ++ticks; });
  platform.dispatcher().post(vt::online::Queue::Client, Tick{});
  EXPECT_EQ(ticks, 0);
  services.RunOnlineCallbacks();  // the frame's drain after FlushAchievements
  EXPECT_EQ(ticks, 1);

  services.ShutdownOnlineClient();
  EXPECT_EQ(vt::online::CurrentContext(), nullptr);
  services.RunOnlineCallbacks();  // nothing to drain after shutdown
}

TEST(OnlineClient, APlatformWarningReachesTheDebugOutput) {
  vt::AppServices& services = vt::Services();
  ASSERT_TRUE(services.InitOnlineClient());
  services.InstallOnlineWarningHook();
  vt::SetDebugQuiet(true);
  vt::SetDebugTraceFile("trace.txt");
  vt::online::CurrentContext()->platform().warning(1, "lobby data refused\n");
  vt::SetDebugTraceFile("");
  vt::SetDebugQuiet(false);
  services.ShutdownOnlineClient();
  EXPECT_EQ(vt::test::ReadFile("trace.txt"), "lobby data refused\n");
}

TEST(OnlineClient, TheTestSwitchStillMakesTheStartFail) {
  OnlineClientForceInitFailure(true);
  EXPECT_FALSE(OnlineClientInit());
  EXPECT_EQ(vt::online::CurrentContext(), nullptr);
  OnlineClientForceInitFailure(false);
  setenv("VT_ONLINE_INIT_FAIL", "1", 1);
  EXPECT_FALSE(OnlineClientInit());
  unsetenv("VT_ONLINE_INIT_FAIL");
  EXPECT_TRUE(OnlineClientInit());
  OnlineClientShutdown();
}

// The platform's panels take a pad's decide and cancel from the functions the game's menus read
// as menu buttons 0 and 1 (pad buttons 1 and 2 by default), not from the first two function bits,
// which with the default settings are START and nothing: a panel could not be cancelled on a pad.
TEST(OnlineClient, APadDecidesAndCancelsInThePanelsAsInTheMenus) {
  CAppJoystickWindows joystick;
  joystick.ResetMenuMap(0);
  const std::array<uint32_t, 32>& menu = joystick.menuMap[0];
  const struct {
    const char* name;
    uint32_t functions;
    uint32_t buttons;
  } rows[] = {
      {"the menus' decide", menu[0], 1},
      {"the menus' cancel", menu[1], 2},
      {"both", menu[0] | menu[1], 3},
      {"the menus' button 2 (START)", menu[2], 0},
      {"every other function", ~(menu[0] | menu[1]), 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(PanelButtonsFromFunctions(r.functions), r.buttons);
  }
}

// What the keyboard types reaches the friends panel's user id as the window system's text events
// deliver it (into the process ring, as for the room-name entry), all of it however much comes
// between two frames, whether or not the entry listens too. While the panel is open, the entry
// under it gets none of it, nor the keys; once the panel has closed the entry types again.
TEST(OnlineClient, TypedTextGoesToThePanelsUserIdAndNeverToTheEntryUnderIt) {
  namespace overlay = vt::online::overlay;
  constexpr uint8_t kShift = 0x2A, kTab = 0x0F, kReturn = 0x1C, kEscape = 0x01;
  vt::AppServices& services = vt::Services();
  auto fake = std::make_unique<vt::platform::FakeInputBackend>();
  vt::platform::FakeInputBackend& keys = *fake;
  g_InputManager.SetBackend(std::move(fake));
  ASSERT_EQ(g_InputManager.Init(nullptr), 1);
  ASSERT_TRUE(services.InitOnlineClient());
  KeyInputRing& ring = GetKeyInputRing();
  ring.Clear();
  // The room-name entry on the process ring and the game's (gated) key state; no pad.
  GAMESTEAM_VirtualKeyboard entry({nullptr, nullptr, [] { return 0; }, nullptr});
  char name[GAMESTEAM_VirtualKeyboard::kMaxLength + 1] = {};
  bool entryOn = false;
  // One frame: `typed` arrived since the last one, then the frame reads the keys held.
  auto frame = [&](std::vector<uint8_t> held, const std::string& typed = "") {
    for (char c : typed) TypeCharacter(c);
    keys.ClearKeys();
    for (uint8_t k : held) keys.SetKey(k, true);
    g_InputManager.Poll();
    services.RunOnlineCallbacks();
    if (entryOn) entry.Update();
  };
  auto press = [&](std::vector<uint8_t> held) {
    frame(held);
    frame({});
  };
  auto field = [] {
    const overlay::PanelView v = overlay::CurrentOverlay()->view();
    return v.cursor >= 0 && v.cursor < static_cast<int>(v.rows.size()) ? v.rows[v.cursor].text : "";
  };
  // The friends panel's last row (the only one offline) taken for typing.
  auto openField = [&] {
    press({kShift, kTab});
    ASSERT_EQ(overlay::CurrentOverlay()->panel(), overlay::Panel::Friends);
    ASSERT_EQ(field(), "Add a friend by user id");
    press({kReturn});
    ASSERT_EQ(field(), "User id: _");
  };

  for (bool entryListens : {false, true}) {
    SCOPED_TRACE(entryListens ? "the entry listens" : "no entry");
    if (entryListens) {
      entryOn = true;
      entry.Start(name, GAMESTEAM_VirtualKeyboard::kMaxLength, "Ann");
      for (int i = 0; i < GAMESTEAM_VirtualKeyboard::kStartDelay; ++i) frame({});
      frame({}, "ab");
      ASSERT_STREQ(name, "Annab");
    }
    ASSERT_NO_FATAL_FAILURE(openField());
    frame({}, "72057594037927937");
    EXPECT_EQ(field(), "User id: 72057594037927937_");
    // Backspace and Escape go to the panel too.
    press({0x0E});
    EXPECT_EQ(field(), "User id: 7205759403792793_");
    press({kEscape});
    EXPECT_EQ(field(), "Add a friend by user id");
    frame({}, "99");  // typed while the panel is open, but into no field of it
    press({kEscape});
    EXPECT_EQ(overlay::CurrentOverlay()->panel(), overlay::Panel::None);
    EXPECT_EQ(ring.IsEnabled(), entryListens);
    if (entryListens) {
      EXPECT_STREQ(name, "Annab");
      EXPECT_EQ(entry.active, 1);  // neither Return nor Escape reached it
      frame({}, "cd");
      EXPECT_STREQ(name, "Annabcd");
      press({kReturn});
      EXPECT_EQ(entry.active, 0);
    }
  }
  entryOn = false;
  services.ShutdownOnlineClient();
  g_InputManager.Release();
  g_InputManager.SetBackend(nullptr);
  ring.Clear();
}

}  // namespace
