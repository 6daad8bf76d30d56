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
#include <variant>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include "expected_tables.hpp"
#include "program_runs.hpp"

namespace {

using namespace program_runs;
using reference::expected_table;

// What a run leaves in a table's place.
enum class left_behind {
  complete,     // the table, byte for byte
  empty,        // a file of zero length: never a fragment
  as_before,    // the old table, byte for byte: it could not be created
  unfinished,   // the bytes the system took before a failure, when the table
                // could not be emptied after it (and the report says so)
  other_table,  // the other table, complete: the two names are one file,
                // which this table could not be created as
  not_a_table,  // a folder or a character device stood there; not read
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

// Why cmd.exe cannot make a fault.
constexpr const char* no_dev_full = "Windows has no /dev/full";
constexpr const char* no_closing = "cmd.exe cannot start a program with a descriptor closed";
constexpr const char* no_strace = "strace injects this fault, and traces Linux system calls only";
constexpr const char* no_limits = "Windows has no file-size or descriptor limits";
constexpr const char* no_locales =
    "the C runtime of Windows takes its locale from the system, not the environment";
constexpr const char* no_block_devices = "the test makes a block device with Linux's losetup";

// One run of the program, in a fresh folder, and what it must leave: its
// status, its exact error text, each table and the closing list. A row says
// all it needs in its fields: the test refuses one that makes a link in
// `before` (it would escape the check that the link stays one) or that sets
// a wrapper beside a descriptor limit or an aimed fault (each is a wrapper
// of its own).
struct run_case {
  const char* name;
  // How the run is made: `run_options`, then what the folder holds first.
  // "@WORK@" and "@STDOUT@" in them stand for the working folder and the
  // capture of standard output.
  run_options how{};
  std::optional<aimed_fault> aimed{};
  std::vector<tool> tools{};             // commands it needs: skipped without them
  const char* not_on_windows = nullptr;  // why cmd.exe cannot make this fault, if it cannot
  // The run needs a POSIX shell (run_options::posix_shell): on Windows it
  // runs under wine, and is skipped elsewhere.
  bool posix_shell = false;
  std::vector<std::string> locales{};    // named by the environment: skipped where one is missing
  bool old_tables = false;               // both tables exist first: old_table
  std::vector<const char*> old_files{};  // other files that exist first, holding old_table
  // A block device of this many KiB, for links to "@DEVICE@": a loop device,
  // which needs root. 0 for none.
  int block_device_kib = 0;
  std::vector<folder_link> links{};
  bool small_disk = false;  // the folder is a 32 KiB tmpfs: room for one table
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

// strace, tracing only the calls on one path (-P): an open or a status by
// name by the name the program gives it; a write, truncation, status or
// close on a table's descriptor by its absolute path, @WORK@/<table>.
std::string strace_on(const std::string& path) {
  return "env " + no_leak_check_under_a_tracer + " strace -qq -o /dev/null -P " + path;
}

// The `when`-th `call` on a file in the working folder fails with `error`.
std::string inject(const std::string& file, const std::string& call, const std::string& when,
                   const std::string& error = "EIO") {
  return strace_on("@WORK@/" + file) + " -e trace=" + call + " -e inject=" + call +
         ":error=" + error + ":when=" + when;
}

std::string cannot(const std::string& action, const std::string& table, const std::string& reason) {
  return "quillmere: cannot " + action + " " + table + ": " + reason + "\n";
}

// The report of a table that is already another output's file.
std::string same_file(const std::string& table, const std::string& other) {
  return cannot("create", table, "Is the same file as " + other);
}

// The report of a table that may be another output's file, which could not
// be told.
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
    // own, which are told apart from the tables.
    {.name = "LongerTablesAreTruncatedFromAPosixShell", .posix_shell = true, .old_tables = true},

