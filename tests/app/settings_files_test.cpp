// The player's files read at start (System/_App.ini, _KeyConfig.ini, _KeyboardConfig.ini and the
// two .dat records) when they are damaged: each gets one log line naming it, the defaults stand
// and the file stays as it was. The settings writer keeps what it could not read, once, however
// often it saves, and a file too large for a settings file is neither read nor rewritten.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/input/key_config.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "platform/path_translate.h"
#include "support/test_util.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::vector<std::string> g_lines;
void KeepLine(const char* text) { g_lines.emplace_back(text); }

class SettingsFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    vt::SetDebugQuiet(true);
    vt::SetDebugObserver(KeepLine);
    g_lines.clear();
    vt::platform::ClearPathCache();
  }
  void TearDown() override {
    vt::SetDebugObserver(nullptr);
    vt::SetDebugQuiet(false);
  }
  // Log lines that name the file.
  static int LinesNaming(const std::string& file) {
    int n = 0;
    for (const std::string& line : g_lines) n += line.find(file) != std::string::npos ? 1 : 0;
    return n;
  }
};

void LoadAppDefaultsCheck() {
  g_AppConfig = AppConfig{7, 7, 7, 7, 7, 7, 7, 7};
  LoadAppConfig();
  const AppConfig& a = g_AppConfig;
  EXPECT_EQ(std::vector<int>({a.NoVsMovie, a.Windowed, a.ScreenW, a.ScreenH, a.Bpp, a.AspectRatio}),
            std::vector<int>({0, 1, 1280, 720, 32, 0}));
}

KeyConfigData DefaultKeys() {
  GetKeyConfig() = KeyConfigData{};
  for (int p = 0; p < 4; ++p) ResetPadDefaults(p);
  ResetKeyboardMap(0);
  ResetKeyboardMap(1);
  return GetKeyConfig();
}

void LoadKeysDefaultsCheck(bool (*load)()) {
  const KeyConfigData defaults = DefaultKeys();
  load();
  const KeyConfigData& k = GetKeyConfig();
  EXPECT_EQ(k.NoKeyboard, defaults.NoKeyboard);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(k.pads[p].Val, defaults.pads[p].Val);
  EXPECT_EQ(k.keyboard, defaults.keyboard);
}

template <typename T>
void LoadRecordDefaultsCheck(void (*load)(), T*& record, void (*reset)()) {
  load();
  ASSERT_NE(record, nullptr);
  const T loaded = *record;
  reset();
  EXPECT_EQ(std::memcmp(&loaded, record, sizeof(T)), 0);
}

struct SettingsFile {
  const char* path;
  const char* cut;  // the file's first bytes, cut off
  std::function<void()> loadAndCheckDefaults;
};

const SettingsFile kFiles[] = {
    {"System/_App.ini", "[System]\r\nNoVsMo", LoadAppDefaultsCheck},
    {"System/_KeyConfig.ini", "[KeyCon", [] { LoadKeysDefaultsCheck(LoadKeyConfigFile); }},
    {"System/_KeyboardConfig.ini", "[Keyboa", [] { LoadKeysDefaultsCheck(LoadKeyboardConfigFile); }},
    {"System/_QZGameData.dat", "\x04\x00\xff\xf0\x02\x00\x00\x00",
     [] { LoadRecordDefaultsCheck(LoadGameData, g_GameData, ResetGameData); }},
    {"System/_QZPlayData.dat", "\x04\x00\xff\xf0\x00\x00\x00\x00",
     [] { LoadRecordDefaultsCheck(LoadPlayData, g_PlayData, ResetPlayData); }},
};

enum class Damage { kEmpty, kCut, kGarbage, kHuge, kFolder, kPipe };

struct DamageCase {
  const char* name;
  Damage damage;
  off_t size = 0;  // of a huge one
};

