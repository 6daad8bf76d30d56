// The built program, end to end: each run happens in a fresh temporary
// folder and its console text, error text, exit status and both tables are
// compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

extern char** environ;  // NOLINT: the environment, handed on to the program
#endif

#include "response_file.hpp"
#include "shell.hpp"
#include "sweep.hpp"
#include "temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path program = QUILLMERE_PROGRAM;
const fs::path test_data = QUILLMERE_TEST_DATA;
// The program as a command: under the emulator that runs this test, if any
// (qemu-user for a cross-compiled Linux target).
const std::string program_command = std::string(QUILLMERE_EMULATOR) +
                                    (std::string(QUILLMERE_EMULATOR).empty() ? "" : " ") +
                                    shell::quote(program);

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

struct run_result {
  int status;
  std::string out;
  std::string err;
};

class Program : public testing::Test {
 protected:
  temporary_folder scratch;
  fs::path work = scratch.path() / "work";  // the program's working folder

  void SetUp() override { fs::create_directory(work); }

  // Runs the program from `work` through the platform's shell. `before`
  // runs first in that folder; `redirections` replace or add to the capture
  // of stdout and stderr (a later redirection of the same descriptor wins);
  // `wrapper` is a command the program runs under. With `errors_on_a_pipe`
  // (POSIX only), standard error reaches its file through a pipe, which no
  // file-size limit of the program's applies to.
  run_result run(const std::string& before = "", const std::string& redirections = "",
                 const std::string& arguments = "", const std::string& wrapper = "",
                 bool errors_on_a_pipe = false) {
    const fs::path out = scratch.path() / "stdout";
    const fs::path err = scratch.path() / "stderr";
    const std::string program_line = wrapper + " " + program_command + " " + arguments;
    if (errors_on_a_pipe) {
      // 2>&1 first: standard error to the pipe, then standard output to its file.
      const fs::path status = scratch.path() / "status";
      shell::run(shell::in_folder(work) + "{ " + before + " " + program_line + " 2>&1 >" +
                 shell::quote(out) + " " + redirections + "; echo $? >" + shell::quote(status) +
                 "; } | cat >" + shell::quote(err));
      return {std::stoi(read_file(status)), read_file(out), read_file(err)};
    }
    const std::string command = shell::in_folder(work) + before +
                                (shell::is_posix ? " exec " : " ") + program_line + " >" +
                                shell::quote(out) + " 2>" + shell::quote(err) + " " + redirections;
    const int status = shell::run(command);
    return {status, read_file(out), read_file(err)};
  }

  std::string table(const char* name) const { return read_file(work / name); }
};

const std::string& expected(const char* name) {
  static const std::string butterworth = read_file(test_data / "Butterworth.out");
  static const std::string bessel = read_file(test_data / "Bessel.out");
  return std::string(name) == "Butterworth.out" ? butterworth : bessel;
}

// The tables reach the system only in whole blocks during the sweep, then
// each remainder at the end, Butterworth's first; neither table is flushed or
// closed before that.
TEST_F(Program, TablesAreWrittenInBlocksAndFinishedButterworthFirst) {
  if (!shell::has_command("strace")) {
    GTEST_SKIP() << (shell::is_posix ? "strace is not installed"
                                     : "strace traces Linux system calls only");
  }
  const fs::path trace = scratch.path() / "trace";
  const run_result r =
      run("ASAN_OPTIONS=detect_leaks=0", "", "",  // LeakSanitizer cannot run under a tracer
          "strace -qq -e trace=openat,write,close -e signal=none -o " + shell::quote(trace));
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
  const char* buffering;  // stdbuf's option for standard output; nullptr: as it is
  bool sigpipe_ignored;   // by the parent, and so inherited
  bool bessel_blocked;    // a folder stands where Bessel.out should be created
};

