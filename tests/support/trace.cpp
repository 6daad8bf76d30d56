/*
 * Splits each strace line at its first "(" for the call's name, and after its last " = " for its
 * result.
 */
#include "trace.hpp"

#include <fstream>
#include <map>

namespace trace {

std::vector<system_call> read(const std::filesystem::path& file) {
  std::vector<system_call> calls;
  std::map<std::string, int> seen;
  // A file that cannot be opened fails the first getline, so the result is empty.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::size_t paren = line.find('(');
    // Skipped lines, such as signals ("---") and the exit ("+++"), are not counted in any
    // occurrence.
    if (paren == std::string::npos || line.starts_with("+++") || line.starts_with("---")) {
      continue;
    }
    std::string name = line.substr(0, paren);
    const std::size_t equals = line.rfind(" = ");
    std::string result = equals == std::string::npos ? "" : line.substr(equals + 3);
    // Counts from 1 per name, so the third openat gets 3.
    const int occurrence = ++seen[name];
    calls.push_back({std::move(name), occurrence, std::move(line), std::move(result)});
  }
  return calls;
}

}  // namespace trace
