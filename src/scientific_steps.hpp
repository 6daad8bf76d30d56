// The steps of the scientific rendering of scientific.hpp, in the order they
// run. Internal to the number rendering: scientific.hpp strings them together
// into the per-format entry for the common range, and scientific.cpp into the
// general entry, with the wide integers for the rest.
//
// The digits come from one exact question: for a decimal scale k, what is
// floor(|v| * 10^k), and is the part cut off at least one half? With k chosen
// so that 17 or 18 digits stand before the cut, that answers the first
// rounding exactly; the second rounding then works on a 17-digit integer.
//   1. decode: |v| == mantissa * 2^exponent, exactly;
//   2. scale and cut: floor(|v| * 10^k) and the half bit;
//   3. first rounding, half up to 17 significant digits;
//   4. second rounding, half up to 1 + d digits, with the one carry guard;
//   5. text.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillmere::scientific_detail {

// base^0, base^1, ..., base^(count - 1).
template <std::size_t count>
constexpr std::array<std::uint64_t, count> powers_of(std::uint64_t base) {
  std::array<std::uint64_t, count> table{};
  std::uint64_t p = 1;
  for (auto& entry : table) {
    entry = p;
    p *= base;
  }
  return table;
}

inline constexpr int kept_digits = 17;                    // the first rounding keeps this many
inline constexpr auto powers_of_ten = powers_of<19>(10);  // 10^0 to 10^18
inline constexpr std::uint64_t ten_to_17 = powers_of_ten[kept_digits];

// ---------------------------------------------------------------------------
// Step 1: |v| == mantissa * 2^exponent, exactly.
// ---------------------------------------------------------------------------

inline constexpr int fraction_bits = 52;
inline constexpr int exponent_bias = 1075;  // IEEE bias 1023 plus the 52 fraction bits
inline constexpr std::uint64_t exponent_field = std::uint64_t{0x7FF} << fraction_bits;
inline constexpr int sign_bit = 63;

// Infinities and NaNs have an exponent field of all ones.
inline bool is_finite(std::uint64_t bits) { return (bits & exponent_field) != exponent_field; }

struct binary_value {
  std::uint64_t mantissa;  // zero only for zero
  int exponent;
};

// Requires a finite double.
inline binary_value decode(std::uint64_t bits) {
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << fraction_bits) - 1);
  const int biased = static_cast<int>((bits & exponent_field) >> fraction_bits);
  if (biased == 0) {  // zero or subnormal: no hidden bit
    return {fraction, 1 - exponent_bias};
  }
  return {fraction | (std::uint64_t{1} << fraction_bits), biased - exponent_bias};
}

// The sign is written for values below zero: -0.0 is not one.
inline bool is_negative(std::uint64_t bits, binary_value b) {
  return (bits >> sign_bit) != 0 && b.mantissa != 0;
}

// ---------------------------------------------------------------------------
// Step 2: the scale, and the cut at it.
// ---------------------------------------------------------------------------

// floor(b * log10(2)), exactly, for |b| <= 2620: 315653 / 2^20 is close
// enough to log10(2) that no product in that range lands on the wrong side of
// an integer (the first that does is b = 2621). Doubles need |b| <= 1074.
inline constexpr int max_log10_pow2_argument = 2620;
inline int floor_log10_pow2(int b) {
  assert(b >= -max_log10_pow2_argument && b <= max_log10_pow2_argument);
  return (b * 315653) >> 20;
}

// For a nonzero |v| with 2^top <= |v| < 2^(top + 1), e10 = floor(top log10 2)
// gives 10^e10 <= |v| < 10^(e10 + 2), so at the scale 10^k, k = 16 - e10,
// 17 or 18 digits stand before the cut.
struct decimal_scale {
  int e10;
  int k;
};
inline decimal_scale scale_of(binary_value b) {
  const int top = b.exponent + static_cast<int>(std::bit_width(b.mantissa)) - 1;
  const int e10 = floor_log10_pow2(top);
  return {e10, (kept_digits - 1) - e10};
}

// floor(|v| * 10^k), and whether the fraction cut off is at least 1/2.
struct scaled_cut {
  std::uint64_t kept;
  bool half_or_more;
};

// The common range: 0 <= k <= 27, which scale_of gives exactly for
// 2^-36 <= |v| < 2^57. There |v| * 10^k == (m * 5^k) * 2^(e + k) with
// m * 5^k < 2^53 * 2^63, so one 64 x 64-bit product and one shift cut it, and
// the half test is one bit. Every other value takes the wide integers of
// scientific.cpp.
inline constexpr int max_narrow_scale = 27;  // 5^27 < 2^63
inline constexpr auto powers_of_five = powers_of<max_narrow_scale + 1>(5);
inline bool in_common_range(decimal_scale s) { return s.k >= 0 && s.k <= max_narrow_scale; }

