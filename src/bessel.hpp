// The Bessel lowpass model: its coefficient table and its magnitudes.
//
// Normalisation: delay (as SciPy's bessel(..., norm='delay') calls it). The
// reverse Bessel polynomial theta_n(s) has unit group delay at zero
// frequency, and the frequency axis is not rescaled, so omega = 1 is NOT the
// -3 dB point: there the second-order magnitude is 3/sqrt(13) ~ 0.832, and
// orders 4 and 6 are higher still. The -3 dB points lie at the frequencies in
// `bessel_cutoff_frequencies`; the filter normalised to -3 dB at omega = 1
// (norm='mag') has at omega the magnitude this one has at omega * cutoff. The
// transfer function is H(s) = theta_n(0) / theta_n(s); the magnitude is the
// linear gain |H(j omega)|.
#pragma once

#include <array>
#include <cstddef>

namespace quillmere {

inline constexpr int max_bessel_order = 8;    // rows 0 to 8 are filled
inline constexpr int bessel_table_size = 10;  // rows and columns; row 9 stays zero

// bessel_coef[n][k] is the coefficient of s^k in theta_n(s), lowest power
// first: row 2 is 3, 3, 1 (s^2 + 3s + 3); row 4 is 105, 105, 45, 10, 1.
// Every entry is an integer, exact in a double; entries above the diagonal
// and the whole of row 9 are zero. Filled by `fill_bessel_coef`, then only read.
using bessel_coef_table = std::array<std::array<double, bessel_table_size>, bessel_table_size>;
extern bessel_coef_table bessel_coef;

// Fills rows 0 to 8 of `bessel_coef` from the closed form
//   a_k = (2n - k)! / (2^(n - k) * k! * (n - k)!).
// Filling twice gives the same table.
void fill_bessel_coef();

// The orders the Bessel model evaluates, in the order of its results. Its
// expressions are written for these orders, so the constant cannot change
// alone (bessel.cpp checks it), and the sweep's orders must equal it.
inline constexpr std::array<int, 3> bessel_orders{2, 4, 6};
inline constexpr std::size_t bessel_order_count = bessel_orders.size();

// Where each order's magnitude falls to 1/sqrt(2), -3 dB, to four decimals:
// 1.36165..., 2.11392... and 2.70340... for orders 2, 4 and 6.
inline constexpr std::array<double, bessel_order_count> bessel_cutoff_frequencies{1.3617, 2.1139,
                                                                                  2.7034};

// The magnitudes a0 / |theta_n(j omega)| of orders 2, 4 and 6 at `omega` >= 0,
// in that order; requires a filled table. Like the Butterworth magnitudes,
// they may differ by a few ulp between C libraries' pow functions, never
// enough to move a printed digit.
// Example: omega = 1 gives 3/sqrt(13) for order 2.
std::array<double, bessel_order_count> bessel_magnitudes(double omega);

}  // namespace quillmere
