// The few operating-system calls the program makes beyond standard C++: the
// tables' files, written through descriptors so that each block is handed
// to the system whole and a failed table can be emptied in place; which file a descriptor or a
// name is; the console's line ends; the signals a write can raise. One side
// for POSIX systems, one for Windows.
//
// Each call that returns an int returns 0 or the errno that explains its
// failure (on Windows, the system's error translated to one), and each but
// close_file is made again when a signal interrupts it (EINTR); the others
// have no failure to report. What a user sees of all this is the manual
// page's DIAGNOSTICS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmere::platform {

// Opens the named file for writing, binary, creating it if it is absent and
// leaving its content as it is: the caller truncates it once it knows the
// file is one it may replace. On success stores the descriptor, which is
// never 0, 1 or 2, even when one of them was closed: a table must not become
// the console. On success, sets `created` when the file was made by an
// exclusive create, and so is new: empty, and no other output's; on failure
// `created` means nothing. When no descriptor above 2 is
// left the reason is EMFILE ("Too many open files"), and the file is not
// touched.
int open_file(const char* name, int& descriptor, bool& created);

// What keeps the bytes written to an output, as far as telling two outputs
// apart needs it.
enum class storage : unsigned char {
  none,          // a character device (a terminal, /dev/null), a pipe, a socket,
                 // a folder, or nothing at all: it keeps no bytes of its own
  file,          // a regular file
  block_device,  // a disk or a partition, which keeps what is written there
};

// Which file an output writes (outputs.hpp compares them). POSIX: a file is
// st_dev and st_ino, a block device its st_rdev. Windows: a file is its
// volume's serial number and the 128-bit file identifier of FileIdInfo, both
// from one call for every handle.
struct file_identity {
  storage kind = storage::none;
  std::uint64_t volume = 0;
  bool volume_known = true;  // false where the system gives no serial (wine, for a Unix descriptor)
  std::array<std::uint64_t, 2> file{};
  std::uint64_t size = 0;  // bytes of a regular file; 0 for anything else
};

// Fills `identity` for an open descriptor. EBADF for a closed one.
int identify(int descriptor, file_identity& identity);

// Fills `identity` for the file a name leads to, following links as opening
// it does. 0, with storage::none, where no file is there.
int identify_name(const char* name, file_identity& identity);

// Writes all `length` bytes, in as few calls as the system takes. A write
// that takes nothing of what is left fails with EIO: made again, it could
// hold the run for ever.
int write_all(int descriptor, const char* data, std::size_t length);

// Cuts the file to zero length through its descriptor; the name is never
// used, so a table that is a symbolic link stays one. Returns 0 as well for
// what keeps no bytes of its own and so cannot be cut (EINVAL from a
// character device such as /dev/full, a pipe): there is nothing to give
// back. A block device keeps them, and cannot be cut: EINVAL.
int truncate_to_empty(int descriptor);

// Closes the descriptor, once: after a failed close (EINTR included, on
// Linux) the descriptor is gone either way, and a second close could close
// a file opened since. A failure here may be the first sign that written
// bytes did not reach the disk.
int close_file(int descriptor);

// Makes standard output pass bytes through untranslated, so that console
// text that carries its own CR LF leaves as it is. Nothing to do on POSIX.
void use_binary_standard_output();

// Sets SIGPIPE and SIGXFSZ to be ignored for the run, whatever dispositions
// the program was started with, so that a write to a pipe whose reader has
// gone fails with EPIPE and one past the file-size limit with EFBIG, and is
// reported, instead of ending the process in the middle of a table. Called
// before anything is written. Nothing to do on Windows, which has neither
// signal.
void ignore_write_signals();

// After the tables are finished, when the console failed with EPIPE and
// nothing else did: ends the process by SIGPIPE, as the write would have had
// the signal not been ignored (status 141 in the shell). Returns only where
// whoever started the program had SIGPIPE ignored or blocked, or on
// Windows; the failure is then reported like any other.
void end_by_broken_pipe();

}  // namespace quillmere::platform
