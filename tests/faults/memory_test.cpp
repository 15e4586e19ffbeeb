// The program's memory does not grow with its objects: the peak resident size of a whole
// verification of three system files of 2.6 MB each stays within 2 MiB of a typical drive's.
// GNU time starts the program and reports its peak: a child forked from the test itself would
// count the test's own memory, which the fork copies, in its peak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults/fault_run.h"

namespace faults {
namespace {

constexpr size_t kLargeObject = 2600000;  // three of them: a data file of about 15.6 MB
constexpr long kMostGrowthKiB = 2048;
constexpr const char* kGnuTime = "/usr/bin/time";

// The peak resident size in KiB of a verification of a drive with these system files, which
// must verify every object.
long PeakOfVerification(const std::vector<DriveFile>& files) {
  Scene scene;
  scene.Record(scene.MakeImage(files));
  const fs::path peak = scene.Root() / "peak";
  const std::string measured =
      scene.Wrapper("measured.sh", std::string(kGnuTime) + " -f %M -o " + peak.string());
  const PipeResult run = RunWithPipes(scene.Options(measured), "");
  EXPECT_TRUE(run.status.exited && run.status.code == 0) << Describe(run.status);
  for (int row = 11; row <= 14; ++row) {
    EXPECT_NE(TranscriptRow(run.output, row).find(kVerified), std::string::npos) << run.output;
  }
  return std::stol(FileBytes(peak));
}

TEST(Memory, StaysFlatFromATypicalDriveToEightMegabytesOfObjects) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the resident size is the sanitizer's";
#endif
  if (!fs::exists(kGnuTime)) GTEST_SKIP() << "no GNU time (Debian package time)";
  const long typical = PeakOfVerification(DosFiles());
  const long large = PeakOfVerification(DosFiles(kLargeObject));
  ASSERT_GT(typical, 0);
  EXPECT_LE(large, typical + kMostGrowthKiB) << "typical " << typical << " KiB, large " << large
                                             << " KiB";
}

}  // namespace
}  // namespace faults
