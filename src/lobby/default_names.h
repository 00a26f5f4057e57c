// The names the service gives players who name themselves nothing. Every screen shows them whole
// (the room lists and a room's member rows keep 8 bytes of a longer name), and no other user of
// the service holds one: a search leaves out the rooms whose host has the searcher's own name, so
// two players of one name would never find each other's rooms.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vt::lobby {

// "New" and five decimal digits, 8 bytes: New04821.
inline constexpr std::string_view kDefaultNameStem = "New";
inline constexpr int kDefaultNameDigits = 5;
// Widened no further: far more names than a service has users, still inside a persona's 31 bytes.
inline constexpr int kMaxDefaultNameDigits = 12;

// The stem and the last `digits` decimal digits of `draw`, zeros kept.
std::string DefaultNameOf(uint64_t draw, int digits = kDefaultNameDigits);

// A default name nobody holds (`taken` answers false for it), from random draws of `draw`. Only
// when 64 draws in a row meet names taken (most of the 100,000 given) is the name a digit longer,
// and so on; "" when even the longest are all taken.
std::string NewDefaultName(const std::function<uint64_t()>& draw,
                           const std::function<bool(const std::string&)>& taken);

}  // namespace vt::lobby
