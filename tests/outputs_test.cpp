// The rule that keeps a run's outputs apart: which tables are refused, and
// as which output's file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outputs.hpp"
#include "temporary_directory.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using quillmere::opened_table;
using quillmere::refusal;
using quillmere::platform::file_id;
using quillmere::platform::file_identity;
using quillmere::platform::storage;

// A regular file with old bytes, identified as POSIX identifies it (st_dev
// and st_ino; Windows' GetFileInformationByHandle alike): the volume and
// the file's number on it.
file_identity file_on(std::uint64_t volume, std::uint64_t file) {
  return {.kind = storage::file,
          .size = 100,
          .id = {.known = true, .volume_known = true, .volume = volume, .file = {file, 0}}};
}

// The same, with FileIdInfo's 128-bit identifier too, as NTFS and ReFS give
// it: `low` and `high` halves, on a volume whose 64-bit serial is `volume`.
file_identity with_long_id(file_identity identity, std::uint64_t volume, std::uint64_t low,
                           std::uint64_t high = 0) {
  identity.long_id = {.known = true, .volume_known = true, .volume = volume, .file = {low, high}};
  return identity;
}

// Only FileIdInfo's form, with no volume: wine's answer for a standard
// handle that is a Unix file.
file_identity long_id_without_volume(std::uint64_t low) {
  return {.kind = storage::file,
          .long_id = {.known = true, .volume_known = false, .volume = 0, .file = {low, 0}}};
}

// Only GetFileInformationByHandle's form, as a FAT volume or a network
// share gives it.
file_identity short_id_only(std::uint64_t volume, std::uint64_t file) {
  return file_on(volume, file);
}

file_identity block_device(std::uint64_t number) {
  return {.kind = storage::block_device,
          .id = {.known = true, .volume_known = true, .volume = number}};
}

// What holds no data: a terminal, /dev/null, a pipe.
file_identity holding_no_data(std::uint64_t volume, std::uint64_t file) {
  file_identity identity = file_on(volume, file);
  identity.kind = storage::none;
  return identity;
}

// A table that was there, opened and identified.
opened_table there(const char* name, const file_identity& identity) {
  return {.name = name, .identity = identity};
}

// A table this run created.
opened_table created(const char* name, const file_identity& identity) {
  return {.name = name, .created = true, .identity = identity};
}

// A table whose open failed with `error`, and the file its name leads to.
opened_table not_opened(const char* name, int error, const file_identity& identity) {
  return {.name = name, .open_error = error, .identity = identity};
}

// A table that was there whose file cannot be identified.
opened_table unidentified(const char* name, int error) {
  return {.name = name, .identify_error = error};
}

struct judging_case {
  const char* name;
  std::vector<opened_table> tables;
  refusal last{};  // what the last table is refused as, {} for nothing
};

