// The end-to-end tooling's input script and run report: every command parses, a bad line is
// refused with its number, the runner presses and lets go on the frames the script names, a wait
// that runs out ends the run naming its line, and every report line is one valid JSON object
// whatever bytes a message holds.
#include "app/input_script.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/run_report.h"

namespace {

using namespace vt::e2e;

TEST(InputScript, EveryCommandParses) {
  const ParsedScript p = ParseInputScript(
      "# boot\n"
      "press key:Return\n"
      "press pad1:b3 5\r\n"
      "\n"
      "hold pad2:left\n"
      "release pad2:left\n"
      "press key:Keypad_7\n"
      "frames 120\n"
      "wait scene 600 25\n"
      "wait scene 600 1 1\n"
      "wait log 300 First frame presented\n"
      "wait box 300 Quit the game?\n"
      "wait judged 20000\n"
      "scene 50\n"
      "hold pad1:forward\n"
      "tap key:S 3\n"
      "pace 5\n"
      "quit");
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.steps.size(), 16u);
  EXPECT_EQ(p.steps[0].op, ScriptOp::kPress);
  EXPECT_TRUE(p.steps[0].input.key);
  EXPECT_EQ(p.steps[0].input.scanCode, 0x1C);  // Return in the game's key codes
  EXPECT_EQ(p.steps[0].frames, 2);
  EXPECT_EQ(p.steps[0].line, 2);
  EXPECT_EQ(p.steps[1].input.pad, 0);
  EXPECT_EQ(p.steps[1].input.button, 3);
  EXPECT_EQ(p.steps[1].frames, 5);
  EXPECT_EQ(p.steps[2].op, ScriptOp::kHold);
  EXPECT_EQ(p.steps[2].input.pad, 1);
  EXPECT_EQ(p.steps[2].input.direction, 4);
  EXPECT_EQ(p.steps[2].line, 5);
  EXPECT_EQ(p.steps[3].op, ScriptOp::kRelease);
  EXPECT_EQ(p.steps[4].input.scanCode, 0x47);  // Keypad 7
  EXPECT_EQ(p.steps[5].frames, 120);
  EXPECT_EQ(p.steps[6].scene, 25);
  EXPECT_EQ(p.steps[6].enter, -1);
  EXPECT_EQ(p.steps[7].enter, 1);
  EXPECT_EQ(p.steps[8].op, ScriptOp::kWaitLog);
  EXPECT_EQ(p.steps[8].text, "First frame presented");
  EXPECT_EQ(p.steps[9].text, "Quit the game?");
  EXPECT_EQ(p.steps[10].op, ScriptOp::kWaitJudged);
  EXPECT_EQ(p.steps[11].op, ScriptOp::kScene);
  EXPECT_EQ(p.steps[11].scene, 50);
  EXPECT_EQ(p.steps[12].input.direction, ScriptInput::kForward);
  EXPECT_EQ(p.steps[13].op, ScriptOp::kTap);
  EXPECT_EQ(p.steps[13].input.scanCode, 0x1F);  // S
  EXPECT_EQ(p.steps[13].frames, 3);
  EXPECT_EQ(p.steps[14].op, ScriptOp::kPace);
  EXPECT_EQ(p.steps[14].frames, 5);
  EXPECT_EQ(p.steps[15].op, ScriptOp::kQuit);
}

