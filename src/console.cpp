#include "console.hpp"

namespace menusql {

bool ShouldWaitBeforeClosing(const ConsoleFacts& facts) {
  return facts.processesOnConsole == 1 && facts.inputIsConsole && facts.outputIsConsole;
}

void waitBeforeClosing(InputProgress& progress) {
  if (!ShouldWaitBeforeClosing(consoleFacts())) return;
  writeConsole("\n按回车键退出……");
  // The line typed before Enter is of no use; reading it is the wait.
  static_cast<void>(readConsoleAnswer(progress));
}

}  // namespace menusql
