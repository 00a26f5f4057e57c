// The story script interpreter: loading, the line reader, the command set, the frame loop and
// the stage commands that a skipped script still applies.
#include "scene/story_script.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/Text/fnt_font.h"
#include "Sound/soundproc.h"
#include "app/file_loader.h"
#include "app/lib_debug.h"
#include "battle/battle_camera.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "battle/battle_text.h"
#include "battle/chara_list.h"
#include "battle/character_draw.h"
#include "battle/object_state.h"
#include "battle/screen_break.h"
#include "platform/clock.h"
#include "scene/game_modes.h"
#include "scene/scene_frame.h"
#include "scene/staff_roll.h"
#include "scene/stage_bg.h"
#include "scene/story_draw.h"

// Which kind of script is running. The story scene routes on it when a script reports its end, so
// each starter sets it only after the script has loaded.
int32_t g_StoryKind = STORY_NONE;
// Set by CD for character number 6 (after 50 is taken off) and put back to 1 by
// ResetStoryScriptState.
int32_t g_StoryParticleFlag = 1;

namespace {

// The one interpreter state. Commands, the frame loop and the scene all reach it, the scene
// through GetStoryState.
StoryScriptState g_Story;
// Textures held by the running script. They are let go through FreeTex, or in groups through
// FreeStoryTextures.
StoryTextures g_StoryTex;

// Continue runs the next command in the same frame. Yield moves the cursor past the line and ends
// the frame. Wait leaves the cursor on the line, so the same command runs again on the next frame.
enum class Flow { Continue, Yield, Wait };

// The first byte of a two-byte character. The scanners step two bytes past it, so a second byte
// that equals a backslash or an angle bracket is not taken as markup.
bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// One line's bounds in the script text, as byte offsets.
struct Line {
  size_t start = 0;
  size_t end = 0;   // the CR or LF (or the end of the text)
  size_t next = 0;  // the first byte of the following line
};

// Scans to a CR, LF or NUL, then steps over one CR and then one LF, so CRLF, a lone LF and a lone
// CR each end a line. For "MS 0\r\nabc" at 0, end is 4 and next is 6. A NUL is not stepped over,
// so next stays on it.
Line LineAt(const std::string& text, size_t at) {
  Line l;
  l.start = at;
  size_t i = at;
  while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != '\0') ++i;
  l.end = i;
  if (i < text.size() && text[i] == '\r') ++i;
  if (i < text.size() && text[i] == '\n') ++i;
  l.next = i;
  return l;
}

// Counts the LF bytes before `at` and adds one; `at` past the text is clamped. Lines ended by a
// lone CR are not counted.
int LineNumberOf(size_t at) {
  return 1 + static_cast<int>(std::count(g_Story.text.begin(),
                                         g_Story.text.begin() + std::min(at, g_Story.text.size()), '\n'));
}

// One log line per script: the first line it could not take as written.
void LogScriptLine(size_t at, const char* what) {
  // The flag is cleared whenever InitStoryScript rebuilds the state, so each loaded script logs at
  // most one line.
  if (g_Story.loggedBadLine) return;
  g_Story.loggedBadLine = true;
  DebugPrint("story script line %d: %s\n", LineNumberOf(at), what);
}

// Moves the cursor over blanks, line ends and comment lines; false at the end of the text.
bool SeekCommand(size_t& at) {
  const std::string& t = g_Story.text;
  while (at < t.size() && t[at] != '\0') {
    const char c = t[at];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
      ++at;
    } else if (c == '/' || c == ';') {
      at = LineAt(t, at).next;
    } else {
      return true;
    }
  }
  return false;
}

// scanf-style reads of a line's arguments (from its fourth character); missing ones read 0.
struct Args {
  // The line from its fourth byte on, at most 1024 bytes, as RunCommands cuts it.
  std::string s;
  // Zeroed, so arguments that are absent or fail to scan read as 0; sscanf stops at the first
  // mismatch and keeps the values read before it.
  int ints[6] = {};
  void Ints(const char* pattern) {
    std::sscanf(s.c_str(), pattern, &ints[0], &ints[1], &ints[2], &ints[3], &ints[4], &ints[5]);
  }
  // The first word, at most 255 bytes (a longer name is cut, never overruns).
  std::string Word(int skipInts = 0) const {
    // With `skipInts` set to 2, "3 1 pic.bmp" gives "pic.bmp": each skipped word takes its leading
    // blanks with it.
    size_t i = 0;
    for (int k = 0; k < skipInts; ++k) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    return s.substr(i, std::min<size_t>(j - i, 255));
  }
};

// Bounds checks that stop a script's numbers from indexing past the window and face arrays.
bool WindowOk(int n) { return n >= 0 && n < kStoryWindows; }
bool SlotOk(int n) { return n >= 0 && n < kStoryFaceSlots; }

// The handle is nulled, so a second call on the same field does nothing.
void FreeTex(TextureHandle*& t) {
  if (t != nullptr) FreeTexture(t);
  t = nullptr;
}

// Only a clip started by SE counts, and only while the voice slot is still playing it.
bool VoiceClipPlaying() {
  if (!g_Story.voiceClip) return false;
  const auto& slot = g_SeSlots[kVoiceSlot];
  return slot != nullptr && slot->IsPlaying();
}

// Shows the whole text and clears `awaited`, which lets RunStoryScript run commands again on the
// next frame.
void CloseWindow(StoryWindow& w) {
  StopVoicePlayback();
  g_Story.voiceClip = 0;
  g_Story.awaited = -1;
  w.revealed = w.length;
}

