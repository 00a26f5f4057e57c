// Profile-string writer and the atomic file replacement every writer of the player's files uses.
#include "platform/profile_string.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/lib_debug.h"
#include "platform/game_path.h"

namespace vt::platform {
namespace {

// Folds only ASCII a to z onto A to Z by subtracting 32, so "Key" matches "KEY", while bytes of
// 128 and above, such as Shift-JIS, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// Strips only spaces and tabs; line ends are already split off by ParseText.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// kOther is every line a reader cannot use; SetProfileStrings writes such lines back unchanged,
// with their own line end.
enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

// The views point into the text given to ParseText, so a Line is valid only while that text lives.
struct Line {
  std::string_view body;  // without its end
  std::string_view end;   // "\r\n", "\r", "\n", or "" on a last line without one
  LineKind kind = LineKind::kOther;
  std::string_view name;  // the section's or the key's
};

// The text as a reader sees it: its lines up to the line holding the first zero byte, and that
// line with everything after it, which no reader gets to.
struct ParsedText {
  std::vector<Line> lines;
  std::string_view tail;
};

// Lines end with CR LF, CR or a lone LF, as the ini reader reads them.
ParsedText ParseText(std::string_view text) {
  ParsedText parsed;
  size_t readable = text.size();
  if (size_t zero = text.find('\0'); zero != std::string_view::npos) {
    size_t lineStart = text.find_last_of("\r\n", zero);
    readable = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    parsed.tail = text.substr(readable);
  }
  bool inSection = false;
  size_t i = 0;
  while (i < readable) {
    size_t j = i;
    while (j < readable && text[j] != '\r' && text[j] != '\n') ++j;
    size_t end = j;
    // A CR followed by an LF is one line end; a lone CR or a lone LF each end a line, so "\n\r"
    // ends two lines, the second of them empty.
    if (end < readable && text[end] == '\r') ++end;
    if (end < readable && text[end] == '\n') ++end;
    Line line;
    line.body = text.substr(i, j - i);
    line.end = text.substr(j, end - j);
    std::string_view t = Trim(line.body);
    // The bracket is looked for in the trimmed text but "=" in the raw body; text after "]" on a
    // header line is ignored.
    size_t close = t.find(']');
    size_t eq = line.body.find('=');
    if (t.empty()) {
      line.kind = LineKind::kBlank;
    } else if (t.starts_with("//")) {
      line.kind = LineKind::kComment;
    } else if (t.front() == '[' && close != std::string_view::npos && !Trim(t.substr(1, close - 1)).empty()) {
      line.kind = LineKind::kSection;
      line.name = Trim(t.substr(1, close - 1));
      inSection = true;
    } else if (inSection && eq != std::string_view::npos && !Trim(line.body.substr(0, eq)).empty()) {
      line.kind = LineKind::kKey;
      line.name = Trim(line.body.substr(0, eq));
    }
    parsed.lines.push_back(line);
    i = end;
  }
  return parsed;
}

// Every rewritten or understood line gets CR LF, whatever end it had before.
void AppendLine(std::string& out, std::string_view body) {
  out += body;
  out += "\r\n";
}

}  // namespace

// The first header whose name matches is the section; later duplicates are treated as ordinary
// sections. When none matches, start and insertAfter both equal lines.size(), which no loop index
// reaches, so additions go only after the appended header.
std::string SetProfileStrings(std::string_view text, std::string_view section, const ProfileValues& values) {
  const ParsedText parsed = ParseText(text);
  const std::vector<Line>& lines = parsed.lines;
  size_t start = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == LineKind::kSection && EqualsNoCase(lines[i].name, section)) {
      start = i;
      break;
    }
  }
  size_t end = lines.size();
  size_t insertAfter = start;  // the section's last key line, or its header
  for (size_t i = start + 1; i < lines.size(); ++i) {
    if (lines[i].kind == LineKind::kSection) {
      end = i;
      break;
    }
    if (lines[i].kind == LineKind::kKey) insertAfter = i;
  }
  std::vector<std::string> replaced(lines.size());
  std::vector<bool> isReplaced(lines.size(), false);
  ProfileValues added;
  // When values holds the same key twice, the later value wins: both hit the same file line, or
  // the second replaces the first entry in added, keeping the first entry's position.
  for (const auto& [key, value] : values) {
    std::string newLine = key + "=" + value;
    bool done = false;
    // Only the first matching key line in the section is replaced; later duplicates of it are kept
    // as they were.
    for (size_t i = start + 1; i < end && start < lines.size(); ++i) {
      if (lines[i].kind == LineKind::kKey && EqualsNoCase(lines[i].name, key)) {
        replaced[i] = std::move(newLine);
        isReplaced[i] = true;
        done = true;
        break;
      }
    }
    for (auto& a : added) {
      if (done) break;
      if (EqualsNoCase(a.first, key)) {
        a.second = std::move(newLine);
        done = true;
      }
    }
    if (!done) added.emplace_back(key, std::move(newLine));
  }

  std::string out;
  out.reserve(text.size() + 64 * values.size() + section.size() + 4);
  auto appendAdded = [&] {
    for (const auto& a : added) AppendLine(out, a.second);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind != LineKind::kOther) {
      AppendLine(out, isReplaced[i] ? std::string_view(replaced[i]) : line.body);
    } else {
      // Kept byte for byte; a last line without an end gets one only when a line follows.
      out += line.body;
      out += line.end;
      // Only the last line can lack an end. Example: text "junk" with no section and one value
      // gives "junk\r\n[S]\r\nk=v\r\n"; without the added CR LF the header would join "junk".
      const bool follows = (i == insertAfter && !added.empty()) || (start == lines.size() && !values.empty());
      if (line.end.empty() && follows) out += "\r\n";
    }
    if (i == insertAfter) appendAdded();
  }
  // The new section goes after the readable lines but before the tail, so a reader stopping at the
  // zero byte still sees it. With no values, nothing is added and only line ends change.
  if (start == lines.size() && !values.empty()) {
    AppendLine(out, "[" + std::string(section) + "]");
    appendAdded();
  }
  out += parsed.tail;
  return out;
}

