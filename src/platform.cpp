// What both systems share: opening a table exclusively first, and writing a
// whole block. Each system's own calls are in platform_posix.cpp or
// platform_windows.cpp.
#include "platform.hpp"

#include <cerrno>

#include "platform_system.hpp"

namespace quillmere::platform {

// Exclusively first, so that a new file is known to be new: empty, and no
// other output's. Where the name is taken, it is opened as it is, with an
// open that may still create: Linux applies its protections of files in
// world-writable sticky directories (fs.protected_regular, fs.protected_fifos) only
// to such an open.
opened_file system::open_or_create(const char* name) {
  opened_file opened{};
  opened.descriptor = retry_on_eintr([name] { return open_for_writing(name, true); });
  opened.created = opened.descriptor >= 0;
  if (opened.descriptor < 0 && errno == EEXIST) {
    opened.descriptor = retry_on_eintr([name] { return open_for_writing(name, false); });
  }
  if (opened.descriptor < 0) {
    opened.error = errno;
  }
  return opened;
}

int write_all(int descriptor, const char* data, std::size_t length) {
  while (length > 0) {
    const std::ptrdiff_t written =
        system::retry_on_eintr([&] { return system::write_some(descriptor, data, length); });
    if (written < 0) {
      return errno;
    }
    if (written == 0) {
      return EIO;  // no progress: retried, it could hold the run for ever
    }
    // The system may take part of the block (a signal, a pipe): go on from
    // where it stopped.
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace quillmere::platform
