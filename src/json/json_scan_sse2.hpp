// The reader's byte scans 16 bytes at a time, with SSE2, which every x86-64 has.
#pragma once

#include "json/json_scan.hpp"

#if MENUSQL_SCAN_X86
#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/utf8.hpp"

namespace menusql {

// Compares a window of bytes in one step and turns the result into a bit mask, bit i for byte i,
// so that a scan's answer is the position of the lowest set bit. The scans that give a count pass
// their mask through firstOf, which gives kWidth when nothing stops them. No state is kept between
// calls.
struct Sse2Scan {
  static constexpr std::size_t kWidth = 16;

  // Bit 16 lies just past the window's marks and stands in for "none", without a branch: marks 0
  // gives 16, marks 0x0028 gives 3.
  static std::size_t firstOf(int marks) {
    return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marks) | 0x10000U));
  }

  static __m128i load(const char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

  static std::uint64_t blankMarks(const char* bytes) {
    const __m128i x = load(bytes);
    const __m128i blank = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'))));
    return static_cast<unsigned>(_mm_movemask_epi8(blank));
  }

  // Two spaces before a digit mark 0b011; the complement's lowest set bit is then 2. The mask
  // drops the complement's upper 48 bits, so the value fits an int.
  static std::size_t leadingBlanks(const char* bytes) { return firstOf(static_cast<int>(~blankMarks(bytes) & 0xFFFF)); }

  // All 16 bytes are stored before any is judged, so `out` needs room for a whole window even when
  // the answer is 0.
  static std::size_t copyPlainText(const char* bytes, char* out) {
    const __m128i x = load(bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    // A signed comparison: below 0x20 are the controls and, as negative numbers, 0x80 and above.
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
    return firstOf(_mm_movemask_epi8(stop));
  }

  static std::size_t textStop(const char* bytes) {
    const __m128i x = load(bytes);
    // Unsigned below 0x20: signed below 0x20 and not negative.
    const __m128i control = _mm_and_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), _mm_cmpgt_epi8(x, _mm_set1_epi8(-1)));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))), control);
    return firstOf(_mm_movemask_epi8(stop));
  }

  static bool StartsWithPattern32(const char* bytes, const char* pattern, std::size_t count) {
    const auto equal = [bytes, pattern](std::size_t at) {
      // This load faults unless `pattern` is on a 16-byte boundary; `bytes` may lie anywhere.
      const __m128i wanted = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + at));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(bytes + at), wanted)));
    };
    // A count of 5 gives 0x1F, and 0 matches anything; a count of 32 would make the shift
    // undefined.
    const std::uint32_t wanted = (std::uint32_t{1} << count) - 1;
    return ((equal(0) | equal(16) << 16) & wanted) == wanted;
  }

  static bool IsWellFormedUTF8(const char* bytes, std::size_t length) {
    // Unqualified, the name would find this member instead of the namespace's function.
    return menusql::IsWellFormedUTF8(reinterpret_cast<const unsigned char*>(bytes), length);
  }
};

}  // namespace menusql
#endif
