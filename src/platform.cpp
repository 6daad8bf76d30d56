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

#include <csignal>
#endif

namespace quillmere::platform {
namespace {

// The errno of the call that just failed. Every failure the program reports
// names a reason, so a C library that failed without setting errno gets the
// generic EIO rather than a reason of 0 ("Success").
int last_error() { return errno != 0 ? errno : EIO; }

}  // namespace

#if defined(_WIN32)

// The C runtime gives descriptors 0, 1 and 2 to standard input, output and
// error at start-up, whether or not the process has the handles behind them,
// and this program never closes them: _open cannot return one, so a table
// needs no guard here.
int create_file(const char* name, int& descriptor) {
  const int opened =
      _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (opened < 0) {
    return last_error();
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
  return errno == EINVAL ? 0 : last_error();
}

int close_file(int descriptor) { return _close(descriptor) == 0 ? 0 : last_error(); }

void use_binary_standard_output() { static_cast<void>(_setmode(_fileno(stdout), _O_BINARY)); }

void hold_write_signals() {}

void end_by_broken_pipe() {}

#else

// A process started with descriptor 0, 1 or 2 closed hands that number to
// the next file it opens. Such a table is moved above 2 and the standard
// descriptor closed again: console writes then fail and are reported, and
// never land in a table.
int create_file(const char* name, int& descriptor) {
  int opened = -1;
  do {
    opened = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    return last_error();
  }
  if (opened <= STDERR_FILENO) {
    const int moved = fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = last_error();
    close(opened);
    if (moved < 0) {
      return error;
    }
    opened = moved;
  }
  descriptor = opened;
  return 0;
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
  return errno == EINVAL ? 0 : last_error();
}

int close_file(int descriptor) {
  // After a failed close the descriptor is gone either way (EINTR included,
  // on Linux): retrying could close a descriptor opened since.
  return close(descriptor) == 0 ? 0 : last_error();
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
      return written < 0 ? last_error() : EIO;
    }
    // The system may take part of the data (a signal, a pipe or terminal
    // that takes it in pieces): go on from where it stopped.
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace quillmere::platform
