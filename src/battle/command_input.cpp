// Command input: pad read, input history, notation compiler, matcher and the command list.
#include "battle/command_input.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/input/app_joystick.h"
#include "app/input/input_hooks.h"
#include "battle/battle_driver.h"
#include "battle/battle_hash_stream.h"
#include "battle/battle_seams.h"
#include "battle/box_to_screen.h"
#include "battle/game_mode.h"
#include "battle/object_state.h"

namespace {

// Point reflection on the 1..9 direction codes: each d maps to 10 - d (3 becomes 7, 6 becomes 4),
// and 0 stays 0.
constexpr uint8_t kReverseMap[10] = {0, 9, 8, 7, 6, 5, 4, 3, 2, 1};
// Left-right swap within each row of three codes: 1 and 3, 4 and 6, 7 and 9 exchange; 2, 5, 8 and
// 0 stay.
constexpr uint8_t kMirrorMap[10] = {0, 3, 2, 1, 6, 5, 4, 9, 8, 7};
// Run lengths stop growing here so the uint16_t frame count cannot wrap.
constexpr uint16_t kMaxHeldFrames = 60000;
// ExpireInputHistory raises the newest run to at least this length, far more single-frame steps
// than a match can take, so older entries can no longer be reached.
constexpr uint16_t kExpiredFrames = 30000;

// The shared buffer the built-in notations are compiled into at each use.
std::array<uint8_t, 20> g_NotationScratch = {kNotationEnd};

// Steps a ring index back one entry, wrapping from 0 to the last entry; head indices elsewhere are
// masked with kEntries - 1, which treats kEntries as a power of two.
int Prev(int i) { return i == 0 ? InputHistory::kEntries - 1 : i - 1; }

// A matcher's private walk back in time over one history.
class InputHistoryCursor {
 public:
  // Each channel starts at its newest run, with that run's value and its full length so far as the
  // frames still to walk.
  explicit InputHistoryCursor(const InputHistory& h) : h_(h) {
    for (int c = 0; c < InputHistory::kChannels; ++c) {
      const int head = h.head[c] & (InputHistory::kEntries - 1);
      start_[c] = index_[c] = head;
      value_[c] = h.value()[c][head];
      frames_[c] = h.frames()[c][head];
    }
  }
  // Moves every channel one frame back in time: the current run's remaining count drops by one,
  // and at 0 the cursor loads the previous entry; e.g. a newest run (1, 2) before (0, 40) reads 1
  // after one step and (0, 40) after two. Coming back round to the start leaves the value 0 with
  // frames 0, and the check at the top keeps it there.
  void StepBack() {
    for (int c = 0; c < InputHistory::kChannels; ++c) {
      if (frames_[c] == 0) continue;
      if (--frames_[c] != 0) continue;
      index_[c] = Prev(index_[c]);
      if (index_[c] == start_[c]) {
        value_[c] = 0;  // exhausted: stays here, frames 0
        continue;
      }
      value_[c] = h_.value()[c][index_[c]];
      frames_[c] = h_.frames()[c][index_[c]];
    }
  }
  uint8_t Value(int c) const { return value_[c]; }
  uint16_t Frames(int c) const { return frames_[c]; }

 private:
  const InputHistory& h_;
  int start_[InputHistory::kChannels];
  int index_[InputHistory::kChannels];
  uint8_t value_[InputHistory::kChannels];
  uint16_t frames_[InputHistory::kChannels];
};

bool IsDirectionCode(uint8_t c) {
  return c <= 9 || c == '-' || c == '|' || c == '<' || c == '>' || c == 'V' || c == '^';
}

// Digit codes must match exactly; each class character accepts a fixed set of codes, e.g. '<'
// accepts 1, 4 or 7. Code 0 is matched only by the digit 0.
bool DirectionFits(int code, uint8_t d) {
  switch (code) {
    case '-':
      return d == 4 || d == 6;
    case '|':
      return d == 2 || d == 8;
    case '<':
      return d == 1 || d == 4 || d == 7;
    case '>':
      return d == 3 || d == 6 || d == 9;
    case 'V':
      return d >= 1 && d <= 3;
    case '^':
      return d >= 7 && d <= 9;
    default:
      return d == code;
  }
}

// A token with no direction and no buttons matches any moment. Button letter bit b is read from
// channel b + 1, so 'A' is channel 1.
bool MatchNotationToken(const InputHistoryCursor& cur, const NotationToken& t) {
  if (t.dir >= 0 && !DirectionFits(t.dir, cur.Value(0))) return false;
  for (int b = 0; b < 6; ++b) {
    if (!(t.mask & (1u << b))) continue;
    // The button went down at this moment or one frame before it.
    if (cur.Value(b + 1) != 1 || cur.Frames(b + 1) >= 3) return false;
  }
  return true;
}

// Tries the current frame first, then steps back one frame before each further try; on success the
// cursor stays at the matching frame, so the next earlier token starts its search from that same
// frame.
bool TryToken(InputHistoryCursor& cur, const NotationToken& t, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (i > 0) cur.StepBack();
    if (MatchNotationToken(cur, t)) return true;
  }
  return false;
}

