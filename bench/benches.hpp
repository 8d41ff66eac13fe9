// The microbenchmarks, each over a workload that main loads once.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>

#include "json/json_scan.hpp"
#include "json/json_value.hpp"
#include "menu/terminal_type.hpp"

namespace menusql::bench {

inline constexpr double kMiB = 1024.0 * 1024.0;
inline constexpr double kGiB = 1024.0 * kMiB;

// Reads the whole document from memory with the scans of `scan`, keeping what the walk for `type`
// reads, as the tool does; shows MiB/s of the file.
void readW2(benchmark::State& state, std::string_view bytes, JsonScan scan, TerminalType type);

// Makes the script of a decoded document for the type, both walks as the tool makes them. Shows two
// rates: MiB/s of the file the document came from, and GiB/s of script.
void walkW2(benchmark::State& state, const JsonDocument& document, std::size_t fileBytes, TerminalType type);

}  // namespace menusql::bench
