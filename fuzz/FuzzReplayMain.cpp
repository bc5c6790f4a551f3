// Runs every file of the folders (or the files) given through the harness once, as the
// fuzzer would, so the committed reproducers stay fixed in the normal build. A missing
// folder holds nothing to replay.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> Files;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (fs::is_directory(argv[i], ec)) {
      for (const auto& e : fs::directory_iterator(argv[i]))
        if (e.is_regular_file()) Files.push_back(e.path());
    } else if (fs::is_regular_file(argv[i], ec)) {
      Files.emplace_back(argv[i]);
    }
  }
  std::sort(Files.begin(), Files.end());
  for (const auto& Path : Files) {
    std::ifstream In(Path, std::ios::binary);
    const std::string sData((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::printf("%s (%zu bytes)\n", Path.filename().string().c_str(), sData.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(sData.data()), sData.size());
  }
  std::printf("%zu inputs replayed\n", Files.size());
  return 0;
}