TEST(InputScript, ABadLineIsRefusedWithItsNumber) {
  struct Row {
    const char* script;
    const char* error;
  };
  const Row rows[] = {
      {"frames 1\njump 3\n", "line 2: cannot read \"jump 3\""},
      {"press key:NoSuchKey\n", "line 1: cannot read \"press key:NoSuchKey\""},
      {"press pad3:b0\n", "line 1: cannot read \"press pad3:b0\""},
      {"press pad1:b16\n", "line 1: cannot read \"press pad1:b16\""},
      {"press pad1:b0 0\n", "line 1: cannot read \"press pad1:b0 0\""},
      {"frames -1\n", "line 1: cannot read \"frames -1\""},
      {"frames 5 more\n", "line 1: cannot read \"frames 5 more\""},
      {"# c\n\nwait scene 600\n", "line 3: cannot read \"wait scene 600\""},
      {"wait log 300\n", "line 1: cannot read \"wait log 300\""},
      {"wait soon 300\n", "line 1: cannot read \"wait soon 300\""},
      {"wait judged\n", "line 1: cannot read \"wait judged\""},
      {"wait round 300\n", "line 1: cannot read \"wait round 300\""},
      {"wait round 300 1 tap pad1:b0\n", "line 1: cannot read \"wait round 300 1 tap pad1:b0\""},
      {"wait netmsg 300\n", "line 1: cannot read \"wait netmsg 300\""},
      {"wait netmsg 300 15 16 17\n", "line 1: cannot read \"wait netmsg 300 15 16 17\""},
      {"quit now\n", "line 1: cannot read \"quit now\""},
      {"scene\n", "line 1: cannot read \"scene\""},
      {"scene 256\n", "line 1: cannot read \"scene 256\""},
      {"repeat\nend\n", "line 1: cannot read \"repeat\""},
      {"repeat -1\nend\n", "line 1: cannot read \"repeat -1\""},
      {"repeat 2 times\nend\n", "line 1: cannot read \"repeat 2 times\""},
      {"frames 1\nend\n", "line 2: \"end\" without a \"repeat\""},
      {"repeat 2\nframes 1\nend now\n", "line 3: cannot read \"end now\""},
      {"repeat 2\nrepeat 3\nframes 1\nend\n", "line 1: \"repeat\" without an \"end\""},
      {"repeat 1000\nrepeat 1001\nframes 1\nend\nend\n", "line 1: the repeats make more than 1000000 steps"},
      {"type\n", "line 1: cannot read \"type\""},
      {"type caf\xc3\xa9\n", "line 1: cannot read \"type caf\xc3\xa9\""},
      {"type a\tb\n", "line 1: cannot read \"type a\tb\""},
      {"tap pad1:b0\n", "line 1: cannot read \"tap pad1:b0\""},  // window taps are keys
      {"tap key:Tab 0\n", "line 1: cannot read \"tap key:Tab 0\""},
      {"tap key:Tab 101\n", "line 1: cannot read \"tap key:Tab 101\""},
      {"tap text:\n", "line 1: cannot read \"tap text:\""},
      {"tap text:caf\xc3\xa9\n", "line 1: cannot read \"tap text:caf\xc3\xa9\""},
      {"tap text:a\tb\n", "line 1: cannot read \"tap text:a\tb\""},
      {"pace\n", "line 1: cannot read \"pace\""},
      {"pace 61\n", "line 1: cannot read \"pace 61\""},
  };
  for (const Row& r : rows) {
    const ParsedScript p = ParseInputScript(r.script);
    EXPECT_EQ(p.error, r.error) << r.script;
    EXPECT_TRUE(p.steps.empty()) << r.script;
  }
}

// A repeat block's steps are written out as often as it says, nested blocks inside; 0 drops them.
// Each step keeps the line it was written on.
TEST(InputScript, RepeatBlocksAreWrittenOut) {
  const ParsedScript p = ParseInputScript(
      "frames 1\n"
      "repeat 2\n"
      "  press pad1:b0 3\n"
      "  repeat 3\n"
      "    frames 4\n"
      "  end\n"
      "  repeat 0\n"
      "    quit\n"
      "  end\n"
      "end\n"
      "quit\n");
  ASSERT_EQ(p.error, "");
  std::vector<int> lines;
  for (const ScriptStep& s : p.steps) lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 5, 5, 5, 3, 5, 5, 5, 11}));
  EXPECT_EQ(p.steps[1].op, ScriptOp::kPress);
  EXPECT_EQ(p.steps[1].frames, 3);
  EXPECT_EQ(p.steps[6].op, ScriptOp::kFrames);
  EXPECT_EQ(p.steps[6].frames, 4);
  EXPECT_EQ(p.steps.back().op, ScriptOp::kQuit);
}

