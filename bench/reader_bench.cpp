#include <cstdint>

#include "benches.hpp"
#include "json_reader.hpp"

namespace menusql::bench {

void readW2(benchmark::State& state, std::string_view bytes, JsonScan scan) {
  std::size_t documentBytes = 0;
  for (auto _ : state) {
    const Result<JsonRead> read = readJSON(bytes, scan);
    if (!read) {
      state.SkipWithError(read.failure().c_str());
      return;
    }
    const JsonDocument& doc = read.value().document;
    documentBytes = doc.tape.size() * sizeof(std::uint64_t) + doc.texts.size() +
                    doc.keys.size() * sizeof(std::uint64_t);
    benchmark::DoNotOptimize(doc.tape.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  // Each iteration fills a fresh document, so its pages are faulted in every time, as in the tool.
  state.counters["document_MiB"] = static_cast<double>(documentBytes) / (1024.0 * 1024.0);
}

}  // namespace menusql::bench
