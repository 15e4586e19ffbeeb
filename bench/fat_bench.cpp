// Reading a 4 MB file from a FAT image in 64 KiB pieces, beside reading the same 4 MB from a
// host file with pread. The image is made by mkfs.fat and mcopy in a temporary directory;
// the program reports both in MB/s and fails when the image read is more than twice as slow.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fat/fat_volume.h"

namespace {

constexpr size_t kFileBytes = 4 * 1000 * 1000;
constexpr size_t kPieceBytes = 64 * 1024;

std::string g_imagePath;
std::string g_hostPath;

void BM_ImageRead(benchmark::State& state) {
  auto volume = FatVolume::Open(g_imagePath);
  std::vector<unsigned char> buffer(kPieceBytes);
  for (auto _ : state) {
    FatFile file = volume->OpenFile({"BIG.BIN"});
    uint32_t offset = 0;
    while (size_t got = volume->ReadFile(file, offset, buffer.data(), buffer.size())) offset += got;
    benchmark::DoNotOptimize(buffer.data());
    if (offset != kFileBytes) state.SkipWithError("short read from the image");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ImageRead)->Unit(benchmark::kMicrosecond)->Repetitions(7);

void BM_HostRead(benchmark::State& state) {
  std::vector<unsigned char> buffer(kPieceBytes);
  for (auto _ : state) {
    int fd = open(g_hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    off_t offset = 0;
    while (ssize_t got = pread(fd, buffer.data(), buffer.size(), offset)) {
      if (got < 0) break;
      offset += got;
    }
    close(fd);
    benchmark::DoNotOptimize(buffer.data());
    if (offset != static_cast<off_t>(kFileBytes)) state.SkipWithError("short read from the host");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_HostRead)->Unit(benchmark::kMicrosecond)->Repetitions(7);

// Keeps each benchmark's median real time per iteration for the comparison at the end: the
// median of several repetitions, so that one disturbed run on a busy machine decides nothing.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred) {
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e6;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

bool MakeFiles(const std::filesystem::path& dir) {
  g_imagePath = (dir / "drive.img").string();
  g_hostPath = (dir / "big.bin").string();
  std::vector<char> bytes(kFileBytes);
  std::mt19937 generator(5);
  for (char& b : bytes) b = static_cast<char>(generator());
  std::ofstream(g_hostPath, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  std::string made = (dir / "made.img").string();
  std::string make = "mkfs.fat -C -F 16 '" + made + "' 16384 >/dev/null 2>&1 && mcopy -i '" + made +
                     "' '" + g_hostPath + "' ::BIG.BIN";
  if (std::system(make.c_str()) != 0) return false;
  // mcopy writes the image in small pieces, the host file was written in one: the page cache
  // keeps such files in pages of different sizes, which alone changes the speed of reading
  // them. Writing the image again in one piece makes the two alike.
  std::ifstream in(made, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(g_imagePath, std::ios::binary)
      .write(image.data(), static_cast<std::streamsize>(image.size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kx-fat-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  std::filesystem::path dir = pattern;
  int status = 2;
  if (MakeFiles(dir)) {
    // Repetitions of the two alternate, so that a busy machine slows both alike; a flag
    // given on the command line still wins.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    double image = recorder.seconds["BM_ImageRead"];
    double host = recorder.seconds["BM_HostRead"];
    if (image > 0 && host > 0) {
      std::printf(
          "image read %.0f MB/s, host read %.0f MB/s: the image read takes %.2f times as long\n",
          kFileBytes / image / 1e6, kFileBytes / host / 1e6, image / host);
      status = image <= 2 * host ? 0 : 1;
      if (status != 0) std::printf("the image read is more than twice as slow as the host read\n");
    }
  } else {
    std::fprintf(stderr, "mkfs.fat and mcopy could not make the image\n");
  }
  std::filesystem::remove_all(dir);
  return status;
}
