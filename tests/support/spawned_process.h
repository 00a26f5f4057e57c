// A program started by a test in a process group of its own, killed whole when the test gives
// up on it. The test process has threads of its own when it starts one (an in-process service's
// loop), so the program is started with posix_spawn: nothing of ours runs in the child. A child
// made with fork() that allocates before its exec (an argument list, setenv) can find an
// allocator lock taken by one of those threads at the instant of the fork and wait on it
// forever, never reaching the program. A wait for it gives up when it stops moving, not after a
// fixed time (support/give_up.h): a game (a program with the game's run options) when no game of
// the test has written news for a while (support/game_progress.h), any other program when it
// stops using processor time and waiting for a core.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "support/game_progress.h"
#include "support/give_up.h"

extern char** environ;

namespace vt::test {

// Stops a child of the test (SIGSTOP) and returns once it stands still: every one of its threads
// stopped, frames, timers and all. False when it ended instead.
inline bool StopChild(pid_t pid) {
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
  siginfo_t info{};
  // The report stays for the test's own waits (WNOWAIT); an exit is one too, left for them to reap.
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
         info.si_code == CLD_STOPPED;
}

class SpawnedProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // `env` entries ("NAME=value") are set over the test's own environment. With a stderrFile, the
  // program's standard error goes to that file (made anew) instead of the test's.
  SpawnedProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}, const std::string& stderrFile = "") {
    // Every string the child sees is made here, in the parent.
    std::vector<std::string> environment = env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string_view named = entry.substr(0, entry.find('=') + 1);  // "NAME="
      const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
        return std::string_view(mine).substr(0, named.size()) == named;
      });
      if (!overridden) environment.emplace_back(entry);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, led by the child
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stderrFile.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error == 0) {
      pid_ = pid;
      std::lock_guard<std::mutex> guard(Registry().mutex);
      Registry().running.insert(pid_);
      ++Registry().started;
      if (const std::optional<GameFiles> files = GameFilesOf(args); files)
        Registry().games[pid_] = std::make_unique<GameProgress>(*files);
    } else {
      error_ = std::strerror(error);
      exited_ = true;
      code_ = 127;  // as a shell reports a program it could not run
    }
  }
  ~SpawnedProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      Reaped();
    }
  }
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  // False when the program could not be started; error() says why.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& error() const { return error_; }

  bool running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    Reaped();
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  // Sends a signal to the program alone (not its group).
  void signal(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
  }
  // The exit code, or -1 when it had to be killed (or died of a signal). A game is given up once
  // no game of the test wrote news for kGameQuiet, whatever `seconds` says (its peers' news
  // counts: games of one test wait on each other), printing the last lines of each game's report
  // and trace; any other program once it has used no processor time and had no thread waiting for a
  // core for `seconds` (stopped, blocked, deadlocked: a process the machine starves is waiting
  // for a core). Either at the last resort (kLastResortTimes times `seconds`) however busy it
  // is. wait(0) kills it at once unless it has ended.
  int wait(int seconds) {
    if (seconds > 0) {
      const std::chrono::seconds given(seconds);
      if (IsGame()) {
        WaitRecord record;
        if (!WaitWhileProgressing([&] { return !running(); }, [] { return ProgressOfAll(); },
                                  GameQuiet(given),
                                  std::max<std::chrono::milliseconds>(kLastResortTimes * given, kGameQuiet),
                                  std::chrono::milliseconds(20), &record) &&
            running())
          NoteGiveUp(record, GameQuiet(given), "the exit of game " + std::to_string(pid_));
        else
          NoteLongStillness(record, "the exit of game " + std::to_string(pid_));
      } else {
        WaitWhileProgressing([&] { return !running(); }, [&] { return ProgressOf(pid_); }, given);
      }
    }
    if (running()) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      Reaped();
      code_ = -1;
    }
    return code_;
  }

  // Whether the test watches it as a game (its command line holds the game's run options).
  bool IsGame() const {
    std::lock_guard<std::mutex> guard(Registry().mutex);
    return Registry().games.count(pid_) != 0;
  }

  // A value that changes whenever a program started by this test starts or ends, and while games
  // run, whenever one of them writes news; while none runs, whenever another program not yet
  // reaped uses processor time or waits for a core. A wait on what the test's programs do (a line
  // in a game's report) gives up once this stood still for a long while. A service beside the
  // games, or the games' own frames, keep using processor time while every game is stuck: that
  // is not progress.
  static std::tuple<int64_t, int64_t, int64_t, int64_t> ProgressOfAll() {
    std::lock_guard<std::mutex> guard(Registry().mutex);
    int64_t moved = 0, looks = 0;
    bool games = false;
    for (pid_t pid : Registry().running)
      if (const auto game = Registry().games.find(pid); game != Registry().games.end()) {
        games = true;
        moved += static_cast<int64_t>(game->second->Look());
      }
    if (!games)
      for (pid_t pid : Registry().running) {
        const auto [used, look] = ProgressOf(pid);
        moved += used;
        looks = std::max(looks, look);
      }
    return {Registry().started, Registry().ended, games ? -moved - 1 : moved, looks};
  }

  // Whether a game of the test is running.
  static bool GamesRunning() {
    std::lock_guard<std::mutex> guard(Registry().mutex);
    for (pid_t pid : Registry().running)
      if (Registry().games.count(pid) != 0) return true;
    return false;
  }

  // What a wait on games that gave up saw: its course, the quiet it allowed and what it printed
  // (what it waited for, and the last lines of each running game's report and trace).
  struct GiveUp {
    WaitRecord record;
    std::chrono::milliseconds quiet{};
    std::string text;
  };
  // The last such give-up of the test process (record.started is the epoch when none came yet).
  static GiveUp LastGiveUp() {
    std::lock_guard<std::mutex> guard(Registry().mutex);
    return Registry().lastGiveUp;
  }
  // Prints, and keeps for LastGiveUp, what a wait on games that gave up saw.
  static void NoteGiveUp(const WaitRecord& record, std::chrono::milliseconds quiet, const std::string& what) {
    using Seconds = std::chrono::duration<double>;
    GiveUp giveUp{record, quiet, {}};
    char head[256];
    std::snprintf(head, sizeof head,
                  "[ give-up ] waiting for %s: no game wrote news for %.1f s (allowed %.1f s), %.1f s into "
                  "the wait\n",
                  what.c_str(), Seconds(record.ended - record.movedAt).count(), Seconds(quiet).count(),
                  Seconds(record.ended - record.started).count());
    giveUp.text = head;
    {
      std::lock_guard<std::mutex> guard(Registry().mutex);
      for (pid_t pid : Registry().running)
        if (const auto game = Registry().games.find(pid); game != Registry().games.end())
          giveUp.text += "  game " + std::to_string(pid) + ":\n" + game->second->Tails();
      Registry().lastGiveUp = giveUp;
    }
    std::fputs(giveUp.text.c_str(), stderr);
    std::fflush(stderr);
  }
  // A wait on games that met its end after a long stretch without news says how long it was: the
  // figures that tell whether kGameQuiet still leaves honest waits room.
  static void NoteLongStillness(const WaitRecord& record, const std::string& what) {
    using Seconds = std::chrono::duration<double>;
    if (!record.met || record.longestStill < kGameQuiet / 5) return;
    std::fprintf(stderr,
                 "[ quiet ] waiting for %s: met after %.1f s without news from any game (%.1f s allowed)\n",
                 what.c_str(), Seconds(record.longestStill).count(), Seconds(kGameQuiet).count());
  }
  // The quiet a wait on games allows, whatever the test asked for (`given`, a bound chosen when
  // waits counted processor time): above the longest honest stretch without news.
  static std::chrono::milliseconds GameQuiet(std::chrono::milliseconds given) {
    return given > std::chrono::milliseconds::zero() ? std::chrono::milliseconds(kGameQuiet) : given;
  }

 private:
  struct Programs {
    std::mutex mutex;
    std::set<pid_t> running;
    int64_t started = 0, ended = 0;
    std::map<pid_t, std::unique_ptr<GameProgress>> games;  // the games among them, by pid
    GiveUp lastGiveUp;
  };
  static Programs& Registry() {
    static Programs programs;
    return programs;
  }
  void Reaped() {
    exited_ = true;
    std::lock_guard<std::mutex> guard(Registry().mutex);
    if (Registry().running.erase(pid_) != 0) ++Registry().ended;
    Registry().games.erase(pid_);
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string error_;
};

