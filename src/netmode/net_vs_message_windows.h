// The message windows character select and the winner demo draw over a network match: a yes/no
// prompt per player row (the online quit prompt and the direct-match prompts), the notice that
// tells why a match ended (with the elapsed time and a button), the message shown while the
// connection is awaited, and two full-screen dark fades. Texts come from the kill-info word list
// `NetVSKillInfoWord.ini` of the configured language.
//
// Which row is the local player's: in a direct match the direct connection's own side (0 host,
// 1 client); in a match on the platform the local battler's side (battle role - 1). A spectator
// (or no session) has no local row: no prompt is drawn or answered for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MenuWindow/menu_window.h"
#include "app/text_list.h"
#include "scene/online_match.h"

// The kill-info word list: eng when the configured language is English (1), else jpn.
class CNetVSKillInfoTextInfo : public CTextInfoIndex {
 public:
  std::string GetPath() const override;
};

// A full-screen fade: drawn alpha = count * span / total + start.
struct NetVSScreenFade {
  int32_t active = 0;
  uint8_t red = 0, green = 0, blue = 0;
  int32_t alphaStart = 0, alphaSpan = 0, total = 1, count = 1;

  void Start(int32_t span, int32_t frames);
  // One frame while active and below the total.
  void Advance();
  int32_t Alpha() const;
};

// The yes/no box of one row. Input comes from the row's player (mask 1 << row); `buttons`, when
// set, replaces the pad (tests).
class NetVSPromptBox : public CMenuManageYesNoMessageReturn {
 public:
  int ReadDirection() override;
  int ReadButtons() override;
  int (*directions)(int row) = nullptr;
  int (*buttons)(int row) = nullptr;
  int row = 0;
};

struct NetVSYesNoPrompt {
  NetVSPromptBox box;
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::string title;
  int32_t kind = -1;
  int32_t phase = 0;  // 0 reset, 1 shown, 3 closed
  int32_t row = 0;
  int32_t shown[2] = {};
};

// Update's codes.
enum NetVSWindowCode : int {
  kNetVSNothing = 0,
  kNetVSNoticeRunning = 1,
  kNetVSDirectPromptYes = 2,
  kNetVSNoticeOver = 3,
  kNetVSQuitPromptYes = 4,
  kNetVSWaitCounting = 5,
  kNetVSWaitOver = 6,
};

class NetVSMessageWindowsImpl final : public NetVSMessageWindows {
 public:
  static constexpr int kLayer = 1024;
  static constexpr int32_t kNoticeHoldFrames = 120;
  static constexpr int32_t kWaitFrames = 90;

  NetVSMessageWindowsImpl();
  ~NetVSMessageWindowsImpl() override;

  // ---- The scenes' interface ----
  void Reset() override;
  // True in a network match (the windows do nothing outside one).
  bool IsActive() override;
  int Update() override;
  void OpenPrompt(int row, int kind) override { ShowPlayerPrompt(kind, row); }
  // The row's prompt is shown (the windows in the prompt state, the prompt neither reset nor closed).
  bool IsPromptOpen(int row) override;
  void ClosePrompt(int row) override;
  void ShowConnectionWait() override;
  // The wait message closes and its fade goes; the notice that follows dims the screen itself.
  void CloseConnectionWait() override;
  // The scenes' notice: it takes the input of its first frame and dims the screen.
  void ShowMatchNotice(int reason, int outcome) override { ShowMatchNotice(reason, outcome, 1, 1); }
  void LoadKillInfo() override;
  void FreeKillInfo() override { words_.reset(); }
  // Word `id` of the list, loading it first when needed; "" when it cannot be loaded or lacks the id.
  std::string Word(int id);
  void Draw() override { Draw(kLayer); }

  void ShowPlayerPrompt(int kind, int row);
  void ShowMatchNotice(int reason, int outcome, int takesInput, int mode);
  void Draw(int layer);
  // The elapsed time after `prefix`: hours:minutes'seconds, two digits each, at most 99:59'59.
  std::string FormatElapsedTime(const std::string& prefix) const;
  // The local row: 0 or 1, or -1 when the local player has no row (a spectator, no session).
  int LocalRow() const;

  // ---- State ----
  int32_t state = 0;  // 0 idle, 1 prompt, 2 wait, 3 notice, 4 notice over, 5 fading, 6 quit answered
  int32_t localAnswered = 0;
  int32_t noticeReason = 0, noticeOutcome = 0;
  int32_t noticeResult = 0;
  int32_t showElapsed = 1;
  NetVSYesNoPrompt prompts[2];
  CMenuManageMessageSubInfo notice;
  CMenuManageMessage message;
  int32_t waitFrames = 0;
  int32_t fadeAfterNotice = 0;
  NetVSScreenFade noticeFade, waitFade;
  uint32_t elapsedSeconds = 0;
  int32_t noticeHold = 0;
  int32_t noticeTakesInput = 0;
  int32_t noticeButtonPending = 0;

  // Marks the menus' input as taken for this frame; the menus have no such flag yet, so the
  // default does nothing.
  void (*markInputTaken)() = nullptr;
  // Where the local row comes from; the defaults read the direct connection and the battle role.
  int (*directMatch)() = nullptr;
  int (*directOwnSide)() = nullptr;
  int (*battleRole)() = nullptr;

 private:
  void RunBoxes();
  void TakeInput();
  std::unique_ptr<CNetVSKillInfoTextInfo> words_;
};

// Gives character select and the winner demo their message windows (one object each, made on
// first use) and the close handlers of the match kind. Installed once at start-up.
void InstallNetMatchWindows();

// A scene's close handler for every kind of network match. In a direct match (direct mode 1 with
// its session) it is the direct connection's handler; in a match on the platform there is no
// direct connection: a request starts nothing and touches no socket (false), and a poll is done.
class NetMatchSessionClose : public CKillGameSessionCloseEx {
 public:
  explicit NetMatchSessionClose(CKillGameSessionClose& direct) : direct_(direct) {}
  void Reset() override;
  bool RequestClose() override;
  void Step() override;
  int PollClose() override;
  void OnClosed() override;
  // Direct mode 1 with a running direct session.
  static bool DirectMatch();

 private:
  CKillGameSessionClose& direct_;
};