// The game reads every script the end-to-end tests run, as a user who copies one would run it.
TEST(InputScript, TheGameReadsEveryScriptOfTheTests) {
  const std::filesystem::path folder = std::filesystem::path(VT_SOURCE_DIR) / "tests" / "app" / "scripts";
  int scripts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".txt") continue;
    ++scripts;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ParsedScript p = ParseInputScript(text);
    EXPECT_EQ(p.error, "") << entry.path().filename();
    EXPECT_FALSE(p.steps.empty()) << entry.path().filename();
  }
  EXPECT_GE(scripts, 2);
}

// Records what the runner sets, and answers the waits from fields the test moves.
struct World : ScriptWorld {
  std::vector<std::string> log;
  int frame = 0;
  int scene = 3, enter = 0;
  bool judged = false;
  int rounds = 0;
  int netMessage = 0;
  void SetInput(const ScriptInput& in, bool down) override {
    log.push_back(std::to_string(frame) + (down ? " down " : " up ") +
                  (in.key ? "key" : "pad" + std::to_string(in.pad + 1)));
  }
  int SceneId() override { return scene; }
  int SceneEnter() override { return enter; }
  bool BattleJudged() override { return judged; }
  int RoundsJudged() override { return rounds; }
  int NetMessageId() override { return netMessage; }
  void StoreScene(int id) override { log.push_back(std::to_string(frame) + " scene " + std::to_string(id)); }
  void TypeCharacter(char ch) override { log.push_back(std::to_string(frame) + " type " + ch); }
  void TapWindowKey(const ScriptInput& in, int presses) override {
    log.push_back(std::to_string(frame) + " tap " + std::to_string(in.scanCode) + " x" +
                  std::to_string(presses));
  }
  void TapWindowText(const std::string& text) override {
    log.push_back(std::to_string(frame) + " taps " + text);
  }
};

TEST(InputScript, PressesAreLetGoAfterTheirFramesAndFramesPass) {
  InputScriptRunner run(
      ParseInputScript("press key:Z 3\nframes 4\nhold pad1:b0\nframes 1\nrelease pad1:b0\n").steps);
  World w;
  std::vector<ScriptState> states;
  for (w.frame = 0; w.frame < 8; ++w.frame) states.push_back(run.BeginFrame(w));
  // Down on frame 0 and held for frames 0..2; four frames pass (0..3); the pad goes down on frame
  // 4, one frame passes, and it is let go on frame 5.
  EXPECT_EQ(w.log, (std::vector<std::string>{"0 down key", "3 up key", "4 down pad1", "5 up pad1"}));
  EXPECT_EQ(states[4], ScriptState::kRunning);
  EXPECT_EQ(states[5], ScriptState::kFinished);
  EXPECT_EQ(states[7], ScriptState::kFinished);
}

// Typed text goes one character a frame, blanks inside it included, and the next step starts on
// the frame after the last character: the Return that ends a typed name comes after all of it.
TEST(InputScript, TypedTextGoesOneCharacterAFrame) {
  const ParsedScript p = ParseInputScript("frames 1\ntype  VT ROOM 1 \npress key:Return\n");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.steps[1].op, ScriptOp::kType);
  EXPECT_EQ(p.steps[1].text, "VT ROOM 1");
  InputScriptRunner run(p.steps);
  World w;
  for (w.frame = 0; w.frame < 14; ++w.frame) run.BeginFrame(w);
  EXPECT_EQ(w.log,
            (std::vector<std::string>{"1 type V", "2 type T", "3 type  ", "4 type R", "5 type O", "6 type O",
                                      "7 type M", "8 type  ", "9 type 1", "10 down key", "12 up key"}));
}