// Null for a missing table, an index outside the list, or an empty slot.
const CommandEntry* EntryAt(const PlayerRecord& r, int index) {
  const CharaCommandTable* t = r.ext.commandTable.get();
  if (!t || index < 0 || static_cast<size_t>(index) >= t->commands.size()) return nullptr;
  return t->commands[static_cast<size_t>(index)].get();
}

std::span<const uint8_t> NotationOf(const CommandEntry& e) { return e.notation; }

// Seam adapters.
void ExpireSeam(BattleObject* o) {
  if (o->playerRecord) ExpireInputHistory(o->playerRecord->ext.history);
}

// Without a joystick nothing is read and the object's previous inputs stay as they were.
void PadSeam(BattleObject* o) {
  if (!g_AppJoystick) return;
  const PadState& pad = g_AppJoystick->battleBank[static_cast<size_t>(BattlePadIndex(*o))];
  ReadBattlePadInto(pad, &o->inputDir, &o->inputButtons, &o->inputReleased, o->facing,
                    o->reversedFrames != 0);
}

}  // namespace

// Only the held bits, bits 12 and up of the button word, go into the history, shifted down so held
// bit b feeds channel b + 1.
void PushObjectInputHistory(BattleObject& o) {
  if (!o.playerRecord) return;
  uint8_t d = SaneDirection(o.inputDir);
  // Turning on the ground: the history is already relative to the side being turned to.
  if (o.wantedFacing != o.facing && CurrentStance(o) != 1) d = MirrorDir(d);
  PushInputHistory(o.playerRecord->ext.history, d, (o.inputButtons >> 12) & 0xFFF);
}

// Returns the fired command's index or -1, and 0 when the object has no player record.
int ScanObjectCommandList(BattleObject& o) { return o.playerRecord ? ScanCommandList(*o.playerRecord) : 0; }

uint8_t ReverseDirection(uint8_t dir) { return dir <= 9 ? kReverseMap[dir] : 0; }
uint8_t MirrorDir(uint8_t dir) { return dir <= 9 ? kMirrorMap[dir] : 0; }

// Only the held bits of the incoming word are compared. Example: last word 0x1000 (button 0 held),
// now buttons 0 and 1 held: word becomes 0x1000 | 0x2000 | 0x2 = 0x3002, so only button 1 reads as
// pressed; released is 0.
uint32_t ReadPadButtons(const PadState& pad, uint32_t* buttons, uint32_t* released) {
  const uint32_t last = *buttons;
  uint32_t held = 0;
  for (int b = 0; b < 5; ++b)
    if (pad.button[b] & PadState::kHeld) held |= 1u << b;
  if (pad.button[5] & PadState::kHeld) held |= 0x3;  // the A+B button
  uint32_t word = 0, rel = 0;
  for (int b = 0; b < 5; ++b) {
    const uint32_t heldBit = 0x1000u << b;
    if (held & (1u << b)) {
      word |= heldBit;
      if (!(last & heldBit)) word |= 1u << b;
    } else if (last & heldBit) {
      rel |= 1u << b;
    }
  }
  *buttons = word;
  *released = rel;
  return held;
}

// The low nibble is the direction and is sanitized first. Reversal and mirroring are both
// reflections through the centre code 5, so their order does not change the result. The held mask
// ReadPadButtons returns is dropped.
void ReadBattlePadInto(const PadState& pad, uint8_t* dir, uint32_t* buttons, uint32_t* released, int facing,
                       int reversed) {
  uint8_t d = SaneDirection(pad.direction & 0x0F);
  if (reversed != 0) d = ReverseDirection(d);
  if (facing == 1) d = MirrorDir(d);
  *dir = d;
  ReadPadButtons(pad, buttons, released);
}

