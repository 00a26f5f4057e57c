// The ranking value's conversion to an integer.
#include "online/ranking_value.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {
int32_t SaturatedInt(double v) {
  // NaN and both infinities give 0.
  if (!std::isfinite(v)) return 0;
  // Values at or beyond either int32 end clamp to it, so the cast below only sees values it can
  // hold; 3e9 gives 2147483647, while -2.5 truncates to -2.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
}  // namespace

int32_t RankingValue::ToInt() const {
  switch (tag) {
    case kDouble:
      return SaturatedInt(value.d);
    case kFloat:
      return SaturatedInt(static_cast<double>(value.f));
    case kInt:
    case kInt2:
      return value.i;
    default:
      return 0;
  }
}