// A text tapped at once goes to the window's queue whole, blanks inside it kept, in the frame of
// its step, and the next step runs in the same frame: a burst faster than the frame rate. A
// hundred characters is the most.
TEST(InputScript, TappedTextGoesWholeInOneFrame) {
  const std::string hundred(100, '7');
  const ParsedScript p =
      ParseInputScript("frames 1\ntap text: 12 ab \ntap key:Return\nframes 1\ntap text:" + hundred + "\n");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.steps[1].op, ScriptOp::kTap);
  InputScriptRunner run(p.steps);
  World w;
  for (w.frame = 0; w.frame < 4; ++w.frame) run.BeginFrame(w);
  EXPECT_EQ(w.log, (std::vector<std::string>{"1 taps 12 ab", "1 tap 28 x1", "2 taps " + hundred}));
  EXPECT_EQ(ParseInputScript("tap text:" + hundred + "7\n").error,
            "line 1: cannot read \"tap text:" + hundred + "7\"");
}

TEST(InputScript, ASceneStepStoresTheIdOnItsFrameOnly) {
  InputScriptRunner run(ParseInputScript("frames 2\nscene 50\nframes 2\n").steps);
  World w;
  for (w.frame = 0; w.frame < 6; ++w.frame) run.BeginFrame(w);
  EXPECT_EQ(w.log, std::vector<std::string>{"2 scene 50"});
}

