// The end-to-end run (see e2e_run.h).
#include "app/e2e_run.h"

#include <SDL.h>
#include <iconv.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "Dxtools/Dshowtool/Dshowtool.h"
#include "Replay/replay_controller.h"
#include "app/app_state.h"
#include "app/frame_pacer.h"
#include "app/input/input_manager.h"
#include "app/input/key_input_ring.h"
#include "app/input_script.h"
#include "app/lib_debug.h"
#include "app/net_match_report.h"
#include "app/pace_group.h"
#include "app/run_report.h"
#include "battle/battle_clock.h"
#include "battle/battle_records.h"
#include "battle/chara_loader.h"
#include "battle/round_flow.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"
#include "online/session_server.h"
#include "platform/audio/sound_mixer.h"
#include "platform/clock.h"
#include "platform/input/fake_input_backend.h"
#include "platform/input/sdl_input_backend.h"
#include "platform/online/online_context.h"
#include "platform/window_events.h"
#include "scene/main_menu.h"
#include "scene/online_mode_manager.h"
#include "scene/scene_battle.h"
#include "scene/scene_frame.h"

namespace vt::e2e {
namespace {

// The frame clock: time is the count of logic frames begun, 1/60 s each. Counts run at 60 MHz so
// that one frame is a whole number of counts and the frame wait's elapsed time is exactly 1/60 s.
// Sleeping and yielding give up the processor but move no time. Other threads read it too: the
// frame is an atomic.
class FrameClock : public platform::Clock {
 public:
  static constexpr uint64_t kCountsPerFrame = 1000000;
  void SetFrame(uint64_t frame) { frame_.store(frame, std::memory_order_release); }
  uint64_t frame() const { return frame_.load(std::memory_order_acquire); }
  uint64_t Counter() override { return frame() * kCountsPerFrame; }
  uint64_t CounterFrequency() override { return 60 * kCountsPerFrame; }
  uint32_t Milliseconds() override { return static_cast<uint32_t>(frame() * 1000 / 60); }
  void SleepMs(uint32_t) override { sched_yield(); }
  void Yield() override { sched_yield(); }
  platform::LocalTime LocalNow() override {
    std::tm t{};
    t.tm_year = kFrameClockYear - 1900;
    t.tm_mon = kFrameClockMonth - 1;
    t.tm_mday = kFrameClockDay;
    t.tm_hour = kFrameClockHour;
    const uint64_t ms = frame() * 1000 / 60;
    const time_t secs = timegm(&t) + static_cast<time_t>(ms / 1000);
    std::tm out{};
    gmtime_r(&secs, &out);
    return {out.tm_year + 1900,         out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec,
            static_cast<int>(ms % 1000)};
  }

