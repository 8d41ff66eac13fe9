#include <cstdint>

#include "benches.hpp"
#include "menu/menu_walk.hpp"

namespace menusql::bench {

void readW2(benchmark::State& state, std::string_view bytes, JsonScan scan, TerminalType type) {
  std::size_t documentBytes = 0;
  for (auto _ : state) {
    const Result<JsonDocument> tree = readMenuTree(bytes, type, scan);
    if (!tree) {
      state.SkipWithError(tree.failure().c_str());
      return;
    }
    const JsonDocument& doc = tree.value();
    documentBytes = doc.tape.size() * sizeof(JsonTapeEntry) + doc.texts.size() +
                    doc.keys.size() * sizeof(std::uint64_t);
    benchmark::DoNotOptimize(doc.tape.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["file_MiB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(bytes.size()) / kMiB, benchmark::Counter::kIsRate);
  // Each iteration fills a fresh document, so its pages are faulted in every time, as in the tool.
  state.counters["document_MiB"] = static_cast<double>(documentBytes) / kMiB;
}

}  // namespace menusql::bench
