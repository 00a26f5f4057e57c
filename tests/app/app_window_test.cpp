// The first window's fit into the display's usable area: shrunk with its shape kept when it and
// its frame do not fit, and moved inside (a second display, a saved position off the screen).
#include "app/app_window.h"

#include <gtest/gtest.h>

namespace {

TEST(FitWindowToArea, SizeAndPositionTable) {
  struct Row {
    const char* what;
    int w, h, x, y;
    vt::WindowRect usable;
    vt::WindowBorders borders;
    vt::WindowRect expected;
  };
  const Row rows[] = {
      {"fits exactly", 1280, 720, 0, 0, {0, 0, 1280, 720}, {}, {0, 0, 1280, 720}},
      {"a panel and a title bar", 1280, 720, 0, 0, {0, 0, 1280, 680}, {30, 2, 2, 2}, {2, 30, 1152, 648}},
      {"narrow area: the width decides", 1280, 720, 0, 0, {0, 0, 800, 1000}, {}, {0, 0, 800, 450}},
      {"small window kept, moved back on screen",
       640,
       480,
       5000,
       5000,
       {0, 0, 1920, 1050},
       {},
       {1280, 570, 640, 480}},
      {"second display", 800, 600, -50, -50, {1920, 0, 1280, 1024}, {}, {1920, 0, 800, 600}},
      {"usable area not at the origin",
       640,
       480,
       0,
       0,
       {0, 40, 1920, 1040},
       {20, 0, 0, 0},
       {0, 60, 640, 480}},
      {"no room at all", 1280, 720, 0, 0, {0, 0, 10, 10}, {30, 8, 8, 8}, {8, 30, 1, 1}},
  };
  for (const Row& r : rows) {
    const vt::WindowRect got = vt::FitWindowToArea(r.w, r.h, r.x, r.y, r.usable, r.borders);
    EXPECT_EQ(got.x, r.expected.x) << r.what;
    EXPECT_EQ(got.y, r.expected.y) << r.what;
    EXPECT_EQ(got.w, r.expected.w) << r.what;
    EXPECT_EQ(got.h, r.expected.h) << r.what;
  }
}

}  // namespace
