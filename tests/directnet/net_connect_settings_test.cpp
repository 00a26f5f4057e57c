// The direct-netplay settings file: what each text reads as and writes back, the names that must
// survive a save and a load (quotes, backslashes, double-byte characters), and saves that never
// lose a file the reader could not use.
#include "directnet/net_connect_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/lib_debug.h"
#include "app/lib_log.h"
#include "platform/path_translate.h"
#include "platform/profile_string.h"
#include "support/test_util.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace net_connect_settings_test {
namespace {

// Collects every line handed to the debug observer, so a test can check how many warnings a load
// or save logged; SetUp empties it before each test.
std::vector<std::string> g_lines;
void KeepLine(const char* text) { g_lines.emplace_back(text); }

const std::string kDefaultHistoryLine = "000.000.000.000:46318,46318-00000000,00000000\r\n";

// The exact text a save of reset settings produces: thirteen key lines, then ten default history
// lines, all ending in CR LF.
std::string DefaultFile() {
  std::string t =
      "Version 1\r\nUserName \"\"\r\nComment \"\"\r\nUseServerTCPPort 46318\r\nUseServerUDPPort 46318\r\n"
      "UseClientTCPPort 46318\r\nUseClientUDPPort 46318\r\nUseMatchingVSTCPPort 46318\r\n"
      "UseMatchingVSUDPPort 46318\r\nKeyDelay 1\r\nSendKeySize 1\r\nConnectIP "
      "\"000.000.000.000\"\r\nHistory\r\n";
  for (int i = 0; i < 10; ++i) t += kDefaultHistoryLine;
  return t;
}

// Builds a History block from lines given without their CR LF, so a case can hold fewer or more
// than the ten entries the reader expects.
std::string HistoryOf(const std::vector<std::string>& lines) {
  std::string t = "History\r\n";
  for (const std::string& l : lines) t += l + "\r\n";
  return t;
}

// Parses onto reset settings, so any key the text leaves out or refuses keeps its default;
// complete receives the parser's return, which the cases below expect to be 1 for a fully read
// text and 0 for one that stopped early.
net::NetConnectSettings Read(const std::string& text, int* complete = nullptr) {
  net::NetConnectSettings s;
  net::ResetNetConnectSettings(s);
  const int c = net::ParseNetConnectText(s, text);
  if (complete) *complete = c;
  return s;
}

class SettingsFileTest : public testing::Test {
 protected:
  // Each test starts with quiet debug output routed to g_lines and an empty path cache, and System
  // is created because every save writes into that folder.
  void SetUp() override {
    vt::SetDebugQuiet(true);
    vt::SetDebugObserver(KeepLine);
    g_lines.clear();
    vt::platform::ClearPathCache();
    fs::create_directories("System");
  }
  void TearDown() override { vt::SetDebugObserver(nullptr); }
};

TEST_F(SettingsFileTest, NoFileGivesTheDefaultsAndTheFirstSaveWritesThem) {
  net::NetConnectSettings s;
  // A missing file is not an error: the load returns 0 but marks the settings as loaded and logs
  // nothing, so the following save goes ahead and writes the defaults.
  EXPECT_EQ(net::LoadNetConnectFile(s, net::kNetConnectPath), 0);
  EXPECT_EQ(s.loaded, 1);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(net::SaveNetConnectFile(s, net::kNetConnectPath), 1);
  EXPECT_EQ(vt::test::ReadFile("System/NetConnect.dat"), DefaultFile());
  const std::string lines = DefaultFile();
  // 13 key lines plus 10 history lines give 23 line ends.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 23);
}

// One text, what it reads as.
struct ReadCase {
  const char* name;
  std::string text;
  std::function<void(const net::NetConnectSettings&)> check;
  int complete = 1;
};

// Each case parses one text on top of defaults; ports outside 1024..49151, non-numbers and
// out-of-range delays fall back to their defaults, and a KeyDelay/SendKeySize pair that does not
// fit drops both to 1.
TEST_F(SettingsFileTest, TextsReadAsTheirValues) {
  using S = const net::NetConnectSettings&;
  const std::vector<ReadCase> cases = {
      {"port 1023", "UseServerTCPPort 1023", [](S s) { EXPECT_EQ(s.UseServerTCPPort, 46318); }},
      {"port 49152", "UseClientUDPPort 49152", [](S s) { EXPECT_EQ(s.UseClientUDPPort, 46318); }},
      {"port abc", "UseMatchingVSTCPPort abc", [](S s) { EXPECT_EQ(s.UseMatchingVSTCPPort, 46318); }},
      {"ports 1024 and 49151", "UseServerUDPPort 1024 UseMatchingVSUDPPort 49151",
       [](S s) {
         EXPECT_EQ(s.UseServerUDPPort, 1024);
         EXPECT_EQ(s.UseMatchingVSUDPPort, 49151);
       }},
      {"port 0xBFFF", "UseClientTCPPort 0xBFFF", [](S s) { EXPECT_EQ(s.UseClientTCPPort, 49151); }},
      {"delay 0 size 2", "KeyDelay 0 SendKeySize 2",
       [](S s) {
         EXPECT_EQ(s.KeyDelay, 1);
         EXPECT_EQ(s.SendKeySize, 1);
       }},
      {"delay 3 size 4", "KeyDelay 3 SendKeySize 4",
       [](S s) {
         EXPECT_EQ(s.KeyDelay, 1);
         EXPECT_EQ(s.SendKeySize, 1);
       }},
      {"delay 0 size 1", "KeyDelay 0 SendKeySize 1",
       [](S s) {
         EXPECT_EQ(s.KeyDelay, 0);
         EXPECT_EQ(s.SendKeySize, 1);
       }},
      {"delay 18 size 7", "SendKeySize 7 KeyDelay 18",
       [](S s) {
         EXPECT_EQ(s.KeyDelay, 18);
         EXPECT_EQ(s.SendKeySize, 7);
       }},
      {"delay 19", "KeyDelay 19", [](S s) { EXPECT_EQ(s.KeyDelay, 1); }},
      {"size 19", "KeyDelay 18 SendKeySize 19", [](S s) { EXPECT_EQ(s.SendKeySize, 1); }},
      {"address padded", "ConnectIP \"192.168.1.2\"",
       [](S s) { EXPECT_STREQ(s.ConnectIP, "192.168.001.002"); }},
      {"address 256", "ConnectIP \"256.0.0.1\"", [](S s) { EXPECT_STREQ(s.ConnectIP, "000.000.000.000"); }},
      {"address three groups", "ConnectIP \"1.2.3\"",
       [](S s) { EXPECT_STREQ(s.ConnectIP, "000.000.000.000"); }},
      {"address five groups", "ConnectIP \"1.2.3.4.5\"",
       [](S s) { EXPECT_STREQ(s.ConnectIP, "000.000.000.000"); }},
      {"address empty group", "ConnectIP \"1..2.3\"",
       [](S s) { EXPECT_STREQ(s.ConnectIP, "000.000.000.000"); }},
      {"address four digits", "ConnectIP \"1.2.3.0004\"",
       [](S s) { EXPECT_STREQ(s.ConnectIP, "000.000.000.000"); }},
      {"empty address stops", "KeyDelay 5 ConnectIP \"\" KeyDelay 7 UseServerTCPPort 2000",
       [](S s) {
         EXPECT_EQ(s.KeyDelay, 5);
         EXPECT_EQ(s.UseServerTCPPort, 46318);
       },
       0},
      {"name of 17 bytes", "UserName \"ABCDEFGHIJKLMNOPQ\"",
       [](S s) { EXPECT_STREQ(s.UserName, "ABCDEFGHIJKLMNOP"); }},
      {"double-byte character on bytes 16-17", "UserName \"ABCDEFGHIJKLMNO\x82\xA0\"",
       [](S s) { EXPECT_STREQ(s.UserName, "ABCDEFGHIJKLMNO"); }},
      {"comment of 33 bytes", "Comment \"" + std::string(33, 'c') + "\"",
       [](S s) { EXPECT_EQ(std::string(s.Comment), std::string(32, 'c')); }},
      {"empty name allowed", "UserName \"\" KeyDelay 4", [](S s) { EXPECT_EQ(s.KeyDelay, 4); }},
      {"name without value stops", "KeyDelay 4 UserName", [](S s) { EXPECT_EQ(s.KeyDelay, 4); }, 0},
      {"port without value stops", "UseServerTCPPort", [](S s) { EXPECT_EQ(s.UseServerTCPPort, 46318); }, 0},
      {"unclosed name stops", "UserName \"abc", [](S s) { EXPECT_STREQ(s.UserName, ""); }, 0},
      {"history line", HistoryOf({"1.2.3.4:80,81-013378FB,000399B7"}),
       [](S s) {
         const net::ConnectHistoryEntry& e = s.history.entries[0];
         EXPECT_STREQ(e.address, "001.002.003.004");
         EXPECT_EQ(e.tcpPort, 80);
         EXPECT_EQ(e.udpPort, 81);
         EXPECT_EQ(e.date, 20150523u);
         EXPECT_EQ(e.time, 235959u);
         EXPECT_STREQ(s.history.entries[1].address, "000.000.000.000");
       },
       0},
      {"history hour 24", HistoryOf({"1.2.3.4:80,81-013378FB,0003A980"}),
       [](S s) {
         // 0003A980 is 240000, hour 24, so the entry's date and time both become the invalid value
         // FFFFFFFF.
         EXPECT_EQ(s.history.entries[0].date, 0xFFFFFFFFu);
         EXPECT_EQ(s.history.entries[0].time, 0xFFFFFFFFu);
       },
       0},
      {"nine history lines",
       HistoryOf(std::vector<std::string>(9, "9.9.9.9:1,2-00000000,00000000")) + "KeyDelay 6",
       [](S s) {
         // The history takes exactly ten lines: after nine, the reading stops at the text where
         // the tenth should be, so KeyDelay 6 is never read.
         EXPECT_STREQ(s.history.entries[8].address, "009.009.009.009");
         EXPECT_STREQ(s.history.entries[9].address, "000.000.000.000");
         EXPECT_EQ(s.KeyDelay, 1);
       },
       0},
      {"ten history lines then keys",
       HistoryOf(std::vector<std::string>(10, "9.9.9.9:1,2-00000000,00000000")) + "KeyDelay 6",
       [](S s) {
         EXPECT_STREQ(s.history.entries[9].address, "009.009.009.009");
         EXPECT_EQ(s.KeyDelay, 6);
       }},
      {"unknown key skipped", "Colour 3000 KeyDelay 2", [](S s) { EXPECT_EQ(s.KeyDelay, 2); }},
      {"last repeat wins", "KeyDelay 2 KeyDelay 9 UserName \"a\" UserName \"b\"",
       [](S s) {
         EXPECT_EQ(s.KeyDelay, 9);
         EXPECT_STREQ(s.UserName, "b");
       }},
      {"comments between words", "KeyDelay // eight\r\n /* x */ 8 UserName /* y */ \"n\"",
       [](S s) {
         EXPECT_EQ(s.KeyDelay, 8);
         EXPECT_STREQ(s.UserName, "n");
       }},
      {"keys are case-sensitive", "keydelay 8", [](S s) { EXPECT_EQ(s.KeyDelay, 1); }},
      {"end-of-file byte ends the text", "KeyDelay 3\x1AKeyDelay 4", [](S s) { EXPECT_EQ(s.KeyDelay, 3); }},
  };
  // complete starts at -1, so a parse that never writes it fails every case, whichever value was
  // expected.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    int complete = -1;
    const net::NetConnectSettings s = Read(c.text, &complete);
    c.check(s);
    EXPECT_EQ(complete, c.complete);
  }
}

