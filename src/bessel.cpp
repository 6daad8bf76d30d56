#include "bessel.hpp"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "double_rounding.hpp"

namespace quillmere {

bessel_coef_table bessel_coef{};

namespace {

// m! as an exact integer.
constexpr std::uint64_t factorial(int m) {
  std::uint64_t product = 1;
  for (int factor = 2; factor <= m; ++factor) {
    product *= static_cast<std::uint64_t>(factor);
  }
  return product;
}

// Every factorial and product of two that the table needs converts to double
// exactly: the largest, 16! (row 8, column 0), is below 2^53, and
// k! (n - k)! <= n! <= 8!.
static_assert(factorial(2 * max_bessel_order) < (std::uint64_t{1} << 53));

}  // namespace

void fill_bessel_coef() {
  for (int n = 0; n <= max_bessel_order; ++n) {
    for (int k = 0; k <= n; ++k) {
      const std::uint64_t numerator = factorial(2 * n - k);
      const double power_of_two = std::pow(2.0, static_cast<double>(n - k));
      const auto denominator = static_cast<double>(factorial(k) * factorial(n - k));
      bessel_coef[n][k] = static_cast<double>(numerator) / (power_of_two * denominator);
    }
  }
}

// The expressions below are those of orders 2, 4 and 6.
static_assert(bessel_orders == std::array{2, 4, 6},
              "evaluate_theta evaluates orders 2, 4 and 6: change its expressions with the orders");

namespace {

// theta_n(j omega), the denominator of H(j omega), as its real and imaginary
// parts.
struct theta_value {
  double re;
  double im;
};

// theta_n(j omega) for each of `bessel_orders`, from rows 2, 4 and 6 of
// `bessel_coef`; inline, so that its six parts stay in registers rather
// than return through memory.
inline std::array<theta_value, bessel_order_count> evaluate_theta(double omega) {
  const auto& a2 = bessel_coef[2];
  const auto& a4 = bessel_coef[4];
  const auto& a6 = bessel_coef[6];
  assert(omega >= 0);
  // A filled row's highest coefficient is 1; an unfilled table is all zeros
  // and would give magnitudes of 0/0.
  assert(a2[2] == 1 && a4[4] == 1 && a6[6] == 1 && "fill_bessel_coef has filled the table");

  // theta_n(j omega) = sum a_k (j omega)^k, with j^2 = -1, j^3 = -j,
  // j^4 = 1, j^5 = j, j^6 = -1: even powers build the real part with
  // alternating signs, odd powers the imaginary part. The groupings below fix
  // the order in which each sum is rounded; the last bits they decide never
  // reach a printed digit (the test
  // ExpectedTables.EveryMagnitudeIsFarFromAFiveDigitRoundingBoundary).
  const double w2 = std::pow(omega, 2.0);
  const double w3 = std::pow(omega, 3.0);
  const double w4 = std::pow(omega, 4.0);
  const double w5 = std::pow(omega, 5.0);
  const double w6 = std::pow(omega, 6.0);
  return {{
      {a2[0] - w2 * a2[2], a2[1] * omega},
      {(w4 * a4[4] - w2 * a4[2]) + a4[0], a4[1] * omega - w3 * a4[3]},
      {((w4 * a6[4] - w6 * a6[6]) - w2 * a6[2]) + a6[0], (w5 * a6[5] - w3 * a6[3]) + a6[1] * omega},
  }};
}

}  // namespace

std::array<double, bessel_order_count> bessel_magnitudes(double omega) {
  const std::array<theta_value, bessel_order_count> theta = evaluate_theta(omega);
  std::array<double, bessel_order_count> magnitudes{};
  for (std::size_t j = 0; j < bessel_order_count; ++j) {
    // a0 / |theta(j omega)|; the squares come from pow, like every power in
    // the program.
    const double a0 = bessel_coef[bessel_orders[j]][0];
    magnitudes[j] = a0 / std::sqrt(std::pow(theta[j].im, 2.0) + std::pow(theta[j].re, 2.0));
  }
  return magnitudes;
}

}  // namespace quillmere
