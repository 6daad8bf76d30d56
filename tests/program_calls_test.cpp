// What a run asks of the system, as strace shows it: how it opens a table
// that is there, and the order of its last writes. (How a table's buffer
// goes out in blocks is response_file_test's.)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_runs.hpp"

namespace {

using namespace program_runs;

class ProgramCalls : public Program {
 protected:
  fs::path trace = scratch.path() / "trace";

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
};

// A table that is there is opened with O_CREAT, never O_TRUNC: the kernel
// applies its protections of files in sticky shared folders, such as /tmp
// (Linux's fs.protected_regular and fs.protected_fifos, against a file
// planted by another user), only to an open that may create; and the
// program truncates a table itself, once it knows the file is no other
// output's.
TEST_F(ProgramCalls, ATableThatIsThereIsOpenedAsOneThatMayBeCreated) {
  write_old_tables();
  const run_result r = run({
      .environment = no_leak_check_under_a_tracer,
      .wrapper = "strace -qq -e trace=openat -e signal=none -o " + shell::quote(trace),
  });
  ASSERT_EQ(r.status, 0);
  std::ifstream in(trace);
  std::vector<std::string> opens;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Butterworth.out") != std::string::npos ||
        line.find("Bessel.out") != std::string::npos) {
      opens.push_back(line.substr(line.find('"'), line.find(", 0666") - line.find('"')));
    }
  }
  EXPECT_EQ(opens, (std::vector<std::string>{
                       R"("Butterworth.out", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC)",
                       R"("Butterworth.out", O_WRONLY|O_CREAT|O_CLOEXEC)",
                       R"("Bessel.out", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC)",
                       R"("Bessel.out", O_WRONLY|O_CREAT|O_CLOEXEC)",
                   }));
}

TEST_F(ProgramCalls, TablesAreFinishedButterworthFirstBeforeTheConsoleText) {
  const run_result r = run({
      .environment = no_leak_check_under_a_tracer,
      .wrapper = "strace -qq -e trace=openat,write,close -e signal=none -o " + shell::quote(trace),
  });
  ASSERT_EQ(r.status, 0);
  // The calls on the tables' descriptors and the writes to standard output,
  // in order.
  std::ifstream in(trace);
  std::vector<std::pair<std::string, std::string>> descriptors;  // descriptor, table
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) {
    for (const char* name : {"Butterworth.out", "Bessel.out"}) {
      if (line.starts_with("openat(") && line.find(name) != std::string::npos) {
        descriptors.emplace_back(line.substr(line.rfind('=') + 2), name);
      }
    }
    if (line.starts_with("write(1,")) {
      calls.emplace_back("console text");
    }
    for (const auto& [fd, name] : descriptors) {
      if (line.starts_with("write(" + fd + ",")) {
        calls.push_back(name + " write");
      } else if (line.starts_with("close(" + fd + ")")) {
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

}  // namespace
