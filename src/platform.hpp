// The few operating-system calls the program makes beyond standard C++: the
// tables' files, written through descriptors so that each block is one write
// and a failed table can be emptied in place; what file a descriptor is open
// on; the console's line ends; the signals a write can raise. One side for
// POSIX systems, one for Windows. Each call returns 0 or the errno that
// explains its failure, and each is made again when a signal interrupts it
// (EINTR), but close_file. What a user sees of all this is the manual page's
// DIAGNOSTICS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere::platform {

// Opens the named file for writing, binary, creating it if it is absent and
// leaving its content as it is: the caller truncates it once it knows the
// file is one it may replace. On success stores the descriptor, which is
// never 0, 1 or 2, even when one of them was closed: a table must not become
// the console. Sets `created` when this call made the file, which is then
// empty and no other output's. When no descriptor above 2 is left the
// reason is EMFILE ("Too many open files"), and the file is not touched.
int open_file(const char* name, int& descriptor, bool& created);

// What a descriptor is open on, enough to tell whether two descriptors write
// into one file. Only a regular file holds what is written to it: a device,
// a pipe or a terminal can take any number of writers, and is never "the
// same file" as another output.
struct file_identity {
  bool regular = false;      // a file that keeps its bytes
  std::uint64_t volume = 0;  // with `file`: which file, on POSIX st_dev and st_ino
  std::uint64_t file = 0;
  std::uint64_t size = 0;  // bytes, for a regular file
};

// Fills `identity` for an open descriptor. EBADF for a closed one.
int identify(int descriptor, file_identity& identity);

// Whether two identities are one regular file.
bool same_regular_file(const file_identity& a, const file_identity& b);

// Writes all `length` bytes, in as few calls as the system takes.
int write_all(int descriptor, const char* data, std::size_t length);

// Cuts the file to zero length through its descriptor; the name is never
// used, so a table that is a symbolic link stays one. Returns 0 as well for
// files that cannot hold data of their own (a device such as /dev/full, a
// pipe): there is nothing to give back.
int truncate_to_empty(int descriptor);

// Closes the descriptor, once: after a failed close (EINTR included, on
// Linux) the descriptor is gone either way, and a second close could close
// a file opened since. A failure here may be the first sign that written
// bytes did not reach the disk.
int close_file(int descriptor);

// Makes standard output pass bytes through untranslated, so that console
// text that carries its own CR LF leaves as it is. Nothing to do on POSIX.
void use_binary_standard_output();

// Holds back SIGPIPE and SIGXFSZ for the run, whatever dispositions the
// program was started with, so that a write to a pipe whose reader has gone
// fails with EPIPE and one past the file-size limit with EFBIG, and is
// reported, instead of ending the process in the middle of a table. Where
// SIGPIPE was already ignored it stays so. Called first thing. Nothing to do
// on Windows, which has neither signal.
void hold_write_signals();

// After the tables are finished, when the console failed with EPIPE and
// nothing else did: ends the process by SIGPIPE, as the write would have
// without the hold (status 141 in the shell). Returns only where SIGPIPE was
// ignored or blocked by whoever started the program, or on Windows; the
// failure is then reported like any other.
void end_by_broken_pipe();

}  // namespace quillmere::platform