// The message block that follows a command line: its text and the cursor after it. A block
// without a backslash runs to the end of the text, which then acts as ED.
std::string_view TakeBlock(size_t from, size_t& next) {
  // The block ends at the first backslash or NUL. Two-byte characters are stepped over whole.
  const std::string& t = g_Story.text;
  size_t i = from;
  while (i < t.size() && t[i] != '\\' && t[i] != '\0') i += IsLeadByte(static_cast<uint8_t>(t[i])) ? 2 : 1;
  // A lead byte in the last position steps one past the end, so the end is clamped.
  i = std::min(i, t.size());
  std::string_view block(t.data() + from, i - from);
  // The cursor goes to the line after the backslash. Without a backslash it goes to the end of the
  // text, so the next SeekCommand fails and RunCommands runs ED.
  next = i < t.size() && t[i] == '\\' ? LineAt(t, i).next : t.size();
  return block;
}

// The window keeps the stripped codes, whose count paces the reveal, while the picture is rendered
// from the raw block, readings included.
void SetWindowText(int n, std::string_view block) {
  StoryWindow& w = g_Story.windows[n];
  w.text = StripStoryText(block);
  w.length = static_cast<int32_t>(w.text.size());
  TextureHandle*& picture = g_StoryTex.text[n];
  // A window without a picture takes back the one set aside for it when the previous script's
  // pictures were released.
  if (picture == nullptr) picture = std::exchange(g_StoryTex.spareText[n], nullptr);
  picture = RenderStoryBlock(block, &g_Story.windowLastWidth[n], picture, &g_StoryTex.textRows[n]);
  // The width of the last rendered block, whichever window it went to.
  g_Story.laidOutWidth = g_Story.windowLastWidth[n];
}

// Both pictures are freed first, so a negative face leaves the slot empty. Face 3 with expression
// 1 loads "st_face03_01", and the name plate for face 3 comes from the folder of the current
// language.
void LoadFace(int slot, int face, int expression) {
  FreeTex(g_StoryTex.face[slot]);
  FreeTex(g_StoryTex.name[slot]);
  if (face >= 0) {
    char path[160];
    std::snprintf(path, sizeof path, ".\\story\\st_face\\st_face%02d_%02d", face, expression);
    g_StoryTex.face[slot] = LoadTexture(path);
    std::snprintf(path, sizeof path, ".\\story\\st_name\\%s\\st_name00_%02d",
                  BattleSeamSelectLanguage() == 1 ? "eng" : "jpn", face);
    g_StoryTex.name[slot] = LoadTexture(path);
  }
}

// The parameters stay in `transParam` after the start. WB and WC reuse them, and MS overwrites the
// first three.
void StartTransition(int mode, int p1, int p2, int p3, int p4, int p5) {
  g_Story.transMode = mode;
  int32_t* p = g_Story.transParam;
  p[0] = p1, p[1] = p2, p[2] = p3, p[3] = p4, p[4] = p5;
  StartStoryTransition();
}

// The remembered stage built and made the match stage.
void MakeMatchStage(int stage) {
  if (BuildStageBg() == 0) return;
  g_MatchStage = stage;
  g_MatchStageByte = static_cast<uint8_t>(stage);
  g_Story.rememberedStage = stage;
}

// The last transition's parameters 1 to 4 are kept and parameter 0 is forced to 0.
void LowerBandFadeOutAtEnd() {
  StartTransition(50001, 0, g_Story.transParam[1], g_Story.transParam[2], g_Story.transParam[3],
                  g_Story.transParam[4]);
}

// Without a staff roll ED reports kStoryEndReached and waits, so it reports again on every frame.
// With one, it marks the roll's script as ended, and only on its first pass fades a shown lower
// band, clears the speaker and sets the end state to 2.
Flow RunEd(int& result) {
  StoryScriptState& s = g_Story;
  if (!s.staffRollMode) {
    result = kStoryEndReached;
    return Flow::Wait;
  }
  GetStaffRoll().scriptEnded = 1;
  if (s.staffRollEndState == 0) {
    if (s.bandShown) LowerBandFadeOutAtEnd();
    s.speaker = -1;
    s.staffRollEndState = 2;
  }
  return Flow::Wait;
}

// The block is taken before any check, so even when the window number is out of range the cursor
// skips the text rather than reading it as commands.
Flow Message(const std::string& cmd, Args& a, size_t lineNext, size_t& next) {
  StoryScriptState& s = g_Story;
  std::string_view block = TakeBlock(lineNext, next);
  if (cmd == "MS") {
    a.Ints("%d %d %d %d %d");
    const int n = a.ints[0];
    if (!WindowOk(n)) return Flow::Yield;
    StoryWindow& w = s.windows[n];
    w.revealed = 0;
    w.style = 0;
    // The 100 offset marks an MS window. RevealAndAdvance finds the window by the value modulo
    // 100, and fast-forward cannot hurry a value of 100 or more.
    s.awaited = n + 100;
    s.transParam[0] = a.ints[2], s.transParam[1] = a.ints[3], s.transParam[2] = a.ints[4];
    SetWindowText(n, block);
    return Flow::Yield;
  }
  a.Ints("%d %d");
  // MD and XM go through MirrorStoryWindow and make the window the visible speaker with its text
  // hidden again. MP keeps the window number and the reveal count, only clipped to the new text's
  // length.
  const bool plain = cmd != "MP";
  const int n = plain ? MirrorStoryWindow(a.ints[0]) : a.ints[0];
  if (!WindowOk(n)) return Flow::Yield;
  StoryWindow& w = s.windows[n];
  w.style = a.ints[1];
  if (plain) {
    s.speaker = n;
    // The last window used on each side, by the parity of its number.
    s.lastWindow[n & 1] = n;
    w.visible = 1;
    w.revealed = 0;
    w.idle = 0;
  }
  s.awaited = n;
  SetWindowText(n, block);
  if (!plain) w.revealed = std::min(w.revealed, w.length);
  return Flow::Yield;
}