TEST(InputScript, WaitsEndOnTheirConditionOrRunOut) {
  {
    // A tapping wait presses its input for 2 frames every period until the scene comes.
    InputScriptRunner run(ParseInputScript("wait scene 20 5 tap pad1:b0 4\n").steps);
    World w;
    for (w.frame = 0; w.frame < 9; ++w.frame) run.BeginFrame(w);
    w.scene = 5;
    for (; w.frame < 14; ++w.frame) run.BeginFrame(w);
    EXPECT_EQ(w.log, (std::vector<std::string>{"0 down pad1", "2 up pad1", "4 down pad1", "6 up pad1",
                                               "8 down pad1", "10 up pad1"}));
    EXPECT_FALSE(ParseInputScript("wait scene 20 5 tap pad1:b0\n").error.empty());
    EXPECT_FALSE(ParseInputScript("wait scene 20 5 1 tap\n").error.empty());
  }
  {
    // A round wait ends once the battle has judged that many rounds, tapping meanwhile.
    InputScriptRunner run(ParseInputScript("wait round 20 2 tap pad1:b2 5\npress key:Return\n").steps);
    World w;
    w.rounds = 1;
    for (w.frame = 0; w.frame < 6; ++w.frame) EXPECT_EQ(run.BeginFrame(w), ScriptState::kRunning);
    w.rounds = 2;
    run.BeginFrame(w);
    EXPECT_EQ(w.log, (std::vector<std::string>{"0 down pad1", "2 up pad1", "5 down pad1", "6 down key"}));
  }
  {
    InputScriptRunner run(ParseInputScript("wait scene 10 25 1\npress key:Return\n").steps);
    World w;
    for (w.frame = 0; w.frame < 5; ++w.frame) EXPECT_EQ(run.BeginFrame(w), ScriptState::kRunning);
    w.scene = 25;  // the right scene with the wrong enter value is not enough
    EXPECT_EQ(run.BeginFrame(w), ScriptState::kRunning);
    w.enter = 1;
    ++w.frame;
    run.BeginFrame(w);
    EXPECT_EQ(w.log, std::vector<std::string>{"6 down key"});
  }
  {
    InputScriptRunner run(ParseInputScript("frames 1\nwait box 3 Quit the game?\nquit\n").steps);
    World w;
    run.BeginFrame(w);
    run.NoteMessage("Quit the game?");  // seen before the wait began: not counted
    run.BeginFrame(w);
    run.NoteMessage("Return to the title screen?");
    EXPECT_EQ(run.BeginFrame(w), ScriptState::kRunning);
    run.NoteMessage(">> Quit the game? <<");
    EXPECT_EQ(run.BeginFrame(w), ScriptState::kQuit);
  }
  {
    // A wait right after a wait met on a frame sees the lines of that frame that came after the
    // line that met it (all of the frame's after a scene wait), not those of earlier frames; a
    // step between them that is not a wait starts the next wait's lines afresh. The first wait
    // is met on the third frame, which brings `lines`; the frame before it brought `before`.
    const struct {
      const char* script;
      std::vector<const char*> before, lines;
      ScriptState after;
    } rows[] = {
        {"wait log 5 room: 1\nwait log 5 slot 0\nquit\n", {}, {"room: 1", "slot 0"}, ScriptState::kQuit},
        {"wait log 5 room: 1\nwait log 5 slot 0\nquit\n", {}, {"slot 0", "room: 1"}, ScriptState::kRunning},
        {"wait log 5 room: 1\nwait log 5 room: 1\nquit\n", {}, {"room: 1"}, ScriptState::kRunning},
        {"wait log 5 room: 1\nwait log 5 room: 1\nquit\n", {}, {"room: 1", "room: 1"}, ScriptState::kQuit},
        {"wait scene 5 3\nwait log 5 slot 0\nquit\n", {}, {"slot 0"}, ScriptState::kQuit},
        {"wait scene 5 3\nwait log 5 slot 0\nquit\n", {"slot 0"}, {}, ScriptState::kRunning},
        {"wait log 5 room: 1\nframes 0\nwait log 5 slot 0\nquit\n",
         {},
         {"room: 1", "slot 0"},
         ScriptState::kRunning},
        {"wait log 5 room: 1\nscene 3\nwait log 5 slot 0\nquit\n",
         {},
         {"room: 1", "slot 0"},
         ScriptState::kRunning},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(r.script);
      InputScriptRunner run(ParseInputScript(r.script).steps);
      World w;
      w.scene = 0;
      EXPECT_EQ(run.BeginFrame(w), ScriptState::kRunning);
      for (const char* line : r.before) run.NoteMessage(line);
      EXPECT_EQ(run.BeginFrame(w), ScriptState::kRunning);
      w.scene = 3;
      for (const char* line : r.lines) run.NoteMessage(line);
      EXPECT_EQ(run.BeginFrame(w), r.after);
    }
  }
  {
    InputScriptRunner run(ParseInputScript("frames 2\nwait judged 3\n").steps);
    World w;
    std::vector<ScriptState> states;
    for (int f = 0; f < 8; ++f) states.push_back(run.BeginFrame(w));
    // Frames 0 and 1 pass; the wait looks on frames 2, 3, 4 and runs out on 5.
    EXPECT_EQ(states[4], ScriptState::kRunning);
    EXPECT_EQ(states[5], ScriptState::kTimedOut);
    EXPECT_EQ(states[7], ScriptState::kTimedOut);
    EXPECT_EQ(run.failure(), "line 2: wait ran out after 3 frames");
  }
  {
    // The online mode's window: only the message named (or either of two) ends the wait.
    const struct {
      const char* script;
      int other, named;
    } rows[] = {{"wait netmsg 10 15\npress key:Return\n", 16, 15},
                {"wait netmsg 10 27 28\npress key:Return\n", 2, 28}};
    for (const auto& r : rows) {
      SCOPED_TRACE(r.script);
      InputScriptRunner run(ParseInputScript(r.script).steps);
      World w;
      w.netMessage = r.other;
      for (w.frame = 0; w.frame < 3; ++w.frame) EXPECT_EQ(run.BeginFrame(w), ScriptState::kRunning);
      w.netMessage = r.named;
      run.BeginFrame(w);
      EXPECT_EQ(w.log, std::vector<std::string>{"3 down key"});
    }
  }
}