 private:
  std::atomic<uint64_t> frame_{0};
};

// A ping round times the answers of another game, which keeps to the frame rate while it is in
// a room: against unpaced frames of a millisecond each, every wall-clock millisecond of the round
// trip would count as a whole frame of the frame clock, and a loopback room would read as a weak
// connection. Frames are held to the rate while pings are out, as in a session.
bool PingsInFlight() {
  if (vt::online::CurrentContext() == nullptr) return false;
  auto* server = dynamic_cast<GAMESTEAM_CNetworkServer*>(GetContextNetworkServer());
  return server != nullptr && server->QoS().Measuring();
}

// Frames keep a schedule of one period each rather than waiting a period after the last one:
// a late wake-up or a frame that waited for its peer's input is made up by the frames after it,
// so that two games keep one rate on average and neither drifts behind the other. A game more
// than a few frames behind (a long stall) starts its schedule again from now.
void HoldFrameWhileOnline() {
  using Steady = std::chrono::steady_clock;
  constexpr auto kFramePeriod = std::chrono::microseconds(16667);
  constexpr int kMostFramesMadeUp = 4;
  static Steady::time_point deadline{};
  const Steady::time_point now = Steady::now();
  const NetCtrl* ctrl = vt::online::CurrentContext() != nullptr ? GetNetCtrl() : nullptr;
  if ((ctrl == nullptr || ctrl->IsInSession() == 0) && !PingsInFlight()) {
    deadline = now;
    // The online mode outside a session waits on the service in wall time while its waits count
    // frames: such a frame lasts at least a millisecond, so that a 3,000-frame wait is 3 s or more.
    if (GetOnlineModeManager().IsActive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  deadline += kFramePeriod;
  if (now - deadline > kMostFramesMadeUp * kFramePeriod)
    deadline = now;
  else if (now < deadline)
    std::this_thread::sleep_until(deadline);
}

// One frame of sound at the device rate (44100 / 60).
constexpr uint32_t kSamplesPerFrame = 735;

struct FrameTime {
  std::unique_ptr<FrameClock> clock;
  std::shared_ptr<audio::NullSoundDevice> sound;
  uint64_t frames = 0;  // logic frames begun; frame k runs at k / 60 s
};
FrameTime g_frameTime;

// The script's devices: the fake pads and keyboard it sets frame by frame, and beside them the
// window's own keyboard, so that keys the script sends through the window system's event queue
// (`tap`) reach the game the way a player's do.
class ScriptInputBackend : public platform::InputBackend {
 public:
  explicit ScriptInputBackend(std::unique_ptr<platform::FakeInputBackend> fake) : fake_(std::move(fake)) {}
  bool Open() override {
    if (g_MainWindow != nullptr && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
      window_ = std::make_unique<platform::SdlInputBackend>(g_MainWindow, ::TypeCharacter);
      if (!window_->Open()) window_.reset();
    }
    return fake_->Open();
  }
  void Close() override {
    if (window_) window_->Close();
    window_.reset();
    fake_->Close();
  }
  const std::vector<platform::PadInfo>& Pads() const override { return fake_->Pads(); }
  void BeginFrame() override {
    if (window_) window_->BeginFrame();
    fake_->BeginFrame();
  }
  bool ReadJoystick(int index, platform::JoystickState& out) override {
    return fake_->ReadJoystick(index, out);
  }
  bool Reacquire(int index) override { return fake_->Reacquire(index); }
  bool ReadController(int index, platform::ControllerState& out) override {
    return fake_->ReadController(index, out);
  }
  bool ReadKeyboard(std::array<uint8_t, 256>& out) override {
    const bool scripted = fake_->ReadKeyboard(out);
    if (!scripted) out.fill(0);
    std::array<uint8_t, 256> keys{};
    const bool window = window_ && window_->ReadKeyboard(keys);
    if (window)
      for (size_t k = 0; k < out.size(); ++k) out[k] |= keys[k];
    return scripted || window;
  }
  bool ReadMouse(platform::MouseState& out) override { return fake_->ReadMouse(out); }
  platform::FakeInputBackend* fake() { return fake_.get(); }

 private:
  std::unique_ptr<platform::FakeInputBackend> fake_;
  std::unique_ptr<platform::SdlInputBackend> window_;
};

// A script's taps go through SDL's event queue, which the window thread empties; a marker event
// after them tells the frame that every one of them has been handled.
constexpr Sint32 kTapsHandledCode = 0x56540001;
struct TapMarker {
  std::mutex mutex;
  std::condition_variable handled;
  uint64_t sent = 0, seen = 0;
};
TapMarker g_tapMarker;

// The window thread's handler: counts the markers that have come through.
void NoteTapMarker(const SDL_Event& e) {
  if (e.type != SDL_USEREVENT || e.user.code != kTapsHandledCode) return;
  std::lock_guard<std::mutex> lock(g_tapMarker.mutex);
  ++g_tapMarker.seen;
  g_tapMarker.handled.notify_all();
}

void PushKey(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = g_MainWindow != nullptr ? SDL_GetWindowID(g_MainWindow) : 0;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  SDL_PushEvent(&e);
}

// The text event a key press brings: one character.
void PushText(char ch) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = g_MainWindow != nullptr ? SDL_GetWindowID(g_MainWindow) : 0;
  e.text.text[0] = ch;
  SDL_PushEvent(&e);
}

// Returns once the window thread has handled every event pushed before: a marker event after
// them tells.
void WaitForWindowThread() {
  SDL_Event marker{};
  marker.type = SDL_USEREVENT;
  marker.user.code = kTapsHandledCode;
  std::unique_lock<std::mutex> lock(g_tapMarker.mutex);
  const uint64_t mine = ++g_tapMarker.sent;
  SDL_PushEvent(&marker);
  platform::WakeWindowThread();  // a headless pump waits for work, not for events
  // The window thread empties the queue within milliseconds; the bound is a give-up limit.
  if (!g_tapMarker.handled.wait_for(lock, std::chrono::seconds(30), [&] { return g_tapMarker.seen >= mine; }))
    DebugPrint("e2e: the window thread did not take the script's key taps\n");
}

// The script's view of the game: keys and pads on the fake device, the scene and the judge.
class GameWorld : public ScriptWorld {
 public:
  explicit GameWorld(platform::FakeInputBackend* input) : input_(input) {}
  void SetInput(const ScriptInput& in, bool down) override {
    if (in.key) {
      input_->SetKey(in.scanCode, down);
      return;
    }
    platform::JoystickState& j = input_->pad(in.pad).joystick;
    if (in.button >= 0) {
      j.button[static_cast<size_t>(in.button)] = down ? 0x80 : 0;
      return;
    }
    uint8_t direction = in.direction;
    if (direction == ScriptInput::kForward) {
      // The online match's second battler stands on the right and faces left.
      const NetCtrl* ctrl = vt::online::CurrentContext() != nullptr ? GetNetCtrl() : nullptr;
      direction = ctrl != nullptr && ctrl->GetBattleRole() == NETCTRL_BTLROLE_BATTLER_2P ? 4 : 6;
    }
    // Hat angles in hundredths of a degree, clockwise from up.
    const uint32_t angle = direction == 8 ? 0 : direction == 6 ? 9000 : direction == 2 ? 18000 : 27000;
    if (down)
      j.hat[0] = angle;
    else if (j.hat[0] == angle)
      j.hat[0] = platform::kHatCentred;
  }
  int SceneId() override { return g_SceneId; }
  int SceneEnter() override { return g_SceneEnter; }
  int NetMessageId() override { return GetSteamNetworkManager().messageId; }
  // A match decided: the judge has finished and the battle does not go on to another round.
  bool BattleJudged() override;
  int RoundsJudged() override;
  void StoreScene(int id) override { ChangeScene(id); }
  // The way the keyboard's text events take: the ring the text fields read.
  void TypeCharacter(char ch) override { ::TypeCharacter(ch); }
  void TapWindowKey(const ScriptInput& in, int presses) override {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    const auto code = static_cast<SDL_Scancode>(platform::SdlFromScanCode(in.scanCode));
    for (int i = 0; i < presses; ++i) {
      PushKey(code, true);
      PushKey(code, false);
    }
    WaitForWindowThread();
  }
  void TapWindowText(const std::string& text) override {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    for (char ch : text) {
      // The key that types the character without Shift (a digit, a small letter, a blank), as
      // the keyboard map has it; other characters come as their text alone.
      const SDL_Scancode code = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(ch));
      if (code != SDL_SCANCODE_UNKNOWN) PushKey(code, true);
      PushText(ch);
      if (code != SDL_SCANCODE_UNKNOWN) PushKey(code, false);
    }
    WaitForWindowThread();
  }
  void SetFrameRate(int rate) override;

 private:
  platform::FakeInputBackend* input_;
};

struct Run {
  std::unique_ptr<InputScriptRunner> runner;
  std::unique_ptr<GameWorld> world;
  std::string replayFile;
  bool replayRefused = false;
  uint32_t frame = 0;
  int lastScene = -1;
  int lastEnter = -1;
  int sceneAtStart = -1;
  bool timedOut = false;
  bool matchJudged = false;  // the running match has been decided
  int roundsJudged = 0;      // its rounds judged so far
  int64_t replayRound = -1;  // the replay round started in this battle scene entry (-1 none yet)
  std::thread::id logicThread;
  std::mutex lines;  // the logic thread's log lines of the frame, read at its end
  std::vector<std::string> pending;
  int tapHandler = 0;     // the window-thread handler of the taps' marker
  size_t markedStep = 0;  // the script step last marked in the trace
  // A script's frame rate (`pace`): the frame period, 0 none, and when the next frame may begin.
  std::chrono::microseconds framePeriod{0};
  std::chrono::steady_clock::time_point nextFrameAt{};
};
std::unique_ptr<Run> g_run;

void GameWorld::SetFrameRate(int rate) {
  if (g_run == nullptr) return;
  g_run->framePeriod = std::chrono::microseconds(rate > 0 ? 1000000 / rate : 0);
  g_run->nextFrameAt = std::chrono::steady_clock::now() + g_run->framePeriod;
}

// A script's slow frames: this one begins a period after the last one.
void HoldScriptFrameRate(Run& r) {
  if (r.framePeriod.count() == 0) return;
  std::this_thread::sleep_until(r.nextFrameAt);
  r.nextFrameAt = std::max(r.nextFrameAt, std::chrono::steady_clock::now() - r.framePeriod) + r.framePeriod;
}

bool GameWorld::BattleJudged() { return g_run != nullptr && g_run->matchJudged; }
int GameWorld::RoundsJudged() { return g_run != nullptr ? g_run->roundsJudged : 0; }

// Log lines of the logic thread only: other threads' lines arrive at frames set by thread speed.
void ObserveLog(const char* text) {
  Run* r = g_run.get();
  if (r == nullptr || std::this_thread::get_id() != r->logicThread) return;
  std::string_view t(text);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  // The start-up figure is wall time, different on every run: the report keeps the line only.
  constexpr std::string_view kFirstFrame = "# First frame presented";
  if (t.starts_with(kFirstFrame)) t = kFirstFrame;
  std::lock_guard<std::mutex> lock(r->lines);
  r->pending.emplace_back(t);
}

// A side's round marks: the kind of each mark won so far (0 knock-out, 1 special, 2 time over).
std::string MarksText(int side) {
  const BattleStateBlock::Run m = RoundMarks(side);
  const int count = std::clamp<int32_t>(m[0], 0, 10);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += std::to_string(m[2 + i] % 100);
  }
  return out;
}

// The battle's part of the frame end: its frame line while it ran unpaused, with the round's
// opening hold (`lock` leaves 2 on the frame the fight call releases the fighters). A new match
// begins with the battle scene entered from another scene.
void ReportBattle(Run& r) {
  // A round change re-enters the scene (enter 1): the next round's start is still to come.
  if (g_SceneId != SCENE_BATTLE || g_SceneEnter != 0) r.replayRound = -1;
  if (g_SceneId != SCENE_BATTLE) return;
  if (r.lastScene != SCENE_BATTLE) {
    r.matchJudged = false;
    r.roundsJudged = 0;
  }
  // While the VS screen's loader still owns the records nothing of the battle is read.
  if (GetCharaDataLoader().HasThread() != 0) return;
  if (r.sceneAtStart != SCENE_BATTLE || g_Paused != 0) return;
  std::vector<ReportField> fields = {
      ReportField::Num("round", g_RoundCounter),       ReportField::Num("battle_frame", g_BattleFrame),
      ReportField::Hex("state", BattleStateHash()),    ReportField::Hex("replay", ReplayStateHash()),
      ReportField::Num("replay_round", r.replayRound), ReportField::Num("lock", g_CommandLock)};
  // A net match writes the frames its input exchange advanced, and only those, with the battle's
  // state as every member of the room has it.
  if (NetMatchBattleFrame net; TakeNetMatchBattleFrame(&net)) {
    if (!net.advanced) return;
    fields.push_back(ReportField::Num("net_battle", net.battle));
    fields.push_back(ReportField::Num("net_frame", net.frame));
    fields.push_back(ReportField::Hex("net_hash", BattleStateHashWithout(kHashViewer)));
  }
  Report("battle", std::move(fields));
}

// The trace gets a line for each frame on which the script moved to a later step: a test that
// waits on the game tells a script that goes on from one stuck in a wait by them (the frames and
// the processor time go on either way). The trace alone: the report's readers and the script's
// own log waits never see them.
void MarkScriptStep(Run& r) {
  const size_t step = r.runner->stepAt();
  if (step == r.markedStep) return;
  r.markedStep = step;
  vt::TracePrint("e2e: script step %zu, line %d\n", step, r.runner->stepLine());
}

// The playback a replay select would start with the chosen file. False when it was refused.
bool StartPlayback(Run& r) {
  // A player reaches the replay select through the main menu, whose reset loads the character
  // list the header is checked against and clears what a last match left.
  ResetForMainMenu(1);
  CReplayFile& file = g_ReplayController.file;
  file.errorText.clear();
  if (file.Load(r.replayFile) != 0 && StartReplayPlayback() != 0) return true;
  Report("replay",
         {ReportField::Text("file", ReportPath(r.replayFile)),
          ReportField::Text("error", file.errorText.empty() ? "cannot be played" : file.errorText)});
  return false;
}

}  // namespace

