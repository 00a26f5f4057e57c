// The direct-netplay settings file (see net_connect_settings.h).
#include "directnet/net_connect_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/lib_debug.h"
#include "app/lib_file.h"
#include "app/lib_log.h"
#include "app/lib_sjis.h"
#include "platform/path_translate.h"

namespace net {

namespace {

// The history reader's cursor: the utility layer's fixed-field reader, which skips no blanks.
class CNetInfoStringGet : public lib::CStringGetUtility {};

// True for the Shift-JIS lead-byte ranges 0x81–0x9F and 0xE0–0xFC; StoreName uses it only to spot
// a lead byte left without its trail.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A name as the setters keep it: no '"', no control byte, at most `limit` bytes never ending
// inside a double-byte character, no lone lead byte at the end.
template <size_t N>
void StoreName(char (&field)[N], std::string_view text, size_t limit) {
  std::string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A double-byte character is copied whole, so a trail byte equal to '"' or to a control value
    // is never dropped on its own.
    if (IsSjisDoubleByteAt(text, i)) {
      clean.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c == '"' || c < 0x20 || c == 0x7F) continue;
    clean.push_back(static_cast<char>(c));
  }
  // Dropping a byte may join a lead byte to what followed it; the result is classified anew.
  size_t n = std::min(clean.size(), limit);
  // The cut at `limit` steps back one byte when the position there classifies as 2, so that, as
  // the setters promise, the kept text does not end halfway through a double-byte character.
  if (n < clean.size() && ClassifySjisPosition(clean, n) == 2) --n;
  clean.resize(n);
  if (!clean.empty()) {
    // Walks the text character by character to find where its last character starts. A last
    // character of one byte that is a lead byte has no trail, so it is dropped. Example: "AB"
    // followed by 0x82 gives lastStart 2, size 3, and 0x82 is removed.
    size_t i = 0, lastStart = 0;
    while (i < clean.size()) {
      lastStart = i;
      i += IsSjisDoubleByteAt(clean, i) ? 2 : 1;
    }
    if (lastStart == clean.size() - 1 && IsLeadByte(static_cast<unsigned char>(clean.back())))
      clean.pop_back();
  }
  // The whole field is zeroed first. The callers' fields hold limit + 1 bytes, so the copied text,
  // at most `limit` bytes, always ends in a zero.
  std::memset(field, 0, N);
  std::memcpy(field, clean.data(), clean.size());
}

// A value between double quotes: each single-byte backslash doubled (the reader takes "\\" as
// one), a double-byte character's 0x5C trail byte kept as it is (the reader takes it whole).
std::string QuoteValue(std::string_view value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size();) {
    if (IsSjisDoubleByteAt(value, i)) {
      out.append(value.substr(i, 2));
      i += 2;
      continue;
    }
    // Example: the value a\b is written as "a\\b", which the reader turns back into a\b.
    if (value[i] == '\\') out.push_back('\\');
    out.push_back(value[i++]);
  }
  out.push_back('"');
  return out;
}

// lib::CAccess over a string, for FilePrintf.
class StringWriter : public lib::CAccess {
 public:
  // Write-only: reads give nothing, and a seek leaves the position at the end of the text gathered
  // so far.
  uint32_t Read(void*, uint32_t) override { return 0; }
  uint32_t Write(const void* buffer, uint32_t count) override {
    text.append(static_cast<const char*>(buffer), count);
    return count;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(text.size()); }
  uint32_t Seek(int32_t, int) override { return static_cast<uint32_t>(text.size()); }
  void Close() override {}
  std::string text;
};

// The six port keys share one handling in ParseNetConnectText. Any other key gives null, so the
// parser goes on to its other tests.
int32_t* PortField(NetConnectSettings& s, std::string_view key) {
  if (key == "UseServerTCPPort") return &s.UseServerTCPPort;
  if (key == "UseServerUDPPort") return &s.UseServerUDPPort;
  if (key == "UseClientTCPPort") return &s.UseClientTCPPort;
  if (key == "UseClientUDPPort") return &s.UseClientUDPPort;
  if (key == "UseMatchingVSTCPPort") return &s.UseMatchingVSTCPPort;
  if (key == "UseMatchingVSUDPPort") return &s.UseMatchingVSUDPPort;
  return nullptr;
}

