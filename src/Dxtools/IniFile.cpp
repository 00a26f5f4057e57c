// The ini reader: loading, the section index, lookups and key enumeration.
#include "Dxtools/IniFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "app/lib_debug.h"
#include "platform/path_translate.h"
#include "platform/profile_string.h"

namespace {
// A NUL counts as a line end, so every scan also stops at the end of the text.
inline bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }
}  // namespace

// A value runs to the line end or to "//", and trailing spaces and tabs are dropped: "12  // x"
// gives 2. Null gives 0.
size_t IniValueLength(const char* value) {
  if (!value) return 0;
  size_t n = 0;
  while (!IsLineEnd(value[n]) && !(value[n] == '/' && value[n + 1] == '/')) ++n;
  while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) --n;
  return n;
}

// A current_ of npos means no section is selected. The section cache is dropped along with the
// text.
void IniFile::Clear() {
  owned_ = DataBuffer();
  text_ = {};
  index_.clear();
  lastSection_.clear();
  lastSectionLine_ = std::string_view::npos;
  current_ = std::string_view::npos;
}

int IniFile::Load(std::string_view path) {
  Clear();
  return Adopt(LoadDataFile(path), path);
}

// This returns 1 only when a bounded load succeeds, the file is non-empty and the section exists.
// Otherwise everything is cleared and 0 is returned. Unreadable lines are reported but do not fail
// the load.
int IniFile::LoadSettingsFile(std::string_view path, std::string_view section) {
  Clear();
  DataBuffer data;
  if (LoadDiskFileBounded(path, vt::platform::kSettingsFileMaxBytes, &data) != BoundedLoad::kLoaded) return 0;
  const std::string host = vt::platform::ResolveGamePath(path);
  if (data.size() == 0) {
    DebugPrint("%s: empty; using defaults\n", host.c_str());
    return 0;
  }
  // Unreadable lines are found before Adopt moves the buffer away.
  const vt::platform::UnusableProfileLines bad = vt::platform::FindUnusableProfileLines(data.text());
  Adopt(std::move(data), path);
  const bool hasSection = SelectSection(section) != nullptr;
  // One line per file, whatever is wrong with it.
  std::string problem;
  if (bad.count > 0) {
    problem = std::to_string(bad.count) + (bad.count == 1 ? " line" : " lines") + " from line " +
              std::to_string(bad.first) + " cannot be read";
  }
  if (!hasSection) problem += (problem.empty() ? "no [" : ", no [") + std::string(section) + "] section";
  if (!problem.empty()) {
    DebugPrint("%s: %s; %s\n", host.c_str(), problem.c_str(),
               hasSection ? "the rest is read" : "using defaults");
  }
  if (hasSection) return 1;
  // Without the section the text is discarded, so later lookups find nothing.
  Clear();
  return 0;
}

// text_ stops at the first NUL; find returns npos when there is none, and min then keeps the whole
// text.
int IniFile::Adopt(DataBuffer data, std::string_view path) {
  if (!data) return 0;
  owned_ = std::move(data);
  std::string_view text = owned_.text();
  text_ = text.substr(0, std::min(text.size(), text.find('\0')));
  path_.assign(path);
  writeMode_ = false;
  IndexSections();
  return 1;
}

void IniFile::LoadFromText(std::string_view text) {
  Clear();
  // Copied, so that every value pointer is followed by a zero byte.
  owned_ = DataBuffer::Allocate(static_cast<uint32_t>(text.size()));
  if (!owned_) return;
  if (!text.empty()) std::memcpy(owned_.data(), text.data(), text.size());
  // The views are rebuilt over the owned copy, so nothing points into the caller's text.
  text = owned_.text();
  text_ = text.substr(0, std::min(text.size(), text.find('\0')));
  writeMode_ = false;
  IndexSections();
}

// In write mode GetInt and GetString return 0.
void IniFile::SetWriteMode(std::string_view path) {
  Clear();
  path_.assign(path);
  writeMode_ = true;
}

