// Linked into a Windows build of the program for the tests: kernel32's
// GetFileInformationByHandleEx as a FAT volume or a network share answers
// it, failing FileIdInfo with ERROR_INVALID_PARAMETER, and answering every
// other class as kernel32 does. QUILLMERE_TEST_FILE_ID_INFO says for which
// handles: "fails", every one; "fails-for-standard-output", standard
// output's alone.
//
// The program calls the function through its import pointer,
// __imp_GetFileInformationByHandleEx; defined here, in an object linked
// before kernel32's import library, it takes the place of the import.
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string_view>

namespace {

using information_call = decltype(&GetFileInformationByHandleEx);

BOOL WINAPI without_file_id_info(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS information_class,
                                 LPVOID buffer, DWORD size) {
  static const auto kernel32 =
      reinterpret_cast<information_call>(  // NOLINT: how an export is reached
          reinterpret_cast<void*>(
              GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFileInformationByHandleEx")));
  const char* setting = std::getenv("QUILLMERE_TEST_FILE_ID_INFO");
  const std::string_view which = setting == nullptr ? "" : setting;
  const bool fails =
      which == "fails" || (which == "fails-for-standard-output" &&
                           handle == reinterpret_cast<HANDLE>(_get_osfhandle(1)));  // NOLINT
  if (information_class == FileIdInfo && fails) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return kernel32(handle, information_class, buffer, size);
}

}  // namespace

extern "C" {
// NOLINTNEXTLINE: the import's own name, which is the point
information_call __imp_GetFileInformationByHandleEx = without_file_id_info;
}
