// The sample game folder's texts of the online mode: the help texts the network screens ask for
// and the net messages, in both languages.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FilePacFunc/FilePac.h"
#include "MenuWindow/info_window.h"
#include "app/input/key_config.h"
#include "app/text_list.h"
#include "netmode/net_seq_custom_menu.h"
#include "netmode/net_seq_player_room_menu.h"
#include "netmode/net_seq_rank_charm.h"
#include "netmode/net_seq_rank_top.h"
#include "netmode/net_seq_root.h"
#include "platform/input/input_backend.h"
#include "support/test_util.h"

namespace sample_net_texts_test {
namespace {

const char* const kLanguages[] = {"eng", "jpn"};

std::string NetInfoPath(const char* language) {
  return std::string(VT_SAMPLE_DIR) + "/Information/" + language + "/SteamNetworkInfo.ini";
}

// Whether `text` holds a double-byte character (a Japanese text, not an English one left in).
bool HasDoubleByte(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x81) return true;
  return false;
}

// Every help key of the root screen's items has a text; the font is a face the game installs.
TEST(SampleNetTexts, RootScreenKeysAndFont) {
  CSteamNetSeqRootMenu menu;
  menu.Reset();
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    CInformationWindow w;
    ASSERT_EQ(w.LoadTexts(NetInfoPath(language)), 1);
    for (CMenuItem& item : menu.choiceItems) {
      const std::string key = item.GetHelpText();
      SCOPED_TRACE(key);
      ASSERT_FALSE(key.empty());
      EXPECT_FALSE(w.FindText(key).empty());
    }
    EXPECT_EQ(w.fontName, "IPAPGothic");
  }
}

// The room's preset messages are thirteen texts, and different ones (the message menu shows them
// as its labels), Japanese ones in the Japanese file.
TEST(SampleNetTexts, ThirteenDistinctPresetMessages) {
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    CInformationWindow w;
    ASSERT_EQ(w.LoadTexts(NetInfoPath(language)), 1);
    std::set<std::string> seen;
    for (int i = 0; i <= 12; ++i) {
      const std::string text = w.FindText("STEAM_NET_PLAYER_MESSAGE" + std::to_string(i));
      SCOPED_TRACE(i);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(HasDoubleByte(text), std::string(language) == "jpn");
      seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 13u);
    EXPECT_TRUE(w.FindText("STEAM_NET_PLAYER_MESSAGE13").empty());
  }
}

// Every help key of the rank match screens has a text in both languages: the top menu's items, the
// custom settings' elements and each of their choices, the player card's pages and statistics, and
// the rank room's.
TEST(SampleNetTexts, RankScreenKeys) {
  std::vector<std::string> keys = {"STEAM_NET_PLAYER_INFO_GUIDE0", "STEAM_NET_PLAYER_INFO_GUIDE1",
                                   "STEAM_NET_RANK_ROOM_MESSAGE0", "STEAM_NET_RANK_ROOM_MESSAGE1",
                                   "STEAM_NET_RANK_ROOM_INFO0"};
  CSteamNetSeqRankTopMenu top;
  top.Reset();
  for (CMenuItem& item : top.choiceItems) keys.emplace_back(item.GetHelpText());
  CSteamNetSeqRankCustomMenu custom;
  custom.Build();
  for (CGameMenu_Element* e : custom.Set()->elements) {
    if (e->IsSpacer()) continue;
    keys.push_back(e->id);
    for (int c = 0; c < e->GetChoiceCount(); ++c)
      keys.push_back(e->id + "_" + std::to_string(e->GetChoiceValue(c)));
  }
  CCharmSubMenu popup(nullptr);
  for (CGameMenu_Element* e : popup.sets.front()->elements) keys.push_back(e->id);
  ASSERT_EQ(keys.size(), 5u + 4u + 6u + 14u + 6u);
  for (const char* language : kLanguages) {
    CInformationWindow w;
    ASSERT_EQ(w.LoadTexts(NetInfoPath(language)), 1);
    for (const std::string& key : keys) {
      const std::string text = w.FindText(key);
      EXPECT_FALSE(text.empty()) << language << " " << key;
      EXPECT_EQ(HasDoubleByte(text), std::string(language) == "jpn") << key;
    }
  }
}

