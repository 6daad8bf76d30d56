// Every output of a run, and the one rule that keeps them apart: no table
// is the same file (device and inode; on Windows, volume and file
// identifier) or block device (device number) as standard output, standard
// error or a table before it. What holds no data (a terminal, /dev/null, a
// pipe) may be shared. What a user sees of this is the manual page's
// DIAGNOSTICS.
#pragma once

#include <cstddef>
#include <span>

#include "platform.hpp"

namespace quillmere {

// Why a table may not be written: the errno of the call that failed; or the
// output whose file it is (`error` 0) or may be (`error`: why the two cannot
// be compared, an errno or one of the reasons below). {} where it may be.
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

// Fills refusals[i] for tables[i] (as many, at most max_tables), judging each
// in order against standard output, standard error and every earlier table,
// by the rules of the manual page's DIAGNOSTICS. Standard output and error
// are identified once, and only where a table that was there holds data.
void judge_tables(std::span<const opened_table> tables, std::span<refusal> refusals);

}  // namespace quillmere
