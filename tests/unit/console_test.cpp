/*
 * Checks with a table of console facts that ShouldWaitBeforeClosing holds for a process alone on
 * its console with nothing redirected, and for none of the other rows.
 */
#include "console.hpp"

#include <gtest/gtest.h>

namespace menusql {
namespace {

TEST(Console, OnlyAWindowOfItsOwnWaitsBeforeClosing) {
  struct Case {
    const char* what;
    ConsoleFacts facts;
    bool waits;
  };
  // The facts are, in order, the processes on the console, then whether input and output are
  // unredirected.
  const Case cases[] = {
      {"double-clicked: alone on its console", {1, true, true}, true},
      {"started from cmd or PowerShell", {2, true, true}, false},
      {"started by a program that shares the console", {3, true, true}, false},
      {"input redirected", {1, false, true}, false},
      {"output redirected", {1, true, false}, false},
      {"both redirected", {1, false, false}, false},
      {"no console at all", {0, false, false}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ShouldWaitBeforeClosing(c.facts), c.waits) << c.what;
}

}  // namespace
}  // namespace menusql
