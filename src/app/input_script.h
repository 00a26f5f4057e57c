// The input script of end-to-end runs: a line-based list of steps that drives the keyboard and
// two pads frame by frame (press, hold or release a key or pad input, let frames pass) and waits
// for the game (a scene id and enter value, a log line, a yes/no or OK box text, a judged
// battle), each wait within a frame limit; `quit` takes the automatic-quit path. A bad line is
// refused with its line number before the run starts.
//
//   # a comment
//   press key:Return 2        down for 2 frames (default 2), then up (SDL key names; a blank
//                             in a name is written '_', as in key:Keypad_7)
//   hold pad1:b0              down until released
//   release pad1:b0
//   press pad2:left 10        pad directions: up, down, left, right
//   hold pad1:forward         towards the opponent: right, or left for the online match's
//                             second battler (its side is known only once the room seats it)
//   frames 120
//   tap key:Tab 2             2 presses (default 1) of the key, each down and up, sent through
//                             the window system's event queue before this frame reads its
//                             input: taps shorter than a frame, as a player's on a slow machine
//                             (they reach the game only while its window has the keyboard focus)
//   tap text:12 ab            the rest of the line typed at once, through the same queue before
//                             this frame reads its input: each character's key press (where a
//                             key types it without Shift), its text event and the key's release,
//                             as a player's typing faster than the frames (at most 100)
//   pace 5                    from here on each frame lasts at least 1/5 s (0: no longer held)
//   type VT ROOM 1            the rest of the line typed as the keyboard types text, one
//                             character a frame, into the text fields' character ring
//                             (printable ASCII; blanks inside the text are kept)
//   wait scene 600 25         scene 25 (any enter value) within 600 frames
//   wait scene 600 1 1        scene 1 with enter 1
//   wait scene 6000 100 tap pad1:b0 40
//                             scene 100, tapping the pad's button every 40 frames meanwhile
//   wait log 300 First frame  a log line containing the rest of the line
//   wait box 300 Quit the game?
//   wait judged 20000
//   wait round 9000 1 tap pad1:b2 10
//                             one round of the running battle judged, tapping meanwhile (the
//                             tap is optional, as on a scene wait)
//   wait netmsg 600 15        the online mode's message window showing message 15
//   wait netmsg 600 27 28     ... message 27 or 28
//   scene 50                  the scene id stored with enter 1, as the tests store it (for a
//                             scene no menu leads to)
//   repeat 165                the steps up to the matching "end" 165 times (blocks nest;
//   ...                       0 drops them)
//   end
//   quit
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::e2e {

// What a press, hold or release acts on: a key by its game scan code, or a pad's button
// (0..15) or direction (a numeric-keypad digit 8, 2, 4 or 6, or kForward).
struct ScriptInput {
  // Right or left, by the side the local player fights on when the input is set.
  static constexpr uint8_t kForward = 5;
  bool key = false;
  uint8_t scanCode = 0;
  int pad = 0;      // 0 or 1
  int button = -1;  // -1: a direction
  uint8_t direction = 0;
  bool operator==(const ScriptInput&) const = default;
};

enum class ScriptOp {
  kPress,
  kHold,
  kRelease,
  kFrames,
  kWaitScene,
  kWaitLog,
  kWaitBox,
  kWaitJudged,
  kWaitRound,
  kWaitNetMessage,
  kQuit,
  kScene,
  kType,
  kTap,
  kPace
};

struct ScriptStep {
  ScriptOp op = ScriptOp::kFrames;
  int line = 0;
  ScriptInput input;
  int frames = 0;     // press length, frames to pass, or a wait's limit
  int scene = -1;     // a scene id, the message id of a netmsg wait, or a round wait's count
  int enter = -1;     // -1: any
  std::string text;   // a wait's log or box text, or the text to type
  int tapPeriod = 0;  // a scene wait that taps `input` (2 frames down) every tapPeriod frames
};

struct ParsedScript {
  std::vector<ScriptStep> steps;
  std::string error;  // empty when the whole script parsed; else "line N: what is wrong"
};

// The most steps a script may give once its repeats are written out.
inline constexpr size_t kMaxScriptSteps = 1000000;

// Parses a whole script, repeats written out; on the first bad line (or a repeat without its end,
// an end without its repeat, or more steps than the bound) the steps are dropped and `error`
// names the line.
ParsedScript ParseInputScript(std::string_view text);

// What the runner drives and reads. The game's side sets keys and pads on the fake input device
// and answers the waits from its state.
class ScriptWorld {
 public:
  virtual ~ScriptWorld() = default;
  virtual void SetInput(const ScriptInput& input, bool down) = 0;
  virtual int SceneId() = 0;
  virtual int SceneEnter() = 0;
  virtual bool BattleJudged() = 0;
  // The rounds judged in the battle running (0 outside a battle).
  virtual int RoundsJudged() { return 0; }
  virtual void StoreScene(int id) = 0;
  // One character typed on the keyboard (what the keyboard's text events deliver).
  virtual void TypeCharacter(char) {}
  // The id of the message the online mode's window shows (0 none).
  virtual int NetMessageId() { return 0; }
  // `presses` presses of a key sent as the window system sends them, handled before the frame
  // reads its input.
  virtual void TapWindowKey(const ScriptInput&, int /*presses*/) {}
  // A text typed at once as the window system sends a player's typing (each character's key
  // press, text and release), handled before the frame reads its input.
  virtual void TapWindowText(const std::string& /*text*/) {}
  // Each frame from the next on lasts at least 1/rate s; 0 frees them.
  virtual void SetFrameRate(int /*rate*/) {}
};

enum class ScriptState { kRunning, kFinished, kQuit, kTimedOut };

class InputScriptRunner {
 public:
  explicit InputScriptRunner(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

  // Runs the steps due this frame, before the frame reads its input. kQuit asks the frame to
  // quit; kTimedOut ends the run, with `failure()` naming the wait.
  ScriptState BeginFrame(ScriptWorld& world);
  // A log line or box text seen during the frame (what the waits for texts look at).
  void NoteMessage(std::string_view text);
  const std::string& failure() const { return failure_; }
  // The step the script is at (the count of steps done), and its line (0 past the last).
  size_t stepAt() const { return next_; }
  int stepLine() const { return next_ < steps_.size() ? steps_[next_].line : 0; }
  ScriptState state() const { return state_; }

 private:
  ScriptState RunSteps(ScriptWorld& world);
  // Whether the wait `s` is met; when it is, `keepFrom` is where the lines a wait right after it
  // may see begin in messages_.
  bool WaitMet(const ScriptStep& s, ScriptWorld& world, size_t& keepFrom) const;

  std::vector<ScriptStep> steps_;
  size_t next_ = 0;
  int stepFrames_ = 0;  // frames spent in the current step
  bool stepStarted_ = false;
  struct PendingRelease {
    ScriptInput input;
    int framesLeft;
  };
  std::vector<PendingRelease> releases_;
  std::vector<std::string> messages_;  // seen since the current wait began
  size_t frameFrom_ = 0;               // where the lines of the frame just run begin in it
  bool afterMetWait_ = false;          // the step ended last was a wait, met on this frame
  size_t keepFrom_ = 0;                // and the lines from here on are the next wait's
  std::string failure_;
  ScriptState state_ = ScriptState::kRunning;
};

}  // namespace vt::e2e
