// Every output of a run, and the one rule that keeps them apart: no table is
// a file (or block device) that another output writes. The list holds
// standard output, standard error and each table in the order it was named, refused ones
// included, each with the file it writes, or the reason that file cannot be
// told. A table that was there before the run is compared with every one of
// them before it is truncated. Two outputs are one file when both keep what
// is written (a regular file, a block device) and their identifiers match;
// an output whose file cannot be told is taken to be the table's. What a
// user sees of this is the manual page's DIAGNOSTICS.
#pragma once

#include <array>
#include <cstddef>

#include "platform.hpp"

namespace quillmere {

// One output, as a table named after it is compared with it.
struct output {
  const char* name = nullptr;  // as a message names it
  int descriptor = -1;         // to be identified from here when first needed; -1 once it is
  int error = 0;               // why its file cannot be told; 0 when `identity` says it
  platform::file_identity identity{};
};

// Standard output, standard error and the two tables.
inline constexpr std::size_t max_outputs = 4;

struct run_outputs {
  std::array<output, max_outputs> list{};
  std::size_t count = 0;
};

// Standard output and standard error, identified from descriptors 1 and 2
// only when a table that was there before needs the comparison: a run in a
// folder of its own asks nothing of them. A closed one writes nowhere.
run_outputs console_outputs();

// Adds a table as its creation found it: the file it is (`error` 0), or why
// that cannot be told. Requires room for it (at most max_outputs in all);
// aborts otherwise.
void add_table(run_outputs& outputs, const char* name, const platform::file_identity& identity,
               int error);

// The first output in the list whose file `identity` is, or may be: none
// for what keeps no bytes of its own (storage::none), which any number of
// outputs may share. `other` is nullptr when there is none; `error` is 0
// when `other` is certainly the same file, otherwise why its file could not
// be told.
struct shared_file {
  const char* other = nullptr;
  int error = 0;
};
shared_file find_shared_file(run_outputs& outputs, const platform::file_identity& identity);

}  // namespace quillmere
