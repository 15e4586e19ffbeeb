// Fuzz target: the data file against fixed protected objects, through a whole in-process run
// (the length header, the records, the skipping after a difference). Whatever the file holds,
// the run must end cleanly, and it may report all four objects verified only when the file
// really records their bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/test_console.h"
#include "data/byte_code.h"
#include "dos/channels.h"
#include "dos/drive.h"
#include "dos/drive_for_test.h"
#include "run/program.h"
#include "run/seal.h"

namespace fs = std::filesystem;

namespace {

// The fixed objects: a boot sector and three small files of drive C:.
std::string ObjectBytes(int stage) {
  std::string bytes;
  const size_t sizes[] = {512, 40, 31, 50};
  for (size_t i = 0; i < sizes[stage - 2]; ++i) {
    bytes.push_back(static_cast<char>((i * (stage * 37 + 11) + stage) & 0xFF));
  }
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The records of the four objects, as a correct data file holds them behind its header.
std::string ExpectedRecords() {
  std::string records;
  for (int stage = 2; stage <= 5; ++stage) {
    for (unsigned char byte : ObjectBytes(stage)) records += ByteCode(byte);
    records += 'Z';
  }
  return records;
}

// Where the records begin when the header is read by the rule: behind the first "O" that
// follows the space ending the length text; npos when there is no such place.
size_t RecordsStart(const std::string& file) {
  size_t space = file.find(' ');
  if (space == std::string::npos || space >= 10) return std::string::npos;
  size_t o = file.find('O', space);
  return o == std::string::npos ? o : o + 1;
}

struct Setup {
  fs::path root;
  fs::path work;
  fs::path drive;
  Setup() {
    std::string pattern = (fs::temp_directory_path() / "kx-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    work = root / "work";
    drive = root / "drive";
    fs::create_directories(work);
    fs::create_directories(drive);
    WriteFile(work / "KX-SHW.EXE", Sealed("a stand-in for the sealed program file"));
    WriteFile(drive / "IO.SYS", ObjectBytes(3));
    WriteFile(drive / "MSDOS.SYS", ObjectBytes(4));
    WriteFile(drive / "COMMAND.COM", ObjectBytes(5));
    fs::current_path(work);
    unsetenv("COMSPEC");
  }
  // The folder goes when the process ends, so that runs of the corpus leave nothing behind.
  ~Setup() {
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(root, ignored);
  }
};

int CountVerified(const Screen& screen) {
  int verified = 0;
  for (int row = 11; row <= 14; ++row) {
    if (screen.TextOfRows(row, row).find("Verified successfully!") != std::string::npos) ++verified;
  }
  return verified;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::error_code ignored;
  for (const char* name : {"KX-DAT.DAT", "BOOTSECT.DAT", "BOOTSECT.SCR", "KX_FLAG"}) {
    fs::remove(setup.work / name, ignored);
  }
  WriteFile(setup.work / "KX-DAT.DAT", file);

  auto clock = std::make_shared<float>(1000.0f);
  UseTestConsole("", TestInput::EndsWithKeys, [clock] { return *clock += 0.25f; });
  ResetFileLayer();
  SetDriveCForTest(MakeDirectoryDrive(setup.drive.string(), [] {
    SectorImage sector{};
    const std::string boot = ObjectBytes(2);
    std::copy(boot.begin(), boot.end(), sector.begin());
    return sector;
  }));
  if (RunProgram() != 0) std::abort();

  if (CountVerified(CurrentScreen()) == 4) {
    // A clean report must rest on a file that records exactly these bytes.
    const std::string records = ExpectedRecords();
    size_t start = RecordsStart(file);
    if (start == std::string::npos || file.compare(start, records.size(), records) != 0) std::abort();
  }
  return 0;
}
