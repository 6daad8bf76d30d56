// The platform layer's writes: every byte goes out once and in order, however
// many pieces the system takes them in and however often it is interrupted.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

#if !defined(_WIN32)

// The slow reader is a timer's signal handler, so that one thread does it
// all (no second thread or process is needed, which not every emulator
// runs). Every two milliseconds SIGALRM interrupts whatever the writer is
// doing and the handler takes what the pipe holds. A write of more than the
// pipe holds fills it and waits for room; the signal then cuts it short and it
// returns the count of bytes it moved: a real short write, of real bytes. A
// write that has moved nothing yet fails with EINTR instead.
constexpr std::size_t payload_size = std::size_t{1} << 18;
std::array<char, payload_size> received;  // what the handler read, in order
volatile std::size_t received_count = 0;
int reading_end = -1;  // non-blocking

// Only async-signal-safe calls: read, and copying into a static buffer.
extern "C" void take_what_the_pipe_holds(int /*signal*/) {
  const int saved_errno = errno;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t count = read(reading_end, chunk.data(), chunk.size());
    if (count <= 0 || received_count + static_cast<std::size_t>(count) > received.size()) {
      break;
    }
    std::memcpy(received.data() + received_count, chunk.data(), static_cast<std::size_t>(count));
    received_count = received_count + static_cast<std::size_t>(count);
  }
  errno = saved_errno;
}

class InterruptedPipe : public testing::Test {
 protected:
  std::vector<char> data = std::vector<char>(payload_size);
  std::array<int, 2> pipe_ends{-1, -1};
  struct sigaction previous {};

  void SetUp() override {
    std::mt19937 random(16);
    for (char& byte : data) {
      byte = static_cast<char>(random());
    }
    received_count = 0;
    ASSERT_EQ(pipe(pipe_ends.data()), 0);
    reading_end = pipe_ends[0];
    ASSERT_EQ(fcntl(reading_end, F_SETFL, O_NONBLOCK), 0);
#if defined(F_SETPIPE_SZ)
    static_cast<void>(fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096));  // the least a pipe holds
#endif
    struct sigaction action {};
    action.sa_handler = take_what_the_pipe_holds;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted call returns
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    const itimerval every_2_ms{{0, 2000}, {0, 2000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_2_ms, nullptr), 0);
  }
  void TearDown() override {
    const itimerval stopped{};
    setitimer(ITIMER_REAL, &stopped, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    for (const int end : pipe_ends) {
      if (end >= 0) {
        close(end);
      }
    }
  }

  // Everything the reader got, once the writer is done and the timer stopped.
  std::string everything_received() {
    const itimerval stopped{};
    setitimer(ITIMER_REAL, &stopped, nullptr);
    take_what_the_pipe_holds(0);
    return {received.data(), received_count};
  }
};

TEST_F(InterruptedPipe, CutsAPlainWriteShort) {
  // The conditions the next test relies on: a single write is cut short.
  ssize_t written = -1;
  do {
    written = write(pipe_ends[1], data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  const std::string got = everything_received();
  ASSERT_GT(written, 0);
  EXPECT_LT(static_cast<std::size_t>(written), data.size()) << "no short write was made";
  EXPECT_EQ(got.size(), static_cast<std::size_t>(written));
  EXPECT_TRUE(got == std::string(data.data(), got.size()));
}

TEST_F(InterruptedPipe, WriteAllResumesEachShortWriteWhereItStopped) {
  EXPECT_EQ(quillmere::platform::write_all(pipe_ends[1], data.data(), data.size()), 0);
  const std::string got = everything_received();
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == std::string(data.data(), data.size())) << "bytes lost or repeated";
}

#else

// The same tests, skipped, so that every platform lists the same tests.
constexpr const char* no_signals = "Windows has no signals that interrupt a write";
TEST(InterruptedPipe, CutsAPlainWriteShort) { GTEST_SKIP() << no_signals; }
TEST(InterruptedPipe, WriteAllResumesEachShortWriteWhereItStopped) { GTEST_SKIP() << no_signals; }

#endif

}  // namespace
