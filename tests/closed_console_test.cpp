// End-to-end runs whose console is a pipe with no reader.
#include <gtest/gtest.h>

#include <array>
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

#include "expected_tables.hpp"
#include "program_runs.hpp"

namespace {

using namespace program_runs;
using reference::expected_table;

// A console pipe whose reader has gone before the program starts. However
// standard output is buffered, no table may be lost to it: a line-buffered or
// unbuffered console (a terminal, stdbuf) has the banner written at once,
// and that write fails first. The run ends by SIGPIPE after both tables are
// finished and complete; where whoever started it ignores or blocks SIGPIPE,
// or where a table failed too, the broken pipe is reported and the status
// is 1 (the manual page's EXIT STATUS).
struct closed_console_case {
  const char* name;
  const char* buffering = nullptr;  // stdbuf's option for standard output; nullptr: as it is
  bool sigpipe_ignored = false;     // by the parent, and so inherited
  bool sigpipe_blocked = false;     // by the parent, and so inherited: raised, it stays pending
  bool bessel_blocked = false;      // a directory stands where Bessel.out should be created
};

const closed_console_case closed_console_cases[] = {
    {.name = "FullyBuffered"},
    {.name = "LineBuffered", .buffering = "-oL"},
    {.name = "Unbuffered", .buffering = "-o0"},
    {.name = "FullyBufferedWithSigpipeIgnored", .sigpipe_ignored = true},
    {.name = "LineBufferedWithSigpipeIgnored", .buffering = "-oL", .sigpipe_ignored = true},
    {.name = "FullyBufferedWithSigpipeBlocked", .sigpipe_blocked = true},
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
  // The program starts in its directory through sh, which keeps the signal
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
  // SIGPIPE at its default action, or ignored or blocked as a parent can
  // leave it: both are inherited by the program that is started.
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
    sigset_t mask;
    sigemptyset(&mask);
    if (c.sigpipe_blocked) {
      sigaddset(&mask, SIGPIPE);
    }
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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

  if (c.sigpipe_ignored || c.sigpipe_blocked || c.bessel_blocked) {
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

}  // namespace
