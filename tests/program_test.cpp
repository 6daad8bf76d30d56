// The built program, end to end: each run happens in a fresh temporary
// folder and its console text, error text, exit status and both tables are
// compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

extern char** environ;  // NOLINT: the environment, handed on to the program
#endif

#include "expected_tables.hpp"
#include "response_file.hpp"
#include "shell.hpp"
#include "sweep.hpp"
#include "temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;
using reference::expected_table;

const fs::path program = QUILLMERE_PROGRAM;
// The program as a command: under the emulator that runs this test, if any
// (qemu-user for a cross-compiled Linux target).
const std::string emulator = QUILLMERE_EMULATOR;
const std::string program_command =
    emulator + (emulator.empty() ? "" : " ") + shell::quote(program);

const std::string banner =
    "\r\n  Quillmere  \r\n"
    "\r\n  ver 1.2  June 14, 2007 "
    "\r\n  by the Quillmere authors   Email: quillmere@example.org \r\n\r\n"
    "\r\n  Transfer functions magnitude for lowpass "
    "\r\n  Butterworth and Bessel filters. \r\n";
const std::string closing_list_head = "\r\n\r\n Output Files: \r\n\r\n";
const std::string butterworth_line = "  Butterworth.out \r\n";
const std::string bessel_line = "  Bessel.out \r\n";
const std::string full_console = banner + closing_list_head + butterworth_line + bessel_line;

// LeakSanitizer cannot run under a tracer such as strace.
const std::string no_leak_check_under_a_tracer = "ASAN_OPTIONS=detect_leaks=0";

// Tables left by an earlier run of something else, longer than a run writes
// them: a run replaces them whole, or leaves them exactly as they were.
const std::string old_table(100'000, '#');

// How the program is started, beyond running in the working folder with its
// standard output and error captured.
struct run_options {
  std::string before{};        // shell commands run in the working folder first, ending in "&&"
  std::string environment{};   // NAME=value pairs, set for the program alone
  std::string wrapper{};       // a command the program runs under
  std::string arguments{};     // given to the program
  std::string redirections{};  // after the capture: a later one of the same descriptor wins
  // POSIX only: standard error reaches its file through a pipe, to which no
  // file-size limit of the program's applies.
  bool errors_on_a_pipe = false;
};

struct run_result {
  int status;
  std::string out;
  std::string err;
};

// What the shell captured in `file`, which its own redirection created: a
// capture that is missing fails the test.
std::string captured(const fs::path& file) {
  const std::optional<std::string> text = read_file(file);
  EXPECT_TRUE(text.has_value()) << file << " was not captured";
  return text.value_or("");
}

// NAME=value pairs as the platform's shell sets them for the program.
std::string environment_settings(const std::string& pairs) {
  if (shell::is_posix) {
    return pairs;  // sh: before the command, they go to the program only
  }
  std::string settings;
  std::istringstream in(pairs);
  for (std::string pair; in >> pair;) {
    settings += "set \"" + pair + "\" && ";
  }
  return settings;
}

class Program : public testing::Test {
 protected:
  temporary_folder scratch;
  fs::path work = scratch.path() / "work";  // the program's working folder

  void SetUp() override { fs::create_directory(work); }

  // Where a run's standard output is captured.
  fs::path captured_output() const { return scratch.path() / "stdout"; }

  // Runs the program from `work` through the platform's shell.
  run_result run(const run_options& options = {}) {
    const fs::path out = captured_output();
    const fs::path err = scratch.path() / "stderr";
    const std::string program_line =
        options.before + " " + environment_settings(options.environment) +
        (shell::is_posix && !options.errors_on_a_pipe ? " exec " : " ") + options.wrapper + " " +
        program_command + " " + options.arguments;
    if (options.errors_on_a_pipe) {
      // 2>&1 first: standard error to the pipe, then standard output to its file.
      const fs::path status = scratch.path() / "status";
      shell::run(shell::in_folder(work) + "{ " + program_line + " 2>&1 >" + shell::quote(out) +
                 " " + options.redirections + "; echo $? >" + shell::quote(status) + "; } | cat >" +
                 shell::quote(err));
      const std::string status_text = captured(status);
      return {status_text.empty() ? -1 : std::stoi(status_text), captured(out), captured(err)};
    }
    const int status = shell::run(shell::in_folder(work) + program_line + " >" + shell::quote(out) +
                                  " 2>" + shell::quote(err) + " " + options.redirections);
    return {status, captured(out), captured(err)};
  }

  std::optional<std::string> table(const char* name) const { return read_file(work / name); }

  void write_old_tables() const {
    for (const char* name : {"Butterworth.out", "Bessel.out"}) {
      std::ofstream(work / name, std::ios::binary) << old_table;
    }
  }
};

// The tables reach the system only in whole blocks during the sweep, then
// each remainder at the end, Butterworth's first; neither table is flushed or
// closed before that.
TEST_F(Program, TablesAreWrittenInBlocksAndFinishedButterworthFirst) {
  if (!shell::has_command("strace")) {
    GTEST_SKIP() << (shell::is_posix ? "strace is not installed"
                                     : "strace traces Linux system calls only");
  }
  const fs::path trace = scratch.path() / "trace";
  const run_result r = run({
      .environment = no_leak_check_under_a_tracer,
      .wrapper = "strace -qq -e trace=openat,write,close -e signal=none -o " + shell::quote(trace),
  });
  ASSERT_EQ(r.status, 0);
  // Keep the calls on the tables' descriptors, in order.
  std::ifstream in(trace);
  std::map<std::string, std::string> name_of;  // descriptor -> table
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) {
    for (const char* name : {"Butterworth.out", "Bessel.out"}) {
      if (line.starts_with("openat(") && line.find(name) != std::string::npos) {
        name_of[line.substr(line.rfind('=') + 2)] = name;
      }
    }
    for (const auto& [fd, name] : name_of) {
      if (line.starts_with("write(" + fd + ",")) {
        calls.push_back(name + " write " + line.substr(line.rfind('=') + 2));
      } else if (line.starts_with("close(" + fd + ")")) {
        calls.push_back(name + " close");
      }
    }
  }
  // 26,000 bytes a table: six blocks of 4,096 bytes, and 1,424 at the end.
  constexpr std::size_t table_size = quillmere::num_points * quillmere::response_record_length;
  const std::string block = std::to_string(quillmere::response_buffer_size);
  const std::string rest = std::to_string(table_size % quillmere::response_buffer_size);
  std::vector<std::string> expected_calls;
  for (std::size_t i = 0; i < table_size / quillmere::response_buffer_size; ++i) {
    expected_calls.push_back("Butterworth.out write " + block);
    expected_calls.push_back("Bessel.out write " + block);
  }
  expected_calls.insert(expected_calls.end(),
                        {"Butterworth.out write " + rest, "Butterworth.out close",
                         "Bessel.out write " + rest, "Bessel.out close"});
  EXPECT_EQ(calls, expected_calls);
}

