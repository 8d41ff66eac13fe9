// Microbenchmarks of the reader and the walks on the W2 workload (a million generated menu nodes):
//
//   menusql_bench [benchmark flags] [PATH_TO_W2]
//
// The path may also come from MENUSQL_BENCH_W2. Without either, W2 is generated (seed 7) into the
// build directory on first use.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "benches.hpp"
#include "json/json_scan.hpp"
#include "menu/menu_walk.hpp"

namespace {

std::string w2Path(int argc, char** argv) {
  if (argc > 1) return argv[1];
  if (const char* fromEnvironment = std::getenv("MENUSQL_BENCH_W2")) return fromEnvironment;
  const std::string path = MENUSQL_DEFAULT_W2;
  if (!std::filesystem::exists(path)) {
    std::fprintf(stderr, "generating %s\n", path.c_str());
    const std::string command = std::string("python3 '") + MENUSQL_GEN_MENU + "' '" + path +
                                ".part' 1000000 --seed 7 && mv '" + path + ".part' '" + path + "'";
    if (std::system(command.c_str()) != 0) return {};
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The tool reads one document in a fresh process, where glibc maps blocks this large on their
  // own and grows them by remapping. Once an iteration frees one, glibc would raise that threshold
  // and serve the next documents from the heap, copying them as they grow: a cost the tool never
  // has. A fixed threshold keeps every iteration as the tool's one read.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  benchmark::Initialize(&argc, argv);
  const std::string path = w2Path(argc, argv);
  std::ifstream file(path, std::ios::binary);
  std::error_code error;
  std::string bytes(path.empty() ? 0 : std::filesystem::file_size(path, error), '\0');
  if (path.empty() || error || !file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "cannot read W2 at '%s'\n", path.c_str());
    return 1;
  }
  using menusql::TerminalType;
  constexpr std::array<TerminalType, 2> kTypes = {TerminalType::Mobile, TerminalType::PCBulk};
  // Each walk goes over the document read for its type, as in the tool.
  std::vector<menusql::JsonDocument> documents;
  for (const TerminalType type : kTypes) {
    menusql::Result<menusql::JsonDocument> tree = menusql::readMenuTree(bytes, type);
    if (!tree) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), tree.failure().c_str());
      return 1;
    }
    documents.push_back(std::move(tree).value());
  }

  using menusql::bench::readW2;
  using menusql::bench::walkW2;
  // The scan the tool reads with, then each other one the processor has, widest first; the PC
  // walk's members (the most) with each, and the mobile walk's with the tool's.
  std::vector<menusql::JsonScan> scans = {menusql::preferredJsonScan()};
  for (const menusql::JsonScan scan : menusql::runnableJsonScans()) {
    if (scan != scans.front()) scans.insert(scans.begin() + 1, scan);
  }
  const auto registerRead = [&bytes](const std::string& name, menusql::JsonScan scan, TerminalType type) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [&bytes, scan, type](benchmark::State& state) { readW2(state, bytes, scan, type); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  };
  for (const menusql::JsonScan scan : scans) {
    constexpr std::array<const char*, 4> kNames = {"plain", "sse2", "avx2", "avx512"};
    registerRead(
        scan == scans.front() ? "readJSON/W2" : std::string("readJSON/W2/") + kNames.at(static_cast<std::size_t>(scan)),
        scan, TerminalType::PCBulk);
  }
  registerRead("readJSON/W2/type3", scans.front(), TerminalType::Mobile);
  for (std::size_t i = 0; i != kTypes.size(); ++i) {
    const TerminalType type = kTypes.at(i);
    const menusql::JsonDocument& document = documents[i];
    const std::string name = type == TerminalType::Mobile ? "buildSQL/W2" : "buildPCWEBSQL/W2/type4";
    benchmark::RegisterBenchmark(
        name.c_str(),
        [&document, &bytes, type](benchmark::State& state) { walkW2(state, document, bytes.size(), type); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
