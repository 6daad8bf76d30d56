#include "outputs.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillmere {
namespace {

// An output a later table is compared with.
struct output {
  const char* name = nullptr;  // as a message names it
  int error = 0;               // why its file cannot be identified; 0 where it can
  platform::file_identity identity{};
  bool writes = false;  // the run writes it: the console, or a table not refused
};

// Standard output and standard error, from descriptors 1 and 2. A closed one
// writes nowhere.
std::array<output, 2> identify_console() {
  std::array<output, 2> console{{{.name = "standard output"}, {.name = "standard error"}}};
  for (int d = 0; d < 2; ++d) {
    output& o = console.at(static_cast<std::size_t>(d));
    o.error = platform::identify(d + 1, o.identity);
    o.writes = o.error != EBADF;
    if (o.error == EBADF) {
      o.error = 0;  // closed: storage::none
    }
  }
  return console;
}

// Whether two identities are one file: 0 with `same` set, or why they cannot
// be compared. They are compared on a form both have: the 128-bit
// identifier where both have it (ReFS's do not fit the 64-bit index), the
// other otherwise; forms from two calls are never mixed. Where the
// identifiers match but a volume is not known, they may be one file.
int compare(const platform::file_identity& a, const platform::file_identity& b, bool& same) {
  same = false;
  if (a.kind == platform::storage::none || a.kind != b.kind) {
    return 0;
  }
  const bool long_ids = a.long_id.known && b.long_id.known;
  const platform::file_id& x = long_ids ? a.long_id : a.id;
  const platform::file_id& y = long_ids ? b.long_id : b.id;
  if (!x.known || !y.known) {
    return no_identifier_in_common;
  }
  if (x.file != y.file) {
    return 0;
  }
  if (!x.volume_known || !y.volume_known) {
    return volume_not_known;
  }
  same = x.volume == y.volume;
  return 0;
}

// Whether `identity` is the file of `o`: 0 with `same` set, or why that
// cannot be known. An output whose own file cannot be identified may be any.
int compare(const output& o, const platform::file_identity& identity, bool& same) {
  same = false;
  return o.error != 0 ? o.error : compare(identity, o.identity, same);
}

// Whether a table must be compared with the outputs before it: it was
// there before the run, and its file holds data. A new file is no other
// output's; what holds no data may be shared.
bool compared(const opened_table& table) {
  return !table.created && table.identify_error == 0 &&
         table.identity.kind != platform::storage::none;
}

}  // namespace

const char* reason_text(int error) {
  switch (error) {
    case volume_not_known:
      return "No volume serial number";
    case no_identifier_in_common:
      return "No file identifier in common";
    default:
      return std::strerror(error);
  }
}

void judge_tables(std::span<const opened_table> tables, std::span<refusal> refusals) {
  if (tables.size() > max_tables || refusals.size() != tables.size()) {
    std::abort();  // a table left out could not be kept apart from the next
  }
  // The outputs a table is compared with, in order: the console's, where a
  // table must be compared, then each table as it is judged.
  std::array<output, 2 + max_tables> earlier{};
  std::size_t count = 0;
  if (std::any_of(tables.begin(), tables.end(), compared)) {
    for (const output& o : identify_console()) {
      earlier.at(count++) = o;
    }
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const opened_table& table = tables[i];
    refusal& refused = refusals[i];
    if (table.open_error != 0) {
      refused = {table.open_error};
    } else if (!table.created && table.identify_error != 0) {
      refused = {table.identify_error};
    } else {
      refused = {};
    }
    for (std::size_t e = 0; compared(table) && e < count; ++e) {
      const output& o = earlier.at(e);
      bool same = false;
      const int error = compare(o, table.identity, same);
      if (table.open_error == 0 && (error != 0 || same)) {
        refused = {error, o.name};  // is, or may be, that output's file
        break;
      }
      if (table.open_error != 0 && o.writes && error == 0 && same) {
        refused = {0, o.name};  // not left as it was: that output writes it
        break;
      }
    }
    earlier.at(count++) = {.name = table.name,
                           .error = table.identify_error,
                           .identity = table.identity,
                           .writes = !refused.refused()};
  }
}

}  // namespace quillmere
