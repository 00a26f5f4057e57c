// The profile-string writer's table: creation, in-place replacement, appended keys and
// sections, every other line kept, CR LF ends.
#include "platform/profile_string.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_util.h"

namespace {

using vt::platform::SetProfileString;
using namespace std::string_literals;

TEST(ProfileString, Table) {
  // Each case is text before, the section, key and value to set, and the whole text expected
  // after.
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    // The value goes in right after '=' as given, so " 1280" gives "ScreenW= 1280".
    const char* value;
    std::string after;
  } cases[] = {
      {"creates", "", "System", "ScreenW", " 1280", "[System]\r\nScreenW= 1280\r\n"},
      {"replaces in place", "[System]\r\nA=1\r\nScreenW=5\r\nB=2\r\n", "System", "ScreenW", " 640",
       "[System]\r\nA=1\r\nScreenW= 640\r\nB=2\r\n"},
      {"only the first key line", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "3", "[S]\r\nK=3\r\nK=2\r\n"},
      {"appends key at the section end", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", "S", "K", "9",
       "[S]\r\nA=1\r\nK=9\r\n\r\n[T]\r\nB=2\r\n"},
      {"appends section", "; comment\r\n[T]\r\nB=2", "S", "K", "1",
       "; comment\r\n[T]\r\nB=2\r\n[S]\r\nK=1\r\n"},
      {"keeps comments and other keys", "// top\r\n[S]\r\n// note\r\nX = 1\r\nK=old\r\n", "S", "K", "new",
       "// top\r\n[S]\r\n// note\r\nX = 1\r\nK=new\r\n"},
      {"ignores letter case", "[system]\r\nscreenw=1\r\n", "System", "ScreenW", "2",
       "[system]\r\nScreenW=2\r\n"},
      {"LF-only file gets CR LF", "[S]\nA=1\n", "S", "A", "2", "[S]\r\nA=2\r\n"},
      {"key in a later section only", "[T]\r\nK=1\r\n[S]\r\n", "S", "K", "2", "[T]\r\nK=1\r\n[S]\r\nK=2\r\n"},
      // What the writer does not understand goes back byte for byte, line ends included.
      {"lone CR and LF kept in unreadable lines", "\x01junk\rmore\n[S]\r\nK=1\r\n", "S", "K", "2",
       "\x01junk\rmore\n[S]\r\nK=2\r\n"},
      {"a key line before any section is not the key", "K=1\r\n[S]\r\n", "S", "K", "2",
       "K=1\r\n[S]\r\nK=2\r\n"},
      {"new keys go after the last key line, not after junk", "[S]\r\nA=1\r\njunk\r\n", "S", "K", "2",
       "[S]\r\nA=1\r\nK=2\r\njunk\r\n"},
      {"a missing section goes before a zero byte", "[T]\r\nx\0y\r\n"s, "S", "K", "1",
       "[T]\r\n[S]\r\nK=1\r\nx\0y\r\n"s},
  };
  // Compares the whole returned text, so any change to a line that should be kept fails the case.
  for (const auto& c : cases) {
    EXPECT_EQ(SetProfileString(c.before, c.section, c.key, c.value), c.after) << c.name;
  }
}

TEST(ProfileString, SeveralKeysInOnePass) {
  // B is replaced in place, A and C are added in order of first mention, and A's later value 4
  // wins on a single line.
  EXPECT_EQ(vt::platform::SetProfileStrings("[S]\r\nB=old\r\n", "S",
                                            {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"A", "4"}}),
            "[S]\r\nB=2\r\nA=4\r\nC=3\r\n");
}

TEST(ProfileString, UnusableLines) {
  struct Case {
    std::string text;
    // How many lines the writer cannot use.
    int count;
    // The 1-based number of the first such line, 0 when there is none: the leading "K=1" before
    // any section gives 1.
    int first;
  } cases[] = {
      {"", 0, 0},
      {"// note\r\n\r\n[S]\r\n  K = 1\r\n// c\r\n", 0, 0},
      {"K=1\r\n[S]\r\nK=1\r\n", 1, 1},
      {"[S]\r\nK=1\r\nnot a key\r\n[broken\r\n", 2, 3},
      {"[S]\r\nK=1\r\nA\0B\r\nC=1\r\nD"s, 3, 3},
  };
  for (const Case& c : cases) {
    const auto found = vt::platform::FindUnusableProfileLines(c.text);
    EXPECT_EQ(found.count, c.count) << c.text;
    EXPECT_EQ(found.first, c.first) << c.text;
  }
}

// A crash between the write and the rename leaves the temporary file: the next save of the
// same target replaces it, and the sweep at start removes those of other targets.
TEST(ProfileString, StaleTemporaryFiles) {
  vt::test::WriteFile("cfg.ini.tmp", "half a fi");
  // cfg.ini does not exist yet: the write creates it through a temporary file that replaces the
  // stale one and is then renamed, so no .tmp is left.
  ASSERT_TRUE(vt::platform::WriteProfileString("S", "A", "1", "cfg.ini"));
  EXPECT_EQ(vt::test::ReadFile("cfg.ini"), "[S]\r\nA=1\r\n");
  EXPECT_FALSE(std::filesystem::exists("cfg.ini.tmp"));

  vt::test::WriteFile("saves/x_1.rep.tmp", "cut");
  vt::test::WriteFile("saves/y.dmr.tmp", "cut");
  vt::test::WriteFile("saves/x_1.rep", "kept");
  vt::test::WriteFile("saves/inner/z.tmp", "kept: not the folder itself");
  std::filesystem::create_directories("saves/folder.tmp");
  // Only the two .tmp files directly in saves go: the file in inner and the folder named
  // folder.tmp stay.
  EXPECT_EQ(vt::platform::RemoveStaleTemporaryFiles("saves"), 2);
  EXPECT_FALSE(std::filesystem::exists("saves/x_1.rep.tmp"));
  EXPECT_FALSE(std::filesystem::exists("saves/y.dmr.tmp"));
  EXPECT_TRUE(std::filesystem::exists("saves/x_1.rep"));
  EXPECT_TRUE(std::filesystem::exists("saves/inner/z.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory("saves/folder.tmp"));
  EXPECT_EQ(vt::platform::RemoveStaleTemporaryFiles("no such folder"), 0);
}

TEST(ProfileString, WritesThroughGamePathsAndCreatesFolders) {
  // The game path with backslashes resolves to System/_App.ini, and its folder is created; the
  // second write then adds PosX after Bpp in the same section.
  ASSERT_TRUE(vt::platform::WriteProfileString("System", "Bpp", " 32", ".\\System\\_App.ini"));
  ASSERT_TRUE(vt::platform::WriteProfileString("System", "PosX", " 0", ".\\System\\_App.ini"));
  EXPECT_EQ(vt::test::ReadFile("System/_App.ini"), "[System]\r\nBpp= 32\r\nPosX= 0\r\n");
}

TEST(ProfileString, AFailedWriteKeepsTheOldFile) {
  vt::test::WriteFile("cfg.ini", "[S]\r\nA=1\r\n");
  // A folder in place of the temporary file makes the write fail before the rename, so cfg.ini
  // keeps its old text.
  std::filesystem::create_directory("cfg.ini.tmp");  // the temporary file cannot be created
  EXPECT_FALSE(vt::platform::WriteProfileString("S", "A", "2", "cfg.ini"));
  EXPECT_EQ(vt::test::ReadFile("cfg.ini"), "[S]\r\nA=1\r\n");
}

}  // namespace
