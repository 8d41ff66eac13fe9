// Standard input and output of the console dialogue. Texts are UTF-8; line ends are single line
// feeds, never translated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue/answer_input.hpp"
#include "system/console_types.hpp"

namespace menusql {

// Reads one answer from standard input (see readAnswer), taking nothing beyond its line. The
// progress carries what the run's earlier answers left: how the input is read, and whether it
// has ended.
std::string readConsoleAnswer(InputProgress& progress, AnswerRules rules = {});

// Writes the text to standard output at once, unbuffered, so that a prompt is visible before the
// answer is read and nothing is lost when the process ends.
void writeConsole(std::string_view text);

// Only a console that this process alone is attached to, for both input and output, is the
// window that Explorer opened for a double-click, which closes the moment the run ends. In cmd,
// PowerShell or Windows Terminal the shell shares the console; redirected, nobody is watching it.
bool ShouldWaitBeforeClosing(const ConsoleFacts& facts);

// Where ShouldWaitBeforeClosing, asks for Enter and waits for it (or the end of input, at once
// when the dialogue's answers already met it), so that the last message stays on the screen;
// elsewhere does nothing. A run that wrote its script into `scriptFolder` (relative to the
// working folder; empty when it wrote none) first says where that folder is, and warns when it is
// a temporary one: the window that shows where the script went is about to close.
void waitBeforeClosing(InputProgress& progress, std::string_view scriptFolder = {});

}  // namespace menusql