// A console pipe whose reader has gone before the program starts. However
// standard output is buffered, no table may be lost to it: a line-buffered or
// unbuffered console (a terminal, stdbuf) has the banner written at once,
// and that write fails first. The run ends by SIGPIPE after both tables are
// finished and complete; where whoever started it ignores SIGPIPE, or where a
// table failed too, the broken pipe is reported and the status is 1, so that
// 141 always means two complete tables.
struct closed_console_case {
  const char* name;
  const char* buffering = nullptr;  // stdbuf's option for standard output; nullptr: as it is
  bool sigpipe_ignored = false;     // by the parent, and so inherited
  bool bessel_blocked = false;      // a folder stands where Bessel.out should be created
};

const closed_console_case closed_console_cases[] = {
    {.name = "FullyBuffered"},
    {.name = "LineBuffered", .buffering = "-oL"},
    {.name = "Unbuffered", .buffering = "-o0"},
    {.name = "FullyBufferedWithSigpipeIgnored", .sigpipe_ignored = true},
    {.name = "LineBufferedWithSigpipeIgnored", .buffering = "-oL", .sigpipe_ignored = true},
    {.name = "FullyBufferedAndBesselCannotBeCreated", .bessel_blocked = true},
};

void PrintTo(const closed_console_case& c, std::ostream* out) { *out << c.name; }

class ClosedConsole : public Program, public testing::WithParamInterface<closed_console_case> {};

#if !defined(_WIN32)
// The command as arguments: words split at spaces (no path here holds one
// but the program's, which is one word).
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    result.push_back(word);
  }
  return result;
}
#endif