// A small JSON reader for the report's lines: one object of string and integer values.
struct JsonLine {
  std::string_view s;
  size_t i = 0;
  bool String() {
    if (i >= s.size() || s[i++] != '"') return false;
    while (i < s.size()) {
      const auto c = static_cast<uint8_t>(s[i]);
      if (c == '"') return ++i, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i >= s.size()) return false;
        const char e = s[i];
        if (e == 'u') {
          if (i + 4 >= s.size()) return false;
          for (int k = 1; k <= 4; ++k)
            if (!std::isxdigit(static_cast<unsigned char>(s[i + k]))) return false;
          i += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++i;
    }
    return false;
  }
  bool Number() {
    const size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i > start;
  }
  bool Object() {
    if (s.empty() || s[i++] != '{') return false;
    for (;;) {
      if (!String() || i >= s.size() || s[i++] != ':') return false;
      if (!(s[i] == '"' ? String() : Number())) return false;
      if (i >= s.size()) return false;
      if (s[i] == '}') return ++i == s.size() - 1 && s.back() == '\n';
      if (s[i++] != ',') return false;
    }
  }
};

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    const size_t n = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(RunReport, EveryLineIsOneJsonObjectWhateverTheMessageHolds) {
  const std::string texts[] = {
      "plain",
      "quote \" and backslash \\",
      "tab\tnew line\ncarriage\rbell\x07 delete\x7F",
      "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",  // UTF-8 kept as it is
      "\x83\x51\x81\x5B\x83\x80",              // Shift-JIS bytes: not UTF-8
      "\xC0\xAF overlong, \xED\xA0\x80 surrogate, \xF4\x90\x80\x80 too high, cut \xE3\x83",
  };
  for (const std::string& t : texts) {
    const std::string line =
        FormatReportLine(42, "message", {ReportField::Text("text", t), ReportField::Num("n", -7)});
    JsonLine j{line};
    EXPECT_TRUE(j.Object()) << line;
    EXPECT_TRUE(ValidUtf8(line)) << line;
    EXPECT_EQ(line.substr(0, 30), "{\"frame\":42,\"event\":\"message\",");
  }
  EXPECT_EQ(FormatReportLine(7, "battle", {ReportField::Num("round", 1), ReportField::Hex("hash", 0xABCull)}),
            "{\"frame\":7,\"event\":\"battle\",\"round\":1,\"hash\":\"0000000000000abc\"}\n");
  EXPECT_EQ(FormatReportLine(0, "text", {ReportField::Text("t", "\xE3\x83\x86")}),
            "{\"frame\":0,\"event\":\"text\",\"t\":\"\xE3\x83\x86\"}\n");
  EXPECT_EQ(FormatReportLine(0, "text", {ReportField::Text("t", "\x83\x51")}),
            "{\"frame\":0,\"event\":\"text\",\"t\":\"\xEF\xBF\xBDQ\"}\n");
}

TEST(RunReport, WritesOnlyWhileOpenWithTheFrameSet) {
  const std::string path = testing::TempDir() + "run_report_test.jsonl";
  Report("scene", {ReportField::Num("id", 3)});  // nothing open: nothing written
  ASSERT_TRUE(OpenRunReport(path));
  SetRunReportFrame(12);
  Report("scene", {ReportField::Num("id", 2), ReportField::Num("enter", 1)});
  CloseRunReport();
  Report("scene", {ReportField::Num("id", 25)});
  std::ifstream in(path);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "{\"frame\":12,\"event\":\"scene\",\"id\":2,\"enter\":1}\n");
  EXPECT_FALSE(OpenRunReport("/nonexistent-folder/report.jsonl"));
  EXPECT_FALSE(RunReportOpen());
  std::remove(path.c_str());
}

}  // namespace
