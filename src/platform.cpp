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

// Every POSIX call and C runtime call here sets errno when it fails, and
// errno is read only once a call has failed, and returned as it stands but
// where a function's contract says what it makes of it. The kernel32 calls
// of the Windows side set the system's last error instead, which is
// translated (from_system_error).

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

namespace {

// One open for writing, with the platform's flags: a descriptor, or -1 with
// errno set. `exclusive`: only if the name is free, creating the file.
int open_for_writing(const char* name, bool exclusive);

// First exclusively, so that a new file is known to be new: empty, and no
// other output's. Where the name is taken, it is opened as it is, with an
// open that may still create (a symbolic link that leads nowhere yet), since
// the kernel applies its protections of files in sticky shared folders
// (Linux's fs.protected_regular and fs.protected_fifos) only to such opens.
// Nothing here truncates.
int open_or_create(const char* name, int& descriptor, bool& created) {
  int opened = made_again_when_interrupted([name] { return open_for_writing(name, true); });
  created = opened >= 0;
  if (opened < 0 && errno == EEXIST) {
    opened = made_again_when_interrupted([name] { return open_for_writing(name, false); });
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

int open_for_writing(const char* name, bool exclusive) {
  const int creation = exclusive ? _O_CREAT | _O_EXCL : _O_CREAT;
  return _open(name, _O_WRONLY | _O_BINARY | _O_NOINHERIT | creation, _S_IREAD | _S_IWRITE);
}

// The errno closest to a kernel32 call's error, for the message.
int from_system_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return EINVAL;
    default:
      return EIO;
  }
}

// st_ino is always 0 on Windows. Every handle is told by one call,
// FileIdInfo: the volume's 64-bit serial number and the file's 128-bit
// identifier on it (ReFS's do not fit the 64-bit index of the older call).
// Identities from two calls could never be compared: a file opened here and
// the same file inherited as standard output would look like two. Under
// wine, a standard handle that is a Unix descriptor has no volume serial
// (0), while its identifier is the same as the file's opened here; its
// volume is then not known, and the identifiers decide.
int identify_handle(HANDLE handle, file_identity& identity) {
  identity = {};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return 0;  // a console, NUL or a pipe
  }
  FILE_STANDARD_INFO standard{};
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0 ||
      GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0) {
    return from_system_error(GetLastError());
  }
  if (standard.Directory != 0) {
    return 0;
  }
  identity.kind = storage::file;
  identity.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  identity.volume = id.VolumeSerialNumber;
  identity.volume_known = id.VolumeSerialNumber != 0;
  static_assert(sizeof id.FileId.Identifier == sizeof identity.file);
  std::memcpy(identity.file.data(), id.FileId.Identifier, sizeof identity.file);
  return 0;
}

}  // namespace

// The C runtime gives descriptors 0, 1 and 2 to standard input, output and
// error at start-up, whether or not the process has the handles behind them,
// and this program never closes them: _open cannot return one, so a table
// needs no guard here.
int open_file(const char* name, int& descriptor, bool& created) {
  return open_or_create(name, descriptor, created);
}

int identify(int descriptor, file_identity& identity) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));        // NOLINT
  if (handle == INVALID_HANDLE_VALUE || handle == reinterpret_cast<HANDLE>(-2)) {  // NOLINT
    return EBADF;  // -2: a standard stream with no handle behind it
  }
  return identify_handle(handle, identity);
}

// A handle that may read nothing, opened only to be identified; backup
// semantics let it open a folder too.
int identify_name(const char* name, file_identity& identity) {
  identity = {};
  const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = from_system_error(GetLastError());
    return error == ENOENT ? 0 : error;
  }
  const int error = identify_handle(handle, identity);
  CloseHandle(handle);
  return error;
}

namespace {
// One write call: the count of bytes the system took, or -1 with errno set.
std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t length) {
  return _write(descriptor, data, length > INT_MAX ? INT_MAX : static_cast<unsigned>(length));
}
}  // namespace

namespace {
// One truncation to zero length: 0, or the C runtime's errno.
int cut_to_zero(int descriptor) { return _chsize(descriptor, 0) == 0 ? 0 : errno; }
}  // namespace

int close_file(int descriptor) { return _close(descriptor) == 0 ? 0 : errno; }

void use_binary_standard_output() { static_cast<void>(_setmode(_fileno(stdout), _O_BINARY)); }

void ignore_write_signals() {}

void end_by_broken_pipe() {}

#else

namespace {

int open_for_writing(const char* name, bool exclusive) {
  const int creation = exclusive ? O_CREAT | O_EXCL : O_CREAT;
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
// EMFILE. The stand-ins are closed again at once, so that writes to a closed
// standard descriptor fail, as they would have (standard output's are
// reported). Nothing here truncates.
int open_file(const char* name, int& descriptor, bool& created) {
  stand_ins held{-1, -1, -1};
  int error = hold_closed_standard_descriptors(held);
  if (error == 0) {
    error = open_or_create(name, descriptor, created);
  }
  release(held);
  return error;
}

namespace {

file_identity identity_of(const struct stat& status) {
  file_identity identity{};
  if (S_ISREG(status.st_mode)) {
    identity.kind = storage::file;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.file[0] = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
  } else if (S_ISBLK(status.st_mode)) {
    identity.kind = storage::block_device;
    identity.volume = static_cast<std::uint64_t>(status.st_rdev);
  }
  return identity;
}

}  // namespace

int identify(int descriptor, file_identity& identity) {
  struct stat status {};
  if (made_again_when_interrupted([&] { return fstat(descriptor, &status); }) != 0) {
    return errno;
  }
  identity = identity_of(status);
  return 0;
}

int identify_name(const char* name, file_identity& identity) {
  struct stat status {};
  identity = {};
  if (made_again_when_interrupted([&] { return stat(name, &status); }) != 0) {
    // No file there: the name, or a folder on its way, is missing or not a
    // folder, or a link leads nowhere or round in a loop.
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? 0 : errno;
  }
  identity = identity_of(status);
  return 0;
}

namespace {
std::ptrdiff_t write_some(int descriptor, const char* data, std::size_t length) {
  return write(descriptor, data, length);
}
}  // namespace

namespace {
int cut_to_zero(int descriptor) {
  return made_again_when_interrupted([descriptor] { return ftruncate(descriptor, 0); }) == 0
             ? 0
             : errno;
}
}  // namespace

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
  // A write past the limit then fails with EFBIG, for the rest of the run.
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
    static_cast<void>(std::raise(SIGPIPE));  // blocked: stays pending, and we return
  }
}

#endif

int truncate_to_empty(int descriptor) {
  const int error = cut_to_zero(descriptor);
  if (error != EINVAL) {
    return error;
  }
  // What cannot be cut: a character device such as /dev/full or NUL, a pipe
  // or a socket keeps nothing to give back. Anything else (a block device,
  // which keeps what was written; a file, or what cannot be told) keeps its
  // bytes, and the failure stands.
  file_identity identity{};
  return identify(descriptor, identity) == 0 && identity.kind == storage::none ? 0 : error;
}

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
