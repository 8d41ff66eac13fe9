// What the fastest JSON reader at hand costs on this machine: simdjson's DOM parse of a file, and
// nothing else (no walk, no script). tools/bench.sh says what it bounds.
//
//   parse_bound FILE
//
// Prints the median user time in seconds of kParses parses in one process, after one parse that is
// not counted: each counted parse reuses the memory of the one before, so no fresh page is faulted
// in, and the file is read before the timing starts. Not part of the tests.
#include <simdjson.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kParses = 7;

double userSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse_bound FILE\n");
    return 2;
  }
  simdjson::padded_string json;
  if (simdjson::padded_string::load(argv[1]).get(json) != simdjson::SUCCESS) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  simdjson::dom::parser parser;
  std::vector<double> seconds;
  for (int run = 0; run <= kParses; ++run) {
    const double before = userSeconds();
    if (parser.parse(json).error() != simdjson::SUCCESS) {
      std::fprintf(stderr, "%s is no JSON simdjson reads\n", argv[1]);
      return 1;
    }
    if (run > 0) seconds.push_back(userSeconds() - before);
  }
  const auto median = seconds.begin() + kParses / 2;
  std::nth_element(seconds.begin(), median, seconds.end());
  std::printf("%.3f\n", *median);
  return 0;
}
