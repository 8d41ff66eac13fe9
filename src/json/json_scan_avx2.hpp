// The reader's byte scans 32 bytes at a time, with AVX2. Each function is compiled for AVX2
// alone, and is reached only from the reader's AVX2 entry, which runs where the processor has it.
#pragma once

#include "json/json_scan.hpp"

#if MENUSQL_SCAN_X86
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace menusql {

struct Avx2Scan {
  static constexpr std::size_t kWidth = 32;

  [[gnu::target("avx2,bmi,bmi2")]] static std::size_t firstOf(std::uint32_t marks) {
    return marks == 0 ? kWidth : static_cast<std::size_t>(_tzcnt_u32(marks));
  }

  [[gnu::target("avx2,bmi,bmi2")]] static std::uint64_t blankMarks(const char* bytes) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    // By a byte's low four bits, the one blank that has them, or 0x80: a byte below 0x80 is a blank
    // exactly when it equals its entry, and a byte of 0x80 or above looks up 0, which it is not.
    constexpr char n = static_cast<char>(0x80);
    const __m256i blankByLowBits = _mm256_setr_epi8(' ', n, n, n, n, n, n, n, n, '\t', '\n', n, n, '\r', n, n,  //
                                                    ' ', n, n, n, n, n, n, n, n, '\t', '\n', n, n, '\r', n, n);
    const __m256i blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(blankByLowBits, x), x);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(blank));
  }

  [[gnu::target("avx2,bmi,bmi2")]] static std::size_t leadingBlanks(const char* bytes) {
    return firstOf(~static_cast<std::uint32_t>(blankMarks(bytes)));
  }

  // Where a text stops to be looked at: its quotes and backslashes, found as the blanks are (see
  // blankMarks), the quote by its low bits 2 and the backslash by its C.
  [[gnu::target("avx2,bmi,bmi2")]] static __m256i quotesAndBackslashes(__m256i x) {
    constexpr char n = static_cast<char>(0x80);
    const __m256i byLowBits = _mm256_setr_epi8(n, n, '"', n, n, n, n, n, n, n, n, n, '\\', n, n, n,  //
                                               n, n, '"', n, n, n, n, n, n, n, n, n, '\\', n, n, n);
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(byLowBits, x), x);
  }

  [[gnu::target("avx2,bmi,bmi2")]] static std::size_t copyPlainText(const char* bytes, char* out) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
    // Signed: below 0x20 are the controls and, as negative numbers, 0x80 and above.
    const __m256i stop = _mm256_or_si256(quotesAndBackslashes(x), _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x));
    return firstOf(static_cast<std::uint32_t>(_mm256_movemask_epi8(stop)));
  }

  [[gnu::target("avx2,bmi,bmi2")]] static std::size_t textStop(const char* bytes) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    // Unsigned below 0x20: signed below 0x20 and not negative.
    const __m256i control = _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x),
                                             _mm256_cmpgt_epi8(x, _mm256_set1_epi8(-1)));
    const __m256i stop = _mm256_or_si256(quotesAndBackslashes(x), control);
    return firstOf(static_cast<std::uint32_t>(_mm256_movemask_epi8(stop)));
  }
};

}  // namespace menusql
#endif
