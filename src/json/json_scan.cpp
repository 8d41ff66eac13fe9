#include "json/json_scan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#if MENUSQL_SCAN_X86
#if __has_include(<sys/platform/x86.h>)
// glibc's header names C's _Bool, which only GCC's <stdbool.h> also gives strict C++.
#if defined(__clang__) && !defined(_Bool)
// NOLINTNEXTLINE(cert-dcl37-c,cert-dcl51-cpp,bugprone-reserved-identifier,cppcoreguidelines-macro-usage)
#define _Bool bool  // for that header alone
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define MENUSQL_GLIBC_FEATURES 1  // NOLINT(cppcoreguidelines-macro-usage): it selects the code of one C library
#else
#include <cpuid.h>
#include <immintrin.h>
#define MENUSQL_GLIBC_FEATURES 0  // NOLINT(cppcoreguidelines-macro-usage): see above
#endif
#endif

namespace menusql {
namespace {

#if MENUSQL_SCAN_X86
// What the wider scans need: the instructions, and a system that saves their registers on a switch.
struct ProcessorFeatures {
  bool avx2 = false;    // with BMI2, and the 32-byte registers saved
  bool avx512 = false;  // BW and VL, with BMI2, and the 64-byte registers and masks saved
};

#if MENUSQL_GLIBC_FEATURES
// glibc asked the processor once at start-up, and the system about the wide registers, and keeps
// the answers ("active" features). Asking the processor again would cost a trip out of a virtual
// machine for each question, more than the rest of a small run's start.
ProcessorFeatures processorFeatures() {
  const bool bmi2 = CPU_FEATURE_ACTIVE(BMI2);
  return {.avx2 = bmi2 && CPU_FEATURE_ACTIVE(AVX2),
          .avx512 = bmi2 && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL)};
}
#else
// Elsewhere (Windows), one sequence of our own, asked once: the largest leaf, leaf 1 for the
// system's use of XSAVE, which register state the system saves (XCR0), then leaf 7's features.
[[gnu::target("xsave")]] ProcessorFeatures processorFeatures() {
  constexpr unsigned kOSXSAVE = 1U << 27;
  constexpr unsigned kAVX2 = 1U << 5;
  constexpr unsigned kBMI2 = 1U << 8;
  constexpr unsigned kAVX512F = 1U << 16;
  constexpr unsigned kAVX512BW = 1U << 30;
  constexpr unsigned kAVX512VL = 1U << 31;
  constexpr unsigned long long kYMM = 0x6;   // the SSE and AVX state
  constexpr unsigned long long kZMM = 0xE6;  // and the masks, the upper halves and the upper 16 registers
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid_max(0, nullptr) < 7 || __get_cpuid(1, &a, &b, &c, &d) == 0 || (c & kOSXSAVE) == 0) return {};
  const unsigned long long saved = _xgetbv(0);
  __cpuid_count(7, 0, a, b, c, d);
  const bool bmi2 = (b & kBMI2) != 0;
  return {
      .avx2 = bmi2 && (b & kAVX2) != 0 && (saved & kYMM) == kYMM,
      .avx512 = bmi2 && (b & kAVX512F) != 0 && (b & kAVX512BW) != 0 && (b & kAVX512VL) != 0 && (saved & kZMM) == kZMM};
}
#endif

std::size_t runnableWideScans() {
  const ProcessorFeatures features = processorFeatures();
  if (!features.avx2) return 1;
  return MENUSQL_SCAN_AVX512 && features.avx512 ? 3 : 2;
}
#endif

}  // namespace

std::span<const JsonScan> runnableJsonScans() {
#if MENUSQL_SCAN_X86
  static constexpr std::array kScans = {JsonScan::Sse2, JsonScan::Avx2, JsonScan::Avx512};
  // Once: the answers do not change while the program runs.
  static const std::size_t runnable = runnableWideScans();
  return std::span(kScans).first(runnable);
#else
  static constexpr std::array kScans = {JsonScan::Plain};
  return kScans;
#endif
}

JsonScan widestJsonScan() { return runnableJsonScans().back(); }

JsonScan preferredJsonScan() {
#if MENUSQL_SCAN_X86
  return std::min(widestJsonScan(), JsonScan::Avx2);
#else
  return widestJsonScan();
#endif
}

}  // namespace menusql