TEST_P(ClosedConsole, EndsBySigpipeOnlyAfterBothTablesAreComplete) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no SIGPIPE: a write to a closed pipe fails, and is reported";
#else
  const closed_console_case& c = GetParam();
  std::vector<std::string> command = words(QUILLMERE_EMULATOR);
  if (c.buffering != nullptr) {
    if (std::string(QUILLMERE_DYNAMIC_PROGRAM).empty()) {
      GTEST_SKIP() << "stdbuf preloads a library of this machine, which a program emulated "
                      "for another platform cannot load";
    }
    if (!shell::has_command("stdbuf")) {
      GTEST_SKIP() << "stdbuf is not installed (Debian package coreutils)";
    }
    // GCC's shared AddressSanitizer runtime would refuse a preloaded library
    // ahead of it; the order does not matter here.
    command = {"env", "ASAN_OPTIONS=verify_asan_link_order=0", "stdbuf", c.buffering,
               QUILLMERE_DYNAMIC_PROGRAM};
  } else {
    command.push_back(program.string());
  }
  // The program starts in its folder through sh, which keeps the signal
  // dispositions it is given. (posix_spawn rather than fork: an emulated
  // 32-bit x86 process cannot fork under qemu-user, but can spawn.)
  command.insert(command.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", work.string()});
  std::vector<char*> argv;
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const std::string errors = (scratch.path() / "stderr").string();
  if (c.bessel_blocked) {
    fs::create_directory(work / "Bessel.out");
  }

  // The pipe's read end is closed before the program starts: every write
  // to its standard output fails.
  std::array<int, 2> console{};
  ASSERT_EQ(pipe(console.data()), 0);
  close(console[0]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, console[1], 1);
  posix_spawn_file_actions_addclose(&files, console[1]);
  posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // SIGPIPE at its default action, or ignored as a parent can leave it: an
  // ignored signal stays ignored in the program that is started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t sigpipe;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  if (c.sigpipe_ignored) {
    sigaction(SIGPIPE, &ignore, &previous);
  } else {
    posix_spawnattr_setsigdefault(&attributes, &sigpipe);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &files, &attributes, argv.data(), environ);
  if (c.sigpipe_ignored) {
    sigaction(SIGPIPE, &previous, nullptr);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  close(console[1]);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  if (c.sigpipe_ignored || c.bessel_blocked) {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(errors),
              std::string(c.bessel_blocked ? "quillmere: cannot create Bessel.out: Is a directory\n"
                                           : "") +
                  "quillmere: cannot write to standard output: Broken pipe\n");
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);  // 141 as the shell shows it
    EXPECT_EQ(read_file(errors), "");
  }
  EXPECT_EQ(table("Butterworth.out"), expected_table("Butterworth.out"));
  if (c.bessel_blocked) {
    EXPECT_TRUE(fs::is_directory(work / "Bessel.out"));
  } else {
    EXPECT_EQ(table("Bessel.out"), expected_table("Bessel.out"));
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Console, ClosedConsole, testing::ValuesIn(closed_console_cases),
                         [](const testing::TestParamInfo<closed_console_case>& param) {
                           return std::string(param.param.name);
                         });

// What the closing list names.
enum class listed { both, butterworth, bessel, none, not_seen /* stdout is not captured */ };

// The console text of a whole run whose closing list names `list`.
std::string console_text(listed list) {
  return banner + closing_list_head +
         (list == listed::both          ? butterworth_line + bessel_line
          : list == listed::butterworth ? butterworth_line
          : list == listed::bessel      ? bessel_line
                                        : "");
}

// What a run leaves in a table's place.
enum class left_behind {
  complete,     // the table, byte for byte
  empty,        // a file of zero length: never a fragment
  as_before,    // the old table, byte for byte: it could not be created
  unfinished,   // the bytes the system took before a failure, when the table
                // could not be emptied after it (and the report says so)
  other_table,  // the other table, complete: the two names are one file,
                // which this table could not be created as
  not_a_table,  // a folder or a device stood there; not read
  nothing,      // no file at all
};

// Exactly this text: a table that could not be created because the console
// or the messages write its file holds what they wrote there.
struct holds {
  std::string text;
};

using table_expectation = std::variant<left_behind, holds>;

