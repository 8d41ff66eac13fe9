#include <unistd.h>

#include "answer_reader.hpp"
#include "console.hpp"

namespace menusql {

std::string readConsoleAnswer() {  // placeholder
  return readAnswer([] {
    unsigned char byte = 0;
    return ::read(0, &byte, 1) == 1 ? int{byte} : kAnswerEnd;
  });
}

void writeConsole(std::string_view text) {
  while (!text.empty()) {
    const auto n = ::write(1, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace menusql
