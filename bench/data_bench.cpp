// Writing the records of 8 MiB of object bytes into the data file through the file layer,
// and reading them back against the same bytes, in a temporary current directory.
// Reported as MB/s of object bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "data/byte_code.h"
#include "data/channels_used.h"
#include "data/data_file.h"
#include "dos/channels.h"

namespace {

namespace fs = std::filesystem;

// Both benchmarks build one repeatable object and go through the same writer. The write benchmark
// times producing the whole data file in each iteration, while the read benchmark writes it once
// before its timed loop and then checks only the first record in each iteration. Each one enters
// its own temporary directory and resets the file layer before the first write.
constexpr size_t kObjectBytes = 8 * 1024 * 1024;

std::string ObjectBytes() {
  std::string bytes(kObjectBytes, '\0');
  // 37 is odd, so each run of 256 bytes holds every byte value once: 11, 48, 85 and so on,
  // wrapping at 256.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "kx-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so path_ can be taken only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    path_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
  ~TemporaryDirectory() {
    // Leaves the directory before deleting it; a failed deletion is ignored.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

 private:
  fs::path path_;
  fs::path previous_;
};

// Four records, the whole object in the first.
void WriteRecords(const std::string& object) {
  BeginDataFile();
  BeginRecord();
  for (unsigned char byte : object) WriteRecordCode(byte);
  EndRecord("C:\\COMMAND.COM");
  for (int record = 1; record < 4; ++record) {
    BeginRecord();
    EndRecord("C:\\COMMAND.COM");
  }
  FinishDataFile();
}

bool ReadRecordBack(const std::string& object) {
  OpenForInput(kDataFileName, kDataFileChannel);
  if (!LengthHeaderValid()) return false;
  SkipPastHeaderEnd();
  bool same = true;
  for (unsigned char byte : object) {
    const std::string_view code = ByteCode(byte);
    // A difference does not end the loop, so the codes of the whole object are read either way.
    same &= ReadChars(kDataFileChannel, static_cast<int>(code.size())) == code;
  }
  same &= ReadChars(kDataFileChannel, 1) == "Z";
  CloseFile(kDataFileChannel);
  return same;
}

void BM_WriteRecords(benchmark::State& state) {
  TemporaryDirectory directory;
  ResetFileLayer();
  const std::string object = ObjectBytes();
  for (auto _ : state) WriteRecords(object);
  // Counts object bytes, not the characters of their codes, so both benchmarks' rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * object.size()));
}

void BM_ReadRecordsBack(benchmark::State& state) {
  TemporaryDirectory directory;
  ResetFileLayer();
  const std::string object = ObjectBytes();
  WriteRecords(object);
  for (auto _ : state) {
    if (!ReadRecordBack(object)) state.SkipWithError("record differs from its object");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * object.size()));
}

BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadRecordsBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
