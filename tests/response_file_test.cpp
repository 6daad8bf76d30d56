// A response table on its own: the record text, the block-by-block life of
// its buffer, and what happens when it cannot be created or written.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "record.hpp"
#include "response_file.hpp"
#include "temporary_directory.hpp"

namespace {

using quillmere::finish_response_file;
using quillmere::record_magnitudes;
using quillmere::refusal;
using quillmere::response_buffer_size;
using quillmere::response_file;
using quillmere::response_record_length;
using quillmere::write_response_record;

// The text of one record, from the slow reference in the program's format.
std::string reference_record(double omega, const record_magnitudes& magnitudes) {
  using namespace quillmere;
  constexpr reference::record_format format{frequency_width, frequency_digits, magnitude_width,
                                            magnitude_digits};
  return reference::record(format, omega, magnitudes);
}

class ResponseFile : public testing::Test {
 protected:
  temporary_directory directory;
  std::filesystem::path table = directory.path() / "Butterworth.out";
  std::string name = table.string();   // as the program names a table: narrow text
  std::array<response_file, 2> files;  // 8 KiB: a member, not a local of each test
  response_file& file = files[0];
  response_file& other = files[1];  // a second table, where a test needs one

  // Opens a table as the only one of a run: compared with the console alone.
  static refusal open_response_file(response_file& table, const std::string& name) {
    const std::array<const char*, 1> names{name.c_str()};
    quillmere::open_response_files(std::span(&table, 1), names);
    return table.refused;
  }
};

TEST_F(ResponseFile, RecordIsFiftyCharactersAndCrLf) {
  ASSERT_FALSE(open_response_file(file, name).refused());
  write_response_record(file, 1.0, {0.70710678118654746, 0.8320502943378437, 0.00390625});
  write_response_record(file, 0.0, {1.0, 1.0, 1.0});
  write_response_record(file, 4.99, {0.999996, 6.4773e-05, 2.5719e-01});
  ASSERT_EQ(finish_response_file(file).error, 0);
  EXPECT_EQ(read_file(table),
            " 1.000000e+000 7.0711e-001 8.3205e-001 3.9063e-003\r\n"
            " 0.000000e+000 1.0000e+000 1.0000e+000 1.0000e+000\r\n"
            " 4.990000e+000 1.0000e+000 6.4773e-005 2.5719e-001\r\n");
}

TEST_F(ResponseFile, BufferGoesOutInWholeBlocksOnlyWhenMoreTextArrives) {
  { std::ofstream(table) << std::string(100'000, 'x'); }  // an older, longer table
  ASSERT_FALSE(open_response_file(file, name).refused());
  EXPECT_EQ(std::filesystem::file_size(table), 0u) << "truncated at open";

  constexpr std::size_t records_per_block = response_buffer_size / response_record_length;  // 78
  for (std::size_t i = 0; i < records_per_block; ++i) {
    write_response_record(file, 0.5, {0.5, 0.5, 0.5});
  }
  EXPECT_EQ(std::filesystem::file_size(table), 0u) << "78 records fit in the buffer";
  write_response_record(file, 0.5, {0.5, 0.5, 0.5});
  EXPECT_EQ(std::filesystem::file_size(table), 4096u) << "one block, ending inside record 79";

  ASSERT_EQ(finish_response_file(file).error, 0);
  const std::string text = read_file(table).value_or("");
  ASSERT_EQ(text.size(), 79 * response_record_length);
  EXPECT_EQ(text.substr(0, 52), " 5.000000e-001 5.0000e-001 5.0000e-001 5.0000e-001\r\n");
}

// A table whose length is a whole number of blocks: its last block is full
// when the last record is written, and still goes out only when the table is
// finished, since no more text arrives.
TEST_F(ResponseFile, LastBlockOfAWholeNumberOfBlocksWaitsForTheFinish) {
  constexpr std::size_t blocks = 13;
  static_assert(blocks * response_buffer_size % response_record_length == 0);
  constexpr std::size_t records = blocks * response_buffer_size / response_record_length;  // 1024
  ASSERT_FALSE(open_response_file(file, name).refused());
  std::string expected;
  for (std::size_t i = 0; i < records; ++i) {
    const double omega = static_cast<double>(i) * 0.01;
    const record_magnitudes magnitudes{1.0 / (1.0 + omega), 0.5, 0.25};
    write_response_record(file, omega, magnitudes);
    expected += reference_record(omega, magnitudes);
  }
  ASSERT_EQ(expected.size(), blocks * response_buffer_size);
  EXPECT_EQ(std::filesystem::file_size(table), (blocks - 1) * response_buffer_size)
      << "the last, full block is still held";
  ASSERT_EQ(finish_response_file(file).error, 0);
  EXPECT_EQ(read_file(table), expected);
}

// Records longer than the sweep's (negative values take a sign, up to four
// characters more) in every position against a block's end, among them a
// record that starts with more room left than a sweep record needs but less
// than it needs itself: it must not be built in the buffer's last bytes and
// run past them. Shorter ones (words for non-finite values) shift the
// positions further. The whole table is compared with the reference.
TEST_F(ResponseFile, RecordsOfEveryLengthCrossBlockEndsIntact) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<double, record_magnitudes>> kinds{
      {0.5, {0.5, 0.25, 0.125}},         // the sweep's length
      {-0.5, {0.5, 0.25, 0.125}},        // one more
      {0.5, {-0.5, -0.25, 0.125}},       // two more
      {-0.5, {-0.5, -0.25, 0.125}},      // three more
      {-4.99, {-1.0, -1e-300, -1e300}},  // four more: the longest
      {nan, {inf, -inf, nan}},           // shorter
  };
  ASSERT_FALSE(open_response_file(file, name).refused());
  std::string expected;
  bool overhanging_start_seen = false;
  for (std::size_t i = 0; i < 2000; ++i) {
    const auto& [omega, magnitudes] = kinds[(i * 7 + i / 11) % kinds.size()];
    const std::string record = reference_record(omega, magnitudes);
    const std::size_t room = response_buffer_size - expected.size() % response_buffer_size;
    overhanging_start_seen =
        overhanging_start_seen || (room >= response_record_length && room < record.size());
    write_response_record(file, omega, magnitudes);
    expected += record;
  }
  ASSERT_TRUE(overhanging_start_seen) << "no record began where it could overrun the buffer";
  ASSERT_EQ(finish_response_file(file).error, 0);
  EXPECT_EQ(read_file(table), expected);
}

TEST_F(ResponseFile, DirectoryInPlaceOfTheTableCannotBeCreated) {
  std::filesystem::create_directory(table);
#if defined(_WIN32)
  EXPECT_EQ(open_response_file(file, name).error, EACCES);  // Windows' word for it
#else
  EXPECT_EQ(open_response_file(file, name).error, EISDIR);
#endif
  write_response_record(file, 1.0, {1.0, 1.0, 1.0});  // does nothing, never crashes
  EXPECT_EQ(finish_response_file(file).error, 0);
  EXPECT_TRUE(std::filesystem::is_directory(table));
}

TEST_F(ResponseFile, FullDiskIsReportedWhenTheBlockOrTheRestIsWritten) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here: it is a Linux device";
  }
  std::filesystem::create_symlink("/dev/full", table);
  for (const int records : {1, 200}) {  // only the final write, or a block during the run
    SCOPED_TRACE(records);
    ASSERT_FALSE(open_response_file(file, name).refused());
    for (int i = 0; i < records; ++i) {
      write_response_record(file, 1.0, {1.0, 1.0, 1.0});
    }
    EXPECT_EQ(finish_response_file(file).error, ENOSPC);
  }
}

