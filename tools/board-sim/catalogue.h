#pragma once
// What board-sim's alerts say: the kinds it lists in its hello (the same data file as the
// monitor's built-in kinds) and made-up alerts of every kind.
#include <random>
#include <string>

namespace boardsim {

// The hello's "types" list, as JSON.
const std::string& kindsJSON();

struct Made {
  std::string type, text, link;
};
Made randomAlert(std::mt19937& rng);

}  // namespace boardsim
