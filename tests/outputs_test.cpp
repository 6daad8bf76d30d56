// The rule that keeps a run's outputs apart: which output named earlier a
// table's file is, or may be.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outputs.hpp"
#include "temporary_folder.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using quillmere::platform::file_identity;
using quillmere::platform::storage;

file_identity file_on(std::uint64_t volume, std::uint64_t file, bool volume_known = true) {
  file_identity identity{.kind = storage::file, .volume = volume, .volume_known = volume_known};
  identity.file[0] = file;
  return identity;
}

file_identity block_device(std::uint64_t number) {
  return {.kind = storage::block_device, .volume = number};
}

// Something that keeps no bytes of its own: a terminal, /dev/null, a pipe.
file_identity passing(std::uint64_t volume, std::uint64_t file) {
  file_identity identity = file_on(volume, file);
  identity.kind = storage::none;
  return identity;
}

// A table named earlier, as its creation found it.
struct earlier_table {
  const char* name;
  file_identity identity{};
  int error = 0;  // why its file could not be told
};

struct sharing_case {
  const char* name;
  std::vector<earlier_table> earlier;
  file_identity table;
  const char* shared_with = nullptr;  // the output named, nullptr for none
  int error = 0;
};

const sharing_case sharing_cases[] = {
    {.name = "SameFile",
     .earlier = {{"Butterworth.out", file_on(1, 5)}},
     .table = file_on(1, 5),
     .shared_with = "Butterworth.out"},
    {.name = "AnotherFileOnTheSameVolume",
     .earlier = {{"Butterworth.out", file_on(1, 5)}},
     .table = file_on(1, 6)},
    {.name = "TheSameNumberOnAnotherVolume",
     .earlier = {{"Butterworth.out", file_on(1, 5)}},
     .table = file_on(2, 5)},
    // Wine gives a standard handle that is a Unix descriptor no volume
    // serial, and the file's own identifier: the identifiers decide.
    {.name = "AVolumeNotKnownAndTheSameIdentifier",
     .earlier = {{"standard output", file_on(0, 5, false)}},
     .table = file_on(0x5a000000, 5),
     .shared_with = "standard output"},
    {.name = "AVolumeNotKnownAndAnotherIdentifier",
     .earlier = {{"standard output", file_on(0, 5, false)}},
     .table = file_on(0x5a000000, 6)},
    // A block device keeps what is written there, as a file does: it is told
    // by its device number, and is never a file.
    {.name = "OneBlockDevice",
     .earlier = {{"Butterworth.out", block_device(0x700)}},
     .table = block_device(0x700),
     .shared_with = "Butterworth.out"},
    {.name = "TwoBlockDevices",
     .earlier = {{"Butterworth.out", block_device(0x700)}},
     .table = block_device(0x701)},
    {.name = "ABlockDeviceAndAFileOfTheSameNumbers",
     .earlier = {{"Butterworth.out", block_device(0x700)}},
     .table = file_on(0x700, 0)},
    // What keeps no bytes is shared freely, and needs no comparison: not
    // even with an output that cannot be told.
    {.name = "ADeviceTwice",
     .earlier = {{"Butterworth.out", passing(1, 5)}},
     .table = passing(1, 5)},
    {.name = "ADeviceAfterAnOutputThatCannotBeTold",
     .earlier = {{"Butterworth.out", {}, EIO}},
     .table = passing(1, 5)},
    // An output whose file cannot be told is taken to be the table's.
    {.name = "AnOutputThatCannotBeTold",
     .earlier = {{"Butterworth.out", {}, EIO}},
     .table = file_on(1, 5),
     .shared_with = "Butterworth.out",
     .error = EIO},
    // Outputs are compared in the order they were named.
    {.name = "TheFirstOfTwo",
     .earlier = {{"Butterworth.out", file_on(1, 5)}, {"Bessel.out", {}, ENOMEM}},
     .table = file_on(1, 5),
     .shared_with = "Butterworth.out"},
};

void PrintTo(const sharing_case& c, std::ostream* out) { *out << c.name; }

class Sharing : public testing::TestWithParam<sharing_case> {};

// The console's outputs are in the list too; here descriptors 1 and 2 are
// the test's own, which no identity above can be.
TEST_P(Sharing, NamesTheFirstOutputThatIsOrMayBeTheTablesFile) {
  const sharing_case& c = GetParam();
  quillmere::run_outputs outputs = quillmere::console_outputs();
  for (const earlier_table& table : c.earlier) {
    quillmere::add_table(outputs, table.name, table.identity, table.error);
  }
  const quillmere::shared_file shared = quillmere::find_shared_file(outputs, c.table);
  if (c.shared_with == nullptr) {
    EXPECT_EQ(shared.other, nullptr) << shared.other;
  } else {
    EXPECT_STREQ(shared.other, c.shared_with);
  }
  EXPECT_EQ(shared.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Outputs, Sharing, testing::ValuesIn(sharing_cases),
                         [](const testing::TestParamInfo<sharing_case>& param) {
                           return std::string(param.param.name);
                         });

#if defined(_WIN32)
int duplicate(int descriptor) { return _dup(descriptor); }
int duplicate_onto(int descriptor, int onto) { return _dup2(descriptor, onto); }
int close_descriptor(int descriptor) { return _close(descriptor); }
int open_for_writing(const std::string& name) {
  return _open(name.c_str(), _O_WRONLY | _O_BINARY | _O_CREAT, 0600);
}
#else
int duplicate(int descriptor) { return dup(descriptor); }
int duplicate_onto(int descriptor, int onto) { return dup2(descriptor, onto); }
int close_descriptor(int descriptor) { return close(descriptor); }
int open_for_writing(const std::string& name) {
  return open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
}
#endif

// Descriptors 1 and 2 are identified when a table first needs them, not
// when the list is made (a run whose tables are all new asks nothing of
// them): standard output moved in between is seen where it went.
TEST(ConsoleOutputs, StandardOutputIsToldFromItsDescriptorWhenATableNeedsIt) {
  temporary_folder folder;
  const std::string console_file = (folder.path() / "console.txt").string();
  quillmere::run_outputs outputs = quillmere::console_outputs();

  std::fflush(stdout);
  const int saved = duplicate(1);
  ASSERT_GE(saved, 0);
  const int console = open_for_writing(console_file);
  ASSERT_GE(console, 0);
  // Nothing may stop the test while standard output is elsewhere.
  const bool moved = duplicate_onto(console, 1) >= 0;
  file_identity identity{};
  const int error = quillmere::platform::identify(console, identity);
  const quillmere::shared_file shared = quillmere::find_shared_file(outputs, identity);
  duplicate_onto(saved, 1);
  close_descriptor(saved);
  close_descriptor(console);

  ASSERT_TRUE(moved);
  ASSERT_EQ(error, 0);
  EXPECT_STREQ(shared.other, "standard output");
  EXPECT_EQ(shared.error, 0);
}

}  // namespace
