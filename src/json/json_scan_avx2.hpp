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

  [[gnu::target("avx2,bmi,bmi2")]] static bool StartsWithPattern32(const char* bytes, const char* pattern,
                                                                   std::size_t count) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i wanted = _mm256_load_si256(reinterpret_cast<const __m256i*>(pattern));
    const auto equal = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, wanted)));
    return _bzhi_u32(~equal, static_cast<unsigned>(count)) == 0;
  }

  // Every sequence of the window at once, by the lookups of Keiser and Lemire ("Validating UTF-8 in
  // less than one instruction per byte", 2021): each byte with the one before it, looked up by the
  // high and low four bits of that one and the high four of its own, sets a bit for each kind of
  // fault the pair can show, and a fault is a bit that all three lookups set. The bytes from
  // `length` on are taken as NUL, so that a sequence cut short by them is ill-formed, and the window
  // begins after NUL, so that it cannot begin within a sequence.
  [[gnu::target("avx2,bmi,bmi2")]] static bool IsWellFormedUTF8(const char* bytes, std::size_t length) {
    const __m256i at = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i taken = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(length)), at);
    const __m256i x = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), taken);
    // NUL and the window's first half: what comes before each half.
    const __m256i before = _mm256_permute2x128_si256(x, x, 0x08);
    const __m256i prev1 = _mm256_alignr_epi8(x, before, 15);
    const __m256i prev2 = _mm256_alignr_epi8(x, before, 14);
    const __m256i prev3 = _mm256_alignr_epi8(x, before, 13);

    constexpr char kTooShort = 1 << 0;    // a lead not followed by a continuation
    constexpr char kTooLong = 1 << 1;     // a continuation after ASCII
    constexpr char kOverlong3 = 1 << 2;   // E0 80..9F
    constexpr char kTooLarge = 1 << 3;    // F4 90..BF, F5..FF 90..BF
    constexpr char kSurrogate = 1 << 4;   // ED A0..BF
    constexpr char kOverlong2 = 1 << 5;   // C0, C1
    constexpr char kTooLarge80 = 1 << 6;  // F5..FF 80..8F
    constexpr char kOverlong4 = 1 << 6;   // F0 80..8F
    constexpr char kTwoConts = -128;      // a continuation after a continuation (bit 7)
    // Decided by the first byte's high bits alone.
    constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
    constexpr char kLarge = kCarry | kTooLarge | kTooLarge80;
    const __m256i byFirstHigh = _mm256_setr_epi8(
        kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  //
        kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
        kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge80 | kOverlong4,  //
        kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,         //
        kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
        kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge80 | kOverlong4);
    const __m256i byFirstLow = _mm256_setr_epi8(
        kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,  //
        kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,          //
        kLarge, kLarge | kSurrogate, kLarge, kLarge,                                         //
        kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,  //
        kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,          //
        kLarge, kLarge | kSurrogate, kLarge, kLarge);
    constexpr char kCont = kTooLong | kOverlong2 | kTwoConts;
    const __m256i bySecondHigh = _mm256_setr_epi8(
        kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  //
        kCont | kOverlong3 | kTooLarge80 | kOverlong4, kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
        kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort,              //
        kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  //
        kCont | kOverlong3 | kTooLarge80 | kOverlong4, kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
        kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i faults = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(byFirstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4)),
                         _mm256_shuffle_epi8(byFirstLow, _mm256_and_si256(prev1, low4))),
        _mm256_shuffle_epi8(bySecondHigh, _mm256_and_si256(_mm256_srli_epi16(x, 4), low4)));
    // The third and fourth bytes of a sequence, known by the lead two and three bytes before: there
    // a continuation after a continuation is no fault, and anything else is.
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i later = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(kTwoConts));
    const __m256i wrong = _mm256_xor_si256(later, faults);
    return _mm256_testz_si256(wrong, wrong) != 0;
  }
};

}  // namespace menusql
#endif