// Each pass consumes at most one line break, one tab, one space and one comment line. The loop
// repeats until a pass consumes nothing, so runs such as " \t \r\n" are all skipped.
size_t IniFile::SkipBlankLines(size_t pos) const {
  bool skipped;
  do {
    skipped = false;
    if (At(pos) == '\r') {
      ++pos;
      if (At(pos) == '\n') ++pos;
      skipped = true;
    } else if (At(pos) == '\n') {
      ++pos;
      skipped = true;
    }
    if (At(pos) == '\t') {
      ++pos;
      skipped = true;
    }
    if (At(pos) == ' ') {
      ++pos;
      skipped = true;
    }
    if (At(pos) == '/' && At(pos + 1) == '/') {
      pos = NextLine(pos);
      skipped = true;
    }
  } while (skipped && !IsEnd(pos));
  return pos;
}

// At the end of the text the position comes back unchanged, which callers use as their stop
// condition.
size_t IniFile::NextLine(size_t pos) const {
  while (!IsLineEnd(At(pos))) ++pos;
  if (At(pos) == '\r') {
    ++pos;
    if (At(pos) == '\n') ++pos;
  } else if (At(pos) == '\n') {
    ++pos;
  }
  return pos;
}

// An "=" after "//" on the same line is ignored.
size_t IniFile::FindEquals(size_t line) const {
  for (size_t p = line; !IsLineEnd(At(p)); ++p) {
    if (At(p) == '/' && At(p + 1) == '/') break;
    if (At(p) == '=') return p;
  }
  return std::string_view::npos;
}

// The key ends at a tab, "=", "//" or the line end. Trailing spaces are trimmed, leading ones are
// not, and the key is cut to kMaxKeyLength. "Width = 640" gives "Width".
std::string IniFile::LineKey(size_t line) const {
  size_t p = line;
  while (!IsLineEnd(At(p)) && At(p) != '\t' && At(p) != '=' && !(At(p) == '/' && At(p + 1) == '/')) ++p;
  size_t end = p;
  while (end > line && At(end - 1) == ' ') --end;
  return std::string(text_.substr(line, std::min(end - line, kMaxKeyLength)));
}

// Only headers with names of 1 to kMaxSectionName characters are indexed, each with the offset of
// its "[". The next == pos check stops the scan at the end of the text.
void IniFile::IndexSections() {
  size_t pos = 0;
  while (true) {
    pos = SkipBlankLines(pos);
    if (IsEnd(pos)) break;
    if (At(pos) == '[') {
      size_t close = text_.find(']', pos + 1);
      if (close != std::string_view::npos) {
        size_t len = close - pos - 1;
        if (len >= 1 && len <= kMaxSectionName)
          index_.push_back({std::string(text_.substr(pos + 1, len)), pos});
      }
    }
    size_t next = NextLine(pos);
    if (next == pos) break;
    pos = next;
  }
}

// With duplicate section names, both the index and the text search pick the first one. The cached
// last name skips both searches.
const char* IniFile::SelectSection(std::string_view name) {
  if (name == lastSection_ && lastSectionLine_ != std::string_view::npos) {
    ++cacheHits_;
    current_ = lastSectionLine_;
    return Ptr(current_);
  }
  size_t found = std::string_view::npos;
  for (const SectionEntry& e : index_) {
    if (e.name == name) {
      found = e.header;
      break;
    }
  }
  if (found == std::string_view::npos) {
    // Headers the index skipped (no "]" found, or 32 characters or more) are found by text.
    size_t pos = 0;
    while (true) {
      pos = SkipBlankLines(pos);
      if (IsEnd(pos)) break;
      if (At(pos) == '[' && text_.substr(pos + 1, name.size()) == name && At(pos + 1 + name.size()) == ']') {
        found = pos;
        break;
      }
      size_t next = NextLine(pos);
      if (next == pos) break;
      pos = next;
    }
  }
  if (found == std::string_view::npos) {
    current_ = std::string_view::npos;
    return nullptr;
  }
  // Only names short enough to index are cached.
  if (name.size() <= kMaxSectionName) {
    lastSection_.assign(name);
    lastSectionLine_ = found;
  }
  current_ = found;
  return Ptr(found);
}

std::string_view IniFile::SectionName(size_t i) const {
  return i < index_.size() ? std::string_view(index_[i].name) : std::string_view{};
}

