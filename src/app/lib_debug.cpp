// Debugger output on Linux: standard error (unless its echo is off) plus an optional trace file,
// serialised by a mutex.
#include "app/lib_debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_debugMutex;
std::FILE* g_traceFile = nullptr;
bool g_quiet = false;
bool g_echo = true;
std::atomic<void (*)(const char*)> g_observer{nullptr};

void Write(const char* text, bool notice) {
  if (text == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    if (!g_quiet && (g_echo || notice)) {
      std::fputs(text, stderr);
      std::fflush(stderr);
    }
    if (g_traceFile != nullptr) {
      std::fputs(text, g_traceFile);
      std::fflush(g_traceFile);
    }
  }
  if (auto* observer = g_observer.load(std::memory_order_acquire)) observer(text);
}

}  // namespace

void DebugOutput(const char* text) { Write(text, false); }

void NoticeOutput(const char* text) { Write(text, true); }

void DebugPrint(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  DebugOutput(buffer);
}

namespace vt {

void SetDebugTraceFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_debugMutex);
  if (g_traceFile != nullptr) std::fclose(g_traceFile);
  g_traceFile = path.empty() ? nullptr : std::fopen(path.c_str(), "ab");
}

bool DebugTraceActive() {
  std::lock_guard<std::mutex> lock(g_debugMutex);
  return g_traceFile != nullptr;
}

void TracePrint(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_debugMutex);
  if (g_traceFile == nullptr) return;
  std::fputs(buffer, g_traceFile);
  std::fflush(g_traceFile);
}

void SetDebugObserver(void (*observer)(const char* text)) {
  g_observer.store(observer, std::memory_order_release);
}

void SetDebugQuiet(bool quiet) {
  std::lock_guard<std::mutex> lock(g_debugMutex);
  g_quiet = quiet;
}

void SetDebugEcho(bool echo) {
  std::lock_guard<std::mutex> lock(g_debugMutex);
  g_echo = echo;
}

}  // namespace vt
