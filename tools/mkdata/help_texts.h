// The help-text files under .\Information\ (sections [Font] and [Information], CR LF,
// Shift-JIS), shared by the steps that write one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mkdata {

struct HelpText {
  std::string key;
  std::string english;
  std::string japanese;  // UTF-8 here, written as Shift-JIS
};

// Writes Information/eng/<name> and Information/jpn/<name>; false (with a message) when a text
// holds "//", which the ini reader would take for a comment. `face` names the [Font] face of both
// languages; null keeps the game's default faces.
bool WriteHelpFile(const std::filesystem::path& root, const std::string& name,
                   const std::vector<HelpText>& texts, const char* face = nullptr);

// UTF-8 to Shift-JIS (code page 932); "" when a character has no Shift-JIS form.
std::string ToShiftJis(const std::string& utf8);

}  // namespace mkdata