// 0 names no music. A number out of range, or one whose entry is absent, also changes nothing, so
// the current music goes on; it is stopped only for a number that can be played.
void PlayMusic(int number) {
  if (number == 0) return;
  if (number < 0 || number >= static_cast<int>(g_BgmList.size()) || !g_BgmList[number].present) return;
  StopBgm();
  if (LoadBgm(number)) StartBgm();
}

// Dispatches on the two-byte code. Arguments come from `a`, and `next` is where the cursor goes
// unless the command waits.
Flow Execute(const std::string& cmd, Args& a, size_t lineStart, size_t lineNext, size_t& next, int& result,
             const StoryInput& in) {
  StoryScriptState& s = g_Story;
  const char c0 = cmd[0];
  if (cmd == "MD" || cmd == "XM" || cmd == "MP" || cmd == "MS") return Message(cmd, a, lineNext, next);
  if (cmd == "MC") {
    a.Ints("%d");
    if (WindowOk(a.ints[0])) s.windows[a.ints[0]].visible = 0;
    return Flow::Yield;
  }
  // Places and shows the window with its text hidden, then goes on to the next command.
  if (cmd == "WI") {
    a.Ints("%d %d %d %d");
    if (WindowOk(a.ints[0])) {
      StoryWindow& w = s.windows[a.ints[0]];
      w.x = a.ints[1], w.y = a.ints[2], w.visible = 1, w.revealed = 0;
    }
    return Flow::Continue;
  }
  // Sets visibility from the second argument and empties the window's text and counters.
  if (cmd == "WS") {
    a.Ints("%d %d");
    if (WindowOk(a.ints[0])) {
      StoryWindow& w = s.windows[a.ints[0]];
      w.visible = a.ints[1] != 0;
      w.length = w.revealed = w.idle = 0;
      w.text.clear();
    }
    return Flow::Yield;
  }
  if (cmd == "MX") {
    a.Ints("%d %d");
    const int n = MirrorStoryWindow(a.ints[0]);
    if (WindowOk(n)) s.windows[n].scale = a.ints[1];
    return Flow::Continue;
  }
  // GW 2 loads "window02". The old window picture is freed first.
  if (cmd == "GW") {
    a.Ints("%d");
    char path[96];
    std::snprintf(path, sizeof path, ".\\story\\window\\window%02d", a.ints[0]);
    FreeTex(g_StoryTex.window);
    g_StoryTex.window = LoadTexture(path);
    return Flow::Continue;
  }
  // Waits, repeating the line each frame, until an advance press lets the script go on.
  if (cmd == "KW") {
    if (!in.advance) return Flow::Wait;
    return Flow::Yield;
  }
  // The count is used up one active frame at a time in RunStoryScript before commands run again;
  // SW 30 holds the script for 30 frames. Negative counts act as 0.
  if (cmd == "NP" || cmd == "SW") {
    a.Ints("%d");
    s.waitCounter = std::max(a.ints[0], 0);
    return Flow::Yield;
  }
  // These codes are accepted and do nothing but end the frame or go on.
  if (cmd == "RT" || cmd == "WT" || cmd == "GC" || cmd == "XP") return Flow::Yield;
  if (cmd == "NS" || cmd == "VP" || cmd == "BI" || cmd == "CG") return Flow::Continue;
  // Faces and name plates.
  if (cmd == "FC") {
    a.Ints("%d %d %d");
    // The slot follows the mirrored window number.
    const int n = MirrorStoryWindow(a.ints[0]);
    if (!SlotOk(n)) return Flow::Yield;
    LoadFace(n, a.ints[1], a.ints[2]);
    StoryFaceAnimation& anim = s.faceAnims[n];
    anim.active = 0;
    // InitStoryScript sets `loaded` on every animation and FW clears it. The second face picture
    // is therefore loaded only at the first FC after an FW, which also starts that animation.
    if (!anim.loaded) {
      char path[160];
      std::snprintf(path, sizeof path, ".\\story\\st_face\\st_face%02d_%02d", anim.face, anim.expression);
      FreeTex(g_StoryTex.faceAlt[n]);
      g_StoryTex.faceAlt[n] = LoadTexture(path);
      anim.loaded = 1;
      anim.active = 1;
      anim.switchCount = anim.counter = 0;
    }
    StoryFaceRecord& f = s.faces[n];
    f.face = a.ints[1], f.expression = a.ints[2];
    // Bit value 1 records a loaded face and bit value 2 a loaded name plate.
    f.flags = (g_StoryTex.face[n] ? 1 : 0) | (g_StoryTex.name[n] ? 2 : 0);
    s.windows[n].faceSlot = n;
    // Arms the window, so a later FS on it can start the face transition.
    s.windows[n].faceArmed = 1;
    return Flow::Yield;
  }
  // Unlike FC, the slot number is not mirrored. The face comes from an image and a mask bitmap.
  if (cmd == "AF") {
    a.Ints("%d %d %d");
    const int n = a.ints[0];
    if (!SlotOk(n)) return Flow::Continue;
    char image[96], mask[96];
    std::snprintf(image, sizeof image, ".\\story\\ac_face\\ac_face%02d_00.bmp", a.ints[1]);
    std::snprintf(mask, sizeof mask, ".\\story\\ac_face\\ac_face%02d_m.bmp", a.ints[1]);
    FreeTex(g_StoryTex.face[n]);
    g_StoryTex.face[n] = LoadTextureWithAlpha(image, mask);
    return Flow::Continue;
  }
  if (cmd == "FW") {
    a.Ints("%d %02d %02d %02d %02d %02d");
    const int n = MirrorStoryWindow(a.ints[0]);
    if (!SlotOk(n)) return Flow::Continue;
    StoryFaceAnimation& anim = s.faceAnims[n];
    // Resetting the record clears `loaded`, which makes the next FC load the alternate picture.
    anim = StoryFaceAnimation{};
    anim.face = a.ints[1], anim.expression = a.ints[2], anim.period = a.ints[3], anim.stop = a.ints[4],
    anim.delay = a.ints[5];
    return Flow::Continue;
  }
  if (cmd == "FS") {
    a.Ints("%d %d %d");
    const int n = MirrorStoryWindow(a.ints[0]);
    // Only a second argument of 0 acts.
    if (!WindowOk(n) || a.ints[1] != 0) return Flow::Yield;
    StoryWindow& w = s.windows[n];
    // The armed flag is used up even when no duration is given.
    const bool showing = w.faceArmed != 0;
    w.faceArmed = 0;
    if (showing && a.ints[2] != 0) {
      s.transParam[0] = n, s.transParam[1] = w.faceSlot, s.transParam[2] = 0, s.transParam[3] = a.ints[2];
      // Only the mode and parameters are set here; StartStoryTransition is not called.
      s.transMode = 40002;
    }
    return Flow::Yield;
  }
  if (cmd == "FG") {
    a.Ints("%d %d");
    const int n = MirrorStoryWindow(a.ints[0]);
    if (WindowOk(n)) s.windows[n].faceBottomFade = a.ints[1] != 0;
    return Flow::Continue;
  }
  if (cmd == "FI") {
    a.Ints("%d");
    if (SlotOk(a.ints[0])) s.faces[a.ints[0]] = StoryFaceRecord{};
    return Flow::Continue;
  }
  // FD goes on to the next command; WD starts the same mode with parameter 0 set to 1 and ends the
  // frame.
  if (cmd == "FD") {
    StartTransition(50000, 0, 0, 0, 0, 0);
    return Flow::Continue;
  }
  if (cmd == "WD") {
    StartTransition(50000, 1, 0, 0, 0, 0);
    return Flow::Yield;
  }
  if (cmd == "WB" || cmd == "WC") {
    const int32_t* p = s.transParam;
    // Reuses the last parameters, such as those an MS line stored.
    StartTransition(50000, p[0], p[1], p[2], p[3], p[4]);
    return cmd == "WB" ? Flow::Yield : Flow::Continue;
  }
  if (cmd == "XW") {
    a.Ints("%d %d");
    StartTransition(50001, a.ints[0] == 0 ? 0 : 1, a.ints[1], 0, 0, 0);
    // From here until the state is rebuilt, MirrorStoryWindow swaps no window numbers.
    s.mirrorOff = 1;
    return Flow::Yield;
  }
  // Pictures, stage and screen.
  if (cmd == "GB") {
    a.Ints("%d");
    const int n = a.ints[0];
    // The match stage changes only when the file loads.
    if (LoadStageBgFile(n, 0) != 0) MakeMatchStage(n);
    // A value of 30000 is cleared without a transition. Otherwise the value flips between 0 and 1
    // and a mode-30000 transition starts.
    if (s.stageShown == 30000) {
      s.stageShown = 0;
    } else {
      s.stageShown ^= 1;
      StartTransition(30000, 0, 0, 0, 0, 0);
    }
    return Flow::Yield;
  }
  if (cmd == "GI") {
    a.Ints("%d");
    // Loads into the second buffer and remembers the number, so a later GF builds it.
    if (LoadStageBgFile(a.ints[0], 1) != 0) s.rememberedStage = a.ints[0];
    return Flow::Continue;
  }
  if (cmd == "GF") {
    // The stage is captured before MakeMatchStage replaces it.
    CaptureStoryStage();
    StartTransition(30010, 0, 0, 0, 0, 0);
    if (s.rememberedStage >= 0) MakeMatchStage(s.rememberedStage);
    return Flow::Yield;
  }
  // Any other code starting with G is passed over.
  if (c0 == 'G') return Flow::Continue;  // other G lines are passed over
  if (cmd == "LB" || cmd == "LF") {
    // LF takes its name from the third word, LB from the first.
    std::string name = a.Word(cmd == "LF" ? 2 : 0);
    FreeTex(g_StoryTex.picture);
    if (!name.empty() && battle_text::StaysInGameFolder(name)) {
      // The extension is cut only when the dot follows the last separator: "pic\\a.bmp" becomes
      // "pic\\a", while "dir.x\\pic" stays whole. With no separator, npos plus one wraps to 0.
      if (const size_t dot = name.find_last_of('.');
          dot != std::string::npos && name.find_last_of("\\/") + 1 <= dot)
        name.resize(dot);
      g_StoryTex.picture = LoadTexture(name.c_str());
    } else if (!name.empty()) {
      LogScriptLine(lineStart, "picture name outside the game folder refused");
    }
    return cmd == "LB" ? Flow::Yield : Flow::Continue;
  }
  if (cmd == "XH") {
    a.Ints("%d %d");
    // A negative number loads no picture, but the transition still starts.
    LoadEndingPicture(a.ints[0]);
    StartTransition(30000, 0, 10, 0, 0, 0);
    return Flow::Yield;
  }
  if (cmd == "CS") {
    a.Ints("%d %d");
    // Numbers outside the picture records are ignored.
    if (a.ints[0] >= 0 && a.ints[0] < kStoryPictureRecords) s.pictureVisible[a.ints[0]] = a.ints[1] != 0;
    return Flow::Yield;
  }
  if (cmd == "EF") {
    // Starts any transition mode the script names, with five parameters.
    a.Ints("%d %d %d %d %d %d");
    StartTransition(a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.ints[4], a.ints[5]);
    return Flow::Yield;
  }
  if (cmd == "XY") {
    a.Ints("%d %d");
    StartTransition(1, a.ints[0], a.ints[1], 0, 0, 0);
    return Flow::Yield;
  }
  if (cmd == "XC") {
    // Toggles `drawingOn` each time XC runs.
    s.drawingOn ^= 1;
    return Flow::Yield;
  }
  // Battle characters, camera and quakes.
  if (cmd == "AC") {
    a.Ints("%d %d %d");
    // FindPlayerByCharacter gives slot 0 when no player matches.
    BattleObject& o = g_PlayerRecords[FindPlayerByCharacter(a.ints[0])].obj;
    // A third argument of 0 only queues the pattern. Any other value sets it now, from frame 0.
    if (a.ints[2] == 0) {
      o.pendingPattern = static_cast<int16_t>(a.ints[1]);
    } else {
      o.pattern = a.ints[1];
      o.frame = 0;
      o.pendingPattern = 0;
      ResetActionState(o);
      SetPattern(o);
    }
    return Flow::Continue;
  }
  if (cmd == "XA") {
    a.Ints("%d %d");
    // 0 names the main side; any other value names the opposite side.
    const int side = a.ints[0] == 0 ? (g_MainSide & 1) : (g_MainSide & 1) ^ 1;
    ChangePattern(g_PlayerRecords[side].obj, a.ints[1], 1, 1000);
    return Flow::Yield;
  }
  if (cmd == "CO") {
    a.Ints("%d %d %d");
    BattleObject& o = g_PlayerRecords[FindPlayerByCharacter(a.ints[0])].obj;
    // X is mirrored when the main side is 1. CO 3 5 -2 there moves X by -640 and Y by -256.
    const int64_t dx = (g_MainSide & 1) ? -int64_t{a.ints[1]} : a.ints[1];
    // The addition is done in unsigned arithmetic, so a result past the int range wraps.
    o.posX = static_cast<int32_t>(static_cast<uint32_t>(o.posX) + static_cast<uint32_t>(dx * 128));
    o.posY =
        static_cast<int32_t>(static_cast<uint32_t>(o.posY) + static_cast<uint32_t>(int64_t{a.ints[2]} * 128));
    return Flow::Continue;
  }
  if (cmd == "CD") {
    a.Ints("%d %d");
    // CD 56 1 acts as CD 6 1.
    const int n = a.ints[0] >= 50 ? a.ints[0] - 50 : a.ints[0];
    g_StoryCharacterVisible[FindPlayerByCharacter(n)] = a.ints[1] != 0;
    if (n == 6) g_StoryParticleFlag = a.ints[1];
    return Flow::Continue;
  }
  if (cmd == "BD") {
    a.Ints("%d");
    g_DrawCharactersOn = a.ints[0];
    BattleSeamSetDrawCharactersOn(a.ints[0]);
    return Flow::Continue;
  }
  if (cmd == "CM") {
    a.Ints("%d");
    StartStoryPan(a.ints[0]);
    return Flow::Continue;
  }
  if (cmd == "CZ") {
    a.Ints("%d");
    StartStoryZoom(a.ints[0]);
    return Flow::Continue;
  }
  if (cmd == "YS") {
    a.Ints("%d %d");
    // A quake always runs for 30 frames, with the first argument as its amplitude.
    s.quakeFrames = 30, s.quakeAmplitude = a.ints[0], s.quakeCounter = 0;
    return Flow::Continue;
  }
  if (cmd == "QS") {
    a.Ints("%d");
    s.swayOn = 1, s.swayDying = 0, s.swayAmplitude = a.ints[0], s.swayCounter = 0;
    return Flow::Continue;
  }
  if (cmd == "QE") {
    // QE only marks the sway as dying.
    s.swayDying = 1;
    return Flow::Continue;
  }
  if (cmd == "TS") {
    // The story scene raises no battle fade-in: there it goes on at once.
    if (g_SceneId == SCENE_BATTLE && ScreenBreakProgress() < 1.0f) return Flow::Wait;
    return Flow::Continue;
  }
  // Sound.
  if (cmd == "BP") {
    // "12b" is music number 121 (see StoryMusicNumber).
    PlayMusic(StoryMusicNumber(a.Word()));
    return Flow::Continue;
  }
  if (cmd == "BS") {
    a.Ints("%d");
    // 0 stops the music at once; any other value starts a mode-60000 transition.
    if (a.ints[0] == 0) {
      StopBgm();
      return Flow::Continue;
    }
    StartTransition(60000, 0, 0, 0, 0, 0);
    return Flow::Yield;
  }
  if (cmd == "SE") {
    const std::string name = a.Word();
    // A staff-roll skip sets `voiceMuted`, which silences later SE lines.
    if (s.voiceMuted || name.empty()) return Flow::Continue;
    if (!battle_text::StaysInGameFolder(name)) {
      LogScriptLine(lineStart, "voice name outside the game folder refused");
      return Flow::Continue;
    }
    PlayVoiceStream((".\\se\\story_se\\" + name).c_str());
    // Marks the playing voice as a script clip, which holds a finished window's idle count.
    s.voiceClip = 1;
    return Flow::Continue;
  }
  // Flow.
  if (cmd == "ED") return RunEd(result);
  if (cmd == "BT") {
    // Waits on the line, so it reports the result again on every frame.
    result = kStoryFinished;
    return Flow::Wait;
  }
  if (cmd == "BC") {
    // Acts only in the story scene and without a staff roll.
    if (g_SceneId != SCENE_STORY || s.staffRollMode) return Flow::Yield;
    ChangeScene(SCENE_NEXT_STAGE);
    // With the script ended, RunCommands sees `loaded` cleared and leaves the cursor alone.
    EndStoryScript();
    vt::platform::GetClock().SleepMs(50);
    result = kStoryFinished;
    return Flow::Yield;
  }
  if (cmd == "XR") {
    // Only the first XR starts the roll. A speed that is missing or not positive keeps the roll's
    // own speed.
    if (!s.staffRollMode) {
      float speed = 0.0f;
      std::sscanf(a.s.c_str(), "%f", &speed);
      s.staffRollMode = 1;
      StaffRollReset();
      StaffRollLoad();
      if (speed > 0.0f) GetStaffRoll().speed = speed;
    }
    return Flow::Yield;
  }
  // FL is accepted silently; other unknown codes are logged and passed over.
  if (cmd != "FL") LogScriptLine(lineStart, "unknown command passed over");
  return Flow::Continue;
}

