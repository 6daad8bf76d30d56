// The two response tables, "Butterworth.out" and "Bessel.out": opening them,
// writing one record per frequency point, and finishing them.
//
// The record format is defined here, once: a space and the frequency, then a
// space and each magnitude, every field in the program's scientific rendering
// (scientific.hpp) in the widths and digit counts below, and CR LF as bytes,
// so that a table is the same on every platform. The widths and digit
// counts are C's " %12.6e %10.4e %10.4e %10.4e"; the rendering is not: its
// three exponent digits make each field one character wider than its width,
// and ties round half up.
//
// Each table goes through its own buffer of `response_buffer_size`
// characters, which goes out as one block when it is full and more text
// arrives, so a block may end inside a record. What a failure leaves of a
// table and what it reports is the manual page's DIAGNOSTICS.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "outputs.hpp"
#include "scientific.hpp"

namespace quillmere {

// The record's fields: the frequency, then one magnitude per order of the
// sweep (2, 4 and 6).
inline constexpr int frequency_width = 12, frequency_digits = 6;
inline constexpr int magnitude_width = 10, magnitude_digits = 4;
inline constexpr int magnitudes_per_record = 3;
inline constexpr std::string_view record_end = "\r\n";  // CR LF, as bytes

// The length of every record whose values are finite and >= 0, as all the
// sweep's are: the rendering of such a value is exactly scientific_length.
inline constexpr std::size_t response_record_length =
    1 + static_cast<std::size_t>(scientific_length(frequency_width, frequency_digits)) +
    magnitudes_per_record *
        (1 + static_cast<std::size_t>(scientific_length(magnitude_width, magnitude_digits))) +
    record_end.size();

inline constexpr std::size_t response_buffer_size = 4096;  // one block

using record_magnitudes = std::array<double, magnitudes_per_record>;

// A response table. `descriptor` is -1 where the table was refused or has
// been finished; every operation on such a table does nothing, so a table is
// finished once, and never acts on a descriptor the system has since given
// to another file.
struct response_file {
  const char* name = nullptr;  // as it was opened
  int descriptor = -1;
  refusal refused{};  // why it may not be written (outputs.hpp); {} where it may
  // What holds its bytes, known at its opening: after a failed write, only a
  // file or block device has bytes to empty.
  platform::storage storage = platform::storage::none;
  std::array<char, response_buffer_size> buffer{};
  std::size_t buffered = 0;  // characters waiting in `buffer`
  int error = 0;             // errno of the first failed write, 0 if none
  int empty_error = 0;       // errno of a failure to empty it after that, 0 if none
};

// The first field of a record, " " and the frequency, rendered once per point
// and shared by both tables' records of that point.
struct frequency_field {
  static constexpr std::size_t capacity =
      1 + static_cast<std::size_t>(scientific_length_bound(frequency_width, frequency_digits));
  std::array<char, capacity> text;
  std::size_t length;
};
frequency_field render_frequency(double omega);

// Opens every named table, has them judged (judge_tables, outputs.hpp), and
// only then truncates each that may be written and is not empty; a failed
// truncation refuses it. A refused table is left closed. `files` and `names`
// are as many, at most max_tables, in the order the tables are named.
void open_response_files(std::span<response_file> files, std::span<const char* const> names);

// Appends one record, the frequency field and the magnitudes of orders 2, 4
// and 6, to the table's buffer, writing out each buffer that fills.
void write_response_record(response_file& file, const frequency_field& frequency,
                           const record_magnitudes& magnitudes);
void write_response_record(response_file& file, double omega, const record_magnitudes& magnitudes);

// What finishing a table found.
struct table_outcome {
  int error = 0;        // errno of the first failed write or close, 0 if none
  int empty_error = 0;  // after a failed write: why the table could not be emptied
};

// Writes out what is buffered and closes the table; {} for a table not open.
// `error`: the first failed write, else a failed close; `empty_error`: why a
// table whose write failed was not emptied.
table_outcome finish_response_file(response_file& file);

}  // namespace quillmere
