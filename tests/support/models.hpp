// The two models evaluated independently of the program, in long double:
// Butterworth from its closed form, Bessel from theta_n(j omega) in complex
// arithmetic, with the reverse Bessel polynomials built by their integer
// recurrence rather than read from the program's table.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace reference {

// 1 / sqrt(1 + omega^(2n)).
long double butterworth_magnitude(long double omega, int n);

// The coefficients of theta_n, lowest power first, from the recurrence
// theta_0 = 1, theta_1 = s + 1, theta_n = (2n - 1) theta_(n-1) + s^2 theta_(n-2).
// Integers, exact as doubles for every order up to 8 (the largest is 2027025).
std::vector<double> reverse_bessel_polynomial(int n);

// The polynomial with these coefficients (lowest power first) at s, by
// Horner's rule in complex long double.
std::complex<long double> polynomial_at(std::span<const double> coefficients,
                                        std::complex<long double> s);

// a0 / |theta(j omega)|: the magnitude of the lowpass whose denominator has
// these coefficients, normalised to 1 at zero frequency.
long double bessel_magnitude(std::span<const double> coefficients, long double omega);

}  // namespace reference
