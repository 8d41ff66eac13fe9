#include "dialogue/answer_input.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/utf16.hpp"

namespace menusql {
namespace {

constexpr std::size_t kChunkSize = std::size_t{64} * 1024;
constexpr std::uint32_t kUTF8CodePage = 65001;

// Where an answer's line is not UTF-8, its reading in the answer file's code page, if there is one.
LineDecoder codePageDecoder(const InputPrimitives& input) {
  if (input.kind == InputKind::TypedConsole || !input.decode) return nullptr;
  const std::optional<std::uint32_t> codePage = answerFileCodePage(input.consoleCodePage, input.ansiCodePage);
  if (!codePage) return nullptr;
  return [&input, page = *codePage](std::string_view line) -> std::optional<std::string> {
    const std::optional<std::wstring> units = input.decode(line, page);
    if (!units) return std::nullopt;
    return narrow(*units);
  };
}

InputByte readByte(const InputPrimitives& input) {
  char byte = 0;
  const InputChunk got = input.read(std::span(&byte, 1));
  if (got.state != InputState::Ready) return {got.state};
  return {InputState::Ready, static_cast<unsigned char>(byte)};
}

// Takes exactly `count` bytes: ones that were already looked at.
bool take(const InputPrimitives& input, std::size_t count) {
  std::array<char, 4096> discard{};
  while (count > 0) {
    const InputChunk got = input.read(std::span(discard.data(), std::min(count, discard.size())));
    if (got.state != InputState::Ready) return false;
    count -= std::min(count, got.size);
  }
  return true;
}

// A regular file is read in large chunks and its position set back to just after the last byte
// examined, which leaves it as byte-by-byte reading would (a 100 MiB answer takes a fraction of a
// second instead of minutes). Where the position cannot be set back, the bytes read ahead are kept
// for the next answer instead.
std::string readFromFile(const InputPrimitives& input, AnswerRules rules, InputProgress& progress) {
  // Left uninitialised, since only the bytes read are looked at: zeroing it would cost a small run
  // more than reading its answers does.
  const std::size_t room = std::max(kChunkSize, progress.unread.size());
  const auto buffer = std::make_unique_for_overwrite<char[]>(room);  // NOLINT(*-avoid-c-arrays)
  const std::span<char> chunk{buffer.get(), kChunkSize};
  std::copy(progress.unread.begin(), progress.unread.end(), buffer.get());
  std::size_t next = 0;
  std::size_t filled = progress.unread.size();
  bool fromFile = false;
  progress.unread.clear();
  std::string answer = readAnswer(
      [&]() -> InputByte {
        if (next == filled) {
          const InputChunk got = input.read(chunk);
          if (got.state != InputState::Ready) return {got.state};
          next = 0;
          filled = std::min(got.size, chunk.size());
          fromFile = true;
        }
        return {InputState::Ready, static_cast<unsigned char>(buffer[next++])};
      },
      rules, progress.answers, codePageDecoder(input));
  if (next < filled && !(fromFile && input.seekBack(filled - next))) {
    progress.unread.assign(buffer.get() + next, filled - next);
  }
  return answer;
}

// A pipe cannot be given back what was read too far, but it can be looked into without taking:
// each batch is taken only once every byte of it has been examined, and at the end just the bytes
// examined, so the pipe is left as byte-by-byte reading would leave it.
std::string readFromPipe(const InputPrimitives& input, AnswerRules rules, AnswerProgress& progress) {
  // Left uninitialised, as a file's chunk is.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kChunkSize);  // NOLINT(*-avoid-c-arrays)
  const std::span<char> chunk{buffer.get(), kChunkSize};
  std::size_t next = 0;
  std::size_t filled = 0;
  bool peeking = true;
  std::string answer = readAnswer(
      [&]() -> InputByte {
        if (!peeking) return readByte(input);
        if (next == filled) {
          if (filled > 0 && !take(input, filled)) return {InputState::Failed};
          next = filled = 0;
          const std::optional<InputChunk> peeked = input.peek(chunk);
          if (!peeked) {
            peeking = false;
            return readByte(input);
          }
          if (peeked->state != InputState::Ready) return {peeked->state};
          // An empty pipe: wait for its next byte, which is then examined and so taken.
          if (peeked->size == 0) return readByte(input);
          filled = std::min(peeked->size, chunk.size());
        }
        return {InputState::Ready, static_cast<unsigned char>(chunk[next++])};
      },
      rules, progress, codePageDecoder(input));
  if (peeking && next > 0) take(input, next);
  return answer;
}

// Typed lines come one console read at a time, as UTF-16 ending in CR LF. A long line takes
// several reads; a surrogate pair split between two of them is joined before it is converted, and
// a high surrogate that the input ends after becomes U+FFFD.
std::string readTypedAnswer(const InputPrimitives& input, AnswerRules rules, AnswerProgress& progress) {
  constexpr std::size_t kReadSize = 1024;
  std::string typed;  // UTF-8 of the characters read and not yet handed to the reader
  std::size_t next = 0;
  std::wstring carried;  // a high surrogate that ended the previous read
  bool atLineStart = true;
  std::optional<InputState> stopped;  // the end or failure met, given once `typed` is handed out
  return readAnswer(
      [&]() -> InputByte {
        while (next == typed.size()) {
          if (stopped) return {*stopped};
          std::array<wchar_t, kReadSize> buffer{};
          const InputChunk got = input.readTyped(buffer);
          // Ctrl+Z typed first on a line is how a console user ends the input.
          if (got.state != InputState::Ready || got.size == 0 || (atLineStart && buffer[0] == L'\x1A')) {
            stopped = got.state == InputState::Ready ? InputState::Ended : got.state;
            typed = narrow(carried);
            carried.clear();
            next = 0;
            continue;
          }
          std::wstring units = carried + std::wstring(buffer.data(), std::min(got.size, buffer.size()));
          carried.clear();
          if (IsHighSurrogate(static_cast<char16_t>(units.back()))) {
            carried = units.back();
            units.pop_back();
          }
          atLineStart = units.empty() ? atLineStart : units.back() == L'\n';
          typed = narrow(units);
          next = 0;
        }
        return {InputState::Ready, static_cast<unsigned char>(typed[next++])};
      },
      rules, progress);
}

}  // namespace

std::optional<std::uint32_t> answerFileCodePage(std::uint32_t consoleCodePage, std::uint32_t ansiCodePage) {
  const std::uint32_t chosen = consoleCodePage != 0 && consoleCodePage != kUTF8CodePage ? consoleCodePage
                                                                                        : ansiCodePage;
  if (chosen == 0 || chosen == kUTF8CodePage) return std::nullopt;
  return chosen;
}

std::string readAnswerFrom(const InputPrimitives& input, AnswerRules rules, InputProgress& progress) {
  switch (input.kind) {
    case InputKind::RegularFile: return readFromFile(input, rules, progress);
    case InputKind::Pipe: return readFromPipe(input, rules, progress.answers);
    case InputKind::TypedConsole: return readTypedAnswer(input, rules, progress.answers);
    case InputKind::Other: break;
  }
  return readAnswer([&input] { return readByte(input); }, rules, progress.answers, codePageDecoder(input));
}

}  // namespace menusql
