// A fuzz target's scratch folder: made once per process under the system's temporary folder,
// named after the target and the process, and removed when the process exits, so that corpus
// replays in the test suite and long fuzz runs leave nothing behind.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vt_fuzz {

inline const std::filesystem::path& ScratchFolder(const char* target) {
  static std::filesystem::path dir;
  if (dir.empty()) {
    dir = std::filesystem::temp_directory_path() / (std::string("vt_fuzz_") + target + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

}  // namespace vt_fuzz