const judging_case judging_cases[] = {
    // Two names of one file: the second is refused.
    {.name = "SameFile",
     .tables = {there("Butterworth.out", file_on(1, 5)), there("Bessel.out", file_on(1, 5))},
     .last = {0, "Butterworth.out"}},
    {.name = "AnotherFileOnTheSameVolume",
     .tables = {there("Butterworth.out", file_on(1, 5)), there("Bessel.out", file_on(1, 6))}},
    {.name = "TheSameNumberOnAnotherVolume",
     .tables = {there("Butterworth.out", file_on(1, 5)), there("Bessel.out", file_on(2, 5))}},
    // A table created by the run is new: compared with nothing.
    {.name = "ACreatedTable",
     .tables = {there("Butterworth.out", file_on(1, 5)), created("Bessel.out", file_on(1, 5))}},
    // An earlier table whose file cannot be identified is taken to be this
    // one's; one that holds no data may be shared even with that.
    {.name = "AfterATableThatCannotBeIdentified",
     .tables = {unidentified("Butterworth.out", EIO), there("Bessel.out", file_on(1, 5))},
     .last = {EIO, "Butterworth.out"}},
    {.name = "NoDataAfterATableThatCannotBeIdentified",
     .tables = {unidentified("Butterworth.out", EIO), there("Bessel.out", holding_no_data(1, 5))}},
    {.name = "ADeviceTwice",
     .tables = {there("Butterworth.out", holding_no_data(1, 5)),
                there("Bessel.out", holding_no_data(1, 5))}},
    // Its own file cannot be identified: refused with the reason.
    {.name = "ItsOwnFileCannotBeIdentified",
     .tables = {there("Butterworth.out", file_on(1, 5)), unidentified("Bessel.out", ENOMEM)},
     .last = {ENOMEM}},
    // Compared in the order named: the first match is named.
    {.name = "TheFirstOfTwo",
     .tables = {there("Butterworth.out", file_on(1, 5)), unidentified("Bessel.out", ENOMEM),
                there("Third.out", file_on(1, 5))},
     .last = {0, "Butterworth.out"}},

    // A table that could not be opened is left as it was, and refused with
    // the open's reason; but where its name leads to the file of a table
    // the run writes, it is that table's file...
    {.name = "NotOpenedOnAnotherFile",
     .tables = {there("Butterworth.out", file_on(1, 5)),
                not_opened("Bessel.out", EMFILE, file_on(1, 6))},
     .last = {EMFILE}},
    {.name = "NotOpenedOnAWrittenTablesFile",
     .tables = {there("Butterworth.out", file_on(1, 5)),
                not_opened("Bessel.out", EMFILE, file_on(1, 5))},
     .last = {0, "Butterworth.out"}},
    {.name = "NotOpenedOnACreatedTablesFile",
     .tables = {created("Butterworth.out", file_on(1, 5)),
                not_opened("Bessel.out", EMFILE, file_on(1, 5))},
     .last = {0, "Butterworth.out"}},
    // ... and not where that table is not written: refused or not opened.
    {.name = "NotOpenedOnARefusedTablesFile",
     .tables = {unidentified("Butterworth.out", EIO), there("Bessel.out", file_on(1, 5)),
                not_opened("Third.out", EACCES, file_on(1, 5))},
     .last = {EACCES}},
    {.name = "NotOpenedOnTheFileOfATableNotOpened",
     .tables = {not_opened("Butterworth.out", EACCES, file_on(1, 5)),
                not_opened("Bessel.out", EACCES, file_on(1, 5))},
     .last = {EACCES}},
    {.name = "NotOpenedAfterATableThatCannotBeIdentified",
     .tables = {unidentified("Butterworth.out", EIO),
                not_opened("Bessel.out", EMFILE, file_on(1, 5))},
     .last = {EMFILE}},
    {.name = "NotOpenedNorIdentified",
     .tables = {there("Butterworth.out", file_on(1, 5)),
                {.name = "Bessel.out", .open_error = EMFILE, .identify_error = EIO}},
     .last = {EMFILE}},

    // A block device is identified by its device number, and is never a file.
    {.name = "OneBlockDevice",
     .tables = {there("Butterworth.out", block_device(0x700)),
                there("Bessel.out", block_device(0x700))},
     .last = {0, "Butterworth.out"}},
    {.name = "TwoBlockDevices",
     .tables = {there("Butterworth.out", block_device(0x700)),
                there("Bessel.out", block_device(0x701))}},
    {.name = "ABlockDeviceAndAFileOfTheSameNumbers",
     .tables = {there("Butterworth.out", block_device(0x700)),
                there("Bessel.out", file_on(0x700, 0))}},

    // Windows: two forms, compared on one that both have. The 128-bit
    // identifier where both have it: ReFS's can differ where the 64-bit
    // indexes agree...
    {.name = "LongIdsDecide",
     .tables = {there("Butterworth.out", with_long_id(file_on(7, 5), 0x700000007, 5, 1)),
                there("Bessel.out", with_long_id(file_on(7, 5), 0x700000007, 5, 2))}},
    {.name = "LongIdsMatch",
     .tables = {there("Butterworth.out", with_long_id(file_on(7, 5), 0x700000007, 5, 1)),
                there("Bessel.out", with_long_id(file_on(7, 5), 0x700000007, 5, 1))},
     .last = {0, "Butterworth.out"}},
    // ... the 64-bit index where one has no FileIdInfo (FAT, some shares) ...
    {.name = "ShortIdsWhereOneHasNoLongId",
     .tables = {there("Butterworth.out", with_long_id(file_on(7, 5), 0x700000007, 5)),
                there("Bessel.out", short_id_only(7, 5))},
     .last = {0, "Butterworth.out"}},
    {.name = "ShortIdsDiffer",
     .tables = {there("Butterworth.out", with_long_id(file_on(7, 5), 0x700000007, 5)),
                there("Bessel.out", short_id_only(7, 6))}},
    // ... and where they have no form in common, they cannot be compared.
    {.name = "NoFormInCommon",
     .tables = {there("Butterworth.out", long_id_without_volume(5)),
                there("Bessel.out", short_id_only(7, 5))},
     .last = {quillmere::no_identifier_in_common, "Butterworth.out"}},
    // A volume not known: the identifiers alone cannot say the files are
    // one, only that they may be.
    {.name = "AVolumeNotKnownAndTheSameIdentifier",
     .tables = {there("Butterworth.out", long_id_without_volume(5)),
                there("Bessel.out", with_long_id(file_on(7, 5), 0x5a000000, 5))},
     .last = {quillmere::volume_not_known, "Butterworth.out"}},
    {.name = "AVolumeNotKnownAndAnotherIdentifier",
     .tables = {there("Butterworth.out", long_id_without_volume(5)),
                there("Bessel.out", with_long_id(file_on(7, 6), 0x5a000000, 6))}},
};