std::string SetProfileString(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value) {
  return SetProfileStrings(text, section, {{std::string(key), std::string(value)}});
}

// Lines of the tail are numbered on from the parsed lines: the tail's first line is lines.size() +
// 1.
UnusableProfileLines FindUnusableProfileLines(std::string_view text) {
  const ParsedText parsed = ParseText(text);
  UnusableProfileLines found;
  for (size_t i = 0; i < parsed.lines.size(); ++i) {
    if (parsed.lines[i].kind != LineKind::kOther) continue;
    if (found.count++ == 0) found.first = static_cast<int>(i) + 1;
  }
  if (!parsed.tail.empty()) {
    if (found.count == 0) found.first = static_cast<int>(parsed.lines.size()) + 1;
    std::string_view tail = parsed.tail;
    for (size_t i = 0; i < tail.size(); ++i) {
      // Example: a tail "x\0y\r\nz" counts one for the CR LF, taken as one end, and one for the
      // unterminated "z": two lines.
      if (tail[i] == '\r' && i + 1 < tail.size() && tail[i + 1] == '\n') ++i;
      if (tail[i] == '\r' || tail[i] == '\n') ++found.count;
    }
    if (tail.back() != '\r' && tail.back() != '\n') ++found.count;
  }
  return found;
}

namespace {
// Zero means no cause noted; an error of zero is always logged, so a noted zero suppresses
// nothing.
std::atomic<int> g_notWritableCause{0};
}  // namespace

void NoteGameFolderNotWritable(int error) { g_notWritableCause.store(error, std::memory_order_relaxed); }

void LogWriteFailure(const std::string& hostPath, int error) {
  if (error != 0 && error == g_notWritableCause.load(std::memory_order_relaxed)) return;
  DebugPrint("%s: not written: %s\n", hostPath.c_str(), std::strerror(error));
}

// RemoveStaleTemporaryFiles looks for the same ".tmp" extension.
std::string TemporaryFileFor(const std::string& hostPath) { return hostPath + ".tmp"; }

