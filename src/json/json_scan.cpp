#include "json/json_scan.hpp"

#include <algorithm>
#include <array>

namespace menusql {

std::span<const JsonScan> runnableJsonScans() {
#if MENUSQL_SCAN_X86
  static constexpr std::array kScans = {JsonScan::Sse2, JsonScan::Avx2, JsonScan::Avx512};
  // The compiler's processor check also asks the system whether it saves the wide registers.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2")) {
    return kScans;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return std::span(kScans).first(2);
  return std::span(kScans).first(1);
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
