// Writing a whole text through the file layer, as the dialogue writes a script, for the file
// tests of every platform.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/text_sink.hpp"
#include "failure_of.hpp"
#include "system/files.hpp"
#include "system/files_rules.hpp"

namespace menusql {

// A naming that forms the names given, one per call (the last one again once they run out), and
// counts the waits for the next second instead of waiting, kMostSecondsOfTakenNames of them at most.
struct NameList {
  std::vector<std::string> names;
  std::size_t formed = 0;
  int waits = 0;
};

inline FileNaming namingOf(NameList& list) {
  return {.nameNow = [&list] { return list.names.at(std::min(list.formed++, list.names.size() - 1)); },
          .waitForNextSecond =
              [&list] {
                if (list.waits == kMostSecondsOfTakenNames) return false;
                ++list.waits;
                return true;
              }};
}

// Writes `text` whole under the naming given, by the ways of publishing given: its size first,
// then its bytes. The path published goes to `published` when given.
inline Result<> writeText(const PublishingWays& ways, const FileNaming& naming, const std::string& text,
                          std::string* published = nullptr) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);  // NOLINT(*-avoid-c-arrays)
  return writeFileWholeBy(
      ways, naming, text.size(), {buffer.get(), kWriteBufferBytes},
      [&text](TextSink& sink) -> Result<> {
        put(sink, text);
        return Done{};
      },
      [published](std::string_view path) {
        if (published != nullptr) *published = path;
      });
}

inline Result<> writeText(const FileNaming& naming, const std::string& text, std::string* published = nullptr) {
  return writeText(PublishingWays{}, naming, text, published);
}

// Writes `text` whole at `path`, which is never formed again: a taken path fails at once after
// the waits, which do not wait.
inline Result<> writeText(const std::string& path, const std::string& text) {
  NameList list{.names = {path}};
  return writeText(namingOf(list), text);
}

}  // namespace menusql
