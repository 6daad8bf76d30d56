// Runs of the built program for the end-to-end tests: each in a fresh
// temporary directory, with its console text, error text and exit status
// captured; the console text a run prints; and the faults strace injects.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "shell.hpp"
#include "temporary_directory.hpp"

namespace program_runs {

namespace fs = std::filesystem;

inline const fs::path program = QUILLMERE_PROGRAM;
// The emulator that runs this test, if any, and the program with it
// (qemu-user for a cross-compiled Linux target).
inline const std::string emulator = QUILLMERE_EMULATOR;

inline const std::string banner =
    "\r\n  Quillmere  \r\n"
    "\r\n  ver 1.2  June 14, 2007 "
    "\r\n  by the Quillmere authors   Email: quillmere@example.org \r\n\r\n"
    "\r\n  Transfer functions magnitude for lowpass "
    "\r\n  Butterworth and Bessel filters. \r\n";
inline const std::string closing_list_head = "\r\n\r\n Output Files: \r\n\r\n";
inline const std::string butterworth_line = "  Butterworth.out \r\n";
inline const std::string bessel_line = "  Bessel.out \r\n";
inline const std::string full_console = banner + closing_list_head + butterworth_line + bessel_line;

// What the closing list names.
// not_seen: the closing list is not checked, as standard output goes elsewhere
// or its text is cut.
enum class listed { both, butterworth, bessel, none, not_seen };

// The console text of a whole run whose closing list names `list`.
inline std::string console_text(listed list) {
  return banner + closing_list_head +
         (list == listed::both          ? butterworth_line + bessel_line
          : list == listed::butterworth ? butterworth_line
          : list == listed::bessel      ? bessel_line
                                        : "");
}

// LeakSanitizer cannot run under a tracer such as strace.
inline const std::string no_leak_check_under_a_tracer = "ASAN_OPTIONS=detect_leaks=0";

// A system call that strace makes fail: inject=CALL:FAULT:when=WHEN.
struct injection {
  std::string call;                 // as strace names it, or a class of calls: "%fstat"
  std::string when = "1";           // which of those calls, counted from 1: "3", "3..5"
  std::string fault = "error=EIO";  // or "retval=0": a call that does nothing
};

// The command that runs the program under strace, which writes its trace to
// `output` and injects each fault. With a `path`, strace sees only the calls
// on it (-P): a call by name by the name the program gives it, a call on a
// descriptor by the absolute path of its file. Signals are left out of the
// trace.
inline std::string under_strace(const std::string& output,
                                const std::vector<injection>& injections = {},
                                const std::string& path = "") {
  std::string command = "env " + no_leak_check_under_a_tracer + " strace -qq -e signal=none -o " +
                        output + (path.empty() ? "" : " -P " + shell::quote_posix(path));
  std::string calls;
  for (const injection& i : injections) {
    calls += (calls.empty() ? "" : ",") + i.call;
  }
  if (!calls.empty()) {
    command += " -e trace=" + calls;
  }
  for (const injection& i : injections) {
    command += " -e inject=" + i.call + ":" + i.fault + ":when=" + i.when;
  }
  return command;
}

// Tables left by an earlier run of something else, longer than a run writes
// them: a run truncates and writes them whole, or leaves them exactly as they were.
inline const std::string old_table(100'000, '#');

// A link that a test makes in the working directory before a run, after the
// old files (a link replaces the old file of its name): the run writes
// through a link, and never replaces one.
struct directory_link {
  std::string name;
  std::string target;  // a symbolic link's text, or the file a hard link shares
  bool hard = false;
};

// How the program is started, beyond running in the working directory with
// its standard output and error captured.
struct run_options {
  std::string before{};        // shell commands run in the working directory first, ending in "&&"
  std::string environment{};   // NAME=value pairs, set for the program alone
  std::string wrapper{};       // a command the program runs under
  std::string arguments{};     // given to the program
  std::string redirections{};  // after the capture: a later one of the same descriptor wins
  // POSIX only: standard error reaches its file through a pipe, to which no
  // file-size limit of the program's applies.
  bool errors_on_a_pipe = false;
  // The run needs a POSIX shell, for its redirections (>>, 1<>, 2>&1 and
  // the like) or its links. On Windows only wine offers one, and the program
  // is run from it as a user of wine runs it, `wine quillmere.exe`.
  bool posix_shell = false;
  // Another build of the program to run in its place; empty for quillmere.
  std::string program{};
};

struct run_result {
  int status;
  std::string out;
  std::string err;
};

// What the shell captured in `file`, which its own redirection created: a
// capture that is missing fails the test.
inline std::string captured(const fs::path& file) {
  const std::optional<std::string> text = read_file(file);
  EXPECT_TRUE(text.has_value()) << file << " was not captured";
  return text.value_or("");
}

// NAME=value pairs as the platform's shell sets them for the program.
inline std::string environment_settings(const std::string& pairs, bool posix) {
  if (posix) {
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
  temporary_directory scratch;
  fs::path work = scratch.path() / "work";  // the program's working directory

  void SetUp() override { fs::create_directory(work); }

  // Where a run's standard output is captured.
  fs::path captured_output() const { return scratch.path() / "stdout"; }

  // A path as the shell that runs a command with these options reads it.
  static std::string path_for(const fs::path& path, const run_options& options) {
    if (!shell::is_posix && options.posix_shell) {
      return shell::quote_posix(shell::unix_path(path));
    }
    return shell::quote(path);
  }

  // Runs `command` from the working directory through a POSIX shell: /bin/sh,
  // or under wine the Unix system's. Returns its status.
  int posix_command(const std::string& command) const {
    return shell::run_posix("cd " + shell::quote_posix(shell::unix_path(work)) + " && " + command,
                            scratch.path());
  }

  // Runs the program from `work` through the platform's shell, or the POSIX
  // shell the options ask for.
  run_result run(const run_options& options = {}) {
    const bool posix = shell::is_posix || options.posix_shell;
    const fs::path out = captured_output();
    const fs::path err = scratch.path() / "stderr";
    // Under wine, a POSIX shell starts the Windows program through wine.
    const fs::path chosen = options.program.empty() ? program : fs::path(options.program);
    const std::string command =
        shell::is_posix || !options.posix_shell
            ? emulator + (emulator.empty() ? "" : " ") + shell::quote(chosen)
            : "wine " + shell::quote_posix(shell::unix_path(chosen));
    const std::string program_line = options.before + " " +
                                     environment_settings(options.environment, posix) +
                                     (posix && !options.errors_on_a_pipe ? " exec " : " ") +
                                     options.wrapper + " " + command + " " + options.arguments;
    if (options.errors_on_a_pipe) {
      // 2>&1 first: standard error to the pipe, then standard output to its file.
      const fs::path status = scratch.path() / "status";
      shell::run(shell::in_directory(work) + "{ " + program_line + " 2>&1 >" + shell::quote(out) +
                 " " + options.redirections + "; echo $? >" + shell::quote(status) + "; } | cat >" +
                 shell::quote(err));
      const std::string status_text = captured(status);
      return {status_text.empty() ? -1 : std::stoi(status_text), captured(out), captured(err)};
    }
    const std::string redirected = program_line + " >" + path_for(out, options) + " 2>" +
                                   path_for(err, options) + " " + options.redirections;
    const int status = posix && !shell::is_posix
                           ? posix_command(redirected)
                           : shell::run(shell::in_directory(work) + redirected);
    return {status, captured(out), captured(err)};
  }

  // Makes `name` in the working directory a link to `target` (a symbolic
  // link's text, or the file a hard link shares), in place of any file of
  // that name, through a POSIX shell: cmd.exe makes no symbolic link.
  // Returns the shell's status.
  int make_link(const std::string& name, const std::string& target, bool hard) const {
    return posix_command("rm -f " + shell::quote_posix(name) + " && ln " + (hard ? "" : "-s ") +
                         shell::quote_posix(target) + " " + shell::quote_posix(name));
  }

  // Removes everything in the working directory. Under wine, through the POSIX
  // shell: the C++ library there cannot remove a Unix symbolic link, and
  // loops over one for ever.
  void empty_work() const {
    if (shell::is_posix || !shell::under_wine()) {
      for (const auto& entry : fs::directory_iterator(work)) {
        fs::remove_all(entry.path());
      }
    } else {
      EXPECT_EQ(posix_command("find . -mindepth 1 -delete"), 0);
    }
  }

  void TearDown() override { empty_work(); }

  std::optional<std::string> table(const char* name) const { return read_file(work / name); }

  void write_old_tables() const {
    for (const char* name : {"Butterworth.out", "Bessel.out"}) {
      std::ofstream(work / name, std::ios::binary) << old_table;
    }
  }

  // The working directory as a run starts: emptied; then both tables, where
  // `old_tables`, and each of `old_files`, holding old_table; then the links.
  void prepare(bool old_tables, const std::vector<std::string>& old_files,
               const std::vector<directory_link>& links) const {
    empty_work();
    if (old_tables) {
      write_old_tables();
    }
    for (const std::string& name : old_files) {
      std::ofstream(work / name, std::ios::binary) << old_table;
    }
    for (const directory_link& l : links) {
      ASSERT_EQ(make_link(l.name, l.target, l.hard), 0) << "cannot link " << l.name;
    }
  }
};

}  // namespace program_runs