namespace {
// Each entry's place in the digest: channel by channel, entry by entry (battle_hash_stream.h).
constexpr const auto& kHistoryPowers =
    kept_digest::kPowers<size_t{InputHistory::kChannels} * InputHistory::kEntries>;

// Value in the low byte and frames above it, so a change to either changes the entry's term.
uint64_t HistoryEntryDigest(uint8_t value, uint16_t frames) {
  return kept_digest::WordHash(value | uint64_t{frames} << 8);
}
}  // namespace

// Keeps the digest in step without rehashing: the old entry's term is replaced by the new one,
// weighted by the power for position c * kEntries + i, in uint64_t wrap-around arithmetic. Every
// history write in this file goes through Set for this reason.
void InputHistory::Set(int c, int i, uint8_t value, uint16_t frames) {
  uint8_t& v = value_[c][i];
  uint16_t& f = frames_[c][i];
  digest_ += (HistoryEntryDigest(value, frames) - HistoryEntryDigest(v, f)) *
             kHistoryPowers[static_cast<size_t>(c * kEntries + i)];
  v = value;
  f = frames;
}

// Per channel: the same value as the head's extends that run by one frame, up to kMaxHeldFrames; a
// different value advances the head, overwriting the oldest entry, and starts a run of 1. Example:
// head (0, 5) and new value 1 gives a new head entry (1, 1).
void PushInputHistory(InputHistory& h, int dir, uint32_t heldBits) {
  for (int c = 0; c < InputHistory::kChannels; ++c) {
    const uint8_t v = c == 0 ? SaneDirection(dir) : static_cast<uint8_t>((heldBits >> (c - 1)) & 1);
    int head = h.head[c] & (InputHistory::kEntries - 1);
    uint16_t frames = h.frames()[c][head];
    if (v != h.value()[c][head]) {
      head = (head + 1) & (InputHistory::kEntries - 1);
      frames = 0;
    }
    h.head[c] = head;
    if (frames < kMaxHeldFrames) ++frames;
    h.Set(c, head, v, frames);
  }
}

// Values are kept, so pushing the same value again keeps lengthening the expired run. Button
// channels then read Frames of 3 or more, which no button check accepts.
void ExpireInputHistory(InputHistory& h) {
  for (int c = 0; c < InputHistory::kChannels; ++c) {
    const int head = h.head[c] & (InputHistory::kEntries - 1);
    h.Set(c, head, h.value()[c][head], std::max(h.frames()[c][head], kExpiredFrames));
  }
}

// turnMark is cleared on the first flip, so the repeated calls from ScanCommandList mirror channel
// 0 only once per turn; frames are left as they were.
int FlipInputHistory(BattleObject& o) {
  if (!o.playerRecord || CurrentStance(o) == 1 || o.facing == o.wantedFacing || o.turnMark != 1) return 0;
  InputHistory& h = o.playerRecord->ext.history;
  for (int i = 0; i < InputHistory::kEntries; ++i) h.Set(0, i, MirrorDir(h.value()[0][i]), h.frames()[0][i]);
  o.turnMark = 0;
  return 1;
}

// Example: "236A" into the 20-byte scratch becomes {2, 3, 6, 'A', kNotationEnd} and returns 4. An
// empty out writes nothing and returns 0.
int CompileNotation(std::span<uint8_t> out, std::string_view text) {
  if (out.empty()) return 0;
  const size_t n = std::min(text.size(), out.size() - 1);
  for (size_t i = 0; i < n; ++i) {
    const char ch = text[i];
    out[i] = ch >= '0' && ch <= '9' ? static_cast<uint8_t>(ch - '0') : static_cast<uint8_t>(ch);
  }
  out[n] = kNotationEnd;
  return static_cast<int>(n);
}