// Bits [shift, shift + 64) of high:low, for 0 <= shift < 64. The second
// shift is split in two so that shift == 0 is defined and contributes nothing.
inline std::uint64_t shift_right(std::uint64_t high, std::uint64_t low, int shift) {
  return (low >> shift) | ((high << 1) << (63 - shift));
}

// Bits [shift, shift + 64) of a * b, for 0 <= shift < 64, from four
// 32 x 32 -> 64-bit products: the product of compilers without a 128-bit
// integer (32-bit targets, MSVC). Compiled everywhere, so that every build
// tests it: against a slow product, and against the native one where the
// compiler has it.
inline std::uint64_t product_bits_on_halves(std::uint64_t a, std::uint64_t b, int shift) {
  constexpr std::uint64_t low_half = 0xFFFF'FFFF;
  const std::uint64_t a_low = a & low_half;
  const std::uint64_t a_high = a >> 32;
  const std::uint64_t b_low = b & low_half;
  const std::uint64_t b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t low_high = a_low * b_high;
  // The middle column: three terms below 2^32 each, so the sum cannot overflow.
  const std::uint64_t middle = (low_low >> 32) + (high_low & low_half) + (low_high & low_half);
  const std::uint64_t high = a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32);
  const std::uint64_t low = (middle << 32) | (low_low & low_half);
  return shift_right(high, low, shift);
}

#if defined(__SIZEOF_INT128__)
// The same bits from the compiler's 128-bit integer: one multiplication.
inline std::uint64_t product_bits_native(std::uint64_t a, std::uint64_t b, int shift) {
  __extension__ using uint128 = unsigned __int128;
  return static_cast<std::uint64_t>((uint128{a} * b) >> shift);
}
#endif

inline std::uint64_t product_bits(std::uint64_t a, std::uint64_t b, int shift) {
#if defined(__SIZEOF_INT128__)
  return product_bits_native(a, b, shift);
#else
  return product_bits_on_halves(a, b, shift);
#endif
}

// The cut of a value in the common range.
inline scaled_cut cut_narrow(binary_value b, int k) {
  assert(k >= 0 && k <= max_narrow_scale);
  // cppcheck-suppress containerOutOfBounds
  const std::uint64_t five_to_k = powers_of_five[k];
  const int shift = b.exponent + k;
  if (shift >= 0) {
    // |v| * 10^k is an integer below 10^18, so m * 5^k is below 2^64.
    return {(b.mantissa * five_to_k) << shift, false};
  }
  // In this range 1 <= -shift <= 61, so the kept part and the 1/2 bit below
  // it are one 64-bit window.
  const int cut = -shift;
  assert(cut >= 1 && cut <= 61);
  const std::uint64_t with_half = product_bits(b.mantissa, five_to_k, cut - 1);
  return {with_half >> 1, (with_half & 1) != 0};
}

// ---------------------------------------------------------------------------
// Step 3: the first rounding, half up to 17 significant digits.
// ---------------------------------------------------------------------------

// |v| rounded == digits * 10^(exponent - 16), with 10^16 <= digits <= 10^17.
// digits == 10^17 is the first rounding's carry (seventeen nines, then a 5
// or more): step 4's guard turns it into 1 and zeros.
struct decimal17 {
  std::uint64_t digits;
  int exponent;
};

// From the cut at scale 10^(16 - e10), which kept 17 or 18 digits.
inline decimal17 round_to_17_digits(scaled_cut c, int e10) {
  if (c.kept >= ten_to_17) {
    // 18 digits: strike off the last. The part now cut off is at least 1/2
    // exactly when that digit is 5 or more, whatever was cut before it
    // (which is below one unit of that digit).
    c = {c.kept / 10, c.kept % 10 >= 5};
    ++e10;
  }
  // Invariant: 10^16 <= c.kept < 10^17, and c.kept * 10^(e10 - 16) is |v|
  // with everything below its 17th significant digit cut off.
  return {c.kept + (c.half_or_more ? 1 : 0), e10};
}

// ---------------------------------------------------------------------------
// Step 4: the second rounding, half up, to 1 + d significant digits.
// ---------------------------------------------------------------------------

// |v| rounded twice == mantissa * 10^(exponent - significant + 1), with
// `significant` digits in the mantissa (zero: mantissa 0, exponent 0).
struct rounded_decimal {
  std::uint64_t mantissa;
  int exponent;
};

// The digits the second rounding keeps: 1 + d, but no more than 17; the
// places past the 17th digit are zeros.
constexpr int significant_digits(int digits) {
  return digits < kept_digits ? 1 + digits : kept_digits;
}

