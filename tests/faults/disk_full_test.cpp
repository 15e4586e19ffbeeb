// The disk filling up while the installation writes the data file, made with a file-size
// limit: the write fails as on a full disk (61 on row 23), drive C: is untouched, and the
// partial data file, which still begins with seven spaces, is refused and kept by the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "faults/fault_run.h"

namespace faults {
namespace {

struct DiskFullCase {
  const char* name;
  // Where the disk fills, counted back from the whole file (0) or forward from its start.
  size_t fromStart;
  size_t beforeEnd;
};

void PrintTo(const DiskFullCase& limit, std::ostream* out) { *out << limit.name; }

std::string PrintCase(const ::testing::TestParamInfo<DiskFullCase>& info) { return info.param.name; }

class DiskFull : public ::testing::TestWithParam<DiskFullCase> {};

TEST_P(DiskFull, ReportsSixtyOneAndTheNextRunRefusesThePartialFile) {
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  size_t whole = RecordedDataFile(objects).size();
  size_t limit = GetParam().fromStart != 0 ? GetParam().fromStart : whole - GetParam().beforeEnd;
  ASSERT_LT(limit, whole);
  std::string imageBefore = FileBytes(scene.Image().Path());

  std::string limited = scene.Wrapper("limited.sh", "prlimit --fsize=" + std::to_string(limit) +
                                                        ":" + std::to_string(limit) + " --");
  PipeResult first = RunWithPipes(scene.Options(limited), " ");
  ASSERT_TRUE(first.status.exited) << Describe(first.status) << "\n" << first.output;
  EXPECT_EQ(first.status.code, 0);
  EXPECT_EQ(TranscriptRow(first.output, 23), kDiskFull) << first.output;
  EXPECT_EQ(FileBytes(scene.Image().Path()), imageBefore);

  ASSERT_TRUE(fs::exists(scene.RunFile(kDataFile)));
  std::string partial = FileBytes(scene.RunFile(kDataFile));
  EXPECT_LE(partial.size(), limit);
  EXPECT_EQ(partial.substr(0, 8), "       O") << "the length text is written only at the end";
  size_t records = std::min(partial.size(), whole - 36);  // the notice's wording is free
  EXPECT_EQ(partial.substr(8, records - 8), RecordedDataFile(objects).substr(8, records - 8))
      << "what reached the disk is the start of the recording";

  PipeResult next = RunWithPipes(scene.Options(), "");
  ASSERT_TRUE(next.status.exited) << Describe(next.status);
  EXPECT_EQ(TranscriptRow(next.output, 23), kHeaderRefused) << next.output;
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)), partial) << "the refused file is kept";
  EXPECT_FALSE(HostFileIsReadOnly(scene.RunFile(kDataFile)));
  EXPECT_FALSE(fs::exists(scene.RunFile("KX_FLAG")));
  EXPECT_EQ(FileBytes(scene.Image().Path()), imageBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DiskFull,
    ::testing::Values(DiskFullCase{"InsideTheFirstSystemFile", 20000, 0},
                      DiskFullCase{"InsideTheCommandInterpreter", 0, 40000},
                      DiskFullCase{"AtTheNotice", 0, 10},
                      DiskFullCase{"AtTheLastByte", 0, 1}),
    PrintCase);

// The disk fills while DEBUG writes the 512-byte boot sector image: what it wrote must not
// pass for the boot sector (no false alarm, no flag); stage 2 finds no image instead.
struct BootSectorCase {
  const char* name;
  bool installed;
};

void PrintTo(const BootSectorCase& boot, std::ostream* out) { *out << boot.name; }
std::string PrintBootCase(const ::testing::TestParamInfo<BootSectorCase>& info) {
  return info.param.name;
}

class DiskFullAtTheBootSector : public ::testing::TestWithParam<BootSectorCase> {};

TEST_P(DiskFullAtTheBootSector, ReportsTheImageMissingInsteadOfACorruption) {
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  if (GetParam().installed) scene.Record(objects);
  TreeSnapshot before = Snapshot(scene.RunDirectory());
  std::string imageBefore = FileBytes(scene.Image().Path());

  std::string limited = scene.Wrapper("limited.sh", "prlimit --fsize=300 --");
  PipeResult run = RunWithPipes(scene.Options(limited), GetParam().installed ? "" : " ");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(TranscriptRow(run.output, 23), kNoBootSector) << run.output;
  EXPECT_EQ(TranscriptRow(run.output, 11).find("WARNING"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(scene.RunFile("KX_FLAG")));
  EXPECT_FALSE(fs::exists(scene.RunFile("BOOTSECT.DAT")));
  EXPECT_EQ(FileBytes(scene.Image().Path()), imageBefore);
  if (GetParam().installed) {
    EXPECT_EQ(Snapshot(scene.RunDirectory()).at(kDataFile), before.at(kDataFile));
    return;
  }
  // Nothing was recorded: the data file holds its first 8 characters only, so the next
  // run deletes it, and the one after that installs afresh.
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)), "       O");
  PipeResult next = RunWithPipes(scene.Options(), "");
  EXPECT_EQ(TranscriptRow(next.output, 23), kShortDataFile) << next.output;
  EXPECT_FALSE(fs::exists(scene.RunFile(kDataFile)));
}

INSTANTIATE_TEST_SUITE_P(Phases, DiskFullAtTheBootSector,
                         ::testing::Values(BootSectorCase{"WhileInstalling", false},
                                           BootSectorCase{"WhileVerifying", true}),
                         PrintBootCase);

// The transcript goes to a log file on the same full disk: the run still ends with exit
// code 0, the log holds what fitted, and the data file is refused by the next run as usual.
TEST(DiskFullLog, TheTranscriptToAFullLogFileEndsTheRunNormally) {
  Scene scene;
  scene.MakeImage(DosFiles());
  std::string limited =
      WriteScript(scene.Root() / "logged.sh",
                  "exec prlimit --fsize=1500 -- ./KX-SHW.EXE > '" +
                      (scene.Elsewhere() / "log.txt").string() + "'\n");
  PipeResult run = RunWithPipes(scene.Options(limited), " ");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(run.status.code, 0);
  std::string log = FileBytes(scene.Elsewhere() / "log.txt");
  EXPECT_EQ(log.size(), 1500u);
  EXPECT_NE(log.find("KESTAVORNILEX"), std::string::npos);
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)).size(), 1500u);
  PipeResult next = RunWithPipes(scene.Options(), "");
  EXPECT_EQ(TranscriptRow(next.output, 23), kHeaderRefused) << next.output;
}

// The limit lies above what the installation writes: it completes and verifies, so the
// limit itself does not disturb the run.
TEST(DiskFullBaseline, ALimitAboveTheDataFileLetsTheInstallationComplete) {
  Scene scene;
  std::vector<std::string> objects = scene.MakeImage(DosFiles());
  std::string whole = std::to_string(RecordedDataFile(objects).size());
  std::string limited = scene.Wrapper("limited.sh", "prlimit --fsize=" + whole + " --");
  PipeResult run = RunWithPipes(scene.Options(limited), " ");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  for (int row = 11; row <= 14; ++row) {
    EXPECT_NE(TranscriptRow(run.output, row).find(kVerified), std::string::npos) << run.output;
  }
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)).size(), RecordedDataFile(objects).size());
}

}  // namespace
}  // namespace faults