// Runs commands until one yields or waits, or the script ends.
void RunCommands(int& result, const StoryInput& in) {
  StoryScriptState& s = g_Story;
  while (s.loaded) {
    size_t at = s.cursor;
    if (!SeekCommand(at)) {
      // The end of the text acts as ED.
      s.cursor = at;
      RunEd(result);
      return;
    }
    s.cursor = at;
    const Line line = LineAt(s.text, at);
    const size_t len = line.end - line.start;
    std::string cmd = s.text.substr(line.start, std::min<size_t>(len, 2));
    // A one-byte last line such as "E" becomes "E ".
    if (cmd.size() < 2) cmd.resize(2, ' ');
    Args a;
    if (len > 3) a.s = s.text.substr(line.start + 3, std::min<size_t>(len - 3, 1024));
    size_t next = line.next;
    ++s.commandsThisFrame;
    const Flow f = Execute(cmd, a, line.start, line.next, next, result, in);
    if (!s.loaded) return;  // BC ended the script
    if (f == Flow::Wait) return;
    s.cursor = next;
    if (f == Flow::Yield) return;
  }
}

// Every active frame whose counter is a multiple of 3 reveals one more code in every window, so 30
// codes take 90 frames. Only the awaited window takes input. While it is still revealing, advance
// shows it all.
void RevealAndAdvance(const StoryInput& in) {
  StoryScriptState& s = g_Story;
  for (int n = 0; n < kStoryWindows; ++n) {
    StoryWindow& w = s.windows[n];
    if (in.active && s.frameCounter % 3 == 0) w.revealed = std::min(w.revealed + 1, w.length);
    if (s.awaited < 0 || s.awaited % 100 != n) continue;
    const bool hurried = s.awaited < 100 && in.fastForward;
    if (w.revealed < w.length) {
      if (in.advance || hurried) w.revealed = w.length;
      continue;
    }
    if (!VoiceClipPlaying()) {
      // With no SE clip playing, a finished window closes on its 121st idle frame.
      if (++w.idle > 120) {
        CloseWindow(w);
        continue;
      }
    }
    // A busy voice stream keeps the window from being closed by a press.
    if (IsVoiceStreamBusy()) continue;
    if (in.advance || hurried) CloseWindow(w);
  }
}

