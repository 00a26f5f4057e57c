// The crash stack of the test programs' entry (test_main.cpp): the line it starts with, and whether
// it is installed in this build (not under the sanitizers, whose own reports it would replace).
#pragma once

#define VT_CRASH_STACK_HEAD "Crash: stack of the thread that crashed"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kCrashStackInstalled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kCrashStackInstalled = false;
#else
inline constexpr bool kCrashStackInstalled = true;
#endif
#else
inline constexpr bool kCrashStackInstalled = true;
#endif
