// The colour escape's components: each held to one byte, missing ones 0.
#include <gtest/gtest.h>

#include "Dxtools/Text/font_manage.h"

namespace text_colour_escape_test {
namespace {

TEST(ColourEscape, ComponentsAreHeldToOneByte) {
  const struct {
    const char* text;
    uint32_t colour;
  } rows[] = {
      {"<255,255,255,255>", 0xFFFFFFFFu},   {"<015,183,255,255>", 0xFF0FB7FFu},
      {"<2555,255,255,255>", 0xFFFFFFFFu},  // the typo: red held to 255, alpha untouched
      {"<-5,300,0,255>", 0xFF00FF00u},      {"<1,2,3>", 0x00010203u},  // no alpha: 0
      {"<99999999999,0,0,0>", 0x00FF0000u}, {"<>", 0u},
  };
  for (const auto& r : rows)
    EXPECT_EQ(vt::text::ParseColourEscape(reinterpret_cast<const uint8_t*>(r.text)), r.colour) << r.text;
}

}  // namespace
}  // namespace text_colour_escape_test
