// The microbenchmarks, each over a workload that main loads once.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>

#include "json_scan.hpp"
#include "json_value.hpp"

namespace menusql::bench {

// Reads the whole document from memory, in the reader's own chunks, with the scans of `scan`.
void readW2(benchmark::State& state, std::string_view bytes, JsonScan scan);

// Walks a decoded document for terminal type 3 (buildSQL) or 4 (buildPCWEBSQL); MiB/s counts the
// bytes of the file the document came from.
void walkW2(benchmark::State& state, const JsonDocument& document, std::size_t fileBytes, int clientType);

}  // namespace menusql::bench
