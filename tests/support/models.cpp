/*
 * Evaluates the filter models in long double: the Butterworth magnitude in closed form, and the
 * Bessel magnitude as its polynomial's value at s = 0 over that polynomial's magnitude on the
 * imaginary axis.
 */
#include "models.hpp"

#include <cmath>
#include <cstdint>

namespace reference {

long double butterworth_magnitude(long double omega, int n) {
  return 1.0L / std::sqrt(1.0L + std::pow(omega, 2.0L * n));
}

// Uses the recurrence theta_n = (2n-1) theta_(n-1) + s^2 theta_(n-2), with the s^k coefficient at
// index k; for n = 2, 3*{1,1} plus {0,0,1} gives {3,3,1}.
std::vector<double> reverse_bessel_polynomial(int n) {
  std::vector<std::int64_t> older{1};     // theta_(n-2)
  std::vector<std::int64_t> previous{1};  // theta_(n-1)
  if (n >= 1) {
    previous = {1, 1};
  }
  for (int order = 2; order <= n; ++order) {
    std::vector<std::int64_t> next(static_cast<std::size_t>(order) + 1, 0);
    for (std::size_t k = 0; k < previous.size(); ++k) {
      next[k] += (2 * order - 1) * previous[k];
    }
    for (std::size_t k = 0; k < older.size(); ++k) {
      next[k + 2] += older[k];
    }
    older = previous;
    previous = next;
  }
  return {previous.begin(), previous.end()};
}

std::complex<long double> polynomial_at(std::span<const double> coefficients,
                                        std::complex<long double> s) {
  std::complex<long double> sum = 0;
  // Horner's rule, from the highest power down.
  for (auto a = coefficients.rbegin(); a != coefficients.rend(); ++a) {
    sum = sum * s + static_cast<long double>(*a);
  }
  return sum;
}

// Dividing by coefficients[0] makes the magnitude 1 at omega 0.
long double bessel_magnitude(std::span<const double> coefficients, long double omega) {
  return static_cast<long double>(coefficients[0]) /
         std::abs(polynomial_at(coefficients, {0.0L, omega}));
}

}  // namespace reference
