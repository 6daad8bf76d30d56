// A fresh, empty directory under the system's temporary directory for one test,
// removed with everything in it when the test ends; and reading a file whole.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

class temporary_directory {
 public:
  temporary_directory() {
    // create_directory is true only for a directory that did not exist:
    // where another test or process took the name, the next is tried.
    std::random_device seed;
    std::mt19937_64 names(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = base / ("quillmere-test-" + std::to_string(names()));
      if (std::filesystem::create_directory(path_)) {
        return;
      }
    }
    std::abort();
  }
  ~temporary_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  temporary_directory(const temporary_directory&) = delete;
  temporary_directory& operator=(const temporary_directory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole content of a regular file (or of the one a link leads to), or
// nothing when there is none to read: absent, a directory, a device such as
// /dev/full, unreadable. Absence is never confused with any content.
inline std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::error_code not_regular;
  if (!std::filesystem::is_regular_file(file, not_regular)) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
