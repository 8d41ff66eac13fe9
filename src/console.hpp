// Standard input and output of the console dialogue. Texts are UTF-8; line ends are single line
// feeds, never translated.
#pragma once

#include <string>
#include <string_view>

namespace menusql {

// Reads one answer from standard input (see readAnswer).
std::string readConsoleAnswer();

// Writes the text to standard output at once, unbuffered, so that a prompt is visible before the
// answer is read and nothing is lost when the process ends.
void writeConsole(std::string_view text);

}  // namespace menusql
