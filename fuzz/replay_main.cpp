// Runs a fuzz target on files, so that seeds and findings replay as ordinary tests under any
// compiler, with sanitizers or valgrind, and without libFuzzer. Each argument is a file or a
// directory, walked recursively in name order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path root = argv[i];
    if (fs::is_directory(root)) {
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (fs::is_regular_file(root)) {
      files.push_back(root);
    } else {
      static_cast<void>(std::fprintf(stderr, "no such file or directory: %s\n", argv[i]));
      return 2;
    }
  }
  if (files.empty()) {
    static_cast<void>(std::fprintf(stderr, "nothing to replay\n"));
    return 2;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // Named first, so that a crash report follows the name of the input that caused it.
    std::printf("%s\n", file.string().c_str());
    static_cast<void>(std::fflush(stdout));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %s files\n", std::to_string(files.size()).c_str());
  return 0;
}
