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

// Where a text goes: debugger output (standard error unless the echo is off, the trace file, the
// observer), a notice (standard error even with the echo off), or the trace file alone.
enum class To { kDebug, kNotice, kTraceOnly };

void Write(const char* text, To to) {
  if (text == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    if (to != To::kTraceOnly && !g_quiet && (g_echo || to == To::kNotice)) {
      std::fputs(text, stderr);
      std::fflush(stderr);
    }
    if (g_traceFile != nullptr) {
      std::fputs(text, g_traceFile);
      std::fflush(g_traceFile);
    }
  }
  if (to == To::kTraceOnly) return;
  if (auto* observer = g_observer.load(std::memory_order_acquire)) observer(text);
}

// Formats into 256 characters and writes the text.
void Print(To to, const char* format, va_list args) {
  char buffer[256];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  Write(buffer, to);
}

}  // namespace

void DebugOutput(const char* text) { Write(text, To::kDebug); }

void NoticeOutput(const char* text) { Write(text, To::kNotice); }

void DebugPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Print(To::kDebug, format, args);
  va_end(args);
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
  va_list args;
  va_start(args, format);
  Print(To::kTraceOnly, format, args);
  va_end(args);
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
