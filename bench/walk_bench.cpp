#include "benches.hpp"
#include "menu_walk.hpp"

namespace menusql::bench {

void walkW2(benchmark::State& state, const JsonDocument& document, std::size_t fileBytes, int clientType) {
  std::size_t written = 0;
  for (auto _ : state) {
    WalkResult body = clientType == 3 ? buildSQL(document, 0, "", 1) : buildPCWEBSQL(document, 0, "", 1, clientType);
    if (body.error) {
      state.SkipWithError(shapeErrorMessage(*body.error).c_str());
      return;
    }
    written = body.sql.size();
    benchmark::DoNotOptimize(body.sql.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
  state.counters["script_MiB"] = static_cast<double>(written) / (1024.0 * 1024.0);
}

}  // namespace menusql::bench
