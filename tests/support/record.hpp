// A response record as the file format describes it, built from the slow
// exact rendering of exact_decimal.hpp, never from the program's.
#pragma once

#include <span>
#include <string>

namespace reference {

// The widths and digit counts of a record's fields.
struct record_format {
  int frequency_width;
  int frequency_digits;
  int magnitude_width;
  int magnitude_digits;
};

// One field: the exact rendering of a finite value; "inf", "-inf" or "nan"
// padded to the width otherwise.
std::string field(double value, int width, int digits);

// " ", the frequency, " " and each magnitude, then CR LF.
std::string record(const record_format& format, double omega, std::span<const double> magnitudes);

}  // namespace reference
