// The system's error codes and their texts on Windows.
#include <windows.h>

#include <string_view>

#include "base/utf16.hpp"
#include "system/system_call.hpp"

namespace menusql {

std::string systemMessage(int code) {
  wchar_t* buffer = nullptr;
  // Inserts such as %1 are left as they stand: there are no arguments to put in their place.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) return "Unknown error " + std::to_string(code);
  std::wstring_view message(buffer, length);
  // The system's messages end in CR LF, which would break the line of the dialogue's message.
  while (!message.empty() && std::wstring_view(L" \t\r\n\v\f").find(message.back()) != std::wstring_view::npos) {
    message.remove_suffix(1);
  }
  std::string text = narrow(message);
  LocalFree(buffer);
  return text;
}

SystemError invalidPathError() { return {ERROR_INVALID_NAME}; }
SystemError notFoundError() { return {ERROR_FILE_NOT_FOUND}; }
SystemError noSpaceError() { return {ERROR_DISK_FULL}; }
SystemError nameTakenError() { return {ERROR_ALREADY_EXISTS}; }

bool IsInterrupted(SystemError /*error*/) { return false; }
bool IsWouldBlock(SystemError /*error*/) { return false; }
bool IsNotFound(SystemError error) {
  return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND || error.code == ERROR_BAD_NETPATH;
}
bool IsEndOfInput(SystemError error) { return error.code == ERROR_BROKEN_PIPE || error.code == ERROR_HANDLE_EOF; }

}  // namespace menusql