// Sparse: the size is there without the bytes, so the test stays fast.
void WriteSparse(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Makes the damaged file; its size and bytes (when small) are what must stay.
void Damage_(const std::string& path, const char* cut, Damage damage, off_t size) {
  fs::remove_all(path);
  fs::create_directories(fs::path(path).parent_path());
  switch (damage) {
    case Damage::kEmpty:
      vt::test::WriteFile(path, "");
      break;
    case Damage::kCut:
      vt::test::WriteFile(path, path.ends_with(".ini") ? std::string(cut) : std::string(cut, 8));
      break;
    case Damage::kGarbage:
      vt::test::WriteFile(path, std::string("\x89PNG\r\x1a\n\0\xff\xfe garbage", 18));
      break;
    case Damage::kHuge:
      WriteSparse(path, size);
      break;
    case Damage::kFolder:
      fs::create_directories(path);
      break;
    case Damage::kPipe:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
  }
}

TEST_F(SettingsFilesTest, DamagedFilesAreNamedOnceDefaultedAndLeftAsTheyWere) {
  const DamageCase damages[] = {{"empty", Damage::kEmpty},
                                {"cut", Damage::kCut},
                                {"garbage", Damage::kGarbage},
                                {"1 GiB", Damage::kHuge, off_t{1} << 30},
                                {"4 GiB and 1 byte", Damage::kHuge, (off_t{1} << 32) + 1},
                                {"a folder", Damage::kFolder},
                                {"a named pipe", Damage::kPipe}};
  for (const SettingsFile& file : kFiles) {
    for (const DamageCase& d : damages) {
      SCOPED_TRACE(std::string(file.path) + ", " + d.name);
      Damage_(file.path, file.cut, d.damage, d.size);
      const bool folder = !fs::is_regular_file(file.path);
      const uintmax_t size = folder ? 0 : fs::file_size(file.path);
      const std::string bytes = folder || size > 4096 ? "" : vt::test::ReadFile(file.path);
      g_lines.clear();
      file.loadAndCheckDefaults();
      EXPECT_EQ(LinesNaming(file.path), 1) << (g_lines.empty() ? "(no log line)" : g_lines.back());
      EXPECT_EQ(fs::is_directory(file.path), d.damage == Damage::kFolder);
      if (!folder) {
        EXPECT_EQ(fs::file_size(file.path), size);
        if (size <= 4096) {
          EXPECT_EQ(vt::test::ReadFile(file.path), bytes);
        }
      }
      fs::remove_all(file.path);
    }
  }
}

// A file with some lines the reader cannot use is read for the rest, and said so once.
TEST_F(SettingsFilesTest, UnreadableLinesAreLoggedAndTheRestIsRead) {
  vt::test::WriteFile("System/_App.ini",
                      "junk before\r\n[System]\r\nScreenW= 800\r\nno equals sign\r\nScreenH= 600\r\n");
  LoadAppConfig();
  EXPECT_EQ(g_AppConfig.ScreenW, 800);
  EXPECT_EQ(g_AppConfig.ScreenH, 600);
  ASSERT_EQ(LinesNaming("System/_App.ini"), 1);
  EXPECT_NE(g_lines[0].find("2 lines from line 1"), std::string::npos) << g_lines[0];
  g_lines.clear();
  vt::test::WriteFile("System/_App.ini", "[System]\r\nScreenW= 800\r\n");
  LoadAppConfig();
  EXPECT_TRUE(g_lines.empty());
}

// Saved again and again, a damaged file keeps what it held once, byte for byte, and reads back.
TEST_F(SettingsFilesTest, TheWriterKeepsUnreadableLinesOnceAcrossSaves) {
  struct Case {
    const char* name;
    std::string before;
    std::string kept;  // must be in the file exactly once after every save
  } cases[] = {
      {"garbage before the section", "\x01\x02 junk\rmore\n[System]\r\nScreenW= 1\r\n",
       "\x01\x02 junk\rmore\n"},
      {"garbage inside the section", "[System]\r\nnot a key\n\x7f\x7f\r\nScreenW= 1\r\n",
       "not a key\n\x7f\x7f\r\n"},
      {"a last line without an end", "[Other]\r\nx=1\r\ncut off", "cut off"},
      {"a zero byte, the reader stops there", "[Other]\r\nx=1\r\nbin\0ary\r\n[System]\r\n"s,
       "bin\0ary\r\n[System]\r\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::test::WriteFile("System/_App.ini", c.before);
    g_AppConfig = AppConfig{1, 0, 1024, 600, 32, 3, 4, 2};
    std::string first;
    for (int save = 0; save < 5; ++save) {
      SaveAppConfig();
      const std::string text = vt::test::ReadFile("System/_App.ini");
      if (save == 0) first = text;
      EXPECT_EQ(text, first) << "save " << save;
    }
    const size_t at = first.find(c.kept);
    ASSERT_NE(at, std::string::npos) << first;
    EXPECT_EQ(first.find(c.kept, at + 1), std::string::npos) << first;
    g_AppConfig = AppConfig{};
    LoadAppConfig();
    EXPECT_EQ(g_AppConfig.ScreenW, 1024);
    EXPECT_EQ(g_AppConfig.ScreenH, 600);
    EXPECT_EQ(g_AppConfig.AspectRatio, 2);
  }
}

// The debug settings are read packs first, like data, but not before their size is checked.
TEST_F(SettingsFilesTest, AHugeDebugFileIsNotRead) {
  for (const off_t size : {off_t{1} << 30, (off_t{1} << 32) + 1}) {
    SCOPED_TRACE(size);
    g_lines.clear();
    WriteSparse("_Debug.ini", size);
    EXPECT_FALSE(LoadDebugConfig());
    EXPECT_EQ(LinesNaming("_Debug.ini"), 1);
    EXPECT_EQ(fs::file_size("_Debug.ini"), static_cast<uintmax_t>(size));
  }
}

// Neither rewritten nor replaced: a file too large for a settings file, and a named pipe in its
// place (which must not hold the writer up either).
TEST_F(SettingsFilesTest, AFileTooLargeIsNotRewritten) {
  const DamageCase cases[] = {{"64 MiB", Damage::kHuge, off_t{64} << 20}, {"a named pipe", Damage::kPipe}};
  for (const DamageCase& d : cases) {
    SCOPED_TRACE(d.name);
    g_lines.clear();
    Damage_("System/_KeyConfig.ini", "", d.damage, d.size);
    EXPECT_FALSE(SaveKeyConfig());
    EXPECT_EQ(fs::is_fifo("System/_KeyConfig.ini"), d.damage == Damage::kPipe);
    if (d.damage == Damage::kHuge) {
      EXPECT_EQ(fs::file_size("System/_KeyConfig.ini"), static_cast<uintmax_t>(d.size));
    }
    EXPECT_EQ(LinesNaming("System/_KeyConfig.ini"), 1);
    EXPECT_FALSE(fs::exists("System/_KeyConfig.ini.tmp"));
  }
}

}  // namespace
