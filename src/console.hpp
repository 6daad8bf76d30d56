// The program's messages. Console text goes to standard output with every line
// feed written as CR LF, the same bytes on every platform, once standard
// output is binary (platform::use_binary_standard_output, which the program
// calls before its first text): else the C library of Windows would
// translate the line ends itself. Failures are reported on standard error,
// one line each (report_failure, report_shared_file); the manual page's
// DIAGNOSTICS gives every form.
#pragma once

namespace quillmere {

// Writes `text` to standard output, each "\n" as "\r\n". The first failure is
// remembered for `finish_console`.
void print_console(const char* text);

// Flushes standard output. Returns 0 if everything printed reached it,
// otherwise the errno of the first failure, or EIO where the C library set
// none.
int finish_console();

// Writes "quillmere: <action> <subject>: <reason for error>" and a line feed
// to standard error.
void report_failure(const char* action, const char* subject, int error);

// For a table that is already another output's file, writes
// "quillmere: cannot create <table>: Is the same file as <other>"; for one
// that may be, where `error` says why the other's file could not be told,
// "quillmere: cannot create <table>: Cannot tell whether it is the same file
// as <other>: <reason for error>".
void report_shared_file(const char* table, const char* other, int error);

}  // namespace quillmere
