// The game texts: ".\GameText.ini" with a "Japanese" section (Shift-JIS) and an "English" section
// of numbered texts in the same order, CR LF line ends.
#include <cstdio>
#include <map>

#include "help_texts.h"
#include "ini_writer.h"
#include "mkdata.h"

namespace {

// Keys run from Text000 to Text133, and both sections get the same keys in the same order. The
// highest online message, 64, lands on 64 + 69 = 133, the last text. A message numbered above 64
// would never be written unless this count grows with it.
constexpr int kGameTextCount = 134;

// The Japanese bytes are already Shift-JIS and go into the file as they stand. Unlike NetMessage,
// no conversion runs and no failure check applies to them.
struct Text {
  const char* english;
  const char* japanese;  // Shift-JIS
};

// Texts the screens ask for by number; the rest are numbered placeholders.
const std::map<int, Text>& KnownTexts() {
  // Built once, on the first call, and shared by every later call. A C++ hex escape takes in every
  // hex digit that follows it. So a Japanese string is split into adjacent literals wherever the
  // next character is a hex digit such as b, B, C or e. Joining those pieces back into one literal
  // would change the bytes. The same text may sit under two numbers, as 12 and 16 do.
  static const std::map<int, Text> texts = {
      {0, {"Display", "\x95\x5C\x8E\xA6"}},  // 表示: its trail byte is 0x5C
      {10,
       {"Clear slot %d?",
        "\x83X\x83\x8D\x83"
        "b\x83g%d\x82\xF0\x8F\xC1\x8B\x8E\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {11,
       {"Overwrite slot %d?",
        "\x83X\x83\x8D\x83"
        "b\x83g%d\x82\xC9\x8F\xE3\x8F\x91\x82\xAB\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {12,
       {"Return to character select?",
        "\x83L\x83\x83\x83\x89\x83N\x83^\x81["
        "\x91I\x91\xF0\x82\xC9\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {13, {"Exit?", "\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {14,
       {"Return to the network menu?",
        "\x83l\x83"
        "b\x83g\x83\x8F\x81[\x83N\x83\x81\x83j\x83\x85\x81["
        "\x82\xC9\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {15,
       {"Return to the title?",
        "\x83^\x83"
        "C\x83g\x83\x8B\x82\xC9\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {16,
       {"Return to character select?",
        "\x83L\x83\x83\x83\x89\x83N\x83^\x81["
        "\x91I\x91\xF0\x82\xC9\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {17,
       {"Return to replay file select?",
        "\x83\x8A\x83v\x83\x8C\x83"
        "C\x91I\x91\xF0\x82\xC9\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {18,
       {"Leave the rank match?",
        "\x83\x89\x83\x93\x83N\x83}\x83"
        "b\x83`\x82\xF0\x94\xB2\x82\xAF\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {19,
       {"Leave the player match?",
        "\x83v\x83\x8C\x83"
        "C\x83\x84\x81[\x83}\x83"
        "b\x83`\x82\xF0\x94\xB2\x82\xAF\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {57,
       {"The replay is too long and cannot be saved.",
        "\x83\x8A\x83v\x83\x8C\x83"
        "C\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xE9\x82\xBD\x82\xDF\x95\xDB\x91\xB6\x82\xC5\x82\xAB\x82\xDC"
        "\x82\xB9\x82\xF1\x81"
        "B"}},
      {58,
       {"Saved the replay as %s.",
        "\x83\x8A\x83v\x83\x8C\x83"
        "C\x82\xF0%s\x82\xC6\x82\xB5\x82\xC4\x95\xDB\x91\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
        "B"}},
      {59,
       {"The replay could not be saved.",
        "\x83\x8A\x83v\x83\x8C\x83"
        "C\x82\xF0\x95\xDB\x91\xB6\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
        "B"}},
      {60,
       {"This replay is already saved as %s.",
        "\x82\xB1\x82\xCC\x83\x8A\x83v\x83\x8C\x83"
        "C\x82\xCD%s\x82\xC6\x82\xB5\x82\xC4\x95\xDB\x91\xB6\x8D\xCF\x82\xDD\x82\xC5\x82\xB7\x81"
        "B"}},
      {61,
       {"Leave the VS game?", "\x91\xCE\x90\xED\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {62,
       {"The connection is closing. Leave the VS game?",
        "\x90\xDA\x91\xB1\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81"
        "B\x91\xCE\x90\xED\x82\xF0\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {63,
       {"Return to the main menu?",
        "\x83\x81\x83"
        "C\x83\x93\x83\x81\x83j\x83\x85\x81[\x82\xC9\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {66, {"Press a key", "\x83L\x81[\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2"}},
      {67,
       {"Press a button",
        "\x83{\x83^\x83\x93\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2"}},
      {68,
       {"Delete this replay?",
        "\x82\xB1\x82\xCC\x83\x8A\x83v\x83\x8C\x83"
        "C\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H"}},
      {69,
       {"Replay",
        "\x83\x8A\x83v\x83\x8C\x83"
        "C"}},
      {84,
       {"Could not connect to the online service.",
        "\x83I\x83\x93\x83\x89\x83"
        "C\x83\x93\x83T\x81["
        "\x83r\x83X\x82\xC9\x90\xDA\x91\xB1\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD"
        "\x81"
        "B"}},
      {85,
       {"The connection to the online service was lost.",
        "\x83I\x83\x93\x83\x89\x83"
        "C\x83\x93\x83T\x81["
        "\x83r\x83X\x82\xC6\x82\xCC\x90\xDA\x91\xB1\x82\xAA\x90\xD8\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81"
        "B"}},
      // Asked of the player who accepted an invitation: whether to go to that room now.
      {124,
       {"Join the room you were invited to?",
        "\x8F\xB5\x91\xD2\x82\xB3\x82\xEA\x82\xBD\x95\x94\x89\xAE\x82\xC9\x8EQ\x89\xC1\x82\xB5\x82\xDC\x82"
        "\xB7\x82\xA9\x81H"}},
      {125,
       {"You cannot join now.",
        "\x8C\xBB\x8D\xDD\x8EQ\x89\xC1\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81"
        "B"}},
      {126,
       {"You cannot join during a match.",
        "\x91\xCE\x90\xED\x92\x86\x82\xCD\x8EQ\x89\xC1\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81"
        "B"}},
  };
  return texts;
}

// The online mode's messages: message n is game text n + 69. Two-line texts break at "\n" (the
// two characters). Messages 15, 16 and 55 to 57 are in the table above.
constexpr int kNetMessageTextBase = 69;

// Unlike Text, the Japanese is UTF-8 and is converted by mkdata::ToShiftJis while the section is
// built. A character with no Shift-JIS form stops the whole step.
struct NetMessage {
  const char* english;
  const char* japanese;  // UTF-8 here, written as Shift-JIS
};

// Keys are message numbers from 1 up; there is no message 0, so game text 69 never comes from
// here. For example, message 26 becomes Text095 (26 + 69) and message 64 becomes Text133.
const std::map<int, NetMessage>& NetMessages() {
  static const std::map<int, NetMessage> messages = {
      {1, {"Connecting to the online service...", "オンラインサービスに接続しています..."}},
      {2, {"Reading your player card...", "プレイヤーカードを読み込んでいます..."}},
      {3, {"Making your player card...", "プレイヤーカードを作成しています..."}},
      {4, {"Searching for rooms...", "部屋を検索しています..."}},
      {5, {"Checking the connection to the room...", "部屋との回線を確認しています..."}},
      {6, {"Joining the room...", "部屋に参加しています..."}},
      {7, {"Creating the room...", "部屋を作成しています..."}},
      {8, {"Searching for an opponent...", "対戦相手を検索しています..."}},
      {9, {"Stopping the search...", "検索を中止しています..."}},
      {10, {"Waiting for your opponent...", "対戦相手を待っています..."}},
      {11, {"Waiting for the other players...", "他のプレイヤーを待っています..."}},
      {12, {"Preparing the match...", "対戦の準備をしています..."}},
      {13, {"Sending the match result...", "対戦結果を送信しています..."}},
      {14, {"An opponent was found!", "対戦相手が見つかりました！"}},
      {17,
       {"The online service is busy. Please try again later.",
        "オンラインサービスが混み合っています。しばらくしてからお試しください。"}},
      {18, {"The room could not be created.", "部屋を作成できませんでした。"}},
      {19, {"The room could not be opened to other players.", "部屋を公開できませんでした。"}},
      {20, {"The search for an opponent failed.", "対戦相手の検索に失敗しました。"}},
      {21, {"The search for rooms failed.", "部屋の検索に失敗しました。"}},
      {22, {"Your connection is too weak for this room.", "この部屋に参加するには回線が不足しています。"}},
      {23, {"Could not join the room.", "部屋に参加できませんでした。"}},
      {24, {"The room is full.", "部屋が満員です。"}},
      {25, {"The room runs another version of the game.", "部屋のゲームのバージョンが異なります。"}},
      // The room dropped the player (its link or its game stopped, it held the room): not removed by
      // the host, and free to come back.
      {26,
       {"The room could wait no longer and went on without you.\\nYou may join it again.",
        "部屋は待ちきれずに、あなた抜きで進みました。\\nもう一度参加できます。"}},
      {27, {"Another player stopped responding.", "他のプレイヤーからの応答がありません。"}},
      {28, {"Your opponent has left.", "対戦相手が退出しました。"}},
      {29, {"The host stopped responding.", "ホストからの応答がありません。"}},
      {30, {"The host removed you from the room.", "ホストによって部屋から退出させられました。"}},
      {31, {"The room was closed.", "部屋が閉じられました。"}},
      {32, {"The match could not go on.", "対戦を続けられませんでした。"}},
      {33, {"The match result could not be sent.", "対戦結果を送信できませんでした。"}},
      {34, {"The match was stopped.", "対戦が中止されました。"}},
      {35, {"There is no ranking to show.", "表示できるランキングがありません。"}},
      {36, {"Reading the ranking...", "ランキングを読み込んでいます..."}},
      {37, {"Saving your player card...", "プレイヤーカードを保存しています..."}},
      {38, {"You are online. Have fun!", "オンラインの準備ができました。"}},
      {39,
       {"Cloud storage is off for your account: no player card is used.",
        "クラウド保存が無効のため、プレイヤーカードを使用しません。"}},
      {40,
       {"Cloud storage is off: your player card cannot be shown.",
        "クラウド保存が無効のため、プレイヤーカードを表示できません。"}},
      {41,
       {"Cloud storage is off: this match is not recorded.",
        "クラウド保存が無効のため、この対戦は記録されません。"}},
      {42,
       {"No player card was found.\\nMake a new one?",
        "プレイヤーカードが見つかりません。\\n新しく作成しますか？"}},
      {43, {"Your player card could not be read.", "プレイヤーカードを読み込めませんでした。"}},
      {44,
       {"Make a new player card? The old one is replaced.",
        "新しいプレイヤーカードを作成しますか？今のカードは上書きされます。"}},
      {45,
       {"A player card is stored online but not on this computer.\\nKeep it, make a new one, or stop?",
        "オンラインにプレイヤーカードがあります。\\n使う、新しく作る、中止するから選んでください。"}},
      {46, {"Stop going online?", "オンラインへの接続を中止しますか？"}},
      {47, {"Your player card was saved.", "プレイヤーカードを保存しました。"}},
      {48, {"Your player card is damaged.", "プレイヤーカードが破損しています。"}},
      {49, {"Leave the room?", "部屋から退出しますか？"}},
      {50, {"Close the room? Every member leaves.", "部屋を閉じますか？全員が退出します。"}},
      {51, {"Remove this player from the room?", "このプレイヤーを部屋から退出させますか？"}},
      {52,
       {"Nobody else is here yet. Train while you wait?",
        "他のプレイヤーがいません。トレーニングで待ちますか？"}},
      {53, {"A player has joined your room.", "プレイヤーが部屋に参加しました。"}},
      {54, {"No rooms were found. Search again?", "部屋が見つかりませんでした。もう一度検索しますか？"}},
      {58,
       {"The player card could not be made. Going back.",
        "プレイヤーカードを作成できませんでした。戻ります。"}},
      {59, {"Your rank points were updated.", "ランクポイントを更新しました。"}},
      {60, {"The rank match is over.", "ランクマッチが終了しました。"}},
      {61, {"Waiting for the host...", "ホストを待っています..."}},
      {62, {"The invitation could not be sent.", "招待を送れませんでした。"}},
      {63, {"Reading the ranking board...", "ランキングボードを読み込んでいます..."}},
      {64, {"The join request was turned down.", "参加リクエストが断られました。"}},
  };
  return messages;
}

// ゲームテキスト
constexpr const char* kJapanesePlaceholder =
    "\x83Q\x81[\x83\x80\x83"
    "e\x83L\x83X\x83g";

// Builds the Japanese section first, then the English one. Each section walks every number from 0
// to kGameTextCount - 1 and takes its value from KnownTexts, else NetMessages, else a placeholder.
// Returns false before anything is written if a message can't be converted. Otherwise it returns
// what WriteText reports.
bool WriteGameText(const std::filesystem::path& root) {
  mkdata::IniWriter ini;
  ini.Comment("Game texts: only the order of the lines counts");
  for (int language = 0; language < 2; ++language) {
    ini.Section(language == 0 ? "Japanese" : "English");
    for (int n = 0; n < kGameTextCount; ++n) {
      char key[16];
      // Three digits, zero-padded: n = 7 gives "Text007" and n = 133 gives "Text133"; the 16-byte
      // buffer holds these with room to spare.
      std::snprintf(key, sizeof(key), "Text%03d", n);
      auto it = KnownTexts().find(n);
      // For n below 69 the message number is negative and the lookup misses, since every key is
      // positive. For example, n = 95 asks for message 26.
      auto net = NetMessages().find(n - kNetMessageTextBase);
      std::string value;
      // KnownTexts is checked first, so it wins for any number both tables hold. As the tables
      // stand they share none: 84, 85 and 124 to 126 map to messages NetMessages skips, and
      // numbers below 70 map to zero or less.
      if (it != KnownTexts().end()) {
        // Language 0 is the Japanese section, matching the section name chosen above.
        value = language == 0 ? it->second.japanese : it->second.english;
      } else if (net != NetMessages().end()) {
        // ToShiftJis returns an empty string when iconv fails, so the check below reads empty as a
        // failed conversion. English is copied as it stands, and every English message in the
        // table is non-empty.
        value = language == 0 ? mkdata::ToShiftJis(net->second.japanese) : net->second.english;
        if (value.empty()) {
          std::fprintf(stderr, "game texts: message %d has no Shift-JIS form\n", net->first);
          // Stops at the first failed message: the texts built so far are dropped with ini, and
          // WriteText is never reached, so GameText.ini is not touched.
          return false;
        }
      } else {
        // A number in neither table gets the placeholder word plus its own number, so no two
        // placeholders are alike. For example, n = 20 writes "Game text 20" in English. The 64
        // bytes hold the placeholder, a space and up to three digits.
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%s %d", language == 0 ? kJapanesePlaceholder : "Game text", n);
        value = buf;
      }
      ini.Key(key, value);
    }
  }
  // The result of writing GameText.ini under root is the step's result.
  return mkdata::WriteText(root, "GameText.ini", ini.Text());
}

}  // namespace

MKDATA_STEP("10_gametext", WriteGameText);