void StaffRollStep(int& result, const StoryInput& in) {
  StoryScriptState& s = g_Story;
  StaffRollState& roll = GetStaffRoll();
  int32_t word = 0;
  // Once the roll is ending, only advance is passed on. A skip first mutes voices and applies the
  // stage commands still ahead.
  if (roll.ending) {
    word = in.advance ? 1 : 0;
  } else if (in.skip) {
    word = 1;
    s.voiceMuted = 1;
    StopVoicePlayback();
    ApplyStoryScriptBackground();
    s.speaker = -1;
  } else if (in.fastForward && s.staffRollEndState != 0) {
    // Fast-forward is passed on only after ED has set the end state.
    word = static_cast<int32_t>(0x80000000u);
  }
  roll.input = word;
  StaffRollUpdate();
  StaffRollDraw();
  // The roll's end overrides any result the commands gave this frame.
  if (roll.finished) result = kStoryFinished;
}

}  // namespace

StoryScriptState& GetStoryState() { return g_Story; }
StoryTextures& GetStoryTextures() { return g_StoryTex; }

// Turns a block into character codes. A two-byte character is packed high byte first, text between
// < and > is dropped, LF becomes kStoryLineBreak and CR is dropped. "A<ka>B\n" gives 'A', 'B' and
// a break.
std::vector<uint16_t> StripStoryText(std::string_view block) {
  std::vector<uint16_t> out;
  bool reading = false;
  for (size_t i = 0; i < block.size();) {
    const uint8_t c = static_cast<uint8_t>(block[i]);
    if (c == '\\' || c == 0) break;
    if (IsLeadByte(c)) {
      // A lead byte with no second byte ends the text.
      if (i + 1 >= block.size() || block[i + 1] == '\0') break;  // a final lead byte ends the text
      if (!reading) out.push_back(static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(block[i + 1])));
      i += 2;
      continue;
    }
    ++i;
    if (c == '<') {
      reading = true;
    } else if (c == '>') {
      reading = false;
    } else if (c == '\n') {
      if (!reading) out.push_back(kStoryLineBreak);
    } else if (c != '\r' && !reading) {
      out.push_back(c);
    }
  }
  return out;
}

