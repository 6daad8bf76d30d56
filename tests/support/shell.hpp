// Running commands through the platform's shell, for the end-to-end tests:
// /bin/sh on POSIX systems, cmd.exe on Windows; and, on Windows under wine,
// the POSIX shell of the Unix system wine runs on.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace shell {

// Text as /bin/sh reads it: in single quotes, each ' written as '\''.
inline std::string quote_posix(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

#if defined(_WIN32)
inline constexpr bool is_posix = false;

// A path as cmd.exe reads it: in double quotes (no Windows path holds one).
inline std::string quote(const std::filesystem::path& path) { return '"' + path.string() + '"'; }

// "cd" into a directory, then what follows.
inline std::string in_directory(const std::filesystem::path& directory) {
  return "cd /d " + quote(directory) + " && ";
}

// Runs the command line; returns its exit status. std::system hands it to
// "cmd /c", which strips one pair of quotes around the whole line: the extra
// pair keeps the line's own quotes as they are.
inline int run(const std::string& command) { return std::system(('"' + command + '"').c_str()); }

// Wine's own calls, which only wine's kernel32 exports: a Windows path as
// the Unix system names it, and the other way round. Each returns text the
// caller frees from the process heap, or nullptr.
using unix_file_name_call = char*(__cdecl*)(const wchar_t*);
using dos_file_name_call = wchar_t*(__cdecl*)(const char*);

template <typename Call>
Call wine_call(const char* name) {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return kernel32 == nullptr ? nullptr
                             : reinterpret_cast<Call>(  // NOLINT: how an export is reached
                                   reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

// Whether this program runs under wine, which offers a POSIX shell.
inline bool under_wine() {
  return wine_call<unix_file_name_call>("wine_get_unix_file_name") != nullptr;
}

// The path as the Unix system below wine names it; empty if it has no name.
inline std::string unix_path(const std::filesystem::path& path) {
  const auto call = wine_call<unix_file_name_call>("wine_get_unix_file_name");
  char* name = call == nullptr ? nullptr : call(std::filesystem::absolute(path).c_str());
  if (name == nullptr) {
    return {};
  }
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// A Unix path as a Windows program names it; empty if it has no name.
inline std::filesystem::path windows_path(const std::string& path) {
  const auto call = wine_call<dos_file_name_call>("wine_get_dos_file_name");
  wchar_t* name = call == nullptr ? nullptr : call(path.c_str());
  if (name == nullptr) {
    return {};
  }
  std::filesystem::path result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Runs the command line through the Unix system's /bin/sh, under wine;
// returns its exit status, or -1 when it could not be run or gave no status
// within five minutes. Wine starts a Unix program for a
// Windows one, but hands back no handle to wait on and no status: so the
// command runs from a script in `directory` that writes its status last, into
// a file that appears whole (written aside, then renamed), which is waited
// for.
inline int run_posix(const std::string& command, const std::filesystem::path& directory) {
  const std::filesystem::path script = directory / "posix-command.sh";
  const std::filesystem::path status = directory / "posix-status";
  std::filesystem::remove(status);
  const std::string status_name = unix_path(status);
  // The command in a subshell of its own, which an exec in it replaces.
  std::ofstream(script, std::ios::binary)
      << "(\n"
      << command << "\n)\necho $? >" << quote_posix(status_name + ".part") << " && mv "
      << quote_posix(status_name + ".part") << " " << quote_posix(status_name) << "\n";
  const std::filesystem::path sh = windows_path("/bin/sh");
  const std::string line = "sh \"" + unix_path(script) + "\"";
  std::wstring wide_line(line.begin(), line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (sh.empty() || CreateProcessW(sh.c_str(), wide_line.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &process) == 0) {
    return -1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!std::filesystem::exists(status)) {
    if (std::chrono::steady_clock::now() > give_up) {
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int code = -1;
  std::ifstream(status) >> code;
  return code;
}

#else
inline constexpr bool is_posix = true;

inline std::string quote(const std::filesystem::path& path) { return quote_posix(path.string()); }

inline std::string in_directory(const std::filesystem::path& directory) {
  return "cd " + quote(directory) + " && ";
}

// Runs the command line; returns its exit status, or 128 plus the signal
// that ended it, as the shell shows it (141 for SIGPIPE).
inline int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline bool under_wine() { return false; }

// The path as /bin/sh names it.
inline std::string unix_path(const std::filesystem::path& path) { return path.string(); }

// Runs the command line through /bin/sh, as `run` does.
inline int run_posix(const std::string& command, const std::filesystem::path& /*directory*/) {
  return run(command);
}
#endif

// Whether the command is on the PATH (POSIX only; false elsewhere).
inline bool has_command(const std::string& name) {
  return is_posix && run("command -v " + name + " >/dev/null 2>&1") == 0;
}

}  // namespace shell
