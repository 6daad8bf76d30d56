#include "outputs.hpp"

#include <cerrno>
#include <cstdlib>

namespace quillmere {
namespace {

// Whether two outputs write into one file or block device. Where a volume
// is not known, the identifiers alone decide: two outputs that may be one
// file are taken to be one.
bool one_storage(const platform::file_identity& a, const platform::file_identity& b) {
  return a.kind != platform::storage::none && a.kind == b.kind && a.file == b.file &&
         (a.volume == b.volume || !a.volume_known || !b.volume_known);
}

}  // namespace

run_outputs console_outputs() {
  run_outputs outputs;
  outputs.list[0] = {.name = "standard output", .descriptor = 1};
  outputs.list[1] = {.name = "standard error", .descriptor = 2};
  outputs.count = 2;
  return outputs;
}

void add_table(run_outputs& outputs, const char* name, const platform::file_identity& identity,
               int error) {
  if (outputs.count == outputs.list.size()) {
    std::abort();  // a table the list cannot hold could not be kept apart from the next
  }
  outputs.list[outputs.count++] = {.name = name, .error = error, .identity = identity};
}

shared_file find_shared_file(run_outputs& outputs, const platform::file_identity& identity) {
  if (identity.kind == platform::storage::none) {
    return {};  // keeps nothing of its own: any number of outputs may share it
  }
  for (std::size_t i = 0; i < outputs.count; ++i) {
    output& earlier = outputs.list[i];
    if (earlier.descriptor >= 0) {
      earlier.error = platform::identify(earlier.descriptor, earlier.identity);
      earlier.descriptor = -1;
      if (earlier.error == EBADF) {
        earlier.error = 0;  // closed: it writes nowhere
      }
    }
    if (earlier.error != 0) {
      return {earlier.name, earlier.error};
    }
    if (one_storage(identity, earlier.identity)) {
      return {earlier.name, 0};
    }
  }
  return {};
}

}  // namespace quillmere
