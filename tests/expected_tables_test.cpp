// The expected tables in tests/data, which the end-to-end tests compare the
// program's output with: the known records, every record against an
// independent evaluation of both models, and the margin that keeps their
// printed digits the same on every platform. Nothing here runs the program or
// uses its constants: the file format is written out below by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "expected_tables.hpp"
#include "models.hpp"
#include "record.hpp"

namespace {

// The record, " %12.6e %10.4e %10.4e %10.4e" with three-digit exponents and
// CR LF: 52 bytes, 500 records a table, for omega = i * 0.01.
constexpr reference::record_format table_format{12, 6, 10, 4};
constexpr std::size_t record_length = 52;
constexpr int records = 500;
constexpr std::array<int, 3> orders{2, 4, 6};

using reference::expected_table;

// Record i (counting from 0) of a table.
std::string record(const std::string& table, int i) {
  return table.substr(static_cast<std::size_t>(i) * record_length, record_length);
}

TEST(ExpectedTables, HoldTheKnownRecords) {
  const std::string& butterworth = expected_table("Butterworth.out");
  const std::string& bessel = expected_table("Bessel.out");
  ASSERT_EQ(butterworth.size(), records * record_length);
  ASSERT_EQ(bessel.size(), records * record_length);
  const std::string at_zero = " 0.000000e+000 1.0000e+000 1.0000e+000 1.0000e+000\r\n";
  EXPECT_EQ(record(butterworth, 0), at_zero);
  EXPECT_EQ(record(bessel, 0), at_zero);
  EXPECT_EQ(record(butterworth, 100), " 1.000000e+000 7.0711e-001 7.0711e-001 7.0711e-001\r\n");
  EXPECT_EQ(record(bessel, 100), " 1.000000e+000 8.3205e-001 9.3004e-001 9.5534e-001\r\n");
  EXPECT_EQ(record(butterworth, 499), " 4.990000e+000 4.0128e-002 1.6129e-003 6.4773e-005\r\n");
  EXPECT_EQ(record(bessel, 499), " 4.990000e+000 1.1309e-001 1.2802e-001 2.5719e-001\r\n");
}

// The magnitudes of point i in long double, independently of the program's
// models and of its coefficient table.
std::array<long double, 3> independent_magnitudes(const std::string& family, int i) {
  const long double omega = i * 0.01;  // the sweep's double omega, exactly
  std::array<long double, 3> magnitudes{};
  for (std::size_t j = 0; j < orders.size(); ++j) {
    magnitudes[j] =
        family == "Butterworth.out"
            ? reference::butterworth_magnitude(omega, orders[j])
            : reference::bessel_magnitude(reference::reverse_bessel_polynomial(orders[j]), omega);
  }
  return magnitudes;
}

TEST(ExpectedTables, AgreeWithAnIndependentEvaluation) {
  for (const char* family : {"Butterworth.out", "Bessel.out"}) {
    for (int i = 0; i < records; ++i) {
      std::vector<double> magnitudes;
      for (const long double m : independent_magnitudes(family, i)) {
        magnitudes.push_back(static_cast<double>(m));
      }
      ASSERT_EQ(record(expected_table(family), i),
                reference::record(table_format, i * 0.01, magnitudes))
          << family << " record " << i + 1;
    }
  }
}

// The distance of m > 0 from the nearest value where its five-digit
// rendering changes, relative to m. In the decade [10^e, 10^(e+1)) those
// values are (k + 1/2) * 10^(e - 4) for k = 10000 ... 99999: a 5 in the sixth
// significant digit, 1.00005 * 10^e up to 9.99995 * 10^e, the last being
// where a carry moves the rendering into the next decade. The decades on
// either side are looked at too: 0.999995 is the nearest boundary of 1.
long double relative_distance_to_a_rounding_boundary(long double m) {
  const int decade = static_cast<int>(std::floor(std::log10(m)));
  long double nearest = std::numeric_limits<long double>::infinity();
  for (int e = decade - 1; e <= decade + 1; ++e) {
    const long double unit = std::pow(10.0L, static_cast<long double>(e - 4));
    const long double below = std::floor(m / unit - 0.5L);  // (below + 1/2) * unit <= m
    for (const long double k : {below, below + 1}) {
      if (k >= 10000 && k <= 99999) {
        nearest = std::min(nearest, std::fabs(m - (k + 0.5L) * unit) / m);
      }
    }
  }
  return nearest;
}

// Why every platform writes the same tables, although their pow functions
// differ in the last bits: every printed magnitude lies far from the nearest
// value where its five digits would change. A conforming pow, within 1 ulp,
// moves a magnitude by a few ulp, so the test asks for 10^6 ulp, many times
// the largest difference seen between C libraries. It prints the smallest
// margin it measures, and where; docs/platforms.md gives that figure and
// the differences seen.
TEST(ExpectedTables, EveryMagnitudeIsFarFromAFiveDigitRoundingBoundary) {
  // The measure itself, where it is known: on boundaries, in the middle of
  // the decade and at its foot; 0.99995, which renders as 9.9995e-001 on
  // both sides, lies halfway between the boundaries 0.999945 and 0.999955;
  // 1 has its nearest boundary, 0.999995, in the decade below.
  EXPECT_LT(relative_distance_to_a_rounding_boundary(2.34565e-3L), 1e-15L);
  EXPECT_LT(relative_distance_to_a_rounding_boundary(0.999995L), 1e-15L);
  const auto near = [](long double actual, long double expected) {
    return std::fabs(actual - expected) < 1e-15L;
  };
  EXPECT_PRED2(near, relative_distance_to_a_rounding_boundary(0.99995L), 5e-6L / 0.99995L);
  EXPECT_PRED2(near, relative_distance_to_a_rounding_boundary(1.0L), 5e-6L);
  EXPECT_PRED2(near, relative_distance_to_a_rounding_boundary(4.0128e-2L), 5e-7L / 4.0128e-2L);

  constexpr long double ulp = std::numeric_limits<double>::epsilon();
  long double smallest = 1;
  std::string where;
  for (const char* family : {"Butterworth.out", "Bessel.out"}) {
    for (int i = 0; i < records; ++i) {
      const std::array<long double, 3> magnitudes = independent_magnitudes(family, i);
      for (std::size_t j = 0; j < orders.size(); ++j) {
        const long double distance = relative_distance_to_a_rounding_boundary(magnitudes[j]);
        if (distance < smallest) {
          smallest = distance;
          where = std::string(family) + " record " + std::to_string(i + 1) + " order " +
                  std::to_string(orders[j]);
        }
      }
    }
  }
  std::printf("smallest margin: %.3Le relative (%.3Le ulp), at %s\n", smallest, smallest / ulp,
              where.c_str());
  EXPECT_GT(smallest / ulp, 1e6L) << where;
}

}  // namespace
