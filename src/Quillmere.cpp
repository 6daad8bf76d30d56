// Quillmere: tabulates the magnitude of the Butterworth and Bessel lowpass
// responses of orders 2, 4 and 6 at 500 normalised frequencies, and writes one
// table per family, "Butterworth.out" and "Bessel.out", in the current
// directory.
//
// `main` takes no arguments. What a run reads, writes and reports is the
// manual page's (man/quillmere.1); this file keeps its order. Every table is
// opened and judged before any is emptied. The tables are then written and
// finished, Butterworth's first, and each table's failures reported, before
// the closing list names the tables written in full. A failed console write
// is remembered where it happens, and reported last or ends the run by
// SIGPIPE.
#include <array>
#include <cerrno>
#include <cstdlib>

#include "bessel.hpp"
#include "console.hpp"
#include "outputs.hpp"
#include "platform.hpp"
#include "response_file.hpp"
#include "sweep.hpp"

namespace {

using namespace quillmere;

// Tables, in the order they are opened, written and finished.
enum table : std::size_t { butterworth_table, bessel_table, table_count };
constexpr std::array<const char*, table_count> output_names{"Butterworth.out", "Bessel.out"};
static_assert(table_count <= max_tables, "every table is judged with the others");

// The banner is fixed console text, which users compare with the rest: its
// "ver 1.2  June 14, 2007" is part of that text, not the release version
// (PROJECT_VERSION in CMakeLists.txt), and stays as it is from release to
// release.
constexpr std::array banner{
    "\n  Quillmere  \n",
    "\n  ver 1.2  June 14, 2007 ",
    "\n  by the Quillmere authors   Email: quillmere@example.org \n\n",
    "\n  Transfer functions magnitude for lowpass ",
    "\n  Butterworth and Bessel filters. \n",
};

// 8 KiB of table buffers: kept off the stack, alive for the whole run.
std::array<response_file, table_count> output_files;

}  // namespace

int main() {
  // Neither a console whose reader has gone nor a file-size limit may end the
  // run in the middle of a table: such writes fail instead, and are reported.
  platform::ignore_write_signals();
  // Each line end of the console text leaves as the CR LF it is written
  // with, once, on every platform.
  platform::use_binary_standard_output();

  for (const char* text : banner) {
    print_console(text);
  }

  // Every table opened and judged before any is emptied (response_file.hpp).
  open_response_files(output_files, output_names);

  fill_bessel_coef();
  run_sweep(output_files[butterworth_table], output_files[bessel_table]);

  // The tables are finished, Butterworth's first, before the closing list,
  // so that it names only the tables written in full. Each failure has one
  // line, Butterworth's before Bessel's.
  bool failed = false;
  std::array<bool, table_count> complete{};
  for (std::size_t t = 0; t < table_count; ++t) {
    const table_outcome outcome = finish_response_file(output_files[t]);
    if (const refusal& refused = output_files[t].refused; refused.other != nullptr) {
      report_shared_file(output_names[t], refused.other, refused.error);
    } else if (refused.error != 0) {
      report_failure("cannot create", output_names[t], refused.error);
    } else if (outcome.error != 0) {
      report_failure("cannot write", output_names[t], outcome.error);
      if (outcome.empty_error != 0) {
        report_failure("cannot empty the incomplete", output_names[t], outcome.empty_error);
      }
    }
    complete[t] = !output_files[t].refused.refused() && outcome.error == 0;
    failed = failed || !complete[t];
  }

  print_console("\n\n Output Files: \n\n");
  for (std::size_t t = 0; t < table_count; ++t) {
    if (complete[t]) {
      print_console("  ");
      print_console(output_names[t]);
      print_console(" \n");
    }
  }
  if (const int error = finish_console(); error != 0) {
    // The end by SIGPIPE only where every table is complete (the manual
    // page's EXIT STATUS); otherwise the broken pipe is one more failure.
    if (error == EPIPE && !failed) {
      platform::end_by_broken_pipe();  // as the write would have, had the signal not been ignored
    }
    report_failure("cannot write to", "standard output", error);
    failed = true;
  }
  return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
