// Test entry: every test runs in a fresh temporary working directory, because the game
// reads and writes paths relative to its game folder. The user's configuration folder points
// there too, so no test (nor a game process it starts) reads or writes the player's own online
// profile. A suite's set-up, which runs before its first test starts, works in a temporary
// directory of the whole program: test programs run side by side, so nothing is written where
// ctest starts them. A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL) writes the stack of the thread
// that crashed to stderr and then ends the process by the same signal, so a crash seen once in a
// long run leaves more in the log than its exit status; the sanitizer builds keep their own reports.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/crash_stack.h"

namespace {

// A fresh directory made the working directory until Leave().
class TempDir {
 public:
  void Enter() {
    original_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vt_test_XXXXXX").string();
    if (char* made = mkdtemp(tmpl.data())) {
      dir_ = made;
      std::filesystem::current_path(dir_);
      setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
  }
  void Leave() {
    std::filesystem::current_path(original_);
    if (!dir_.empty() && std::getenv("VT_KEEP_TEST_DIRS") == nullptr) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
    dir_.clear();
  }

 private:
  std::filesystem::path original_;
  std::filesystem::path dir_;
};

class TempDirListener : public testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const testing::UnitTest&) override { program_.Enter(); }
  void OnTestProgramEnd(const testing::UnitTest&) override { program_.Leave(); }
  void OnTestStart(const testing::TestInfo&) override { test_.Enter(); }
  void OnTestEnd(const testing::TestInfo&) override { test_.Leave(); }

 private:
  TempDir program_, test_;
};

void WriteCrashStack(int signal) {
  // Only async-signal-safe calls: backtrace() was called once at start-up, so it allocates no more.
  static const char kHead[] = "\n*** " VT_CRASH_STACK_HEAD " (signal ";
  char number[4] = {static_cast<char>('0' + signal / 10 % 10), static_cast<char>('0' + signal % 10), ')',
                    '\n'};
  (void)!::write(STDERR_FILENO, kHead, sizeof kHead - 1);
  (void)!::write(STDERR_FILENO, number, sizeof number);
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  // The handler was reset on entry: the signal raised again ends the process as it would have.
  ::raise(signal);
}

void InstallCrashStack() {
  if (!kCrashStackInstalled) return;
  void* warm[1];
  ::backtrace(warm, 1);  // loads the unwinder now, not inside the handler
  struct sigaction action = {};
  action.sa_handler = WriteCrashStack;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  InstallCrashStack();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new TempDirListener);
  return RUN_ALL_TESTS();
}
