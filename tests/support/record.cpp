/*
 * Builds response records field by field: finite values go through the exact scientific rendering,
 * and non-finite ones become words right-aligned to the field's width. A record joins one
 * frequency field and any number of magnitude fields, each after a space, and ends in CR LF.
 */
#include "record.hpp"

#include <cmath>

#include "exact_decimal.hpp"

namespace reference {

std::string field(double value, int width, int digits) {
  if (std::isfinite(value)) {
    return scientific(value, width, digits);
  }
  const std::string word = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  // A word wider than the field is not cut: "-inf" at width 3 gets no padding and stays four
  // characters.
  const std::size_t padding =
      word.size() < static_cast<std::size_t>(width) ? width - word.size() : 0;
  return std::string(padding, ' ') + word;
}

std::string record(const record_format& format, double omega, std::span<const double> magnitudes) {
  std::string text(1, ' ');
  text.append(field(omega, format.frequency_width, format.frequency_digits));
  for (const double m : magnitudes) {
    text.push_back(' ');
    text.append(field(m, format.magnitude_width, format.magnitude_digits));
  }
  text.append("\r\n");
  return text;
}

}  // namespace reference
