// Debugger output: the stand-in for the debugger channel the game prints its trace lines to.
// Lines go to the trace file when one is set (the smoke tests read it), to the observer, and to
// standard error unless the echo is off: the game turns it off unless started with --verbose, so
// a player's terminal shows only the notices meant for them.
#pragma once

#include <string>

// Formats into 256 characters and sends the text to the debugger output.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends text unchanged to the debugger output.
void DebugOutput(const char* text);

// A line for the player (the text of a message box that cannot be shown): standard error even
// with the echo off, and the trace file and observer as debugger output.
void NoticeOutput(const char* text);

namespace vt {
// Also append every debugger-output text to this file ("" stops it).
void SetDebugTraceFile(const std::string& path);
// Whether a trace file is set: lines written every frame are worth their cost only then.
bool DebugTraceActive();
// Formats a line for the trace file alone: not echoed, not handed to the observer. For lines
// written every frame, which would drown the terminal and the run report.
void TracePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Also hands every debugger-output text to this function, on the thread that wrote it (null
// stops it). The end-to-end run reads the logic thread's lines through it.
void SetDebugObserver(void (*observer)(const char* text));
// Silences standard error, notices too (tests that exercise noisy failure paths).
void SetDebugQuiet(bool quiet);
// Whether debugger output also goes to standard error (on until turned off).
void SetDebugEcho(bool echo);
}  // namespace vt
