// The sample game folder the benchmarks run in: $VT_SAMPLE_DIR, else ./gamedata of the folder
// the benchmark started in (run them from the build folder).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

// Resolved once, against the folder the program started in: the benchmarks move into it, so a
// later relative lookup would not find it again.
inline const std::filesystem::path& BenchSampleFolder() {
  static const std::filesystem::path sample = std::filesystem::absolute(
      std::getenv("VT_SAMPLE_DIR") != nullptr ? std::getenv("VT_SAMPLE_DIR") : "gamedata");
  return sample;
}

// Makes the sample folder the working directory.
inline bool EnterBenchSample() {
  std::error_code ec;
  std::filesystem::current_path(BenchSampleFolder(), ec);
  return !ec;
}

// Copies the sample folder to a fresh temporary folder `name` and works there, for benchmarks
// that write into the game folder.
inline bool EnterBenchSampleCopy(const char* name) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::temp_directory_path() / name;
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::copy(BenchSampleFolder(), copy, fs::copy_options::recursive, ec);
  if (ec) return false;
  fs::current_path(copy, ec);
  return !ec;
}