// A link that the test makes in the working folder before the run, after
// the old tables (a link replaces the old table of its name), and checks
// after it: the run writes through a link and never replaces one.
struct link {
  const char* name;
  const char* target;  // a symbolic link's text, or the file a hard link shares
  bool hard = false;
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
constexpr const char* no_symbolic_links = "making symbolic links on Windows takes a privilege";
constexpr const char* no_shared_redirection =
    "cmd.exe opens a file it redirects to for itself alone: a table there cannot be opened";

// One run of the program, in a fresh folder, and what it must leave: its
// status, its exact error text, each table and the closing list. A row says
// all it needs in its fields: the test refuses one that makes a link in
// `before` (it would escape the check that the link stays one) or that sets
// a wrapper beside a descriptor limit (the limit is a wrapper too).
struct run_case {
  const char* name;
  // How the run is made: `run_options`, then what the folder holds first.
  run_options how{};  // "WORK" and "STDOUT" in it stand for the working folder and the capture
  std::vector<tool> tools{};             // commands it needs: skipped without them
  const char* not_on_windows = nullptr;  // why cmd.exe cannot make this fault, if it cannot
  std::vector<std::string> locales{};    // named by the environment: skipped where one is missing
  bool old_tables = false;               // both tables exist first: old_table
  std::vector<link> links{};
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

// strace, tracing only the calls on one path (-P): an open by the name the
// program gives it; a write, truncation or close on a table's descriptor by
// its absolute path, WORK/<table>.
std::string strace_on(const std::string& path) {
  return "env " + no_leak_check_under_a_tracer + " strace -qq -o /dev/null -P " + path;
}

// The `when`-th `call` on a table fails with `error`.
std::string inject(const std::string& table, const std::string& call, const std::string& when,
                   const std::string& error = "EIO") {
  return strace_on("WORK/" + table) + " -e trace=" + call + " -e inject=" + call +
         ":error=" + error + ":when=" + when;
}

std::string cannot(const std::string& action, const std::string& table, const std::string& reason) {
  return "quillmere: cannot " + action + " " + table + ": " + reason + "\n";
}

// The report of a table that is already another output's file.
std::string same_file(const std::string& table, const std::string& other) {
  return cannot("create", table, "Is the same file as " + other);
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
     .how = {.environment = "POSIXLY_CORRECT=1 QUILLMERE=verbose",
             .arguments = "--help -o other.out 3"}},
    // A locale whose decimal point is a comma, for every category and for
    // the numbers alone: the program never takes one from the environment.
    {.name = "LocalesChangeNothing",
     .how = {.environment = "LC_ALL=de_DE.UTF-8 LANG=fr_FR.UTF-8 LC_NUMERIC=de_DE"},
     .not_on_windows = "the C runtime of Windows takes its locale from the system, not the "
                       "environment",
     .locales = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"}},
    {.name = "LongerTablesAreTruncated", .old_tables = true},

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
    // truncated, and holds what the others wrote there.
    {.name = "ConsoleOntoButterworth",
     .how = {.redirections = ">Butterworth.out"},
     .not_on_windows = no_shared_redirection,
     .status = 1,
     .err = same_file("Butterworth.out", "standard output"),
     .butterworth = holds{console_text(listed::bessel)},
     .list = listed::not_seen},
    // Where the file of standard output cannot be told (the third fstat on
    // Butterworth.out's file is the program's of descriptor 1), it is taken
    // to be the table's: the table is not truncated.
    {.name = "ConsoleOntoButterworthThatCannotBeTold",
     .how = {.wrapper = strace_on("WORK/Butterworth.out") +
                        " -e trace=%fstat -e inject=%fstat:error=EIO:when=3",
             .redirections = ">Butterworth.out"},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = cannot("create", "Butterworth.out", "Input/output error"),
     .butterworth = holds{console_text(listed::bessel)},
     .list = listed::not_seen},
    {.name = "ConsoleAppendedToBessel",
     .how = {.redirections = ">>Bessel.out"},
     .not_on_windows = no_shared_redirection,
     .old_tables = true,
     .status = 1,
     .err = same_file("Bessel.out", "standard output"),
     .bessel = holds{old_table + console_text(listed::butterworth)},
     .list = listed::not_seen},
    // Opened for reading and writing, not truncated by the shell: the
    // console text overwrites the start of the old table.
    {.name = "ConsoleReadWriteOnButterworth",
     .how = {.redirections = "1<>Butterworth.out"},
     .not_on_windows = "cmd.exe has no <> redirection",
     .old_tables = true,
     .status = 1,
     .err = same_file("Butterworth.out", "standard output"),
     .butterworth = holds{console_text(listed::bessel) +
                          old_table.substr(console_text(listed::bessel).size())},
     .list = listed::not_seen},
    {.name = "MessagesOntoBessel",
     .how = {.redirections = "2>Bessel.out"},
     .not_on_windows = no_shared_redirection,
     .status = 1,
     .bessel = holds{same_file("Bessel.out", "standard error")},
     .list = listed::butterworth},
    {.name = "MessagesOntoBesselAndButterworthCannotBeCreated",
     .how = {.before = "mkdir Butterworth.out &&", .redirections = "2>Bessel.out"},
     .not_on_windows = no_shared_redirection,
     .status = 1,
     .butterworth = left_behind::not_a_table,
     .bessel = holds{cannot("create", "Butterworth.out", "Is a directory") +
                     same_file("Bessel.out", "standard error")},
     .list = listed::none},
    // Both into one file: the message goes at once, the console text at the
    // end of the run.
    {.name = "ConsoleAndMessagesOntoButterworth",
     .how = {.redirections = ">Butterworth.out 2>&1"},
     .not_on_windows = no_shared_redirection,
     .status = 1,
     .butterworth =
         holds{same_file("Butterworth.out", "standard output") + console_text(listed::bessel)},
     .list = listed::not_seen},
    {.name = "ConsoleThroughALinkOntoBessel",
     .how = {.redirections = ">console.txt"},
     .not_on_windows = no_symbolic_links,
     .links = {{"console.txt", "Bessel.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "standard output"),
     .bessel = holds{console_text(listed::butterworth)},
     .list = listed::not_seen},
    // The tables as one file: Butterworth's, opened first, is written, and
    // Bessel's cannot be created.
    {.name = "ButterworthLinksToBessel",
     .not_on_windows = no_symbolic_links,
     .links = {{"Butterworth.out", "Bessel.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    {.name = "BesselLinksToButterworth",
     .not_on_windows = no_symbolic_links,
     .links = {{"Bessel.out", "Butterworth.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    {.name = "TablesHardLinked",
     .old_tables = true,
     .links = {{.name = "Butterworth.out", .target = "Bessel.out", .hard = true}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    {.name = "BothTablesLinkedToAThirdFile",
     .not_on_windows = no_symbolic_links,
     .links = {{"Butterworth.out", "third.out"}, {"Bessel.out", "third.out"}},
     .status = 1,
     .err = same_file("Bessel.out", "Butterworth.out"),
     .bessel = left_behind::other_table,
     .list = listed::butterworth},
    // A device is no file of its own: any number of outputs share it.
    {.name = "TablesAndConsoleOnOneDevice",
     .how = {.redirections = ">/dev/null"},
     .not_on_windows = "Windows has no /dev/null",
     .links = {{"Butterworth.out", "/dev/null"}, {"Bessel.out", "/dev/null"}},
     .butterworth = left_behind::not_a_table,
     .bessel = left_behind::not_a_table,
     .list = listed::not_seen},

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
     .how = {.wrapper = strace_on("WORK/Butterworth.out") +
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
    // under the same limit, which the 249 bytes of console text fit from 4 KiB.
    [] {
      run_case c = past_a_file_size_limit("FileSizeLimitOf0KiB", 0);
      c.err += "quillmere: cannot write to standard output: File too large\n";
      c.list = listed::not_seen;
      return c;
    }(),
    past_a_file_size_limit("FileSizeLimitOf4KiB", 4096),
    past_a_file_size_limit("FileSizeLimitOf10KiB", 10240),
    past_a_file_size_limit("FileSizeLimitOf25KiB", 25600),
    // Started with SIGPIPE ignored, as service managers and nohup-like
    // launchers leave it: the limit is held all the same.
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
     .how = {.wrapper = strace_on("WORK/Butterworth.out") +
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
     .how = {.wrapper = strace_on("STDOUT") + " -e trace=write -e inject=write:error=EINTR:when=1"},
     .tools = {strace},
     .not_on_windows = no_strace,
     .status = 1,
     .err = "quillmere: cannot write to standard output: Interrupted system call\n",
     .list = listed::not_seen},

    // Two faults in one run. The write fails, and so does emptying the table:
    // both are reported, each with its own reason, and the blocks written
    // before stay.
    {.name = "ButterworthCannotBeEmptiedAfterAFailedWrite",
     .how = {.wrapper = strace_on("WORK/Butterworth.out") +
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
     .how = {.wrapper = "prlimit --fsize=10240 " + strace_on("WORK/Bessel.out") +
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
     .how = {.wrapper = strace_on("WORK/Bessel.out") +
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
    // With standard input closed too, Bessel.out would be opened as
    // descriptor 0, then 2, the place of standard error, where the message
    // about Butterworth.out goes.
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
// line with CR LF.
std::string platform_error_text(std::string text) {
  if (!shell::is_posix) {
    for (std::size_t at = text.find("Is a directory"); at != std::string::npos;
         at = text.find("Is a directory", at)) {
      text.replace(at, 14, "Permission denied");
    }
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
      text.replace(at, 1, "\r\n");
    }
  }
  return text;
}

void PrintTo(const run_case& c, std::ostream* out) { *out << c.name; }

class ProgramRun : public Program, public testing::WithParamInterface<run_case> {
 protected:
  bool mounted = false;
  void TearDown() override {
    if (mounted) {
      EXPECT_EQ(std::system(("umount '" + work.string() + "'").c_str()), 0) << "cannot unmount";
    }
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

// The options with every place-holder in them replaced by its path.
run_options with_paths(run_options how, const std::map<std::string, std::string>& paths) {
  for (std::string* text :
       {&how.before, &how.environment, &how.wrapper, &how.arguments, &how.redirections}) {
    for (const auto& [name, path] : paths) {
      for (std::size_t at = text->find(name); at != std::string::npos;
           at = text->find(name, at + path.size())) {
        text->replace(at, name.size(), path);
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

TEST_P(ProgramRun, LeavesTheTablesAsReported) {
  const run_case& c = GetParam();
  ASSERT_EQ(c.how.before.find("ln "), std::string::npos)
      << "a link made in `before` is not checked after the run: give it in `links`";
  ASSERT_TRUE(c.descriptor_limit < 0 || c.how.wrapper.empty())
      << "a descriptor limit is a wrapper of its own, and would replace the row's";
  if (!shell::is_posix && c.not_on_windows != nullptr) {
    GTEST_SKIP() << c.not_on_windows;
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
  if (c.small_disk) {
    mounted = std::system(
                  ("mount -t tmpfs -o size=32k quillmere-test '" + work.string() + "' 2>/dev/null")
                      .c_str()) == 0;
    if (!mounted) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and a mount namespace)";
    }
  }
  if (c.old_tables) {
    write_old_tables();
  }
  for (const link& l : c.links) {
    fs::remove(work / l.name);
    if (l.hard) {
      fs::create_hard_link(work / l.target, work / l.name);
    } else {
      fs::create_symlink(l.target, work / l.name);
    }
  }

  const run_result r = run(how);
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
  for (const link& l : c.links) {
    if (l.hard) {
      EXPECT_TRUE(fs::equivalent(work / l.name, work / l.target))
          << l.name << " is no longer a hard link to " << l.target;
    } else {
      EXPECT_TRUE(fs::is_symlink(work / l.name)) << l.name << " is no longer a symbolic link";
    }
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

constexpr int ended_by_sigpipe = 141;  // 128 + SIGPIPE, as the shell shows it

// What a table holds after a run, against what it held before.
enum class found { exact, empty, unchanged, other };

std::map<std::string, found> tables_found(const fs::path& folder, bool old_tables) {
  std::map<std::string, found> state;
  for (const char* name : {"Butterworth.out", "Bessel.out"}) {
    const fs::path path = folder / name;
    const std::optional<std::string> text = read_file(path);
    const bool unchanged = old_tables ? text == old_table : !fs::exists(fs::symlink_status(path));
    state[name] = text == expected_table(name) ? found::exact
                  : unchanged                  ? found::unchanged
                  : text == ""                 ? found::empty
                                               : found::other;
  }
  return state;
}

// The reason a message gives: what follows its last ": ".
std::string reason_of(const std::string& message) {
  const std::size_t colon = message.rfind(": ");
  return colon == std::string::npos ? "" : message.substr(colon + 2);
}

// How a sweep's runs start: what the folder holds, and which standard
// descriptors are closed.
struct sweep_case {
  const char* name;
  bool old_tables = false;        // both tables exist first: old_table
  const char* redirections = "";  // closing standard descriptors
  bool messages_seen = true;      // standard error is open
};

// What a run promises whatever fails (the manual page's EXIT STATUS and
// DIAGNOSTICS), as checked here: status 0 means both tables exact, the whole
// console text and no message; status 1 means each table exact, empty or,
// exactly when a message says it could not be created, as it was before the
// run (absent, if there was none), one message line for each failure, each
// giving a reason that the run met (`reasons`), and a closing list (where it
// was written) that names the exact tables no message names and no other;
// 141, the end by SIGPIPE, means both tables exact. Where standard error is
// closed no message can be seen, and only the tables are checked. Returns
// what broke the promise, or "" if nothing did.
std::string broken_promise(const run_result& r, const fs::path& folder, const sweep_case& how,
                           const std::vector<std::string>& reasons) {
  std::map<std::string, found> state = tables_found(folder, how.old_tables);
  const bool both_exact =
      state["Butterworth.out"] == found::exact && state["Bessel.out"] == found::exact;
  if (r.status == 0) {
    return both_exact && r.err.empty() && r.out == full_console ? "" : "status 0, but not all well";
  }
  if (r.status == ended_by_sigpipe) {
    return both_exact ? "" : "ended by SIGPIPE with a table not exact";
  }
  if (r.status != 1) {
    return "status " + std::to_string(r.status);
  }
  const std::string as_it_was = how.old_tables ? "the old table" : "absent";
  if (!how.messages_seen) {
    for (const auto& [name, left] : state) {
      if (left == found::other) {
        return name + " is neither exact, empty nor " + as_it_was;
      }
    }
    return "";
  }
  // One line per failure, each naming what failed, for a reason the run met.
  std::istringstream lines(r.err);
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("quillmere: cannot ")) {
      return "a message that is not one of the program's: " + line;
    }
    if (std::find(messages.begin(), messages.end(), line) != messages.end()) {
      return "a message twice: " + line;
    }
    if (std::find(reasons.begin(), reasons.end(), reason_of(line)) == reasons.end()) {
      return "a reason that nothing gave: " + line;
    }
    messages.push_back(line);
  }
  if (messages.empty()) {
    return "status 1 and no message";
  }
  const auto named = [&messages](const std::string& what) {
    return std::any_of(messages.begin(), messages.end(),
                       [&what](const std::string& m) { return m.find(what) != std::string::npos; });
  };
  for (const auto& [name, left] : state) {
    if (left == found::other) {
      return name + " is neither exact, empty nor " + as_it_was;
    }
    const bool not_created = named("cannot create " + name + ":");
    if (not_created && left != found::unchanged) {
      return name + " could not be created, yet it is not " + as_it_was;
    }
    if (!not_created && left == found::unchanged) {
      return name + " is " + as_it_was + ", and no message says it could not be created";
    }
    if (left == found::empty && !named(" " + name + ":")) {
      return name + " is empty, and no message says why";
    }
  }
  if (const std::size_t list = r.out.find(closing_list_head); list != std::string::npos) {
    for (const auto& [name, left] : state) {
      const bool listed = r.out.find("  " + name + " \r\n", list) != std::string::npos;
      if (listed != (left == found::exact && !named(" " + name + ":"))) {
        return "the closing list is wrong about " + name;
      }
    }
  }
  return "";
}

// Every system call a run makes once it has started fails in turn, once,
// with each of several reasons, injected by strace: whatever fails, the run
// keeps its promises, and a call that the program makes again when it is
// interrupted, as it does every call but closing a table and the C
// library's writes to the console, leaves the run as it was without the
// interruption. The calls are those of a clean run from the first the
// program itself makes (setting SIGPIPE aside), but the exit, which never
// returns, and the allocator's memory mappings, which a sanitizer's runtime
// makes for itself and dies without. The sweep is made from an empty folder,
// over old tables, which a table that cannot be created must leave as they
// were, and with standard descriptors closed, where the program holds them
// with stand-ins while it opens a table.
class SystemCallSweep : public Program, public testing::WithParamInterface<sweep_case> {
 protected:
  // The folder as the sweep's runs start.
  void start_afresh(const sweep_case& how) {
    for (const auto& entry : fs::directory_iterator(work)) {
      fs::remove_all(entry.path());
    }
    if (how.old_tables) {
      write_old_tables();
    }
  }
};

void PrintTo(const sweep_case& c, std::ostream* out) { *out << c.name; }

const sweep_case sweep_cases[] = {
    {.name = "FromAnEmptyFolder"},
    {.name = "OverOldTables", .old_tables = true},
    // The stand-ins are duplicates of standard error.
    {.name = "WithInputAndOutputClosed", .old_tables = true, .redirections = "<&- >&-"},
    // The stand-ins are a pipe and a duplicate of one of its ends.
    {.name = "WithAllThreeClosed",
     .old_tables = true,
     .redirections = "<&- >&- 2>&-",
     .messages_seen = false},
};

TEST_P(SystemCallSweep, EachSystemCallFailingOnceKeepsThePromises) {
  const sweep_case& how = GetParam();
  if (!shell::has_command("strace")) {
    GTEST_SKIP() << (shell::is_posix ? "strace is not installed: it injects the failures"
                                     : "strace injects the failures, and traces Linux only");
  }
  if (!emulator.empty()) {
    GTEST_SKIP() << "under an emulator strace sees the emulator's calls, not the program's";
  }
  const fs::path trace = scratch.path() / "trace";
  start_afresh(how);
  const run_result clean = run({.environment = no_leak_check_under_a_tracer,
                                .wrapper = "strace -qq -e signal=none -o " + shell::quote(trace),
                                .redirections = how.redirections});
  // The clean run's own failures: none, or the console's where it is closed.
  std::vector<std::string> clean_reasons;
  std::istringstream clean_lines(clean.err);
  for (std::string line; std::getline(clean_lines, line);) {
    clean_reasons.push_back(reason_of(line));
  }
  ASSERT_EQ(broken_promise(clean, work, how, clean_reasons), "");
  const std::map<std::string, found> clean_tables = tables_found(work, how.old_tables);
  ASSERT_EQ(clean_tables, (std::map<std::string, found>{{"Bessel.out", found::exact},
                                                        {"Butterworth.out", found::exact}}));

  struct system_call {
    std::string name;
    int occurrence;   // strace counts each call's own occurrences, from 1
    bool made_again;  // when interrupted
    bool message;     // a write to standard error: when it fails, no message is seen
  };
  std::vector<system_call> calls;
  std::map<std::string, int> seen;
  bool started = false;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.starts_with("+++") || line.starts_with("---")) {
      continue;
    }
    const std::string name = line.substr(0, paren);
    const int occurrence = ++seen[name];
    started = started || line.starts_with("rt_sigaction(SIGPIPE");
    const bool memory = name == "mmap" || name == "munmap" || name == "brk" || name == "mprotect" ||
                        name == "madvise";
    const bool message = line.starts_with("write(2,");
    const bool console_write = line.starts_with("write(1,") || message;
    if (started && !memory && name != "exit_group" && name != "exit") {
      calls.push_back({name, occurrence, name != "close" && !console_write, message});
    }
  }
  ASSERT_TRUE(started) << "the program's first call, SIGPIPE's action, is not in the trace";

  const std::map<std::string, int> errors{{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EINTR", EINTR},
                                          {"EFBIG", EFBIG}, {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}};
  int runs = 0;
  std::map<int, int> statuses;
  for (const system_call& call : calls) {
    for (const auto& [reason, error] : errors) {
      const std::string injection =
          call.name + ":error=" + reason + ":when=" + std::to_string(call.occurrence);
      start_afresh(how);
      const run_result r =
          run({.environment = no_leak_check_under_a_tracer,
               .wrapper = "strace -qq -o /dev/null -e signal=none -e trace=" + call.name +
                          " -e inject=" + injection,
               .redirections = how.redirections});
      ++runs;
      ++statuses[r.status];
      std::string broken;
      if (error == EINTR && call.made_again) {
        if (r.status != clean.status || r.out != clean.out || r.err != clean.err ||
            tables_found(work, how.old_tables) != clean_tables) {
          broken = "an interrupted call that is made again changed the run";
        }
      } else {
        std::vector<std::string> reasons = clean_reasons;
        reasons.emplace_back(std::strerror(error));
        sweep_case seen_as = how;
        seen_as.messages_seen = how.messages_seen && !call.message;
        broken = broken_promise(r, work, seen_as, reasons);
      }
      if (!broken.empty()) {
        ADD_FAILURE() << "inject=" << injection << ": " << broken << "\nstatus " << r.status
                      << ", messages:\n"
                      << r.err;
      }
    }
  }
  std::printf("%d runs, %zu calls failed in turn; statuses:", runs, calls.size());
  for (const auto& [status, count] : statuses) {
    std::printf(" %d (%d runs)", status, count);
  }
  std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Program, SystemCallSweep, testing::ValuesIn(sweep_cases),
                         [](const testing::TestParamInfo<sweep_case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
