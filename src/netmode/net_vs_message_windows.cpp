// The net-match message windows and the scenes' close handlers (see net_vs_message_windows.h).
#include "netmode/net_vs_message_windows.h"

#include <algorithm>

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "app/save_data.h"
#include "directnet/direct_close.h"
#include "directnet/direct_net_set.h"
#include "directnet/direct_net_state.h"
#include "scene/chara_select.h"
#include "scene/winner_demo.h"

namespace net_vs_message_windows {
namespace {

// Word ids of the kill-info list.
enum Word : int {
  kWordPromptTitle = 0,
  kWordNoticeTitle = 1,
  kWordElapsedPrefix = 2,
  kWordWaitMessage = 7,
  kWordWaitBlink = 8,
};

// Maps a notice outcome to its word id in the kill-info list; outcome 1 and any unlisted value
// share word 4.
int OutcomeWord(int outcome) {
  switch (outcome) {
    case 0:
      return 3;
    case 2:
      return 5;
    case 3:
      return 6;
    default:
      return 4;
  }
}

// Maps a notice reason to its word id; reason 1 and any unlisted value share word 10.
int ReasonWord(int reason) {
  switch (reason) {
    case 0:
      return 9;
    case 2:
      return 12;
    case 3:
      return 13;
    case 4:
      return 11;
    default:
      return 10;
  }
}

// The question of a prompt of kind 0, 1 and 2.
int QuestionWord(int kind) { return kind == 0 ? 14 : kind == 1 ? 17 : kind == 2 ? 16 : -1; }

// These defaults are used whenever the matching hook is not set.
int DefaultDirectMatch() { return NetMatchSessionClose::DirectMatch() ? 1 : 0; }
int DefaultDirectOwnSide() { return net::DefaultDirectNetSet().Peer().OwnSide(); }
int DefaultBattleRole() { return GetNetSelectView().GetBattleRole(); }

void DrawFade(const NetVSScreenFade& fade, int layer) {
  if (fade.active == 0) return;
  // The alpha is clamped to 0-255 before packing, so an overshooting fade cannot spill into the
  // colour bits.
  const uint32_t a = static_cast<uint32_t>(std::clamp(fade.Alpha(), 0, 255));
  const uint32_t c = (a << 24) | (uint32_t{fade.red} << 16) | (uint32_t{fade.green} << 8) | fade.blue;
  DrawRect(nullptr, 0, 0, 640, 480, c, c, c, c, layer + 256);
}

void AppendTwoDigits(std::string& out, uint32_t value) {
  // Only the last two digits are kept: 7 gives "07" and 123 gives "23".
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace
}  // namespace net_vs_message_windows

namespace nvmw = net_vs_message_windows;

// ---- Word list ----

std::string CNetVSKillInfoTextInfo::GetPath() const {
  // Language 1 reads the English word list; any other value reads the Japanese one.
  return GetSelectLanguage() == 1 ? ".\\Information\\eng\\NetVSKillInfoWord.ini"
                                  : ".\\Information\\jpn\\NetVSKillInfoWord.ini";
}

// ---- Fades ----

void NetVSScreenFade::Start(int32_t span, int32_t frames) {
  active = 1;
  red = green = blue = 0;
  alphaStart = 0;
  // The fade always starts at alpha 0 and rises by span over the given frames.
  alphaSpan = span;
  total = frames;
  count = 0;
}

void NetVSScreenFade::Advance() {
  // The counter stops at the total, so Alpha() settles at the full span.
  if (active != 0 && count < total) ++count;
}

int32_t NetVSScreenFade::Alpha() const {
  // A zero total gives the full span at once. Otherwise, for example, span 168 over 16 frames at
  // count 8 gives 84.
  return (total > 0 ? count * alphaSpan / total : alphaSpan) + alphaStart;
}

// ---- Prompt boxes ----

int NetVSPromptBox::ReadDirection() {
  // A set hook reads that row's input in place of the base class's.
  return directions != nullptr ? directions(row) : CMenuManageYesNoMessageReturn::ReadDirection();
}

int NetVSPromptBox::ReadButtons() {
  return buttons != nullptr ? buttons(row) : CMenuManageYesNoMessageReturn::ReadButtons();
}

// ---- Windows ----

NetVSMessageWindowsImpl::NetVSMessageWindowsImpl() { NetVSMessageWindowsImpl::Reset(); }

NetVSMessageWindowsImpl::~NetVSMessageWindowsImpl() = default;

void NetVSMessageWindowsImpl::Reset() {
  state = 0;
  localAnswered = 0;
  showElapsed = 1;
  for (int i = 0; i < 2; ++i) {
    NetVSYesNoPrompt& p = prompts[i];
    // The row number is stored on both the prompt and its box, so the box's input hooks can read
    // by row.
    p.row = i;
    p.box.row = i;
    p.phase = 0;
    // Kind -1 marks a prompt that has never been shown.
    p.kind = -1;
    p.x = p.y = p.width = p.height = 0;
    p.shown[0] = p.shown[1] = 0;
    p.box.Clear();
  }
  elapsedSeconds = 0;
  fadeAfterNotice = 0;
  noticeFade = NetVSScreenFade{};
  waitFade = NetVSScreenFade{};
  notice.Clear();
  message.Clear();
  waitFrames = 0;
  noticeHold = 0;
  noticeTakesInput = 0;
  noticeButtonPending = 0;
}

bool NetVSMessageWindowsImpl::IsActive() { return g_NetworkMatch != 0; }

void NetVSMessageWindowsImpl::LoadKillInfo() {
  // The word list is created on first use and loaded again on every call.
  if (!words_) words_ = std::make_unique<CNetVSKillInfoTextInfo>();
  words_->Load();
}

std::string NetVSMessageWindowsImpl::Word(int id) {
  // A negative id, as QuestionWord gives for an unknown kind, yields an empty text without
  // touching the list.
  if (id < 0) return {};
  LoadKillInfo();
  std::string out;
  // A missing list or entry also yields an empty text.
  if (words_->List() == nullptr || !words_->List()->GetEntry(static_cast<size_t>(id), out)) return {};
  return out;
}

int NetVSMessageWindowsImpl::LocalRow() const {
  if ((directMatch ? directMatch() : nvmw::DefaultDirectMatch()) != 0) {
    // A direct match: the connection's own side (0 host, 1 client).
    const int side = directOwnSide ? directOwnSide() : nvmw::DefaultDirectOwnSide();
    return side == 0 ? 0 : 1;
  }
  // On the platform the local battler's side; a spectator or no session has no row.
  const int role = battleRole ? battleRole() : nvmw::DefaultBattleRole();
  // Role 1 maps to row 0, role 2 to row 1, and any other role to -1, which no prompt row matches.
  return role == 1 || role == 2 ? role - 1 : -1;
}

void NetVSMessageWindowsImpl::TakeInput() {
  if (markInputTaken != nullptr) markInputTaken();
}

void NetVSMessageWindowsImpl::ShowPlayerPrompt(int kind, int row) {
  if (row != 0 && row != 1) return;
  NetVSYesNoPrompt& p = prompts[row];
  // Both rows' prompts are set up. The remote row's box is locked against input here, and Draw
  // shows only the local one.
  const bool local = row == LocalRow();
  p.kind = kind;
  p.phase = 1;
  p.shown[0] = p.shown[1] = 1;
  p.title = Word(nvmw::kWordPromptTitle);
  p.box.Show(p.title, Word(nvmw::QuestionWord(kind)), "YES", "", "NO", "", 1, 1);
  p.height = p.box.TotalHeight();
  p.x = 0;
  p.width = 640;
  // The box is centred vertically: a height of 100 gives y = 190.
  p.y = (480 - p.height) / 2;
  // The mask selects which player's buttons the box reads, bit 0 for row 0 and bit 1 for row 1.
  p.box.players = 1u << row;
  p.box.inputLock = local ? 0 : 1;
  p.box.Open(1);
  state = 1;
  // Input is marked taken only when the local player's prompt opens.
  if (local) TakeInput();
}

bool NetVSMessageWindowsImpl::IsPromptOpen(int row) {
  if ((row != 0 && row != 1) || state != 1) return false;
  // Phases 0 (never shown) and 3 (finished) count as closed; a prompt is open only while state is
  // 1.
  return prompts[row].phase != 0 && prompts[row].phase != 3;
}

void NetVSMessageWindowsImpl::ClosePrompt(int row) {
  if (row != 0 && row != 1) return;
  NetVSYesNoPrompt& p = prompts[row];
  // A prompt that is not open is left as it is.
  if (p.phase != 0 && p.phase != 3) p.box.RequestClose();
}

void NetVSMessageWindowsImpl::ShowConnectionWait() {
  state = 2;
  waitFrames = 0;
  message.Reset();
  CMenuItemEx& blink = message.lines[1];
  blink.SetGlyphSize(22, 22);
  blink.SetTextsAndRender(Word(nvmw::kWordWaitBlink), "", 0);
  blink.BlinkOn(60);
  message.Show(Word(nvmw::kWordWaitMessage), 0);
  // The wait screen darkens from alpha 0 to 168 over 16 frames.
  waitFade.Start(168, 16);
}

void NetVSMessageWindowsImpl::CloseConnectionWait() {
  message.RequestClose();
  waitFade.active = 0;
  waitFrames = 0;
  // Only the wait state is cleared, so closing the wait during a notice leaves the notice running.
  if (state == 2) state = 0;
}

void NetVSMessageWindowsImpl::ShowMatchNotice(int reason, int outcome, int takesInput, int mode) {
  noticeOutcome = outcome;
  noticeReason = reason;
  state = 3;
  // The OK button appears only after the hold runs out; see Update's state 3.
  noticeHold = kNoticeHoldFrames;
  noticeTakesInput = takesInput;
  noticeButtonPending = 1;
  // Title, the reason, the outcome under it, then the elapsed time: one text line each (a
  // window line draws one line of text).
  notice.ShowWithSubInfo(Word(nvmw::kWordNoticeTitle), Word(nvmw::ReasonWord(reason)),
                         Word(nvmw::OutcomeWord(outcome)), "OK");
  if (showElapsed == 1) {
    CMenuItemEx& time = notice.lines[2];
    time.SetGlyphSize(20, 20);
    time.SetTextsAndRender(FormatElapsedTime(Word(nvmw::kWordElapsedPrefix)), "", 0);
    // After the elapsed line is added the window is laid out again and centred for its new height.
    notice.Layout(1);
    notice.box.height = notice.TotalHeight();
    notice.box.y = (480 - notice.box.height) / 2;
  }
  notice.Open(5);
  // Mode 0 drops the dimming behind the notice.
  if (mode == 0) notice.box.dimAlpha = 0;
}

std::string NetVSMessageWindowsImpl::FormatElapsedTime(const std::string& prefix) const {
  // Two digits of hours: past 99 hours the time stays at 99:59'59.
  constexpr uint32_t kMaxSeconds = 99u * 3600u + 59u * 60u + 59u;
  // The time is capped before it is split. For example, 3725 seconds gives "01:02'05".
  const uint32_t t = std::min(elapsedSeconds, kMaxSeconds);
  std::string out = prefix;
  nvmw::AppendTwoDigits(out, t / 3600);
  out += ':';
  nvmw::AppendTwoDigits(out, t / 60 % 60);
  out += '\'';
  nvmw::AppendTwoDigits(out, t % 60);
  return out;
}

void NetVSMessageWindowsImpl::RunBoxes() {
  for (NetVSYesNoPrompt& p : prompts) {
    p.box.Update();
    // A closed box is finished and its prompt marked phase 3, so IsPromptOpen and ClosePrompt
    // treat it as closed.
    if (p.box.state == CMenuManagerBase::kClosed) {
      p.box.Finish();
      p.phase = 3;
    }
  }
}

int NetVSMessageWindowsImpl::Update() {
  if (g_NetworkMatch == 0) return kNetVSNothing;
  switch (state) {
    case 1: {
      bool decided = false;
      int decidedKind = -1;
      const int local = LocalRow();
      for (NetVSYesNoPrompt& p : prompts) {
        p.box.Update();
        // The frame in which a choice was made: the box has just begun closing.
        if (p.box.state == CMenuManagerBase::kClosing && p.box.stateFrames == 0) {
          // Only a YES counts as a decision; any other choice just closes that box.
          if (p.box.result == 1) {  // "YES"
            if (p.row == local) localAnswered = 1;
            decided = true;
            decidedKind = p.kind;
          }
          if (p.phase != 0 && p.phase != 3) p.box.RequestClose();
        }
        if (p.box.state == CMenuManagerBase::kClosed) {
          p.box.Finish();
          p.phase = 3;
        }
      }
      // A YES closes both rows' prompts, including the other player's.
      if (decided) {
        for (NetVSYesNoPrompt& p : prompts)
          if (p.phase != 0 && p.phase != 3) p.box.RequestClose();
        // Kind 1 (quit) moves to state 6, which keeps reporting kNetVSQuitPromptYes; other kinds
        // report once and stay in state 1.
        if (decidedKind == 1) {
          state = 6;
          return kNetVSQuitPromptYes;
        }
        return kNetVSDirectPromptYes;
      }
      // Once both boxes are idle the prompt state ends.
      if (prompts[0].box.state == CMenuManagerBase::kIdle && prompts[1].box.state == CMenuManagerBase::kIdle)
        state = 0;
      return kNetVSNothing;
    }
    case 2:
      RunBoxes();
      message.Update();
      waitFade.Advance();
      // kNetVSWaitCounting is returned for kWaitFrames frames; after that every frame reports
      // kNetVSWaitOver until the wait is closed.
      if (waitFrames < kWaitFrames) {
        ++waitFrames;
        return kNetVSWaitCounting;
      }
      return kNetVSWaitOver;
    case 3:
      RunBoxes();
      message.Update();
      notice.Update();
      waitFade.Advance();
      if (noticeTakesInput == 1) {
        // Input is marked taken once, on the notice's first frame, when the caller asked for it.
        noticeTakesInput = 0;
        TakeInput();
      }
      if (noticeHold > 0) {
        --noticeHold;
        return kNetVSNoticeRunning;
      }
      // The OK button is shown and input taken once, on the first frame after the hold.
      if (noticeButtonPending == 1) {
        notice.ShowButton(1);
        noticeButtonPending = 0;
        TakeInput();
      }
      if (notice.state == CMenuManagerBase::kClosed) {
        // A notice closed with no result counts as 2, anything else as 1.
        noticeResult = notice.result == CMenuManagerBase::kResultNone ? 2 : 1;
        notice.Finish();
        if (fadeAfterNotice == 1) {
          state = 5;
          // When asked, the closed notice is followed by a fade to black over 30 frames before
          // kNetVSNoticeOver is reported.
          noticeFade.Start(255, 30);
          return kNetVSNoticeRunning;
        }
        state = 4;
        return kNetVSNoticeOver;
      }
      return kNetVSNoticeRunning;
    case 4:
      return kNetVSNoticeOver;
    case 5:
      if (noticeFade.active != 0 && noticeFade.count < noticeFade.total) {
        noticeFade.Advance();
        return kNetVSNoticeRunning;
      }
      return kNetVSNoticeOver;
    case 6:
      // The answered box keeps closing so that it is not left half drawn.
      RunBoxes();
      return kNetVSQuitPromptYes;
    default:
      return kNetVSNothing;
  }
}

void NetVSMessageWindowsImpl::Draw(int layer) {
  if (g_NetworkMatch == 0) return;
  const int local = LocalRow();
  // Only the local row's prompt is drawn; with no local row (role neither 1 nor 2) none is.
  if (local == 0 || local == 1) prompts[local].box.Draw(layer);
  // Each fade is drawn just before the window it darkens behind.
  nvmw::DrawFade(noticeFade, layer);
  notice.Draw(layer);
  message.Draw(layer);
  nvmw::DrawFade(waitFade, layer);
}

// ---- Close handlers ----

bool NetMatchSessionClose::DirectMatch() { return g_DirectNetMode == 1 && g_DirectNetSession == 1; }

void NetMatchSessionClose::Reset() {
  direct_.Reset();
  state = 0;
}

bool NetMatchSessionClose::RequestClose() {
  // Outside a direct match no close is started.
  if (!DirectMatch()) return false;
  const bool started = direct_.RequestClose();
  state = direct_.state;
  return started;
}

void NetMatchSessionClose::Step() {
  if (!DirectMatch()) return;
  direct_.Step();
  state = direct_.state;
}

// Outside a direct match the close counts as done at once (1).
int NetMatchSessionClose::PollClose() { return DirectMatch() ? direct_.PollClose() : 1; }

void NetMatchSessionClose::OnClosed() {
  if (DirectMatch()) direct_.OnClosed();
}

// ---- Installation ----

void InstallNetMatchWindows() {
  // Function-local statics give each scene one set of windows and close handlers that outlive the
  // call. Installing again hands out the same objects.
  static NetVSMessageWindowsImpl selectWindows;
  static NetVSMessageWindowsImpl winnerWindows;
  static NetMatchSessionClose selectClose(net::DefaultDirectSessionClose());
  static NetMatchSessionClose winnerClose(net::DefaultDirectSessionCloseEx());
  GetCharaSelectScene().SetMessageWindows(&selectWindows);
  GetCharaSelectScene().SetSessionClose(&selectClose);
  GetWinnerDemo().SetMessageWindows(&winnerWindows);
  GetWinnerDemo().SetSessionClose(&winnerClose);
}
