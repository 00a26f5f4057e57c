// What moves a game on, as a test sees it from outside: the lines its report (--report) and trace
// (--trace) gain. A game uses processor time every frame, stuck or not, and its frame count goes
// on either way, so neither tells a wait on it anything. What does is news: a line the game has
// not written before, such as a scene entered, a log line, a step of its input script (the game
// marks each step it takes in its trace), a net battle frame its input exchange advanced. Lines
// written again and again say nothing new: the online tasks' trace line of every frame, a retry
// that repeats its text, the attract loop coming round to the same scenes once more.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vt::test {

// How long a wait on games goes on with no game moving before it gives up. The longest honest
// stretches without news in the end-to-end runs are a room's bounds counted in frames held to
// the frame rate (3,600 frames: a minute, which a loaded machine stretches when it starves the
// game of its frame wake-ups), a third game stopped for 20 s, and a battle's round that the
// script waits out with nothing to press (a 45 s clock; its net frames are news, an offline
// battle's frames are not). Two and a half minutes is above all of them with room to spare, and
// a game whose script waits for what never comes is given up a few minutes after its last news.
inline constexpr std::chrono::seconds kGameQuiet{150};

// The files a game's command line names. A program whose command line holds none of the game's
// run options (--report, --trace, --input-script) is not a game; a wrapper that runs the game
// (unshare, nsenter) passes them along and is one.
struct GameFiles {
  std::string report, trace;
};
inline std::optional<GameFiles> GameFilesOf(const std::vector<std::string>& args) {
  std::optional<GameFiles> files;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--report" && a != "--trace" && a != "--input-script") continue;
    if (!files) files.emplace();
    // The game resolves them against the working folder it inherits from the test.
    const std::string path = std::filesystem::absolute(args[i + 1]).string();
    if (a == "--report") files->report = path;
    if (a == "--trace") files->trace = path;
  }
  return files;
}

// The part of a line that tells whether it is news, or nothing when the line never is: a report
// line without its frame number (a line repeated on a later frame is no news), and no battle line
// of a battle outside the network (a battle frame is the frame count again; its rounds and scene
// changes are news). A net battle's line is written only for a frame its input exchange advanced,
// which every game of the match had to reach: it is news.
inline std::optional<std::string_view> NewsKey(std::string_view line, bool report) {
  if (!report) return line;
  constexpr std::string_view kFrame = "{\"frame\":";
  if (line.starts_with(kFrame)) {
    const size_t comma = line.find(',');
    if (comma != std::string_view::npos) line.remove_prefix(comma + 1);
  }
  if (line.starts_with("\"event\":\"battle\"") && line.find("\"net_frame\":") == std::string_view::npos)
    return std::nullopt;
  return line;
}

// The last `count` lines of a file (at most its last 64 KiB), a run of one line repeated shown
// once with its count; "" when it cannot be read.
inline std::string TailOf(const std::string& path, size_t count) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  ::fstat(fd, &st);
  const off_t from = std::max<off_t>(0, st.st_size - 65536);
  std::string text(static_cast<size_t>(st.st_size - from), '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), from);
  ::close(fd);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::vector<std::pair<std::string, int>> lines;  // a line and how often it came in a row
  size_t at = from > 0 ? text.find('\n') + 1 : 0;  // a cut first line is left out
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (!lines.empty() && lines.back().first == line)
      ++lines.back().second;
    else
      lines.emplace_back(std::move(line), 1);
    at = end + 1;
  }
  std::string out;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    out += "    " + lines[i].first;
    if (lines[i].second > 1) out += "   (x" + std::to_string(lines[i].second) + ")";
    out += '\n';
  }
  return out;
}

// Follows one game's report and trace as they grow and counts the news in them.
class GameProgress {
 public:
  explicit GameProgress(const GameFiles& files) : files_(files) {
    if (!files.report.empty()) followed_.push_back(Followed{.path = files.report, .report = true});
    if (!files.trace.empty()) followed_.push_back(Followed{.path = files.trace, .report = false});
  }

  // Reads what the files gained since the last look; the news counted so far.
  uint64_t Look() {
    for (Followed& f : followed_) Read(f);
    return news_;
  }
  const GameFiles& files() const { return files_; }

  // For a wait that gives up on the game: the last lines of the report and the trace, and the
  // last news in each (the trace's last lines are mostly lines of every frame).
  std::string Tails(size_t count = 10) const {
    std::string out;
    for (const Followed& f : followed_) {
      out += "  last lines of " + f.path + ":\n";
      const std::string tail = TailOf(f.path, count);
      out += tail.empty() ? "    (none)\n" : tail;
      out += "  last news in it:\n";
      for (const std::string& line : f.news) out += "    " + line + "\n";
      if (f.news.empty()) out += "    (none)\n";
    }
    return out;
  }

 private:
  struct Followed {
    std::string path;
    bool report = false;
    off_t read = 0;
    std::string partial{};           // a last line not yet ended
    std::deque<std::string> news{};  // the last lines that were news
  };
  static constexpr size_t kNewsKept = 15;

  void Read(Followed& f) {
    const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size < f.read) {
      // Made anew: read from its start (what was news once stays known).
      f.read = 0;
      f.partial.clear();
    }
    char buffer[65536];
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, f.read)) > 0;) {
      f.read += n;
      f.partial.append(buffer, static_cast<size_t>(n));
      size_t at = 0;
      for (size_t end; (end = f.partial.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string_view line(f.partial.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const auto key = NewsKey(line, f.report); key && !key->empty())
          if (seen_.insert(std::hash<std::string_view>{}(*key)).second) {
            ++news_;
            f.news.emplace_back(line);
            if (f.news.size() > kNewsKept) f.news.pop_front();
          }
      }
      f.partial.erase(0, at);
    }
    ::close(fd);
  }

  GameFiles files_;
  std::vector<Followed> followed_;
  std::unordered_set<size_t> seen_;  // the news so far, by the hash of its key
  uint64_t news_ = 0;
};

}  // namespace vt::test
