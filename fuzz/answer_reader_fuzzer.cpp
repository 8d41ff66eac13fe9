// Fuzzes the answer reader on arbitrary standard input bytes, answer after answer as the dialogue
// reads them (the first passes over a leading byte-order mark, the second may be a quoted path).
// Properties: an answer is well-formed UTF-8 and holds no line end, and a word no blank; the
// reader takes exactly the answer's line through its line feed (in UTF-16 after FF FE or FE FF,
// through its line feed unit) and never asks again once the input has ended or failed, nor in a
// later answer once it has ended; where the line is well-formed, the answer is its first word, or
// the text between the quotes of a quoted path; a failing input gives the empty answer or the
// whole word, never a part of it. Given a decoder for lines that are not UTF-8 (as Windows reads
// answer files in the ANSI code page), the reader takes exactly the same bytes, its answers stay
// well-formed UTF-8, and a line that is well-formed UTF-8 gives the same answer. On POSIX the same
// input also goes through the console layer as a file and as a pipe, whose chunked reading must
// give the same answers and leave the same rest as reading byte by byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialogue/answer_reader.hpp"
#include "dialogue/console.hpp"
#include "fuzz_checks.hpp"
#include "other_encoding.hpp"

#ifndef _WIN32
#include <unistd.h>

#include <cstdio>
#endif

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

  InputByte next() {
    if (over) askedWhenOver = true;
    if (failAt && given == *failAt) {
      over = true;
      return {InputState::Failed};
    }
    if (given == bytes.size()) {
      over = true;
      return {InputState::Ended};
    }
    return {InputState::Ready, static_cast<unsigned char>(bytes[given++])};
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

// The answer that a well-formed line gives under the rules, by the rules' words alone.
std::u32string expectedAnswer(std::u32string_view line, const AnswerRules& rules) {
  if (rules.startsInput && !line.empty() && line[0] == 0xFEFF) line.remove_prefix(1);
  if (rules.mayBeQuoted) {
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    const std::size_t closing = line.find(U'"', start + 1);
    if (start < line.size() && line[start] == U'"' && closing != std::u32string_view::npos) {
      return std::u32string(line.substr(start + 1, closing - start - 1));
    }
  }
  return firstWord(line);
}

// The dialogue's answers: the type starts the input, the path may be quoted.
AnswerRules rulesOf(int answer) {
  if (answer == 0) return {.startsInput = true};
  if (answer == 1) return {.mayBeQuoted = true};
  return {};
}

std::string readWith(Input& input, AnswerRules rules, AnswerProgress& progress) {
  return readAnswer([&input] { return input.next(); }, rules, progress);
}

// The line at the front of `rest` in the input's encoding: how many bytes reading it takes
// (through its line feed), and its characters when it is well-formed.
struct Line {
  std::size_t needed = 0;
  std::optional<std::u32string> characters;
};

Line lineOf(std::string_view rest, AnswerEncoding encoding) {
  if (encoding == AnswerEncoding::UTF8) {
    const std::size_t lineEnd = rest.find('\n');
    const std::size_t lineSize = lineEnd == std::string_view::npos ? rest.size() : lineEnd;
    return {lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1, decodeUTF8(rest.substr(0, lineSize))};
  }
  const bool little = encoding == AnswerEncoding::UTF16LE;
  std::u32string characters;
  bool wellFormed = true;
  char32_t high = 0;  // a high surrogate waiting for its partner
  for (std::size_t at = 0; at < rest.size(); at += 2) {
    if (at + 1 == rest.size()) return {rest.size(), std::nullopt};
    const auto first = static_cast<unsigned char>(rest[at]);
    const auto second = static_cast<unsigned char>(rest[at + 1]);
    const char32_t unit = little ? (char32_t{second} << 8) | first : (char32_t{first} << 8) | second;
    if (high != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
      characters += static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      high = 0;
      continue;
    }
    wellFormed = wellFormed && high == 0 && !(unit >= 0xDC00 && unit <= 0xDFFF);
    high = 0;
    if (unit == U'\n') return {at + 2, wellFormed ? std::optional(characters) : std::nullopt};
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high = unit;
    } else {
      characters += unit;
    }
  }
  return {rest.size(), wellFormed && high == 0 ? std::optional(characters) : std::nullopt};
}

void requireAnswer(std::string_view answer, const AnswerRules& rules) {
  const auto codes = decodeUTF8(answer);
  require(codes.has_value(), "an answer is well-formed UTF-8", answer);
  for (const char32_t c : *codes) {
    require(c != U'\n', "an answer holds no line end", answer);
    require(rules.mayBeQuoted || !IsBlank(c), "a word holds no blank", answer);
  }
}

void requireOtherEncodingTakesTheSameBytes(std::string_view bytes) {
  Input plain{bytes, std::nullopt};
  Input other{bytes, std::nullopt};
  AnswerProgress plainProgress;
  AnswerProgress otherProgress;
  for (int answer = 0; answer < 64 && !plain.over; ++answer) {
    const std::size_t start = plain.given;
    const AnswerRules rules = rulesOf(answer);
    const std::string expected = readWith(plain, rules, plainProgress);
    const std::string word = readAnswer([&other] { return other.next(); }, rules, otherProgress,
                                        testing::decodeOtherEncoding);
    requireAnswer(word, rules);
    require(!other.askedWhenOver, "with a decoder the reader asks for nothing after the end of input");
    require(other.given == plain.given, "with a decoder the reader takes the same bytes", word);
    const bool decoded = plainProgress.encoding == AnswerEncoding::UTF8 && !plainProgress.marked &&
                         !IsWellFormedUTF8(bytes.substr(start, plain.given - start));
    require(decoded || word == expected, "a line that is well-formed UTF-8 is read without the decoder", word);
  }
}