// A token is items joined by '+'; two items side by side without '+' end it. Compiled "236A" read
// from 3: 'A' sets mask bit 0 and the direction 6 at 2 returns 2; then 6 returns 1, 3 returns 0,
// and 2 returns -1. "6+A" gives one token with dir 6 and mask 1. A '+' with no item after it, or
// any byte that is neither a direction code, '+' nor a letter 'A'..'F', is invalid.
int ReadNotationToken(std::span<const uint8_t> notation, int p, NotationToken* token) {
  enum { kExpect, kAfterDirection, kAfterButton } state = kExpect;
  *token = NotationToken{};
  if (p < 0 || static_cast<size_t>(p) >= notation.size()) return kNotationInvalid;
  for (int i = p; i >= 0; --i) {
    const uint8_t c = notation[static_cast<size_t>(i)];
    if (IsDirectionCode(c)) {
      if (state != kExpect) return i;
      token->dir = c;
      state = kAfterDirection;
    } else if (c == '+') {
      if (state == kExpect) return kNotationInvalid;
      state = kExpect;
    } else if (c >= 'A' && c <= 'F') {
      if (state != kExpect) return i;
      token->mask |= static_cast<uint8_t>(1u << (c - 'A'));
      state = kAfterButton;
    } else {
      return kNotationInvalid;
    }
  }
  return -1;
}

// Matches from the last token backwards in time. The last token gets the current frame and up to
// two frames before it, or only the current frame for a one-code notation. Each earlier token gets
// nine frames, starting at the frame where the later token matched. Example "236A": 'A' newly down
// within 3 frames, 6 within the 9 frames before, then 3, then 2.
int MatchCommandNotation(const InputHistory& h, std::span<const uint8_t> notation) {
  size_t len = 0;
  while (len < notation.size() && notation[len] != kNotationEnd) ++len;
  if (len == 0) return 0;
  notation = notation.first(len);
  InputHistoryCursor cur(h);
  NotationToken t;
  int p = ReadNotationToken(notation, static_cast<int>(len) - 1, &t);
  if (p == kNotationInvalid) return 0;
  if (!TryToken(cur, t, len == 1 ? 1 : 3)) return 0;
  while (p != -1) {
    p = ReadNotationToken(notation, p, &t);
    if (p == kNotationInvalid) return 0;
    if (!TryToken(cur, t, 9)) return 0;
  }
  return 1;
}

// The scratch is shared, so it is recompiled before every match; a which outside 0..3 matches
// whatever was compiled last, and at first only the end byte, which never matches. Each tap is two
// tokens: neutral 0, then the direction.
int MatchDirectionTap(BattleObject& o, int which) {
  static constexpr std::string_view kTaps[4] = {"08", "06", "02", "04"};
  if (which >= 0 && which < 4) CompileNotation(g_NotationScratch, kTaps[which]);
  if (!o.playerRecord) return 0;
  FlipInputHistory(o);
  return MatchCommandNotation(o.playerRecord->ext.history, g_NotationScratch);
}

// Examples: limit 23 passes while action counter 2 is below 3; limit 512 passes while battle
// counter 5 is below 12; a battle counter index past the array fails.
bool CounterLimitPasses(const BattleObject& o, int limit) {
  if (limit <= 0) return true;
  if (limit < 100) return o.actionCounters[(limit % 100) / 10] < limit % 10;
  const int counter = limit / 100;
  if (counter >= static_cast<int>(std::size(g_BattleCounters))) return false;
  return g_BattleCounters[counter] < limit % 100;
}