inline rounded_decimal round_to_digits(decimal17 d, int digits) {
  const int significant = significant_digits(digits);
  const std::uint64_t unit = powers_of_ten[kept_digits - significant];
  rounded_decimal r{d.digits / unit, d.exponent};
  if (d.digits % unit >= (unit + 1) / 2) {  // unit == 1: nothing is cut
    ++r.mantissa;
  }
  // The one carry guard, for both roundings: 9.99995 -> 10.0000 -> 1.0000e+1,
  // and the first rounding's 10^17 arrives here as 10^significant too.
  if (r.mantissa == powers_of_ten[significant]) {
    r.mantissa /= 10;
    ++r.exponent;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Step 5: the text.
// ---------------------------------------------------------------------------

// Every exponent is written in three digits, "e-324" to "e+308".
inline constexpr int exponent_digits = 3;

// The length of the unpadded rendering of a finite value, item by item.
constexpr int rendering_length(bool negative, int digits) {
  return (negative ? 1 : 0)      // "-"
         + 1                     // the leading digit
         + (digits > 0 ? 1 : 0)  // "."
         + digits                // the fraction
         + 1                     // "e"
         + 1                     // the exponent's sign
         + exponent_digits;      // the exponent
}

// "00", "01", ..., "99": two digits per step.
inline constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> table{};
  for (std::size_t i = 0; i < 100; ++i) {
    table[2 * i] = static_cast<char>('0' + i / 10);
    table[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return table;
}();

// Writes `count` decimal digits of `value` (which is below 10^count), zeros
// on the left, and returns one past them. Two digits per step from the right.
template <typename Unsigned>
char* write_digits(char* out, Unsigned value, int count) {
  for (int place = count - 2; place >= 0; place -= 2) {
    std::memcpy(out + place, &digit_pairs[static_cast<std::size_t>(value % 100) * 2], 2);
    value /= 100;
  }
  if (count % 2 != 0) {
    out[0] = static_cast<char>('0' + value);
  }
  return out + count;
}

// The exponent's sign and digits, "-324" to "+324": one copy instead of
// three divisions. No double's exponent lies beyond: denorm_min is 4.9e-324,
// and the largest double 1.8e+308.
inline constexpr int max_decimal_exponent = 324;
static_assert(max_decimal_exponent < powers_of_ten[exponent_digits], "three digits hold it");
inline constexpr std::size_t exponent_text_length = 1 + exponent_digits;
// Where the text of exponent e starts in the table below.
constexpr std::size_t exponent_text_index(int e) {
  return static_cast<std::size_t>(e + max_decimal_exponent) * exponent_text_length;
}
inline constexpr auto exponent_texts = [] {
  std::array<char, exponent_text_index(max_decimal_exponent + 1)> table{};
  for (int e = -max_decimal_exponent; e <= max_decimal_exponent; ++e) {
    char* text = &table[exponent_text_index(e)];
    text[0] = e < 0 ? '-' : '+';
    for (int place = exponent_digits, magnitude = e < 0 ? -e : e; place > 0; --place) {
      text[place] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    }
  }
  return table;
}();

// The padding, the sign, the mantissa with its point, and the exponent. The
// length is known before any character is written, so the padding goes first.
inline char* write_text(char* out, bool negative, rounded_decimal r, int width, int digits) {
  for (int i = rendering_length(negative, digits); i < width; ++i) {
    *out++ = ' ';
  }
  if (negative) {
    *out++ = '-';
  }
  // The leading digit, the point, the other significant digits, and zeros
  // for the places past the 17th digit.
  const int significant = significant_digits(digits);
  const std::uint64_t lead_unit = powers_of_ten[significant - 1];
  const std::uint64_t lead = r.mantissa / lead_unit;
  const std::uint64_t rest = r.mantissa - lead * lead_unit;
  *out++ = static_cast<char>('0' + lead);
  if (digits > 0) {
    *out++ = '.';
    if (rest <= UINT32_MAX) {  // fits 32 bits, as any 9 digits do: cheaper division
      out = write_digits(out, static_cast<std::uint32_t>(rest), significant - 1);
    } else {
      out = write_digits(out, rest, significant - 1);
    }
    out = std::fill_n(out, digits - (significant - 1), '0');
  }
  *out++ = 'e';
  assert(r.exponent >= -max_decimal_exponent && r.exponent <= max_decimal_exponent);
  std::memcpy(out, &exponent_texts[exponent_text_index(r.exponent)], exponent_text_length);
  return out + exponent_text_length;
}

// Steps 3 to 5, from the cut of a nonzero value.
inline char* write_rounded(char* out, scaled_cut cut, int e10, bool negative, int width,
                           int digits) {
  return write_text(out, negative, round_to_digits(round_to_17_digits(cut, e10), digits), width,
                    digits);
}

}  // namespace quillmere::scientific_detail
