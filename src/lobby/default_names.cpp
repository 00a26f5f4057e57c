// Making the service's default names.
#include "lobby/default_names.h"

namespace vt::lobby {

std::string DefaultNameOf(uint64_t draw, int digits) {
  std::string name(kDefaultNameStem);
  std::string tail(static_cast<size_t>(digits), '0');
  // The tail is filled from its last place backward, one decimal digit of draw per step, so draw
  // 1234821 with 5 digits gives "34821": digits above the width are dropped and missing ones stay
  // '0'.
  for (int i = digits - 1; i >= 0; --i, draw /= 10)
    tail[static_cast<size_t>(i)] = static_cast<char>('0' + draw % 10);
  return name + tail;
}

std::string NewDefaultName(const std::function<uint64_t()>& draw,
                           const std::function<bool(const std::string&)>& taken) {
  constexpr int kDrawsPerWidth = 64;
  for (int digits = kDefaultNameDigits; digits <= kMaxDefaultNameDigits; ++digits)
    for (int i = 0; i < kDrawsPerWidth; ++i) {
      // Each try calls draw afresh, so a value drawn at one width is never reused at the next.
      std::string name = DefaultNameOf(draw(), digits);
      if (!taken(name)) return name;
    }
  return {};
}

}  // namespace vt::lobby