// Type 0 takes frame box p0 (0 or 1) as the character's own rectangle. Type 1 takes a flat line of
// half-width p0 >> 6 at the character's screen position: p2 1 keeps only [cx, cx + w], p2 2 only
// [cx - w, cx], any other value both sides. p0 640 gives w 10. Either type then needs frame box p1
// + 8 of one of the character's child objects to overlap it.
int EvalExComCheck(PlayerRecord& r, const ExComCheck& check) {
  const BattleObject& o = r.obj;
  const int32_t type = check.type, p0 = check.p[0], p1 = check.p[1], p2 = check.p[2];
  // The character's own side of the comparison; any failure here fails the check.
  ScreenRect own{};
  if (type == 0) {
    if (p1 < 1 || (p0 != 0 && p0 != 1)) return 0;
    const Han6Box* box = FrameBox(o, p0);
    if (!box) return 0;
    BoxToScreen(o, *box, &own);
  } else if (type == 1) {
    const int32_t w = p0 >> 6;
    int32_t side = p2;
    // The sides are on screen: facing left exchanges them.
    if (o.facing == 1 && (side == 1 || side == 2)) side = 3 - side;
    const int32_t cx = WorldToScreenX(o.posX), cy = WorldToScreenY(o.posY);
    own.x1 = side == 1 ? cx : cx - w;
    own.x2 = side == 2 ? cx : cx + w;
    own.y1 = own.y2 = cy;  // a line at the character's height
  } else {
    return 0;
  }
  const int64_t slot = int64_t{p1} + 8;
  if (slot < 0 || slot > 255) return 0;
  for (int pi = 0; pi < g_PoolHighWater; ++pi) {
    const ObjectPoolSlot& s = g_ObjectPool[pi];
    // The character's own objects: children count for their owner.
    if (!s.inUse || s.obj.kind < kKindChildFirst || s.obj.owner != &o) continue;
    const Han6Box* box = FrameBox(s.obj, static_cast<int>(slot));
    if (!box) continue;
    ScreenRect b{};
    BoxToScreen(s.obj, *box, &b);
    // A non-zero horizontal overlap; vertically the extents may meet at an edge (the range
    // region has no height at all).
    if (std::min(own.x2, b.x2) - std::max(own.x1, b.x1) > 0 &&
        std::max(own.y1, b.y1) <= std::min(own.y2, b.y2))
      return 1;
  }
  return 0;
}

// Every check for this command id must pass; a command with none passes, and a missing table
// fails.
int CheckExComChecks(PlayerRecord& r, int index) {
  const CharaCommandTable* t = r.ext.commandTable.get();
  if (!t) return 0;
  for (const ExComCheck& c : t->exComChecks)
    if (c.commandId == index && !EvalExComCheck(r, c)) return 0;
  return 1;
}

// Lock 2 blocks every command, lock 1 lets only entries with flag 0x400 through, and any other
// value blocks none.
static bool CommandLockAllows(const CommandEntry& e) {
  if (g_CommandLock == 2) return false;
  return g_CommandLock != 1 || (e.flags & 0x400);
}

// Tests that do not depend on input. With game mode flags 0x300 set, partner-1 commands are never
// available; otherwise partner 1 needs a partner and partner 2 needs none, and a side of 4 or more
// counts as having none.
int IsCommandAvailable(PlayerRecord& r, int index) {
  const CommandEntry* e = EntryAt(r, index);
  if (!e || !CheckExComChecks(r, index)) return 0;
  if (e->flags & 0x20) return 0;
  const BattleObject& o = r.obj;
  if (g_GameModeFlags & 0x300) {
    if (e->partner == 1) return 0;
  } else {
    const int hasPartner = o.side < 4 ? g_SideStatus[o.side].hasPartner : 0;
    if (e->partner == 1 && hasPartner == 0) return 0;
    if (e->partner == 2 && hasPartner == 1) return 0;
  }
  if (!CommandLockAllows(*e)) return 0;
  return CounterLimitPasses(o, e->counterLimit) ? 1 : 0;
}

// marks is written only on success. A non-zero asmv gives asmv + 1, the 0x4000 chain case gives 2,
// and mode 1 gives 1; all three skip the cancel tests. Mark 1 comes from the guarding branch, 2
// from a cancel answer of 2, 4 from guard stance, and 8 from contact flag 0x4. Stance values other
// than 0..2 pass the stance tests.
int CheckCommandConditions(BattleObject& o, const CommandEntry& e, int mode, uint32_t* marks) {
  *marks = 0;
  if (!CommandLockAllows(e) || !CounterLimitPasses(o, e.counterLimit)) return 0;
  const Han6FrameState& s = FrameState(o);
  uint32_t m = 0;
  int result = 1;
  if (s.asmv != 0) {
    result = s.asmv + 1;
  } else if ((e.flags & 0x4000) && o.patternRec && o.patternRec->psts == 1 && o.stepFrames == 0 &&
             o.playerRecord && o.playerRecord->ext.chain.oldStateFree != 0) {
    result = 2;
  } else if (mode == 1) {
    result = 1;
  } else if (BattleSeamIsGuardStance(&o)) {
    m |= 4;
  } else {
    if ((s.asf1 & 0x4) && e.cancelKind == 0) return 0;
    if (o.guarding != 0 && o.hitFrames < 12) {
      if (!(e.flags & 0x40) || (e.flags & 0x8)) return 0;
      m |= 1;
    } else {
      if (e.flags & 0x2000) {
        if (BattleSeamGetCancelClass(&o, e.cancelKind) != 2) return 0;
      } else if (e.flags & 0x8) {
        return 0;
      }
      const int c = BattleSeamCanCancel(&o, e.cancelKind);
      if (c == 0) return 0;
      if (c == 2) m |= 2;
      if (o.contactFlags & 0x4) m |= 8;
    }
  }
  if (e.airLimit != 0) {
    if (o.airActions >= e.airLimit) return 0;
    if (s.stance == 1 && (o.posY >= -8192 || o.velY < 0)) return 0;
  }
  if ((e.flags & 0x1000) && !(m & 1)) return 0;
  if (s.stance == 0 && !(e.flags & 0x1)) return 0;
  if (s.stance == 1 && !(e.flags & 0x2)) return 0;
  if (s.stance == 2 && !(e.flags & 0x4)) return 0;
  if (!BattleSeamHasMeter(&o, static_cast<int>(e.cost))) return 0;
  *marks = m;
  return result;
}

