// The platform layer on POSIX systems (platform.hpp).
//
// Every call here sets errno when it fails, and errno is read only once a
// call has failed.

// 64-bit file sizes and inode numbers on 32-bit targets too, where fstat
// would otherwise fail with EOVERFLOW on a large file system.
#if !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64  // NOLINT: the C library's switch, not a constant of ours
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "platform.hpp"
#include "platform_system.hpp"

namespace quillmere::platform {

using system::retry_on_eintr;

int system::open_for_writing(const char* name, bool exclusive) {
  const int creation = exclusive ? O_CREAT | O_EXCL : O_CREAT;
  return open(name, O_WRONLY | O_CLOEXEC | creation, 0666);  // NOLINT: open takes varargs
}

std::ptrdiff_t system::write_some(int descriptor, const char* data, std::size_t length) {
  return write(descriptor, data, length);
}

namespace {

constexpr int standard_descriptors = 3;  // 0, 1 and 2: input, output, error

// A duplicate of `source` on the lowest free descriptor from `lowest` up, or
// -1 with errno set. fcntl fails with EINVAL when `lowest` is at or past the
// descriptor limit: no descriptor is left, and EMFILE says so.
int duplicate_from(int source, int lowest) {
  const int duplicate = retry_on_eintr([&] { return fcntl(source, F_DUPFD_CLOEXEC, lowest); });
  if (duplicate < 0 && errno == EINVAL) {
    errno = EMFILE;
  }
  return duplicate;
}

// The stand-ins of closed standard descriptors, -1 where none is needed.
using stand_ins = std::array<int, standard_descriptors>;

// Holds each closed standard descriptor with a stand-in, which takes the
// lowest free descriptor, the closed one: a duplicate of one that is open,
// or, when all three are closed, the two ends of a pipe for 0 and 1 and a
// duplicate for 2. Returns 0, or the errno of the call that failed; the
// stand-ins made are in `held` either way.
int hold_closed_standard_descriptors(stand_ins& held) {
  std::array<bool, standard_descriptors> closed{};
  int source = -1;  // an open standard descriptor, to duplicate
  for (int d = 0; d < standard_descriptors; ++d) {
    if (retry_on_eintr([d] { return fcntl(d, F_GETFD); }) < 0) {
      if (errno != EBADF) {
        return errno;
      }
      closed[d] = true;
    } else if (source < 0) {
      source = d;
    }
  }
  if (source < 0) {
    std::array<int, 2> ends{};
    if (retry_on_eintr([&ends] { return pipe(ends.data()); }) != 0) {
      return errno;
    }
    held[0] = ends[0];
    held[1] = ends[1];
    source = ends[0];
  }
  for (int d = 0; d < standard_descriptors; ++d) {
    if (closed[d] && held[d] < 0) {
      held[d] = duplicate_from(source, d);
      if (held[d] < 0) {
        return errno;
      }
    }
  }
  return 0;
}

// Closes the stand-ins. One that a failed close left open (some systems
// keep a descriptor whose close was interrupted) is closed once more: the
// program has one thread, so no other file can have taken its number, and
// left there it would take the console's text.
void release(const stand_ins& held) {
  for (const int stand_in : held) {
    if (stand_in >= 0 && close(stand_in) != 0 && fcntl(stand_in, F_GETFD) >= 0) {
      close(stand_in);
    }
  }
}

}  // namespace

// A process started with descriptor 0, 1 or 2 closed gives the lowest of
// them to the next file it opens, and a table there would take console text
// or messages. So while a table is opened, each closed standard descriptor
// is held by a stand-in, and released at once afterwards, so that a write to
// a closed standard descriptor still fails, as it would have.
opened_file open_file(const char* name) {
  stand_ins held{-1, -1, -1};
  opened_file opened{};
  opened.error = hold_closed_standard_descriptors(held);
  if (opened.error == 0) {
    opened = system::open_or_create(name);
  }
  release(held);
  return opened;
}

namespace {

file_identity identity_of(const struct stat& status) {
  file_identity identity{};
  if (S_ISREG(status.st_mode)) {
    identity.kind = storage::file;
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.id = {.known = true,
                   .volume_known = true,
                   .volume = static_cast<std::uint64_t>(status.st_dev),
                   .file = {static_cast<std::uint64_t>(status.st_ino), 0}};
  } else if (S_ISBLK(status.st_mode)) {
    // The device itself, wherever its node lies: st_rdev, not st_dev.
    identity.kind = storage::block_device;
    identity.id = {
        .known = true, .volume_known = true, .volume = static_cast<std::uint64_t>(status.st_rdev)};
  }
  return identity;
}

}  // namespace

int identify(int descriptor, file_identity& identity) {
  struct stat status {};
  identity = {};
  if (retry_on_eintr([&] { return fstat(descriptor, &status); }) != 0) {
    return errno;
  }
  identity = identity_of(status);
  return 0;
}

int identify_name(const char* name, file_identity& identity) {
  struct stat status {};
  identity = {};
  if (retry_on_eintr([&] { return stat(name, &status); }) != 0) {
    // No file there: the name is missing (ENOENT), a component of its path
    // is not a directory (ENOTDIR), or its links loop (ELOOP).
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? 0 : errno;
  }
  identity = identity_of(status);
  return 0;
}

int truncate_to_empty(int descriptor) {
  return retry_on_eintr([descriptor] { return ftruncate(descriptor, 0); }) == 0 ? 0 : errno;
}

int close_file(int descriptor) { return close(descriptor) == 0 ? 0 : errno; }

void use_binary_standard_output() {}

namespace {
// Whether ignore_write_signals replaced SIGPIPE's default action.
bool broken_pipe_ignored_here = false;
}  // namespace

void ignore_write_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  broken_pipe_ignored_here =
      sigaction(SIGPIPE, &ignore, &previous) == 0 && previous.sa_handler == SIG_DFL;
  static_cast<void>(sigaction(SIGXFSZ, &ignore, nullptr));
}

void end_by_broken_pipe() {
  if (!broken_pipe_ignored_here) {
    return;  // ignored from the start: the failure is reported instead
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  if (sigaction(SIGPIPE, &default_action, nullptr) == 0) {
    // Where the parent blocked SIGPIPE it stays pending, and this returns.
    static_cast<void>(std::raise(SIGPIPE));
  }
}

}  // namespace quillmere::platform
