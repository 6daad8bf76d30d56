// The few operating-system calls the program makes beyond standard C++: the
// tables' files, written through descriptors so that each block goes to the
// system whole and a failed table can be emptied in place; which file a
// descriptor or a name is; the signals a write can raise. One header for
// both systems: platform.cpp holds what they share, platform_posix.cpp and
// platform_windows.cpp the rest, and CMake compiles one of the two.
//
// A call that returns an int returns 0 or the errno that explains its
// failure (on Windows, the system's error translated to one). On POSIX every
// call on a file but its close is retried when a signal interrupts it
// (EINTR); Windows' calls are not interrupted by signals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmere::platform {

// What holds the bytes written to an output, as far as telling outputs
// apart and emptying a failed table need it.
enum class storage : unsigned char {
  none,          // holds no data: a character device (a terminal, /dev/null), a
                 // pipe, a socket, a directory, a closed descriptor or no file
  file,          // a regular file
  block_device,  // a disk or a partition, which keeps what is written there
};

// One form in which a system identifies a file: its identifier on a volume,
// and that volume's. `volume_known` is false where the system gives no volume
// (Windows gives 0 under wine, for a standard handle that is a Unix file).
struct file_id {
  bool known = false;
  bool volume_known = false;
  std::uint64_t volume = 0;
  std::array<std::uint64_t, 2> file{};
};

// Which file an output writes. POSIX: `id` is st_dev and st_ino, or for a
// block device st_rdev. Windows: `id` is GetFileInformationByHandle's 32-bit
// volume serial and 64-bit file index; `long_id` FileIdInfo's 64-bit serial
// and 128-bit identifier, where the file system gives them (NTFS, ReFS).
struct file_identity {
  storage kind = storage::none;
  std::uint64_t size = 0;  // bytes of a regular file; 0 for anything else
  file_id id{};
  file_id long_id{};
};

// What open_file did: a descriptor, or the errno of its failure.
struct opened_file {
  int error = 0;
  int descriptor = -1;   // above 2, when error is 0
  bool created = false;  // made by this open: new, empty, and no other output's
};

// Opens the named file for writing, binary, creating it where it is absent
// and never truncating it. The descriptor is never 0, 1 or 2, even where one
// of them is closed; where none above 2 is left, EMFILE.
opened_file open_file(const char* name);

// Fills `identity` for an open descriptor. EBADF where, and only where, the
// descriptor is not open.
int identify(int descriptor, file_identity& identity);

// Fills `identity` for the file a name leads to, following links as opening
// it does. 0 with storage::none where no file is there: no such name, a
// path through a file, and on POSIX a loop of links.
int identify_name(const char* name, file_identity& identity);

// Writes all `length` bytes, resuming after a partial write. A write that
// takes nothing fails with EIO: retried, it could hold the run for ever.
int write_all(int descriptor, const char* data, std::size_t length);

// Truncates the file to zero length through its descriptor, so that a table
// that is a symbolic link stays one. A block device cannot be: EINVAL.
int truncate_to_empty(int descriptor);

// Closes the descriptor once, never retried: after a failed close (EINTR
// included, on Linux) the descriptor is gone either way. A failure may be
// the first sign that written bytes were not stored.
int close_file(int descriptor);

// Makes standard output pass bytes through untranslated (Windows), so that
// console text that carries its own CR LF leaves as it is.
void use_binary_standard_output();

// Sets SIGPIPE and SIGXFSZ to be ignored (POSIX), so that a write to a pipe
// with no reader fails with EPIPE and one past the file-size limit with
// EFBIG, and is reported, instead of ending the run inside a table.
void ignore_write_signals();

// Ends the process by SIGPIPE, as the failed console write would have, had
// ignore_write_signals not ignored it. Returns where whoever started the
// program had SIGPIPE ignored or blocked, and on Windows.
void end_by_broken_pipe();

}  // namespace quillmere::platform