// The next word from pos; false when there is none (end of text, a zero byte, 0x1A or an
// unclosed comment).
bool NextWord(std::string_view text, size_t& pos, std::string& word) {
  // A nonzero result from the blank skipper ends the words. ParseNetConnectText later tells an
  // unclosed comment (2) apart from a plain end.
  if (SjisSkipBlanks(text, pos, 0) != 0) return false;
  pos = SjisReadWord(text, pos, word);
  return !word.empty();
}

bool NextInt(std::string_view text, size_t& pos, int32_t& value) {
  std::string word;
  if (!NextWord(text, pos, word)) return false;
  // Still true, so a key whose value is not a number gets 0. For a port, 0 is out of range and
  // becomes 46318; for KeyDelay, 0 is kept.
  ParseIntLiteral(word, &value);  // a word that does not parse counts as 0
  return true;
}

bool NextQuoted(std::string_view text, size_t& pos, std::string& value, bool emptyIsError) {
  // A negative result means no quoted string could be read; otherwise it is the position just
  // after the closing quote.
  const int32_t r = SjisReadQuotedString(text, pos, value, emptyIsError);
  if (r < 0) return false;
  pos = static_cast<size_t>(r);
  return true;
}

}  // namespace

void ConnectHistory::Reset() {
  for (ConnectHistoryEntry& e : entries) e = ConnectHistoryEntry{};
}

void ConnectHistory::SetEntry(int index, const ConnectHistoryEntry& entry) {
  if (index >= 0 && index < kConnectHistorySize) entries[index] = entry;
}

