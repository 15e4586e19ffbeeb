// The file layer's per-byte paths: the byte loop over a protected object (ReadChars of one
// byte and AtEnd) and the data file's text reads of one or two characters, over an 8 MB file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dos/channels.h"

namespace {

constexpr size_t kFileSize = 8 * 1024 * 1024;

// A temporary directory holding OBJECT.BIN (8 MB of bytes) and DATA.TXT (8 MB of hex text).
class BenchFiles {
 public:
  BenchFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    directory_ = pattern;
    std::string bytes(kFileSize, '\0');
    for (size_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    std::ofstream(directory_ / "OBJECT.BIN", std::ios::binary) << bytes;
    std::string text(kFileSize, 'A');
    for (size_t i = 0; i < kFileSize; i += 3) text[i] = '7';
    std::ofstream(directory_ / "DATA.TXT", std::ios::binary) << text;
  }
  ~BenchFiles() { std::filesystem::remove_all(directory_); }
  std::string Path(const char* name) const { return (directory_ / name).string(); }

 private:
  std::filesystem::path directory_;
};

const BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

void BinaryByteLoop(benchmark::State& state) {
  std::filesystem::current_path(std::filesystem::path(Files().Path("OBJECT.BIN")).parent_path());
  for (auto _ : state) {
    OpenForBinaryRead("OBJECT.BIN", 10);
    size_t sum = 0;
    for (;;) {
      std::string byte = ReadChars(10, 1);
      if (AtEnd(10)) break;
      sum += static_cast<unsigned char>(byte[0]);
    }
    CloseFile(10);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BinaryByteLoop)->Unit(benchmark::kMillisecond);

void TextReadsOfOneAndTwo(benchmark::State& state) {
  std::filesystem::current_path(std::filesystem::path(Files().Path("DATA.TXT")).parent_path());
  for (auto _ : state) {
    OpenForInput("DATA.TXT", 1);
    size_t sum = 0;
    for (size_t read = 0; read + 3 <= kFileSize; read += 3) {
      sum += ReadChars(1, 1).size();
      sum += ReadChars(1, 2).size();
    }
    CloseFile(1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(TextReadsOfOneAndTwo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
