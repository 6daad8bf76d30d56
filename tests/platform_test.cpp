// The platform layer's writes: every byte goes out once and in order, however
// many pieces the system takes them in and however often it is interrupted.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "platform.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

#if !defined(_WIN32)

// Does nothing: a signal caught by it interrupts the call it arrives in. A
// write that has moved some bytes then returns their count, a short write; one
// that has moved none fails with EINTR.
extern "C" void interrupt(int /*signal*/) {}

// Whether a process here comes back from a caught signal: a child catches
// one, and has three seconds to exit afterwards.
bool signal_handlers_return() {
  const pid_t child = fork();
  if (child == 0) {
    struct sigaction action {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    raise(SIGUSR1);
    _exit(0);
  }
  if (child < 0) {
    return false;
  }
  int status = -1;
  for (int waited_ms = 0; waited_ms < 3000; waited_ms += 10) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    usleep(10'000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

// A pipe whose reader takes its time, and a writer process sent SIGUSR1
// before every read. A write of more than the pipe holds fills it, waits for
// room, and is cut short by the next signal: real short writes, of real bytes.
class InterruptedPipe : public testing::Test {
 protected:
  std::vector<char> data = std::vector<char>(std::size_t{1} << 20);
  struct sigaction previous {};

  void SetUp() override {
    if (!signal_handlers_return()) {
      GTEST_SKIP() << "a signal handler does not return here (qemu-user's 32-bit x86 "
                      "emulation, for one, loops at the return): no signal can cut a write short";
    }
    std::mt19937 random(16);
    for (char& byte : data) {
      byte = static_cast<char>(random());
    }
    struct sigaction action {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted call returns
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  }
  void TearDown() override { sigaction(SIGUSR1, &previous, nullptr); }

  struct outcome {
    std::string received;  // every byte the reader got, in order
    long long result;      // what `write_side` returned in the writer
  };

  // Runs `write_side` on the pipe's write end in a child process, which
  // reports its result on a second pipe; meanwhile reads everything,
  // interrupting the writer before each read.
  template <typename Write>
  outcome run(Write write_side) {
    std::array<int, 2> bytes{-1, -1};
    std::array<int, 2> report{-1, -1};
    if (pipe(bytes.data()) != 0 || pipe(report.data()) != 0) {
      ADD_FAILURE() << "no pipe";
      return {};
    }
#if defined(F_SETPIPE_SZ)
    static_cast<void>(fcntl(bytes[1], F_SETPIPE_SZ, 4096));  // the least a pipe holds
#endif
    const pid_t writer = fork();
    if (writer < 0) {
      ADD_FAILURE() << "cannot start the writer";
      return {};
    }
    if (writer == 0) {
      close(bytes[0]);
      close(report[0]);
      const long long result = write_side(bytes[1]);
      const bool reported = write(report[1], &result, sizeof result) == sizeof result;
      _exit(reported ? 0 : 1);
    }
    close(bytes[1]);
    close(report[1]);
    outcome got{{}, -1};
    std::array<char, 1000> chunk{};
    for (bool open = true; open;) {
      kill(writer, SIGUSR1);
      const ssize_t count = read(bytes[0], chunk.data(), chunk.size());
      if (count < 0 && errno == EINTR) {
        continue;
      }
      open = count > 0;
      if (open) {
        got.received.append(chunk.data(), static_cast<std::size_t>(count));
      }
    }
    const bool reported = read(report[0], &got.result, sizeof got.result) == sizeof got.result;
    close(bytes[0]);
    close(report[0]);
    int status = -1;
    EXPECT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(reported && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    return got;
  }
};

TEST_F(InterruptedPipe, CutsAPlainWriteShort) {
  // The conditions the next test relies on: a single write is cut short.
  const outcome got = run([this](int end) -> long long {
    return static_cast<long long>(write(end, data.data(), data.size()));
  });
  ASSERT_GT(got.result, 0);
  EXPECT_LT(static_cast<std::size_t>(got.result), data.size()) << "no short write was made";
  EXPECT_EQ(got.received.size(), static_cast<std::size_t>(got.result));
  EXPECT_TRUE(got.received == std::string(data.data(), got.received.size()));
}

TEST_F(InterruptedPipe, WriteAllResumesEachShortWriteWhereItStopped) {
  const outcome got = run([this](int end) -> long long {
    return quillmere::platform::write_all(end, data.data(), data.size());
  });
  EXPECT_EQ(got.result, 0);
  ASSERT_EQ(got.received.size(), data.size());
  EXPECT_TRUE(got.received == std::string(data.data(), data.size())) << "bytes lost or repeated";
}

#else

// The same tests, skipped, so that every platform lists the same tests.
constexpr const char* no_signals = "Windows has no signals that interrupt a write";
TEST(InterruptedPipe, CutsAPlainWriteShort) { GTEST_SKIP() << no_signals; }
TEST(InterruptedPipe, WriteAllResumesEachShortWriteWhereItStopped) { GTEST_SKIP() << no_signals; }

#endif

}  // namespace
