// The scientific rendering of scientific.hpp, compiled for a format fixed at
// compile time: format_scientific<width, digits>(out, value) gives the same
// text as format_scientific(out, value, width, digits), and writes at most
// scientific_length_bound(width, digits) characters.
//
// Internal to the program: the module that owns a format includes this header
// and instantiates the entry for its own widths (the response tables do, for
// their two fields), so that each format is stated in one place. In that copy
// the lengths, the rounding unit and the digit loops are constants. It renders
// the common range itself, about 1e-11 <= |v| < 1e17 (every value a table
// holds), and hands every other value, and non-finite ones, to the general
// entry.
//
// Everything below the entry is the rendering's machinery, shared with the
// general entry in scientific.cpp, which adds the wide-integer path for the
// rest of the doubles.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "scientific.hpp"

#if defined(__GNUC__) || defined(__clang__)
#define QUILLMERE_ALWAYS_INLINE [[gnu::always_inline]] inline
#define QUILLMERE_COLD [[gnu::cold]]
#elif defined(_MSC_VER)
#define QUILLMERE_ALWAYS_INLINE __forceinline
#define QUILLMERE_COLD
#else
#define QUILLMERE_ALWAYS_INLINE inline
#define QUILLMERE_COLD
#endif

namespace quillmere {
namespace scientific_detail {

// The digits come from one exact question: for a decimal scale k, what is
// floor(|v| * 10^k), and is the part cut off at least one half? With k chosen
// so that 17 or 18 digits stand before the cut, that answers the first
// rounding exactly; the second rounding then works on a 17-digit integer.

inline constexpr int kept_digits = 17;  // the first rounding keeps this many

inline constexpr std::array<std::uint64_t, 19> powers_of_ten = [] {
  std::array<std::uint64_t, 19> table{};
  std::uint64_t p = 1;
  for (auto& entry : table) {
    entry = p;
    p *= 10;
  }
  return table;
}();
inline constexpr std::uint64_t ten_to_17 = powers_of_ten[kept_digits];

// ---------------------------------------------------------------------------
// The one piece of 128-bit arithmetic: bits of a 64 x 64-bit product.
// Compilers with a 128-bit integer do it in a multiplication and a shift;
// without one (or with QUILLMERE_PORTABLE_UINT128 defined, which tests this
// path on any compiler) four 32 x 32 -> 64-bit products give the same bits.
// ---------------------------------------------------------------------------

// Bits [shift, shift + 64) of high:low, for 0 <= shift < 64. The second
// shift is split in two so that shift == 0 is defined and contributes nothing.
inline std::uint64_t shift_right(std::uint64_t high, std::uint64_t low, int shift) {
  return (low >> shift) | ((high << 1) << (63 - shift));
}

#if defined(__SIZEOF_INT128__) && !defined(QUILLMERE_PORTABLE_UINT128)
// Bits [shift, shift + 64) of a * b, for 0 <= shift < 64.
inline std::uint64_t product_bits(std::uint64_t a, std::uint64_t b, int shift) {
  __extension__ using uint128 = unsigned __int128;
  return static_cast<std::uint64_t>((uint128{a} * b) >> shift);
}
#else
inline std::uint64_t product_bits(std::uint64_t a, std::uint64_t b, int shift) {
  constexpr std::uint64_t low_half = 0xFFFF'FFFF;
  const std::uint64_t a_low = a & low_half, a_high = a >> 32;
  const std::uint64_t b_low = b & low_half, b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t low_high = a_low * b_high;
  // The middle column: three terms below 2^32 each, so the sum cannot overflow.
  const std::uint64_t middle = (low_low >> 32) + (high_low & low_half) + (low_high & low_half);
  const std::uint64_t high = a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32);
  const std::uint64_t low = (middle << 32) | (low_low & low_half);
  return shift_right(high, low, shift);
}
#endif

// ---------------------------------------------------------------------------
// Step 1: |v| == mantissa * 2^exponent, exactly.
// ---------------------------------------------------------------------------

struct binary_value {
  std::uint64_t mantissa;
  int exponent;
};

inline constexpr int fraction_bits = 52;
inline constexpr int exponent_bias = 1075;  // IEEE bias 1023 plus the 52 fraction bits

inline constexpr std::uint64_t exponent_field = std::uint64_t{0x7FF} << fraction_bits;
inline constexpr int sign_bit = 63;

// Requires a finite double: its exponent field is not all ones.
inline binary_value decode(std::uint64_t bits) {
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << fraction_bits) - 1);
  const int biased = static_cast<int>((bits >> fraction_bits) & 0x7FF);
  if (biased == 0) {  // zero or subnormal: no hidden bit
    return {fraction, 1 - exponent_bias};
  }
  return {fraction | (std::uint64_t{1} << fraction_bits), biased - exponent_bias};
}

