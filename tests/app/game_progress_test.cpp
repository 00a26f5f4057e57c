// What a test counts as a game moving on: which programs are watched as games, which lines of a
// growing report and trace are news, and the tails a give-up prints.
#include "support/game_progress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace game_progress_test {
namespace {

using vt::test::GameFiles;
using vt::test::GameFilesOf;
using vt::test::GameProgress;

// GameFilesOf judges a command line by its arguments alone. The rows show that the game's run
// options make it a game even behind a wrapper's own options, that relative report and trace paths
// come back absolute against the current folder, and that an option missing its value does not
// count.
TEST(GameFilesOf, AGameIsACommandLineWithTheGamesRunOptions) {
  const std::string here = std::filesystem::current_path().string();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool game;
    std::string report, trace;
  };
  const Row rows[] = {
      {"report and trace",
       {"--data", "g", "--report", "a.jsonl", "--trace", "a.trace"},
       true,
       here + "/a.jsonl",
       here + "/a.trace"},
      {"a script alone", {"--input-script", "s"}, true, "", ""},
      {"run through a wrapper", {"-t", "42", "-n", "/bin/vantorel", "--trace", "/x/t"}, true, "", "/x/t"},
      {"a service", {"--listen", "127.0.0.1:0", "--db", "lobby.db"}, false, "", ""},
      {"an option without its value", {"--report"}, false, "", ""},
      {"a shell", {"-c", "while :; do :; done"}, false, "", ""},
  };
  for (const Row& row : rows) {
    const auto files = GameFilesOf(row.args);
    ASSERT_EQ(files.has_value(), row.game) << row.name;
    if (!files) continue;
    EXPECT_EQ(files->report, row.report) << row.name;
    EXPECT_EQ(files->trace, row.trace) << row.name;
  }
}

// Appends without truncating, so the watcher sees the file grow the way a running game's file
// does.
void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Each row appends to the report and the trace step by step; after each step the news counted so
// far.
TEST(GameProgress, OnlyLinesNotWrittenBeforeAreNews) {
  struct Step {
    std::string report, trace;
    uint64_t news;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"the online tasks' line of every frame is news once",
       {{"", "online task 0x00000010\n", 1},
        {"", "online task 0x00000010\nonline task 0x00000010\n", 1},
        {"", "online task 0x00000020\n", 2}}},
      {"a report line on a later frame is no news",
       {{"{\"frame\":10,\"event\":\"scene\",\"id\":2,\"enter\":1}\n", "", 1},
        {"{\"frame\":900,\"event\":\"scene\",\"id\":2,\"enter\":1}\n", "", 1},
        {"{\"frame\":901,\"event\":\"scene\",\"id\":25,\"enter\":1}\n", "", 2}}},
      {"an offline battle's frames are the frame count again",
       {{"{\"frame\":5,\"event\":\"battle\",\"round\":0,\"battle_frame\":1,\"state\":\"0x1\"}\n"
         "{\"frame\":6,\"event\":\"battle\",\"round\":0,\"battle_frame\":2,\"state\":\"0x2\"}\n",
         "", 0},
        {"{\"frame\":7,\"event\":\"round\",\"round\":0,\"winner\":1}\n", "", 1}}},
      {"a net battle's advanced frames are news",
       {{"{\"frame\":5,\"event\":\"battle\",\"battle_frame\":1,\"net_battle\":0,\"net_frame\":1}\n"
         "{\"frame\":9,\"event\":\"battle\",\"battle_frame\":2,\"net_battle\":0,\"net_frame\":2}\n",
         "", 2}}},
      {"each script step marked is news",
       {{"", "e2e: script step 1, line 1\n", 1},
        {"", "e2e: script step 2, line 1\ne2e: script step 3, line 2\n", 3}}},
      {"a line counts once it is ended",
       {{"", "online: logged", 0}, {"", " on\n", 1}, {"", "online: logged on\n", 1}}},
      {"a line of the report and its like in the trace are news apart",
       {{"{\"frame\":1,\"event\":\"message\",\"text\":\"x\"}\n", "x\n", 2}}},
  };
  // Each row gets a fresh folder and a fresh GameProgress, so news counted in one row does not
  // carry into the next.
  for (const Row& row : rows) {
    const std::string dir = (std::filesystem::current_path() / "rows").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    GameProgress progress(GameFiles{dir + "/r.jsonl", dir + "/r.trace"});
    // Before either file exists, a look counts nothing and does not fail.
    EXPECT_EQ(progress.Look(), 0u) << row.name << ": files not made yet";
    for (size_t i = 0; i < row.steps.size(); ++i) {
      Append(dir + "/r.jsonl", row.steps[i].report);
      Append(dir + "/r.trace", row.steps[i].trace);
      // The count is cumulative over a row's steps. In the first row the repeated task line adds
      // nothing, and only the new value 0x00000020 raises the count to 2.
      EXPECT_EQ(progress.Look(), row.steps[i].news) << row.name << ", step " << i;
    }
  }
}

// The second WriteFile replaces the file with a shorter one. That look finds nothing new because
// "one" was already counted, and the appended "three" then becomes the third line counted.
TEST(GameProgress, AFileMadeAnewIsReadFromItsStartAndWhatWasNewsOnceStaysKnown) {
  GameProgress progress(GameFiles{"", "t"});
  vt::test::WriteFile("t", "one\ntwo\n");
  EXPECT_EQ(progress.Look(), 2u);
  vt::test::WriteFile("t", "one\n");
  EXPECT_EQ(progress.Look(), 2u);
  Append("t", "three\n");
  EXPECT_EQ(progress.Look(), 3u);
}

TEST(TailOf, TheLastLinesWithARunOfOneLineShownOnceWithItsCount) {
  vt::test::WriteFile("t", "a\nb\nc\nc\nc\nd\n");
  // Asking for 2 lines, the run of three "c" lines counts as one line, shown once with "(x3)".
  // Every line is indented by four spaces, and a missing file gives an empty tail.
  EXPECT_EQ(vt::test::TailOf("t", 2), "    c   (x3)\n    d\n");
  EXPECT_EQ(vt::test::TailOf("t", 10), "    a\n    b\n    c   (x3)\n    d\n");
  EXPECT_EQ(vt::test::TailOf("none", 3), "");
  // Of a long file only its end is read; the line cut at the read's start is left out.
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\n";
  vt::test::WriteFile("long", lines);
  EXPECT_EQ(vt::test::TailOf("long", 1), "    line 19999\n");
  EXPECT_EQ(vt::test::TailOf("long", 100000).find("line 0\n"), std::string::npos);
}

}  // namespace
}  // namespace game_progress_test
