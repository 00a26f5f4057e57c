// Running the game binary in end-to-end tests: a fresh copy of the sample folder per run, the
// binary started headless on it with an input script and a report, and readers for the
// report's JSON lines.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_util.h"

namespace e2e_game {

namespace fs = std::filesystem;

inline std::string Script(const std::string& name) {
  return std::string(VT_SOURCE_DIR) + "/tests/app/scripts/" + name;
}

// A fresh copy of the sample folder (its own save data), with `replay` copied into ReplayVS.
inline fs::path FreshGame(const std::string& name, const fs::path& replay = {}) {
  const fs::path game = fs::current_path() / name;
  fs::remove_all(game);
  fs::copy(VT_SAMPLE_DIR, game, fs::copy_options::recursive);
  if (!replay.empty()) {
    fs::create_directories(game / "ReplayVS");
    fs::copy_file(replay, game / "ReplayVS" / replay.filename(), fs::copy_options::overwrite_existing);
  }
  return game;
}

// A rendered run's window: small, so the software renderer's present stays quick. The battle and
// scene state do not depend on it.
inline void UseSmallWindow(const fs::path& game) {
  vt::test::WriteFile(game / "System" / "_App.ini", "[System]\r\nWindowed= 1\r\nScreenW= 320\r\nScreenH= 240\r\n");
}

// Runs the game unpaced on `game`; the exit code (-1 on a crash). Headless on the recording
// device, or with `rendered` on the GL device of SDL's offscreen driver, in a small window.
inline int RunGame(const fs::path& game, const std::string& script, const std::string& report,
                   const std::string& extra = "", bool rendered = false) {
  if (rendered) UseSmallWindow(game);
  const std::string cmd = std::string("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ") +
                          (rendered ? "" : "VT_DEVICE=recording ") + "'" + std::string(VT_BINARY_DIR) +
                          "/vantorel' --data '" + game.string() + "' --unpaced --input-script '" + script +
                          "' --report " + report + " " + extra + " > /dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(vt::test::ReadFile(file));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The lines of one event kind, from their "event" field on.
inline std::vector<std::string> Events(const std::vector<std::string>& lines, const std::string& kind) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.find("\"event\":\"" + kind + "\"") != std::string::npos)
      out.push_back(l.substr(l.find(",\"event\"")));
  return out;
}

inline std::string Field(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  size_t end = at + key.size();
  if (line[end] == '"') return line.substr(end + 1, line.find('"', end + 1) - end - 1);
  return line.substr(end, line.find_first_of(",}", end) - end);
}

// The scenes entered, in order.
inline std::vector<int> ScenesEntered(const std::vector<std::string>& lines) {
  std::vector<int> scenes;
  for (const std::string& l : Events(lines, "scene"))
    if (Field(l, "enter") == "1") scenes.push_back(std::stoi(Field(l, "id")));
  return scenes;
}

}  // namespace e2e_game
