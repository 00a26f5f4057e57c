// The crash stack of the test programs' entry (test_main.cpp): the line it starts with, and whether
// it is installed in this build (not under the sanitizers, whose own reports it would replace).
#pragma once

#include "support/sanitizers.h"

#define VT_CRASH_STACK_HEAD "Crash: stack of the thread that crashed"

inline constexpr bool kCrashStackInstalled = !VT_TEST_SANITIZED;
