// The rendering as a string, for comparisons in tests: through the general
// entry, and through the per-format entries that the tables' two fields use.
#pragma once

#include <array>
#include <string>

#include "response_file.hpp"
#include "scientific.hpp"
#include "scientific_format.hpp"

inline std::string render(double value, int width, int digits) {
  std::array<char, quillmere::max_scientific_length> text{};
  char* end = quillmere::format_scientific(text.data(), value, width, digits);
  return std::string(text.data(), end);
}

// A record's frequency field, without the space before it.
inline std::string render_frequency_field(double value) {
  using namespace quillmere;
  std::array<char, scientific_length_bound(frequency_width, frequency_digits)> text{};
  char* end = format_scientific<frequency_width, frequency_digits>(text.data(), value);
  return std::string(text.data(), end);
}

// A record's magnitude field, without the space before it.
inline std::string render_magnitude_field(double value) {
  using namespace quillmere;
  std::array<char, scientific_length_bound(magnitude_width, magnitude_digits)> text{};
  char* end = format_scientific<magnitude_width, magnitude_digits>(text.data(), value);
  return std::string(text.data(), end);
}
