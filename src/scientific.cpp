// The general entry of the scientific rendering: every double, from the
// steps of scientific_steps.hpp, with the cut for the values outside the
// common range done on wide integers, and words for non-finite values.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "scientific.hpp"
#include "scientific_steps.hpp"

namespace quillmere {
namespace scientific_detail {
namespace {

// The rest of the doubles, below 2^-36 (about 1.46e-11) and from 2^57 (about
// 1.44e17) up: the same cut on a wide integer. The widest value formed is
// m * 2^971 (1024 bits) or m * 5^340 (843 bits).
struct wide_integer {
  static constexpr int capacity = 34;  // 32-bit limbs, least significant first
  std::array<std::uint32_t, capacity> limbs{};
  int size = 0;  // limbs in use
};

void multiply(wide_integer& x, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < x.size; ++i) {
    const std::uint64_t product = std::uint64_t{x.limbs[i]} * factor + carry;
    x.limbs[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) {
    assert(x.size < wide_integer::capacity);
    x.limbs[x.size++] = static_cast<std::uint32_t>(carry);
  }
}

// Divides x by `divisor` in place and returns the remainder. The divisor is a
// constant of the program, so each step compiles to a multiplication.
template <std::uint32_t divisor>
std::uint32_t divide(wide_integer& x) {
  std::uint64_t remainder = 0;
  for (int i = x.size - 1; i >= 0; --i) {
    const std::uint64_t part = (remainder << 32) | x.limbs[i];
    x.limbs[i] = static_cast<std::uint32_t>(part / divisor);
    remainder = part % divisor;
  }
  while (x.size > 0 && x.limbs[x.size - 1] == 0) {
    --x.size;
  }
  return static_cast<std::uint32_t>(remainder);
}

std::uint32_t limb_or_zero(const wide_integer& x, int index) {
  return index < x.size ? x.limbs[index] : 0;
}

// (x >> first) mod 2^64, from the three limbs that hold those bits.
std::uint64_t bits_from(const wide_integer& x, int first) {
  const int limb = first / 32;
  return shift_right(limb_or_zero(x, limb + 2),
                     std::uint64_t{limb_or_zero(x, limb + 1)} << 32 | limb_or_zero(x, limb),
                     first % 32);
}

// x = mantissa * 2^shift, for mantissa < 2^53 and shift >= 0: three limbs
// from limb shift / 32 on hold it.
wide_integer shifted_mantissa(std::uint64_t mantissa, int shift) {
  wide_integer x;
  const int limb = shift / 32;
  const int bit = shift % 32;
  assert(limb + 3 <= wide_integer::capacity);
  const std::uint64_t low = mantissa << bit;
  const std::uint64_t high = (mantissa >> 1) >> (63 - bit);  // the bits shifted past 64
  const std::array<std::uint32_t, 3> placed{static_cast<std::uint32_t>(low),
                                            static_cast<std::uint32_t>(low >> 32),
                                            static_cast<std::uint32_t>(high)};
  for (int i = 0; i < 3; ++i) {
    x.limbs[limb + i] = placed[i];
    if (placed[i] != 0) {
      x.size = limb + i + 1;
    }
  }
  return x;
}

// The largest powers of five and of ten that fit in a limb.
constexpr int fives_per_limb = 13, tens_per_limb = 9;
constexpr auto five_to_13 = static_cast<std::uint32_t>(powers_of_five[fives_per_limb]);
constexpr auto ten_to_9 = static_cast<std::uint32_t>(powers_of_ten[tens_per_limb]);

// The cut at scale 10^k of a value outside the common range.
scaled_cut cut_wide(binary_value b, int k) {
  if (k > 0) {
    // |v| < 2^-36: |v| * 10^k == (m * 5^k) / 2^-(e + k). Here e + k < 0
    // always (about 0.7 * log2|v| - 36 for a normal |v|; e = -1074 with
    // k <= 340 for a subnormal), so |v| * 10^k is never an integer.
    wide_integer x = shifted_mantissa(b.mantissa, 0);
    int fives = k;
    for (; fives >= fives_per_limb; fives -= fives_per_limb) {
      multiply(x, five_to_13);
    }
    multiply(x, static_cast<std::uint32_t>(powers_of_five[fives]));
    const int cut = -(b.exponent + k);
    assert(cut > 0);
    return {bits_from(x, cut), (bits_from(x, cut - 1) & 1) != 0};
  }
  // |v| >= 2^57: e > 0 and |v| is the integer m * 2^e. Strike off -k
  // decimal digits; the last one struck off is the first digit of the cut
  // part, and the cut is at least 1/2 exactly when that digit is 5 or more.
  assert(k < 0);
  wide_integer x = shifted_mantissa(b.mantissa, b.exponent);
  int tens = -k - 1;
  for (; tens >= tens_per_limb; tens -= tens_per_limb) {
    divide<ten_to_9>(x);
  }
  for (; tens > 0; --tens) {
    divide<10>(x);
  }
  const std::uint32_t first_cut_digit = divide<10>(x);
  return {bits_from(x, 0), first_cut_digit >= 5};
}

// "inf", "-inf" or "nan", padded to `width`.
char* write_non_finite(char* out, double value, int width) {
  const std::string_view word = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  for (int i = static_cast<int>(word.size()); i < width; ++i) {
    *out++ = ' ';
  }
  return std::copy(word.begin(), word.end(), out);
}

}  // namespace
}  // namespace scientific_detail

char* format_scientific(char* out, double value, int width, int digits) {
  using namespace scientific_detail;
  width = std::clamp(width, 0, max_scientific_length);
  digits = std::clamp(digits, 0, max_fraction_digits);
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (!is_finite(bits)) {
    return write_non_finite(out, value, width);
  }
  const binary_value b = decode(bits);
  if (b.mantissa == 0) {
    return write_text(out, false, {0, 0}, width, digits);
  }
  const decimal_scale scale = scale_of(b);
  const scaled_cut cut = in_common_range(scale) ? cut_narrow(b, scale.k) : cut_wide(b, scale.k);
  return write_rounded(out, cut, scale.e10, is_negative(bits, b), width, digits);
}

}  // namespace quillmere