// An index past the end clears the selection.
const char* IniFile::SelectSectionAt(size_t i) {
  if (i >= index_.size()) {
    current_ = std::string_view::npos;
    return nullptr;
  }
  current_ = index_[i].header;
  return Ptr(current_);
}

std::string_view IniFile::CurrentLine() const {
  if (current_ == std::string_view::npos) return {};
  size_t end = current_;
  while (!IsLineEnd(At(end))) ++end;
  return text_.substr(current_, end - current_);
}

// An empty key returns the header itself. Lines after the header are searched until the next "["
// or the end of the text. A matching key line without "=" ends the search with null. The result
// points into the text, runs past the line end, and is measured with IniValueLength.
const char* IniFile::FindKey(std::string_view section, std::string_view key) {
  const char* header = SelectSection(section);
  if (!header) return nullptr;
  if (key.empty()) return header;
  size_t pos = current_;
  while (true) {
    size_t next = NextLine(pos);
    if (next == pos) return nullptr;
    pos = SkipBlankLines(next);
    if (IsEnd(pos) || At(pos) == '[') return nullptr;
    if (At(pos) == key[0] && LineKey(pos) == key) {
      size_t eq = FindEquals(pos);
      if (eq == std::string_view::npos) return nullptr;
      size_t v = eq + 1;
      while (At(v) == ' ' || At(v) == '\t') ++v;
      return Ptr(v);
    }
  }
}

// This moves current_ to the next non-blank line of the section and returns 1 even for a line
// without a tab or "=", leaving key unchanged then. At the section end it returns 0 and current_
// stays where it was.
int IniFile::NextKey(std::string& key) {
  ++lineCounter_;
  if (current_ == std::string_view::npos) return 0;
  size_t next = NextLine(current_);
  if (next == current_) return 0;
  size_t pos = SkipBlankLines(next);
  if (IsEnd(pos) || At(pos) == '[') return 0;
  current_ = pos;
  bool hasSeparator = false;
  for (size_t p = pos; !IsLineEnd(At(p)); ++p) {
    if (At(p) == '\t' || At(p) == '=') {
      hasSeparator = true;
      break;
    }
  }
  if (hasSeparator) key = LineKey(pos);
  return 1;
}

// The value is read from the current line. It is def without a selected line, without "=", or when
// the line starts with "=", but 0 in write mode. With no digits the result is 0, not def.
int IniFile::GetInt(int def) {
  if (writeMode_) return 0;
  if (current_ == std::string_view::npos) return def;
  size_t eq = FindEquals(current_);
  if (eq == std::string_view::npos || eq == current_) return def;
  size_t p = eq + 1;
  while (At(p) == ' ' || At(p) == '\t') ++p;
  // atoi of the rest of the line (never reading on into the next line).
  bool negative = false;
  if (At(p) == '-' || At(p) == '+') negative = At(p++) == '-';
  int64_t value = 0;
  while (At(p) >= '0' && At(p) <= '9') {
    // The running value is capped at INT_MAX + 1 so that "-2147483648" comes out exact. Larger
    // magnitudes clamp: "99999999999" gives INT_MAX.
    value = std::min<int64_t>(value * 10 + (At(p) - '0'), int64_t{INT_MAX} + 1);
    ++p;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// length includes the terminator, so at most length - 1 characters are copied. Without "=" on the
// current line the buffer is left untouched and 0 is returned.
int IniFile::GetString(char* buffer, size_t length) {
  if (writeMode_ || !buffer || length == 0) return 0;
  std::string value;
  int n = GetString(value, length - 1);
  if (current_ == std::string_view::npos || FindEquals(current_) == std::string_view::npos) return 0;
  std::memcpy(buffer, value.data(), value.size());
  buffer[value.size()] = '\0';
  return n;
}

// Leading blanks after "=" are skipped. The value is cut to maxChars.
int IniFile::GetString(std::string& out, size_t maxChars) {
  if (writeMode_ || current_ == std::string_view::npos) return 0;
  size_t eq = FindEquals(current_);
  if (eq == std::string_view::npos) return 0;
  size_t p = eq + 1;
  while (At(p) == ' ' || At(p) == '\t') ++p;
  size_t n = std::min(maxChars, IniValueLength(Ptr(p)));
  out.assign(text_.substr(p, n));
  return static_cast<int>(n);
}
