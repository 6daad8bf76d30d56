// 64-bit file sizes and inode numbers on 32-bit POSIX targets too, where
// fstat would otherwise fail with EOVERFLOW on a large file system.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64  // NOLINT: the C library's switch, not a constant of ours
#endif

#include "platform.hpp"

#include <cerrno>
#include <cstddef>

#if defined(_WIN32)
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#if !defined(NOMINMAX)
#define NOMINMAX  // no min and max macros over std::min
#endif
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602  // FileIdInfo's declarations; older systems fail the call
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#endif

namespace quillmere::platform {

// Every system call here sets errno when it fails, as POSIX and the Windows C
// runtime promise for each of them; errno is read only once a call has
// failed, and returned as it stands.

namespace {

// Makes the call again for as long as a signal interrupts it before it has
// done anything (EINTR). Returns the last call's result, errno as it set it.
template <typename Call>
auto made_again_when_interrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) {
    result = call();
  }
  return result;
}

}  // namespace

bool same_regular_file(const file_identity& a, const file_identity& b) {
  return a.regular && b.regular && a.volume == b.volume && a.file == b.file;
}

namespace {

// How a name is opened for writing.
enum class open_mode {
  create_new,  // only if absent, creating it
  existing,    // only if present
  either,      // creating it if absent
};

// One open for writing, with the platform's flags: a descriptor, or -1 with
// errno set.
int open_for_writing(const char* name, open_mode mode);

// First as a new file, which is then certainly empty and no other output's;
// then as the file that is there. A symbolic link that leads nowhere is there
// and yet cannot be opened as it stands: only an open that may create opens
// it, creating the file it names, which may also have appeared meanwhile, so
// that such a file does not count as created.
int open_or_create(const char* name, int& descriptor, bool& created) {
  int opened =
      made_again_when_interrupted([name] { return open_for_writing(name, open_mode::create_new); });
  created = opened >= 0;
  if (opened < 0 && errno == EEXIST) {
    opened =
        made_again_when_interrupted([name] { return open_for_writing(name, open_mode::existing); });
    if (opened < 0 && errno == ENOENT) {
      opened =
          made_again_when_interrupted([name] { return open_for_writing(name, open_mode::either); });
    }
  }
  if (opened < 0) {
    return errno;
  }
  descriptor = opened;
  return 0;
}

}  // namespace

#if defined(_WIN32)

namespace {
int open_for_writing(const char* name, open_mode mode) {
  const int creation = mode == open_mode::create_new ? _O_CREAT | _O_EXCL
                       : mode == open_mode::either   ? _O_CREAT
                                                     : 0;
  return _open(name, _O_WRONLY | _O_BINARY | _O_NOINHERIT | creation, _S_IREAD | _S_IWRITE);
}
}  // namespace

// The C runtime gives descriptors 0, 1 and 2 to standard input, output and
// error at start-up, whether or not the process has the handles behind them,
// and this program never closes them: _open cannot return one, so a table
// needs no guard here.
int open_file(const char* name, int& descriptor, bool& created) {
  return open_or_create(name, descriptor, created);
}

// st_ino is always 0 on Windows: a file is told by its volume's serial
// number and its index on that volume, which the handle gives. Where
// GetFileInformationByHandle cannot say (under wine, for a standard handle
// that is a Unix descriptor), the identifiers of FileIdInfo stand in.
int identify(int descriptor, file_identity& identity) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));        // NOLINT
  if (handle == INVALID_HANDLE_VALUE || handle == reinterpret_cast<HANDLE>(-2)) {  // NOLINT
    return EBADF;  // -2: a standard stream with no handle behind it
  }
  identity = {};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return 0;  // a console, NUL or a pipe
  }
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) {
    return EIO;
  }
  identity.regular = standard.Directory == 0;
  identity.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  if (BY_HANDLE_FILE_INFORMATION information{};
      GetFileInformationByHandle(handle, &information) != 0) {
    identity.volume = information.dwVolumeSerialNumber;
    identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return 0;
  }
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0) {
    return EIO;
  }
  std::uint64_t low = 0;  // the low half of the 128-bit identifier: the file index
  std::memcpy(&low, id.FileId.Identifier, sizeof low);
  identity.volume = id.VolumeSerialNumber;
  identity.file = low;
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

