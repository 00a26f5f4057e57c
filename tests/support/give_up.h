// When a test stops waiting. A machine loaded to many times its cores runs what a test waits for
// many times slower, so the time a wait takes measures the machine, not the work: a wait gives up
// once nothing it watches has moved for a long while, and only a far longer last resort bounds it
// however much moves, against a livelock. What counts as moving depends on what is waited for: a
// service or a tool moves while it uses processor time or has a thread waiting for a core; a game
// uses processor time every frame, stuck or not, and moves only when it writes news
// (support/game_progress.h).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace vt::test {

// A wait that gives up on a lack of progress lasts at most this many times its quiet time however
// much moves: the last resort against a livelock. A run ten times slower than its quiet time
// (a machine loaded to many times its cores) still ends in time.
inline constexpr int kLastResortTimes = 10;

// The text of a file of /proc, "" when it cannot be read: a thread or process may end between the
// opening and the reading (the read then fails with ESRCH, which a stream would throw).
inline std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1024];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// The processor time (user and system, every thread) the process `pid` has used so far, in clock
// ticks; -1 when there is no such process (a process that ended stays until it is reaped).
inline int64_t CpuTicksOf(pid_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  // The name, in parentheses, may hold spaces: the fields are counted from after its end.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  int64_t ticks = 0;
  // utime and stime are the 14th and 15th fields; the text after the name starts at the 3rd.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stoll(field);
  return ticks;
}

// True when a thread of the process `pid` is runnable (state R): running, or waiting for a core
// the machine gives others. A process the machine starves of every core for minutes on end uses
// no processor time meanwhile, yet it is on its way; a blocked, stopped or deadlocked one is not.
// The thread `except` is not looked at (the caller's own, which is running as it looks).
inline bool RunnableOf(pid_t pid, pid_t except = 0) {
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    if (except != 0 && task.path().filename() == std::to_string(except)) continue;
    const std::string stat = ReadProcFile((task.path() / "stat").string());
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R') return true;
  }
  return false;
}

// A value that changes while the process `pid` moves on: at every look while it is runnable, and
// whenever it used processor time since the last.
inline std::pair<int64_t, int64_t> ProgressOf(pid_t pid) {
  const int64_t look = RunnableOf(pid) ? std::chrono::steady_clock::now().time_since_epoch().count() : 0;
  return {CpuTicksOf(pid), look};
}

// The course of one wait on the clock it reads: when it began, when it last saw its work move, and
// when it ended.
struct WaitRecord {
  using Clock = std::chrono::steady_clock;
  Clock::time_point started, movedAt, ended;
  Clock::duration longestStill{};  // the longest stretch in which nothing moved
  bool met = false;
};

// Polls `done` until it holds. `progress` returns a value that changes while the work moves on
// (a process's processor time, a count of events): the wait gives up (false) once it has stood
// still for `quiet()` (asked at each look: what the wait watches may change meanwhile), or at
// `lastResort` whatever it does. `record`, when given, gets the wait's course.
template <class Done, class Progress, class Quiet>
bool WaitWhileProgressingWithin(Done done, Progress progress, Quiet quiet,
                                std::chrono::milliseconds lastResort, std::chrono::milliseconds poll,
                                WaitRecord* record = nullptr) {
  using Clock = std::chrono::steady_clock;
  WaitRecord course;
  course.started = course.movedAt = Clock::now();
  auto last = progress();
  const auto finish = [&](bool met) {
    course.ended = Clock::now();
    course.longestStill = std::max(course.longestStill, course.ended - course.movedAt);
    course.met = met;
    if (record != nullptr) *record = course;
    return met;
  };
  while (!done()) {
    const auto now = Clock::now();
    if (auto seen = progress(); seen != last) {
      last = seen;
      course.longestStill = std::max(course.longestStill, now - course.movedAt);
      course.movedAt = now;
    }
    if (now - course.movedAt > quiet() || now - course.started > lastResort) return finish(done());
    std::this_thread::sleep_for(poll);
  }
  return finish(true);
}

// The same with one quiet time; the last resort is by default kLastResortTimes times `quiet`.
template <class Done, class Progress>
bool WaitWhileProgressing(Done done, Progress progress, std::chrono::milliseconds quiet,
                          std::chrono::milliseconds lastResort = {},
                          std::chrono::milliseconds poll = std::chrono::milliseconds(10),
                          WaitRecord* record = nullptr) {
  if (lastResort == std::chrono::milliseconds{}) lastResort = kLastResortTimes * quiet;
  return WaitWhileProgressingWithin(
      done, progress, [quiet] { return quiet; }, lastResort, poll, record);
}

}  // namespace vt::test