// Polls `done` (a line in a game's report, a file a program writes) until it holds. False once
// nothing moved for a while: while games run, kGameQuiet in which no game wrote news and no
// program started or ended (printing the last lines of each game's report and trace); else
// `quiet` in which no program the test started used processor time, waited for a core, started or
// ended (a program the machine starves is waited for). With no program running, `quiet` is the
// whole wait. Programs that run but never get on (a livelock) are given up at the last resort
// (kLastResortTimes times `quiet`).
template <class Done>
bool WaitOnPrograms(Done done, std::chrono::milliseconds quiet,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const std::chrono::milliseconds gameQuiet = SpawnedProcess::GameQuiet(quiet);
  WaitRecord record;
  bool games = false;
  if (WaitWhileProgressingWithin(
          done, [] { return SpawnedProcess::ProgressOfAll(); },
          [&] { return (games = SpawnedProcess::GamesRunning()) ? gameQuiet : quiet; },
          std::max<std::chrono::milliseconds>(kLastResortTimes * quiet, gameQuiet), poll, &record)) {
    if (games) SpawnedProcess::NoteLongStillness(record, "a test's condition on its games");
    return true;
  }
  if (games) SpawnedProcess::NoteGiveUp(record, gameQuiet, "a test's condition on its games");
  return false;
}

}  // namespace vt::test
