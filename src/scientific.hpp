// Scientific notation with a three-digit exponent, rendered exactly and the
// same on every platform, compiler and locale: "%<width>.<digits>e" in the
// program's own terms. This header is the whole contract, and the one header
// to include: the per-format entry is defined at its end, from the steps of
// scientific_steps.hpp, so that every format compiles and links where it is
// used; the general entry and the wide integers are in scientific.cpp.
//
// The rule, for a value v, a field width w and d digits after the point:
//   - sign: "-" when v < 0, nothing otherwise (so -0.0 renders as 0);
//   - digits, in two roundings: the exact value of |v| is rounded half up to
//     17 significant digits, and that 17-digit number is rounded half up to
//     1 + d digits. Half up means a tie at either cut rounds away from zero.
//     A carry out of the first digit, in either rounding, becomes a mantissa
//     of 1 and zeros and an exponent one higher;
//   - text: one digit, "." (whatever the locale), d digits (no point when d is
//     0, zeros past the 17th digit), "e", the exponent's sign always, and its
//     magnitude in three digits;
//   - padded on the left with spaces to w; a longer rendering is whole.
//
// Examples:
//   0.00390625, d = 4  -> "3.9063e-003"  a tie rounds up (C's printf, which
//                                         rounds ties to even, gives 3.9062)
//   0.994865, d = 4    -> "9.9487e-001"  the nearest double lies below the
//                                         tie, but its 17-digit rounding is
//                                         the tie, which rounds up
//   0.999996, d = 4    -> "1.0000e+000"  the second rounding carries
//   0x1.c16c5c5253575p-1014 (the double nearest 1e-305), d = 20
//                      -> "1.00000000000000000000e-305"  the first rounding
//                                         carries: 17 nines, then 6... -> 1e-305
//   0.0, d = 4         -> "0.0000e+000"
//
// Exact: for every finite double, subnormals included, the text follows from
// the double's exact binary value, never from floating-point arithmetic.
// Infinities and NaNs render as "inf", "-inf" and "nan", padded like a field.
#pragma once

#include <bit>
#include <cstdint>

#include "scientific_steps.hpp"

namespace quillmere {

// The longest fraction asked for; more digits are clamped to this.
inline constexpr int max_fraction_digits = 40;

// The exact length of the rendering of any finite value >= 0: the width, or
// the unpadded text where that is longer, item by item a digit, ".", the
// fraction, "e", the exponent's sign and three digits (rendering_length in
// the steps). Example: width 10, digits 4 -> 11, since "1.0000e+000" is
// longer than the width.
constexpr int scientific_length(int width, int digits) {
  const int unpadded = scientific_detail::rendering_length(false, digits);
  return width > unpadded ? width : unpadded;
}

// The most characters one rendering of `width` and `digits` can write: a
// negative value's. ("-inf", the longest word, is shorter than any number.)
constexpr int scientific_length_bound(int width, int digits) {
  const int unpadded = scientific_detail::rendering_length(true, digits);
  return width > unpadded ? width : unpadded;
}

// The longest rendering format_scientific writes: widths above this are
// clamped to it, and it bounds the unpadded text (48 characters at 40 digits).
inline constexpr int max_scientific_length = 64;
static_assert(scientific_detail::rendering_length(true, max_fraction_digits) <=
              max_scientific_length);

// The general entry: renders `value` into `out` and returns one past the last
// character; writes no terminating NUL. `digits` is clamped to
// [0, max_fraction_digits] and `width` to [0, max_scientific_length], so `out`
// must hold max_scientific_length characters.
//   format_scientific(out, 0.00390625, 10, 4) writes "3.9063e-003"
//   format_scientific(out, -1.0, 11, 4)       writes "-1.0000e+000"
//   format_scientific(out, 2.5, 8, 0)         writes "  3e+000"
char* format_scientific(char* out, double value, int width, int digits);

// The per-format entry, for a format fixed at compile time: the same text as
// format_scientific(out, value, width, digits), in at most
// scientific_length_bound(width, digits) characters.
//   format_scientific<10, 4>(out, 0.70710678118654746) writes "7.0711e-001"
//   format_scientific<12, 6>(out, 4.99)                writes "4.990000e+000"
// Values with 2^-36 <= |v| < 2^57 (about 1.46e-11 to 1.44e17, the common
// range, where a table's nonzero values lie) take a copy of the steps whose
// lengths and loops are constants; every other value, zero and non-finite
// ones included, goes on to the general entry.
template <int width, int digits>
char* format_scientific(char* out, double value) {
  static_assert(width >= 0 && width <= max_scientific_length);
  static_assert(digits >= 0 && digits <= max_fraction_digits);
  using namespace scientific_detail;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (!is_finite(bits)) {
    return format_scientific(out, value, width, digits);
  }
  const binary_value b = decode(bits);
  if (b.mantissa == 0) {
    return format_scientific(out, value, width, digits);
  }
  const decimal_scale scale = scale_of(b);
  if (!in_common_range(scale)) {
    return format_scientific(out, value, width, digits);
  }
  return write_rounded(out, cut_narrow(b, scale.k), scale.e10, is_negative(bits, b), width, digits);
}

}  // namespace quillmere
