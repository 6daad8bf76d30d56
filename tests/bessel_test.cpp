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

// The sums of theta_n(j omega) are rounded in fixed groupings, which decide
// the last bits of every magnitude. At omega = 191/128 and 317/512 every
// power of omega is exact, on every C library, so the parts are the same
// everywhere to the last bit. The expected values were worked out rounding
// each operation of the stated groupings to double. At 191/128 any other
// grouping of the order-6 real part gives another double; at 317/512 so does
// the order-6 imaginary part summed as w5 a5 + (a1 omega - w3 a3). (The
// order-2 and order-4 parts are exact at both.)
struct theta_case {
  double omega;
  std::array<quillmere::theta_value, 3> parts;  // orders 2, 4 and 6
};

TEST_F(BesselMagnitudes, ThetaIsSummedInItsFixedGroupings) {
  const theta_case cases[] = {
      {191.0 / 128,
       {{{0x1.8bf8p-1, 0x1.1e8p+2},
         {0x1.38503a02p+3, 0x1.edd1314p+6},
         {0x1.c4282183829p+9, 0x1.66c1fb9d2eabp+13}}}},
      {317.0 / 512,
       {{{0x1.4eeeep+1, 0x1.db8p+0},
         {0x1.5f9663f6544p+6, 0x1.f5174f8ep+5},
         {0x1.0d3459dd42429p+13, 0x1.7fad4c0ec309ap+12}}}},
  };
  for (const theta_case& c : cases) {
    const auto theta = quillmere::bessel_theta(c.omega);
    for (std::size_t j = 0; j < c.parts.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "omega " << c.omega << " order " << 2 * (j + 1));
      EXPECT_EQ(theta[j].re, c.parts[j].re) << std::hexfloat << theta[j].re;
      EXPECT_EQ(theta[j].im, c.parts[j].im) << std::hexfloat << theta[j].im;
    }
  }
}

// The stated preconditions are asserted (in builds with assertions on: Debug
// and the sanitizer leg; elsewhere the statements just run).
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
