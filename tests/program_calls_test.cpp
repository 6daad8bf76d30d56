// What a run asks of the system, as strace shows it: how it opens the
// tables, in what order it empties and finishes them, and which descriptors
// they take. (How a table's buffer goes out in blocks is
// response_file_test's.)
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "program_runs.hpp"
#include "trace.hpp"

namespace {

using namespace program_runs;

class ProgramCalls : public Program {
 protected:
  fs::path trace_file = scratch.path() / "trace";

  void SetUp() override {
    Program::SetUp();
    if (!shell::has_command("strace")) {
      GTEST_SKIP() << (shell::is_posix ? "strace is not installed"
                                       : "strace traces Linux system calls only");
    }
    if (!emulator.empty()) {
      GTEST_SKIP() << "under an emulator strace sees the emulator's calls, not the program's";
    }
  }

  // The program's calls in a run with these redirections, from the
  // directory as it is.
  std::vector<trace::system_call> traced_run(const std::string& redirections = "") {
    run({.wrapper = under_strace(shell::quote(trace_file)), .redirections = redirections});
    return trace::read(trace_file);
  }
};

bool names_a_table(const trace::system_call& call) {
  return call.line.find("\"Butterworth.out\"") != std::string::npos ||
         call.line.find("\"Bessel.out\"") != std::string::npos;
}

// A table that is there is opened with O_CREAT, never O_TRUNC: Linux
// applies its protections of files in world-writable sticky directories, such as
// /tmp (fs.protected_regular and fs.protected_fifos, against a file planted
// by another user), only to an open that may create; and the program
// empties a table itself, once every table is open and judged. Nothing is
// emptied before the last table is open.
TEST_F(ProgramCalls, TablesThatAreThereAreOpenedAsMayBeCreatedAndEmptiedOnlyOnceAllAreOpen) {
  write_old_tables();
  const std::vector<trace::system_call> calls = traced_run();
  std::vector<std::string> opens;
  std::vector<std::string> in_order;  // the opens of tables and the truncations
  for (const trace::system_call& call : calls) {
    if (call.name == "openat" && names_a_table(call)) {
      opens.push_back(
          call.line.substr(call.line.find('"'), call.line.find(", 0666") - call.line.find('"')));
      in_order.emplace_back("open");
    } else if (call.name == "ftruncate") {
      in_order.emplace_back("truncate");
    }
  }
  EXPECT_EQ(opens, (std::vector<std::string>{
                       R"("Butterworth.out", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC)",
                       R"("Butterworth.out", O_WRONLY|O_CREAT|O_CLOEXEC)",
                       R"("Bessel.out", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC)",
                       R"("Bessel.out", O_WRONLY|O_CREAT|O_CLOEXEC)",
                   }));
  EXPECT_EQ(in_order,
            (std::vector<std::string>{"open", "open", "open", "open", "truncate", "truncate"}));
}

TEST_F(ProgramCalls, TablesAreFinishedButterworthFirstBeforeTheConsoleText) {
  // The calls on the tables' descriptors and the writes to standard output,
  // in order.
  std::vector<std::pair<std::string, std::string>> descriptors;  // descriptor, table
  std::vector<std::string> calls;
  for (const trace::system_call& call : traced_run()) {
    for (const char* name : {"Butterworth.out", "Bessel.out"}) {
      if (call.name == "openat" && call.line.find(name) != std::string::npos) {
        descriptors.emplace_back(call.result, name);
      }
    }
    if (call.line.starts_with("write(1,")) {
      calls.emplace_back("console text");
    }
    for (const auto& [fd, name] : descriptors) {
      if (call.line.starts_with("write(" + fd + ",")) {
        calls.push_back(name + " write");
      } else if (call.line.starts_with("close(" + fd + ")")) {
        calls.push_back(name + " close");
      }
    }
  }
  // From Butterworth's last write on: what is left of each table goes out
  // and the table is closed, Butterworth's first, and only then the console
  // text. Nothing was closed or printed before.
  const auto from_last = std::find(calls.rbegin(), calls.rend(), "Butterworth.out write");
  ASSERT_NE(from_last, calls.rend()) << "no write to Butterworth.out";
  const auto last_butterworth_write = std::prev(from_last.base());
  EXPECT_EQ(std::vector(last_butterworth_write, calls.end()),
            (std::vector<std::string>{"Butterworth.out write", "Butterworth.out close",
                                      "Bessel.out write", "Bessel.out close", "console text"}));
  for (auto call = calls.begin(); call != last_butterworth_write; ++call) {
    EXPECT_TRUE(call->ends_with(" write") && !call->starts_with("console")) << *call;
  }
}

// A process started with a standard descriptor closed gives the lowest free
// descriptor to the next file it opens. A table must never take 0, 1 or 2,
// where console text or a message would land in it: each is opened above 2.
class StandardDescriptorsClosed : public ProgramCalls,
                                  public testing::WithParamInterface<const char*> {};

TEST_P(StandardDescriptorsClosed, NoTableTakesOne) {
  int opened = 0;
  for (const trace::system_call& call : traced_run(GetParam())) {
    if (call.name == "openat" && names_a_table(call) && !call.result.starts_with("-1")) {
      ++opened;
      EXPECT_GT(std::stoi(call.result), 2) << call.line;
    }
  }
  EXPECT_EQ(opened, 2) << "each table is opened once";
}

INSTANTIATE_TEST_SUITE_P(ProgramCalls, StandardDescriptorsClosed,
                         testing::Values("<&-", ">&-", "2>&-", "<&- 2>&-", "<&- >&- 2>&-"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           const std::string closed = param.param;
                           return std::string(closed == "<&-"        ? "Input"
                                              : closed == ">&-"      ? "Output"
                                              : closed == "2>&-"     ? "Errors"
                                              : closed == "<&- 2>&-" ? "InputAndErrors"
                                                                     : "AllThree");
                         });

}  // namespace
