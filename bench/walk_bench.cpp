#include <vector>

#include "benches.hpp"
#include "menu_walk.hpp"
#include "text_sink.hpp"

namespace menusql::bench {

// Both passes the tool makes: counting (which also finds shape errors), then writing the rows
// through a 1 MiB buffer into a sink that drops them, so that only the walk is timed.
void walkW2(benchmark::State& state, const JsonDocument& document, std::size_t fileBytes, int clientType) {
  std::vector<char> buffer(std::size_t{1} << 20);
  std::uint64_t written = 0;
  const auto walk = [&](TextSink& sink) {
    return clientType == 3 ? buildSQL(document, 0, "", 1, sink) : buildPCWEBSQL(document, 0, "", 1, clientType, sink);
  };
  for (auto _ : state) {
    TextSink counter;
    if (const Result<> counted = walk(counter); !counted) {
      state.SkipWithError(counted.failure().c_str());
      return;
    }
    TextSink sink{.buffer = buffer, .deliver = [](std::string_view bytes) -> Result<> {
                    benchmark::DoNotOptimize(bytes.data());
                    return Done{};
                  }};
    const Result<> body = walk(sink);
    if (!body || !finish(sink)) {
      state.SkipWithError("the walk failed on its second pass");
      return;
    }
    written = sink.total;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["file_MiB/s"] = benchmark::Counter(iterations * static_cast<double>(fileBytes) / kMiB,
                                                    benchmark::Counter::kIsRate);
  state.counters["script_GiB/s"] = benchmark::Counter(iterations * static_cast<double>(written) / kGiB,
                                                      benchmark::Counter::kIsRate);
  state.counters["script_MiB"] = static_cast<double>(written) / kMiB;
}

}  // namespace menusql::bench
