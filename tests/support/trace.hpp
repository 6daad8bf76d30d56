// A trace that strace wrote (-o FILE), read as the system calls it lists, in
// order: one reader for every test that looks into a run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trace {

struct system_call {
  std::string name;    // as strace names it: "openat", "newfstatat"
  int occurrence = 0;  // among the calls of that name, from 1, as strace's inject=...:when= counts
  std::string line;    // the whole line: "openat(AT_FDCWD, \"Bessel.out\", ...) = 4"
  std::string result;  // what follows the last " = ": "4", "-1 EEXIST (File exists)"
};

// The calls in the trace; lines that are no call (a signal, the exit) are
// left out. Empty where there is no trace.
std::vector<system_call> read(const std::filesystem::path& file);

}  // namespace trace