void UseFrameClock() {
  if (g_frameTime.clock) return;
  g_frameTime.clock = std::make_unique<FrameClock>();
  platform::SetClock(g_frameTime.clock.get());
  FrameClock* clock = g_frameTime.clock.get();
  SetMovieClock([clock] { return static_cast<int64_t>(clock->frame() * 1000000000ull / 60); });
  g_frameTime.sound = std::make_shared<audio::NullSoundDevice>();
  audio::SetSoundDeviceOverride(g_frameTime.sound);
  g_FramePacingOff = true;
  // The VS screen's loader and the select's previews end their waits on frames the game's
  // logic fixes.
  g_FrameClockWaits = true;
}

bool FrameClockInUse() { return g_frameTime.clock != nullptr; }

bool StartEndToEndRun(const EndToEndOptions& options, std::string* error) {
  g_run.reset();
  auto run = std::make_unique<Run>();
  if (!options.scriptFile.empty()) {
    std::ifstream in(options.scriptFile, std::ios::binary);
    if (!in) {
      *error = options.scriptFile + ": cannot be read";
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    ParsedScript parsed = ParseInputScript(text.str());
    if (!parsed.error.empty()) {
      *error = options.scriptFile + ": " + parsed.error;
      return false;
    }
    auto fake = std::make_unique<platform::FakeInputBackend>();
    fake->AddPad("Script pad 1", false);
    fake->AddPad("Script pad 2", false);
    auto input = std::make_unique<ScriptInputBackend>(std::move(fake));
    run->world = std::make_unique<GameWorld>(input->fake());
    run->runner = std::make_unique<InputScriptRunner>(std::move(parsed.steps));
    g_InputManager.SetBackend(std::move(input));
    run->tapHandler = platform::AddEventHandler(NoteTapMarker);
  }
  if (!options.reportFile.empty() && !OpenRunReport(options.reportFile)) {
    *error = options.reportFile + ": cannot be written";
    return false;
  }
  if (!options.paceGroup.empty()) {
    if (!options.unpaced) {
      *error = "--pace-group is for --unpaced runs";
      return false;
    }
    // A game joins as it starts: while it boots, the others wait for its first frames.
    if (!JoinPaceGroup(options.paceGroup, error)) return false;
  }
  if (options.unpaced) UseFrameClock();
  run->replayFile = options.replayFile;
  g_run = std::move(run);
  SetDebugObserver(ObserveLog);
  return true;
}

int EndToEndFrameStart() {
  Run* r = g_run.get();
  if (g_frameTime.clock) {
    // A game of a pace group begins no frame far ahead of the slowest member.
    PaceGroupFrame();
    // While the game is in an online session its peers count time in frames as it does: a frame
    // lasts at least one frame period of wall time, so that two games run at one rate.
    HoldFrameWhileOnline();
    // Time moves to this frame; the null device mixes one frame of sound.
    g_frameTime.clock->SetFrame(g_frameTime.frames++);
    g_frameTime.sound->Advance(kSamplesPerFrame);
  }
  if (r == nullptr) return 1;
  if (r->frame == 0) r->logicThread = std::this_thread::get_id();
  SetRunReportFrame(r->frame);
  if (r->frame == 0 && !r->replayFile.empty() && !StartPlayback(*r)) {
    r->replayRefused = true;
    return 0;
  }
  r->sceneAtStart = g_SceneId;
  HoldScriptFrameRate(*r);
  if (r->runner == nullptr) return 1;
  const ScriptState state = r->runner->BeginFrame(*r->world);
  MarkScriptStep(*r);
  switch (state) {
    case ScriptState::kQuit:
      return 0;
    case ScriptState::kTimedOut:
      if (!r->timedOut) Report("script", {ReportField::Text("failure", r->runner->failure())});
      r->timedOut = true;
      return 0;
    default:
      return 1;
  }
}

void EndToEndFrameEnd() {
  Run* r = g_run.get();
  if (r == nullptr) return;
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(r->lines);
    lines.swap(r->pending);
  }
  for (const std::string& l : lines) {
    Report("message", {ReportField::Text("text", l)});
    if (r->runner) r->runner->NoteMessage(l);
  }
  ReportBattle(*r);
  if (g_SceneId != r->lastScene || g_SceneEnter != r->lastEnter) {
    r->lastScene = g_SceneId;
    r->lastEnter = g_SceneEnter;
    Report("scene", {ReportField::Num("id", g_SceneId), ReportField::Num("enter", g_SceneEnter)});
  }
  ++r->frame;
  // The last frame: the shutdown that follows must not hold the group's other games back.
  if ((g_AppRunState != nullptr && g_AppRunState->quitRequested != 0) ||
      g_QuitRequested.load(std::memory_order_acquire))
    LeavePaceGroup();
}