// ---------------------------------------------------------------------------
// Step 2: the cut at scale 10^k.
// ---------------------------------------------------------------------------

// floor(|v| * 10^k), and whether the fraction cut off is at least 1/2.
struct scaled_cut {
  std::uint64_t kept;
  bool half_or_more;
};

// The common range, 0 <= k <= 27 (about 1e-11 <= |v| < 1e17):
// |v| * 10^k == (m * 5^k) * 2^(e + k), and m * 5^k < 2^53 * 2^63, so one
// 128-bit product and one shift cut it, and the half test is one bit.
inline constexpr int max_narrow_scale = 27;  // 5^27 < 2^63
inline constexpr std::array<std::uint64_t, max_narrow_scale + 1> powers_of_five = [] {
  std::array<std::uint64_t, max_narrow_scale + 1> table{};
  std::uint64_t p = 1;
  for (auto& entry : table) {
    entry = p;
    p *= 5;
  }
  return table;
}();

// Requires 0 <= k <= max_narrow_scale and 2^-36 <= |v| < 2^57, where
// k == 16 - floor(log10 |v|) puts it.
inline scaled_cut cut_narrow(binary_value b, int k) {
  assert(k >= 0 && k <= max_narrow_scale);
  // cppcheck-suppress containerOutOfBounds
  const std::uint64_t five_to_k = powers_of_five[k];
  const int shift = b.exponent + k;
  if (shift >= 0) {
    // |v| * 10^k is an integer below 10^18, so m * 5^k is below 2^64.
    return {(b.mantissa * five_to_k) << shift, false};
  }
  // In this range 1 <= -shift <= 61 (2^-36 <= |v| < 2^57 and k = 16 - e10),
  // so the kept part and the 1/2 bit below it are one 64-bit window.
  const int cut = -shift;
  assert(cut >= 1 && cut <= 61);
  const std::uint64_t with_half = product_bits(b.mantissa, five_to_k, cut - 1);
  return {with_half >> 1, (with_half & 1) != 0};
}

// The same cut for the rest of the doubles, below 1e-11 and from 1e17 up, on
// wide integers: in scientific.cpp, and only ever called by the general entry.
scaled_cut cut_wide(binary_value b, int k);

// floor(b * log10(2)), exactly, for |b| <= 2620: 315653 / 2^20 is close
// enough to log10(2) that no product in that range lands on the wrong side of
// an integer (the first that does is b = 2621). Doubles need |b| <= 1074.
inline constexpr int max_log10_pow2_argument = 2620;
inline int floor_log10_pow2(int b) {
  assert(b >= -max_log10_pow2_argument && b <= max_log10_pow2_argument);
  return (b * 315653) >> 20;
}

// ---------------------------------------------------------------------------
// Step 3: the first rounding, half up to 17 significant digits.
// ---------------------------------------------------------------------------