// "7" gives 7 and "-3" gives -3. "12b" gives 100 + 10 × 2 + 1 = 121. "a" gives 0, having no
// digits, and "5A" gives 0. Digits stop once the number reaches 100000.
int StoryMusicNumber(std::string_view arg) {
  if (arg.empty()) return 0;
  int number = 0;
  size_t i = 0;
  bool negative = false;
  if (arg[0] == '-') negative = true, ++i;
  const size_t digits = i;
  while (i < arg.size() && arg[i] >= '0' && arg[i] <= '9' && number < 100000)
    number = number * 10 + (arg[i++] - '0');
  if (negative) number = -number;
  if (i == digits) return 0;
  if (i == arg.size()) return number;
  const char letter = arg[i];
  if (letter < 'a' || letter > 'z') return 0;  // letters outside a..z name no music
  return 100 + 10 * (number % 10) + (letter - 'a');
}

int MirrorStoryWindow(int n) {
  // When the main side is 1, before any XW, pairs swap: 0 with 1, 2 with 3. Negative numbers pass
  // through.
  if ((g_MainSide & 1) == 1 && !g_Story.mirrorOff && n >= 0) return n ^ 1;
  return n;
}

// The character number is replaced by the entry's CharaNum1 for slots 0 and 1, or by CharaNum2 for
// the others, unless that value is -1. Slot 0 is the answer when nothing matches.
int FindPlayerByCharacter(int n) {
  for (int slot = 0; slot < kPlayerSlots; ++slot) {
    const PlayerRecord& r = g_PlayerRecords[slot];
    if (!r.inUse) continue;
    int number = r.obj.charaIndex;
    if (const CharaListEntry* e = GetCharaListEntry(number)) {
      const int alt = slot < 2 ? e->CharaNum1 : e->CharaNum2;
      if (alt != -1) number = alt;
    }
    if (number == n) return slot;
  }
  return 0;
}

