// Stands where `mariadb` stands in the guide's line for cmd, so that the test sees what cmd hands
// the client: its standard input goes to `stdin.bin` in the current folder, byte for byte, and
// its arguments, as the C runtime splits the command line, to `arguments.txt` (UTF-8, each one
// ended by a NUL byte).
#include <windows.h>

#include <shellapi.h>

#include <array>
#include <string>

#include "base/utf16.hpp"

namespace {

bool writeWhole(const wchar_t* name, const std::string& bytes) {
  const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
                     written == bytes.size();
  return CloseHandle(file) != 0 && whole;
}

}  // namespace

int main() {
  std::string input;
  std::array<char, 65536> buffer{};
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
         got > 0) {
    input.append(buffer.data(), got);
  }
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 2;
  std::string listed;
  for (int i = 1; i < count; ++i) listed += menusql::narrow(arguments[i]) + '\0';
  LocalFree(static_cast<HLOCAL>(arguments));
  return writeWhole(L"stdin.bin", input) && writeWhole(L"arguments.txt", listed) ? 0 : 1;
}
