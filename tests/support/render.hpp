// The program's rendering as a string, for comparisons in tests: through the
// general entry, and through a per-format entry.
#pragma once

#include <array>
#include <string>

#include "scientific.hpp"

inline std::string render(double value, int width, int digits) {
  std::array<char, quillmere::max_scientific_length> text{};
  char* end = quillmere::format_scientific(text.data(), value, width, digits);
  return std::string(text.data(), end);
}

// Through the per-format entry of `width` and `digits`, as a record renders
// its frequency and its magnitudes.
template <int width, int digits>
std::string render_field(double value) {
  std::array<char, quillmere::scientific_length_bound(width, digits)> text{};
  char* end = quillmere::format_scientific<width, digits>(text.data(), value);
  return std::string(text.data(), end);
}
