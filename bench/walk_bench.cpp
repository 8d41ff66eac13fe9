#include <vector>

#include "base/text_sink.hpp"
#include "benches.hpp"
#include "menu/menu_to_script.hpp"

namespace menusql::bench {

// The script as the tool makes it (counting, which also finds shape errors, then writing) through
// a 1 MiB buffer into a destination that drops the bytes, so that only the walks are timed.
void walkW2(benchmark::State& state, const JsonDocument& document, std::size_t fileBytes, TerminalType type) {
  std::vector<char> buffer(std::size_t{1} << 20);
  std::uint64_t written = 0;
  const auto dropped = [&buffer, &written](std::uint64_t, const auto& write) -> Result<> {
    TextSink sink{.buffer = buffer, .deliver = [](std::string_view bytes) -> Result<> {
                    benchmark::DoNotOptimize(bytes.data());
                    return Done{};
                  }};
    if (Result<> body = write(sink); !body) return body;
    written = sink.total;
    return finish(sink);
  };
  for (auto _ : state) {
    if (const ScriptOutcome script = writeMenuScript(document, type, dropped); script.fault != ScriptFault::None) {
      state.SkipWithError(script.failure.c_str());
      return;
    }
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
