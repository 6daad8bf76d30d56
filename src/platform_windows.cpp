// The platform layer on Windows (platform.hpp): the C runtime's descriptors
// for the tables, and kernel32 to identify the file behind a handle.
//
// The C runtime's calls set errno when they fail; kernel32's set the
// system's last error instead, which from_system_error translates.
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#if !defined(NOMINMAX)
#define NOMINMAX  // no min and max macros over std::min
#endif
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
// FileIdInfo's declarations; older systems fail the call.
#define _WIN32_WINNT 0x0602  // NOLINT(cppcoreguidelines-macro-usage): the SDK's own switch
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform.hpp"
#include "platform_system.hpp"

namespace quillmere::platform {

int system::open_for_writing(const char* name, bool exclusive) {
  const int creation = exclusive ? _O_CREAT | _O_EXCL : _O_CREAT;
  return _open(name, _O_WRONLY | _O_BINARY | _O_NOINHERIT | creation, _S_IREAD | _S_IWRITE);
}

std::ptrdiff_t system::write_some(int descriptor, const char* data, std::size_t length) {
  return _write(descriptor, data, length > INT_MAX ? INT_MAX : static_cast<unsigned>(length));
}

namespace {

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

// A volume serial number of 0 is what wine gives a standard handle that is
// a Unix file: taken as not known.
file_id id_on(std::uint64_t volume, std::uint64_t low, std::uint64_t high) {
  return {.known = true, .volume_known = volume != 0, .volume = volume, .file = {low, high}};
}

// st_ino is always 0 on Windows, so a handle is identified by kernel32, in
// each form the file system answers: FileIdInfo (NTFS, ReFS; not FAT, exFAT
// or some network shares), and the older GetFileInformationByHandle
// (nearly all). Which form two outputs are compared on is outputs.cpp's.
// Fails where the file's type or standard information cannot be read, or
// where neither form is given.
int identify_handle(HANDLE handle, file_identity& identity) {
  identity = {};
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return from_system_error(GetLastError());  // the call failed: nothing is known
  }
  if (type != FILE_TYPE_DISK) {
    return 0;  // a console, NUL or a pipe: holds no data
  }
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) {
    return from_system_error(GetLastError());
  }
  if (standard.Directory != 0) {
    return 0;
  }
  FILE_ID_INFO long_id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &long_id, sizeof long_id) != 0) {
    std::array<std::uint64_t, 2> halves{};
    static_assert(sizeof long_id.FileId.Identifier == sizeof halves);
    std::memcpy(halves.data(), &long_id.FileId.Identifier, sizeof halves);
    identity.long_id = id_on(long_id.VolumeSerialNumber, halves[0], halves[1]);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) != 0) {
    identity.id =
        id_on(information.dwVolumeSerialNumber,
              (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, 0);
  } else if (!identity.long_id.known) {
    return from_system_error(GetLastError());
  }
  identity.kind = storage::file;
  identity.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  return 0;
}

}  // namespace

// The C runtime gives descriptors 0, 1 and 2 to standard input, output and
// error at start-up, whether or not the process has handles behind them, and
// the program never closes them: _open cannot return one, so a table needs
// no guard here.
opened_file open_file(const char* name) { return system::open_or_create(name); }

int identify(int descriptor, file_identity& identity) {
  identity = {};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));        // NOLINT
  if (handle == INVALID_HANDLE_VALUE || handle == reinterpret_cast<HANDLE>(-2)) {  // NOLINT
    return EBADF;  // -2: a standard stream with no handle behind it
  }
  const int error = identify_handle(handle, identity);
  // The descriptor is open: a handle the system will not describe (wine's
  // answer for a Unix file) is no closed descriptor.
  return error == EBADF ? EIO : error;
}

// A handle that may read nothing, opened only to be identified; backup
// semantics let it open a directory too.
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

int truncate_to_empty(int descriptor) { return _chsize(descriptor, 0) == 0 ? 0 : errno; }

int close_file(int descriptor) { return _close(descriptor) == 0 ? 0 : errno; }

void use_binary_standard_output() { static_cast<void>(_setmode(_fileno(stdout), _O_BINARY)); }

// Windows has neither SIGPIPE nor SIGXFSZ: a write to a pipe with no reader
// fails, and is reported.
void ignore_write_signals() {}

void end_by_broken_pipe() {}

}  // namespace quillmere::platform
