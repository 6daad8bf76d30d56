// What each system's file (platform_posix.cpp, platform_windows.cpp) gives
// platform.cpp, which builds the shared calls on them; and the retry on
// EINTR that both use. Internal to the platform layer.
#pragma once

#include <cerrno>
#include <cstddef>

#include "platform.hpp"

namespace quillmere::platform::system {

// Calls `call` again for as long as it fails with EINTR: a signal arrived
// before it did anything. Returns the last result, with errno as it set it.
template <typename Call>
auto retry_on_eintr(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) {
    result = call();
  }
  return result;
}

// open_file without the POSIX guard of the standard descriptors, defined in
// platform.cpp: exclusively first, then, where the name is taken, as it is.
opened_file open_or_create(const char* name);

// One open for writing, binary, never inherited by a child, never
// truncating: a descriptor, or -1 with errno set. `exclusive`: only where
// the name is free, creating the file; otherwise creating it only where it
// is absent.
int open_for_writing(const char* name, bool exclusive);

// One write: the count of bytes the system took, or -1 with errno set.
std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t length);

}  // namespace quillmere::platform::system
