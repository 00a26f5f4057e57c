// The help texts under .\Information\: one file per screen and language (eng, jpn) and the net
// VS result file without a language folder. Sections [Font] and [Information], CR LF, Shift-JIS.
// A text never holds "//": the ini reader takes it for a comment.
#include <SDL.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/input/key_config.h"
#include "help_texts.h"
#include "ini_writer.h"
#include "mkdata.h"
#include "platform/input/input_backend.h"

namespace {

using mkdata::HelpText;

// One help file. name is the file name under Information/eng/ and Information/jpn/. texts fill its
// [Information] section in list order. face is handed to FileText as the [Font] name.
struct HelpFile {
  const char* name;
  std::vector<HelpText> texts;
  const char* face = nullptr;  // the [Font] name; null: the game's default faces
};

// The network screens name the face the glyph source installs, not a vendor face.
constexpr const char* kNetworkFace = "IPAPGothic";

// The network screens' help texts: one per menu item, a "<key>_<value>" text per choice of a
// choice item, the help window lines of each screen and the thirteen preset room messages (these
// are also the message menu's labels, so each is short and they differ).
struct NetChoice {
  // English is written as it stands; the Japanese is UTF-8 and is converted to Shift-JIS by
  // FileText, like every HelpText's Japanese.
  const char* english;
  const char* japanese;
};

// Texts keyed <prefix>0, <prefix>1, ...: a choice item's are "<key>_" and the value.
void AddNumbered(std::vector<HelpText>& texts, const std::string& prefix,
                 const std::vector<NetChoice>& list) {
  // Each key is the prefix plus the index, in list order, appended after what texts already holds.
  // For "STEAM_NET_RANK_CUSTOM_GUIDE2_" and its three entries the keys end in _0, _1 and _2. An
  // empty list adds nothing.
  for (size_t i = 0; i < list.size(); ++i)
    texts.push_back({prefix + std::to_string(i), list[i].english, list[i].japanese});
}

// The START button as the help lines name it: no key of a keyboard says START, so the name of
// player 1's keyboard key for it follows (the default one, as a new player has it), in each
// language's brackets.
struct ButtonName {
  std::string english;
  std::string japanese;
};
// Player index 0's keyboard map is reset before it is read, so the name comes from the reset map
// and not from whatever the configuration held. The stored code is narrowed to a byte, turned into
// an SDL scancode by SdlFromScanCode, and named by SDL_GetScancodeName. That call returns an empty
// string for a scancode SDL has no name for, which leaves "START ()". If SDL calls the key
// "Return", the texts read "START (Return)" and "START（Return）".
ButtonName StartButton() {
  ResetKeyboardMap(0);
  const auto code = static_cast<uint8_t>(GetKeyConfig().keyboard[0][kKeyStart]);
  const std::string key = SDL_GetScancodeName(static_cast<SDL_Scancode>(vt::platform::SdlFromScanCode(code)));
  return {"START (" + key + ")", "START（" + key + "）"};
}

// Fixed entries come first, then each choice item's texts in the order of the AddNumbered calls,
// then the preset messages. StartButton runs once here. Its names are spliced into the ranking
// board and player room lines, so those two texts follow whatever key the reset map gives START.
std::vector<HelpText> NetworkTexts() {
  const ButtonName start = StartButton();
  std::vector<HelpText> t = {
      // The root screen.
      {"STEAM_NET_RANK_MENU", "Fight for rank points.", "ランクマッチで対戦します。"},
      {"STEAM_NET_PLAYER_MENU", "Play in rooms with other players.", "プレイヤーマッチで対戦します。"},
      {"STEAM_NET_RANKING_MENU", "See the leaderboards.", "ランキングを見ます。"},
      {"STEAM_NET_RETURN_MAINMENU", "Leave the online mode and go back to the main menu.",
       "オンラインモードを終了してメインメニューに戻ります。"},
      {"STEAM_NET_RETURN_NET_MENU", "Back to the network mode menu.",
       "ネットワークモードのメニューに戻ります。"},
      // Rank match.
      {"STEAM_NET_RANK_QUICK SEARCH", "Search for an opponent with the default settings.",
       "標準の設定で対戦相手を探します。"},
      {"STEAM_NET_RANK_CUSTOM SEARCH", "Choose the conditions, then search for an opponent.",
       "条件を決めて対戦相手を探します。"},
      {"STEAM_NET_RANK_PLAYER INFO", "See your player card.", "プレイヤーカードを見ます。"},
      {"STEAM_NET_RANK_CUSTOM_GUIDE0", "Start searching with these conditions.",
       "この条件で検索を始めます。"},
      {"STEAM_NET_RANK_CUSTOM_GUIDE1", "Which regions opponents may come from.",
       "対戦相手の地域を選びます。"},
      {"STEAM_NET_RANK_CUSTOM_GUIDE2", "The rank points of the opponents.",
       "対戦相手のランクポイントを選びます。"},
      {"STEAM_NET_RANK_CUSTOM_GUIDE3", "The connection quality an opponent needs.",
       "対戦相手に求める回線の品質を選びます。"},
      {"STEAM_NET_RANK_CUSTOM_GUIDE4", "How often opponents finish their matches.",
       "対戦相手の完走率を選びます。"},
      {"STEAM_NET_RANK_CUSTOM_GUIDE5", "Practise in training mode while the search runs.",
       "検索の間、トレーニングモードで待ちます。"},
      {"STEAM_NET_RANK_ROOM_MESSAGE0", "Get ready for the match.", "対戦の準備をしてください。"},
      {"STEAM_NET_RANK_ROOM_MESSAGE1", "Ready. Waiting for your opponent.", "準備完了。相手を待っています。"},
      {"STEAM_NET_RANK_ROOM_INFO0", "A rank match: the result changes your rank points.",
       "ランクマッチ：結果でランクポイントが変わります。"},
      // Player information.
      {"STEAM_NET_PLAYER_INFO0", "Wins over all matches.", "全対戦の勝利数です。"},
      {"STEAM_NET_PLAYER_INFO1", "Your rank match record.", "ランクマッチの戦績です。"},
      {"STEAM_NET_PLAYER_INFO2", "Your player match record.", "プレイヤーマッチの戦績です。"},
      {"STEAM_NET_PLAYER_INFO3", "Your current rank points.", "現在のランクポイントです。"},
      {"STEAM_NET_PLAYER_INFO4", "Matches you left before the end.", "途中で切断した回数です。"},
      {"STEAM_NET_PLAYER_INFO5", "Your longest run of wins.", "最高連勝数です。"},
      {"STEAM_NET_PLAYER_INFO_GUIDE0", "Left and right turn the pages.", "左右でページを切り替えます。"},
      {"STEAM_NET_PLAYER_INFO_GUIDE1", "Your results with each character.", "キャラクターごとの戦績です。"},
      // The ranking board.
      {"STEAM_NET_RANKING_MENU_00", "Switch between everyone and your friends.",
       "全体とフレンドを切り替えます。"},
      {"STEAM_NET_RANKING_MENU_01", "Jump to your own position.", "自分の順位に移動します。"},
      {"STEAM_NET_RANKING_MENU_02", "Back to the top of the board.", "ランキングの先頭に戻ります。"},
      {"STEAM_NET_RANKING_BOARD_INFO0",
       "Up and down scroll; " + start.english + " opens the menu; cancel goes back.",
       "上下でスクロール、" + start.japanese + "でメニューを開き、キャンセルで戻ります。"},
      // Player match.
      {"STEAM_NET_PLAYER_QUICK SEARCH", "Join any room that is open.", "空いている部屋に参加します。"},
      {"STEAM_NET_PLAYER_CUSTOM SEARCH", "Choose the conditions, then search for rooms.",
       "条件を決めて部屋を探します。"},
      {"STEAM_NET_PLAYER_CREATE ROOM", "Open a room of your own.", "自分の部屋を作ります。"},
      {"STEAM_NET_ROOM_LIST_INFO0", "Choose a room to join.", "参加する部屋を選んでください。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM0", "Open the room with these settings.", "この設定で部屋を作ります。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM1", "Decide, then type the name of the room; Enter keeps it.",
       "決定してから部屋の名前を入力し、Enterで確定します。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM2", "How many players the room holds.", "部屋の定員を選びます。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM3", "Places kept for invited friends.", "招待したフレンド用の枠です。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM4", "Rounds needed to win a match.", "勝利に必要なラウンド数です。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM5", "How fast the round timer runs.", "ラウンドタイマーの速さです。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM6", "Who gives up the seat after a match.",
       "対戦後に交代する人を選びます。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM7", "Which players the room is meant for.",
       "部屋の対象プレイヤーを選びます。"},
      {"STEAM_NET_PLAYER_CREATE_CUSTOM8", "The connection quality a member needs.",
       "参加に必要な回線の品質です。"},
      {"STEAM_NET_PLAYER_CUSTOM_GUIDE0", "Search for rooms with these conditions.",
       "この条件で部屋を探します。"},
      {"STEAM_NET_PLAYER_CUSTOM_GUIDE1", "Rounds needed to win.", "勝利に必要なラウンド数です。"},
      {"STEAM_NET_PLAYER_CUSTOM_GUIDE2", "How fast the round timer runs.", "ラウンドタイマーの速さです。"},
      {"STEAM_NET_PLAYER_CUSTOM_GUIDE3", "Which players the room is meant for.",
       "部屋の対象プレイヤーです。"},
      {"STEAM_NET_PLAYER_CUSTOM_GUIDE4", "Rooms by their connection filter.", "回線の条件で部屋を絞ります。"},
      {"STEAM_NET_PLAYER_ROOM_INFO0",
       start.english + ": invite, kick or pass a seat. Decide: ready when seated.",
       start.japanese + "で招待・キック・席を譲る。席に着いたら決定で準備。"},
      // The PLAYER ROOM popup's elements and the MESSAGE popup's heading.
      {"KICK", "Remove the member under the cursor from the room (host only).",
       "カーソルのメンバーを部屋から退出させます（ホストのみ）。"},
      {"PASS", "Give your seat to the next waiting member.", "席を次に待っているメンバーに譲ります。"},
      {"MESSAGE", "Send a message to everyone in the room.", "部屋の全員にメッセージを送ります。"},
      {"INVITE", "Invite a friend to this room.", "フレンドをこの部屋に招待します。"},
      {"RETURN", "Back to the room.", "部屋に戻ります。"},
  };
  // Shared by the rank search's connection quality (RANK_CUSTOM_GUIDE3_) and the room's member
  // connection (PLAYER_CREATE_CUSTOM8_), so an edit here changes both. Index 0 allows anyone, and
  // index k asks for k bars or more; for example, index 3 is three bars.
  const std::vector<NetChoice> anyOrBars = {{"Anyone.", "誰とでも対戦します。"},
                                            {"One bar or more.", "アンテナ1本以上。"},
                                            {"Two bars or more.", "アンテナ2本以上。"},
                                            {"Three bars or more.", "アンテナ3本以上。"},
                                            {"Four bars or more.", "アンテナ4本以上。"}};
  // Also shared, by PLAYER_CREATE_CUSTOM7_ and PLAYER_CUSTOM_GUIDE3_, so the room creator and the
  // room search show the same three choices at the same indices.
  const std::vector<NetChoice> skill = {{"Anyone may join.", "誰でも参加できます。"},
                                        {"For players new to the game.", "初心者向けです。"},
                                        {"For experienced players.", "上級者向けです。"}};
  AddNumbered(t, "STEAM_NET_RANK_CUSTOM_GUIDE1_",
              {{"Opponents from any region.", "すべての地域から探します。"},
               {"Opponents from your region only.", "同じ地域から探します。"}});
  AddNumbered(t, "STEAM_NET_RANK_CUSTOM_GUIDE2_",
              {{"Any rank points.", "ランクポイントを問いません。"},
               {"About the same rank points as yours.", "同じくらいのランクポイントです。"},
               {"More rank points than yours.", "自分より高いランクポイントです。"}});
  AddNumbered(t, "STEAM_NET_RANK_CUSTOM_GUIDE3_", anyOrBars);
  AddNumbered(t, "STEAM_NET_RANK_CUSTOM_GUIDE4_",
              {{"Any completion rate.", "完走率を問いません。"},
               {"Only players who finish their matches.", "完走率の高いプレイヤーのみです。"}});
  AddNumbered(t, "STEAM_NET_RANK_CUSTOM_GUIDE5_",
              {{"Wait on the search screen.", "検索画面で待ちます。"},
               {"Wait in training mode.", "トレーニングモードで待ちます。"}});
  // The index is the player count minus two: _0 is two players and _4 is six.
  AddNumbered(t, "STEAM_NET_PLAYER_CREATE_CUSTOM2_",
              {{"Two players.", "2人です。"},
               {"Three players.", "3人です。"},
               {"Four players.", "4人です。"},
               {"Five players.", "5人です。"},
               {"Six players.", "6人です。"}});
  // Here the index equals the number of private places, from _0 (none) to _5.
  AddNumbered(t, "STEAM_NET_PLAYER_CREATE_CUSTOM3_",
              {{"No private places.", "招待枠なし。"},
               {"One private place.", "招待枠1人。"},
               {"Two private places.", "招待枠2人。"},
               {"Three private places.", "招待枠3人。"},
               {"Four private places.", "招待枠4人。"},
               {"Five private places.", "招待枠5人。"}});
  AddNumbered(t, "STEAM_NET_PLAYER_CREATE_CUSTOM4_",
              {{"One round wins.", "1ラウンド先取です。"},
               {"Two rounds win.", "2ラウンド先取です。"},
               {"Three rounds win.", "3ラウンド先取です。"}});
  AddNumbered(t, "STEAM_NET_PLAYER_CREATE_CUSTOM5_",
              {{"A slow timer.", "遅いタイマーです。"},
               {"The normal timer.", "標準のタイマーです。"},
               {"A fast timer.", "速いタイマーです。"},
               {"The fastest timer.", "最速のタイマーです。"}});
  AddNumbered(t, "STEAM_NET_PLAYER_CREATE_CUSTOM6_",
              {{"The loser gives up the seat.", "負けた人が交代します。"},
               {"The winner gives up the seat.", "勝った人が交代します。"},
               {"The seat goes to a random player.", "ランダムに交代します。"}});
  AddNumbered(t, "STEAM_NET_PLAYER_CREATE_CUSTOM7_", skill);
  AddNumbered(t, "STEAM_NET_PLAYER_CREATE_CUSTOM8_", anyOrBars);
  // The search lists put an "any" choice at index 0, so their indices run one above the creator's.
  // One round to win is CREATE_CUSTOM4_0 but CUSTOM_GUIDE1_1, and the fastest timer is
  // CREATE_CUSTOM5_3 but CUSTOM_GUIDE2_4.
  AddNumbered(t, "STEAM_NET_PLAYER_CUSTOM_GUIDE1_",
              {{"Any number of rounds.", "ラウンド数を問いません。"},
               {"One round wins.", "1ラウンド先取です。"},
               {"Two rounds win.", "2ラウンド先取です。"},
               {"Three rounds win.", "3ラウンド先取です。"}});
  AddNumbered(t, "STEAM_NET_PLAYER_CUSTOM_GUIDE2_",
              {{"Any timer speed.", "タイマーの速さを問いません。"},
               {"A slow timer.", "遅いタイマーです。"},
               {"The normal timer.", "標準のタイマーです。"},
               {"A fast timer.", "速いタイマーです。"},
               {"The fastest timer.", "最速のタイマーです。"}});
  AddNumbered(t, "STEAM_NET_PLAYER_CUSTOM_GUIDE3_", skill);
  AddNumbered(t, "STEAM_NET_PLAYER_CUSTOM_GUIDE4_",
              {{"Any connection filter.", "回線の条件を問いません。"},
               {"Only rooms open to any connection.", "回線の条件がない部屋のみです。"}});
  // The preset room messages.
  AddNumbered(t, "STEAM_NET_PLAYER_MESSAGE",
              {{"Hello!", "よろしく！"},
               {"Good game!", "対戦ありがとう！"},
               {"One more?", "もう一戦どう？"},
               {"Thanks!", "ありがとう！"},
               {"Sorry!", "ごめんなさい！"},
               {"Well played!", "お見事！"},
               {"Nice!", "ナイス！"},
               {"Your turn.", "どうぞ。"},
               {"Wait a moment.", "少し待って。"},
               {"Ready when you are.", "準備できました。"},
               {"I have to go soon.", "そろそろ抜けます。"},
               {"Bye!", "さようなら！"},
               {"See you!", "またね！"}});
  return t;
}
// Built once, on the first call, so NetworkTexts, and with it StartButton's reset, runs then and
// not again; later calls return the same table. Only SteamNetworkInfo.ini names a face; the other
// files keep face null and get the default faces.
const std::vector<HelpFile>& Files() {
  static const std::vector<HelpFile> files = {
      {"KeySettingInfo.ini",
       {
           {"PAD_A", "Choose the controller button for A (weak attack).",
            "Aボタン（弱攻撃）に使うボタンを選びます。"},
           {"PAD_B", "Choose the controller button for B (medium attack).",
            "Bボタン（中攻撃）に使うボタンを選びます。"},
           {"PAD_C", "Choose the controller button for C (strong attack).",
            "Cボタン（強攻撃）に使うボタンを選びます。"},
           {"PAD_D", "Choose the controller button for D (shield).",
            "Dボタン（シールド）に使うボタンを選びます。"},
           {"PAD_QA", "Choose the controller button for QA (quick action).",
            "QAボタンに使うボタンを選びます。"},
           {"PAD_FN1", "Choose the controller button for FN1.", "FN1に使うボタンを選びます。"},
           {"PAD_FN2", "Choose the controller button for FN2.", "FN2に使うボタンを選びます。"},
           {"PAD_AB", "Choose the controller button for A+B.", "A+Bに使うボタンを選びます。"},
           {"KEYBOARD_UP", "Choose the key for up.", "上に使うキーを選びます。"},
           {"KEYBOARD_DOWN", "Choose the key for down.", "下に使うキーを選びます。"},
           {"KEYBOARD_LEFT", "Choose the key for left.", "左に使うキーを選びます。"},
           {"KEYBOARD_RIGHT", "Choose the key for right.", "右に使うキーを選びます。"},
           {"KEYBOARD_A", "Choose the key for A (weak attack).", "A（弱攻撃）に使うキーを選びます。"},
           {"KEYBOARD_B", "Choose the key for B (medium attack).", "B（中攻撃）に使うキーを選びます。"},
           {"KEYBOARD_C", "Choose the key for C (strong attack).", "C（強攻撃）に使うキーを選びます。"},
           {"KEYBOARD_D", "Choose the key for D (shield).", "D（シールド）に使うキーを選びます。"},
           {"KEYBOARD_QA", "Choose the key for QA (quick action).", "QAに使うキーを選びます。"},
           {"DEFAULT", "Put every assignment back to its default.", "すべての設定を初期状態に戻します。"},
           {"EXIT", "Leave the setting screen.", "設定画面を終了します。"},
       }},
      {"GameMenuInfo.ini",
       {
           {"ARCADE_MODE", "Fight a route of CPU opponents.", "CPUと連戦するモードです。"},
           {"VERSUS", "Fight another player or the CPU.", "対戦モードです。"},
           {"TRAINING_MODE", "Practise moves and combos.", "技やコンボを練習します。"},
           {"OPTION_MODE", "Change the settings.", "各種設定を変更します。"},
           {"RANKING_VIEW", "See the high scores.", "ランキングを見ます。"},
           {"NETWORK_MODE", "Play online.", "オンラインで対戦します。"},
           {"RETURN_TITLE", "Back to the title screen.", "タイトル画面に戻ります。"},
           {"EXIT_GAME", "Quit the game.", "ゲームを終了します。"},
           {"VS_PLAYER", "Fight another player.", "プレイヤー同士で対戦します。"},
           {"VS_CPU", "Fight the CPU.", "CPUと対戦します。"},
           {"VS_CvC", "Watch the CPU fight the CPU.", "CPU同士の対戦を観戦します。"},
           {"VS_REPLAY", "Watch saved replays.", "保存したリプレイを見ます。"},
           {"VS_RETURN", "Back to the previous menu.", "前のメニューに戻ります。"},
       }},
      {"OptionInfo.ini",
       {
           {"DIFFICULTY", "Strength of the CPU opponents.", "CPUの強さを設定します。"},
           {"KEYBOARD_SETTING", "Assign the keyboard keys.", "キーボードの設定をします。"},
           {"CONTROLLER_SETTING", "Assign the controller buttons.", "コントローラーの設定をします。"},
           {"RESOLUTION", "Screen size.", "画面サイズを設定します。"},
           {"DEFAULT", "Put every option back to its default.", "すべての設定を初期状態に戻します。"},
           {"EXIT", "Leave the options.", "オプションを終了します。"},
       }},
      {"VSResultInfo.ini",
       {
           {"ONCE_AGAIN", "Play the same match again.", "同じ組み合わせでもう一度対戦します。"},
           {"CHARACTER_SELECT", "Back to character select.", "キャラクター選択に戻ります。"},
           {"SAVE_REPLAY", "Save the replay of this match.", "この対戦のリプレイを保存します。"},
           {"REPLAY_FILE_SELECT", "Pick another replay file.", "別のリプレイファイルを選びます。"},
           {"RETURN_TITLE", "Back to the main menu.", "メインメニューに戻ります。"},
       }},
      {"PauseInfo.ini",
       {
           {"CONTINUE", "Back to the battle.", "バトルに戻ります。"},
           {"COMMAND_LIST", "See the moves of your character.", "コマンドリストを表示します。"},
           {"VIEW_SCREEN", "Hide the menu and look at the screen.", "メニューを消して画面を見ます。"},
           {"KEYBOARD_SETTING", "Assign the keyboard keys.", "キーボードの設定をします。"},
           {"CONTROLLER_SETTING", "Assign the controller buttons.", "コントローラーの設定をします。"},
           {"RESET_ROUND", "Play this round from its start.", "このラウンドを最初から再生します。"},
           {"NEXT_ROUND", "Go to the next round.", "次のラウンドに進みます。"},
           {"PREVIOUS_ROUND", "Go to the previous round.", "前のラウンドに戻ります。"},
           {"RETURN_REPLAY_FILE_SELECT", "Back to the replay files.", "リプレイ選択に戻ります。"},
           {"CHARACTER_SELECT", "Back to character select.", "キャラクター選択に戻ります。"},
           {"RETURN_NET_MENU", "Back to the network menu.", "ネットワークメニューに戻ります。"},
           {"RETURN_TITLE", "Back to the main menu.", "メインメニューに戻ります。"},
       }},
      {"SteamNetworkInfo.ini", NetworkTexts(), kNetworkFace},
  };
  return files;
}

// Builds one file's text: a [Font] section with the face, antialiasing on, height 24 and weight
// 400, then an [Information] section with one key per text in list order. English values are
// copied and Japanese values converted to Shift-JIS. Returns an empty string if a conversion
// fails.
std::string FileText(const std::vector<HelpText>& texts, bool english, const char* face = nullptr) {
  mkdata::IniWriter ini;
  ini.Section("Font");
  // Without a face, English gets MS UI Gothic and Japanese gets the Shift-JIS form of the
  // full-width face name.
  if (face != nullptr)
    ini.Key("Name", face);
  else
    ini.Key("Name", english ? "MS UI Gothic" : mkdata::ToShiftJis("ＭＳ ゴシック"));
  ini.Key("Antialias", "1");
  ini.Key("Height", "24");
  ini.Key("Weight", "400");
  ini.Section("Information");
  for (const HelpText& t : texts) {
    const std::string value = english ? t.english : mkdata::ToShiftJis(t.japanese);
    // ToShiftJis returns an empty string both on failure and for an empty input, so failure is
    // assumed only when the source text is non-empty. An empty source text is written as an empty
    // value. English is never converted, so for English this condition never holds.
    if (value.empty() && !(english ? t.english : t.japanese).empty()) return {};  // no Shift-JIS form
    ini.Key(t.key, value);
  }
  return ini.Text();
}

// Writes each entry of Files through WriteHelpFile in table order and stops at the first failure,
// with the files before it already written. Then writes the net VS result file, English only,
// directly under Information/ with the default English face. Its Japanese fields are empty, and
// FileText never reads them when english is true.
bool WriteHelpTexts(const std::filesystem::path& root) {
  for (const HelpFile& file : Files())
    if (!mkdata::WriteHelpFile(root, file.name, file.texts, file.face)) return false;
  const std::vector<HelpText> net = {
      {"ONCE_AGAIN", "Ask your opponent for another match.", ""},
      {"RETURN_NET_MENU", "Back to the network menu.", ""},
  };
  return mkdata::WriteText(root, "Information/VSResultInfoNet.ini", FileText(net, true));
}

MKDATA_STEP("40_help_texts", WriteHelpTexts);

}  // namespace