int ConnectHistory::Parse(std::string_view text, size_t& pos) {
  // Clears the whole history first, so entries this call does not reach keep their defaults.
  Reset();
  // Blanks and tabs and at most one line end.
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  if (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) {
    const char c = text[pos++];
    if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  // A "History" line with nothing after it counts as a failed parse.
  if (pos >= text.size() || text[pos] == '\0' || text[pos] == '\x1A') return 0;
  CNetInfoStringGet cursor;
  for (int i = 0; i < kConnectHistorySize; ++i) {
    cursor.SetString(text, pos);
    ConnectHistoryEntry e;
    std::string address, tcp, udp;
    if (!cursor.GetIPAddress(&address) || !cursor.Match(":", nullptr) || !cursor.GetNumber(5, &tcp) ||
        !cursor.Match(",", nullptr) || !cursor.GetNumber(5, &udp) || !cursor.Match("-", nullptr) ||
        !cursor.GetHex(&e.date) || !cursor.Match(",", nullptr) || !cursor.GetHex(&e.time))
      return 0;
    std::snprintf(e.address, sizeof(e.address), "%s", address.c_str());
    // std::stol cannot throw here: GetNumber has already accepted the field as digits, at most
    // five of them.
    e.tcpPort = static_cast<int32_t>(std::stol(tcp));
    e.udpPort = static_cast<int32_t>(std::stol(udp));
    // When either part is invalid, both the date and the time get the invalid mark.
    if (!IsValidDateNumber(e.date) || !IsValidTimeNumber(e.time)) {
      e.date = 0xFFFFFFFFu;
      e.time = 0xFFFFFFFFu;
    }
    SetEntry(i, e);
    pos = cursor.Position();
    // Each line, the tenth included, must be followed by a line end, else the whole history counts
    // as failed.
    if (SjisSkipLine(text, pos) == 0) return 0;
  }
  return 1;
}

void ResetConnectHistory(NetConnectSettings& s) { s.history.Reset(); }

void ResetNetConnectSettings(NetConnectSettings& s) {
  ResetConnectHistory(s);
  // Resets every field but `loaded` and `stoppedEarlyText`, which LoadNetConnectFile manages
  // itself.
  std::memcpy(s.ConnectIP, kZeroPaddedAddress, sizeof(s.ConnectIP));
  for (int32_t* p : {&s.UseServerTCPPort, &s.UseServerUDPPort, &s.UseClientTCPPort, &s.UseClientUDPPort,
                     &s.UseMatchingVSTCPPort, &s.UseMatchingVSUDPPort})
    *p = kDefaultNetPort;
  s.KeyDelay = 1;
  s.SendKeySize = 1;
  std::memset(s.UserName, 0, sizeof(s.UserName));
  std::memset(s.Comment, 0, sizeof(s.Comment));
}

void SetNetUserName(NetConnectSettings& s, std::string_view text) {
  StoreName(s.UserName, text, kNetUserNameBytes);
}
void SetNetComment(NetConnectSettings& s, std::string_view text) {
  StoreName(s.Comment, text, kNetCommentBytes);
}

void SetConnectIP(NetConnectSettings& s, std::string_view text) {
  if (!FormatPaddedDottedAddress(text, s.ConnectIP))
    std::memcpy(s.ConnectIP, kZeroPaddedAddress, sizeof(s.ConnectIP));
  if (!ParseDottedAddress(s.ConnectIP)) std::memcpy(s.ConnectIP, kZeroPaddedAddress, sizeof(s.ConnectIP));
}

// KeyDelay may be 0, but SendKeySize may not; ParseNetConnectText then checks the two against each
// other.
void SetKeyDelay(NetConnectSettings& s, int32_t n) { s.KeyDelay = (n < 0 || n > 18) ? 1 : n; }
void SetSendKeySize(NetConnectSettings& s, int32_t n) { s.SendKeySize = (n < 1 || n > 18) ? 1 : n; }

int ParseDottedAddress(std::string_view text, char (*groups)[4]) {
  // Each group has four bytes: up to three digits and the zero that ends them. The zero-fill also
  // ends groups with fewer digits.
  char parsed[4][4] = {};
  size_t pos = 0;
  for (int g = 0; g < 4; ++g) {
    if (g > 0) {
      if (pos >= text.size() || text[pos] != '.') return 0;
      ++pos;
    }
    int digits = 0, value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // A fourth digit is refused at once. Leading zeros are allowed, so "010" is 10, while "256"
      // is refused.
      if (digits == 3) return 0;
      parsed[g][digits++] = text[pos];
      value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    if (digits == 0 || value > 255) return 0;
  }
  // Text left after the fourth group, such as a port, makes the whole address invalid.
  if (pos != text.size()) return 0;
  if (groups) std::memcpy(groups, parsed, sizeof(parsed));
  return 1;
}

namespace {
int FormatAddress(std::string_view text, char (&out)[16], const char* format) {
  char groups[4][4];
  if (!ParseDottedAddress(text, groups)) return 0;
  // std::atoi turns the kept digit strings into numbers, so the padded and plain forms both come
  // from the same parse.
  std::snprintf(out, sizeof(out), format, std::atoi(groups[0]), std::atoi(groups[1]), std::atoi(groups[2]),
                std::atoi(groups[3]));
  return 1;
}
}  // namespace

int FormatDottedAddress(std::string_view text, char (&out)[16]) {
  return FormatAddress(text, out, "%d.%d.%d.%d");
}
int FormatPaddedDottedAddress(std::string_view text, char (&out)[16]) {
  return FormatAddress(text, out, "%03d.%03d.%03d.%03d");
}

int ParseNetConnectText(NetConnectSettings& s, std::string_view text) {
  int complete = 1;
  size_t pos = 0;
  std::string word, value;
  while (NextWord(text, pos, word)) {
    int32_t n = 0;
    // The Version value is read and thrown away.
    if (word == "Version") {
      if (!NextWord(text, pos, value)) {
        complete = 0;
        break;
      }
    } else if (int32_t* port = PortField(s, word)) {
      if (!NextInt(text, pos, n)) {
        complete = 0;
        break;
      }
      *port = (n < kMinNetPort || n > kMaxNetPort) ? kDefaultNetPort : n;
    } else if (word == "KeyDelay" || word == "SendKeySize") {
      if (!NextInt(text, pos, n)) {
        complete = 0;
        break;
      }
      word == "KeyDelay" ? SetKeyDelay(s, n) : SetSendKeySize(s, n);
    } else if (word == "ConnectIP") {
      if (!NextQuoted(text, pos, value, true)) {
        complete = 0;
        break;
      }
      SetConnectIP(s, value);
    } else if (word == "History") {
      if (SjisSkipLine(text, pos) == 0 || s.history.Parse(text, pos) == 0) {
        complete = 0;
        break;
      }
    } else if (word == "UserName" || word == "Comment") {
      if (!NextQuoted(text, pos, value, false)) {
        complete = 0;
        break;
      }
      // Other words, the values of unknown keys among them, are skipped one word at a time.
      word == "UserName" ? SetNetUserName(s, value) : SetNetComment(s, value);
    }
  }
  // An unclosed comment ends the words too, though the text is not used up.
  size_t rest = pos;
  if (complete && SjisSkipBlanks(text, rest, 0) == 2) complete = 0;
  // SendKeySize may not exceed KeyDelay, and must be 1 when KeyDelay is 0. Example: KeyDelay 3
  // with SendKeySize 5 resets both to 1.
  if ((s.KeyDelay == 0 && s.SendKeySize > 1) || (s.KeyDelay != 0 && s.SendKeySize > s.KeyDelay)) {
    s.KeyDelay = 1;
    s.SendKeySize = 1;
  }
  return complete;
}

std::string FormatNetConnectText(const NetConnectSettings& s) {
  StringWriter w;
  lib::FilePrintf(w, "%s %d\n", "Version", 1);
  lib::FilePrintf(w, "%s %s\n", "UserName", QuoteValue(s.UserName).c_str());
  lib::FilePrintf(w, "%s %s\n", "Comment", QuoteValue(s.Comment).c_str());
  const std::pair<const char*, int32_t> ints[] = {{"UseServerTCPPort", s.UseServerTCPPort},
                                                  {"UseServerUDPPort", s.UseServerUDPPort},
                                                  {"UseClientTCPPort", s.UseClientTCPPort},
                                                  {"UseClientUDPPort", s.UseClientUDPPort},
                                                  {"UseMatchingVSTCPPort", s.UseMatchingVSTCPPort},
                                                  {"UseMatchingVSUDPPort", s.UseMatchingVSUDPPort},
                                                  {"KeyDelay", s.KeyDelay},
                                                  {"SendKeySize", s.SendKeySize}};
  for (const auto& [key, v] : ints) lib::FilePrintf(w, "%s %d\n", key, v);
  lib::FilePrintf(w, "%s \"%s\"\n", "ConnectIP", s.ConnectIP);
  lib::FilePrintf(w, "History\n");
  for (const ConnectHistoryEntry& e : s.history.entries)
    lib::FilePrintf(w, "%s:%0*d,%0*d-%08X,%08X\n", e.address, 5, e.tcpPort, 5, e.udpPort, e.date, e.time);
  return std::move(w.text);
}

int LoadNetConnectFile(NetConnectSettings& s, std::string_view path) {
  // `loaded` is set first, so a missing file still lets the defaults be saved.
  s.loaded = 1;
  ResetNetConnectSettings(s);
  s.stoppedEarlyText.clear();
  lib::CFile file;
  std::string text;
  bool read = false;
  if (file.OpenRead(path)) {
    text.resize(file.GetSize());
    // A read that returns fewer bytes than the file's size counts as a failure.
    read = file.Read(text.data(), static_cast<uint32_t>(text.size())) == text.size();
    file.Close();
  }
  if (!read) {
    struct stat st;
    const std::string disk = vt::platform::ResolveGamePath(path);
    // errno is tested only when lstat fails. Any answer other than "does not exist" counts as a
    // file that is there.
    if (::lstat(disk.c_str(), &st) == 0 || errno != ENOENT) {
      // Saving over it would lose whatever it holds: it is left alone for this run.
      s.loaded = 0;
      DebugPrint("%s: exists but cannot be read; it is left as it is and not saved\n", disk.c_str());
    }
    return 0;
  }
  if (ParseNetConnectText(s, text) == 0) {
    // The unread text is kept so that the next save can keep it as the .bad file; the values read
    // before the stop are still used, and 1 is returned.
    s.stoppedEarlyText = std::move(text);
    DebugPrint("%s: reading stopped early; the file is kept as %s.bad when the settings are saved\n",
               std::string(path).c_str(), std::string(path).c_str());
  }
  return 1;
}

int SaveNetConnectFile(NetConnectSettings& s, std::string_view path) {
  if (s.loaded == 0) return 1;
  const std::string text = FormatNetConnectText(s);
  if (!s.stoppedEarlyText.empty()) {
    const std::string bad = std::string(path) + ".bad";
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.stoppedEarlyText.data());
    // When the .bad file cannot be written, nothing more is written and the text is kept, so the
    // next save tries again.
    if (!lib::SaveFileAtomic(bad, {bytes, s.stoppedEarlyText.size()})) return 0;
    s.stoppedEarlyText.clear();
  }
  return lib::SaveFileAtomic(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}) ? 1 : 0;
}

NetConnectSettings& GetNetConnectSettings() {
  // A function-local static, built on the first call and shared by every caller.
  static NetConnectSettings settings;
  return settings;
}

}  // namespace net
