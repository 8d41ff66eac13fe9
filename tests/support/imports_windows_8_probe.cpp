// A program that imports a function of Windows 8, which the import check must refuse.
#include <windows.h>

int main() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return static_cast<int>(now.dwLowDateTime & 1U);
}
