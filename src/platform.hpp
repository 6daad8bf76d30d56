// The few operating-system calls the program makes beyond standard C++: the
// tables' files, written through descriptors so that each block is one write
// and a failed table can be emptied in place, and the console's line ends.
// One side for POSIX systems, one for Windows; each call returns 0 or the
// errno that explains its failure.
#pragma once

#include <cstddef>

namespace quillmere::platform {

// Creates the named file for writing, or truncates it to zero length if it
// exists; binary, so no byte is translated. On success stores the file's
// descriptor, which is never 0, 1 or 2: a table must not receive the
// console text or the messages, even when a standard descriptor was closed.
// A file that cannot be created is left as it was, whatever the reason: it
// is truncated only once it is held on a descriptor above 2, and when none
// is left the reason is EMFILE ("Too many open files").
int create_file(const char* name, int& descriptor);

// Writes all `length` bytes, in as few calls as the system takes.
int write_all(int descriptor, const char* data, std::size_t length);

// Cuts the file to zero length through its descriptor; the name is never
// used, so a table that is a symbolic link stays one. Returns 0 as well for
// files that cannot hold data of their own (a device such as /dev/full, a
// pipe): there is nothing to give back.
int truncate_to_empty(int descriptor);

// Closes the descriptor; a failure here may be the first sign that written
// bytes did not reach the disk.
int close_file(int descriptor);

// Makes standard output pass bytes through untranslated, so that console
// text that carries its own CR LF leaves as it is. Nothing to do on POSIX.
void use_binary_standard_output();

// Two signals end the process at once on a write: SIGPIPE, for a pipe whose
// reader has gone, and SIGXFSZ, for a write past the file-size limit
// (ulimit -f), which the system may first take in part, leaving a table cut
// in the middle of a record. Called first thing, this holds both back for the
// run, so that such a write fails instead, with EPIPE or EFBIG: a console
// closed early (on a terminal or with line-buffered output, the banner is
// written at once) cannot cost a table, and a table past the limit is
// emptied and reported like one on a full disk. Both are held whatever
// dispositions the program was started with; where SIGPIPE was already
// ignored, it stays so. Nothing to do on Windows, which has neither signal.
void hold_write_signals();

// After the tables are finished, when the console failed with EPIPE and
// nothing else did: ends the process by SIGPIPE, as the write would have
// without the hold, so that a pipeline sees the usual end (status 141 in the
// shell). Returns only where SIGPIPE is ignored or blocked by whoever started
// the program, or on Windows; the failure is then reported like any other.
void end_by_broken_pipe();

}  // namespace quillmere::platform
