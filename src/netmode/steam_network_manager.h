// The online mode's process-wide manager: the net mode and the state the network menu resumes at,
// the sequences that outlive the network menu (the match, leaving the online mode, the training
// standby's search and room wait), the message window shown over any scene, the join requests
// the platform overlay brings, the connection check, and the player-name plates. It is the scenes'
// OnlineModeManager once the online wiring installs it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MenuWindow/game_menu.h"
#include "netmode/net_seq_base.h"
#include "netmode/net_seq_battle.h"
#include "netmode/net_seq_end.h"
#include "netmode/net_seq_player_room_create.h"
#include "netmode/net_seq_rank_search.h"
#include "scene/online_mode_manager.h"

class NetCtrlSignal;
struct TextureHandle;
namespace vt::text {
class CD3DXFontManage;
}

// The online mode's phase.
enum NetMode : int32_t {
  kNetModeOff = 0,
  kNetModeInit = 1,
  kNetModeInvite = 2,
  kNetModeInviteBreak = 3,
  kNetModeRoot = 4,
  kNetModeRankTop = 5,
  kNetModeRankSearch = 6,
  kNetModeRankRoom = 7,
  kNetModeRankCharm = 8,
  kNetModePlayerTop = 9,
  kNetModePlayerSearch = 10,
  kNetModePlayerRoom = 11,
  kNetModeRoomCreate = 12,
  kNetModeRankMatch = 13,
  kNetModePlayerMatch = 14,
  kNetModeRankMatchOver = 15,
  kNetModePlayerMatchOver = 16,
  kNetModeLeaving = 17,
};

// Message window kinds of ShowNetMessage.
enum NetMessageKind : int {
  kNetMessageWait = 0,
  kNetMessageYesNo = 1,
  kNetMessageOk = 2,
  kNetMessageSearch = 3,
  kNetMessageCreate = 4,
};

// The message that tells why a join request failed, from the session server's error code: no free
// seat (the refusal reasons 2 to 4), the host kicked this user (5), another protocol version (6),
// else the plain failure.
int JoinFailureMessage(uint32_t errorCode);

// The message that tells a player of a player room that it is out, from the marks of why its
// room ended: the host kicked it (30), the room dropped it (26: its link or its game stopped, or it
// held the room; the room went on without it and it may join again), the host went silent or away
// (29), else the host closed the room (31). Whichever screen finds the room gone tells the same.
// Like 29 to 31, 26 is a blocking message: a match it ends holds the game as theirs do.
int RoomLostMessage(const NetCtrlSignal* signal);

// Join-request states beyond those of the networker: answered on the root's overlay question
// (4), a notice shown (6), go to the network menu (7), break into the invitation (8), handled (9).
inline constexpr int kJoinStateCommandLineSeen = 2;
inline constexpr int kJoinStateAsking = 4;
inline constexpr int kJoinStateRefused = 6;
inline constexpr int kJoinStateGoToMenu = 7;
inline constexpr int kJoinStateBreakIn = 8;
inline constexpr int kJoinStateHandled = 9;

// The room name a player's room gets by default: the local user's name, cut on a character
// boundary to at most 16 bytes, zero-filled.
extern char g_PlayerRoomName[20];
// Copies at most `maxBytes` bytes of `text` (up to its first zero) and never splits a Shift-JIS
// double-byte character: a lead byte whose trail would pass the limit is left out with it.
std::string CutOnCharBoundary(std::string_view text, size_t maxBytes);

// Splits a message text at each backslash-n pair; other backslashes stay; empty pieces go.
std::vector<std::string> SplitTextLines(std::string_view text);

// A reason as a message's second line shows it: printable ASCII only (a byte outside it, and a
// backslash, which starts the text layer's escapes, becomes "?": a reason may quote what the
// player wrote, in any encoding), at most kMaxDetailChars characters, a longer one cut with "...".
inline constexpr size_t kMaxDetailChars = 90;
std::string MessageDetailLine(std::string_view detail);

// The text a name plate shows: names of more than 12 bytes are cut to at most 12 on a character
// boundary and "..." follows.
std::string NamePlateText(std::string_view name);
// A name of more than `limit` bytes cut to at most `kept` bytes on a character boundary, "..."
// after it; shorter names whole (up to their first zero).
std::string ShortenedName(std::string_view name, size_t limit, size_t kept);

// A decimal number in 20 x 28 digit cells of the sheet, centred on centreX, each 14 to the right
// of the one before, with the suffix cell after the digits when asked. Values are held to
// 0..999,999,999 (rankings come from other players).
inline constexpr int64_t kMaxDrawnNumber = 999999999;
struct NumberCell {
  int sourceX = 0;  // the cell's left edge in the sheet (row y 202)
  int left = 0;     // its left edge on screen
  bool operator==(const NumberCell&) const = default;
};
std::vector<NumberCell> NumberCells(int64_t value, int centreX, bool suffix);
void DrawNumberSprites(TextureHandle* sheet, int64_t value, int centreX, int y, int priority, bool suffix);
// A 512 x 32 texture holding `name` in white, centred in its left `boxWidth` pixels, drawn as
// plain text (no escapes); null without a device. The caller owns it.
TextureHandle* RenderCentredNameTexture(vt::text::CD3DXFontManage* font, std::string_view name,
                                        int boxWidth = 256);
