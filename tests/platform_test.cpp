// The platform layer: which file a descriptor or a name is, on each
// system's own calls; and its writes, where every byte goes out once and in
// order, however many pieces the system takes them in and however often it
// is interrupted.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform.hpp"
#include "temporary_directory.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using quillmere::platform::file_id;
using quillmere::platform::file_identity;
using quillmere::platform::storage;

// What a name leads to, beside an open table "Butterworth.out" of 9 bytes.
enum class leads_to {
  the_table,  // the same file, identified alike from its descriptor and any name
  another,    // another regular file
  nothing,    // no file: storage::none, and no error
};

struct name_case {
  const char* name;
  const char* path;  // the name asked for, in the test's directory
  const char* make;  // how the directory is prepared: see prepare()
  leads_to expected;
  bool posix_only = false;  // making symbolic links on Windows takes a privilege
};

const name_case name_cases[] = {
    {"TheTableItself", "Butterworth.out", "", leads_to::the_table},
    {"AHardLink", "Bessel.out", "hard link", leads_to::the_table},
    {"ASymbolicLink", "Bessel.out", "symbolic link", leads_to::the_table, true},
    {"AnotherFile", "other.out", "other file", leads_to::another},
    {"AnAbsentName", "absent.out", "", leads_to::nothing},
    {"AnAbsentDirectoryOnTheWay", "absent/Bessel.out", "", leads_to::nothing},
    {"ADirectory", "directory.out", "directory", leads_to::nothing},
    // A name whose open fails so leads to no file either: identifying it must
    // not fail, or a later table would be refused for nothing.
    {"APathThroughAFile", "Butterworth.out/Bessel.out", "", leads_to::nothing},
    {"ALinkThatLeadsNowhere", "Bessel.out", "dangling link", leads_to::nothing, true},
    {"ALoopOfLinks", "Bessel.out", "loop", leads_to::nothing, true},
};

void PrintTo(const name_case& c, std::ostream* out) { *out << c.name; }

// identify from the table's descriptor and identify_name from each name
// give the same identity for one file, whatever the name, so that a table
// opened through one name is identified as the file another output writes
// through another.
class FileIdentity : public testing::TestWithParam<name_case> {
 protected:
  temporary_directory directory;
  const fs::path table = directory.path() / "Butterworth.out";
  int descriptor = -1;

  void SetUp() override {
    std::ofstream(table, std::ios::binary) << "old table";
    const quillmere::platform::opened_file opened =
        quillmere::platform::open_file(table.string().c_str());
    ASSERT_EQ(opened.error, 0);
    EXPECT_FALSE(opened.created) << "the file was there";
    descriptor = opened.descriptor;
  }
  void TearDown() override {
    if (descriptor >= 0) {
      quillmere::platform::close_file(descriptor);
    }
  }

  void prepare(const std::string& make, const fs::path& name) const {
    if (make == "hard link") {
      fs::create_hard_link(table, name);
    } else if (make == "symbolic link") {
      fs::create_symlink("Butterworth.out", name);
    } else if (make == "other file") {
      std::ofstream(name, std::ios::binary) << "old table";
    } else if (make == "directory") {
      fs::create_directory(name);
    } else if (make == "dangling link") {
      fs::create_symlink("nowhere.out", name);
    } else if (make == "loop") {
      fs::create_symlink(name.filename(), name);
    }
  }
};

TEST_P(FileIdentity, ANameIsIdentifiedAsTheFileItLeadsTo) {
  const name_case& c = GetParam();
#if defined(_WIN32)
  if (c.posix_only) {
    GTEST_SKIP() << "making symbolic links on Windows takes a privilege";
  }
#endif
  const fs::path name = directory.path() / c.path;
  prepare(c.make, name);
  file_identity opened{};
  ASSERT_EQ(quillmere::platform::identify(descriptor, opened), 0);
  EXPECT_EQ(opened.kind, storage::file);
  EXPECT_EQ(opened.size, 9u);
  EXPECT_TRUE(opened.id.known || opened.long_id.known) << "no form of identifier";

  file_identity named{};
  ASSERT_EQ(quillmere::platform::identify_name(name.string().c_str(), named), 0);
  const auto same = [](const file_id& a, const file_id& b) {
    return a.known == b.known && a.volume_known == b.volume_known && a.volume == b.volume &&
           a.file == b.file;
  };
  switch (c.expected) {
    case leads_to::the_table:
      EXPECT_EQ(named.kind, storage::file);
      EXPECT_EQ(named.size, 9u);
      EXPECT_TRUE(same(named.id, opened.id));
      EXPECT_TRUE(same(named.long_id, opened.long_id));
      break;
    case leads_to::another:
      EXPECT_EQ(named.kind, storage::file);
      EXPECT_FALSE(named.id.known && same(named.id, opened.id));
      EXPECT_FALSE(named.long_id.known && same(named.long_id, opened.long_id));
      break;
    case leads_to::nothing:
      EXPECT_EQ(named.kind, storage::none);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Platform, FileIdentity, testing::ValuesIn(name_cases),
                         [](const testing::TestParamInfo<name_case>& param) {
                           return std::string(param.param.name);
                         });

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
  }
  void TearDown() override {
    stop_reading();
    sigaction(SIGALRM, &previous, nullptr);
    for (const int end : pipe_ends) {
      if (end >= 0) {
        close(end);
      }
    }
  }

  static void start_reading() {
    received_count = 0;
    const itimerval every_2_ms{{0, 2000}, {0, 2000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_2_ms, nullptr), 0);
  }
  static void stop_reading() {
    const itimerval stopped{};
    setitimer(ITIMER_REAL, &stopped, nullptr);
  }

  // Everything the reader got, once the writer is done and the timer stopped.
  static std::string everything_received() {
    stop_reading();
    take_what_the_pipe_holds(0);
    return {received.data(), received_count};
  }
};

TEST_F(InterruptedPipe, WriteAllResumesEachShortWriteWhereItStopped) {
  // What the test stands on: here a plain write of the data is cut short,
  // so write_all must meet short writes too. Were none made, it would pass
  // without having resumed one.
  start_reading();
  ssize_t written = -1;
  do {
    written = write(pipe_ends[1], data.data(), data.size());
  } while (written < 0 && errno == EINTR);
  const std::string cut = everything_received();
  ASSERT_GT(written, 0);
  ASSERT_LT(static_cast<std::size_t>(written), data.size())
      << "no short write was made: the pipe took the data whole";
  ASSERT_EQ(cut, std::string(data.data(), static_cast<std::size_t>(written)));

  start_reading();
  EXPECT_EQ(quillmere::platform::write_all(pipe_ends[1], data.data(), data.size()), 0);
  const std::string got = everything_received();
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == std::string(data.data(), data.size())) << "bytes lost or repeated";
}

#else

// The same test, skipped, so that every platform lists the same tests.
constexpr const char* no_signals = "Windows has no signals that interrupt a write";
TEST(InterruptedPipe, WriteAllResumesEachShortWriteWhereItStopped) { GTEST_SKIP() << no_signals; }

#endif

}  // namespace
