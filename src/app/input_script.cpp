// The input script's parser and runner (see input_script.h).
#include "app/input_script.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/input/input_backend.h"

namespace vt::e2e {
namespace {

// Strips blanks and tabs from both ends, plus a carriage return at the end only, so a script saved
// with CR LF line ends still parses.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The next space-separated word of `rest`, which is left after it.
std::string_view Word(std::string_view& rest) {
  // Leading blanks are skipped first. For example, rest "  key:Tab 2" gives "key:Tab" and leaves "
  // 2"; with no blank left, the whole remainder is the word and rest becomes empty.
  rest = Trim(rest);
  const size_t end = rest.find_first_of(" \t");
  const std::string_view w = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return w;
}

// The whole word must be a decimal int of at least `min`. "12x" fails because from_chars stops
// before the end, and "-1" parses but fails a minimum of 0.
bool Number(std::string_view w, int& out, int min) {
  if (w.empty()) return false;
  const auto r = std::from_chars(w.data(), w.data() + w.size(), out);
  return r.ec == std::errc{} && r.ptr == w.data() + w.size() && out >= min;
}

// What a keyboard types as text: printable ASCII.
bool TypableText(std::string_view text) {
  // An empty text is refused, so a `type` or `tap text:` line with nothing after it fails to
  // parse.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// `in` is reset first, so a failed parse never leaves a half-filled input. Keys give key=true and
// a scan code; pads give pad 0 or 1 and either a button or a direction digit.
bool Input(std::string_view w, ScriptInput& in) {
  in = ScriptInput{};
  if (w.substr(0, 4) == "key:") {
    // SDL's key names may hold blanks ("Keypad 7"): the script writes them with '_'.
    std::string name(w.substr(4));
    for (char& c : name)
      if (c == '_') c = ' ';
    const SDL_Scancode sdl = SDL_GetScancodeFromName(name.c_str());
    if (sdl == SDL_SCANCODE_UNKNOWN) return false;
    in.key = true;
    in.scanCode = platform::ScanCodeFromSdl(sdl);
    // A key SDL knows but the game's scan-code table lacks maps to 0 and is refused.
    return in.scanCode != 0;
  }
  // At least one character must follow "padN:", and only pads 1 and 2 exist; "pad1:b3" becomes pad
  // 0, button 3.
  if (w.size() < 6 || w.substr(0, 3) != "pad" || (w[3] != '1' && w[3] != '2') || w[4] != ':') return false;
  in.pad = w[3] - '1';
  const std::string_view what = w.substr(5);
  struct Dir {
    std::string_view name;
    uint8_t digit;
  };
  for (const Dir d :
       {Dir{"up", 8}, Dir{"down", 2}, Dir{"left", 4}, Dir{"right", 6}, Dir{"forward", ScriptInput::kForward}})
    if (what == d.name) {
      in.direction = d.digit;
      return true;
    }
  // Buttons are "b" plus a number from 0 to 15; a direction leaves button at -1.
  return what.size() > 1 && what[0] == 'b' && Number(what.substr(1), in.button, 0) && in.button < 16;
}

}  // namespace

ParsedScript ParseInputScript(std::string_view text) {
  ParsedScript out;
  // Each failure returns a copy of `out` with no steps and "line N: ..." as the error, so a caller
  // sees either a whole script or none.
  const auto fail = [&out](int line, const std::string& what) {
    out.steps.clear();
    out.error = "line " + std::to_string(line) + ": " + what;
    return out;
  };
  // The open repeat blocks: their count, first step and line.
  struct Block {
    int count;
    size_t first;
    int line;
  };
  std::vector<Block> blocks;
  int line = 0;
  while (!text.empty()) {
    ++line;
    const size_t eol = text.find('\n');
    const std::string_view whole = Trim(text.substr(0, eol));
    std::string_view rest = whole;
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (rest.empty() || rest.front() == '#') continue;
    ScriptStep s;
    s.line = line;
    const std::string_view op = Word(rest);
    bool ok = false;
    if (op == "repeat") {
      int count = 0;
      if (!Number(Word(rest), count, 0) || !Trim(rest).empty())
        return fail(line, "cannot read \"" + std::string(whole) + "\"");
      // `first` is the step count when the block opens. A repeat adds no step itself; its body is
      // copied when the matching end is reached.
      blocks.push_back({count, out.steps.size(), line});
      continue;
    }
    if (op == "end") {
      if (!Trim(rest).empty()) return fail(line, "cannot read \"" + std::string(whole) + "\"");
      if (blocks.empty()) return fail(line, "\"end\" without a \"repeat\"");
      const Block b = blocks.back();
      blocks.pop_back();
      // The block's steps once more for each further repeat; they keep their own line numbers.
      const size_t length = out.steps.size() - b.first;
      if (b.count == 0) {
        out.steps.resize(b.first);
        continue;
      }
      // This bounds the copies before they are made, without overflowing. For example, with 10
      // steps, a 4-step block and count 3, 8 steps are added for 18 in all. `out.steps.size()`
      // never exceeds kMaxScriptSteps, so the subtraction cannot wrap.
      if (length > 0 && static_cast<size_t>(b.count - 1) > (kMaxScriptSteps - out.steps.size()) / length)
        return fail(b.line, "the repeats make more than " + std::to_string(kMaxScriptSteps) + " steps");
      out.steps.reserve(out.steps.size() + length * static_cast<size_t>(b.count - 1));
      for (int k = 1; k < b.count; ++k)
        for (size_t i = 0; i < length; ++i) out.steps.push_back(out.steps[b.first + i]);
      continue;
    }
    if (op == "press" || op == "hold" || op == "release") {
      s.op = op == "press" ? ScriptOp::kPress : op == "hold" ? ScriptOp::kHold : ScriptOp::kRelease;
      ok = Input(Word(rest), s.input);
      // A press lasts 2 frames unless a count of at least 1 follows the input.
      s.frames = 2;
      if (ok && s.op == ScriptOp::kPress && !Trim(rest).empty()) ok = Number(Word(rest), s.frames, 1);
    } else if (op == "tap") {
      s.op = ScriptOp::kTap;
      s.frames = 1;
      // A hundred presses or characters a frame at most: the window's event queue holds a bounded
      // number.
      if (Trim(rest).substr(0, 5) == "text:") {
        // Everything after "text:" is the text, inner blanks kept; `rest` is emptied so the
        // trailing-words check below passes.
        s.text = std::string(Trim(Trim(rest).substr(5)));
        rest = {};
        ok = TypableText(s.text) && s.text.size() <= 100;
      } else {
        // Only keys can be tapped, not pad inputs; the optional count is the number of presses, 1
        // to 100.
        ok = Input(Word(rest), s.input) && s.input.key;
        if (ok && !Trim(rest).empty()) ok = Number(Word(rest), s.frames, 1) && s.frames <= 100;
      }
    } else if (op == "pace") {
      s.op = ScriptOp::kPace;
      ok = Number(Word(rest), s.frames, 0) && s.frames <= 60;
    } else if (op == "frames") {
      s.op = ScriptOp::kFrames;
      ok = Number(Word(rest), s.frames, 0);
    } else if (op == "wait") {
      const std::string_view what = Word(rest);
      // Every wait's first number is its frame limit, at least 1; `ok` carries that through the
      // branches below.
      ok = Number(Word(rest), s.frames, 1);
      // "tap <input> <period>" at the end of a scene or round wait.
      auto tap = [&] {
        return Word(rest) == "tap" && Input(Word(rest), s.input) && Number(Word(rest), s.tapPeriod, 1);
      };
      if (what == "scene") {
        s.op = ScriptOp::kWaitScene;
        ok = ok && Number(Word(rest), s.scene, 0);
        // A scene wait's optional enter value is any word not starting with "tap"; the optional
        // tap part follows either way.
        if (ok && !Trim(rest).empty() && Trim(rest).substr(0, 3) != "tap")
          ok = Number(Word(rest), s.enter, 0);
        if (ok && !Trim(rest).empty()) ok = tap();
      } else if (what == "log" || what == "box") {
        s.op = what == "log" ? ScriptOp::kWaitLog : ScriptOp::kWaitBox;
        // The rest of the line, inner blanks kept, is the text a log line or box must contain.
        s.text = std::string(Trim(rest));
        ok = ok && !s.text.empty();
        rest = {};
      } else if (what == "judged") {
        s.op = ScriptOp::kWaitJudged;
      } else if (what == "round") {
        s.op = ScriptOp::kWaitRound;
        ok = ok && Number(Word(rest), s.scene, 0);
        if (ok && !Trim(rest).empty()) ok = tap();
      } else if (what == "netmsg") {
        s.op = ScriptOp::kWaitNetMessage;
        ok = ok && Number(Word(rest), s.scene, 0);
        // A second id: either message ends the wait.
        if (ok && !Trim(rest).empty()) ok = Number(Word(rest), s.enter, 0);
      } else {
        // An unknown wait kind falls through to the "cannot read" failure, as does an unknown step
        // word, which leaves `ok` false.
        ok = false;
      }
    } else if (op == "scene") {
      s.op = ScriptOp::kScene;
      ok = Number(Word(rest), s.scene, 0) && s.scene <= 255;
    } else if (op == "type") {
      // What a keyboard types as text: printable ASCII, the blanks inside the text kept.
      s.op = ScriptOp::kType;
      s.text = std::string(Trim(rest));
      rest = {};
      ok = TypableText(s.text);
    } else if (op == "quit") {
      s.op = ScriptOp::kQuit;
      ok = true;
    }
    // Any word left over after a step's arguments makes the line unreadable.
    if (!ok || !Trim(rest).empty()) return fail(line, "cannot read \"" + std::string(whole) + "\"");
    if (out.steps.size() >= kMaxScriptSteps)
      return fail(line, "more than " + std::to_string(kMaxScriptSteps) + " steps");
    out.steps.push_back(std::move(s));
  }
  if (!blocks.empty()) return fail(blocks.back().line, "\"repeat\" without an \"end\"");
  return out;
}

bool InputScriptRunner::WaitMet(const ScriptStep& s, ScriptWorld& world, size_t& keepFrom) const {
  // If a wait does not look at texts, the next wait keeps the lines noted during the last frame.
  keepFrom = frameFrom_;
  switch (s.op) {
    case ScriptOp::kWaitScene:
      return world.SceneId() == s.scene && (s.enter < 0 || world.SceneEnter() == s.enter);
    case ScriptOp::kWaitJudged:
      return world.BattleJudged();
    case ScriptOp::kWaitRound:
      return world.RoundsJudged() >= s.scene;
    case ScriptOp::kWaitNetMessage:
      return world.NetMessageId() == s.scene || (s.enter >= 0 && world.NetMessageId() == s.enter);
    case ScriptOp::kWaitLog:
    case ScriptOp::kWaitBox:
      // The first noted line containing the text ends the wait. Only the lines after it, and never
      // lines from before the last frame, stay for a following wait.
      for (size_t i = 0; i < messages_.size(); ++i) {
        if (messages_[i].find(s.text) == std::string::npos) continue;
        keepFrom = std::max(keepFrom, i + 1);
        return true;
      }
      return false;
    default:
      return true;
  }
}

void InputScriptRunner::NoteMessage(std::string_view text) {
  // Once every step has run, nothing more is stored.
  if (next_ < steps_.size()) messages_.emplace_back(text);
}

ScriptState InputScriptRunner::BeginFrame(ScriptWorld& world) {
  const ScriptState state = RunSteps(world);
  // BeginFrame runs before the frame's lines are noted, so lines from this index on belong to the
  // frame now starting.
  frameFrom_ = messages_.size();  // the lines noted from here on are the next frame's
  return state;
}

ScriptState InputScriptRunner::RunSteps(ScriptWorld& world) {
  // A finished, quit or timed-out runner stays in that state and does no more.
  if (state_ != ScriptState::kRunning) return state_;
  // Presses whose time is up are let go first.
  for (size_t i = 0; i < releases_.size();) {
    // A press of 2 frames, pushed on frame N, is still down on frame N+1 and let go on frame N+2.
    if (--releases_[i].framesLeft > 0) {
      ++i;
      continue;
    }
    world.SetInput(releases_[i].input, false);
    releases_.erase(releases_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Steps that act at once fall through to the next step, so several run on the same frame. Only
  // `type`, `frames`, an unmet wait and `quit` end the frame's run.
  while (next_ < steps_.size()) {
    const ScriptStep& s = steps_[next_];
    if (!stepStarted_) {
      stepStarted_ = true;
      stepFrames_ = 0;
      // A wait right after a wait that ended on this frame's look also sees the lines of the frame
      // that came after the line that ended it (all of them after a wait for anything else): one
      // frame may bring both. Any other step starts the lines afresh.
      messages_.erase(
          messages_.begin(),
          messages_.begin() + static_cast<std::ptrdiff_t>(afterMetWait_ ? keepFrom_ : messages_.size()));
      afterMetWait_ = false;
      // The lines still kept now count as the last frame's for the next WaitMet.
      frameFrom_ = 0;
    }
    switch (s.op) {
      case ScriptOp::kPress:
        world.SetInput(s.input, true);
        releases_.push_back({s.input, s.frames});
        break;
      case ScriptOp::kHold:
        world.SetInput(s.input, true);
        break;
      case ScriptOp::kRelease:
        world.SetInput(s.input, false);
        break;
      case ScriptOp::kScene:
        world.StoreScene(s.scene);
        break;
      case ScriptOp::kTap:
        if (s.text.empty()) {
          world.TapWindowKey(s.input, s.frames);
        } else {
          world.TapWindowText(s.text);
        }
        break;
      case ScriptOp::kPace:
        world.SetFrameRate(s.frames);
        break;
      case ScriptOp::kQuit:
        ++next_;
        // Pending releases are left as they are, since the frame is asked to quit.
        return state_ = ScriptState::kQuit;
      case ScriptOp::kType:
        // One character a frame, as a player types; the next step starts on the frame after
        // the last character.
        if (stepFrames_ < static_cast<int>(s.text.size())) {
          world.TypeCharacter(s.text[static_cast<size_t>(stepFrames_)]);
          ++stepFrames_;
          return state_;
        }
        break;
      case ScriptOp::kFrames:
        // `frames N` returns on N frames and moves on during the next; `frames 0` passes at once.
        if (stepFrames_ < s.frames) {
          ++stepFrames_;
          return state_;
        }
        break;
      default:  // the waits
        if (!WaitMet(s, world, keepFrom_)) {
          // The tap fires on the wait's first frame (stepFrames_ 0) and then every tapPeriod
          // frames, each press down for 2 frames.
          if (s.tapPeriod > 0 && stepFrames_ % s.tapPeriod == 0) {
            world.SetInput(s.input, true);
            releases_.push_back({s.input, 2});
          }
          // The wait is checked on looks 0 through `frames`, and it times out on the look where
          // stepFrames_ reaches the limit unmet.
          if (stepFrames_ >= s.frames) {
            char what[64];
            std::snprintf(what, sizeof what, "line %d: wait ran out after %d frames", s.line, s.frames);
            failure_ = what;
            return state_ = ScriptState::kTimedOut;
          }
          ++stepFrames_;
          return state_;
        }
        afterMetWait_ = true;
        break;
    }
    ++next_;
    stepStarted_ = false;
  }
  // After the last step, the run reports kFinished only once every timed press has been released;
  // until then it stays running so the releases happen.
  return state_ = releases_.empty() ? ScriptState::kFinished : ScriptState::kRunning;
}

}  // namespace vt::e2e
