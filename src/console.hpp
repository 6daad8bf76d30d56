// The program's console text and messages. Console text goes to standard
// output with each line feed written as CR LF, the same bytes on every
// platform once standard output is binary
// (platform::use_binary_standard_output). Each failure is one line on
// standard error, in a form of the manual page's DIAGNOSTICS.
#pragma once

namespace quillmere {

// Writes `text` to standard output, each "\n" as "\r\n". The first failure is
// remembered for `finish_console`.
void print_console(const char* text);

// Flushes standard output. Returns 0 if everything printed reached it,
// otherwise the errno of the first failure, or EIO where the C library set
// none.
int finish_console();

// Writes "quillmere: <action> <subject>: <reason>" and a line feed to
// standard error, the reason being reason_text(error) (outputs.hpp).
void report_failure(const char* action, const char* subject, int error);

// For a table refused as another output's file (`error` 0), writes
// "quillmere: cannot create <table>: Is the same file as <other>"; as one
// that may be, "... Cannot tell whether it is the same file as <other>:
// <reason>".
void report_shared_file(const char* table, const char* other, int error);

}  // namespace quillmere
