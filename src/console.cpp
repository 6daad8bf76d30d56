/*
 * Writes console text to standard output with each line feed as CR LF, keeps the errno of the
 * first failed write until finish_console flushes and returns it, and prints failure lines on
 * standard error.
 */
#include "console.hpp"

#include "outputs.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillmere {
namespace {

int console_error = 0;  // errno of the first failed console write

void note_failure() {
  if (console_error == 0) {
    // Where fwrite or fflush failed without setting errno, EIO is kept instead; a later failure
    // never replaces the first.
    console_error = errno != 0 ? errno : EIO;
  }
}

void write_console(const char* text, std::size_t length) {
  // Cleared first, so that an errno left by an earlier call is not taken as this write's.
  errno = 0;
  if (length > 0 && std::fwrite(text, 1, length, stdout) != length) {
    note_failure();
  }
}

}  // namespace

void print_console(const char* text) {
  // Each line goes out up to its line feed, then CR LF: "a\nb" gives "a", "\r\n", "b", and empty
  // pieces write nothing.
  for (const char* end = std::strchr(text, '\n'); end != nullptr; end = std::strchr(text, '\n')) {
    write_console(text, static_cast<std::size_t>(end - text));
    write_console("\r\n", 2);
    text = end + 1;
  }
  write_console(text, std::strlen(text));
}

int finish_console() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    note_failure();
  }
  return console_error;
}

void report_failure(const char* action, const char* subject, int error) {
  std::fprintf(stderr, "quillmere: %s %s: %s\n", action, subject, reason_text(error));
}

void report_shared_file(const char* table, const char* other, int error) {
  if (error == 0) {
    std::fprintf(stderr, "quillmere: cannot create %s: Is the same file as %s\n", table, other);
  } else {
    std::fprintf(stderr,
                 "quillmere: cannot create %s: Cannot tell whether it is the same file as %s: %s\n",
                 table, other, reason_text(error));
  }
}

}  // namespace quillmere