int open_for_writing(const char* name, open_mode mode) {
  const int creation = mode == open_mode::create_new ? O_CREAT | O_EXCL
                       : mode == open_mode::either   ? O_CREAT
                                                     : 0;
  return open(name, O_WRONLY | O_CLOEXEC | creation, 0666);  // NOLINT: open takes varargs
}

constexpr int standard_descriptors = 3;  // 0, 1 and 2: input, output, error

// A duplicate of `source` on the lowest free descriptor from `lowest` up, or
// -1 with errno set. fcntl fails with EINVAL when `lowest` is at or past the
// descriptor limit: no descriptor is left, and that is what it reports.
int duplicate_from(int source, int lowest) {
  const int duplicate =
      made_again_when_interrupted([&] { return fcntl(source, F_DUPFD_CLOEXEC, lowest); });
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
// of the call that failed: a descriptor that may be closed and has no
// stand-in is never left for the open to take. The stand-ins made are in
// `held` either way.
int hold_closed_standard_descriptors(stand_ins& held) {
  std::array<bool, standard_descriptors> closed{};
  int source = -1;  // an open standard descriptor, to duplicate
  for (int d = 0; d < standard_descriptors; ++d) {
    if (made_again_when_interrupted([d] { return fcntl(d, F_GETFD); }) < 0) {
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
    if (made_again_when_interrupted([&ends] { return pipe(ends.data()); }) != 0) {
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

// Closes the stand-ins. One that a failed close left open (as some systems
// leave a descriptor whose close was interrupted) is closed once more: the
// program has one thread, so its number cannot have been given to another
// file meanwhile, and left there it would take the console's text.
void release(const stand_ins& held) {
  for (const int stand_in : held) {
    if (stand_in >= 0 && close(stand_in) != 0 && fcntl(stand_in, F_GETFD) >= 0) {
      close(stand_in);
    }
  }
}

}  // namespace

// A process started with descriptor 0, 1 or 2 closed hands the lowest of them
// to the next file it opens, and a table there would receive console text or
// messages. So while a table is opened, each closed standard descriptor is
// held by a stand-in, and the open takes a descriptor above 2 or fails with
// EMFILE. The stand-ins are closed again at once, so that the console's
// writes fail and are reported, as they would have. Nothing here truncates.
int open_file(const char* name, int& descriptor, bool& created) {
  stand_ins held{-1, -1, -1};
  int error = hold_closed_standard_descriptors(held);
  if (error == 0) {
    error = open_or_create(name, descriptor, created);
  }
  release(held);
  return error;
}

int identify(int descriptor, file_identity& identity) {
  struct stat status {};
  if (made_again_when_interrupted([&] { return fstat(descriptor, &status); }) != 0) {
    return errno;
  }
  identity = {};
  identity.regular = S_ISREG(status.st_mode);
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.file = static_cast<std::uint64_t>(status.st_ino);
  identity.size = identity.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
  return 0;
}

namespace {
std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t length) {
  return write(descriptor, data, length);
}
}  // namespace

int truncate_to_empty(int descriptor) {
  if (made_again_when_interrupted([descriptor] { return ftruncate(descriptor, 0); }) == 0) {
    return 0;
  }
  // A device such as /dev/full, a pipe or a socket holds nothing to give back.
  return errno == EINVAL ? 0 : errno;
}

int close_file(int descriptor) { return close(descriptor) == 0 ? 0 : errno; }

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
    const std::ptrdiff_t written =
        made_again_when_interrupted([&] { return write_some(descriptor, data, length); });
    if (written <= 0) {
      // A write that takes nothing of a non-empty block makes no progress:
      // made again, it could hold the run for ever.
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
