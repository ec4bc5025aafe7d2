#pragma once
// The monitor draws its own icons: round coloured dots, as PNG bytes.
#include <cstdint>
#include <string>

namespace icon {

struct Colour {
  uint8_t R, G, B, A;
  auto operator<=>(const Colour&) const = default;
};

// A dot of the colour (its alpha plays no part) on a transparent square of size pixels.
std::string Dot(Colour c, int size);

}  // namespace icon
