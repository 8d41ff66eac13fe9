#include "json/json_scan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "json/json_scan_avx2.hpp"
#include "json/json_scan_avx512.hpp"
#include "json/json_scan_plain.hpp"
#include "json/json_scan_sse2.hpp"

namespace menusql {
namespace {

// What each scan must answer for a window, by the definitions of the plain loops, at any width.
std::size_t expectedLeadingBlanks(const std::string& window) {
  std::size_t n = 0;
  while (n < window.size() && IsBlank(static_cast<unsigned char>(window[n]))) ++n;
  return n;
}

std::size_t expectedPlainText(const std::string& window) {
  std::size_t n = 0;
  while (n < window.size() && kPlainTextByte[static_cast<unsigned char>(window[n])]) ++n;
  return n;
}

std::size_t expectedTextStop(const std::string& window) {
  std::size_t n = 0;
  for (; n < window.size(); ++n) {
    const auto c = static_cast<unsigned char>(window[n]);
    if (c < 0x20 || c == '"' || c == '\\') break;
  }
  return n;
}

std::uint64_t expectedBlankMarks(const std::string& window) {
  std::uint64_t marks = 0;
  for (std::size_t n = 0; n < window.size(); ++n) {
    if (IsBlank(static_cast<unsigned char>(window[n]))) marks |= std::uint64_t{1} << n;
  }
  return marks;
}

// Whether the window's first `length` bytes are well-formed UTF-8, as the sequences' definition has it.
template <class Scan>
void expectUTF8Answer(const std::string& window, std::size_t length, const std::string& where) {
  const bool expected = IsWellFormedUTF8(reinterpret_cast<const unsigned char*>(window.data()), length);
  ASSERT_EQ(Scan::IsWellFormedUTF8(window.data(), length), expected) << where << ", first " << length << " bytes";
}

template <class Scan>
void expectUTF8Answers(const std::string& window, const std::string& where) {
  for (std::size_t length = 0; length < Scan::kWidth; ++length) expectUTF8Answer<Scan>(window, length, where);
}

template <class Scan>
void expectScanAnswers(const std::string& window, const std::string& where) {
  ASSERT_EQ(window.size(), Scan::kWidth);
  EXPECT_EQ(Scan::blankMarks(window.data()), expectedBlankMarks(window)) << where;
  EXPECT_EQ(Scan::leadingBlanks(window.data()), expectedLeadingBlanks(window)) << where;
  std::vector<char> copy(Scan::kWidth);
  EXPECT_EQ(Scan::copyPlainText(window.data(), copy.data()), expectedPlainText(window)) << where;
  EXPECT_EQ(std::string(copy.begin(), copy.end()), window) << where;
  EXPECT_EQ(Scan::textStop(window.data()), expectedTextStop(window)) << where;
  expectUTF8Answers<Scan>(window, where);
}

// Every byte at every place of a window, among fillers that each function passes over; then
// windows of random bytes, drawn mostly from those that matter.
template <class Scan>
void expectEveryByteClassified() {
  for (const char filler : {' ', 'a', '\n'}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at = 0; at < Scan::kWidth; ++at) {
        std::string window(Scan::kWidth, filler);
        window[at] = static_cast<char>(byte);
        expectScanAnswers<Scan>(window, "byte " + std::to_string(byte) + " at " + std::to_string(at));
      }
    }
  }
  const std::string common = " \t\n\r\"\\\x01\x1f\x20\x7f\x80\xa2\xdc\xff\x0c\x12\x2c\x5c\x3c aZ";
  std::mt19937 draw(7);
  for (int i = 0; i < 20000; ++i) {
    std::string window(Scan::kWidth, ' ');
    for (char& c : window) {
      c = draw() % 2 == 0 ? common[draw() % common.size()] : static_cast<char>(draw() % 256);
    }
    expectScanAnswers<Scan>(window, "random window " + std::to_string(i));
  }
}

