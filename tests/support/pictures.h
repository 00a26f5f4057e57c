// Pictures for looking at: the GL tests write what they rendered only where VT_TEST_PICTURES
// names a folder, never by default. Each test suite gets a folder of its own in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace vt::test {

// One pixel of a read-back picture.
struct Pixel {
  int r, g, b;
};

// The mean brightness of a w x h block at (x0, y0) of a 640-pixel-wide BGRA picture.
inline double Brightness(const std::vector<uint8_t>& px, int x0, int y0, int w, int h) {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
      sum += (px[i] + px[i + 1] + px[i + 2]) / 3.0;
    }
  return sum / (w * h);
}

// The folder VT_TEST_PICTURES names (a relative name is taken from the shell's folder, as the
// tests run in temporary folders of their own); empty when it is unset.
inline std::filesystem::path PicturesFolder() {
  const char* dir = std::getenv("VT_TEST_PICTURES");
  if (dir == nullptr || *dir == '\0') return {};
  std::filesystem::path folder(dir);
  if (folder.is_relative())
    if (const char* pwd = std::getenv("PWD")) folder = std::filesystem::path(pwd) / folder;
  return folder;
}

inline bool PicturesWanted() { return !PicturesFolder().empty(); }

// Writes the top-left w x h of a BGRA picture `stride` pixels wide (w when 0) as
// <folder>/<test suite>/<name>.png; nothing when no folder is named or the picture is too small.
inline void SavePicture(const std::vector<uint8_t>& bgra, int w, int h, std::string_view name,
                        int stride = 0) {
  std::filesystem::path folder = PicturesFolder();
  if (folder.empty()) return;
  if (stride == 0) stride = w;
  if (w <= 0 || h <= 0 || stride < w || bgra.size() < static_cast<size_t>(stride) * h * 4) {
    ADD_FAILURE() << "picture " << name << " is smaller than " << w << " x " << h;
    return;
  }
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
    folder /= info->test_suite_name();
  std::filesystem::create_directories(folder);
  std::string file(name);
  if (!file.ends_with(".png")) file += ".png";
  std::vector<uint8_t> rows;
  const uint8_t* px = bgra.data();
  if (stride != w) {
    rows.reserve(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bgra.data() + static_cast<size_t>(y) * stride * 4;
      rows.insert(rows.end(), row, row + static_cast<size_t>(w) * 4);
    }
    px = rows.data();
  }
  EXPECT_TRUE(vt::image::SaveImage((folder / file).string(), vt::image::kFilePng, px, w, h))
      << "writing " << (folder / file);
}

}  // namespace vt::test
