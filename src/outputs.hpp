// Every output of a run, and the one rule that keeps them apart: no table
// is the same file (device and inode; on Windows, volume and file
// identifier) as standard output, standard error or a table before it, where
// that file is a regular file or a block device. What may share a file is
// what holds no data (a terminal, /dev/null, a pipe). What a user sees of
// this is the manual page's DIAGNOSTICS.
#pragma once

#include <cstddef>
#include <span>

#include "platform.hpp"

namespace quillmere {

// Why a table may not be written: the errno of the call that failed; or the
// output whose file it is (`error` 0) or may be (`error` why that cannot be
// identified). {} where it may be written.
struct refusal {
  int error = 0;
  const char* other = nullptr;  // "standard output", "standard error" or a table's name
  [[nodiscard]] bool refused() const { return error != 0 || other != nullptr; }
};

// Reasons of the program's own why two files cannot be compared, where the
// system gave no errno (Windows): beside the errno values, which are positive.
inline constexpr int volume_not_known = -1;         // "No volume serial number"
inline constexpr int no_identifier_in_common = -2;  // "No file identifier in common"

// The text of an errno, or of one of the reasons above.
const char* reason_text(int error);

// The most tables judge_tables takes: the program names two.
inline constexpr std::size_t max_tables = 4;

// A table as opening it found it, before anything was truncated.
struct opened_table {
  const char* name = nullptr;
  int open_error = 0;      // 0: it is open
  bool created = false;    // made by this open: new, so no other output's file
  int identify_error = 0;  // why `identity` is not known; 0 where it is
  // Of its descriptor; where the open failed, of the file its name leads to.
  platform::file_identity identity{};
};

// Judges each table, in order, against standard output, standard error and
// every table before it, and fills `refusals` (as many as `tables`, at most
// max_tables). A table
// that was there is refused where its file is, or may be, another output's.
// A table that could not be opened is refused with the open's errno, or,
// where its name leads to the file of an output that writes (the console's,
// or a table opened before it), as that output's file. The console's
// outputs are identified once, and only where a table was there before.
void judge_tables(std::span<const opened_table> tables, std::span<refusal> refusals);

}  // namespace quillmere