// Every first and second byte of a sequence, with the third and fourth at the edges of the
// continuations, cut after each of its bytes: at the window's start, in its middle (across the
// halves of a wide one) and near its end, after ASCII and after Chinese characters. Then windows
// of well-formed characters of every length, some with one byte of any value put in.
template <class Scan>
void expectEverySequenceJudged() {
  const std::vector<unsigned char> laterEdges = {0x41, 0x80, 0xBF, 0xC0};
  const std::vector<unsigned char> ascii = {0x41};
  for (const std::string filler : {"a", "\xe4\xb8\xad"}) {
    std::string base;
    while (base.size() < Scan::kWidth) base += filler;
    base.resize(Scan::kWidth);
    // At whole characters of the filler.
    for (const std::size_t at : {std::size_t{0}, (Scan::kWidth / 2 - 1) / 3 * 3, (Scan::kWidth - 5) / 3 * 3}) {
      for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int second = 0; second < 0x100; ++second) {
          for (const unsigned char third : lead >= 0xE0 ? laterEdges : ascii) {
            for (const unsigned char fourth : lead >= 0xF0 ? laterEdges : ascii) {
              std::string window = base;
              window[at] = static_cast<char>(lead);
              window[at + 1] = static_cast<char>(second);
              window[at + 2] = static_cast<char>(third);
              window[at + 3] = static_cast<char>(fourth);
              for (std::size_t length = at; length <= at + 4; ++length) {
                expectUTF8Answer<Scan>(window, length,
                                       "sequence " + std::to_string(lead) + " " + std::to_string(second) + " " +
                                           std::to_string(third) + " " + std::to_string(fourth) + " at " +
                                           std::to_string(at));
                if (::testing::Test::HasFatalFailure()) return;
              }
            }
          }
        }
      }
    }
  }
  const std::array<std::string, 8> characters = {"a",
                                                 "\xc2\xa2",
                                                 "\xdf\xbf",
                                                 "\xe0\xa0\x80",
                                                 "\xed\x9f\xbf",
                                                 "\xef\xbf\xbd",
                                                 "\xf0\x90\x80\x80",
                                                 "\xf4\x8f\xbf\xbf"};
  std::mt19937 draw(11);
  for (int i = 0; i < 20000; ++i) {
    std::string window;
    while (window.size() < Scan::kWidth) window += characters[draw() % characters.size()];
    window.resize(Scan::kWidth);
    if (draw() % 4 == 0) window[draw() % Scan::kWidth] = static_cast<char>(draw() % 256);
    expectUTF8Answers<Scan>(window, "random characters " + std::to_string(i));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A member guess's 32 bytes against the file's: equal for the first `count` bytes, with one byte
// changed at every place before, within and after them (a bit that the sign of a byte or an edge of
// a 16-byte half could hide among them).
template <class Scan>
void expectEveryGuessComparedAsMemcmpDoes() {
  alignas(32) std::array<char, 32> pattern{};
  std::mt19937 draw(5);
  for (char& c : pattern) c = static_cast<char>(draw() % 256);
  for (std::size_t count = 0; count < pattern.size(); ++count) {
    for (std::size_t changed = 0; changed <= pattern.size(); ++changed) {
      for (const int flip : {0x01, 0x80}) {
        std::array<char, 32> bytes = pattern;
        if (changed < bytes.size()) bytes[changed] = static_cast<char>(bytes[changed] ^ flip);
        const bool expected = std::memcmp(bytes.data(), pattern.data(), count) == 0;
        ASSERT_EQ(Scan::StartsWithPattern32(bytes.data(), pattern.data(), count), expected)
            << "the first " << count << " bytes, byte " << changed << " changed by " << flip;
      }
    }
  }
}

// Runs `check` (a lambda templated on the scan) for the scan of each width this processor runs.
template <class Check>
void forEachRunnableScan(Check check) {
  for (const JsonScan scan : runnableJsonScans()) {
    switch (scan) {
      case JsonScan::Plain: check.template operator()<PlainScan>(); break;
#if MENUSQL_SCAN_X86
      case JsonScan::Sse2: check.template operator()<Sse2Scan>(); break;
      case JsonScan::Avx2: check.template operator()<Avx2Scan>(); break;
#endif
#if MENUSQL_SCAN_AVX512
      case JsonScan::Avx512: check.template operator()<Avx512Scan>(); break;
#endif
#if !MENUSQL_SCAN_AVX512
      default: break;
#endif
    }
  }
}

TEST(JsonScans, EveryWidthThisProcessorRunsJudgesUTF8AsItsDefinitionDoes) {
  forEachRunnableScan([]<class Scan>() { expectEverySequenceJudged<Scan>(); });
}

TEST(JsonScans, EveryWidthThisProcessorRunsComparesAMemberGuessAsMemcmpDoes) {
  forEachRunnableScan([]<class Scan>() { expectEveryGuessComparedAsMemcmpDoes<Scan>(); });
}

TEST(JsonScans, EveryWidthThisProcessorRunsClassifiesEveryByteAsThePlainLoopsDo) {
  forEachRunnableScan([]<class Scan>() { expectEveryByteClassified<Scan>(); });
}

// The scans are chosen from what the C library read at start-up (or from one processor query of
// our own where it keeps nothing); the compiler's own check, which asks the processor, must agree.
TEST(JsonScans, TheWidestScanIsTheOneTheCompilersProcessorCheckAllows) {
#if MENUSQL_SCAN_X86
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  JsonScan expected = avx2 ? JsonScan::Avx2 : JsonScan::Sse2;
#if MENUSQL_SCAN_AVX512
  if (avx2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    expected = JsonScan::Avx512;
  }
#endif
  EXPECT_EQ(widestJsonScan(), expected);
#else
  EXPECT_EQ(widestJsonScan(), JsonScan::Plain);
#endif
}

}  // namespace
}  // namespace menusql
