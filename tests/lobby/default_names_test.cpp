// The service's default names: the stem and five digits, drawn until one is free, a digit longer
// only once the draws keep meeting taken names.
#include "lobby/default_names.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace vt::lobby {
namespace {

TEST(DefaultNames, TheStemAndTheLastDigitsOfADraw) {
  const struct {
    uint64_t draw;
    int digits;
    const char* name;
  } rows[] = {
      {0, 5, "New00000"},          {4821, 5, "New04821"},       {123456789, 5, "New56789"},
      {UINT64_MAX, 5, "New51615"}, {123456789, 6, "New456789"},
  };
  for (const auto& row : rows) EXPECT_EQ(DefaultNameOf(row.draw, row.digits), row.name) << row.draw;
}

TEST(DefaultNames, ANewNameIsOneNobodyHolds) {
  struct Row {
    const char* label;
    std::vector<uint64_t> draws;                    // then 0, 1, 2, ...
    std::function<bool(const std::string&)> taken;  // by another user
    std::string name;
  };
  const std::set<std::string> held = {"New00005", "New00006"};
  const Row rows[] = {
      {"the first draw free", {4821}, [](const std::string&) { return false; }, "New04821"},
      {"taken ones passed over",
       {5, 100005, 6, 7},
       [&](const std::string& n) { return held.count(n) != 0; },
       "New00007"},
      {"every name of 8 bytes taken: 9",
       {5, 6},
       [](const std::string& n) { return n.size() == 8; },
       "New000062"},  // after 64 draws of five digits, the 65th has six
      {"every name taken: none", {}, [](const std::string&) { return true; }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    size_t next = 0;
    uint64_t counter = 0;
    auto draw = [&]() -> uint64_t { return next < row.draws.size() ? row.draws[next++] : counter++; };
    EXPECT_EQ(NewDefaultName(draw, row.taken), row.name);
  }
}

}  // namespace
}  // namespace vt::lobby