// English goes first, to Information/eng/<name>, then Japanese, to Information/jpn/<name>. If the
// Japanese text fails its checks, the English file is already on disk and false is returned.
bool mkdata::WriteHelpFile(const std::filesystem::path& root, const std::string& name,
                           const std::vector<HelpText>& texts, const char* face) {
  for (bool english : {true, false}) {
    const std::string text = FileText(texts, english, face);
    // Empty means a Japanese text had no Shift-JIS form. "//" is searched over the whole file
    // text, keys and font name included, not only over the help texts.
    if (text.empty() || text.find("//") != std::string::npos) {
      std::fprintf(stderr, "help texts: %s holds a comment mark or a text without Shift-JIS form\n",
                   name.c_str());
      return false;
    }
    const std::string path = std::string("Information/") + (english ? "eng/" : "jpn/") + name;
    if (!mkdata::WriteText(root, path, text)) return false;
  }
  return true;
}

// Converts UTF-8 to Shift-JIS through iconv's CP932 table. The output never needs more bytes than
// the input: a one-byte UTF-8 character stays one byte, and one of two to four bytes becomes at
// most two. So twice the input plus 8 is ample. For example, "部屋" is 6 bytes in UTF-8 and 4 in
// Shift-JIS; the buffer is 20 bytes, 16 stay unused, and the result is cut to 4.
std::string mkdata::ToShiftJis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  // If iconv_open fails, the result is an empty string, which the checks in WriteGameText and
  // FileText read as a failed conversion.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(utf8.size() * 2 + 8, '\0');
  // POSIX iconv takes a non-const char** for its input; it only advances the pointer and does not
  // write through it.
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  // r is (size_t)-1 on any error: a character with no CP932 form, invalid or cut-off UTF-8, or a
  // full buffer. Otherwise all input was converted.
  const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
  // The descriptor is closed before the result is checked, so both the error path and the success
  // path release it.
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  // outLeft counts the unused tail, so this keeps exactly the bytes iconv wrote; for an empty
  // input that is zero bytes.
  out.resize(out.size() - outLeft);
  return out;
}