// A `width` x `height` texture, cleared to transparent, holding `text` in white: centred in its
// left `boxWidth` pixels (0: at the left edge), with the text layer's escapes only when `escapes`
// is set (the game's own texts, never another player's); null without a device.
TextureHandle* RenderTextTexture(vt::text::CD3DXFontManage* font, std::string_view text, int width,
                                 int height, int boxWidth, bool escapes);

class SteamNetworkManager : public OnlineModeManager {
 public:
  SteamNetworkManager();
  ~SteamNetworkManager() override;
  SteamNetworkManager(const SteamNetworkManager&) = delete;
  SteamNetworkManager& operator=(const SteamNetworkManager&) = delete;

  // OnlineModeManager.
  bool IsActive() override { return onlineActive != 0; }
  void Deactivate() override {
    onlineActive = 0;
    messageBlock = 0;
  }
  void ClearBattleRunning() override;
  int32_t InputMode() override;
  void SetInputMode(int32_t mode) override;
  bool IsNetMatchActive() override { return onlineActive != 0 && !standbySearchActive && !roomWaitActive; }
  int32_t MatchSeed() override { return matchSeed; }
  void SetMatchSeed(int32_t seed) override { matchSeed = seed; }
  int CanAdvanceGame() override;
  void Update() override;
  void Draw() override;
  bool IsRankSearchStandby() override { return standbySearchActive != 0; }
  bool IsRoomWaitStandby() override { return roomWaitActive != 0; }
  // The lost-connection message is up (until the player has closed it).
  bool IsConnectionLost() override { return messageId == kLostConnectionMessage && !MessageClosed(); }
  int32_t NetMode() override { return netMode; }
  int32_t ResumeState() override { return resumeState; }
  void SetResumeState(int32_t s) override { resumeState = s; }
  void BeginNetMatch() override;
  // The match's own start, after the scenes' match-state reset of BeginNetMatch: the match seed
  // from the select setup, the battle sequence armed, the battle words cleared.
  void ArmNetMatch();
  const char* NamePlate(int side) override;
  bool IsBattleGo() override { return battleGo != 0; }
  bool IsMessageBlocking() override { return messageBlock != 0; }
  // The training menu's requests while a standby runs: leave it for the online menus (the stop
  // word) or go to character select (the pause word).
  void StandbyLeaveRequest() override { standbyContext[kStandbyStopRequest] = 1; }
  void StandbyCharaSelectRequest() override { standbyContext[kStandbyPauseRequest] = 1; }
  // A training battle starts while a standby runs: the standby may go on, any pause is over.
  void StandbyBattleStarted() override;

  void SetNetMode(int32_t mode);
  void UpdateSequences();
  void EndOnlineMode();
  void StartStandbyRankSearch();
  void StartStandbyRoomWait();
  // Message `id` (game text id + 69) in a window of `kind`; `detail`, when given, is the second
  // line of a one-line message (the reason behind a failure).
  void ShowNetMessage(int id, int kind, std::string_view detail = {});
  void ShowNetText(std::string_view text);
  void CloseNetMessage();
  // The message window's open/close state is "closed".
  bool MessageClosed() const { return messageWindow.openState == CPauseMenu_Default::kClosed; }
  void CreateFonts();
  void RenderNameTexture(int slot, std::string_view name);
  void DrawNamePlate(int slot, int x, uint32_t colour);
  void ClearStandbyContext();
  // The plate sheet, loaded once at start-up and lent to the screens that draw with it.
  void LoadPlateTexture();
  TextureHandle* PlateTexture() override { return plateTexture; }

  static constexpr int kLostConnectionMessage = 16;
  // Words of the standby context.
  static constexpr int kStandbyRunGate = 1;
  static constexpr int kStandbyStopRequest = 4;
  static constexpr int kStandbyPauseRequest = 5;

  int32_t messageId = 0;
  CGameMenu_Network messageWindow;
  int32_t battleGo = 0;
  int32_t battleWord = 0;
  int32_t netMode = kNetModeOff;
  int32_t resumeState = 0;
  CSteamNetSeqBattle battle{this};
  CSteamNetSeqEnd end;
  CSteamNetSeqRankSearch standbySearch;
  CSteamNetSeqPlayerRoomWait roomWait;
  int32_t onlineActive = 0;
  int32_t messageBlock = 0;
  int32_t joinDialog = 0;
  int32_t standbyContext[6] = {};
  int32_t standbySearchActive = 0;
  int32_t roomWaitActive = 0;
  vt::text::CD3DXFontManage* fonts[4] = {};
  TextureHandle* nameTextures[2] = {};
  std::string names[2];
  TextureHandle* plateTexture = nullptr;
  int32_t matchSeed = 0;

 private:
  void UpdateJoinRequest();
  void UpdateMessageWindow();
  bool ConnectionLost();
};

// The process's manager, made on first use. A test may put its own in place (nullptr: back to the
// process's own).
SteamNetworkManager& GetSteamNetworkManager();
void SetSteamNetworkManager(SteamNetworkManager* manager);
