// A rendered picture against its reference PNG under tests/scene. Per channel within 6 of the
// reference (rasteriser rounding); at most 0.2 % of the pixels further off (edges of thin shapes).
// When a change to a picture is meant, re-make its reference from the build folder with
//   VT_UPDATE_REFERENCE=1 ./tests/test_scene_gl --gtest_filter='<the test>'
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image.h"

namespace scene_test {

inline void ExpectMatchesReference(const std::vector<uint8_t>& bgra, int w, int h, const std::string& name) {
  ASSERT_EQ(bgra.size(), static_cast<size_t>(w) * h * 4);
  const std::filesystem::path reference =
      std::filesystem::path(VT_SOURCE_DIR) / "tests" / "scene" / (name + ".png");
  if (std::getenv("VT_UPDATE_REFERENCE")) {
    ASSERT_TRUE(vt::image::SaveImage(reference.string(), vt::image::kFilePng, bgra.data(), w, h));
    GTEST_SKIP() << "reference written to " << reference;
  }
  std::ifstream in(reference, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vt::image::Image want;
  ASSERT_TRUE(!bytes.empty() && vt::image::DecodeImage(bytes, &want)) << reference;
  ASSERT_EQ(static_cast<int>(want.info.width), w);
  ASSERT_EQ(static_cast<int>(want.info.height), h);
  int differing = 0;
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(bgra[static_cast<size_t>(i) * 4 + c] - want.pixels[static_cast<size_t>(i) * 4 + c]) > 6) {
        ++differing;
        break;
      }
  EXPECT_LE(differing, w * h / 500) << name << ": save the picture with the test's shots folder to compare";
}

}  // namespace scene_test
