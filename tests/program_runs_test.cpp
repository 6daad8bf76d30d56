// The built program, end to end, as a table of runs: how each run is made,
// and what it must leave: its status, its exact error text, each table byte
// for byte, and the closing list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include "expected_tables.hpp"
#include "program_runs.hpp"
#include "trace.hpp"

namespace {

using namespace program_runs;
using reference::expected_table;

// What a run leaves in a table's place.
enum class left_behind {
  complete,     // the table, byte for byte
  empty,        // a file of zero length: never a fragment
  as_before,    // the old table, byte for byte: refused, or the run ended first
  unfinished,   // the bytes the system took before a failure, when the table
                // could not be emptied after it (and the report says so)
  other_table,  // the other table, complete: the two names are one file,
                // which this table could not be created as
  not_a_table,  // a directory, a device or a link to nowhere stands there; not read
  nothing,      // no file at all
};

// Exactly this text: what a refused table's file holds after the run, such
// as what the console or the messages wrote there.
struct holds {
  std::string text;
};

// A block device stands there, and holds the start of a table: its first
// `bytes`, or all of it.
struct device_starts_with {
  const char* table;
  std::size_t bytes = 0;  // 0: the whole table
};

using table_expectation = std::variant<left_behind, holds, device_starts_with>;

// A fault aimed at one call by a trace of the run made without it: the
// first call after the first line that holds `after` whose line starts with
// `call` fails, with EIO. A fixed count written in the row would depend on
// how many such calls the C library makes of its own, which varies; it is
// counted in a trace of this build's run instead. (The line is a system
// call as strace names it on x86-64 Linux; such rows run under no
// emulator.)
struct aimed_fault {
  const char* after;
  const char* call;
};

// A command that makes a fault, and the Debian package that has it.
struct tool {
  const char* command;
  const char* package;
};
constexpr tool strace{"strace", "strace"};
constexpr tool prlimit{"prlimit", "util-linux"};
constexpr tool timeout{"timeout", "coreutils"};

// Why cmd.exe cannot make a fault.
constexpr const char* no_dev_full = "Windows has no /dev/full";
constexpr const char* no_closing = "cmd.exe cannot start a program with a descriptor closed";
constexpr const char* no_strace = "strace injects this fault, and traces Linux system calls only";
constexpr const char* no_limits = "Windows has no file-size or descriptor limits";
constexpr const char* no_locales =
    "the C runtime of Windows takes its locale from the system, not the environment";
constexpr const char* no_block_devices = "the test makes a block device with Linux's losetup";
constexpr const char* no_symbolic_links = "a symbolic link on Windows takes a privilege";

// A Windows build of the program in which GetFileInformationByHandleEx fails
// for FileIdInfo, as on FAT and exFAT volumes and some network shares: for
// every handle, or for standard output's alone (its import replaced by
// tests/without_file_id_info.cpp).
enum class file_id_info { answered, fails_for_every_handle, fails_for_standard_output };

// One run of the program, in a fresh directory, and what it must leave: its
// status, its exact error text, each table and the closing list. A row says
// all it needs in its fields: the test refuses one that makes a link in
// `before`, which would escape the check that the link stays one.
struct run_case {
  const char* name;
  // How the run is made: `run_options`, then what the directory holds first.
  // "@WORK@" and "@STDOUT@" in them stand for the working directory and the
  // capture of standard output.
  run_options how{};
  // Faults strace injects: on the calls on `traced` alone, where it is set
  // (an open or a status by name by the name the program gives it, a call
  // on a table's descriptor by @WORK@/<table>); or one aimed fault.
  std::vector<injection> inject{};
  std::string traced{};
  std::optional<aimed_fault> aimed{};
  std::vector<tool> tools{};             // commands it needs: skipped without them
  const char* not_on_windows = nullptr;  // why cmd.exe cannot make this fault, if it cannot
  // The run needs a POSIX shell (run_options::posix_shell): on Windows it
  // runs under wine, and is skipped elsewhere.
  bool posix_shell = false;
  file_id_info without = file_id_info::answered;  // Windows only: skipped elsewhere
  std::vector<std::string> locales{};    // named by the environment: skipped where one is missing
  bool old_tables = false;               // both tables exist first: old_table
  std::vector<std::string> old_files{};  // other files that exist first, holding old_table
  // Block devices of these sizes in KiB, for links to "@DEVICE1@",
  // "@DEVICE2@": loop devices, which need root.
  std::vector<int> block_device_kib{};
  std::vector<directory_link> links{};
  bool small_disk = false;  // the directory is a 32 KiB tmpfs: room for one table
  // prlimit --nofile: the limit the program would have if it inherited only
  // descriptors 0, 1 and 2 (the test adds those it hands down above them).
  // 3 leaves no descriptor above 2; less, not even room for the stand-ins
  // of closed standard descriptors.
  int descriptor_limit = -1;
  // What it must leave.
  int status = 0;
  std::string err{};  // exact error text
  table_expectation butterworth = left_behind::complete;
  table_expectation bessel = left_behind::complete;
  listed list = listed::both;
};

std::string cannot(const std::string& action, const std::string& table, const std::string& reason) {
  return "quillmere: cannot " + action + " " + table + ": " + reason + "\n";
}

// The report of a table that is already another output's file.
std::string same_file(const std::string& table, const std::string& other) {
  return cannot("create", table, "Is the same file as " + other);
}

// The report of a table that may be another output's file, which could not
// be identified.
std::string cannot_tell(const std::string& table, const std::string& other,
                        const std::string& reason) {
  return cannot("create", table,
                "Cannot tell whether it is the same file as " + other + ": " + reason);
}

const std::string console_closed =
    "quillmere: cannot write to standard output: Bad file descriptor\n";

// Both tables past a file-size limit.
const std::string both_too_large = cannot("write", "Butterworth.out", "File too large") +
                                   cannot("write", "Bessel.out", "File too large");

// A run under a file-size limit of `bytes`, less than a table: both tables
// fail to write and are emptied, and both failures are reported through
// standard error on a pipe, to which the limit does not apply.
run_case past_a_file_size_limit(const char* name, int bytes, const std::string& before = "") {
  return {.name = name,
          .how = {.before = before,
                  .wrapper = "prlimit --fsize=" + std::to_string(bytes),
                  .errors_on_a_pipe = true},
          .tools = {prlimit},
          .not_on_windows = no_limits,
          .status = 1,
          .err = both_too_large,
          .butterworth = left_behind::empty,
          .bessel = left_behind::empty,
          .list = listed::none};
}

const run_case run_cases[] = {
    // Runs that succeed: the same bytes whatever the program is given, and
    // over older tables of another length.
    {.name = "Plain"},
    {.name = "ArgumentsAndEnvironmentChangeNothing",
     .how = {.environment = "POSIXLY_CORRECT=1 QUILLMERE=verbose WORK=STDOUT",
             .arguments = "--help -o other.out WORK STDOUT"}},
    // Locales whose decimal point is a comma, for every category (LANG)
    // and for the numbers alone (LC_NUMERIC), and one for everything
    // (LC_ALL) whose messages are in German: the program never takes one
    // from the environment, neither for its numbers nor for the reasons its
    // messages give.
    {.name = "LocalesChangeNothing",
     .how = {.environment = "LANG=fr_FR.UTF-8 LC_NUMERIC=de_DE"},
     .not_on_windows = no_locales,
     .locales = {"fr_FR.UTF-8", "de_DE"}},
    {.name = "LocalesChangeNoMessage",
     .how = {.before = "mkdir Butterworth.out &&",
             .environment = "LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8"},
     .not_on_windows = no_locales,
     .locales = {"de_DE.UTF-8"},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Is a directory"),
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    {.name = "LongerTablesAreTruncated", .old_tables = true},
    // The same from a POSIX shell: under wine, the console and the messages
    // are Unix descriptors that wine hands the program, in files of their
    // own, which are identified apart from the tables.
    {.name = "LongerTablesAreTruncatedFromAPosixShell", .posix_shell = true, .old_tables = true},

    // A table that cannot be created is left as it was.
    {.name = "DirectoryForButterworth",
     .how = {.before = "mkdir Butterworth.out &&"},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Is a directory"),
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    {.name = "DirectoryForBessel",
     .how = {.before = "mkdir Bessel.out &&"},
     .status = 1,
     .err = cannot("create", "Bessel.out", "Is a directory"),
     .bessel = left_behind::not_a_table,
     .list = listed::butterworth},
    {.name = "DirectoriesForBoth",
     .how = {.before = "mkdir Butterworth.out Bessel.out &&"},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Is a directory") +
            cannot("create", "Bessel.out", "Is a directory"),
     .butterworth = left_behind::not_a_table,
     .bessel = left_behind::not_a_table,
     .list = listed::none},
    {.name = "WorkingDirectoryRemoved",
     .how = {.before = "mkdir gone && cd gone && rmdir ../gone &&"},
     .not_on_windows = "Windows cannot remove the directory a process works in",
     .status = 1,
     .err = cannot("create", "Butterworth.out", "No such file or directory") +
            cannot("create", "Bessel.out", "No such file or directory"),
     .butterworth = left_behind::nothing,
     .bessel = left_behind::nothing,
     .list = listed::none},
    // A name that leads to no file, through a regular file or round a loop
    // of links, cannot be created; it is no file that another output could
    // share, and the old Bessel.out is truncated and written.
    {.name = "ButterworthLeadsThroughAFile",
     .not_on_windows = no_symbolic_links,
     .old_tables = true,
     .old_files = {"plain.out"},
     .links = {{"Butterworth.out", "plain.out/Butterworth.out"}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Not a directory"),
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    {.name = "ButterworthLinksInALoop",
     .not_on_windows = no_symbolic_links,
     .old_tables = true,
     .links = {{"Butterworth.out", "Butterworth.out"}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Too many levels of symbolic links"),
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    // A table that waits to be opened (a named pipe with no reader) leaves
    // every old table as it was when the run is ended there: nothing is
    // truncated until every table is open.
    {.name = "RunEndedWhileBesselWaitsToBeOpened",
     .how = {.before = "rm Bessel.out && mkfifo Bessel.out &&", .wrapper = "timeout 2"},
     .tools = {timeout},
     .not_on_windows = "cmd.exe makes no named pipe and has no timeout",
     .old_tables = true,
     .status = 124,
     .butterworth = left_behind::as_before,
     .bessel = left_behind::not_a_table,
     .list = listed::not_seen},
    // With standard input closed, Butterworth.out is opened on the one free
    // descriptor above 2 that the limit leaves; Bessel.out has none: its
    // open fails with EMFILE, and its old table is left as it was.
    {.name = "NoDescriptorLeftForBessel",
     .how = {.redirections = "<&-"},
     .tools = {prlimit},
     .not_on_windows = no_closing,
     .old_tables = true,
     .descriptor_limit = 4,
     .status = 1,
     .err = cannot("create", "Bessel.out", "Too many open files"),
     .bessel = left_behind::as_before,
     .list = listed::butterworth},
    // ... but where Bessel.out's name leads to Butterworth.out's file, which
    // the run writes, it is refused as that file, and says so.
    {.name = "NoDescriptorLeftForBesselWhichIsButterworthsFile",
     .tools = {prlimit},
     .not_on_windows = no_limits,
     .old_tables = true,
     .links = {{.name = "Bessel.out", .target = "Butterworth.out", .hard = true}},
     .descriptor_limit = 4,
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    // No descriptor above 2 at all: the reason is the same, whatever the limit.
    {.name = "NoDescriptorLeftForEither",
     .how = {.redirections = "<&-"},
     .tools = {prlimit},
     .not_on_windows = no_closing,
     .old_tables = true,
     .descriptor_limit = 3,
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Too many open files") +
            cannot("create", "Bessel.out", "Too many open files"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    // No room for the stand-in of closed standard output, a duplicate of
    // standard error (fcntl refuses descriptor 1 under a limit of 1 with
    // EINVAL): the same reason, and nothing is opened. Standard input is
    // closed too, so that a dynamically linked program's loader has
    // descriptor 0 for its libraries; its stand-in fits.
    {.name = "NoDescriptorForAStandIn",
     .how = {.redirections = "<&- >&-"},
     .tools = {prlimit},
     .not_on_windows = no_closing,
     .old_tables = true,
     .descriptor_limit = 1,
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Too many open files") +
            cannot("create", "Bessel.out", "Too many open files") + console_closed,
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::not_seen},
    // All three closed: the stand-ins would be a pipe, which needs two
    // descriptors. Standard input alone would be free for a table.
    {.name = "NoDescriptorsForAPipeOfStandIns",
     .how = {.redirections = "<&- >&- 2>&-"},
     .tools = {prlimit},
     .not_on_windows = no_closing,
     .old_tables = true,
     .descriptor_limit = 1,
     .status = 1,
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::not_seen},

    // No two outputs share a file. A table that is already the console's,
    // the messages' or the other table's file cannot be created: it is not
    // truncated, and holds what the others wrote there. The redirections
    // are a POSIX shell's, on Windows too, where wine offers one.
    {.name = "ConsoleOntoButterworth",
     .how = {.redirections = ">Butterworth.out"},
     .posix_shell = true,
     .status = 1,
     .err = same_file("Butterworth.out", "standard output"),
     .butterworth = holds{console_text(listed::bessel)},
     .list = listed::not_seen},
    // Where the file of standard output cannot be identified, it is taken to be
    // the table's: the table is not truncated.
    {.name = "ConsoleOntoButterworthThatCannotBeIdentified",
     .how = {.redirections = ">Butterworth.out"},
     .aimed = aimed_fault{.after = "\"Butterworth.out\"", .call = "newfstatat(1,"},
     .status = 1,
     .err = cannot_tell("Butterworth.out", "standard output", "Input/output error"),
     .butterworth = holds{console_text(listed::bessel)},
     .list = listed::not_seen},
    // Standard output is identified once: where that fails, every table
    // that was there is refused, not only the first.
    {.name = "ConsoleThatCannotBeIdentifiedOverOldTables",
     .aimed = aimed_fault{.after = "\"Bessel.out\"", .call = "newfstatat(1,"},
     .old_tables = true,
     .status = 1,
     .err = cannot_tell("Butterworth.out", "standard output", "Input/output error") +
            cannot_tell("Bessel.out", "standard output", "Input/output error"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    {.name = "ConsoleAppendedToBessel",
     .how = {.redirections = ">>Bessel.out"},
     .posix_shell = true,
     .old_tables = true,
     .status = 1,
     .err = same_file("Bessel.out", "standard output"),
     .bessel = holds{old_table + console_text(listed::butterworth)},
     .list = listed::not_seen},
    // Opened for reading and writing, not truncated by the shell: the
    // console text overwrites the start of the old table.
    {.name = "ConsoleReadWriteOnButterworth",
     .how = {.redirections = "1<>Butterworth.out"},
     .posix_shell = true,
     .old_tables = true,
     .status = 1,
     .err = same_file("Butterworth.out", "standard output"),
     .butterworth = holds{console_text(listed::bessel) +
                          old_table.substr(console_text(listed::bessel).size())},
     .list = listed::not_seen},
    {.name = "MessagesOntoBessel",
     .how = {.redirections = "2>Bessel.out"},
     .posix_shell = true,
     .status = 1,
     .bessel = holds{same_file("Bessel.out", "standard error")},
     .list = listed::butterworth},
    {.name = "MessagesOntoBesselAndButterworthCannotBeCreated",
     .how = {.before = "mkdir Butterworth.out &&", .redirections = "2>Bessel.out"},
     .posix_shell = true,
     .status = 1,
     .butterworth = left_behind::not_a_table,
     .bessel = holds{cannot("create", "Butterworth.out", "Is a directory") +
                     same_file("Bessel.out", "standard error")},
     .list = listed::none},
    // Both into one file: the message goes at once, the console text at the
    // end of the run.
    {.name = "ConsoleAndMessagesOntoButterworth",
     .how = {.redirections = ">Butterworth.out 2>&1"},
     .posix_shell = true,
     .status = 1,
     .butterworth =
         holds{same_file("Butterworth.out", "standard output") + console_text(listed::bessel)},
     .list = listed::not_seen},
    {.name = "ConsoleThroughALinkOntoBessel",
     .how = {.redirections = ">console.txt"},
     .posix_shell = true,
     .links = {{"console.txt", "Bessel.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "standard output"),
     .bessel = holds{console_text(listed::butterworth)},
     .list = listed::not_seen},
    // The tables as one file: Butterworth's, opened first, is written, and
    // Bessel's cannot be created.
    {.name = "ButterworthLinksToBessel",
     .posix_shell = true,
     .links = {{"Butterworth.out", "Bessel.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    {.name = "BesselLinksToButterworth",
     .posix_shell = true,
     .links = {{"Bessel.out", "Butterworth.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    {.name = "TablesHardLinked",
     .posix_shell = true,
     .old_tables = true,
     .links = {{.name = "Butterworth.out", .target = "Bessel.out", .hard = true}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    {.name = "BothTablesLinkedToAThirdFile",
     .posix_shell = true,
     .links = {{"Butterworth.out", "third.out"}, {"Bessel.out", "third.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},

    // A table that cannot be created stays among the outputs that a later
    // table is compared with, whichever step of its creation failed: its
    // file is the same, and keeps its old bytes.
    {.name = "ButterworthCannotBeTruncatedAndBesselIsItsFile",
     .inject = {{"ftruncate"}},
     .traced = "@WORK@/Butterworth.out",
     .old_tables = true,
     .links = {{.name = "Bessel.out", .target = "Butterworth.out", .hard = true}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            same_file("Bessel.out", "Butterworth.out"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    {.name = "ButterworthCannotBeOpenedAndBesselLinksToIt",
     .inject = {{"openat"}},
     .traced = "Butterworth.out",
     .old_tables = true,
     .links = {{"Bessel.out", "Butterworth.out"}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            same_file("Bessel.out", "Butterworth.out"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    // The probe of standard input, before Butterworth.out is opened.
    {.name = "NoStandInForButterworthAndBesselIsItsFile",
     .aimed = aimed_fault{.after = "rt_sigaction(SIGPIPE", .call = "fcntl(0, F_GETFD"},
     .old_tables = true,
     .links = {{.name = "Bessel.out", .target = "Butterworth.out", .hard = true}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            same_file("Bessel.out", "Butterworth.out"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    // Where the file of the table before cannot be identified, it is taken to be
    // this one's: from its descriptor...
    {.name = "ButterworthCannotBeIdentifiedAndBothLinkToOneFile",
     .inject = {{"%fstat"}},
     .traced = "@WORK@/third.out",
     .old_files = {"third.out"},
     .links = {{"Butterworth.out", "third.out"}, {"Bessel.out", "third.out"}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            cannot_tell("Bessel.out", "Butterworth.out", "Input/output error"),
     .butterworth = holds{old_table},
     .bessel = holds{old_table},
     .list = listed::none},
    // ... or from its name, where it could not even be opened.
    {.name = "ButterworthCannotBeOpenedNorIdentifiedAndBesselIsItsFile",
     .inject = {{"openat"}, {"%fstat"}},
     .traced = "Butterworth.out",
     .old_tables = true,
     .links = {{.name = "Bessel.out", .target = "Butterworth.out", .hard = true}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            cannot_tell("Bessel.out", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    // A character device holds no data: any number of outputs
    // share it.
    {.name = "TablesAndConsoleOnOneDevice",
     .how = {.redirections = ">/dev/null"},
     .posix_shell = true,
     .links = {{"Butterworth.out", "/dev/null"}, {"Bessel.out", "/dev/null"}},
     .butterworth = left_behind::not_a_table,
     .bessel = left_behind::not_a_table,
     .list = listed::not_seen},
    // A block device keeps what is written there, as a file does: two
    // tables on one are refused like two names of one file...
    {.name = "TablesOnOneBlockDevice",
     .not_on_windows = no_block_devices,
     .block_device_kib = {64},
     .links = {{"Butterworth.out", "@DEVICE1@"}, {"Bessel.out", "@DEVICE1@"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .butterworth = device_starts_with{"Butterworth.out"},
     .bessel = device_starts_with{"Butterworth.out"},
     .list = listed::butterworth},
    // Two block devices are two, whatever directory their nodes are in:
    // each is identified by its own device number.
    {.name = "TablesOnTwoBlockDevices",
     .not_on_windows = no_block_devices,
     .block_device_kib = {64, 64},
     .links = {{"Butterworth.out", "@DEVICE1@"}, {"Bessel.out", "@DEVICE2@"}},
     .butterworth = device_starts_with{"Butterworth.out"},
     .bessel = device_starts_with{"Bessel.out"}},
    // A block device cannot be truncated (EINVAL) after a failed write: it
    // keeps the blocks written before, and a second line says so.
    {.name = "TableOnABlockDeviceTooSmall",
     .not_on_windows = no_block_devices,
     .block_device_kib = {16},
     .links = {{"Butterworth.out", "@DEVICE1@"}},
     .status = 1,
     .err = cannot("write", "Butterworth.out", "No space left on device") +
            cannot("empty the incomplete", "Butterworth.out", "Invalid argument"),
     .butterworth = device_starts_with{"Butterworth.out", 16384},
     .list = listed::bessel},

    // A table whose write fails is emptied.
    {.name = "ButterworthOnFullDisk",
     .not_on_windows = no_dev_full,
     .links = {{"Butterworth.out", "/dev/full"}},
     .status = 1,
     .err = cannot("write", "Butterworth.out", "No space left on device"),
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    {.name = "BesselOnFullDisk",
     .not_on_windows = no_dev_full,
     .links = {{"Bessel.out", "/dev/full"}},
     .status = 1,
     .err = cannot("write", "Bessel.out", "No space left on device"),
     .bessel = left_behind::not_a_table,
     .list = listed::butterworth},
    {.name = "BothOnFullDisk",
     .not_on_windows = no_dev_full,
     .links = {{"Butterworth.out", "/dev/full"}, {"Bessel.out", "/dev/full"}},
     .status = 1,
     .err = cannot("write", "Butterworth.out", "No space left on device") +
            cannot("write", "Bessel.out", "No space left on device"),
     .butterworth = left_behind::not_a_table,
     .bessel = left_behind::not_a_table,
     .list = listed::none},
    // Block 3 of 7 fails: the table, two blocks long, is emptied.
    {.name = "ButterworthFailsAtAMiddleBlock",
     .inject = {{"write", "3"}},
     .traced = "@WORK@/Butterworth.out",
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    {.name = "BesselFailsAtAMiddleBlock",
     .inject = {{"write", "4"}},
     .traced = "@WORK@/Bessel.out",
     .status = 1,
     .err = cannot("write", "Bessel.out", "Input/output error"),
     .bessel = left_behind::empty,
     .list = listed::butterworth},
    // Emptied through its descriptor: a table that is a link stays a link.
    {.name = "LinkedButterworthFailsAtItsLastWrite",
     .how = {.before = "touch elsewhere.out &&"},
     .inject = {{"write", "7"}},
     .traced = "@WORK@/elsewhere.out",
     .links = {{"Butterworth.out", "elsewhere.out"}},
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    // A write that takes nothing of a non-empty block makes no progress:
    // retried, it could hold the run for ever, so it fails like a device error.
    {.name = "ButterworthWriteTakesNothing",
     .inject = {{"write", "3", "retval=0"}},
     .traced = "@WORK@/Butterworth.out",
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    // Butterworth.out fails with ENOSPC at its fifth block, and is emptied.
    {.name = "RoomForOneTable",
     .not_on_windows = "a small tmpfs is Linux's",
     .small_disk = true,
     .status = 1,
     .err = cannot("write", "Butterworth.out", "No space left on device"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    // A file-size limit is a failure to write like a full disk. The system
    // takes what fits of a block (2,048 bytes of the third at 10 KiB) and
    // refuses the rest, and the table is emptied. Standard output is a file
    // under the same limit, which the 214 bytes of console text (no table listed) fit from 4 KiB.
    [] {
      run_case c = past_a_file_size_limit("FileSizeLimitOf0KiB", 0);
      c.err += "quillmere: cannot write to standard output: File too large\n";
      c.list = listed::not_seen;
      return c;
    }(),
    past_a_file_size_limit("FileSizeLimitOf4KiB", 4096),
    past_a_file_size_limit("FileSizeLimitOf10KiB", 10240),
    past_a_file_size_limit("FileSizeLimitOf25KiB", 25600),
    // Started with SIGPIPE ignored, as service managers leave it (systemd's
    // IgnoreSIGPIPE=, on by default): SIGXFSZ is still ignored, and the
    // writes fail with EFBIG.
    past_a_file_size_limit("FileSizeLimitWithSigpipeIgnored", 10240, "trap '' PIPE &&"),

    // Failures of closing.
    // Every byte was written, but the system could not confirm it.
    {.name = "BesselCloseFails",
     .inject = {{"close"}},
     .traced = "@WORK@/Bessel.out",
     .status = 1,
     .err = cannot("write", "Bessel.out", "Input/output error"),
     .list = listed::butterworth},
    // An interrupted close is reported, not retried: on Linux the
    // descriptor is released all the same, and another file may have taken it.
    {.name = "InterruptedCloseIsReported",
     .inject = {{"close", "1", "error=EINTR"}},
     .traced = "@WORK@/Bessel.out",
     .status = 1,
     .err = cannot("write", "Bessel.out", "Interrupted system call"),
     .list = listed::butterworth},

    // Every other interrupted call on a table is no failure: it is retried.
    {.name = "InterruptedOpenIsRetried",
     .inject = {{"openat", "1", "error=EINTR"}},
     .traced = "Butterworth.out"},
    // Where Butterworth.out cannot be opened, its name is identified for
    // the tables after it; interrupted, that too is retried.
    {.name = "InterruptedStatusOfANameIsRetried",
     .how = {.before = "mkdir Butterworth.out &&"},
     .inject = {{"newfstatat", "1", "error=EINTR"}},
     .traced = "Butterworth.out",
     .old_files = {"Bessel.out"},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Is a directory"),
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    {.name = "InterruptedWritesAreRetried",
     .inject = {{"write", "3..5", "error=EINTR"}},
     .traced = "@WORK@/Bessel.out"},
    {.name = "InterruptedTruncationOfAnOldTableIsRetried",
     .inject = {{"ftruncate", "1", "error=EINTR"}},
     .traced = "@WORK@/Butterworth.out",
     .old_tables = true},
    {.name = "InterruptedEmptyingIsRetried",
     .inject = {{"write", "3"}, {"ftruncate", "1", "error=EINTR"}},
     .traced = "@WORK@/Butterworth.out",
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    // The console is written through the C library, which drops the text of
    // an interrupted write: the failure is reported, and costs no table.
    {.name = "InterruptedConsoleWriteIsReported",
     .inject = {{"write", "1", "error=EINTR"}},
     .traced = "@STDOUT@",
     .status = 1,
     .err = "quillmere: cannot write to standard output: Interrupted system call\n",
     .list = listed::not_seen},

    // Two faults in one run. The write fails, and so does emptying the table:
    // both are reported, each with its own reason, and the blocks written
    // before stay.
    {.name = "ButterworthCannotBeEmptiedAfterAFailedWrite",
     .inject = {{"write", "3"}, {"ftruncate", "1+", "error=EPERM"}},
     .traced = "@WORK@/Butterworth.out",
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error") +
            cannot("empty the incomplete", "Butterworth.out", "Operation not permitted"),
     .butterworth = left_behind::unfinished,
     .list = listed::bessel},
    // Under a file-size limit the system takes part of a block: what stays
    // of a table that cannot be emptied ends inside a record (10,240 bytes).
    {.name = "BesselCannotBeEmptiedPastAFileSizeLimit",
     .how = {.wrapper = "prlimit --fsize=10240", .errors_on_a_pipe = true},
     .inject = {{"ftruncate", "1+", "error=EPERM"}},
     .traced = "@WORK@/Bessel.out",
     .tools = {prlimit},
     .status = 1,
     .err = cannot("write", "Butterworth.out", "File too large") +
            cannot("write", "Bessel.out", "File too large") +
            cannot("empty the incomplete", "Bessel.out", "Operation not permitted"),
     .butterworth = left_behind::empty,
     .bessel = left_behind::unfinished,
     .list = listed::none},
    // The write fails, then the close: the first failure is the one reported.
    {.name = "BesselCloseFailsAfterAFailedWrite",
     .inject = {{"write", "2"}, {"close", "1+", "error=ENOSPC"}},
     .traced = "@WORK@/Bessel.out",
     .status = 1,
     .err = cannot("write", "Bessel.out", "Input/output error"),
     .bessel = left_behind::empty,
     .list = listed::butterworth},

    // The console and the standard descriptors.
    {.name = "ConsoleOnFullDisk",
     .how = {.redirections = ">/dev/full"},
     .not_on_windows = no_dev_full,
     .status = 1,
     .err = "quillmere: cannot write to standard output: No space left on device\n",
     .list = listed::not_seen},
    {.name = "ConsoleClosed",
     .how = {.redirections = ">&-"},
     .not_on_windows = no_closing,
     .status = 1,
     .err = console_closed,
     .list = listed::not_seen},
    // A closed standard output or error writes nowhere: it shares no file
    // with a table, and refuses none.
    {.name = "ConsoleClosedOverOldTables",
     .how = {.redirections = ">&-"},
     .not_on_windows = no_closing,
     .old_tables = true,
     .status = 1,
     .err = console_closed,
     .list = listed::not_seen},
    {.name = "ErrorsClosedOverOldTables",
     .how = {.redirections = "2>&-"},
     .not_on_windows = no_closing,
     .old_tables = true},
    // Where standard error is closed, Bessel.out would take descriptor 2,
    // but for the guard, when Butterworth.out cannot be created, and the
    // message about Butterworth.out, written while Bessel.out is still open,
    // would land in it.
    {.name = "ErrorsClosedAndButterworthCannotBeCreated",
     .how = {.before = "mkdir Butterworth.out &&", .redirections = "2>&-"},
     .not_on_windows = no_closing,
     .status = 1,
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    // With standard input closed too, a guard that held only descriptor 0
    // would let Bessel.out take 2, the place of standard error, where the
    // message about Butterworth.out is written before Bessel.out is finished.
    {.name = "InputAndErrorsClosedAndButterworthCannotBeCreated",
     .how = {.before = "mkdir Butterworth.out &&", .redirections = "<&- 2>&-"},
     .not_on_windows = no_closing,
     .status = 1,
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    // The stand-ins are then a pipe, whose ends must both be released:
    // left open, the pipe would take the console text, and the run succeed.
    {.name = "AllThreeClosed",
     .how = {.redirections = "<&- >&- 2>&-"},
     .not_on_windows = no_closing,
     .status = 1,
     .list = listed::not_seen},
};

// Error text as this platform writes it: Windows reports a directory in the
// way as EACCES, and its standard error is a text stream, which ends each
// line with CR LF (console text in the same file ends its lines with CR LF
// already, on every platform). Under wine from a POSIX shell, the console's
// outputs are Unix files that wine gives no volume serial number: a table
// on one may be its file, but cannot be known to be.
std::string platform_error_text(std::string text, const run_case& c) {
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  if (shell::is_posix) {
    return text;
  }
  replace_all("Is a directory", "Permission denied");
  if (c.posix_shell) {
    for (const std::string console : {"standard output", "standard error"}) {
      replace_all("Is the same file as " + console, "Cannot tell whether it is the same file as " +
                                                        console + ": No volume serial number");
    }
  }
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') {
      text.replace(at++, 1, "\r\n");
    }
  }
  return text;
}

void PrintTo(const run_case& c, std::ostream* out) { *out << c.name; }

// Runs rows of the table: check() makes a row's run and holds it to the row.
class RunTable : public Program {
 protected:
  void check(const run_case& c);

  bool mounted = false;
  std::vector<std::string> devices;  // the loop devices made for the row

  void TearDown() override {
    Program::TearDown();
    if (mounted) {
      EXPECT_EQ(std::system(("umount '" + work.string() + "'").c_str()), 0) << "cannot unmount";
    }
    for (const std::string& device : devices) {
      EXPECT_EQ(shell::run("losetup -d " + shell::quote(device)), 0) << "cannot detach " << device;
    }
  }

  // A loop device of `kib` KiB, or "" where none can be made here.
  std::string make_block_device(int kib) const {
    const fs::path backing = scratch.path() / ("device" + std::to_string(devices.size()));
    const fs::path name = scratch.path() / "device-name";
    std::ofstream(backing, std::ios::binary)
        << std::string(static_cast<std::size_t>(kib) * 1024, '\0');
    if (shell::run("losetup --find --show " + shell::quote(backing) + " >" + shell::quote(name) +
                   " 2>/dev/null") != 0) {
      return "";
    }
    std::string made;
    std::ifstream(name) >> made;
    return made;
  }

  // The row's links, with each "@DEVICE<n>@" the n-th loop device made.
  std::vector<directory_link> links_of(const run_case& c) const {
    std::vector<directory_link> links = c.links;
    for (directory_link& l : links) {
      for (std::size_t d = 0; d < devices.size(); ++d) {
        if (l.target == "@DEVICE" + std::to_string(d + 1) + "@") {
          l.target = devices[d];
        }
      }
    }
    return links;
  }

  // The injection that makes the row's aimed fault: the occurrence of its
  // call among those of the same name, in a trace of the run without it.
  std::optional<injection> aimed_injection(const aimed_fault& aimed, run_options how) {
    const fs::path trace_file = scratch.path() / "trace";
    how.wrapper.append(" ").append(under_strace(shell::quote(trace_file)));
    run(how);
    bool after = false;
    for (const trace::system_call& call : trace::read(trace_file)) {
      if (after && call.line.starts_with(aimed.call)) {
        return injection{call.name, std::to_string(call.occurrence)};
      }
      after = after || call.line.find(aimed.after) != std::string::npos;
    }
    ADD_FAILURE() << "no call starting " << aimed.call << " after " << aimed.after;
    return std::nullopt;
  }
};

// Whether this test, and so the program, built with the same flags, runs
// under AddressSanitizer, whose runtime opens files of its own before main.
constexpr bool under_address_sanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// The lowest descriptor above 2 that a program started from this test finds
// free: it inherits those this process holds open without close-on-exec
// (the test runner may hand some down).
int lowest_descriptor_free_in_a_child() {
#if defined(_WIN32)
  return 3;
#else
  int descriptor = 3;
  for (int flags = fcntl(descriptor, F_GETFD); flags >= 0 && (flags & FD_CLOEXEC) == 0;
       flags = fcntl(descriptor, F_GETFD)) {
    ++descriptor;
  }
  return descriptor;
#endif
}

// `text` with every marker in it, "@NAME@", replaced by its path. Markers
// cannot be text a row means as it stands.
std::string with_paths(std::string text, const std::map<std::string, std::string>& paths) {
  for (const auto& [name, path] : paths) {
    const std::string marker = "@" + name + "@";
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + path.size())) {
      text.replace(at, marker.size(), path);
    }
  }
  return text;
}

// Whether `locale -a` lists the locale, which it names with the codeset in
// lower case and without punctuation (de_DE.UTF-8 as de_DE.utf8).
bool has_locale(const std::string& name) {
  std::string listed_as = name;
  if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
    listed_as = name.substr(0, dot + 1);
    for (const char c : name.substr(dot + 1)) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        listed_as += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
  }
  return shell::run("locale -a 2>/dev/null | grep -qxF " + shell::quote(listed_as)) == 0;
}

// The first `length` bytes of what a name leads to, a device included.
std::string first_bytes(const fs::path& path, std::size_t length) {
  std::string text(length, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(length));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The Windows build in which FileIdInfo fails, and how it is given the
// handles to fail it for.
const std::string program_without_file_id_info = QUILLMERE_PROGRAM_WITHOUT_FILE_ID_INFO;
std::string file_id_info_setting(file_id_info without) {
  return std::string("QUILLMERE_TEST_FILE_ID_INFO=") +
         (without == file_id_info::fails_for_every_handle ? "fails" : "fails-for-standard-output");
}

void RunTable::check(const run_case& c) {
  ASSERT_EQ(c.how.before.find("ln "), std::string::npos)
      << "a link made in `before` is not checked after the run: give it in `links`";
  const bool traced = !c.inject.empty() || c.aimed;
  if (c.without != file_id_info::answered && program_without_file_id_info.empty()) {
    GTEST_SKIP() << "FileIdInfo is a call of Windows' kernel32";
  }
  if (!shell::is_posix) {
    if (c.posix_shell && !shell::under_wine()) {
      GTEST_SKIP() << "the run needs a POSIX shell, for its redirections or links, which on "
                      "Windows only wine offers";
    }
    if (traced) {
      GTEST_SKIP() << no_strace;
    }
    if (!c.posix_shell && c.not_on_windows != nullptr) {
      GTEST_SKIP() << c.not_on_windows;
    }
  }
  std::vector<tool> tools = c.tools;
  if (traced) {
    tools.push_back(strace);
  }
  for (const tool& t : tools) {
    if (!shell::has_command(t.command)) {
      GTEST_SKIP() << t.command << " is not installed (Debian package " << t.package
                   << "): it makes this fault";
    }
  }
  for (const std::string& locale : c.locales) {
    if (!has_locale(locale)) {
      GTEST_SKIP() << "the locale " << locale << " is not installed (Debian: locales, then "
                   << "localedef; CONTRIBUTING.md): the run would fall back to C and try nothing";
    }
  }
  if (traced && !emulator.empty()) {
    GTEST_SKIP() << "under an emulator strace sees the emulator's calls, not the program's";
  }
  const std::map<std::string, std::string> paths{{"WORK", work.string()},
                                                 {"STDOUT", captured_output().string()}};
  run_options how = c.how;
  for (std::string* text : {&how.before, &how.environment, &how.wrapper, &how.redirections}) {
    *text = with_paths(*text, paths);
  }
  how.posix_shell = c.posix_shell;
  if (c.without != file_id_info::answered) {
    how.program = program_without_file_id_info;
    how.environment += " " + file_id_info_setting(c.without);
  }
  // The wrappers, outermost first: the descriptor limit, the row's own, strace.
  if (c.descriptor_limit >= 0) {
    constexpr int standard_descriptors = 3;
    if (!emulator.empty()) {
      GTEST_SKIP() << "the emulator needs descriptors of its own";
    }
    if (c.descriptor_limit <= standard_descriptors && under_address_sanitizer) {
      GTEST_SKIP() << "AddressSanitizer's runtime cannot start without a free descriptor above "
                      "2: it tries to move the files it opens there, again and again";
    }
    // Descriptors this test hands down fill the first places above 2.
    const int handed_down = lowest_descriptor_free_in_a_child() - standard_descriptors;
    how.wrapper = "prlimit --nofile=" +
                  std::to_string(c.descriptor_limit < standard_descriptors
                                     ? c.descriptor_limit
                                     : c.descriptor_limit + handed_down) +
                  " " + how.wrapper;
  }
  if (c.small_disk) {
    mounted = std::system(
                  ("mount -t tmpfs -o size=32k quillmere-test '" + work.string() + "' 2>/dev/null")
                      .c_str()) == 0;
    if (!mounted) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and a mount namespace)";
    }
  }
  for (const int kib : c.block_device_kib) {
    const std::string device = make_block_device(kib);
    if (device.empty()) {
      GTEST_SKIP() << "cannot make a loop device here (needs root and losetup)";
    }
    devices.push_back(device);
  }
  std::vector<injection> injections = c.inject;
  if (c.aimed) {
    ASSERT_NO_FATAL_FAILURE(prepare(c.old_tables, c.old_files, links_of(c)));
    const std::optional<injection> aimed = aimed_injection(*c.aimed, how);
    ASSERT_TRUE(aimed.has_value());
    injections.push_back(*aimed);
  }
  // A fault strace was to inject must have been: a row whose run matches the
  // clean run's would pass without one.
  const fs::path injected = scratch.path() / "injected";
  if (traced) {
    how.wrapper +=
        " " + under_strace(shell::quote(injected), injections, with_paths(c.traced, paths));
  }
  ASSERT_NO_FATAL_FAILURE(prepare(c.old_tables, c.old_files, links_of(c)));

  run_result r = run(how);
  if (traced) {
    EXPECT_NE(read_file(injected).value_or("").find("(INJECTED)"), std::string::npos)
        << "strace injected no fault";
  }
  // strace notes where it found a relative path it was given: its own line.
  if (const std::string note = "strace: Requested path "; r.err.starts_with(note)) {
    r.err.erase(0, r.err.find('\n') + 1);
  }
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, platform_error_text(c.err, c));
  if (c.list != listed::not_seen) {
    EXPECT_EQ(r.out, console_text(c.list));
  }
  // Each table is whole and exact, empty, or as it was: never a fragment
  // but where a report says so, and nothing meant for the console or for
  // standard error landed in it.
  const std::pair<const char*, const table_expectation&> tables[] = {
      {"Butterworth.out", c.butterworth}, {"Bessel.out", c.bessel}};
  for (const auto& [name, expectation] : tables) {
    SCOPED_TRACE(name);
    const fs::path path = work / name;
    if (const holds* text = std::get_if<holds>(&expectation)) {
      EXPECT_EQ(table(name), platform_error_text(text->text, c));
      continue;
    }
    if (const device_starts_with* start = std::get_if<device_starts_with>(&expectation)) {
      const std::string& whole = expected_table(start->table);
      const std::string text = start->bytes == 0 ? whole : whole.substr(0, start->bytes);
      EXPECT_FALSE(fs::is_regular_file(path));
      EXPECT_TRUE(first_bytes(path, text.size()) == text) << "not the start of " << start->table;
      continue;
    }
    switch (std::get<left_behind>(expectation)) {
      case left_behind::complete:
        EXPECT_EQ(table(name), expected_table(name));
        break;
      case left_behind::empty:
        EXPECT_EQ(table(name), "");
        break;
      case left_behind::as_before:
        EXPECT_EQ(table(name), old_table);
        break;
      case left_behind::unfinished: {
        const std::string text = table(name).value_or("");
        EXPECT_GT(text.size(), 0u);
        EXPECT_LT(text.size(), expected_table(name).size());
        EXPECT_TRUE(expected_table(name).starts_with(text)) << "not the table's beginning";
        break;
      }
      case left_behind::other_table:
        EXPECT_EQ(table(name), expected_table(name == std::string("Bessel.out") ? "Butterworth.out"
                                                                                : "Bessel.out"));
        break;
      case left_behind::not_a_table: {
        std::error_code no_file;  // a loop of links, say
        EXPECT_FALSE(fs::is_regular_file(path, no_file));
        break;
      }
      case left_behind::nothing:
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        break;
    }
  }
  for (const directory_link& l : links_of(c)) {
    EXPECT_EQ(posix_command(l.hard ? "test " + shell::quote_posix(l.name) + " -ef " +
                                         shell::quote_posix(l.target)
                                   : "test -L " + shell::quote_posix(l.name)),
              0)
        << l.name << " is no longer a " << (l.hard ? "hard link to " : "symbolic link to ")
        << l.target;
  }
  // A run that succeeds leaves the two tables and nothing else.
  if (c.status == 0) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Bessel.out", "Butterworth.out"}));
  }
}

class ProgramRun : public RunTable, public testing::WithParamInterface<run_case> {};

TEST_P(ProgramRun, LeavesTheTablesAsReported) { check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Runs, ProgramRun, testing::ValuesIn(run_cases),
                         [](const testing::TestParamInfo<run_case>& param) {
                           return std::string(param.param.name);
                         });

// Runs of the Windows build in which FileIdInfo fails for every handle, or
// for standard output's. From cmd.exe the older call identifies every
// output: old tables are truncated and written, and tables or a console
// that share a file are refused as on Linux. From a POSIX shell, wine gives
// the console's Unix files no identity at all: a table that was there may
// be theirs, and is refused. One test, whose runs are Windows' alone.
const run_case without_file_id_info_cases[] = {
    {.name = "ARunOverOldTables",
     .without = file_id_info::fails_for_every_handle,
     .old_tables = true},
    {.name = "ARunOverOldTablesWithStandardOutputWithoutIt",
     .without = file_id_info::fails_for_standard_output,
     .old_tables = true},
    {.name = "ConsoleOntoButterworthFromCmd",
     .how = {.redirections = ">Butterworth.out"},
     .without = file_id_info::fails_for_every_handle,
     .status = 1,
     .err = same_file("Butterworth.out", "standard output"),
     .butterworth = holds{console_text(listed::bessel)},
     .list = listed::not_seen},
    {.name = "TablesHardLinked",
     .without = file_id_info::fails_for_every_handle,
     .old_tables = true,
     .links = {{.name = "Butterworth.out", .target = "Bessel.out", .hard = true}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    {.name = "BesselLinksToButterworth",
     .without = file_id_info::fails_for_every_handle,
     .links = {{"Bessel.out", "Butterworth.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    {.name = "ConsoleOntoButterworthFromAPosixShell",
     .how = {.redirections = ">Butterworth.out"},
     .posix_shell = true,
     .without = file_id_info::fails_for_every_handle,
     .status = 1,
     .err = cannot_tell("Butterworth.out", "standard output", "Input/output error"),
     .butterworth = holds{console_text(listed::bessel)},
     .list = listed::not_seen},
    {.name = "MessagesOntoBesselAndButterworthCannotBeCreated",
     .how = {.before = "mkdir Butterworth.out &&", .redirections = "2>Bessel.out"},
     .posix_shell = true,
     .without = file_id_info::fails_for_every_handle,
     .status = 1,
     .butterworth = left_behind::not_a_table,
     .bessel = holds{cannot("create", "Butterworth.out", "Is a directory") +
                     cannot_tell("Bessel.out", "standard output", "Input/output error")},
     .list = listed::none},
};

TEST_F(RunTable, WithoutFileIdInfoEverySharedFileIsStillRefused) {
  if (program_without_file_id_info.empty()) {
    GTEST_SKIP() << "FileIdInfo is a call of Windows' kernel32";
  }
  for (const run_case& c : without_file_id_info_cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

}  // namespace