// A partner command also needs the partner's frame state asmv at 1 and the partner's counter limit
// to pass; the own limit is checked again in CheckCommandConditions.
int ExecuteCommand(PlayerRecord& r, int index) {
  const CommandEntry* e = EntryAt(r, index);
  if (!e) return 0;
  BattleObject& o = r.obj;
  if (e->partner == 1) {
    // The one counter decoder: a limit of 100 or more reads the battle-wide counters.
    if (!o.partner || FrameState(*o.partner).asmv != 1 || !CounterLimitPasses(*o.partner, e->counterLimit))
      return 0;
  }
  uint32_t marks = 0;
  const int res = CheckCommandConditions(o, *e, 0, &marks);
  if (res == 0) return 0;
  if (res != 2 && e->cancelKind == 0) {
    // This is set before the chain test, so it stays 1 even when the command then fails.
    if (o.noHitFrames != 0) o.noHitFrames = 1;
    if (!BattleSeamCanChainTo(&o, index)) return 0;
  }
  const int superCancel = (marks >> 1) & 1;
  // Lower indices and super cancels outrank: index 12 gives 4988, or 5988 as a super cancel.
  const int priority = (5 + superCancel) * 1000 - index;
  // Meter is spent only after the pattern change succeeds.
  if (!ChangePattern(o, static_cast<int>(e->pattern), (e->flags & 0x800) ? 1 : 0, priority)) return 0;
  if (e->cost != 0) BattleSeamSpendMeter(&o, static_cast<int>(e->cost));
  r.ext.chain.lastFiredCommand = index;
  // The chain memory marks the command as used when its pattern begins.
  NoteChainNumber(o, index);
  o.hitReaction = 0;
  o.superCancel = static_cast<uint8_t>(superCancel);
  o.expireInputOnReset = (e->flags & 0x10) ? 1 : 0;
  if (marks & 2) o.guardHold = 0;
  if (marks & 8) o.cancelledOnContact = 1;
  if (marks & 1) {
    const int32_t block[7] = {4, 0, 0, 0, 0, 0, 0};
    QueueReaction(o, block);
  }
  RunCommandAchievementHooks(o, index);
  return 1;
}

// The first entry in table order that is available, matches and executes wins. An entry that
// matches but fails to execute is passed over and the scan goes on; -1 when none fires.
int ScanCommandList(PlayerRecord& r) {
  const CharaCommandTable* t = r.ext.commandTable.get();
  if (!t) return 0;
  for (size_t i = 0; i < t->commands.size(); ++i) {
    const int index = static_cast<int>(i);
    const CommandEntry* e = t->commands[i].get();
    if (!e || !IsCommandAvailable(r, index)) continue;
    FlipInputHistory(r.obj);
    if (!MatchCommandNotation(r.ext.history, NotationOf(*e))) continue;
    if (ExecuteCommand(r, index)) return index;
  }
  return -1;
}

CommandAchievementCounters g_CommandAchievementCounters;

