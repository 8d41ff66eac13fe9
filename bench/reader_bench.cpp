
#include "benches.hpp"
#include "json_reader.hpp"

namespace menusql::bench {

void readW2(benchmark::State& state, std::string_view bytes) {
  for (auto _ : state) {
    JsonReadResult read = readJSON(bytes);
    if (!read.failure.empty()) {
      state.SkipWithError(read.failure.c_str());
      return;
    }
    benchmark::DoNotOptimize(read.document.tape.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace menusql::bench