int FinishEndToEndRun(int exitCode) {
  Run* r = g_run.get();
  if (r == nullptr) {
    StopEndToEndRun();
    return exitCode;
  }
  const int code = r->replayRefused ? 2 : r->timedOut ? 3 : exitCode;
  SetRunReportFrame(r->frame);
  Report("exit", {ReportField::Num("code", code)});
  StopEndToEndRun();
  return code;
}

void StopEndToEndRun() {
  LeavePaceGroup();
  SetDebugObserver(nullptr);
  CloseRunReport();
  if (g_run != nullptr && g_run->tapHandler != 0) platform::RemoveEventHandler(g_run->tapHandler);
  g_run.reset();
  if (g_frameTime.clock) {
    g_FrameClockWaits = false;
    g_FramePacingOff = false;
    SetMovieClock({});
    audio::SetSoundDeviceOverride(nullptr);
    platform::SetClock(nullptr);
    g_frameTime = FrameTime{};
  }
}

void ReportBoxText(std::string_view text) {
  Run* r = g_run.get();
  if (r == nullptr || std::this_thread::get_id() != r->logicThread) return;
  const std::string utf8 = SjisToUtf8(text);
  Report("message", {ReportField::Text("box", utf8)});
  if (r->runner) r->runner->NoteMessage(utf8);
}