#ifndef _WIN32
// Standard input as a regular file or a pipe that holds `bytes`, put in place of descriptor 0;
// gives back the descriptor that stood there.
int replaceStandardInput(std::string_view bytes, bool throughPipe) {
  int fd = -1;
  if (throughPipe) {
    std::array<int, 2> ends{};
    require(::pipe(ends.data()) == 0, "a pipe for standard input");
    // The fuzzer's inputs are far smaller than a pipe's buffer, so this write cannot block.
    require(::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "fill the pipe");
    ::close(ends[1]);
    fd = ends[0];
  } else {
    std::FILE* file = std::tmpfile();
    require(file != nullptr, "a file for standard input");
    fd = ::dup(::fileno(file));
    static_cast<void>(std::fclose(file));  // the duplicate keeps the file open
    require(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "fill the file");
    ::lseek(fd, 0, SEEK_SET);
  }
  const int saved = ::dup(0);
  ::dup2(fd, 0);
  ::close(fd);
  return saved;
}

// The console layer reads a regular file in chunks and seeks back, and looks into a pipe before
// it takes from it: two answers must come out as byte-by-byte reading gives them, and standard
// input must be left holding exactly what byte-by-byte reading would leave.
void requireConsoleReadsAsBytes(std::string_view bytes, bool throughPipe) {
  if (bytes.size() > 4096) return;
  Input model{bytes, std::nullopt};
  AnswerProgress modelProgress;
  const std::string first = readWith(model, rulesOf(0), modelProgress);
  const std::string second = readWith(model, rulesOf(1), modelProgress);

  const int saved = replaceStandardInput(bytes, throughPipe);
  InputProgress progress;
  const std::string consoleFirst = readConsoleAnswer(progress, rulesOf(0));
  const std::string consoleSecond = readConsoleAnswer(progress, rulesOf(1));
  std::string rest;
  std::array<char, 4096> chunk{};
  for (ssize_t got = 0; (got = ::read(0, chunk.data(), chunk.size())) > 0;) {
    rest.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::dup2(saved, 0);
  ::close(saved);

  require(consoleFirst == first && consoleSecond == second, "the console layer reads the answers bytes give",
          consoleFirst + " / " + consoleSecond + " | " + first + " / " + second);
  require(rest == bytes.substr(model.given), "the console layer leaves standard input as byte-by-byte reading would",
          rest);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Answer after answer, as the dialogue asks for them, until the input is used up.
  Input input{bytes, std::nullopt};
  AnswerProgress progress;
  std::string firstAnswer;
  for (int answer = 0; answer < 64 && !input.over; ++answer) {
    std::size_t start = input.given;
    AnswerRules rules = rulesOf(answer);
    const std::string word = readWith(input, rules, progress);
    if (answer == 0) firstAnswer = word;
    requireAnswer(word, rules);
    require(!input.askedWhenOver, "the reader asks for nothing after the end of input");
    if (progress.encoding != AnswerEncoding::UTF8) {
      if (answer == 0) start += 2;  // the mark
      rules.startsInput = false;    // a U+FEFF after the mark is a character
    }

    const std::string_view rest = bytes.substr(start);
    const Line line = lineOf(rest, progress.encoding);
    require(input.given - start == line.needed, "the reader takes the answer's line through its line feed, no more",
            std::string(rest.substr(0, line.needed)));
    if (line.characters) {
      require(*decodeUTF8(word) == expectedAnswer(*line.characters, rules), "the answer is the first word of its line",
              word);
    }
  }
  // After the end, no later answer asks again.
  if (progress.ended) {
    input.over = true;
    require(readWith(input, rulesOf(2), progress).empty() && !input.askedWhenOver,
            "an ended input stays ended without being asked again");
  }

  // An input that fails part way through the first line.
  const std::uint64_t seed = hashOf(bytes);
  Input failing{bytes, static_cast<std::size_t>(seed % (size + 1))};
  AnswerProgress failingProgress;
  const std::string word = readWith(failing, rulesOf(0), failingProgress);
  requireAnswer(word, rulesOf(0));
  require(!failing.askedWhenOver, "the reader asks for nothing after the input failed");
  require(word.empty() || word == firstAnswer, "a failing input gives the whole word or none of it", word);
  const std::size_t firstLine = bytes.find('\n');
  if (progress.encoding == AnswerEncoding::UTF8 && firstLine != std::string_view::npos && *failing.failAt > firstLine) {
    require(word == firstAnswer && failing.given == firstLine + 1, "a failure after the line does not touch it", word);
  }
  requireOtherEncodingTakesTheSameBytes(bytes);
#ifndef _WIN32
  requireConsoleReadsAsBytes(bytes, (seed & 0x100) != 0);
#endif
  return 0;
}
