// The expected tables in tests/data, Butterworth.out and Bessel.out: what
// every run must write, byte for byte. expected_tables_test.cpp checks them
// record by record against an independent evaluation of both models.
#pragma once

#include <string>
#include <string_view>

namespace reference {

// The expected table of that name, read once. Throws when the data file
// cannot be read, so that no comparison is made with an empty stand-in.
const std::string& expected_table(std::string_view name);

}  // namespace reference