// Outputs are distinct or refused: a second name of a table's file (a hard
// link, which every platform here can make) is not another table. Opened
// together, the second is refused, takes nothing, and the first is written
// whole.
TEST_F(ResponseFile, ASecondNameOfATableIsRefusedAndTakesNothing) {
  const record_magnitudes magnitudes{0.5, 0.25, 0.125};
  { std::ofstream(table) << std::string(100'000, 'x'); }  // an older, longer table
  const std::filesystem::path second = directory.path() / "Bessel.out";
  std::filesystem::create_hard_link(table, second);
  const std::string second_name = second.string();
  const std::array<const char*, 2> names{name.c_str(), second_name.c_str()};
  quillmere::open_response_files(files, names);
  ASSERT_FALSE(file.refused.refused());
  EXPECT_EQ(other.refused.error, 0);
  EXPECT_STREQ(other.refused.other, name.c_str());

  std::string expected;
  for (int i = 0; i < 100; ++i) {  // past the first block
    write_response_record(file, 1.0, magnitudes);
    write_response_record(other, 2.0, magnitudes);
    expected += reference_record(1.0, magnitudes);
  }
  EXPECT_EQ(finish_response_file(other).error, 0);
  ASSERT_EQ(finish_response_file(file).error, 0);
  EXPECT_EQ(read_file(table), expected);

  // Opened on its own, with no table to compare it with, the same file is
  // an old table, and truncated.
  ASSERT_FALSE(open_response_file(other, second_name).refused());
  EXPECT_EQ(std::filesystem::file_size(table), 0u) << "an old table is truncated";
  EXPECT_EQ(finish_response_file(other).error, 0);
}

// Opening a table starts it afresh on the same object, whatever became of the
// table it held before: a failed write, a failed creation.
TEST_F(ResponseFile, AnObjectOpenedAgainAfterAFailureWritesAWholeTable) {
  const std::string directory_name = (directory.path() / "directory").string();
  std::filesystem::create_directory(directory_name);
  const std::string full_name = (directory.path() / "full").string();
  const bool have_full_device = std::filesystem::exists("/dev/full");
  if (have_full_device) {
    std::filesystem::create_symlink("/dev/full", full_name);
  }
  const record_magnitudes magnitudes{0.5, 0.25, 0.125};
  for (const bool failed_write : {true, false}) {
    if (failed_write && !have_full_device) {
      continue;  // no /dev/full here: it is a Linux device
    }
    SCOPED_TRACE(failed_write ? "after a failed write" : "after a failed creation");
    if (failed_write) {
      ASSERT_FALSE(open_response_file(file, full_name).refused());
      for (int i = 0; i < 100; ++i) {  // past the first block: the failure is met now
        write_response_record(file, 1.0, magnitudes);
      }
      EXPECT_EQ(finish_response_file(file).error, ENOSPC);
    } else {
      EXPECT_TRUE(open_response_file(file, directory_name).refused());
    }
    ASSERT_FALSE(open_response_file(file, name).refused());
    for (int i = 0; i < 100; ++i) {
      write_response_record(file, 1.0, magnitudes);
    }
    const quillmere::table_outcome outcome = finish_response_file(file);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.empty_error, 0);
    std::string expected;
    for (int i = 0; i < 100; ++i) {
      expected += reference_record(1.0, magnitudes);
    }
    EXPECT_EQ(read_file(table), expected);
  }
}

// A table is finished once: after that, writing to it and finishing it again
// do nothing. Its descriptor number is free by then, and the next file opened
// takes it: that file must receive nothing and stay open.
TEST_F(ResponseFile, AFinishedTableTakesNothingMore) {
  const record_magnitudes magnitudes{0.5, 0.25, 0.125};
  ASSERT_FALSE(open_response_file(file, name).refused());
  write_response_record(file, 1.0, magnitudes);
  ASSERT_EQ(finish_response_file(file).error, 0);

  const std::filesystem::path other_table = directory.path() / "Bessel.out";
  ASSERT_FALSE(open_response_file(other, other_table.string()).refused());
  write_response_record(file, 2.0, magnitudes);
  const quillmere::table_outcome again = finish_response_file(file);
  EXPECT_EQ(again.error, 0);
  EXPECT_EQ(again.empty_error, 0);

  write_response_record(other, 3.0, magnitudes);
  EXPECT_EQ(finish_response_file(other).error, 0) << "the other file was closed under it";
  EXPECT_EQ(read_file(table), reference_record(1.0, magnitudes));
  EXPECT_EQ(read_file(other_table), reference_record(3.0, magnitudes));
}

}  // namespace