    // A table that cannot be created is left as it was.
    {.name = "FolderForButterworth",
     .how = {.before = "mkdir Butterworth.out &&"},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Is a directory"),
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    {.name = "FolderForBessel",
     .how = {.before = "mkdir Bessel.out &&"},
     .status = 1,
     .err = cannot("create", "Bessel.out", "Is a directory"),
     .bessel = left_behind::not_a_table,
     .list = listed::butterworth},
    {.name = "FoldersForBoth",
     .how = {.before = "mkdir Butterworth.out Bessel.out &&"},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Is a directory") +
            cannot("create", "Bessel.out", "Is a directory"),
     .butterworth = left_behind::not_a_table,
     .bessel = left_behind::not_a_table,
     .list = listed::none},
    {.name = "WorkingFolderRemoved",
     .how = {.before = "mkdir gone && cd gone && rmdir ../gone &&"},
     .not_on_windows = "Windows cannot remove the folder a process works in",
     .status = 1,
     .err = cannot("create", "Butterworth.out", "No such file or directory") +
            cannot("create", "Bessel.out", "No such file or directory"),
     .butterworth = left_behind::nothing,
     .bessel = left_behind::nothing,
     .list = listed::none},
    // With standard input closed, Butterworth.out is opened on the one free
    // descriptor above 2 that the limit leaves; Bessel.out has none, and its
    // old table is not touched: a table is truncated only once it is held
    // above 2.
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
    // truncated, and holds what the others wrote there. cmd.exe can make
    // none of these redirections and links: on Windows they are made from
    // a POSIX shell, which wine offers.
    {.name = "ConsoleOntoButterworth",
     .how = {.redirections = ">Butterworth.out"},
     .posix_shell = true,
     .status = 1,
     .err = same_file("Butterworth.out", "standard output"),
     .butterworth = holds{console_text(listed::bessel)},
     .list = listed::not_seen},
    // Where the file of standard output cannot be told, it is taken to be
    // the table's: the table is not truncated.
    {.name = "ConsoleOntoButterworthThatCannotBeTold",
     .how = {.redirections = ">Butterworth.out"},
     .aimed = aimed_fault{.after = "\"Butterworth.out\"", .call = "newfstatat(1,"},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot_tell("Butterworth.out", "standard output", "Input/output error"),
     .butterworth = holds{console_text(listed::bessel)},
     .list = listed::not_seen},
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
     .how = {.wrapper = inject("Butterworth.out", "ftruncate", "1")},
     .tools = {strace},
     .not_on_windows = no_strace,
     .old_tables = true,
     .links = {{.name = "Bessel.out", .target = "Butterworth.out", .hard = true}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            same_file("Bessel.out", "Butterworth.out"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    {.name = "ButterworthCannotBeOpenedAndBesselLinksToIt",
     .how = {.wrapper = strace_on("Butterworth.out") +
                        " -e trace=openat -e inject=openat:error=EIO:when=1"},
     .tools = {strace},
     .not_on_windows = no_strace,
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
     .tools = {strace},
     .not_on_windows = no_strace,
     .old_tables = true,
     .links = {{.name = "Bessel.out", .target = "Butterworth.out", .hard = true}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            same_file("Bessel.out", "Butterworth.out"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    // Where the file of the table before cannot be told, it is taken to be
    // this one's: from its descriptor...
    {.name = "ButterworthCannotBeToldAndBothLinkToOneFile",
     .how = {.wrapper = inject("third.out", "%fstat", "1")},
     .tools = {strace},
     .not_on_windows = no_strace,
     .old_files = {"third.out"},
     .links = {{"Butterworth.out", "third.out"}, {"Bessel.out", "third.out"}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            cannot_tell("Bessel.out", "Butterworth.out", "Input/output error"),
     .butterworth = holds{old_table},
     .bessel = holds{old_table},
     .list = listed::none},
    // ... or from its name, where it could not even be opened.
    {.name = "ButterworthCannotBeOpenedNorToldAndBesselIsItsFile",
     .how = {.wrapper = strace_on("Butterworth.out") +
                        " -e trace=openat,%fstat -e inject=openat:error=EIO:when=1"
                        " -e inject=%fstat:error=EIO:when=1"},
     .tools = {strace},
     .not_on_windows = no_strace,
     .old_tables = true,
     .links = {{.name = "Bessel.out", .target = "Butterworth.out", .hard = true}},
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error") +
            cannot_tell("Bessel.out", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::as_before,
     .bessel = left_behind::as_before,
     .list = listed::none},
    // A character device keeps nothing of its own: any number of outputs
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
     .block_device_kib = 64,
     .links = {{"Butterworth.out", "@DEVICE@"}, {"Bessel.out", "@DEVICE@"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .butterworth = device_starts_with{"Butterworth.out"},
     .bessel = device_starts_with{"Butterworth.out"},
     .list = listed::butterworth},
    // ... and a failed write there cannot be taken back: the device keeps
    // the blocks written before, and a second line says so.
    {.name = "TableOnABlockDeviceTooSmall",
     .not_on_windows = no_block_devices,
     .block_device_kib = 16,
     .links = {{"Butterworth.out", "@DEVICE@"}},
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
    // Block 3 of 7 fails: the two blocks already written are taken back.
    {.name = "ButterworthFailsAtAMiddleBlock",
     .how = {.wrapper = inject("Butterworth.out", "write", "3")},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    {.name = "BesselFailsAtAMiddleBlock",
     .how = {.wrapper = inject("Bessel.out", "write", "4")},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("write", "Bessel.out", "Input/output error"),
     .bessel = left_behind::empty,
     .list = listed::butterworth},
    // Emptied through its descriptor: a table that is a link stays a link.
    {.name = "LinkedButterworthFailsAtItsLastWrite",
     .how = {.before = "touch elsewhere.out &&", .wrapper = inject("elsewhere.out", "write", "7")},
     .tools = {strace},
     .not_on_windows = no_strace,
     .links = {{"Butterworth.out", "elsewhere.out"}},
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    // A write that takes nothing of a non-empty block makes no progress: made
    // again, it could hold the run for ever, so it fails like a device error.
    {.name = "ButterworthWriteTakesNothing",
     .how = {.wrapper = strace_on("@WORK@/Butterworth.out") +
                        " -e trace=write -e inject=write:retval=0:when=3"},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    // Butterworth runs out of room at its fifth block and gives its four back.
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
    // IgnoreSIGPIPE=, on by default): the limit is held all the same.
    past_a_file_size_limit("FileSizeLimitWithSigpipeIgnored", 10240, "trap '' PIPE &&"),

    // Failures of closing.
    // Every byte was written, but the system could not confirm it.
    {.name = "BesselCloseFails",
     .how = {.wrapper = inject("Bessel.out", "close", "1")},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("write", "Bessel.out", "Input/output error"),
     .list = listed::butterworth},
    // An interrupted close is reported, not made again: on Linux the
    // descriptor is released all the same, and another file may have taken it.
    {.name = "InterruptedCloseIsReported",
     .how = {.wrapper = inject("Bessel.out", "close", "1", "EINTR")},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("write", "Bessel.out", "Interrupted system call"),
     .list = listed::butterworth},

    // Every other interrupted call on a table is no failure: it is made again.
    {.name = "InterruptedOpenIsRetried",
     .how = {.wrapper = strace_on("Butterworth.out") +
                        " -e trace=openat -e inject=openat:error=EINTR:when=1"},
     .tools = {strace},
     .not_on_windows = no_strace},
    {.name = "InterruptedWritesAreRetried",
     .how = {.wrapper = inject("Bessel.out", "write", "3..5", "EINTR")},
     .tools = {strace},
     .not_on_windows = no_strace},
    {.name = "InterruptedTruncationOfAnOldTableIsRetried",
     .how = {.wrapper = inject("Butterworth.out", "ftruncate", "1", "EINTR")},
     .tools = {strace},
     .not_on_windows = no_strace,
     .old_tables = true},
    {.name = "InterruptedEmptyingIsRetried",
     .how = {.wrapper = strace_on("@WORK@/Butterworth.out") +
                        " -e trace=write,ftruncate -e inject=write:error=EIO:when=3"
                        " -e inject=ftruncate:error=EINTR:when=1"},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error"),
     .butterworth = left_behind::empty,
     .list = listed::bessel},
    // The console is written through the C library, which drops the text of
    // an interrupted write: the failure is reported, and costs no table.
    {.name = "InterruptedConsoleWriteIsReported",
     .how = {.wrapper =
                 strace_on("@STDOUT@") + " -e trace=write -e inject=write:error=EINTR:when=1"},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = "quillmere: cannot write to standard output: Interrupted system call\n",
     .list = listed::not_seen},

    // Two faults in one run. The write fails, and so does emptying the table:
    // both are reported, each with its own reason, and the blocks written
    // before stay.
    {.name = "ButterworthCannotBeEmptiedAfterAFailedWrite",
     .how = {.wrapper = strace_on("@WORK@/Butterworth.out") +
                        " -e trace=write,ftruncate -e inject=write:error=EIO:when=3"
                        " -e inject=ftruncate:error=EPERM"},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("write", "Butterworth.out", "Input/output error") +
            cannot("empty the incomplete", "Butterworth.out", "Operation not permitted"),
     .butterworth = left_behind::unfinished,
     .list = listed::bessel},
    // Under a file-size limit the system takes part of a block: what stays
    // of a table that cannot be emptied ends inside a record (10,240 bytes).
    {.name = "BesselCannotBeEmptiedPastAFileSizeLimit",
     .how = {.wrapper = "prlimit --fsize=10240 " + strace_on("@WORK@/Bessel.out") +
                        " -e trace=ftruncate -e inject=ftruncate:error=EPERM",
             .errors_on_a_pipe = true},
     .tools = {prlimit, strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("write", "Butterworth.out", "File too large") +
            cannot("write", "Bessel.out", "File too large") +
            cannot("empty the incomplete", "Bessel.out", "Operation not permitted"),
     .butterworth = left_behind::empty,
     .bessel = left_behind::unfinished,
     .list = listed::none},
    // The write fails, then the close: the first failure is the one reported.
    {.name = "BesselCloseFailsAfterAFailedWrite",
     .how = {.wrapper = strace_on("@WORK@/Bessel.out") +
                        " -e trace=write,close -e inject=write:error=EIO:when=2"
                        " -e inject=close:error=ENOSPC"},
     .tools = {strace},
     .not_on_windows = no_strace,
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
    {.name = "InputClosed", .how = {.redirections = "<&-"}, .not_on_windows = no_closing},
    {.name = "ErrorsClosed", .how = {.redirections = "2>&-"}, .not_on_windows = no_closing},
    // Bessel.out would take descriptor 2 when Butterworth.out cannot be
    // created...
    {.name = "ErrorsClosedAndButterworthCannotBeCreated",
     .how = {.before = "mkdir Butterworth.out &&", .redirections = "2>&-"},
     .not_on_windows = no_closing,
     .status = 1,
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    // ... and Butterworth.out would otherwise: the message about Bessel.out
    // must not land in it.
    {.name = "ErrorsClosedAndBesselCannotBeCreated",
     .how = {.before = "mkdir Bessel.out &&", .redirections = "2>&-"},
     .not_on_windows = no_closing,
     .status = 1,
     .bessel = left_behind::not_a_table,
     .list = listed::butterworth},
    // With standard input closed too, a guard that held only descriptor 0
    // would let Bessel.out take 2, the place of standard error, where the
    // message about Butterworth.out is written before Bessel.out is finished.
    {.name = "InputAndErrorsClosedAndButterworthCannotBeCreated",
     .how = {.before = "mkdir Butterworth.out &&", .redirections = "<&- 2>&-"},
     .not_on_windows = no_closing,
     .status = 1,
     .butterworth = left_behind::not_a_table,
     .list = listed::bessel},
    {.name = "AllThreeClosed",
     .how = {.redirections = "<&- >&- 2>&-"},
     .not_on_windows = no_closing,
     .status = 1,
     .list = listed::not_seen},
};

// Error text as this platform writes it: Windows reports a folder in the
// way as EACCES, and its standard error is a text stream, which ends each
// line with CR LF. Console text in the same file ends its lines with CR LF
// already, on every platform.
std::string platform_error_text(std::string text) {
  if (!shell::is_posix) {
    for (std::size_t at = text.find("Is a directory"); at != std::string::npos;
         at = text.find("Is a directory", at)) {
      text.replace(at, 14, "Permission denied");
    }
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      if (at == 0 || text[at - 1] != '\r') {
        text.replace(at++, 1, "\r\n");
      }
    }
  }
  return text;
}

void PrintTo(const run_case& c, std::ostream* out) { *out << c.name; }

class ProgramRun : public Program, public testing::WithParamInterface<run_case> {
 protected:
  bool mounted = false;
  std::string device;  // the loop device made for the row, if any

  void TearDown() override {
    Program::TearDown();
    if (mounted) {
      EXPECT_EQ(std::system(("umount '" + work.string() + "'").c_str()), 0) << "cannot unmount";
    }
    if (!device.empty()) {
      EXPECT_EQ(shell::run("losetup -d " + shell::quote(device)), 0) << "cannot detach " << device;
    }
  }

  // A loop device of `kib` KiB, or "" where none can be made here.
  std::string make_block_device(int kib) const {
    const fs::path backing = scratch.path() / "device";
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

  // The folder as the row's run starts: empty, then the old files, the
  // links, which replace an old table of their name, both through a POSIX
  // shell, whose `ln` makes links where cmd.exe cannot.
  void prepare(const run_case& c) {
    empty_work();
    if (c.old_tables) {
      write_old_tables();
    }
    for (const char* name : c.old_files) {
      std::ofstream(work / name, std::ios::binary) << old_table;
    }
    for (const folder_link& l : c.links) {
      const std::string target = l.target == std::string("@DEVICE@") ? device : l.target;
      ASSERT_EQ(make_link(l.name, target, l.hard), 0) << "cannot link " << l.name;
    }
  }

  // The injection that makes the row's aimed fault: the occurrence of its
  // call among those of the same name, in a trace of the run without it.
  std::string aimed_injection(const aimed_fault& aimed, run_options how) {
    const fs::path trace = scratch.path() / "trace";
    how.wrapper = "env " + no_leak_check_under_a_tracer + " strace -qq -e signal=none -o " +
                  shell::quote(trace);
    run(how);
    std::ifstream in(trace);
    std::map<std::string, int> seen;  // occurrences of each call so far
    bool after = false;
    for (std::string line; std::getline(in, line);) {
      const std::string name = line.substr(0, line.find('('));
      const int occurrence = ++seen[name];
      if (after && line.starts_with(aimed.call)) {
        return "env " + no_leak_check_under_a_tracer + " strace -qq -o /dev/null -e trace=" + name +
               " -e inject=" + name + ":error=EIO:when=" + std::to_string(occurrence);
      }
      after = after || line.find(aimed.after) != std::string::npos;
    }
    ADD_FAILURE() << "no call starting " << aimed.call << " after " << aimed.after;
    return "";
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

// The options with every marker in them, "@NAME@", replaced by its path.
// Markers cannot be text a row means as it stands.
run_options with_paths(run_options how, const std::map<std::string, std::string>& paths) {
  for (std::string* text :
       {&how.before, &how.environment, &how.wrapper, &how.arguments, &how.redirections}) {
    for (const auto& [name, path] : paths) {
      const std::string marker = "@" + name + "@";
      for (std::size_t at = text->find(marker); at != std::string::npos;
           at = text->find(marker, at + path.size())) {
        text->replace(at, marker.size(), path);
      }
    }
  }
  return how;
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

TEST_P(ProgramRun, LeavesTheTablesAsReported) {
  const run_case& c = GetParam();
  ASSERT_EQ(c.how.before.find("ln "), std::string::npos)
      << "a link made in `before` is not checked after the run: give it in `links`";
  ASSERT_TRUE((c.descriptor_limit < 0 && !c.aimed) || c.how.wrapper.empty())
      << "a descriptor limit or an aimed fault is a wrapper of its own, and would replace the "
         "row's";
  if (!shell::is_posix) {
    if (c.posix_shell && !shell::under_wine()) {
      GTEST_SKIP() << "cmd.exe can make neither these redirections nor these links: the run "
                      "needs a POSIX shell, which on Windows only wine offers";
    }
    if (!c.posix_shell && c.not_on_windows != nullptr) {
      GTEST_SKIP() << c.not_on_windows;
    }
  }
  for (const tool& t : c.tools) {
    if (!shell::has_command(t.command)) {
      GTEST_SKIP() << t.command << " is not installed (Debian package " << t.package
                   << "): it makes this fault";
    }
  }
  for (const std::string& locale : c.locales) {
    if (!has_locale(locale)) {
      GTEST_SKIP() << "the locale " << locale << " is not installed (Debian: locales, then "
                   << "locale-gen): the run would fall back to C and try nothing";
    }
  }
  run_options how =
      with_paths(c.how, {{"WORK", work.string()}, {"STDOUT", captured_output().string()}});
  how.posix_shell = c.posix_shell;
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
    how.wrapper = "prlimit --nofile=" + std::to_string(c.descriptor_limit < standard_descriptors
                                                           ? c.descriptor_limit
                                                           : c.descriptor_limit + handed_down);
  }
  if (c.aimed && !emulator.empty()) {
    GTEST_SKIP() << "under an emulator strace sees the emulator's calls, not the program's";
  }
  if (c.small_disk) {
    mounted = std::system(
                  ("mount -t tmpfs -o size=32k quillmere-test '" + work.string() + "' 2>/dev/null")
                      .c_str()) == 0;
    if (!mounted) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and a mount namespace)";
    }
  }
  if (c.block_device_kib > 0) {
    device = make_block_device(c.block_device_kib);
    if (device.empty()) {
      GTEST_SKIP() << "cannot make a loop device here (needs root and losetup)";
    }
  }
  if (c.aimed) {
    ASSERT_NO_FATAL_FAILURE(prepare(c));
    how.wrapper = aimed_injection(*c.aimed, how);
    ASSERT_FALSE(how.wrapper.empty());
  }
  ASSERT_NO_FATAL_FAILURE(prepare(c));
  // A fault strace was to inject must have been: a row whose run matches the
  // clean run's would pass without one.
  const fs::path injections = scratch.path() / "injections";
  const bool injects = how.wrapper.find(" -e inject=") != std::string::npos;
  if (const std::string quiet = "-o /dev/null"; injects) {
    how.wrapper.replace(how.wrapper.find(quiet), quiet.size(), "-o " + shell::quote(injections));
  }

  run_result r = run(how);
  if (injects) {
    EXPECT_NE(read_file(injections).value_or("").find("(INJECTED)"), std::string::npos)
        << "strace injected no fault";
  }
  // strace notes where it found a relative path it was given: its own line.
  if (const std::string note = "strace: Requested path "; r.err.starts_with(note)) {
    r.err.erase(0, r.err.find('\n') + 1);
  }
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, platform_error_text(c.err));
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
      EXPECT_EQ(table(name), platform_error_text(text->text));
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
      case left_behind::not_a_table:
        EXPECT_FALSE(fs::is_regular_file(path));
        break;
      case left_behind::nothing:
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        break;
    }
  }
  for (const folder_link& l : c.links) {
    const std::string target = l.target == std::string("@DEVICE@") ? device : l.target;
    EXPECT_EQ(posix_command(l.hard ? "test " + shell::quote_posix(l.name) + " -ef " +
                                         shell::quote_posix(target)
                                   : "test -L " + shell::quote_posix(l.name)),
              0)
        << l.name << " is no longer a " << (l.hard ? "hard link to " : "symbolic link to ")
        << target;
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

INSTANTIATE_TEST_SUITE_P(Runs, ProgramRun, testing::ValuesIn(run_cases),
                         [](const testing::TestParamInfo<run_case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
