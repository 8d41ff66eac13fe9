// Fuzzes the answer reader on arbitrary standard input bytes, answer after answer as the dialogue
// reads them. Properties: a word is well-formed UTF-8 and holds no blank and no line end; the
// reader takes exactly the answer's line through its line feed and never asks again once the
// input has ended or failed; where the line is well-formed UTF-8, the word is its first word; a
// failing input gives the empty answer or the whole word, never a part of it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "answer_reader.hpp"
#include "fuzz_checks.hpp"

namespace {

using namespace menusql;
using namespace menusql::fuzz;

// Standard input as the reader sees it: the bytes, then the end, or a failure after `failAt`.
struct Input {
  std::string_view bytes;
  std::optional<std::size_t> failAt;
  std::size_t given = 0;
  bool over = false;           // the end or the failure has been reported
  bool askedWhenOver = false;  // and the reader asked again all the same

  int next() {
    if (over) askedWhenOver = true;
    if (failAt && given == *failAt) {
      over = true;
      return kAnswerFailed;
    }
    if (given == bytes.size()) {
      over = true;
      return kAnswerEnd;
    }
    return static_cast<unsigned char>(bytes[given++]);
  }
};

bool IsBlank(char32_t c) {
  return (c >= 0x09 && c <= 0x0D && c != U'\n') || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The first word of a well-formed line, by the blank set alone.
std::u32string firstWord(std::u32string_view line) {
  std::size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  return std::u32string(line.substr(start, end - start));
}

std::string readWith(Input& input) {
  return readAnswer([&input] { return input.next(); });
}

void requireWord(std::string_view word) {
  const auto codes = decodeUTF8(word);
  require(codes.has_value(), "an answer is well-formed UTF-8", word);
  for (const char32_t c : *codes) require(!IsBlank(c) && c != U'\n', "an answer holds no blank", word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Answer after answer, as the dialogue asks for them, until the input is used up.
  Input input{bytes, std::nullopt};
  std::string firstAnswer;
  for (int answer = 0; answer < 64 && !input.over; ++answer) {
    const std::size_t start = input.given;
    const std::string word = readWith(input);
    if (answer == 0) firstAnswer = word;
    requireWord(word);
    require(!input.askedWhenOver, "the reader asks for nothing after the end of input");

    const std::string_view rest = bytes.substr(start);
    const std::size_t lineEnd = rest.find('\n');
    const std::size_t lineSize = lineEnd == std::string_view::npos ? rest.size() : lineEnd;
    const std::size_t needed = lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1;
    require(input.given - start == needed, "the reader takes the answer's line through its line feed, no more",
            std::string(rest.substr(0, lineSize)));
    if (const auto line = decodeUTF8(rest.substr(0, lineSize))) {
      require(*decodeUTF8(word) == firstWord(*line), "the answer is the first word of its line", word);
    }
  }

  // An input that fails part way through the first line.
  const std::uint64_t seed = hashOf(bytes);
  Input failing{bytes, static_cast<std::size_t>(seed % (size + 1))};
  const std::string word = readWith(failing);
  requireWord(word);
  require(!failing.askedWhenOver, "the reader asks for nothing after the input failed");
  require(word.empty() || word == firstAnswer, "a failing input gives the whole word or none of it", word);
  const std::size_t firstLine = bytes.find('\n');
  if (firstLine != std::string_view::npos && *failing.failAt > firstLine) {
    require(word == firstAnswer && failing.given == firstLine + 1, "a failure after the line does not touch it",
            word);
  }
  return 0;
}
