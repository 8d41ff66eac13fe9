// The byte scans the JSON reader is built over, and which of them this processor runs.
//
// Each width is a small struct of static functions over one window of bytes (json_scan_*.hpp);
// the reader's grammar is written once over them and instantiated for each width this build has.
// Which of them the processor runs is found at run time, by a check of the processor, so that the
// baseline build stays SSE2 (or plain loops, where there is no SSE2 or MENUSQL_PORTABLE_SCAN asks
// for them) and still uses AVX2 where it is.
#pragma once

#include <cstdint>
#include <span>

// SSE2 is part of every x86-64, so it needs no check at run time; AVX2 and AVX-512 do. Elsewhere,
// or when the build asks for them, the plain loops give the same answers.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(MENUSQL_PORTABLE_SCAN)
#define MENUSQL_SCAN_X86 1  // NOLINT(cppcoreguidelines-macro-usage): it selects code that compiles only here
#else
#define MENUSQL_SCAN_X86 0  // NOLINT(cppcoreguidelines-macro-usage): see above
#endif

// The AVX-512 scans are no part of the tool: on the one processor that has both that they were
// measured on (AMD Zen 5) they read a menu file more slowly than AVX2, as a 64-byte window copies
// and compares more than the short texts and indents between two stops need. The benchmarks build
// them (MENUSQL_AVX512_SCAN), so that a processor where they might win can be measured.
#if MENUSQL_SCAN_X86 && defined(MENUSQL_AVX512_SCAN)
#define MENUSQL_SCAN_AVX512 1  // NOLINT(cppcoreguidelines-macro-usage): see above
#else
#define MENUSQL_SCAN_AVX512 0  // NOLINT(cppcoreguidelines-macro-usage): see above
#endif

namespace menusql {

// Plain loops, then 16, 32 and 64 bytes at a time. A build without a width still names it: asked
// for, it gives way to the widest one the build has and the processor runs.
enum class JsonScan : std::uint8_t { Plain, Sse2, Avx2, Avx512 };

// The scans this build has that this processor runs, narrowest first; never empty. The processor's
// features are read once, from what the C library learnt at start-up where it keeps them (glibc).
std::span<const JsonScan> runnableJsonScans();

// The widest of runnableJsonScans().
JsonScan widestJsonScan();

// The scan the tool reads with: the widest one this processor runs, up to AVX2 (a benchmark build
// with AVX-512 reads with it only when asked for it by name).
JsonScan preferredJsonScan();

}  // namespace menusql
