/*
 * Computes the Butterworth magnitude with one pow, one add and one sqrt, each rounded once to
 * double.
 */
#include "butterworth.hpp"

#include <cassert>
#include <cmath>

#include "double_rounding.hpp"

namespace quillmere {

double butterworth_magnitude(double omega, int n) {
  assert(omega >= 0 && n >= 1);
  const double power = std::pow(omega, static_cast<double>(2 * n));  // omega^(2n)
  return 1.0 / std::sqrt(power + 1.0);
}

}  // namespace quillmere
