#include "platform.hpp"

#include <cerrno>
#include <cstddef>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#else
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#endif

namespace quillmere::platform {

// Every system call here sets errno when it fails, as POSIX and the Windows C
// runtime promise for each of them; errno is read only once a call has
// failed, and returned as it stands.

#if defined(_WIN32)

// The C runtime gives descriptors 0, 1 and 2 to standard input, output and
// error at start-up, whether or not the process has the handles behind them,
// and this program never closes them: _open cannot return one, so a table
// needs no guard here.
int create_file(const char* name, int& descriptor) {
  const int opened =
      _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (opened < 0) {
    return errno;
  }
  descriptor = opened;
  return 0;
}

namespace {
// One write call: the count of bytes the system took, or -1 with errno set.
std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t length) {
  return _write(descriptor, data, length > INT_MAX ? INT_MAX : static_cast<unsigned>(length));
}
}  // namespace

int truncate_to_empty(int descriptor) {
  if (_chsize(descriptor, 0) == 0) {
    return 0;
  }
  // A device (NUL) or a pipe holds nothing to give back.
  return errno == EINVAL ? 0 : errno;
}

int close_file(int descriptor) { return _close(descriptor) == 0 ? 0 : errno; }

void use_binary_standard_output() { static_cast<void>(_setmode(_fileno(stdout), _O_BINARY)); }

void hold_write_signals() {}

void end_by_broken_pipe() {}

#else

namespace {

constexpr int standard_descriptors = 3;  // 0, 1 and 2: input, output, error

// A duplicate of `source` on the lowest free descriptor from `lowest` up, or
// -1 with errno set. fcntl fails with EINVAL when `lowest` is at or past the
// descriptor limit: no descriptor is left, and that is what it reports.
int duplicate_from(int source, int lowest) {
  const int duplicate = fcntl(source, F_DUPFD_CLOEXEC, lowest);
  if (duplicate < 0 && errno == EINVAL) {
    errno = EMFILE;
  }
  return duplicate;
}

// The standard descriptors that were closed, each held by a stand-in, -1
// where none is needed.
using stand_ins = std::array<int, standard_descriptors>;

// Holds every closed standard descriptor with a stand-in: a duplicate of one
// that is open, or, when all three are closed, the two ends of a pipe for 0
// and 1 and a duplicate for 2. Each stand-in takes the lowest free
// descriptor, which is the closed one it stands for. Returns 0, or the errno
// of the stand-in that could not be made (the ones made are in `held`).
int hold_closed_standard_descriptors(stand_ins& held) {
  std::array<bool, standard_descriptors> closed{};
  int source = -1;  // an open standard descriptor, to duplicate
  for (int d = 0; d < standard_descriptors; ++d) {
    closed[d] = fcntl(d, F_GETFD) < 0 && errno == EBADF;
    if (!closed[d] && source < 0) {
      source = d;
    }
  }
  if (source < 0) {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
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

void release(const stand_ins& held) {
  for (const int stand_in : held) {
    if (stand_in >= 0) {
      close(stand_in);
    }
  }
}

}  // namespace

// A process started with descriptor 0, 1 or 2 closed hands the lowest of them
// to the next file it opens, and a table there would receive console text or
// messages. So while a table is opened, each closed standard descriptor is
// held by a stand-in: the open then takes a descriptor above 2, or fails with
// EMFILE before it touches the file, and the file is truncated only once it
// is held there. A table that cannot be created is thus left as it was,
// whatever the reason. The stand-ins are closed again at once, so that the
// console's writes fail and are reported, as they would have.
int create_file(const char* name, int& descriptor) {
  stand_ins held{-1, -1, -1};
  int error = hold_closed_standard_descriptors(held);
  int opened = -1;
  if (error == 0) {
    do {
      opened = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
      error = errno;
    }
  }
  release(held);
  if (error == 0) {
    descriptor = opened;
  }
  return error;
}

namespace {
std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t length) {
  return write(descriptor, data, length);
}
}  // namespace

int truncate_to_empty(int descriptor) {
  if (ftruncate(descriptor, 0) == 0) {
    return 0;
  }
  // A device such as /dev/full, a pipe or a socket holds nothing to give back.
  return errno == EINVAL ? 0 : errno;
}

int close_file(int descriptor) {
  // After a failed close the descriptor is gone either way (EINTR included,
  // on Linux): retrying could close a descriptor opened since.
  return close(descriptor) == 0 ? 0 : errno;
}

void use_binary_standard_output() {}

namespace {
// Whether hold_write_signals replaced SIGPIPE's default action.
bool broken_pipe_held = false;
}  // namespace

void hold_write_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  broken_pipe_held = sigaction(SIGPIPE, &ignore, &previous) == 0 && previous.sa_handler == SIG_DFL;
  // A write past the limit then fails with EFBIG, for the rest of the run.
  static_cast<void>(sigaction(SIGXFSZ, &ignore, nullptr));
}

void end_by_broken_pipe() {
  if (!broken_pipe_held) {
    return;  // ignored from the start: the failure is reported instead
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  if (sigaction(SIGPIPE, &default_action, nullptr) == 0) {
    static_cast<void>(std::raise(SIGPIPE));  // blocked: stays pending, and we return
  }
}

#endif

int write_all(int descriptor, const char* data, std::size_t length) {
  while (length > 0) {
    const std::ptrdiff_t written = write_some(descriptor, data, length);
    if (written < 0 && errno == EINTR) {
      continue;  // interrupted before it wrote anything: the same call again
    }
    if (written <= 0) {
      return written < 0 ? errno : EIO;
    }
    // The system may take part of the data (a signal, a pipe or terminal
    // that takes it in pieces): go on from where it stopped.
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace quillmere::platform