// On writing, addresses are padded to three digits per group, ports to five digits and date and
// time to eight hex digits; the two entries read here are followed by the first of the eight
// default ones.
TEST_F(SettingsFileTest, HistoryIsWrittenBackInItsOwnForm) {
  net::NetConnectSettings s =
      Read(HistoryOf({"1.2.3.4:80,81-013378FB,000399B7", "1.2.3.4:80,81-013378FB,0003A980"}));
  const std::string text = net::FormatNetConnectText(s);
  EXPECT_NE(text.find("\r\nHistory\r\n001.002.003.004:00080,00081-013378FB,000399B7\r\n"
                      "001.002.003.004:00080,00081-FFFFFFFF,FFFFFFFF\r\n" +
                      kDefaultHistoryLine),
            std::string::npos)
      << text;
  // FFFFFFFF reads as invalid again and stays so.
  EXPECT_EQ(net::FormatNetConnectText(Read(text)), text);
}

// FormatDottedAddress strips leading zeros and FormatPaddedDottedAddress adds them; both refuse
// the same texts and leave the output buffer as it was when they do.
TEST_F(SettingsFileTest, DottedAddressFunctions) {
  struct Case {
    const char* text;
    const char* plain;  // nullptr: refused
    const char* padded;
  };
  const Case cases[] = {{"192.168.001.010", "192.168.1.10", "192.168.001.010"},
                        {"0.0.0.0", "0.0.0.0", "000.000.000.000"},
                        {"255.255.255.255", "255.255.255.255", "255.255.255.255"},
                        {"1.2.3", nullptr, nullptr},
                        {"1.2.3.", nullptr, nullptr},
                        {"1.2.3.4 ", nullptr, nullptr},
                        {"1.2.3.256", nullptr, nullptr},
                        {"-1.2.3.4", nullptr, nullptr},
                        {"", nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char plain[16] = "untouched", padded[16] = "untouched";
    EXPECT_EQ(net::FormatDottedAddress(c.text, plain), c.plain ? 1 : 0);
    EXPECT_EQ(net::FormatPaddedDottedAddress(c.text, padded), c.plain ? 1 : 0);
    EXPECT_STREQ(plain, c.plain ? c.plain : "untouched");
    EXPECT_STREQ(padded, c.padded ? c.padded : "untouched");
  }
}

// Names a player could type: each must come back from the file as the setter kept it, and
// nothing in it may reach the reader as a key.
TEST_F(SettingsFileTest, NamesSurviveSaveAndLoad) {
  struct Case {
    const char* name;
    std::string typed;
    std::string kept;
  };
  // The setters drop quotes, control bytes and a lead byte left without its partner, and keep
  // backslashes and 0x5C trail bytes; the writer must escape what is kept so that the reader
  // returns exactly those bytes.
  const std::vector<Case> cases = {
      {"quote", "ab\" KeyDelay 9 x", "ab KeyDelay 9 x"},
      {"doubled backslash", "a\\\\b", "a\\\\b"},
      {"single backslash", "a\\b", "a\\b"},
      {"final backslash", "abc\\", "abc\\"},
      {"0x5C trail byte", "\x83\x5C\x95\x5C", "\x83\x5C\x95\x5C"},
      {"0x5C trail byte last", "abcdefghijklmn\x83\x5C", "abcdefghijklmn\x83\x5C"},
      {"control bytes",
       "a\tb\r\nc\x01\x7F"
       "d",
       "abcd"},
      {"lone lead byte last", "abc\x83", "abc"},
      {"lead byte joined by a dropped quote", "a\x83\"\x40", "a\x83\x40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::NetConnectSettings s;
    net::ResetNetConnectSettings(s);
    net::SetNetUserName(s, c.typed);
    net::SetNetComment(s, c.typed);
    EXPECT_EQ(std::string(s.UserName), c.kept);
    EXPECT_EQ(std::string(s.Comment), c.kept);
    const std::string once = net::FormatNetConnectText(s);
    int complete = 0;
    const net::NetConnectSettings back = Read(once, &complete);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(std::string(back.UserName), c.kept);
    EXPECT_EQ(std::string(back.Comment), c.kept);
    // KeyDelay still 1 shows that no text inside a name reached the reader as a key.
    EXPECT_EQ(back.KeyDelay, 1);
    EXPECT_EQ(net::FormatNetConnectText(back), once);
  }
}

TEST_F(SettingsFileTest, GeneratedSettingsWriteReadWriteIdentically) {
  // A fixed seed makes each run produce the same 1000 settings, so a failure can be reproduced.
  std::mt19937 rng(20261212);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto text = [&](int n) {
    // The pool mixes quotes, backslashes, comment markers, a control byte and double-byte lead and
    // trail bytes; the upper bound sizeof(pool) - 2 leaves out the terminating NUL.
    static const char pool[] = "ab\\\"/*\x01 \x83\x5C\x82\xA0\x81";
    std::string t;
    for (int i = 0; i < n; ++i) t.push_back(pool[any(0, sizeof(pool) - 2)]);
    return t;
  };
  for (int i = 0; i < 1000; ++i) {
    net::NetConnectSettings s;
    net::ResetNetConnectSettings(s);
    net::SetNetUserName(s, text(any(0, 20)));
    net::SetNetComment(s, text(any(0, 40)));
    s.UseServerTCPPort = any(1024, 49151);
    s.UseMatchingVSUDPPort = any(1024, 49151);
    net::SetKeyDelay(s, any(0, 18));
    // SendKeySize is drawn from 1..KeyDelay, and is 1 when KeyDelay is 0, the pairs the reader
    // keeps.
    net::SetSendKeySize(s, s.KeyDelay == 0 ? 1 : any(1, s.KeyDelay));
    net::SetConnectIP(s, std::to_string(any(0, 255)) + "." + std::to_string(any(0, 255)) + ".1." +
                             std::to_string(any(0, 255)));
    // History entries are filled in directly, without setters, with groups up to 999 and ports up
    // to 99999, and the round trip below must still produce the same text.
    for (net::ConnectHistoryEntry& e : s.history.entries) {
      std::snprintf(e.address, sizeof(e.address), "%03d.%03d.%03d.%03d", any(0, 999), any(0, 999),
                    any(0, 999), any(0, 999));
      e.tcpPort = any(0, 99999);
      e.udpPort = any(0, 99999);
      e.date = any(0, 1) ? 20261212u : 0xFFFFFFFFu;
      e.time = e.date == 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(any(0, 235959));
      // A time that IsValidTimeNumber refuses is stored as the FFFFFFFF pair, the form such an
      // entry takes once read back, so the text written from it can match.
      if (!IsValidTimeNumber(e.time)) e.date = e.time = 0xFFFFFFFFu;
    }
    const std::string once = net::FormatNetConnectText(s);
    int complete = 0;
    const net::NetConnectSettings back = Read(once, &complete);
    ASSERT_EQ(complete, 1) << once;
    ASSERT_EQ(net::FormatNetConnectText(back), once);
    ASSERT_STREQ(back.UserName, s.UserName);
    ASSERT_STREQ(back.Comment, s.Comment);
    ASSERT_EQ(back.KeyDelay, s.KeyDelay);
    ASSERT_EQ(back.SendKeySize, s.SendKeySize);
  }
}

TEST_F(SettingsFileTest, SaveLoadSaveOfAFileIsByteIdentical) {
  net::NetConnectSettings s;
  net::LoadNetConnectFile(s, net::kNetConnectPath);
  // The setter drops the trailing quote, so the stored name is na\me, which the final check
  // expects.
  net::SetNetUserName(s, "na\\me\"");
  net::SetNetComment(s, "\x83\x5C comment");
  net::SetKeyDelay(s, 4);
  ASSERT_EQ(net::SaveNetConnectFile(s, net::kNetConnectPath), 1);
  const std::string first = vt::test::ReadFile("System/NetConnect.dat");
  net::NetConnectSettings again;
  EXPECT_EQ(net::LoadNetConnectFile(again, net::kNetConnectPath), 1);
  // An empty stoppedEarlyText confirms that the file written by the first save was read to its
  // end.
  EXPECT_TRUE(again.stoppedEarlyText.empty());
  ASSERT_EQ(net::SaveNetConnectFile(again, net::kNetConnectPath), 1);
  EXPECT_EQ(vt::test::ReadFile("System/NetConnect.dat"), first);
  EXPECT_STREQ(again.UserName, "na\\me");
}

TEST_F(SettingsFileTest, AFileThatStoppedTheReadingIsKeptOnceAsBad) {
  // The unclosed name stops the reading, but KeyDelay 5 before it is kept and the load still
  // returns 1 with one warning.
  const std::string damaged = "KeyDelay 5\r\nUserName \"cut";
  vt::test::WriteFile("System/NetConnect.dat", damaged);
  net::NetConnectSettings s;
  EXPECT_EQ(net::LoadNetConnectFile(s, net::kNetConnectPath), 1);
  EXPECT_EQ(s.KeyDelay, 5);
  ASSERT_EQ(g_lines.size(), 1u);
  // The first save after such a load copies the damaged text to NetConnect.dat.bad, then writes
  // complete settings that include what was read.
  EXPECT_EQ(net::SaveNetConnectFile(s, net::kNetConnectPath), 1);
  EXPECT_EQ(vt::test::ReadFile("System/NetConnect.dat.bad"), damaged);
  EXPECT_NE(vt::test::ReadFile("System/NetConnect.dat").find("KeyDelay 5\r\n"), std::string::npos);
  // Later saves leave the kept copy alone.
  vt::test::WriteFile("System/NetConnect.dat.bad", "older");
  EXPECT_EQ(net::SaveNetConnectFile(s, net::kNetConnectPath), 1);
  EXPECT_EQ(vt::test::ReadFile("System/NetConnect.dat.bad"), "older");
}

// A directory at the file's path makes the load return 0 with loaded 0 and one warning; the save
// then returns 1 yet leaves the directory and its contents in place.
TEST_F(SettingsFileTest, ADirectoryAtThePathIsNeverReplaced) {
  fs::create_directories("System/NetConnect.dat/inside");
  net::NetConnectSettings s;
  EXPECT_EQ(net::LoadNetConnectFile(s, net::kNetConnectPath), 0);
  EXPECT_EQ(s.loaded, 0);
  EXPECT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(net::SaveNetConnectFile(s, net::kNetConnectPath), 1);
  EXPECT_TRUE(fs::is_directory("System/NetConnect.dat/inside"));
}

// Saves go through a temporary file next to the target; when that file cannot be made, the save
// returns 0 and the old file keeps its text.
TEST_F(SettingsFileTest, NoTemporaryFileLeavesTheOldFileWhole) {
  vt::test::WriteFile("System/NetConnect.dat", "KeyDelay 3\r\n");
  net::NetConnectSettings s;
  ASSERT_EQ(net::LoadNetConnectFile(s, net::kNetConnectPath), 1);
  // A non-empty folder where the temporary file would go: refused even to root.
  const std::string temporary =
      vt::platform::TemporaryFileFor(vt::platform::ResolveGamePath(net::kNetConnectPath));
  fs::create_directories(fs::path(temporary) / "x");
  net::SetKeyDelay(s, 9);
  EXPECT_EQ(net::SaveNetConnectFile(s, net::kNetConnectPath), 0);
  EXPECT_EQ(vt::test::ReadFile("System/NetConnect.dat"), "KeyDelay 3\r\n");
}

}  // namespace
}  // namespace net_connect_settings_test
