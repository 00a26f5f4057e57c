// The test programs' crash stack: a test that crashes writes the stack of its thread to stderr and
// still dies by its signal, so ctest reports the crash as before and the log holds where it was.
#include "support/crash_stack.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

[[noreturn]] void CrashBy(int signal) {
  std::raise(signal);
  std::abort();
}

TEST(CrashStack, ACrashWritesItsStackAndEndsByItsSignal) {
  if (!kCrashStackInstalled) GTEST_SKIP() << "the sanitizers write their own reports";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(signal);
    // The stack names the frames it went through: at least the program's own file and libc.
    EXPECT_EXIT(CrashBy(signal), testing::KilledBySignal(signal),
                "Crash: stack of the thread that crashed \\(signal [0-9]+\\)\n.*test_app");
  }
}

}  // namespace
