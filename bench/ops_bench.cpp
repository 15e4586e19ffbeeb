// Whole installations and verifications of 8 MiB of objects, run in-process with the test
// console, beside cmp of the same bytes against copies and sha256sum of them, measured in the
// same run; prints the program's time as a multiple of cmp's at the end.
// The sealed KX-SHW.EXE is taken from the build directory above this program's own, or from
// the environment variable KX_PROGRAM.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "platform/channels.h"
#include "platform/drive.h"
#include "run/program.h"

namespace {

namespace fs = std::filesystem;

// 512 + 3,000,000 + 2,600,000 + 2,788,096 = 8 MiB; random bytes keep the data file below the
// 16 MiB that its length text can state.
constexpr size_t kObjectSizes[] = {3000000, 2600000, 2788096};
// Matched to kObjectSizes by index; the boot sector is in neither array, as it is not a file on
// the drive.
const char* const kObjectNames[] = {"IO.SYS", "MSDOS.SYS", "COMMAND.COM"};
// Written out again instead of being summed from kObjectSizes, so a size changed there must be
// changed here too, or the reported rates are wrong.
constexpr int64_t kObjectBytes = 512 + 3000000 + 2600000 + 2788096;

// The directories of one program run: work is the current directory and holds the program, drive
// is served as drive C:, and copies holds the pairs of files for cmp and sha256sum. All three lie
// below root, so removing root removes everything.
struct Setting {
  fs::path root;
  fs::path work;
  fs::path drive;
  fs::path copies;
  SectorImage bootSector{};
};

// Benchmark functions receive only their state, so they reach the setting through this pointer. It
// refers to a local of main and is set before any benchmark runs.
Setting* g_setting = nullptr;

// The generator is taken by reference, so each call continues the sequence and the objects differ
// from one another.
std::string RandomBytes(size_t count, std::mt19937& random) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Without the variable, a benchmark at build/bench/ops_bench leads to build/KX-SHW.EXE.
fs::path ProgramFile(const char* argv0) {
  if (const char* path = getenv("KX_PROGRAM")) return path;
  return fs::absolute(argv0).parent_path().parent_path() / "KX-SHW.EXE";
}

void PrepareSetting(Setting& setting, const fs::path& program) {
  std::string pattern = (fs::temp_directory_path() / "kx-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  setting.root = pattern;
  setting.work = setting.root / "work";
  setting.drive = setting.root / "drive";
  setting.copies = setting.root / "copies";
  for (const fs::path& dir : {setting.work, setting.drive, setting.copies}) fs::create_directories(dir);
  // The fixed seed gives the same objects in every run, which keeps results comparable.
  std::mt19937 random(20261222);
  const std::string sector = RandomBytes(512, random);
  std::copy(sector.begin(), sector.end(), setting.bootSector.begin());
  WriteFile(setting.copies / "BOOTSECT.DAT", sector);
  WriteFile(setting.copies / "BOOTSECT.DAT.copy", sector);
  // Each object is written three times with equal bytes: once for the program to protect and twice
  // for cmp to compare.
  for (int i = 0; i < 3; ++i) {
    const std::string bytes = RandomBytes(kObjectSizes[i], random);
    WriteFile(setting.drive / kObjectNames[i], bytes);
    WriteFile(setting.copies / kObjectNames[i], bytes);
    WriteFile(setting.copies / (std::string(kObjectNames[i]) + ".copy"), bytes);
  }
  // Copied before the current directory changes, because a path from KX_PROGRAM may be relative.
  fs::copy_file(program, setting.work / "KX-SHW.EXE");
  fs::current_path(setting.work);
  unsetenv("COMSPEC");
}

// One whole run in the work directory; false when it did not verify all four objects.
bool RunOnce(const std::string& keys) {
  // The clock is shared, so copies of the function advance the same value. Each reading adds 0.25
  // s, and the console does not sleep under such a clock: a pause of 1 second starting at 1000.25
  // ends at 1001.25, after four more readings and almost no real time.
  auto clock = std::make_shared<float>(1000.0f);
  UseTestConsole(keys, false, [clock] { return *clock += 0.25f; });
  ResetFileLayer();
  const SectorImage sector = g_setting->bootSector;
  SetDriveCForTest(MakeDirectoryDrive(g_setting->drive.string(), [sector] { return sector; }));
  RunProgram();
  // Success is judged by the result rows on the screen model, not by what RunProgram returns.
  // Three messages there make the run a failure.
  const std::string screen = CurrentScreen().TextOfRows(11, 14);
  size_t verified = 0;
  for (size_t at = screen.find("Verified successfully!"); at != std::string::npos;
       at = screen.find("Verified successfully!", at + 1)) {
    ++verified;
  }
  return verified == 4;
}

// Removes the data file so that the next run installs again, and keeps the program. Owner write
// permission is given back to both files first, whatever a run left them with. Errors are ignored
// because the data file does not exist before the first installation.
void ForgetInstallation() {
  std::error_code ignored;
  for (const char* name : {"KX-DAT.DAT", "KX-SHW.EXE"}) {
    fs::permissions(g_setting->work / name, fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  fs::remove(g_setting->work / "KX-DAT.DAT", ignored);
}

void Installation(benchmark::State& state) {
  for (auto _ : state) {
    // Without the removal, the second iteration would find a data file and measure only a
    // verification; the pause keeps the removal out of the time.
    state.PauseTiming();
    ForgetInstallation();
    state.ResumeTiming();
    if (!RunOnce(" ")) state.SkipWithError("the installation did not verify all four objects");
  }
  state.SetBytesProcessed(state.iterations() * kObjectBytes);
}

void Verification(benchmark::State& state) {
  // A filter on the command line can leave out the installation benchmark, so a missing data file
  // is made here, before timing starts. Should that fail, the loop below reports it.
  if (!fs::exists(g_setting->work / "KX-DAT.DAT")) RunOnce(" ");
  for (auto _ : state) {
    if (!RunOnce("")) state.SkipWithError("the verification did not verify all four objects");
  }
  state.SetBytesProcessed(state.iterations() * kObjectBytes);
}

// The time includes starting the shell and its commands. That work happens in child processes, so
// only real time measures it, not this process's CPU time.
void Shell(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kObjectBytes);
}

// The commands are joined with &&, so the first differing or missing file ends the chain with a
// nonzero status, which Shell reports as an error.
std::string CmpCommand() {
  std::string command = "cd '" + g_setting->copies.string() + "'";
  for (const char* name : {"BOOTSECT.DAT", "IO.SYS", "MSDOS.SYS", "COMMAND.COM"}) {
    command += std::string(" && cmp ") + name + " " + name + ".copy";
  }
  return command;
}

std::string Sha256Command() {
  return "cd '" + g_setting->copies.string() +
         "' && sha256sum BOOTSECT.DAT IO.SYS MSDOS.SYS COMMAND.COM > sums.txt";
}

// Keeps each benchmark's real time per iteration for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // The key is the full name with its suffixes, which main needs to find cmp. Times are in each
  // benchmark's own unit; all are registered in milliseconds, so their ratios are valid.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  Setting setting;
  // Done while the starting directory is still current, since argv[0] may be relative to it.
  PrepareSetting(setting, ProgramFile(argv[0]));
  g_setting = &setting;

  benchmark::Initialize(&argc, argv);
  // Registered first, so that it normally leaves the data file that the verification benchmark
  // uses.
  benchmark::RegisterBenchmark("Installation+Verification/8MiB", Installation)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
  benchmark::RegisterBenchmark("Verification/8MiB", Verification)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  benchmark::RegisterBenchmark("cmp/8MiB", [](benchmark::State& s) { Shell(s, CmpCommand()); })
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
  benchmark::RegisterBenchmark("sha256sum/8MiB",
                               [](benchmark::State& s) { Shell(s, Sha256Command()); })
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The library appends the iteration count and "/real_time" to the registered name, so changing
  // either setting above means changing this key. If cmp was filtered out, the lookup yields 0 and
  // no ratios are printed.
  const double cmp = reporter.seconds["cmp/8MiB/iterations:10/real_time"];
  if (cmp > 0) {
    for (const auto& [name, time] : reporter.seconds) {
      // With cmp at 20 ms, a benchmark of 300 ms prints 15.00; cmp's own row prints 1.00.
      std::printf("%-50s %8.2f x cmp\n", name.c_str(), time / cmp);
    }
  }
  ForgetInstallation();
  // Steps out of the tree before it is deleted, as the work directory is still the current one.
  fs::current_path(setting.root.parent_path());
  std::error_code ignored;
  fs::remove_all(setting.root, ignored);
  return 0;
}
