// The platform layer's writes: every byte goes out once and in order, however
// many pieces the system takes them in and however often it is interrupted.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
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

// A pipe whose reader takes its time, and a writer thread sent SIGUSR1 before
// every read. A write of more than the pipe holds fills it, waits for room,
// and is cut short by the next signal: real short writes, of real bytes.
class InterruptedPipe : public testing::Test {
 protected:
  std::vector<char> data = std::vector<char>(std::size_t{1} << 20);
  std::array<int, 2> pipe_ends{-1, -1};
  struct sigaction previous {};

  void SetUp() override {
    std::mt19937 random(16);
    for (char& byte : data) {
      byte = static_cast<char>(random());
    }
    ASSERT_EQ(pipe(pipe_ends.data()), 0);
#if defined(F_SETPIPE_SZ)
    static_cast<void>(fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096));  // the least it holds
#endif
    struct sigaction action {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted call returns
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  }
  void TearDown() override {
    sigaction(SIGUSR1, &previous, nullptr);
    for (const int end : pipe_ends) {
      if (end >= 0) {
        close(end);
      }
    }
  }

  // Runs `write_side` on a thread of its own, then closes the pipe's write
  // end; meanwhile reads everything, interrupting the writer before each read.
  template <typename Write>
  std::string run(Write write_side) {
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      write_side(pipe_ends[1]);
      writing = false;
      close(pipe_ends[1]);
      pipe_ends[1] = -1;
    });
    std::string received;
    std::array<char, 1000> chunk{};
    for (;;) {
      if (writing) {
        pthread_kill(writer.native_handle(), SIGUSR1);
      }
      const ssize_t got = read(pipe_ends[0], chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      received.append(chunk.data(), static_cast<std::size_t>(got));
    }
    writer.join();
    return received;
  }
};

TEST_F(InterruptedPipe, CutsAPlainWriteShort) {
  // The conditions the next test relies on: a single write is cut short.
  ssize_t written = 0;
  const std::string received =
      run([&](int end) { written = write(end, data.data(), data.size()); });
  ASSERT_GT(written, 0);
  EXPECT_LT(static_cast<std::size_t>(written), data.size()) << "no short write was made";
  EXPECT_EQ(received, std::string(data.data(), static_cast<std::size_t>(written)));
}

TEST_F(InterruptedPipe, WriteAllResumesEachShortWriteWhereItStopped) {
  int result = -1;
  const std::string received =
      run([&](int end) { result = quillmere::platform::write_all(end, data.data(), data.size()); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == std::string(data.data(), data.size())) << "bytes lost or repeated";
}

#else

// The same tests, skipped, so that every platform lists the same tests.
constexpr const char* no_signals = "Windows has no signals that interrupt a write";
TEST(InterruptedPipe, CutsAPlainWriteShort) { GTEST_SKIP() << no_signals; }
TEST(InterruptedPipe, WriteAllResumesEachShortWriteWhereItStopped) { GTEST_SKIP() << no_signals; }

#endif

}  // namespace
