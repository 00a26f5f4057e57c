// Game paths on disk: both separators, any letter case, Shift-JIS trail bytes 0x5C kept inside
// names, and paths for files not yet created.
#include "platform/path_translate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/test_util.h"

namespace {

using vt::platform::ResolveGamePath;
using vt::platform::SplitGamePath;

TEST(PathTranslateTest, SplitsShiftJisAware) {
  EXPECT_EQ(SplitGamePath(".\\data\\x.txt"), (std::vector<std::string>{"data", "x.txt"}));
  EXPECT_EQ(SplitGamePath("./a//b/"), (std::vector<std::string>{"a", "b"}));
  // 表 (95 5C) and ソ (83 5C) end in 0x5C: one component each.
  EXPECT_EQ(SplitGamePath(".\\\x95\x5C\\\x83\x5C.txt"),
            (std::vector<std::string>{"\x95\x5C", "\x83\x5C.txt"}));
  bool absolute = false;
  EXPECT_EQ(SplitGamePath("/tmp/x", &absolute), (std::vector<std::string>{"tmp", "x"}));
  EXPECT_TRUE(absolute);
  EXPECT_EQ(SplitGamePath("a\\..\\b"), (std::vector<std::string>{"a", "..", "b"}));
}

TEST(PathTranslateTest, ResolvesAnyLetterCase) {
  vt::test::WriteFile("Data/Stage/Bg01.TXT", "x");
  EXPECT_EQ(ResolveGamePath(".\\data\\stage\\bg01.txt"), "Data/Stage/Bg01.TXT");
  EXPECT_EQ(ResolveGamePath("DATA/STAGE/BG01.TXT"), "Data/Stage/Bg01.TXT");
  // Missing parts are kept as written, below the folders that exist.
  EXPECT_EQ(ResolveGamePath(".\\data\\New\\file.dat"), "Data/New/file.dat");
  EXPECT_EQ(ResolveGamePath("."), ".");
  EXPECT_EQ(ResolveGamePath(""), ".");
}

TEST(PathTranslateTest, ShiftJisNamesOnDisk) {
  vt::test::WriteFile("\x95\x5C/\x83\x5C.txt", "sjis");
  EXPECT_EQ(vt::test::ReadFile(ResolveGamePath(".\\\x95\x5C\\\x83\x5C.TXT")), "sjis");
}

TEST(PathTranslateTest, CacheNoticesRenames) {
  vt::test::WriteFile("Folder/a.txt", "1");
  EXPECT_EQ(ResolveGamePath("folder\\a.txt"), "Folder/a.txt");
  std::filesystem::rename("Folder", "FOLDER");
  EXPECT_EQ(ResolveGamePath("folder\\a.txt"), "FOLDER/a.txt");
}

// A name looked for and not found is not looked for again while its folder is unchanged; a file
// made in the folder afterwards, in any letter case, must still be found: at once in a folder
// changed just before, and in a folder left alone long enough for the miss to be kept.
TEST(PathTranslateTest, FilesMadeAfterAMissAreFound) {
  namespace fs = std::filesystem;
  vt::test::WriteFile("Fresh/a.txt", "1");
  vt::test::WriteFile("Aged/a.txt", "1");
  vt::test::WriteFile("Gone/a.txt", "1");
  EXPECT_EQ(ResolveGamePath("fresh\\NEW.txt"), "Fresh/NEW.txt");
  vt::test::WriteFile("Fresh/New.TXT", "2");
  EXPECT_EQ(ResolveGamePath("fresh\\new.txt"), "Fresh/New.TXT");
  // Past the settling time of the folders' change times (two whole seconds).
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  struct Case {
    const char* name;
    const char* missing;  // the path while the file is missing: as written below the folder
    std::function<void()> change;
    const char* expected;
  };
  const Case cases[] = {
      {"aged\\new.txt", "Aged/new.txt", [] { vt::test::WriteFile("Aged/New.TXT", "2"); }, "Aged/New.TXT"},
      {"aged\\b.txt", "Aged/b.txt", [] { fs::rename("Aged/a.txt", "Aged/B.txt"); }, "Aged/B.txt"},
      {"gone\\new.txt", "Gone/new.txt",
       [] {
         fs::remove_all("Gone");
         vt::test::WriteFile("Gone/NEW.txt", "3");
       },
       "Gone/NEW.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveGamePath(c.name), c.missing) << "before the change";
    EXPECT_EQ(ResolveGamePath(c.name), c.missing) << "before the change, again";
    c.change();
    EXPECT_EQ(ResolveGamePath(c.name), c.expected);
  }
}

TEST(PathTranslateTest, AbsolutePathsStayAbsolute) {
  vt::test::WriteFile("Abs/x.txt", "a");
  std::string abs = std::filesystem::absolute("abs").string() + "/X.TXT";
  EXPECT_EQ(vt::test::ReadFile(ResolveGamePath(abs)), "a");
}

}  // namespace