void StopVoicePlayback() {
  // The slot is stopped before it is freed, and the clip flag is cleared.
  if (g_SeSlots[kVoiceSlot]) g_SeSlots[kVoiceSlot]->Stop();
  FreeSoundSlot(kVoiceSlot);
  g_VoiceState = 0;
  g_Story.voiceClip = 0;
}

// Camera, quake, sway and character visibility go back to their defaults. Init, end and the battle
// seam call it.
void ResetStoryScriptState() {
  StoryScriptState& s = g_Story;
  g_StoryCameraY = 0;
  s.panLength = 0, s.panAngle = 0.0f;
  s.zoomLength = 0, s.zoomRemaining = 0.0f;
  // A special stage keeps its own fixed zoom: the override goes back to what it was before the
  // script's CZ, and is left alone when no CZ ran.
  if (s.zoomRan) {
    g_FixedZoomOn = s.savedFixedZoomOn;
    g_FixedZoom = s.savedFixedZoom;
    s.zoomRan = 0;
  }
  g_StorySwayOn = 0;
  g_BattleState[0] = g_BattleState[1] = 0;
  s.quakeFrames = s.quakeAmplitude = s.quakeCounter = 0;
  s.swayOn = s.swayDying = s.swayAmplitude = s.swayCounter = 0;
  s.swayAngle = 0.0f;
  for (uint8_t& v : g_StoryCharacterVisible) v = 1;
  g_StoryParticleFlag = 1;
  g_DrawCharactersOn = 1;
}

// Rebuilds the state but keeps the text, the loaded flag and the cursor. A script loaded before
// the scene is entered therefore survives the enter call.
void InitStoryScript() {
  StoryScriptState& s = g_Story;
  FreeStoryTextures(StoryTextureRelease::kScript);
  ResetStoryScriptState();
  std::string text = std::move(s.text);
  const bool loaded = s.loaded;
  const size_t cursor = s.cursor;
  s = StoryScriptState{};
  s.text = std::move(text);
  s.loaded = loaded;
  s.cursor = cursor;
  for (StoryFaceAnimation& a : s.faceAnims) a.loaded = 1;
  // Windows 0 to 3 start at the top, window 4 lower down.
  for (int n = 0; n < 4; ++n) s.windows[n].x = 64, s.windows[n].y = 54;
  s.windows[4].x = 64, s.windows[4].y = 346;
  ResetStoryCamera();
  // Loaded only when absent, since a replaced script keeps the band.
  if (g_StoryTex.band == nullptr) g_StoryTex.band = LoadTexture(".\\story\\window\\st_win00");
  if (g_StoryTex.window == nullptr) g_StoryTex.window = LoadTexture(".\\story\\window\\window01");
  SetStoryTextFont(BattleSeamSelectLanguage() == 1 ? 3 : 0);
}

