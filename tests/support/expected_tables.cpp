/*
 * Reads the two expected tables from the test-data directory named by QUILLMERE_TEST_DATA and
 * hands out the shared text of either by its file name.
 */
#include "expected_tables.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "temporary_directory.hpp"

namespace reference {
namespace {

const std::filesystem::path test_data = QUILLMERE_TEST_DATA;

std::string read_expected(const char* name) {
  const std::optional<std::string> text = read_file(test_data / name);
  if (!text) {
    throw std::runtime_error("cannot read the expected table " + (test_data / name).string());
  }
  return *text;
}

}  // namespace

const std::string& expected_table(std::string_view name) {
  // Both statics are filled on the first call, whatever name it asks for; if a read throws, the
  // next call tries that read again.
  static const std::string butterworth = read_expected("Butterworth.out");
  static const std::string bessel = read_expected("Bessel.out");
  if (name == "Butterworth.out") {
    return butterworth;
  }
  if (name == "Bessel.out") {
    return bessel;
  }
  throw std::invalid_argument("no expected table is named " + std::string(name));
}

}  // namespace reference
