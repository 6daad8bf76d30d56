#include "response_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.hpp"

namespace quillmere {
namespace {

constexpr std::size_t magnitude_field_bound =
    1 + static_cast<std::size_t>(scientific_length_bound(magnitude_width, magnitude_digits));
// The longest record any values can make: a negative value renders longer
// than the sweep's values do. Finite, non-negative values, as the sweep gives,
// make records of exactly response_record_length.
constexpr std::size_t longest_record =
    frequency_field::capacity + magnitudes_per_record * magnitude_field_bound + record_end.size();
static_assert(longest_record >= response_record_length);
static_assert(longest_record <= response_buffer_size, "a record spans at most two blocks");

// Writes the record into `out`, which has room for longest_record
// characters, and returns one past its end.
char* assemble_record(char* out, const frequency_field& frequency,
                      const record_magnitudes& magnitudes) {
  // The whole field array, a fixed-size copy; what follows overwrites the
  // part beyond its length.
  std::memcpy(out, frequency.text.data(), frequency.text.size());
  out += frequency.length;
  for (const double m : magnitudes) {
    *out++ = ' ';
    out = format_scientific<magnitude_width, magnitude_digits>(out, m);
  }
  std::memcpy(out, record_end.data(), record_end.size());
  return out + record_end.size();
}

// Writes out the whole buffer as one block. After a failed write the table
// is emptied and takes no more text: the buffer is dropped without writing.
void write_block(response_file& file) {
  if (file.error == 0 && file.buffered > 0) {
    file.error = platform::write_all(file.descriptor, file.buffer.data(), file.buffered);
    if (file.error != 0) {
      file.empty_error = platform::truncate_to_empty(file.descriptor);
    }
  }
  file.buffered = 0;
}

void append(response_file& file, const char* text, std::size_t length) {
  while (length > 0) {
    if (file.buffered == file.buffer.size()) {  // full, and more text arrives
      write_block(file);
    }
    const std::size_t part = std::min(length, file.buffer.size() - file.buffered);
    std::memcpy(file.buffer.data() + file.buffered, text, part);
    file.buffered += part;
    text += part;
    length -= part;
  }
}

}  // namespace

frequency_field render_frequency(double omega) {
  frequency_field field{};
  field.text[0] = ' ';
  char* end = format_scientific<frequency_width, frequency_digits>(field.text.data() + 1, omega);
  field.length = static_cast<std::size_t>(end - field.text.data());
  return field;
}

namespace {

// The console's outputs, which no table may be: what the console text or a
// message writes there would land in the middle of the table, or the table
// over them.
struct console_output {
  int descriptor;
  const char* name;
};
constexpr std::array<console_output, 2> console_outputs{
    {{1, "standard output"}, {2, "standard error"}}};

// Whether the open table, `identity`, is a file that another output writes:
// the console's (a closed standard descriptor writes nowhere) or a table
// opened before. An output whose file cannot be told is taken to be this one:
// the table is then never truncated.
create_failure check_distinct(const platform::file_identity& identity,
                              std::span<const response_file> opened_before) {
  platform::file_identity other{};
  for (const console_output& output : console_outputs) {
    const int error = platform::identify(output.descriptor, other);
    if (error == EBADF) {
      continue;
    }
    if (error != 0) {
      return {error};
    }
    if (platform::same_regular_file(identity, other)) {
      return {0, output.name};
    }
  }
  for (const response_file& table : opened_before) {
    if (table.descriptor < 0) {
      continue;  // not created: it writes nowhere
    }
    if (const int error = platform::identify(table.descriptor, other); error != 0) {
      return {error};
    }
    if (platform::same_regular_file(identity, other)) {
      return {0, table.name};
    }
  }
  return {};
}

}  // namespace

create_failure open_response_file(response_file& file, const char* name,
                                  std::span<const response_file> opened_before) {
  file = {};
  file.name = name;
  bool created = false;
  if (const int error = platform::open_file(name, file.descriptor, created); error != 0) {
    return {error};
  }
  if (created) {
    return {};  // it did not exist: empty, and no other output's
  }
  platform::file_identity identity{};
  create_failure failure{platform::identify(file.descriptor, identity)};
  if (!failure.failed()) {
    failure = check_distinct(identity, opened_before);
  }
  // Only now is the file known to be this table's alone: an older, longer
  // table is cut, an empty one or a device left as it is.
  if (!failure.failed() && identity.size > 0) {
    failure.error = platform::truncate_to_empty(file.descriptor);
  }
  if (failure.failed()) {
    static_cast<void>(platform::close_file(file.descriptor));  // nothing was written
    file.descriptor = -1;
  }
  return failure;
}

void write_response_record(response_file& file, const frequency_field& frequency,
                           const record_magnitudes& magnitudes) {
  if (file.descriptor < 0 || file.error != 0) {
    return;
  }
  // Where the longest record fits in what is left of the buffer, it is
  // assembled in place; otherwise beside it, and appended across the block's
  // end. Either way the buffer fills to exactly its size before a block goes.
  if (file.buffer.size() - file.buffered >= longest_record) {
    char* start = file.buffer.data() + file.buffered;
    file.buffered +=
        static_cast<std::size_t>(assemble_record(start, frequency, magnitudes) - start);
    return;
  }
  // Only the characters written are read, so the array is left uninitialised.
  std::array<char, longest_record> record;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  const char* end = assemble_record(record.data(), frequency, magnitudes);
  append(file, record.data(), static_cast<std::size_t>(end - record.data()));
}

void write_response_record(response_file& file, double omega, const record_magnitudes& magnitudes) {
  write_response_record(file, render_frequency(omega), magnitudes);
}

table_outcome finish_response_file(response_file& file) {
  if (file.descriptor < 0) {
    return {};
  }
  write_block(file);
  const int close_error = platform::close_file(file.descriptor);
  file.descriptor = -1;
  return {file.error != 0 ? file.error : close_error, file.empty_error};
}

}  // namespace quillmere
