// The reader's byte scans 64 bytes at a time, with AVX-512 (its byte instructions, BW), in the
// builds that have them (MENUSQL_SCAN_AVX512: the benchmarks'). Each function is compiled for
// AVX-512 alone, and is reached only from the reader's AVX-512 entry, which runs where the
// processor has it.
#pragma once

#include "json/json_scan.hpp"
#include "json/json_scan_avx2.hpp"

#if MENUSQL_SCAN_AVX512
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "base/utf8.hpp"

namespace menusql {

struct Avx512Scan {
  static constexpr std::size_t kWidth = 64;

  [[gnu::target("avx512f,avx512bw,avx512vl,bmi,bmi2")]] static std::size_t firstOf(std::uint64_t marks) {
    return marks == 0 ? kWidth : static_cast<std::size_t>(_tzcnt_u64(marks));
  }

  [[gnu::target("avx512f,avx512bw,avx512vl,bmi,bmi2")]] static std::uint64_t blankMarks(const char* bytes) {
    const __m512i x = _mm512_loadu_si512(bytes);
    return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' ')) | _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n')) |
           _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r')) | _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\t'));
  }

  [[gnu::target("avx512f,avx512bw,avx512vl,bmi,bmi2")]] static std::size_t leadingBlanks(const char* bytes) {
    return firstOf(~blankMarks(bytes));
  }

  [[gnu::target("avx512f,avx512bw,avx512vl,bmi,bmi2")]] static std::size_t copyPlainText(const char* bytes, char* out) {
    const __m512i x = _mm512_loadu_si512(bytes);
    _mm512_storeu_si512(out, x);
    // Signed: below 0x20 are the controls and, as negative numbers, 0x80 and above.
    const __mmask64 stop = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"')) |
                           _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\')) |
                           _mm512_cmplt_epi8_mask(x, _mm512_set1_epi8(0x20));
    return firstOf(stop);
  }

  [[gnu::target("avx512f,avx512bw,avx512vl,bmi,bmi2")]] static std::size_t textStop(const char* bytes) {
    const __m512i x = _mm512_loadu_si512(bytes);
    const __mmask64 stop = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"')) |
                           _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\')) |
                           _mm512_cmplt_epu8_mask(x, _mm512_set1_epi8(0x20));
    return firstOf(stop);
  }

  // A guess is 32 bytes, which AVX2 compares whole.
  static bool StartsWithPattern32(const char* bytes, const char* pattern, std::size_t count) {
    return Avx2Scan::StartsWithPattern32(bytes, pattern, count);
  }

  static bool IsWellFormedUTF8(const char* bytes, std::size_t length) {
    return menusql::IsWellFormedUTF8(reinterpret_cast<const unsigned char*>(bytes), length);
  }
};

}  // namespace menusql
#endif