namespace {

void EndScript(StoryTextureRelease release) {
  StoryScriptState& s = g_Story;
  // The roll is released while `staffRollMode` still says one exists.
  if (s.staffRollMode) StaffRollRelease();
  s.staffRollMode = 0;
  ResetStoryScriptState();
  StopVoicePlayback();
  FreeStoryTextures(release);
  s.text.clear();
  s.text.shrink_to_fit();
  s.loaded = false;
  s.cursor = 0;
  s.awaited = -1;
}

}  // namespace

int LoadStoryScriptText(std::string_view text) {
  // kReplaced keeps the band, the glyph sheets and the set-aside text pictures for the new script.
  EndScript(StoryTextureRelease::kReplaced);
  g_Story.text.assign(text.data(), text.size());
  g_Story.loaded = true;
  // The cursor is set before InitStoryScript, which keeps it at 0. The function always reports
  // success.
  g_Story.cursor = 0;
  InitStoryScript();
  return 1;
}

int LoadStoryScript(const std::string& path) {
  // The current script is ended in full, so a missing file leaves no script loaded.
  EndStoryScript();
  DataBuffer data = LoadDataFileEx3(path);
  if (!data) {
    DebugPrint("%s: story script not found\n", path.c_str());
    return 0;
  }
  std::string_view text = data.text();
  // The text is cut at its first NUL.
  text = text.substr(0, text.find('\0'));  // the script is one NUL-terminated text
  return LoadStoryScriptText(text);
}

void EndStoryScript() { EndScript(StoryTextureRelease::kAll); }

int RunStoryScript(StoryInput& in) {
  StoryScriptState& s = g_Story;
  int result = kStoryRunning;
  // Skip starts a fade unless an ending is running. `in` is a reference, so the caller also sees
  // skip forced on while the fade runs.
  if (in.skip && !in.ending && s.skipFade == 0) s.skipFade = 1;
  if (s.skipFade != 0) {
    in.skip = 1;
    // The first fading frame stops the voice and sets the alpha to 0. Sixteen more frames bring
    // the alpha to 1.0, and the frame after that reports kStorySkipped.
    if (s.skipFade == 1) {
      s.skipAlpha = 0.0f;
      StopVoicePlayback();
      s.skipFade = 10;
    } else if (s.skipAlpha >= 1.0f) {
      result = kStorySkipped;
    } else {
      s.skipAlpha = std::min(s.skipAlpha + 1.0f / 16.0f, 1.0f);
    }
  } else if (in.active) {
    ++s.frameCounter;
  }
  s.fastForward = in.fastForward;
  s.commandsThisFrame = 0;
  // Commands run only while no window is awaited, no transition timer runs and the input is
  // active.
  if (s.loaded && s.awaited < 0 && s.transTimer == 0 && in.active) {
    if (s.waitCounter > 0) {
      --s.waitCounter;
    } else {
      int commandResult = result;
      RunCommands(commandResult, in);
      // A skip result takes precedence over what the commands report.
      if (result == kStoryRunning) result = commandResult;
    }
  }
  if (s.staffRollMode) StaffRollStep(result, in);
  RevealAndAdvance(in);
  DrawStoryScene();
  return result;
}

// Applies only the stage-related commands left in the script, running no others. It stops after a
// GB or an ED, or at the end of the text, and leaves the cursor after the line it stopped on.
void ApplyStoryScriptBackground() {
  StoryScriptState& s = g_Story;
  if (!s.loaded) return;
  size_t at = s.cursor;
  const std::string& t = s.text;
  while (true) {
    if (!SeekCommand(at)) break;
    const Line line = LineAt(t, at);
    const std::string cmd = t.substr(line.start, std::min<size_t>(line.end - line.start, 2));
    int n = 0, b = 0;
    const std::string args =
        line.end - line.start > 3 ? t.substr(line.start + 3, line.end - line.start - 3) : "";
    // Missing arguments read as 0.
    std::sscanf(args.c_str(), "%d %d", &n, &b);
    at = line.next;
    if (cmd == "GB") {
      if (LoadStageBgFile(n, 0) != 0) MakeMatchStage(n);
      break;
    }
    if (cmd == "GI") {
      if (LoadStageBgFile(n, 1) != 0) s.rememberedStage = n;
    } else if (cmd == "GF") {
      if (s.rememberedStage > 0) MakeMatchStage(s.rememberedStage);
    } else if (cmd == "XH") {
      LoadEndingPicture(n);
    } else if (cmd == "ED") {
      // The band fade-out starts only if ED has not already run it.
      if (s.staffRollEndState == 0) StartTransition(50001, 0, s.transParam[1], 0, 0, 0);
      s.speaker = -1;
      break;
    }
  }
  s.cursor = std::min(at, t.size());
  // A state of 0 becomes 1, so a later ED in RunEd does not fade the band again.
  s.staffRollEndState = s.staffRollEndState == 0 ? 1 : s.staffRollEndState;
}
