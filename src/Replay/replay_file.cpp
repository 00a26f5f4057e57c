// The replay file format: layout, reader and writer.
#include "Replay/replay_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/file_loader.h"
#include "app/lib_debug.h"
#include "app/lib_file.h"

namespace {

// The header's magic field is 16 bytes. Init copies this text into it without its terminator, over
// a field it has already zeroed, so the padding after the name is 0.
constexpr char kMagic[] = "ZOLVReplayFile";
// A round on disk holds at least its seeds, reserved words, four stream counts, the log count and
// the start state.
constexpr size_t kMinRoundBytes = 128 + 12 + 16 + 4 + kReplayStartStateSize;
// An entry on disk is a repeat byte, a lever byte and a 32-bit buttons word. Parse divides the
// bytes left by this size to bound an entry count before it resizes.
constexpr size_t kEntryBytes = 6;

// Little-endian writer.
class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  // The low byte goes first, so the file is little-endian whatever the host's byte order.
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  // Byte i carries bits 8i to 8i+7: 0x11223344 goes out as 44 33 22 11.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  // Moves the buffer out and leaves the writer empty, so a second Take returns nothing.
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// Little-endian reader that fails (and stays failed) at the first field past the end.
class Reader {
 public:
  // Only a span is held: the caller's bytes must outlive the reader.
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  bool ok() const { return ok_; }
  size_t Remaining() const { return b_.size() - at_; }
  uint8_t U8() {
    // A failed read returns 0 and does not advance. The caller can read a group of fields and then
    // test ok() once.
    if (!Need(1)) return 0;
    return b_[at_++];
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    const uint16_t v = static_cast<uint16_t>(b_[at_] | (b_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b_[at_ + i]) << (8 * i);
    at_ += 4;
    return v;
  }
  void Bytes(void* p, size_t n) {
    // On failure the destination is left untouched.
    if (!Need(n)) return;
    std::memcpy(p, b_.data() + at_, n);
    at_ += n;
  }

 private:
  // Once a field fails, ok_ stays false even if a later, smaller field would fit. That keeps a
  // read from going on at a shifted offset.
  bool Need(size_t n) {
    if (ok_ && Remaining() >= n) return true;
    ok_ = false;
    return false;
  }
  std::span<const uint8_t> b_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The field order here is the on-disk layout and must match ReadHeader field for field.
void WriteHeader(Writer& w, const ReplayFileHeader& h) {
  w.Bytes(h.magic, sizeof h.magic);
  w.U32(h.version);
  w.U32(h.reserved0);
  for (uint16_t d : h.date) w.U16(d);
  w.U32(h.reserved1);
  w.U32(h.stage);
  w.U32(h.cpuLevel);
  w.U32(h.damageLevel);
  w.U32(h.roundsToWin);
  w.U32(h.timerSpeed);
  for (const ReplayFileHeader::Player& p : h.players) {
    w.U32(p.controller);
    w.U32(p.character);
    w.U32(p.type);
    w.U32(p.colour);
  }
}

// A short buffer leaves the remaining fields at 0 and the reader failed; callers check ok()
// afterwards.
void ReadHeader(Reader& r, ReplayFileHeader& h) {
  r.Bytes(h.magic, sizeof h.magic);
  h.version = r.U32();
  h.reserved0 = r.U32();
  for (uint16_t& d : h.date) d = r.U16();
  h.reserved1 = r.U32();
  h.stage = r.U32();
  h.cpuLevel = r.U32();
  h.damageLevel = r.U32();
  h.roundsToWin = r.U32();
  h.timerSpeed = r.U32();
  for (ReplayFileHeader::Player& p : h.players) {
    p.controller = r.U32();
    p.character = r.U32();
    p.type = r.U32();
    p.colour = r.U32();
  }
}

// The size words ahead of the state, each side and each meter are written as stored, not computed
// here.
void WriteStartState(Writer& w, const ReplayRoundStartState& s) {
  w.U32(s.size);
  w.U32(s.finalRound);
  for (const ReplayRoundStartState::Side& side : s.sides) {
    w.U32(side.size);
    w.U32(side.markCount);
    for (uint32_t m : side.marks) w.U32(m);
    w.U32(side.sideFlag);
  }
  for (const ReplayRoundStartState::Meter& m : s.meters) {
    w.U32(m.size);
    w.U32(m.circuit);
  }
}

void ReadStartState(Reader& r, ReplayRoundStartState& s) {
  s.size = r.U32();
  s.finalRound = r.U32();
  for (ReplayRoundStartState::Side& side : s.sides) {
    side.size = r.U32();
    side.markCount = r.U32();
    for (uint32_t& m : side.marks) m = r.U32();
    side.sideFlag = r.U32();
  }
  for (ReplayRoundStartState::Meter& m : s.meters) {
    m.size = r.U32();
    m.circuit = r.U32();
  }
}

// strncmp stops at the first zero in either string and compares at most 16 bytes, so the field
// need not hold a terminator of its own.
bool HasReplayMagic(const char magic[16]) {
  // Compared as a zero-terminated text: a byte after the name that is not 0 makes another magic.
  return std::strncmp(magic, kMagic, 16) == 0;
}

}  // namespace

// ---- header ----

void ReplayFileHeader::Init() {
  // Zeroing first supplies the padding that the copy below leaves out.
  std::memset(magic, 0, sizeof magic);
  std::memcpy(magic, kMagic, sizeof kMagic - 1);
  version = kReplayVersion;
  reserved0 = reserved1 = 0;
  std::fill(std::begin(date), std::end(date), uint16_t{0});
  stage = 0;
  cpuLevel = 2;
  roundsToWin = 2;
  timerSpeed = 2;
  players[0] = players[1] = Player{};
}

std::string ReplayFileHeader::FormatDate() const {
  char text[64];
  // date[0] is printed unpadded and the other five as two digits each; an all-zero date gives
  // "0/00/00 00:00:00".
  std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", date[0], date[1], date[2], date[3], date[4],
                date[5]);
  return text;
}

// ---- input ----

uint32_t ReplayInputEntry::Pack(uint32_t buttonWord, uint32_t thirdWord) {
  // Bits 12 to 19 of the button word go to bits 0 to 7, its low byte to bits 8 to 15, and the
  // third word's low byte to bits 16 to 23; all other bits are dropped. For buttonWord 0x5003 and
  // thirdWord 0x01 this gives 0x010305.
  return ((buttonWord >> 12) & 0xFFu) | ((buttonWord & 0xFFu) << 8) | ((thirdWord & 0xFFu) << 16);
}

// Run-length coding: a frame with the same lever and packed buttons extends the current run, up to
// kReplayRunLimit frames. Any other frame starts a run of 1. Three equal frames and then a
// different one store repeats 3 and 1.
void ReplayInputStream::Append(const ReplayInputEntry& entry) {
  // An empty stream, or a runIndex past the entries, starts a new run instead of extending one.
  if (!entries.empty() && runIndex < entries.size()) {
    ReplayInputEntry& run = entries[runIndex];
    if (run.lever == entry.lever && run.buttons == entry.buttons && run.repeat < kReplayRunLimit) {
      ++run.repeat;
      ++position;
      ++length;
      return;
    }
  }
  ReplayInputEntry fresh = entry;
  fresh.repeat = 1;
  entries.push_back(fresh);
  runIndex = static_cast<uint32_t>(entries.size() - 1);
  ++position;
  ++length;
}

// ---- rounds ----

void ReplayRound::Clear() {
  // The seeds, random log and start state are kept; only the streams and the frame count start
  // again.
  for (ReplayInputStream& s : streams) s = ReplayInputStream{};
  frameCounter = 0;
  reserved[0] = 0;
}

// Only the read cursors go back to frame 0; entries, lengths and the log stay as they are.
void ReplayRound::Rewind() {
  frameCounter = 0;
  for (ReplayInputStream& s : streams) {
    s.position = 0;
    s.runIndex = 0;
    s.repeatPosition = 0;
  }
}

// A run with repeat 3 is read on three Steps before runIndex moves on. A stream already past its
// last run is not advanced, and ReadInput gives an empty entry for it.
void ReplayRound::Step() {
  for (ReplayInputStream& s : streams) {
    if (s.runIndex >= s.entries.size()) continue;
    if (++s.repeatPosition >= s.entries[s.runIndex].repeat) {
      s.repeatPosition = 0;
      ++s.runIndex;
    }
    ++s.position;
  }
  ++frameCounter;
}

// A round whose streams hold no entries counts as finished at once.
int ReplayRound::IsFinished() const {
  for (const ReplayInputStream& s : streams)
    if (s.runIndex < s.entries.size()) return 0;
  return 1;
}

// While recording, this is the number of frames recorded, which ReplayFrameTick checks against
// kReplayRecordLimit.
uint32_t ReplayRound::GetPosition() const {
  uint32_t p = 0;
  for (const ReplayInputStream& s : streams) p = std::max(p, s.position);
  return p;
}

// A length of 0 is taken as unknown and summed from the runs, with the sum capped at UINT32_MAX.
// Runs of 3 and 1 give 4.
uint32_t ReplayRound::GetLength() {
  uint32_t longest = 0;
  for (ReplayInputStream& s : streams) {
    if (s.length == 0) {
      uint64_t sum = 0;
      for (const ReplayInputEntry& e : s.entries) sum += e.repeat;
      s.length = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
    }
    longest = std::max(longest, s.length);
  }
  return longest;
}

void ReplayRound::Release() {
  for (ReplayInputStream& s : streams) s = ReplayInputStream{};
  randomLog.clear();
  // The log grows by one word a frame, so its memory is handed back as well as cleared.
  randomLog.shrink_to_fit();
}

// ---- the file ----

std::vector<uint8_t> CReplayFile::Serialise() const {
  // Layout after the header: the round count, then for each round its seeds, reserved words, the
  // entry count and entries of each stream, the log count and log, and the start state. Parse
  // reads in this order.
  Writer w;
  WriteHeader(w, header);
  w.U32(static_cast<uint32_t>(rounds.size()));
  for (const ReplayRound& round : rounds) {
    for (uint32_t s : round.seeds) w.U32(s);
    for (uint32_t r : round.reserved) w.U32(r);
    for (const ReplayInputStream& s : round.streams) {
      w.U32(static_cast<uint32_t>(s.entries.size()));
      for (const ReplayInputEntry& e : s.entries) {
        w.U8(e.repeat);  // the repeat comes first on disk
        w.U8(e.lever);
        w.U32(e.buttons);
      }
    }
    w.U32(static_cast<uint32_t>(round.randomLog.size()));
    for (uint32_t v : round.randomLog) w.U32(v);
    WriteStartState(w, round.startState);
  }
  return w.Take();
}

// The path is set before saving, whatever SaveFileAtomic returns.
int CReplayFile::Save(std::string_view file) {
  path = std::string(file);
  const std::vector<uint8_t> bytes = Serialise();
  return lib::SaveFileAtomic(file, bytes) ? 1 : 0;
}

// Everything is read into locals, and header and rounds are replaced only at the end. A file that
// fails leaves the loaded replay as it was, with errorText set.
int CReplayFile::Parse(std::span<const uint8_t> bytes, std::string_view source) {
  auto fail = [&](const std::string& why) {
    errorText = std::string(source) + ": " + why;
    DebugPrint("replay %s\n", errorText.c_str());
    return 0;
  };
  Reader r(bytes);
  ReplayFileHeader h;
  h.damageLevel = header.damageLevel;
  ReadHeader(r, h);
  // One check covers the whole header, because a read past the end just yields zeros.
  if (!r.ok()) return fail("the file is shorter than a replay header");
  if (!HasReplayMagic(h.magic)) return fail("not a replay file");
  if (h.version != kReplayVersion) return fail("replay version not supported");
  // A file that ends right after its header is a replay of no rounds (its count reads as 0).
  const uint32_t count = r.Remaining() == 0 ? 0 : r.U32();
  if (!r.ok()) return fail("the file ends inside the round count");
  if (count >= kReplayRoundCountLimit) return fail("リプレイファイルのサイズが大きすぎる");
  // Each round needs at least kMinRoundBytes, so this bounds the vector allocated next by the
  // file's real size.
  if (count > r.Remaining() / kMinRoundBytes) return fail("the round count is larger than the file holds");

  std::vector<ReplayRound> parsed(count);
  for (uint32_t n = 0; n < count; ++n) {
    ReplayRound& round = parsed[n];
    const std::string where = "round " + std::to_string(n);
    for (uint32_t& s : round.seeds) s = r.U32();
    for (uint32_t& v : round.reserved) v = r.U32();
    for (int k = 0; k < kReplayStreams; ++k) {
      ReplayInputStream& s = round.streams[k];
      const uint32_t entries = r.U32();
      if (!r.ok()) return fail(where + " ends early");
      // 60 bytes left allow at most 10 entries.
      if (entries > r.Remaining() / kEntryBytes)
        return fail(where + " stream " + std::to_string(k) + ": more entries than the file holds");
      s.entries.resize(entries);
      for (uint32_t i = 0; i < entries; ++i) {
        ReplayInputEntry& e = s.entries[i];
        e.repeat = r.U8();
        e.lever = r.U8();
        e.buttons = r.U32();
        // A run of 0 frames would hold playback on it for the rest of the round, and the lever
        // indexes ten-entry maps.
        const std::string entry = where + " stream " + std::to_string(k) + " entry " + std::to_string(i);
        // These are tested only while reads succeed: a truncated entry reads as zeros and is
        // reported at the next count as ending early.
        if (r.ok() && e.repeat == 0) return fail(entry + ": a run of 0 frames");
        if (r.ok() && e.lever > 9)
          return fail(entry + ": lever " + std::to_string(e.lever) + " outside 0..9");
      }
    }
    const uint32_t logCount = r.U32();
    if (!r.ok()) return fail(where + " ends early");
    // Each log word takes 4 bytes.
    if (logCount > r.Remaining() / 4) return fail(where + ": a random log longer than the file holds");
    round.randomLog.resize(logCount);
    for (uint32_t& v : round.randomLog) v = r.U32();
    ReadStartState(r, round.startState);
    if (!r.ok()) return fail(where + " ends early");
    // The same limit RestoreStartState cuts the count to.
    for (int side = 0; side < 2; ++side)
      if (round.startState.sides[side].markCount > kReplayMarks)
        return fail(where + " side " + std::to_string(side) + ": " +
                    std::to_string(round.startState.sides[side].markCount) + " round marks, at most 10");
  }
  header = h;
  rounds = std::move(parsed);
  path = std::string(source);
  errorText.clear();
  return 1;
}

// The whole file is read into memory and handed to Parse. A failure to open or read sets errorText
// and keeps the loaded replay.
int CReplayFile::Load(std::string_view file) {
  lib::CFile f;
  if (!f.OpenRead(file)) {
    errorText = std::string(file) + ": the file cannot be opened";
    DebugPrint("replay %s\n", errorText.c_str());
    return 0;
  }
  // An empty file gives an empty buffer, which Parse rejects as shorter than a header.
  std::vector<uint8_t> bytes(f.GetSize());
  if (!bytes.empty() && f.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) {
    errorText = std::string(file) + ": the file cannot be read";
    DebugPrint("replay %s\n", errorText.c_str());
    return 0;
  }
  return Parse(bytes, file);
}

// Slots out of range are dropped. With no current round, a new one is appended and becomes the
// current one.
void CReplayFile::AppendInput(int slot, const ReplayInputEntry& entry) {
  if (slot < 0 || slot >= kReplayStreams) return;
  if (roundIndex >= rounds.size()) {
    rounds.emplace_back();
    roundIndex = static_cast<uint32_t>(rounds.size() - 1);
  }
  rounds[roundIndex].streams[slot].Append(entry);
}

// Every frame of a run returns the same entry. An exhausted stream or a missing round returns a
// default entry.
ReplayInputEntry CReplayFile::ReadInput(int slot) const {
  if (slot < 0 || slot >= kReplayStreams || roundIndex >= rounds.size()) return {};
  const ReplayInputStream& s = rounds[roundIndex].streams[slot];
  if (s.runIndex >= s.entries.size()) return {};
  return s.entries[s.runIndex];
}

// Returns the number of rounds, with every round back at frame 0.
uint32_t CReplayFile::RewindAll() {
  errorText.clear();
  for (ReplayRound& r : rounds) r.Rewind();
  roundIndex = 0;
  return static_cast<uint32_t>(rounds.size());
}

// On 0, *out is untouched; ReplayRoundStart then restores its own default-constructed state.
int CReplayFile::GetRoundStartState(uint32_t round, ReplayRoundStartState* out) const {
  if (round >= rounds.size() || out == nullptr) return 0;
  *out = rounds[round].startState;
  return 1;
}

// ---- headers of other files ----

int ProbeReplayFile(std::string_view file) {
  // Returns -1 when the file cannot be opened, -2 without the magic, -3 when it is too short or of
  // another version, and 1 for a match.
  lib::CFile f;
  if (!f.OpenRead(file)) return -1;
  // Zeroed so that bytes past a short file's end read as 0.
  uint8_t head[20] = {};
  const uint32_t got = f.Read(head, sizeof head);
  char magic[16];
  std::memcpy(magic, head, 16);
  // The magic is a zero-terminated text: a file that ends right after its zero holds it whole
  // (the bytes not read are 0), and is then too short for its version.
  if (!HasReplayMagic(magic)) return -2;
  if (got < 20) return -3;
  // head[19] is widened before the shift by 24 so the top byte lands in an unsigned value.
  const uint32_t version =
      head[16] | (head[17] << 8) | (head[18] << 16) | (static_cast<uint32_t>(head[19]) << 24);
  return version == kReplayVersion ? 1 : -3;
}

// The caller's header is written out to bytes, the file's first bytes are laid over them, and the
// result is read back. Fields the file covers take its values and the rest keep theirs: a 20-byte
// file replaces only the magic and version. No magic or version check is made here.
int ReadReplayFileHeader(ReplayFileHeader* header, std::string_view file) {
  if (header == nullptr) return 0;
  CDataAccess f;
  if (f.Open(file) == 0) return 0;
  uint8_t bytes[kReplayHeaderSize] = {};
  const uint32_t size = std::min<uint32_t>(f.GetSize(), kReplayHeaderSize);
  if (size > 0 && f.Read(bytes, size) == 0) return 0;
  // Fields past a short file's end keep their values: read what is there over a copy.
  std::vector<uint8_t> have(bytes, bytes + size);
  Writer w;
  WriteHeader(w, *header);
  std::vector<uint8_t> merged = w.Take();
  std::copy(have.begin(), have.end(), merged.begin());
  Reader r(merged);
  ReadHeader(r, *header);
  return 1;
}
