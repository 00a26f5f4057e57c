// Starting the game from a test: the child runs nothing of the test's own before its program (an
// allocation there can wait forever on a lock another thread of the test held at the fork: the
// game then never starts, the service never sees it log on, and its trace stays empty), the
// environment the test names wins over the one it inherits, and the exit code comes back. A wait
// gives up on a program that stopped using processor time, never on one that works however long
// it takes.
#include "support/spawned_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

// The sanitizers' allocation hooks, where the build has them (the AddressSanitizer build, in which
// the game's start-up once hung): they see every allocation, in a forked child too.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace vt::online {
namespace {

using vt::test::SpawnedProcess;

// Set while a test watches: any allocation in another process (a child before its exec) writes a
// byte to the pipe. Only async-signal-safe calls here: it runs inside the allocator.
std::atomic<pid_t> g_watchedParent{0};
std::atomic<int> g_reportFd{-1};

void NoteAllocation(const volatile void*, size_t) {
  const pid_t parent = g_watchedParent.load(std::memory_order_relaxed);
  if (parent == 0 || ::getpid() == parent) return;
  const char mark = 1;
  [[maybe_unused]] ssize_t n = ::write(g_reportFd.load(std::memory_order_relaxed), &mark, 1);
}

void NoteFree(const volatile void*) {}

TEST(SpawnedProcess, TheChildAllocatesNothingBeforeItsProgramRuns) {
  if (__sanitizer_install_malloc_and_free_hooks == nullptr)
    GTEST_SKIP() << "needs a sanitizer build's allocation hooks";
  // The hooks cannot be removed again; once installed they stay idle unless a parent is watched.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
  ASSERT_TRUE(installed);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  g_reportFd = fds[1];
  g_watchedParent = ::getpid();
  int code = -2;
  {
    // Arguments and an environment to build, as the game's start has.
    SpawnedProcess child("/bin/sh", {"-c", "exit 0", "--data", "game", "--frames", "900"},
                         {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    code = child.wait(30);
  }
  g_watchedParent = 0;
  char marks[64];
  const ssize_t allocations = ::read(fds[0], marks, sizeof(marks));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(code, 0);
  EXPECT_LE(allocations, 0) << "the child allocated before its program ran";
}

TEST(SpawnedProcess, ExitCodesAndEnvironment) {
  ::setenv("VT_SPAWN_NAMED", "inherited", 1);
  ::setenv("VT_SPAWN_KEPT", "kept", 1);
  struct Row {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool started;
    int code;  // from wait(5), or wait(1) for those that run longer
    bool longer = false;
  };
  const Row rows[] = {
      {"exit code", "/bin/sh", {"-c", "exit 3"}, {}, true, 3},
      {"named over inherited",
       "/bin/sh",
       {"-c", "test \"$VT_SPAWN_NAMED\" = given"},
       {"VT_SPAWN_NAMED=given"},
       true,
       0},
      {"inherited kept",
       "/bin/sh",
       {"-c", "test \"$VT_SPAWN_KEPT\" = kept"},
       {"VT_SPAWN_NAMED=given"},
       true,
       0},
      {"killed once it used no processor time for its time",
       "/bin/sh",
       {"-c", "sleep 30; exit 0"},
       {},
       true,
       -1,
       true},
      // Two to three seconds of work, given a quiet time of one: it is waited for.
      {"waited for while it works",
       "/bin/bash",
       {"-c", "while [ $SECONDS -lt 3 ]; do :; done"},
       {},
       true,
       0,
       true},
      {"no such program", "/nonexistent/vantorel", {}, {}, false, 127},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SpawnedProcess child(row.program, row.args, row.env);
    EXPECT_EQ(child.started(), row.started) << child.error();
    EXPECT_EQ(child.wait(row.longer ? 1 : 5), row.code);
  }
  ::unsetenv("VT_SPAWN_NAMED");
  ::unsetenv("VT_SPAWN_KEPT");
}

// The waits of end-to-end tests on what programs do: a wait goes on while the work moves, gives up
// once it stood still for the quiet time, and in any case at the last resort.
TEST(GiveUp, OnALackOfProgressNotOnTheTimeTaken) {
  using std::chrono::milliseconds;
  struct Row {
    const char* what;
    bool moves;     // the progress count changes at every look
    int doneAfter;  // looks until done (0: never)
    milliseconds lastResort;
    bool result;
  };
  const Row rows[] = {
      {"work that moves is waited for far past the quiet time", true, 30, milliseconds(600000), true},
      {"work that stands still is given up", false, 0, milliseconds(600000), false},
      // By default at ten times the quiet time.
      {"work that moves but never ends is given up at the last resort", true, 0, milliseconds(0), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int looks = 0, count = 0;
    const bool done = vt::test::WaitWhileProgressing(
        [&] { return row.doneAfter != 0 && ++looks >= row.doneAfter; },
        [&] { return row.moves ? ++count : 0; }, milliseconds(1), row.lastResort);
    EXPECT_EQ(done, row.result);
  }
}

// What a wait takes for a program on its way: a thread of it that runs or waits for a core. A
// sleeping or stopped program is not (the kill rows above give those up).
TEST(GiveUp, AProgramIsRunnableWhileItRunsOrWaitsForACore) {
  struct Row {
    const char* what;
    const char* script;
    bool stop;
    bool runnable;
  } rows[] = {{"busy", "while :; do :; done", false, true},
              {"asleep", "exec sleep 30", false, false},
              {"busy but stopped", "while :; do :; done", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The shell runs the loop itself (a loop is no program to exec: "exec while" is a syntax error,
    // and a shell that fails that way is runnable only while it starts).
    vt::test::SpawnedProcess child("/bin/sh", {"-c", row.script});
    ASSERT_TRUE(child.started()) << child.error();
    if (row.stop) child.signal(SIGSTOP);
    // A look at a program that is about to change its state (starting, stopping) may see the
    // state before: the answer is the one it keeps.
    bool runnable = !row.runnable;
    vt::test::WaitWhileProgressing(
        [&] { return (runnable = vt::test::RunnableOf(child.pid())) == row.runnable; }, [] { return 0; },
        std::chrono::seconds(5));
    EXPECT_EQ(runnable, row.runnable);
    child.wait(0);
  }
  EXPECT_FALSE(vt::test::RunnableOf(-1));
}

}  // namespace
}  // namespace vt::online
