// The profile-string writer: sets "key=value" in a section of a text configuration file.
// It creates the file, replaces the first line of the key in its section or inserts the key
// after the section's last key line, appends a missing section, and ends the lines it
// understood (blanks, "//" comments, section headers, key lines inside a section) with CR LF.
// Every other line is written back byte for byte as it was, so a damaged file does not grow
// from save to save. Sections and keys match ignoring ASCII letter case, as the game's platform
// did. The file is read and parsed once per write, whatever the number of keys, and replaced
// atomically (temporary file, fsync, rename, folder sync).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::platform {

// No settings file of the game comes near this: a larger one is neither read nor rewritten.
inline constexpr uint64_t kSettingsFileMaxBytes = 1024 * 1024;

using ProfileValues = std::vector<std::pair<std::string, std::string>>;

// path is a game path (".\System\_App.ini"); false when the file could not be written.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view path);

// Several keys of one section in one write (one read, one parse, one atomic replace). A file
// larger than kSettingsFileMaxBytes, or a folder in its place, is left as it is (logged, false).
bool WriteProfileStrings(std::string_view section, const ProfileValues& values, std::string_view path);

// The pure text transforms (for tests and for writers that batch several keys).
std::string SetProfileStrings(std::string_view text, std::string_view section, const ProfileValues& values);
std::string SetProfileString(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value);

// The lines of a settings text that a reader cannot use: neither blank, a "//" comment, a
// section header nor a key line ("key=value") inside a section. Everything from a zero byte
// on counts too (the reader stops there). first is the 1-based number of the first such line.
struct UnusableProfileLines {
  int count = 0;
  int first = 0;
};
UnusableProfileLines FindUnusableProfileLines(std::string_view text);

enum class BoundedRead { kRead, kMissing, kRefused };
// The one bounded read of a player's own file (settings, records) at a host path: the whole of a
// regular file of at most maxBytes into *bytes. The size is checked before anything is read, and
// the read stops one byte past the bound, so a file that grew meanwhile is refused too. Nothing
// there (kMissing) is not logged. A file that is there but refused (not a regular file, larger,
// unreadable, or not read whole) gets one log line naming it and why, ending with the caller's
// consequence ("using defaults"), and is left as it is. Opening never waits (a named pipe in the
// file's place is refused, not read).
BoundedRead ReadFileBounded(const std::string& hostPath, uint64_t maxBytes, std::string* bytes,
                            std::string_view consequence);

// Writes bytes to a host path through a temporary file beside it (target + ".tmp": a stale one
// left by a crash is removed first), fsync, rename and a sync of the folder, so that neither a
// crash nor a full disk leaves a half-written file. False on failure with errno telling why; the
// old file is then untouched. The file gets the given mode.
bool WriteFileAtomically(const std::string& hostPath, std::string_view bytes, mode_t mode = 0644);

// A game folder found not writable at start is said once (by the caller): saves failing later for
// that same cause are then not logged one by one.
void NoteGameFolderNotWritable(int error);
// Logs a failed write of a player's file by its host path and errno, unless the cause was noted.
void LogWriteFailure(const std::string& hostPath, int error);

// The temporary file WriteFileAtomically uses for a target.
std::string TemporaryFileFor(const std::string& hostPath);

// Removes the temporary files a crash left in a folder (regular files named "*.tmp", not
// descending into subfolders); the number removed.
int RemoveStaleTemporaryFiles(const std::string& hostFolder);

}  // namespace vt::platform
