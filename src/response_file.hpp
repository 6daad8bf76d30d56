// The two response tables, "Butterworth.out" and "Bessel.out": opening them,
// writing one record per frequency point, and finishing them.
//
// The record format is defined here, once: a space and the frequency, then a
// space and each magnitude, every field in the program's scientific rendering
// (three-digit exponents; see scientific.hpp) in the widths and digit counts
// below, and CR LF. As they stand they are C's " %12.6e %10.4e %10.4e %10.4e"
// with three-digit exponents. The record length, the longest record and the
// rendering entries compiled for the two fields all follow from them. The line
// end is written as bytes, not translated, so a table is the same on every
// platform.
//
// Each table goes through its own buffer of `response_buffer_size`
// characters. Writing a record only appends to the buffer; a full buffer goes
// out as one block when the next character arrives (one write, or more where
// the system takes part of it), so a block may end in the middle of a
// record. Nothing else reaches the file until `finish_response_file`, which
// writes what is left and closes it.
//
// What a failure leaves of a table, and what it reports, is the manual
// page's DIAGNOSTICS; here, the invariants that keep it so: a table is
// truncated only once it is open, above descriptor 2, and known to be no
// other output's file (outputs.hpp); after a failed write it is emptied
// through its descriptor at once and takes no more text.
#pragma once

#include <array>
#include <cstddef>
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

// An open response table. `descriptor` is -1 when the table could not be
// created or has been finished; every operation on such a table does nothing,
// so a table is finished once, and never acts on a descriptor the system has
// since given to another file.
struct response_file {
  const char* name = nullptr;  // as it was opened
  int descriptor = -1;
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

// Why a table could not be created: the errno of the call that failed, or
// the output whose file it is; with both, the output whose file it may be,
// and why that could not be told.
struct create_failure {
  int error = 0;
  const char* shared_with = nullptr;  // "standard output", "standard error" or a table's name
  [[nodiscard]] bool failed() const { return error != 0 || shared_with != nullptr; }
};

// Creates the named file (a path, relative to the working folder or not), or,
// where a file holding bytes is there, truncates it, for writing; adds it to
// `outputs` either way, so that a table named later is compared with it. A
// file that was there is first compared with every output in `outputs`: one
// that is, or may be, another's file is refused. When the table cannot be
// created it stays closed and its file is not truncated.
create_failure open_response_file(response_file& file, const char* name, run_outputs& outputs);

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

// Writes out the text still buffered and closes the table. A table that is
// not open (never created, refused, or finished already) gives {} and is
// left alone. Otherwise: with no error, the table is complete; after a
// failed write it is empty (unless empty_error says why it could not be
// emptied); after a failed close alone it holds every byte, but the system
// could not confirm they are stored.
table_outcome finish_response_file(response_file& file);

}  // namespace quillmere
