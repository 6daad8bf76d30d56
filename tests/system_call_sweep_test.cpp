// Every system call the program makes from its own first one on (but
// memory mappings and the exit; see SystemCallSweep) fails in turn, once, with each of several
// reasons, injected by strace, in each of several arrangements of the
// directory and the console; every run is held to the promises of the manual
// page's EXIT STATUS and DIAGNOSTICS.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "expected_tables.hpp"
#include "program_runs.hpp"
#include "trace.hpp"

namespace {

using namespace program_runs;
using reference::expected_table;

constexpr int ended_by_sigpipe = 141;  // 128 + SIGPIPE, as the shell shows it

constexpr std::array<const char*, 2> table_names{"Butterworth.out", "Bessel.out"};
constexpr std::array lists{listed::both, listed::butterworth, listed::bessel, listed::none};

// What each table's name leads to: its bytes, or nothing where no file is.
using directory_text = std::map<std::string, std::optional<std::string>>;

directory_text text_of_tables(const fs::path& directory) {
  directory_text text;
  for (const char* name : table_names) {
    text[name] = read_file(directory / name);
  }
  return text;
}

// The reason a message gives: what follows its last ": ".
std::string reason_of(const std::string& message) {
  const std::size_t colon = message.rfind(": ");
  return colon == std::string::npos ? "" : message.substr(colon + 2);
}

// How a sweep's runs start: what the directory holds, and where the console's
// outputs go.
struct sweep_case {
  const char* name;
  bool old_tables = false;               // both tables exist first: old_table
  std::vector<std::string> old_files{};  // other files that exist first, holding old_table
  std::vector<directory_link> links{};   // made after the old files, replacing any of their names
  const char* redirections = "";        // closing standard descriptors, or sending one onto a table
  bool messages_seen = true;            // standard error is open
  const char* console_table = nullptr;  // the table that standard output is appended to
};

// What a run promises whatever fails (the manual page's EXIT STATUS and
// DIAGNOSTICS), as checked here. Status 0: both tables exact, the whole
// console text and no message. 141, the end by SIGPIPE: both tables exact.
// Status 1: one message line for each failure, each giving a reason that
// the run met (`reasons`); each table exact, empty or, exactly when a
// message says it could not be created, as it was before the run (absent,
// if there was none), and a closing list (where it was written) that names
// the exact tables no message names and no other. Two tables are exempt
// from "as it was", but must be refused: the one standard output is
// appended to, which must keep its old bytes and hold console text alone
// after them; and Bessel.out where it is Butterworth.out's file and
// Butterworth.out was created. Where standard error is closed no message
// can be seen, and only the tables are checked. Returns what broke the
// promise, or "" if nothing did.
std::string broken_promise(const run_result& r, const fs::path& directory, const sweep_case& how,
                           const directory_text& before, const std::vector<std::string>& reasons) {
  const directory_text after = text_of_tables(directory);
  enum class found { exact, empty, unchanged, other };
  const auto found_in = [&](const std::string& name) {
    const std::optional<std::string>& text = after.at(name);
    return text == expected_table(name) ? found::exact
           : text == before.at(name)    ? found::unchanged
           : text == ""                 ? found::empty
                                        : found::other;
  };
  // The console text: as captured, or what the console's table gained.
  std::string console = r.out;
  if (how.console_table != nullptr) {
    const std::string old = before.at(how.console_table).value_or("");
    const std::string now = after.at(how.console_table).value_or("");
    if (!now.starts_with(old)) {
      return std::string(how.console_table) + ", standard output's file, lost its old bytes";
    }
    console = now.substr(old.size());
    // Console text alone: the start of the console text of some closing list.
    const bool console_alone = std::any_of(lists.begin(), lists.end(), [&console](listed l) {
      return console_text(l).starts_with(console);
    });
    if (!console_alone) {
      return std::string(how.console_table) +
             ", standard output's file, holds more than console text";
    }
  }
  std::error_code not_there;
  const bool bessel_is_butterworth =
      fs::equivalent(directory / "Bessel.out", directory / "Butterworth.out", not_there);
  const bool both_exact =
      found_in("Butterworth.out") == found::exact && found_in("Bessel.out") == found::exact;
  if (r.status == 0) {
    return both_exact && r.err.empty() && console == full_console ? ""
                                                                  : "status 0, but not all well";
  }
  if (r.status == ended_by_sigpipe) {
    return both_exact ? "" : "ended by SIGPIPE with a table not exact";
  }
  if (r.status != 1) {
    return "status " + std::to_string(r.status);
  }
  const auto as_it_was = [&before](const std::string& name) {
    return before.at(name) ? "as it was" : "absent";
  };
  const auto consoles = [&how](const std::string& name) {
    return how.console_table != nullptr && name == how.console_table;
  };
  if (!how.messages_seen) {
    // Butterworth.out's file is judged under its own name.
    for (const std::string name : table_names) {
      const bool butterworths = name == "Bessel.out" && bessel_is_butterworth;
      if (!consoles(name) && !butterworths && found_in(name) == found::other) {
        return name + " is neither exact, empty nor " + as_it_was(name);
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
  for (const std::string name : table_names) {
    const bool not_created = named("cannot create " + name + ":");
    const bool butterworths =
        name == "Bessel.out" && bessel_is_butterworth && !named("cannot create Butterworth.out:");
    if (consoles(name) || butterworths) {
      if (!not_created) {
        return name + (butterworths ? " is Butterworth.out's file" : " is standard output's file") +
               ", and no message refuses it";
      }
      continue;
    }
    const found left = found_in(name);
    if (left == found::other) {
      return name + " is neither exact, empty nor " + as_it_was(name);
    }
    if (not_created && left != found::unchanged) {
      return name + " could not be created, yet it is not " + as_it_was(name);
    }
    if (!not_created && left == found::unchanged) {
      return name + " is " + as_it_was(name) + ", and no message says it could not be created";
    }
    if (left == found::empty && !named(" " + name + ":")) {
      return name + " is empty, and no message says why";
    }
  }
  if (const std::size_t list = console.find(closing_list_head); list != std::string::npos) {
    for (const std::string name : table_names) {
      const bool listed = console.find("  " + name + " \r\n", list) != std::string::npos;
      if (listed != (found_in(name) == found::exact && !named(" " + name + ":"))) {
        return "the closing list is wrong about " + name;
      }
    }
  }
  return "";
}

// The calls are those of a clean run from the program's first on (SIGPIPE's
// action, in ignore_write_signals), but the exit, which never returns, and
// the allocator's memory mappings, which a sanitizer's runtime makes for
// itself and dies without. An interrupted call that is not a close nor a write to
// standard output or standard error must leave the run as it was without
// the interruption: the program retries it (every call on a table but its
// close, and on the standard descriptors while a table is opened), or its
// failure changes nothing.
class SystemCallSweep : public Program, public testing::WithParamInterface<sweep_case> {};

void PrintTo(const sweep_case& c, std::ostream* out) { *out << c.name; }

const sweep_case sweep_cases[] = {
    {.name = "FromAnEmptyDirectory"},
    {.name = "OverOldTables", .old_tables = true},
    // The stand-ins are duplicates of standard error.
    {.name = "WithInputAndOutputClosed", .old_tables = true, .redirections = "<&- >&-"},
    // The stand-ins are a pipe and a duplicate of one of its ends.
    {.name = "WithAllThreeClosed",
     .old_tables = true,
     .redirections = "<&- >&- 2>&-",
     .messages_seen = false},
    // Outputs that share a file: whatever fails, a file that no table could
    // be created on keeps its bytes; where Butterworth.out was created on it,
    // Bessel.out is refused.
    {.name = "TablesHardLinkedOverOldBytes",
     .old_tables = true,
     .links = {{.name = "Bessel.out", .target = "Butterworth.out", .hard = true}}},
    {.name = "BesselLinksToAnOldButterworth",
     .old_tables = true,
     .links = {{"Bessel.out", "Butterworth.out"}}},
    {.name = "BothLinkedToOneOldFile",
     .old_files = {"third.out"},
     .links = {{"Butterworth.out", "third.out"}, {"Bessel.out", "third.out"}}},
    {.name = "ConsoleAppendedToAnOldButterworth",
     .old_tables = true,
     .redirections = ">>Butterworth.out",
     .console_table = "Butterworth.out"},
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
  const fs::path trace_file = scratch.path() / "trace";
  ASSERT_NO_FATAL_FAILURE(prepare(how.old_tables, how.old_files, how.links));
  const directory_text before = text_of_tables(work);
  const run_result clean =
      run({.wrapper = under_strace(shell::quote(trace_file)), .redirections = how.redirections});
  // The clean run's own failures: none, the console's where it is closed,
  // or the refusal of a table that shares a file.
  std::vector<std::string> clean_reasons;
  std::istringstream clean_lines(clean.err);
  for (std::string line; std::getline(clean_lines, line);) {
    clean_reasons.push_back(reason_of(line));
  }
  ASSERT_EQ(broken_promise(clean, work, how, before, clean_reasons), "");
  const directory_text clean_tables = text_of_tables(work);

  // The calls to fail: from the program's first, SIGPIPE's action, on.
  struct call_to_fail {
    std::string name;
    int occurrence;  // strace counts each call's own occurrences, from 1
    bool retried;    // when interrupted
    bool message;    // a write to standard error: when it fails, no message is seen
  };
  std::vector<call_to_fail> calls;
  bool started = false;
  for (const trace::system_call& call : trace::read(trace_file)) {
    started = started || call.line.starts_with("rt_sigaction(SIGPIPE");
    const bool memory = call.name == "mmap" || call.name == "munmap" || call.name == "brk" ||
                        call.name == "mprotect" || call.name == "madvise";
    const bool message = call.line.starts_with("write(2,");
    const bool console_write = call.line.starts_with("write(1,") || message;
    if (started && !memory && call.name != "exit_group" && call.name != "exit") {
      calls.push_back(
          {call.name, call.occurrence, call.name != "close" && !console_write, message});
    }
  }
  ASSERT_TRUE(started) << "the program's first call, SIGPIPE's action, is not in the trace";

  const std::map<std::string, int> errors{{"EIO", EIO},      {"ENOSPC", ENOSPC}, {"EINTR", EINTR},
                                          {"EFBIG", EFBIG},  {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},
                                          {"EINVAL", EINVAL}};
  int runs = 0;
  std::map<int, int> statuses;
  for (const call_to_fail& call : calls) {
    for (const auto& [reason, error] : errors) {
      const injection fault{call.name, std::to_string(call.occurrence), "error=" + reason};
      ASSERT_NO_FATAL_FAILURE(prepare(how.old_tables, how.old_files, how.links));
      const run_result r =
          run({.wrapper = under_strace("/dev/null", {fault}), .redirections = how.redirections});
      ++runs;
      ++statuses[r.status];
      std::string broken;
      if (error == EINTR && call.retried) {
        if (r.status != clean.status || r.out != clean.out || r.err != clean.err ||
            text_of_tables(work) != clean_tables) {
          broken = "an interrupted call that is retried changed the run";
        }
      } else {
        std::vector<std::string> reasons = clean_reasons;
        reasons.emplace_back(std::strerror(error));
        if (error == EINVAL && call.name == "fcntl") {
          // A duplicate refused so means no descriptor is left, and says so.
          reasons.emplace_back(std::strerror(EMFILE));
        }
        sweep_case seen_as = how;
        seen_as.messages_seen = how.messages_seen && !call.message;
        broken = broken_promise(r, work, seen_as, before, reasons);
      }
      if (!broken.empty()) {
        ADD_FAILURE() << "inject=" << fault.call << ":" << fault.fault << ":when=" << fault.when
                      << ": " << broken << "\nstatus " << r.status << ", messages:\n"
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
