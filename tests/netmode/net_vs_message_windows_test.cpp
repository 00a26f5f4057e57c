// The net-match message windows on the recording device: the quit and direct prompts answered
// from the pad, the local row of a match on the platform (the local battler's side) and of a
// direct match (the connection's own side), the notice's hold, button and fade, the connection
// wait, the elapsed time's format and cap, the word list's ids, and the scenes' close handlers,
// which in a match on the platform never reach the direct connection.
#include "netmode/net_vs_message_windows.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "MenuWindow/menu_test_util.h"
#include "directnet/direct_close.h"
#include "directnet/direct_net_state.h"
#include "scene/chara_select.h"
#include "scene/winner_demo.h"
#include "support/test_util.h"

namespace net_vs_message_windows_test {
namespace {

using Box = CMenuManagerBase;
// Draw priority at which a prompt's box is queued: the windows' layer plus 256. DrawsAtBoxPriority
// treats any quad queued there as a drawn box.
constexpr int kBoxPriority = NetVSMessageWindowsImpl::kLayer + 256;

// Scripted pad of each row, and where the local row comes from.
std::deque<int> g_buttons[2], g_directions[2];
// Role 1 puts the local battler on side 0. Direct 0 means a match on the platform, and own side -1
// means the direct connection has no side. SetUp restores all three before each test.
int g_role = 1, g_direct = 0, g_ownSide = -1;

// An empty queue reads as 0, so once a script runs out, every later frame sees no direction and no
// button.
int Pop(std::deque<int>& q) {
  if (q.empty()) return 0;
  const int v = q.front();
  q.pop_front();
  return v;
}
// Each row reads its own queue. `row & 1` folds any row number into one of the two queues.
int Buttons(int row) { return Pop(g_buttons[row & 1]); }
int Directions(int row) { return Pop(g_directions[row & 1]); }
int Role() { return g_role; }
int Direct() { return g_direct; }
int OwnSide() { return g_ownSide; }

// Words "W0" to "W17" in both language folders of the working folder.
void WriteWords() {
  // Word i is "Wi" for i from 0 to 17, so a label such as "W9" shows which entry the window
  // picked. The list closes with its end-marker line.
  std::string text;
  for (int i = 0; i < 18; ++i) text += "\"W" + std::to_string(i) + "\"\r\n";
  text += "\"\\\\\\\\END\\\\\\\\\"\r\n";
  for (const char* language : {"eng", "jpn"})
    vt::test::WriteFile(std::filesystem::path("Information") / language / "NetVSKillInfoWord.ini", text);
}

class Windows : public vt::test::MenuTest {
 protected:
  // The pad queues and the row globals are file-wide and outlive a test, so each SetUp clears
  // them. It then points the windows' role, direct and own-side hooks, and every prompt box's pad
  // reads, at the scripted functions above.
  void SetUp() override {
    MenuTest::SetUp();
    WriteWords();
    g_NetworkMatch = 1;
    g_role = 1;
    g_direct = 0;
    g_ownSide = -1;
    for (auto& q : g_buttons) q.clear();
    for (auto& q : g_directions) q.clear();
    w.battleRole = Role;
    w.directMatch = Direct;
    w.directOwnSide = OwnSide;
    for (NetVSYesNoPrompt& p : w.prompts) {
      p.box.buttons = Buttons;
      p.box.directions = Directions;
    }
  }
  void TearDown() override {
    g_NetworkMatch = 0;
    MenuTest::TearDown();
  }
  // Opens a prompt and runs the frames its box takes to open; every one reports nothing.
  void OpenPrompt(int row, int kind) {
    w.OpenPrompt(row, kind);
    for (int i = 0; i < 17; ++i) ASSERT_EQ(w.Update(), kNetVSNothing);
    ASSERT_EQ(w.prompts[row].box.state, Box::kOpen);
  }
  // Frames until one reports something (or `frames` ran); that code.
  int RunUntilCode(int frames) {
    // Returns the first code other than kNetVSNothing. If `frames` updates all report nothing, it
    // returns kNetVSNothing.
    for (int i = 0; i < frames; ++i)
      if (const int code = w.Update(); code != kNetVSNothing) return code;
    return kNetVSNothing;
  }
  bool DrawsAtBoxPriority() {
    // The draw list is emptied first, so only quads from this Draw are found at the box priority.
    ResetDrawList(&g_MainDrawList);
    w.Draw();
    return !Queued(kBoxPriority).empty();
  }
  NetVSMessageWindowsImpl w;
};

// Worked example: 3725 s is 1 h, 2 min and 5 s, shown as 01:02'05. 359,999 s is the largest value
// shown exactly (99:59'59). Every larger value, up to UINT32_MAX, is shown as that same cap.
TEST(ElapsedTime, TwoDigitsEachCappedAt99Hours) {
  const struct {
    uint32_t seconds;
    const char* shown;
  } rows[] = {
      {0, "T 00:00'00"},       {3725, "T 01:02'05"},      {59, "T 00:00'59"},         {359'999, "T 99:59'59"},
      {360'000, "T 99:59'59"}, {3'600'000, "T 99:59'59"}, {UINT32_MAX, "T 99:59'59"},
  };
  NetVSMessageWindowsImpl w;
  for (const auto& row : rows) {
    w.elapsedSeconds = row.seconds;
    EXPECT_EQ(w.FormatElapsedTime("T "), row.shown) << row.seconds;
  }
}

// Each frame pops one direction and one button, where 0 means no input. Button 1 decides and
// button 2 cancels. In the NO row, direction 2 moves the cursor on the first frame and the decide
// comes on the second.
TEST_F(Windows, APromptAnswersByItsChoice) {
  const struct {
    const char* what;
    int kind;
    std::vector<int> directions, buttons;
    int code;
    int stateAfter;
    int localAnswered;
  } rows[] = {
      {"quit, YES", 1, {}, {1}, kNetVSQuitPromptYes, 6, 1},
      {"quit, NO", 1, {2}, {0, 1}, kNetVSNothing, 0, 0},
      {"quit, cancel", 1, {}, {2}, kNetVSNothing, 0, 0},
      {"direct session, YES", 0, {}, {1}, kNetVSDirectPromptYes, 1, 1},
      {"direct link, YES", 2, {2, 2}, {0, 0, 1}, kNetVSDirectPromptYes, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    w.Reset();
    OpenPrompt(0, row.kind);
    // The script is queued only after OpenPrompt, so none of it is used up during the 17 opening
    // frames.
    g_directions[0] = {row.directions.begin(), row.directions.end()};
    g_buttons[0] = {row.buttons.begin(), row.buttons.end()};
    const int code = RunUntilCode(40);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(w.localAnswered, row.localAnswered);
    if (row.code == kNetVSDirectPromptYes) {
      // The scene asks in this same frame which row answered.
      EXPECT_TRUE(w.IsPromptOpen(0));
      EXPECT_FALSE(w.IsPromptOpen(1));
    }
    // A quit YES is not consumed. The next update reports it again, and the state stays at 6.
    if (row.code == kNetVSQuitPromptYes) {
      EXPECT_EQ(w.Update(), kNetVSQuitPromptYes) << "it keeps saying so";
    }
    EXPECT_EQ(w.state, row.stateAfter);
    // Both NO and cancel report nothing and bring the windows back to idle (state 0) once the box
    // has closed.
    if (row.code == kNetVSNothing) {
      EXPECT_FALSE(w.IsPromptOpen(0)) << "back to idle once the box closed";
    }
  }
}

// The quit prompt must be shown to and answered by the local player: on the platform that is
// the local battler's side, whatever the direct connection says (it has none).
TEST_F(Windows, TheLocalRowIsTheBattlersSideOnThePlatformAndTheOwnSideInADirectMatch) {
  // On the platform the local row follows the battle role: role 1 gives row 0, role 2 gives row 1,
  // and a spectator or no session gives -1. In a direct match the own side decides, whatever the
  // role; a direct host with role 2 still gets row 0.
  const struct {
    const char* what;
    int direct, ownSide, role;
    int localRow;
  } rows[] = {
      {"platform, side 0", 0, -1, 1, 0},     {"platform, side 1", 0, -1, 2, 1},
      {"platform, spectator", 0, -1, 3, -1}, {"platform, no session", 0, -1, -1, -1},
      {"direct host", 1, 0, 2, 0},           {"direct client", 1, 1, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_direct = row.direct;
    g_ownSide = row.ownSide;
    g_role = row.role;
    EXPECT_EQ(w.LocalRow(), row.localRow);
    // The quit prompt is opened on each row in turn. Only the local row's prompt is drawn and
    // reacts to its button; the other row's prompt stays open.
    for (int prompted = 0; prompted < 2; ++prompted) {
      SCOPED_TRACE(prompted);
      w.Reset();
      OpenPrompt(prompted, 1);
      const bool local = prompted == row.localRow;
      EXPECT_EQ(DrawsAtBoxPriority(), local);
      g_buttons[prompted] = {1};
      EXPECT_EQ(RunUntilCode(3), local ? kNetVSQuitPromptYes : kNetVSNothing);
      EXPECT_EQ(w.IsPromptOpen(prompted), !local) << "another player's prompt waits for that player";
      g_buttons[prompted].clear();
    }
  }
}

TEST_F(Windows, TheNoticeHoldsItsButtonFor120FramesThenEndsOnThePress) {
  for (int fade : {0, 1}) {
    SCOPED_TRACE(fade);
    w.Reset();
    w.fadeAfterNotice = fade;
    w.ShowMatchNotice(1, 1);
    for (int i = 0; i < 120; ++i) {
      ASSERT_EQ(w.Update(), kNetVSNoticeRunning) << i;
      ASSERT_TRUE(w.notice.lines[5].IsHidden()) << i;
    }
    EXPECT_EQ(w.Update(), kNetVSNoticeRunning);
    EXPECT_FALSE(w.notice.lines[5].IsHidden());
    // Without a press the notice stays.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(w.Update(), kNetVSNoticeRunning) << i;
    EXPECT_EQ(w.state, 3);
    // Act(1) stands in for the player pressing the notice's button.
    w.notice.Act(1);  // the button pressed
    int frames = 0, code = kNetVSNoticeRunning;
    while (code == kNetVSNoticeRunning && frames < 200) {
      code = w.Update();
      ++frames;
    }
    EXPECT_EQ(code, kNetVSNoticeOver);
    EXPECT_EQ(w.noticeResult, 1);
    // With a fade, the notice ends in state 5 after at least 30 frames, once the fade reaches full
    // alpha. Without a fade it ends in state 4.
    if (fade == 1) {
      EXPECT_EQ(w.state, 5);
      EXPECT_EQ(w.noticeFade.Alpha(), 255);
      EXPECT_GE(frames, 30);
    } else {
      EXPECT_EQ(w.state, 4);
    }
    EXPECT_EQ(w.Update(), kNetVSNoticeOver);
  }
}

TEST_F(Windows, TheNoticeTellsReasonOutcomeAndElapsedTime) {
  const struct {
    int reason, outcome;
    const char* reasonLine;
    const char* outcomeLine;
  } rows[] = {
      {0, 0, "W9", "W3"},  {1, 1, "W10", "W4"}, {2, 2, "W12", "W5"},
      {3, 3, "W13", "W6"}, {4, 9, "W11", "W4"}, {-7, -1, "W10", "W4"},
  };
  // Reasons 0 to 4 pick words 9, 10, 12, 13 and 11. An out-of-range reason (-7) gets word 10, the
  // same as reason 1. Outcomes 0 to 3 pick words 3 to 6, and 9 or -1 get word 4. The time line is
  // word 2 followed by the formatted elapsed time.
  for (const auto& row : rows) {
    w.Reset();
    w.elapsedSeconds = 3725;
    w.ShowMatchNotice(row.reason, row.outcome);
    SCOPED_TRACE(row.reason);
    EXPECT_EQ(w.notice.box.title, "W1");
    EXPECT_EQ(w.notice.lines[0].label, row.reasonLine);
    EXPECT_EQ(w.notice.lines[1].label, row.outcomeLine);
    EXPECT_EQ(w.notice.lines[2].label, "W201:02'05");
  }
  // Without the elapsed time the line stays empty.
  w.Reset();
  w.showElapsed = 0;
  w.ShowMatchNotice(0, 0);
  EXPECT_EQ(w.notice.lines[2].label, "");
  // A prompt's title and its question by kind.
  const char* questions[] = {"W14", "W17", "W16", ""};
  for (int kind = 0; kind < 4; ++kind) {
    w.Reset();
    w.OpenPrompt(0, kind);
    EXPECT_EQ(w.prompts[0].box.box.title, "W0");
    EXPECT_EQ(w.prompts[0].box.lines[0].label, questions[kind]) << kind;
  }
}

TEST_F(Windows, TheConnectionWaitCounts90FramesUnderItsFade) {
  w.ShowConnectionWait();
  // The wait counts for exactly 90 updates. After that it reports over on every update, with its
  // fade held at alpha 168.
  for (int i = 0; i < 90; ++i) ASSERT_EQ(w.Update(), kNetVSWaitCounting) << i;
  EXPECT_EQ(w.Update(), kNetVSWaitOver);
  EXPECT_EQ(w.Update(), kNetVSWaitOver);
  EXPECT_EQ(w.waitFade.Alpha(), 168);
  EXPECT_EQ(w.message.box.title, "W7");
  EXPECT_EQ(w.message.lines[1].label, "W8");
  ResetDrawList(&g_MainDrawList);
  w.Draw();
  bool fullScreen = false;
  for (const vt::test::QueuedQuad& q : Queued(kBoxPriority))
    if (q.x0 == 0 && q.y0 == 0 && q.x1 == 640 && q.y1 == 480 && q.colour == 0xA8000000u) fullScreen = true;
  EXPECT_TRUE(fullScreen);
  w.CloseConnectionWait();
  EXPECT_EQ(w.state, 0);
  EXPECT_EQ(w.waitFade.active, 0);
}

TEST_F(Windows, OutsideANetworkMatchTheWindowsNeitherRunNorDraw) {
  OpenPrompt(0, 1);
  // Clearing the match flag after the prompt is open is enough: the windows neither answer the pad
  // nor draw.
  g_NetworkMatch = 0;
  EXPECT_FALSE(w.IsActive());
  g_buttons[0] = {1};
  EXPECT_EQ(RunUntilCode(3), kNetVSNothing);
  EXPECT_FALSE(DrawsAtBoxPriority());
}

TEST_F(Windows, WithoutTheWordListEveryTextIsEmpty) {
  // Both the folder and the loaded copy are removed, so every text comes out empty. Once the words
  // are written again, the next Word call loads the list. Ids outside 0 to 17 still give an empty
  // string.
  std::filesystem::remove_all("Information");
  w.FreeKillInfo();
  OpenPrompt(0, 1);
  EXPECT_EQ(w.prompts[0].box.box.title, "");
  EXPECT_EQ(w.prompts[0].box.lines[0].label, "");
  w.ShowMatchNotice(0, 0);
  EXPECT_EQ(w.notice.lines[0].label, "");
  EXPECT_EQ(w.Word(17), "");
  WriteWords();
  EXPECT_EQ(w.Word(17), "W17") << "the list loads when it can";
  EXPECT_EQ(w.Word(18), "");
  EXPECT_EQ(w.Word(-1), "");
}

// ---- Close handlers ----

int OpenDescriptors() {
  int n = 0;
  // Each count includes the iterator's own open descriptor, so the two counts can be compared
  // directly.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(NetMatchClose, OnThePlatformNothingReachesTheDirectConnection) {
  const struct {
    const char* what;
    int32_t mode, session;
    bool direct;
  } rows[] = {
      {"platform", 0, 0, false},
      {"direct mode without its session", 1, 0, false},
      {"direct match", 1, 1, true},
  };
  // Only direct mode together with its session (1 and 1) forwards the close to the direct handler.
  // Otherwise RequestClose refuses, PollClose reports done (1) at once, and the scripted handler
  // is never called. With pollAnswer 0, the direct handler keeps PollClose at 0.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_DirectNetMode = row.mode;
    g_DirectNetSession = row.session;
    ScriptedSessionClose direct;
    direct.pollAnswer = 0;
    NetMatchSessionClose close(direct);
    EXPECT_EQ(close.RequestClose(), row.direct);
    EXPECT_EQ(close.IsClosing(), row.direct);
    close.Step();
    EXPECT_EQ(close.PollClose(), row.direct ? 0 : 1);
    close.OnClosed();
    EXPECT_EQ(direct.requests, row.direct ? 1 : 0);
    EXPECT_EQ(direct.steps, row.direct ? 1 : 0);
    EXPECT_EQ(direct.closedCalls, row.direct ? 1 : 0);
    close.Reset();
    EXPECT_EQ(close.state, 0);
    EXPECT_EQ(direct.state, 0);
  }
  g_DirectNetMode = g_DirectNetSession = 0;

  // The game's own handlers in a platform match: no socket is opened or touched.
  const int before = OpenDescriptors();
  // The game's default handlers are used here. An unchanged descriptor count shows that neither of
  // them opened a socket.
  NetMatchSessionClose select(net::DefaultDirectSessionClose());
  NetMatchSessionClose winner(net::DefaultDirectSessionCloseEx());
  EXPECT_FALSE(select.RequestClose());
  EXPECT_FALSE(winner.RequestClose());
  EXPECT_EQ(winner.PollClose(), 1);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(NetMatchWindowsInstall, CharacterSelectAndTheWinnerDemoGetTheirOwnWindowsAndHandlers) {
  // Each scene should get its own windows object. Distinct, non-null pointers after install show
  // that the two scenes share nothing.
  InstallNetMatchWindows();
  auto* select = dynamic_cast<NetVSMessageWindowsImpl*>(&GetCharaSelectScene().Windows());
  auto* winner = dynamic_cast<NetVSMessageWindowsImpl*>(&GetWinnerDemo().Windows());
  EXPECT_NE(select, nullptr);
  EXPECT_NE(winner, nullptr);
  EXPECT_NE(select, winner);
  EXPECT_NE(dynamic_cast<NetMatchSessionClose*>(&GetCharaSelectScene().SessionClose()), nullptr);
  EXPECT_NE(dynamic_cast<NetMatchSessionClose*>(&GetWinnerDemo().SessionClose()), nullptr);
  // The installed windows and handlers are cleared, so the scenes hold none after this test.
  GetCharaSelectScene().SetMessageWindows(nullptr);
  GetWinnerDemo().SetMessageWindows(nullptr);
  GetCharaSelectScene().SetSessionClose(nullptr);
  GetWinnerDemo().SetSessionClose(nullptr);
}

}  // namespace
}  // namespace net_vs_message_windows_test