const closed_console_case closed_console_cases[] = {
    {"FullyBuffered", nullptr, false, false},
    {"LineBuffered", "-oL", false, false},
    {"Unbuffered", "-o0", false, false},
    {"FullyBufferedWithSigpipeIgnored", nullptr, true, false},
    {"LineBufferedWithSigpipeIgnored", "-oL", true, false},
    {"FullyBufferedAndBesselCannotBeCreated", nullptr, false, true},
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
  EXPECT_EQ(table("Butterworth.out"), expected("Butterworth.out"));
  if (c.bessel_blocked) {
    EXPECT_TRUE(fs::is_directory(work / "Bessel.out"));
  } else {
    EXPECT_EQ(table("Bessel.out"), expected("Bessel.out"));
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Console, ClosedConsole, testing::ValuesIn(closed_console_cases),
                         [](const testing::TestParamInfo<closed_console_case>& param) {
                           return std::string(param.param.name);
                         });

// What a run leaves in a table's place.
enum class left_behind {
  complete,     // the table, byte for byte
  empty,        // a file of zero length: never a fragment
  unfinished,   // the whole blocks written before a failure, when the table
                // could not be emptied after it (and the report says so)
  not_a_table,  // a folder or a device stood there; not read
  nothing,      // no file at all
};

// What the closing list names.
enum class listed { both, butterworth, bessel, none, not_seen /* stdout is not captured */ };

// How a run is set up, beyond shell commands and redirections.
enum class setup {
  shell,            // `before` and `redirections` alone
  environment,      // `before` holds NAME=value pairs, set in the platform's own syntax
  longer_tables,    // both tables exist first, longer than a run writes them
  strace,           // `wrapper` runs the program under strace, which injects the fault
  small_disk,       // the working folder is a 32 KiB tmpfs: room for one table, not two
  few_descriptors,  // `wrapper` (prlimit) leaves the program one descriptor above 2
  file_size_limit,  // `wrapper` (prlimit) limits the size of every file the program
                    // writes; standard error goes through a pipe, where no limit applies
};

// One run of the program, in a fresh folder, and what it must leave: its
// status, its exact error text, each table and the closing list.
struct run_case {
  const char* name;
  setup how;
  const char* before;        // shell commands run in the working folder first
  const char* redirections;  // added after the capture of stdout and stderr
  const char* wrapper;       // the program runs under it; WORK stands for the folder
  int status;
  const char* err;  // exact error text
  left_behind butterworth;
  left_behind bessel;
  listed list;
  const char* not_on_windows = nullptr;  // why cmd.exe cannot make this fault
  const char* arguments = "";            // given to the program
};

constexpr const char* no_dev_full = "Windows has no /dev/full";
constexpr const char* no_closing = "cmd.exe cannot start a program with a descriptor closed";

// strace, tracing only the calls on one path (-P): an open by the name the
// program gives it, a write, truncation or close on a table's descriptor by
// its absolute path. LeakSanitizer cannot run under a tracer.
#define QUILLMERE_STRACE(path) "env ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -P " path
// The n-th `call` on a table fails with EIO.
#define QUILLMERE_INJECT(table, call, n) \
  QUILLMERE_STRACE("WORK/" table) " -e trace=" call " -e inject=" call ":error=EIO:when=" n

// Both tables past a file-size limit.
#define QUILLMERE_TOO_LARGE                                   \
  "quillmere: cannot write Butterworth.out: File too large\n" \
  "quillmere: cannot write Bessel.out: File too large\n"

const run_case run_cases[] = {
    // Runs that succeed: the same bytes whatever the program is given, and
    // over older tables of another length.
    {"Plain", setup::shell, "", "", "", 0, "", left_behind::complete, left_behind::complete,
     listed::both},
    {"ArgumentsEnvironmentAndLocaleChangeNothing", setup::environment,
     "LC_ALL=de_DE.UTF-8 LANG=fr_FR.UTF-8 LC_NUMERIC=de_DE POSIXLY_CORRECT=1", "", "", 0, "",
     left_behind::complete, left_behind::complete, listed::both, nullptr, "--help -o other.out 3"},
    {"LongerTablesAreTruncated", setup::longer_tables, "", "", "", 0, "", left_behind::complete,
     left_behind::complete, listed::both},
    // Failures.
    {"FolderForButterworth", setup::shell, "mkdir Butterworth.out &&", "", "", 1,
     "quillmere: cannot create Butterworth.out: Is a directory\n", left_behind::not_a_table,
     left_behind::complete, listed::bessel},
    {"FolderForBessel", setup::shell, "mkdir Bessel.out &&", "", "", 1,
     "quillmere: cannot create Bessel.out: Is a directory\n", left_behind::complete,
     left_behind::not_a_table, listed::butterworth},
    {"FoldersForBoth", setup::shell, "mkdir Butterworth.out Bessel.out &&", "", "", 1,
     "quillmere: cannot create Butterworth.out: Is a directory\n"
     "quillmere: cannot create Bessel.out: Is a directory\n",
     left_behind::not_a_table, left_behind::not_a_table, listed::none},
    {"WorkingFolderRemoved", setup::shell, "mkdir gone && cd gone && rmdir ../gone &&", "", "", 1,
     "quillmere: cannot create Butterworth.out: No such file or directory\n"
     "quillmere: cannot create Bessel.out: No such file or directory\n",
     left_behind::nothing, left_behind::nothing, listed::none,
     "Windows cannot remove the folder a process works in"},
    {"ButterworthOnFullDisk", setup::shell, "ln -s /dev/full Butterworth.out &&", "", "", 1,
     "quillmere: cannot write Butterworth.out: No space left on device\n", left_behind::not_a_table,
     left_behind::complete, listed::bessel, no_dev_full},
    {"BesselOnFullDisk", setup::shell, "ln -s /dev/full Bessel.out &&", "", "", 1,
     "quillmere: cannot write Bessel.out: No space left on device\n", left_behind::complete,
     left_behind::not_a_table, listed::butterworth, no_dev_full},
    {"BothOnFullDisk", setup::shell,
     "ln -s /dev/full Butterworth.out && ln -s /dev/full Bessel.out &&", "", "", 1,
     "quillmere: cannot write Butterworth.out: No space left on device\n"
     "quillmere: cannot write Bessel.out: No space left on device\n",
     left_behind::not_a_table, left_behind::not_a_table, listed::none, no_dev_full},
    // Block 3 of 7 fails: the two blocks already written are taken back.
    {"ButterworthFailsAtAMiddleBlock", setup::strace, "", "",
     QUILLMERE_INJECT("Butterworth.out", "write", "3"), 1,
     "quillmere: cannot write Butterworth.out: Input/output error\n", left_behind::empty,
     left_behind::complete, listed::bessel},
    {"BesselFailsAtAMiddleBlock", setup::strace, "", "",
     QUILLMERE_INJECT("Bessel.out", "write", "4"), 1,
     "quillmere: cannot write Bessel.out: Input/output error\n", left_behind::complete,
     left_behind::empty, listed::butterworth},
    // Emptied through its descriptor: a table that is a link stays a link.
    {"LinkedButterworthFailsAtItsLastWrite", setup::strace,
     "touch elsewhere.out && ln -s elsewhere.out Butterworth.out &&", "",
     QUILLMERE_INJECT("elsewhere.out", "write", "7"), 1,
     "quillmere: cannot write Butterworth.out: Input/output error\n", left_behind::empty,
     left_behind::complete, listed::bessel},
    // Every byte was written, but the system could not confirm it.
    {"BesselCloseFails", setup::strace, "", "", QUILLMERE_INJECT("Bessel.out", "close", "1"), 1,
     "quillmere: cannot write Bessel.out: Input/output error\n", left_behind::complete,
     left_behind::complete, listed::butterworth},
    // An interrupted call is no failure: it is made again.
    {"InterruptedOpenIsRetried", setup::strace, "", "",
     QUILLMERE_STRACE("Butterworth.out") " -e trace=openat -e inject=openat:error=EINTR:when=1", 0,
     "", left_behind::complete, left_behind::complete, listed::both},
    {"InterruptedWritesAreRetried", setup::strace, "", "",
     QUILLMERE_STRACE("WORK/Bessel.out") " -e trace=write -e inject=write:error=EINTR:when=3..5", 0,
     "", left_behind::complete, left_behind::complete, listed::both},
    // Two faults in one run. The write fails, and so does emptying the table:
    // both are reported, each with its own reason, and the blocks written
    // before stay.
    {"ButterworthCannotBeEmptiedAfterAFailedWrite", setup::strace, "", "",
     QUILLMERE_STRACE("WORK/Butterworth.out") " -e trace=write,ftruncate"
                                              " -e inject=write:error=EIO:when=3"
                                              " -e inject=ftruncate:error=EPERM",
     1,
     "quillmere: cannot write Butterworth.out: Input/output error\n"
     "quillmere: cannot empty the incomplete Butterworth.out: Operation not permitted\n",
     left_behind::unfinished, left_behind::complete, listed::bessel},
    // The write fails, then the close: the first failure is the one reported.
    {"BesselCloseFailsAfterAFailedWrite", setup::strace, "", "",
     QUILLMERE_STRACE("WORK/Bessel.out") " -e trace=write,close"
                                         " -e inject=write:error=EIO:when=2"
                                         " -e inject=close:error=ENOSPC",
     1, "quillmere: cannot write Bessel.out: Input/output error\n", left_behind::complete,
     left_behind::empty, listed::butterworth},
    // Butterworth runs out of room at its fifth block and gives its four back.
    {"RoomForOneTable", setup::small_disk, "", "", "", 1,
     "quillmere: cannot write Butterworth.out: No space left on device\n", left_behind::empty,
     left_behind::complete, listed::bessel},
    {"ConsoleOnFullDisk", setup::shell, "", ">/dev/full", "", 1,
     "quillmere: cannot write to standard output: No space left on device\n", left_behind::complete,
     left_behind::complete, listed::not_seen, no_dev_full},
    {"ConsoleClosed", setup::shell, "", ">&-", "", 1,
     "quillmere: cannot write to standard output: Bad file descriptor\n", left_behind::complete,
     left_behind::complete, listed::not_seen, no_closing},
    {"InputClosed", setup::shell, "", "<&-", "", 0, "", left_behind::complete,
     left_behind::complete, listed::both, no_closing},
    {"ErrorsClosed", setup::shell, "", "2>&-", "", 0, "", left_behind::complete,
     left_behind::complete, listed::both, no_closing},
    // Bessel.out takes descriptor 2 when Butterworth.out cannot be created...
    {"ErrorsClosedAndButterworthCannotBeCreated", setup::shell, "mkdir Butterworth.out &&", "2>&-",
     "", 1, "", left_behind::not_a_table, left_behind::complete, listed::bessel, no_closing},
    // ... and Butterworth.out takes it otherwise: the message about Bessel.out
    // must not land in it.
    {"ErrorsClosedAndBesselCannotBeCreated", setup::shell, "mkdir Bessel.out &&", "2>&-", "", 1, "",
     left_behind::complete, left_behind::not_a_table, listed::butterworth, no_closing},
    // With standard input closed too, Bessel.out is opened as descriptor 0,
    // and only a move above 2 keeps it from taking the place of standard
    // error, where the message about Butterworth.out goes.
    {"InputAndErrorsClosedAndButterworthCannotBeCreated", setup::shell, "mkdir Butterworth.out &&",
     "<&- 2>&-", "", 1, "", left_behind::not_a_table, left_behind::complete, listed::bessel,
     no_closing},
    {"AllThreeClosed", setup::shell, "", "<&- >&- 2>&-", "", 1, "", left_behind::complete,
     left_behind::complete, listed::not_seen, no_closing},
    // With standard input closed, Butterworth.out opens as descriptor 0 and
    // moves to the one free descriptor above 2 that the limit leaves;
    // Bessel.out then opens as descriptor 0 too, and has nowhere to move.
    {"NoDescriptorLeftForBessel", setup::few_descriptors, "", "<&-", "prlimit --nofile=", 1,
     "quillmere: cannot create Bessel.out: Too many open files\n", left_behind::complete,
     left_behind::empty, listed::butterworth, no_closing},
    // A write that takes nothing of a non-empty block makes no progress: made
    // again, it could hold the run for ever, so it fails like a device error.
    {"ButterworthWriteTakesNothing", setup::strace, "", "",
     QUILLMERE_STRACE("WORK/Butterworth.out") " -e trace=write -e inject=write:retval=0:when=3", 1,
     "quillmere: cannot write Butterworth.out: Input/output error\n", left_behind::empty,
     left_behind::complete, listed::bessel},
    // An interrupted close is reported, not made again: on Linux the
    // descriptor is released all the same, and another file may have taken it.
    {"InterruptedCloseIsReported", setup::strace, "", "",
     QUILLMERE_STRACE("WORK/Bessel.out") " -e trace=close -e inject=close:error=EINTR:when=1", 1,
     "quillmere: cannot write Bessel.out: Interrupted system call\n", left_behind::complete,
     left_behind::complete, listed::butterworth},
    // A file-size limit is a failure to write like a full disk. The system
    // takes what fits of a block (2,048 bytes of the third at 10 KiB) and
    // refuses the rest, and the table is emptied. Standard output is a file
    // under the same limit, which the 249 bytes of console text fit from 4 KiB.
    {"FileSizeLimitOf0KiB", setup::file_size_limit, "", "", "prlimit --fsize=0", 1,
     QUILLMERE_TOO_LARGE "quillmere: cannot write to standard output: File too large\n",
     left_behind::empty, left_behind::empty, listed::not_seen},
    {"FileSizeLimitOf4KiB", setup::file_size_limit, "", "", "prlimit --fsize=4096", 1,
     QUILLMERE_TOO_LARGE, left_behind::empty, left_behind::empty, listed::none},
    {"FileSizeLimitOf10KiB", setup::file_size_limit, "", "", "prlimit --fsize=10240", 1,
     QUILLMERE_TOO_LARGE, left_behind::empty, left_behind::empty, listed::none},
    {"FileSizeLimitOf25KiB", setup::file_size_limit, "", "", "prlimit --fsize=25600", 1,
     QUILLMERE_TOO_LARGE, left_behind::empty, left_behind::empty, listed::none},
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

// The names that `before` makes symbolic links ("ln -s TARGET NAME").
std::vector<std::string> links_made(const std::string& before) {
  std::vector<std::string> names;
  for (std::size_t at = before.find("ln -s "); at != std::string::npos;
       at = before.find("ln -s ", at + 1)) {
    const std::size_t target_end = before.find(' ', at + 6);
    const std::size_t name_end = before.find(' ', target_end + 1);
    names.push_back(before.substr(target_end + 1, name_end - target_end - 1));
  }
  return names;
}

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

// NAME=value pairs as the platform's shell sets them for the program.
std::string environment_settings(const std::string& pairs) {
  if (shell::is_posix) {
    return pairs;  // sh: before "exec", they go to the program only
  }
  std::string settings;
  std::istringstream in(pairs);
  for (std::string pair; in >> pair;) {
    settings += "set \"" + pair + "\" && ";
  }
  return settings;
}

TEST_P(ProgramRun, LeavesTheTablesAsReported) {
  const run_case& c = GetParam();
  if (!shell::is_posix && c.not_on_windows != nullptr) {
    GTEST_SKIP() << c.not_on_windows;
  }
  if (c.how == setup::strace && !shell::has_command("strace")) {
    GTEST_SKIP() << (shell::is_posix ? "strace is not installed: it injects this fault"
                                     : "strace injects this fault, and traces Linux only");
  }
  if (c.how == setup::small_disk && !shell::is_posix) {
    GTEST_SKIP() << "a small tmpfs is Linux's";
  }
  if (c.how == setup::small_disk) {
    mounted = std::system(
                  ("mount -t tmpfs -o size=32k quillmere-test '" + work.string() + "' 2>/dev/null")
                      .c_str()) == 0;
    if (!mounted) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and a mount namespace)";
    }
  }
  if (c.how == setup::few_descriptors && !std::string(QUILLMERE_EMULATOR).empty()) {
    GTEST_SKIP() << "the emulator needs descriptors of its own";
  }
  if ((c.how == setup::few_descriptors || c.how == setup::file_size_limit) &&
      !shell::has_command("prlimit")) {
    GTEST_SKIP() << (shell::is_posix ? "prlimit is not installed (Debian package util-linux)"
                                     : "Windows has no such limits");
  }
  if (c.how == setup::longer_tables) {
    for (const char* name : {"Butterworth.out", "Bessel.out"}) {
      std::ofstream(work / name) << std::string(100'000, '#');
    }
  }
  std::string wrapper = c.wrapper;
  if (const std::size_t at = wrapper.find("WORK"); at != std::string::npos) {
    wrapper.replace(at, 4, work.string());
  }
  if (c.how == setup::few_descriptors) {
    wrapper += std::to_string(lowest_descriptor_free_in_a_child() + 1);
  }
  const std::string before =
      c.how == setup::environment ? environment_settings(c.before) : std::string(c.before);
  const run_result r =
      run(before, c.redirections, c.arguments, wrapper, c.how == setup::file_size_limit);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, platform_error_text(c.err));
  if (c.list != listed::not_seen) {
    const std::string list = c.list == listed::both          ? butterworth_line + bessel_line
                             : c.list == listed::butterworth ? butterworth_line
                             : c.list == listed::bessel      ? bessel_line
                                                             : "";
    EXPECT_EQ(r.out, banner + closing_list_head + list);
  }
  // Each table is whole and exact, or empty: never a fragment, and nothing
  // meant for the console or for standard error landed in it.
  for (const auto& [name, left] :
       {std::pair{"Butterworth.out", c.butterworth}, std::pair{"Bessel.out", c.bessel}}) {
    SCOPED_TRACE(name);
    const fs::path path = work / name;
    switch (left) {
      case left_behind::complete:
        EXPECT_EQ(table(name), expected(name));
        break;
      case left_behind::empty:
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(table(name), "");
        break;
      case left_behind::unfinished: {
        const std::string text = table(name);
        EXPECT_GT(text.size(), 0u);
        EXPECT_LT(text.size(), expected(name).size());
        EXPECT_EQ(text.size() % quillmere::response_buffer_size, 0u) << "whole blocks";
        EXPECT_EQ(text, expected(name).substr(0, text.size()));
        break;
      }
      case left_behind::not_a_table:
        EXPECT_FALSE(fs::is_regular_file(path));
        break;
      case left_behind::nothing:
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        break;
    }
  }
  for (const std::string& name : links_made(c.before)) {
    EXPECT_TRUE(fs::is_symlink(work / name)) << name << " is still a symbolic link";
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

constexpr int ended_by_sigpipe = 141;  // 128 + SIGPIPE, as the shell shows it

// What a run promises, whatever fails: status 0 means both tables exact, the
// whole console text and no message; status 1 means each table exact, empty
// or, when a message says it could not be created, absent, one message line
// for each failure, and a closing list (where it was written) that names the
// exact tables no message names and no other; 141, the end by SIGPIPE, means
// both tables exact. Returns what broke the promise, or "" if nothing did.
std::string broken_promise(const run_result& r, const fs::path& folder) {
  std::map<std::string, std::string> state;  // table -> exact, empty, absent
  for (const char* name : {"Butterworth.out", "Bessel.out"}) {
    const fs::path path = folder / name;
    const std::string text = read_file(path);
    state[name] = text == expected(name)                      ? "exact"
                  : !fs::exists(fs::symlink_status(path))     ? "absent"
                  : fs::is_regular_file(path) && text.empty() ? "empty"
                                                              : "a fragment";
  }
  const bool both_exact = state["Butterworth.out"] == "exact" && state["Bessel.out"] == "exact";
  if (r.status == 0) {
    return both_exact && r.err.empty() && r.out == full_console ? "" : "status 0, but not all well";
  }
  if (r.status == ended_by_sigpipe) {
    return both_exact ? "" : "ended by SIGPIPE with a table not exact";
  }
  if (r.status != 1) {
    return "status " + std::to_string(r.status);
  }
  // One line per failure, each naming what failed.
  std::istringstream lines(r.err);
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("quillmere: cannot ")) {
      return "a message that is not one of the program's: " + line;
    }
    if (std::find(messages.begin(), messages.end(), line) != messages.end()) {
      return "a message twice: " + line;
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
    if (left == "a fragment") {
      return name + " is a fragment";
    }
    if ((left == "absent" && !named("cannot create " + name + ":")) ||
        (left == "empty" && !named(" " + name + ":"))) {
      return name + " is " + left + ", and no message says why";
    }
  }
  if (const std::size_t list = r.out.find(closing_list_head); list != std::string::npos) {
    for (const auto& [name, left] : state) {
      const bool listed = r.out.find("  " + name + " \r\n", list) != std::string::npos;
      if (listed != (left == "exact" && !named(" " + name + ":"))) {
        return "the closing list is wrong about " + name;
      }
    }
  }
  return "";
}

// Every system call a run makes once it has started fails in turn, once,
// with each of several reasons, injected by strace: whatever fails, the run
// keeps its promises. The calls are those of a clean run from the first the
// program itself makes (setting SIGPIPE aside), but the exit, which never
// returns, and the allocator's memory mappings, which a sanitizer's runtime
// makes for itself and dies without.
TEST_F(Program, EachSystemCallFailingOnceKeepsThePromises) {
  if (!shell::has_command("strace")) {
    GTEST_SKIP() << (shell::is_posix ? "strace is not installed: it injects the failures"
                                     : "strace injects the failures, and traces Linux only");
  }
  if (!std::string(QUILLMERE_EMULATOR).empty()) {
    GTEST_SKIP() << "under an emulator strace sees the emulator's calls, not the program's";
  }
  const fs::path trace = scratch.path() / "trace";
  const std::string tracer = "strace -qq -e signal=none -o ";
  // LeakSanitizer cannot run under a tracer.
  ASSERT_EQ(run("ASAN_OPTIONS=detect_leaks=0", "", "", tracer + shell::quote(trace)).status, 0);

  struct system_call {
    std::string name;
    int occurrence;  // strace counts each call's own occurrences, from 1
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
    if (started && !memory && name != "exit_group" && name != "exit") {
      calls.push_back({name, occurrence});
    }
  }
  ASSERT_TRUE(started) << "the program's first call, SIGPIPE's action, is not in the trace";

  int runs = 0;
  std::map<int, int> statuses;
  for (const system_call& call : calls) {
    for (const char* reason : {"EIO", "ENOSPC", "EINTR", "EFBIG", "EAGAIN", "ENOMEM"}) {
      const std::string injection =
          call.name + ":error=" + reason + ":when=" + std::to_string(call.occurrence);
      for (const auto& entry : fs::directory_iterator(work)) {
        fs::remove_all(entry.path());
      }
      const run_result r = run("ASAN_OPTIONS=detect_leaks=0", "", "",
                               "strace -qq -o /dev/null -e signal=none -e trace=" + call.name +
                                   " -e inject=" + injection);
      ++runs;
      ++statuses[r.status];
      if (const std::string broken = broken_promise(r, work); !broken.empty()) {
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

INSTANTIATE_TEST_SUITE_P(Runs, ProgramRun, testing::ValuesIn(run_cases),
                         [](const testing::TestParamInfo<run_case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