BoundedRead ReadFileBounded(const std::string& hostPath, uint64_t maxBytes, std::string* bytes,
                            std::string_view consequence) {
  bytes->clear();
  // O_NONBLOCK keeps open from waiting on a named pipe; the fstat check below then refuses it as
  // not a regular file. ENOENT and ENOTDIR mean nothing is there and are not logged.
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return BoundedRead::kMissing;
    DebugPrint("%s: cannot be read (%s); %.*s\n", hostPath.c_str(), std::strerror(errno),
               static_cast<int>(consequence.size()), consequence.data());
    return BoundedRead::kRefused;
  }
  // Every failure after a successful open returns through here, so the descriptor is closed and no
  // partial bytes are left in *bytes.
  auto refuse = [&](const std::string& why) {
    DebugPrint("%s: %s; %.*s\n", hostPath.c_str(), why.c_str(), static_cast<int>(consequence.size()),
               consequence.data());
    bytes->clear();
    ::close(fd);
    return BoundedRead::kRefused;
  };
  auto tooLarge = [&](uint64_t size, const char* orMore) {
    return refuse(std::to_string(size) + " bytes" + orMore + ", more than the " + std::to_string(maxBytes) +
                  " it may hold");
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(std::string("cannot be read (") + std::strerror(errno) + ")");
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > maxBytes) return tooLarge(size, "");
  // Room for one byte past the size found, so that the read sees the end (or the file growing).
  bytes->resize(static_cast<size_t>(size) + 1);
  size_t done = 0;
  // The buffer is full only when the file held more than the size found. Example: maxBytes 100,
  // stat said 10, file growing: 11 filled, grow to 22, then 44, 88, then min(101, 176) = 101;
  // filling all 101 gives done 101 > 100, refused as "101 bytes or more".
  for (;;) {
    if (done == bytes->size()) {
      if (done > maxBytes) return tooLarge(done, " or more");
      bytes->resize(static_cast<size_t>(std::min<uint64_t>(maxBytes + 1, uint64_t{done} * 2)));
    }
    const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::string("cannot be read whole (") + std::strerror(errno) + ")");
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  ::close(fd);
  return BoundedRead::kRead;
}

bool WriteFileAtomically(const std::string& hostPath, std::string_view bytes, mode_t mode) {
  const std::filesystem::path target(hostPath);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::error_code ec;
  // A failure is reported through errno like every other failure here.
  if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec) && ec) {
    errno = ec.value();
    return false;
  }
  const std::string temp = TemporaryFileFor(hostPath);
  // A temporary file of this target left by a crash between its write and its rename.
  ::unlink(temp.c_str());
  // O_EXCL makes the open fail if anything appeared at the temporary name again after the unlink,
  // rather than writing through it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  // Short writes continue from where they stopped; EINTR retries; a write of zero bytes is
  // reported as ENOSPC.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (n == 0) errno = ENOSPC;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data reaches disk before the rename makes the target name point at it, so a crash cannot
  // leave the target empty.
  ok = ok && ::fsync(fd) == 0;
  // errno is captured before close, which can change it; a close failure is reported only when
  // nothing failed earlier.
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), hostPath.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    // Restored after the unlink above, which can overwrite errno.
    errno = error;
    return false;
  }
  // The rename itself survives a crash once the folder is on disk.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failed folder sync is not reported: the file is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

int RemoveStaleTemporaryFiles(const std::string& hostFolder) {
  int removed = 0;
  std::error_code ec;
  // The error_code forms make a missing or unreadable folder yield 0 instead of throwing, and stop
  // at the first iteration error.
  for (std::filesystem::directory_iterator it(hostFolder, ec), last; !ec && it != last; it.increment(ec)) {
    const std::filesystem::path& file = it->path();
    std::error_code kind;
    if (file.extension() != ".tmp" || !it->is_regular_file(kind)) continue;
    if (::unlink(file.c_str()) == 0) ++removed;
  }
  return removed;
}

// A missing file reads as empty text, so the write creates it holding just this section. A refusal
// was already logged by ReadFileBounded, and only write failures go to LogWriteFailure.
bool WriteProfileStrings(std::string_view section, const ProfileValues& values, std::string_view path) {
  const std::string host = HostPathForGamePath(path);
  std::string text;
  if (ReadFileBounded(host, kSettingsFileMaxBytes, &text, "left as it is, settings not written") ==
      BoundedRead::kRefused)
    return false;
  if (!WriteFileAtomically(host, SetProfileStrings(text, section, values))) {
    LogWriteFailure(host, errno);
    return false;
  }
  return true;
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view path) {
  return WriteProfileStrings(section, {{std::string(key), std::string(value)}}, path);
}

}  // namespace vt::platform