void ReportJudgement() {
  Run* r = g_run.get();
  if (r == nullptr) return;
  Report("round", {ReportField::Num("round", g_RoundCounter), ReportField::Num("winner", g_RoundWinner),
                   ReportField::Num("kind", g_RoundResultKind), ReportField::Num("outcome", g_RoundRestart)});
  ++r->roundsJudged;
  if (g_RoundRestart == 255) return;
  Report("match", {ReportField::Num("winner", g_MatchWinnerSide), ReportField::Text("marks0", MarksText(0)),
                   ReportField::Text("marks1", MarksText(1)), ReportField::Num("route", GetMatchEndRoute())});
  r->matchJudged = true;
}

void ReportReplaySave(std::string_view file, bool saved) {
  Report("replay_save",
         {ReportField::Text("file", ReportPath(file)), ReportField::Num("saved", saved ? 1 : 0)});
}

void ReportReplayRoundStart(uint32_t roundIndex) {
  if (g_run == nullptr) return;
  g_run->replayRound = roundIndex;
  Report("replay_round", {ReportField::Num("round", roundIndex)});
}

void ReportReplayDivergence(uint32_t round, uint32_t frame) {
  Report("divergence", {ReportField::Num("round", round), ReportField::Num("frame", frame)});
}

std::string ReportPath(std::string_view gamePath) {
  std::string out(gamePath);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (out.rfind("./", 0) == 0) out.erase(0, 2);
  return out;
}

std::string SjisToUtf8(std::string_view text) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string in(text);
  char* src = in.data();
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte (or a cut-off pair) that has no character: U+FFFD, and on past it.
      out += "\xEF\xBF\xBD";
      ++src;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace vt::e2e