// |v| rounded == digits * 10^(exponent - 16), with 10^16 <= digits <= 10^17.
// digits == 10^17 is the first rounding's carry (seventeen nines, then a 5
// or more): step 4's guard turns it into 1 and zeros.
struct decimal17 {
  std::uint64_t digits;
  int exponent;  // cppcheck-suppress unusedStructMember ; read in render_scientific, a template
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
// Step 5: the text.
// ---------------------------------------------------------------------------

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

// The exponent's sign and three digits, "-324" to "+324", for exponents
// from -max_exponent to max_exponent: one copy instead of three divisions.
inline constexpr int max_exponent = 324;  // denorm_min is 4.9e-324; max is 1.8e+308
inline constexpr std::size_t exponent_text_length = 1 + max_exponent_digits;
// Where the text of exponent e starts in the table below.
constexpr std::size_t exponent_text_index(int e) {
  return static_cast<std::size_t>(e + max_exponent) * exponent_text_length;
}
inline constexpr auto exponent_texts = [] {
  std::array<char, exponent_text_index(max_exponent + 1)> table{};
  for (int e = -max_exponent; e <= max_exponent; ++e) {
    char* text = &table[exponent_text_index(e)];
    const int magnitude = e < 0 ? -e : e;
    text[0] = e < 0 ? '-' : '+';
    text[1] = static_cast<char>('0' + magnitude / 100);
    text[2] = static_cast<char>('0' + magnitude / 10 % 10);
    text[3] = static_cast<char>('0' + magnitude % 10);
  }
  return table;
}();

// "inf", "-inf" or "nan", padded to `width`: in scientific.cpp.
QUILLMERE_COLD char* write_non_finite(char* out, double value, int width);

// Which values a copy of the rendering renders itself.
enum class rendering_scope {
  every_value,   // the general entry: every double, non-finite ones included
  common_range,  // a per-format entry: finite values of the common range only;
                 // every other value goes on to the general entry
};

// The rendering, steps in the order they run. Always inlined, so that a
// caller with a constant width and digit count gets a copy in which the
// lengths, the rounding unit and the digit loop are worked out at compile
// time. A common_range copy hands the other values to the general entry in a
// tail call, so it holds no call of its own and saves no registers.
template <rendering_scope scope>
QUILLMERE_ALWAYS_INLINE char* render_scientific(char* out, double value, int width, int digits) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits & exponent_field) == exponent_field) {
    if constexpr (scope == rendering_scope::common_range) {
      return format_scientific(out, value, width, digits);
    } else {
      return write_non_finite(out, value, width);
    }
  }

  // Step 1: the exact binary value. Zero has a zero mantissa; -0.0 is not
  // below zero and takes no sign.
  const binary_value b = decode(bits);
  const bool negative = (bits >> sign_bit) != 0 && b.mantissa != 0;

  // Steps 2 to 4 give `rounded_digits` significant digits (only zeros follow
  // the 17th): |v| rounded twice == mantissa * 10^(exponent - rounded_digits + 1).
  const int rounded_digits = digits < kept_digits ? 1 + digits : kept_digits;
  std::uint64_t mantissa = 0;
  int exponent = 0;
  if (b.mantissa != 0) {
    // Step 2: the cut. 2^top <= |v| < 2^(top + 1), so with
    // e10 = floor(top * log10 2), 10^e10 <= |v| < 10^(e10 + 2), and at the
    // scale 10^(16 - e10) 17 or 18 digits stand before the cut.
    const int top = b.exponent + static_cast<int>(std::bit_width(b.mantissa)) - 1;
    const int e10 = floor_log10_pow2(top);
    const int k = (kept_digits - 1) - e10;
    const bool common = k >= 0 && k <= max_narrow_scale;
    scaled_cut cut{};
    if constexpr (scope == rendering_scope::common_range) {
      if (!common) {
        return format_scientific(out, value, width, digits);
      }
      cut = cut_narrow(b, k);
    } else {
      cut = common ? cut_narrow(b, k) : cut_wide(b, k);
    }
    // Step 3: the first rounding.
    const decimal17 d = round_to_17_digits(cut, e10);
    // Step 4: the second rounding, half up, to `rounded_digits` digits.
    const std::uint64_t unit = powers_of_ten[kept_digits - rounded_digits];
    mantissa = d.digits / unit;
    if (d.digits % unit >= (unit + 1) / 2) {  // unit == 1: nothing is cut
      ++mantissa;
    }
    exponent = d.exponent;
    // The one carry guard, for both roundings: 9.99995 -> 10.0000 -> 1.0000e+1,
    // and the first rounding's 10^17 arrives here as 10^rounded_digits too.
    if (mantissa == powers_of_ten[rounded_digits]) {
      mantissa /= 10;
      ++exponent;
    }
  }

  // Step 5: the text. Its length is known before any character is written,
  // so the padding goes first.
  const int length =
      (negative ? 1 : 0) + 1 + (digits > 0 ? 1 + digits : 0) + 2 + max_exponent_digits;
  for (int i = length; i < width; ++i) {
    *out++ = ' ';
  }
  if (negative) {
    *out++ = '-';
  }
  // The leading digit, the point, the other rounded_digits - 1 digits, and
  // zeros for the places past the 17th digit.
  const std::uint64_t lead_unit = powers_of_ten[rounded_digits - 1];
  const std::uint64_t lead = mantissa / lead_unit;
  const std::uint64_t rest = mantissa - lead * lead_unit;
  *out++ = static_cast<char>('0' + lead);
  if (digits > 0) {
    *out++ = '.';
    if (rest <= UINT32_MAX) {  // up to 9 digits: narrower division is cheaper
      out = write_digits(out, static_cast<std::uint32_t>(rest), rounded_digits - 1);
    } else {
      out = write_digits(out, rest, rounded_digits - 1);
    }
    out = std::fill_n(out, digits - (rounded_digits - 1), '0');
  }
  *out++ = 'e';
  assert(exponent >= -max_exponent && exponent <= max_exponent);
  std::memcpy(out, &exponent_texts[exponent_text_index(exponent)], exponent_text_length);
  return out + exponent_text_length;
}

}  // namespace scientific_detail

// The per-format entry: see the top of this header.
template <int width, int digits>
char* format_scientific(char* out, double value) {
  static_assert(width >= 0 && width <= max_scientific_length);
  static_assert(digits >= 0 && digits <= max_fraction_digits);
  return scientific_detail::render_scientific<scientific_detail::rendering_scope::common_range>(
      out, value, width, digits);
}

}  // namespace quillmere
