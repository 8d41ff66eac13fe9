#include "json/json_scan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

template <class Scan>
void expectScanAnswers(const std::string& window, const std::string& where) {
  ASSERT_EQ(window.size(), Scan::kWidth);
  EXPECT_EQ(Scan::blankMarks(window.data()), expectedBlankMarks(window)) << where;
  EXPECT_EQ(Scan::leadingBlanks(window.data()), expectedLeadingBlanks(window)) << where;
  std::vector<char> copy(Scan::kWidth);
  EXPECT_EQ(Scan::copyPlainText(window.data(), copy.data()), expectedPlainText(window)) << where;
  EXPECT_EQ(std::string(copy.begin(), copy.end()), window) << where;
  EXPECT_EQ(Scan::textStop(window.data()), expectedTextStop(window)) << where;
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

TEST(JsonScans, EveryWidthThisProcessorRunsClassifiesEveryByteAsThePlainLoopsDo) {
  for (const JsonScan scan : runnableJsonScans()) {
    switch (scan) {
      case JsonScan::Plain: expectEveryByteClassified<PlainScan>(); break;
#if MENUSQL_SCAN_X86
      case JsonScan::Sse2: expectEveryByteClassified<Sse2Scan>(); break;
      case JsonScan::Avx2: expectEveryByteClassified<Avx2Scan>(); break;
#endif
#if MENUSQL_SCAN_AVX512
      case JsonScan::Avx512: expectEveryByteClassified<Avx512Scan>(); break;
#endif
#if !MENUSQL_SCAN_AVX512
      default: break;
#endif
    }
  }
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