void PrintTo(const judging_case& c, std::ostream* out) { *out << c.name; }

class Judging : public testing::TestWithParam<judging_case> {};

// The console's outputs are judged against too: here they are the test's
// own descriptors 1 and 2, which no identity above can be.
TEST_P(Judging, RefusesTheLastTableAsTheFirstOutputThatIsOrMayBeItsFile) {
  const judging_case& c = GetParam();
  std::vector<refusal> refusals(c.tables.size());
  quillmere::judge_tables(c.tables, refusals);
  const refusal& last = refusals.back();
  EXPECT_EQ(last.error, c.last.error);
  if (c.last.other == nullptr) {
    EXPECT_EQ(last.other, nullptr) << last.other;
  } else {
    EXPECT_STREQ(last.other, c.last.other);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, Judging, testing::ValuesIn(judging_cases),
                         [](const testing::TestParamInfo<judging_case>& param) {
                           return std::string(param.param.name);
                         });

TEST(ReasonText, NamesTheProgramsOwnReasonsAndTheSystems) {
  EXPECT_STREQ(quillmere::reason_text(quillmere::volume_not_known), "No volume serial number");
  EXPECT_STREQ(quillmere::reason_text(quillmere::no_identifier_in_common),
               "No file identifier in common");
  EXPECT_STREQ(quillmere::reason_text(ENOENT), std::strerror(ENOENT));
}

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

// Standard output as judge_tables finds it, moved for the test onto a file
// or closed, and put back. A table is judged there that was there before and
// is on `table_identity`.
class Console : public testing::Test {
 protected:
  temporary_directory directory;
  const std::string console_file = (directory.path() / "console.txt").string();

  refusal judged_with_standard_output_on(int descriptor,
                                         const file_identity& table_identity) const {
    std::fflush(stdout);
    const int saved = duplicate(1);
    EXPECT_GE(saved, 0);
    // Nothing may stop the test while standard output is elsewhere.
    const bool moved =
        descriptor >= 0 ? duplicate_onto(descriptor, 1) >= 0 : close_descriptor(1) == 0;
    const std::vector<opened_table> tables{there("Butterworth.out", table_identity)};
    std::vector<refusal> refusals(1);
    quillmere::judge_tables(tables, refusals);
    duplicate_onto(saved, 1);
    close_descriptor(saved);
    EXPECT_TRUE(moved);
    return refusals[0];
  }
};

TEST_F(Console, ATableOnStandardOutputsFileIsRefused) {
  const int console = open_for_writing(console_file);
  ASSERT_GE(console, 0);
  file_identity identity{};
  ASSERT_EQ(quillmere::platform::identify(console, identity), 0);
  const refusal refused = judged_with_standard_output_on(console, identity);
  close_descriptor(console);
  EXPECT_EQ(refused.error, 0);
  EXPECT_STREQ(refused.other, "standard output");
}

// A closed standard output writes nowhere: it cannot share a table's file,
// and is no reason to refuse one.
TEST_F(Console, AClosedStandardOutputRefusesNothing) {
  const int table = open_for_writing(console_file);
  ASSERT_GE(table, 0);
  file_identity identity{};
  ASSERT_EQ(quillmere::platform::identify(table, identity), 0);
  close_descriptor(table);
  const refusal refused = judged_with_standard_output_on(-1, identity);
  EXPECT_EQ(refused.error, 0);
  EXPECT_EQ(refused.other, nullptr) << refused.other;
}

}  // namespace
