// The Bessel coefficient table against the reverse Bessel polynomials built
// by their integer recurrence, and the magnitudes against theta_n(j omega)
// evaluated with complex long double arithmetic from the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "bessel.hpp"
#include "models.hpp"

namespace {

constexpr long double epsilon = std::numeric_limits<double>::epsilon();

using quillmere::bessel_coef;
using quillmere::bessel_magnitudes;
using quillmere::fill_bessel_coef;

constexpr int rows = quillmere::bessel_table_size;

class BesselTable : public testing::Test {
 protected:
  void SetUp() override { fill_bessel_coef(); }
};

// Against the polynomials built by their integer recurrence; row 9 and
// everything above the diagonal stay zero.
TEST_F(BesselTable, IsTheReverseBesselPolynomials) {
  for (int n = 0; n < rows; ++n) {
    std::array<double, rows> expected{};
    if (n <= quillmere::max_bessel_order) {
      const std::vector<double> theta = reference::reverse_bessel_polynomial(n);
      std::copy(theta.begin(), theta.end(), expected.begin());
    }
    EXPECT_EQ(bessel_coef[n], expected) << "row " << n;
  }
  EXPECT_EQ(bessel_coef[2], (std::array<double, rows>{3, 3, 1}));
  EXPECT_EQ(bessel_coef[4], (std::array<double, rows>{105, 105, 45, 10, 1}));
  EXPECT_EQ(bessel_coef[6], (std::array<double, rows>{10395, 10395, 4725, 1260, 210, 21, 1}));
  EXPECT_EQ(bessel_coef[8][0], 2027025.0);
}

// The delay normalisation itself: the group delay, tau(omega) = d/d omega of
// arg theta_n(j omega), is 1 at zero frequency for every filled order.
// theta_n has real coefficients, so arg theta_n(-jh) = -arg theta_n(jh), and
// the central difference at 0 is arg theta_n(jh) / h. The delay of a Bessel
// filter is maximally flat, tau = 1 - O(omega^2n), so at h = 1e-5 the
// difference is within 1e-10 of the delay; the phase comes from complex long
// double arithmetic on the table's rows.
TEST_F(BesselTable, HasUnitGroupDelayAtZeroFrequency) {
  constexpr long double h = 1e-5L;
  for (int n = 1; n <= quillmere::max_bessel_order; ++n) {
    const long double delay = std::arg(reference::polynomial_at(bessel_coef[n], {0.0L, h})) / h;
    EXPECT_LE(std::fabs(delay - 1.0L), 1e-9L) << "order " << n << ": delay " << delay;
  }
}

TEST_F(BesselTable, FillingTwiceGivesTheSameTable) {
  const quillmere::bessel_coef_table first = bessel_coef;
  fill_bessel_coef();
  EXPECT_EQ(bessel_coef, first);
}

class BesselMagnitudes : public BesselTable {};

TEST_F(BesselMagnitudes, ExactAtZeroAndOne) {
  EXPECT_EQ(bessel_magnitudes(0.0), (std::array<double, 3>{1.0, 1.0, 1.0}));
  const auto at_one = bessel_magnitudes(1.0);
  EXPECT_EQ(at_one[0], 3.0 / std::sqrt(13.0));  // Re = 2, Im = 3
  EXPECT_EQ(at_one[1], 105.0 / std::sqrt(61.0 * 61.0 + 95.0 * 95.0));
  // Delay-normalised: omega = 1 is above the -3 dB point of every order.
  for (const double m : at_one) {
    EXPECT_GT(m, 1.0 / std::sqrt(2.0));
  }
}

TEST_F(BesselMagnitudes, AgreeWithComplexArithmeticOverTheSweep) {
  for (int i = 0; i < 500; ++i) {
    const double omega = i * 0.01;
    const auto actual = bessel_magnitudes(omega);
    for (int j = 0; j < 3; ++j) {
      // a0 / |theta_n(j omega)| from the same row, by Horner's rule in
      // complex long double.
      const long double expected =
          reference::bessel_magnitude(bessel_coef[quillmere::bessel_orders[j]], omega);
      // A handful of roundings in each sum, none cancelling badly: the
      // imaginary part dominates wherever the real part crosses zero.
      EXPECT_LE(std::fabs(actual[j] - expected) / expected, 8 * epsilon)
          << "order " << 2 * (j + 1) << " omega " << omega;
    }
  }
}

// The stated preconditions are asserted (in builds with assertions on, the
// Debug ones; elsewhere the statements just run).
TEST_F(BesselMagnitudes, RequireAFilledTableAndANonNegativeFrequency) {
  EXPECT_DEBUG_DEATH(bessel_magnitudes(-0.5), "omega >= 0");
  EXPECT_DEBUG_DEATH(
      {
        bessel_coef = {};
        bessel_magnitudes(1.0);
      },
      "fill_bessel_coef");
  fill_bessel_coef();  // the statement ran in this process where assertions are off
}

// The -3 dB frequencies the header states, found from the model itself by
// bisection (each magnitude falls steadily from 1), to the digits stated.
TEST_F(BesselMagnitudes, FallToMinus3DecibelsAtTheStatedCutoffs) {
  const double half_power = 1.0 / std::sqrt(2.0);
  for (std::size_t j = 0; j < quillmere::bessel_order_count; ++j) {
    double below = 0.0, above = 5.0;  // magnitude above and below 1/sqrt(2)
    for (int step = 0; step < 60; ++step) {
      const double middle = (below + above) / 2;
      (bessel_magnitudes(middle)[j] > half_power ? below : above) = middle;
    }
    EXPECT_EQ(std::round(below * 1e4) / 1e4, quillmere::bessel_cutoff_frequencies[j])
        << "order " << quillmere::bessel_orders[j] << ": -3 dB at " << below;
  }
}

TEST_F(BesselMagnitudes, SmoothThroughTheSignChangeOfOrderTwo) {
  // Re(theta_2) = 3 - omega^2 changes sign at sqrt(3); the magnitude keeps
  // falling through it.
  const double root = std::sqrt(3.0);
  double previous = bessel_magnitudes(root - 1e-3)[0];
  for (int i = -999; i <= 1000; ++i) {
    const double m = bessel_magnitudes(root + i * 1e-6)[0];
    EXPECT_LT(m, previous);
    previous = m;
  }
}

TEST_F(BesselMagnitudes, SixthOrderIsWidestAtTheTopOfTheSweep) {
  const auto top = bessel_magnitudes(4.99);
  EXPECT_GT(top[2], top[1]);
  EXPECT_GT(top[1], top[0]);
}

}  // namespace