// Counters are global and persist between calls. Character 35 queues only when its count reaches
// exactly 10. Character 20's weighted adds queue once when they cross 20, e.g. 18 plus 4 for index
// 27.
void RunCommandAchievementHooks(const BattleObject& o, int index) {
  if (!BattleSeamIsLocalSide(o.side)) return;
  CommandAchievementCounters& c = g_CommandAchievementCounters;
  auto any = [index](std::initializer_list<int> list) {
    return std::find(list.begin(), list.end(), index) != list.end();
  };
  if (o.charaIndex == 35 && any({70, 71, 73}) && ++c.chara35 == 10) BattleSeamQueueAchievement(45);
  if (o.charaIndex == 20) {
    const int add = any({25, 61, 63}) ? 1 : index == 27 ? 4 : index == 62 ? 3 : any({26, 28}) ? 6 : 0;
    if (add != 0) {
      const int before = c.chara20;
      c.chara20 += add;
      if (before < 20 && c.chara20 >= 20) BattleSeamQueueAchievement(46);
    }
  }
  if (o.charaIndex == 13 && ((index >= 30 && index <= 33) || (index >= 35 && index <= 38))) c.chara13Flag = 1;
  // Counts up to a limit and queues the achievement when it gets there.
  auto upTo = [](int32_t& count, int limit, int id) {
    // A count held at its limit never queues again.
    if (count >= limit) return;
    if (++count == limit) BattleSeamQueueAchievement(id);
  };
  // The route characters' commands end the hooks (the 169/170 hook is not tried then).
  switch (BattleSeamRouteCharacter(o.side)) {
    case 9:
      if (index != 5) break;
      // The return still happens when this mode blocks the count, so the 169/170 hook is skipped
      // either way.
      if (o.pendingSpendMode != 3) upTo(c.route9, 3, 28);
      return;
    case 12:
      if (index != 7) break;
      upTo(c.route12, 2, 31);
      return;
    case 22:
      if (index != 168) break;
      upTo(c.route22, 2, 37);
      return;
    case 23:
      if (index != 80) break;
      BattleSeamQueueAchievement(38);
      return;
    case 28:
      if (any({32, 42, 82, 107, 112})) upTo(c.route28, 5, 39);
      // Character 28 breaks instead of returning, so the 169/170 hook still runs for it.
      break;
    default:
      break;
  }
  if (index == 169 || index == 170) BattleSeamQueueAchievement(11);
}

// All outputs are cleared before any early return.
void ReadHumanPlayersInput(int* dir, uint32_t* pressed, uint32_t* held) {
  *dir = 0;
  *pressed = 0;
  if (held) *held = 0;
  if (!g_AppJoystick) return;
  const InputGameHooks& hooks = GetInputGameHooks();
  bool sides[2] = {true, true};
  const int32_t mode = g_GameModeFlags;
  const bool mainOnly =
      (mode >= MODE_ARCADE && mode <= MODE_CPU_VS_CPU) || mode == MODE_TEAM_BATTLE || mode == MODE_TRAINING;
  // In arcade a direct-netplay session lets both players confirm.
  if (mainOnly && !(mode == MODE_ARCADE && hooks.directMatchSide() >= 0)) {
    // Only bit 0 of the main side is used; the other side is turned off.
    const int main = hooks.mainSide() & 1;
    sides[main ^ 1] = false;
  }
  const bool allCpu = g_PlayerSelections[0].controller == 1 && g_PlayerSelections[1].controller == 1;
  for (int side = 0; side < 2; ++side) {
    // A side with controller 1 is skipped unless both sides have it, in which case both are read.
    if (!sides[side] || (g_PlayerSelections[side].controller == 1 && !allCpu)) continue;
    const PadState& pad = g_AppJoystick->menuBank[static_cast<size_t>(side)];
    // The later side's direction wins; a nibble past 9 reads as neutral like every direction
    // that enters the game.
    if (pad.menuDirection & PadState::kChanged) *dir = SaneDirection(pad.menuDirection & 0x0F);
    pad.GetButtonMasks(pressed, held);
  }
}

// The lambda adapts the seam's object pointer to the reference ScanObjectCommandList takes.
void InstallCommandInputSeams() {
  BattleSeams& s = g_BattleSeams;
  s.ExpireInputHistory = ExpireSeam;
  s.ScanCommandList = [](BattleObject* o) { return ScanObjectCommandList(*o); };
}

void InstallBattlePadSeam() { g_BattleSeams.ReadBattlePad = PadSeam; }