// Keys with a blank and a choice's "<key>_<value>" key read as written.
TEST(SampleNetTexts, BlankAndChoiceKeys) {
  const char* const keys[] = {"STEAM_NET_RANK_QUICK SEARCH", "STEAM_NET_PLAYER_CREATE ROOM",
                              "STEAM_NET_RANK_CUSTOM_GUIDE3_4", "STEAM_NET_PLAYER_CREATE_CUSTOM3_5",
                              "STEAM_NET_RANKING_MENU_02"};
  for (const char* language : kLanguages) {
    CInformationWindow w;
    ASSERT_EQ(w.LoadTexts(NetInfoPath(language)), 1);
    for (const char* key : keys) EXPECT_FALSE(w.FindText(key).empty()) << language << " " << key;
  }
}

// Net message n is game text n + 69: each of 1..64 has its own line in both languages (no
// numbered placeholder), and the two-line questions 42 and 45 and the drop's notice 26 break with
// "\n".
TEST(SampleNetTexts, EveryNetMessageHasALine) {
  // The game texts travel in a pack.
  vt::test::CopySampleItems({"0003.p"});
  ASSERT_EQ(MountPack("./0003.p"), 1);
  const std::vector<GameTextEntry> saved = g_GameTextTable;
  LoadGameText();
  const std::vector<GameTextEntry> table = g_GameTextTable;
  g_GameTextTable = saved;
  GetPackList().Clear();
  ASSERT_GE(table.size(), 134u);
  std::set<std::string> english;
  for (int message = 1; message <= 64; ++message) {
    SCOPED_TRACE(message);
    const GameTextEntry& t = table[static_cast<size_t>(message + 69)];
    EXPECT_FALSE(t.english.empty());
    EXPECT_EQ(t.english.rfind("Game text", 0), std::string::npos);
    EXPECT_FALSE(HasDoubleByte(t.english));
    EXPECT_TRUE(HasDoubleByte(t.japanese));
    EXPECT_EQ(t.japanese.find("\x83Q\x81[\x83\x80\x83"
                              "e\x83L\x83X\x83g"),
              std::string::npos);  // the placeholder
    const bool twoLines = message == 26 || message == 42 || message == 45;
    EXPECT_EQ(t.english.find("\\n") != std::string::npos, twoLines);
    EXPECT_EQ(t.japanese.find("\\n") != std::string::npos, twoLines);
    english.insert(t.english);
  }
  EXPECT_EQ(english.size(), 64u);
}

// The player room's popup shows the help of the element under the cursor (its id is the key), the
// message popup the "MESSAGE" key, the room screen its caption; the caption tells the player that
// START opens that popup (nothing else on the screen says so).
TEST(SampleNetTexts, PlayerRoomKeys) {
  CPlayerRoomMenu popup(nullptr, true, true);
  std::vector<std::string> keys = {"MESSAGE", "STEAM_NET_PLAYER_ROOM_INFO0"};
  for (CGameMenu_Element* e : popup.CurrentSet()->elements) keys.push_back(e->id);
  ASSERT_EQ(keys.size(), 7u);
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    CInformationWindow w;
    ASSERT_EQ(w.LoadTexts(NetInfoPath(language)), 1);
    for (const std::string& key : keys) EXPECT_FALSE(w.FindText(key).empty()) << key;
    EXPECT_NE(w.FindText("STEAM_NET_PLAYER_ROOM_INFO0").find("START"), std::string::npos);
  }
}

// The screens where START opens a menu, the player room and the ranking board, say so in their help
// lines, naming player 1's keyboard key for it as a new player has it (no key says START), in
// both languages.
TEST(SampleNetTexts, HelpLinesNameTheStartKey) {
  ResetKeyboardMap(0);
  const auto code = static_cast<uint8_t>(GetKeyConfig().keyboard[0][kKeyStart]);
  const std::string key = SDL_GetScancodeName(static_cast<SDL_Scancode>(vt::platform::SdlFromScanCode(code)));
  ASSERT_FALSE(key.empty());
  for (const char* language : kLanguages) {
    CInformationWindow w;
    ASSERT_EQ(w.LoadTexts(NetInfoPath(language)), 1);
    for (const char* screen : {"STEAM_NET_PLAYER_ROOM_INFO0", "STEAM_NET_RANKING_BOARD_INFO0"}) {
      SCOPED_TRACE(std::string(language) + " " + screen);
      const std::string text = w.FindText(screen);
      const size_t at = text.find("START");
      ASSERT_NE(at, std::string::npos) << text;
      // "START (" or, in Shift-JIS, "START" and a full-width bracket: seven bytes either way.
      EXPECT_EQ(text.compare(at + 7, key.size(), key), 0) << text;
    }
  }
}

}  // namespace
}  // namespace sample_net_texts_test
