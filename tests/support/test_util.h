// Small helpers shared by the tests: writing fixture files and reading them back, and running
// one test of the same program in a fresh process.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vt::test {

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies items (files or folders, relative to the sample game folder) of the sample game folder
// into the working folder, where they are not there yet.
inline void CopySampleItems(std::initializer_list<const char*> items) {
  namespace fs = std::filesystem;
  for (const char* item : items)
    if (!fs::exists(item) && fs::exists(fs::path(VT_SAMPLE_DIR) / item)) {
      if (fs::path(item).has_parent_path()) fs::create_directories(fs::path(item).parent_path());
      fs::copy(fs::path(VT_SAMPLE_DIR) / item, item, fs::copy_options::recursive);
    }
}

// The shell command that runs `test` of this same program in a fresh process, with the variable
// assignment `env` (NAME='value') set for it and its output discarded. A run split into
// GoogleTest shards keeps its shard to itself, so the child runs the test whatever the parent's
// shard is.
inline std::string CommandForTestInAFreshProcess(const std::string& test, const std::string& env) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + env + " '" + self + "' --gtest_filter=" + test +
         " > /dev/null 2>&1";
}

}  // namespace vt::test
