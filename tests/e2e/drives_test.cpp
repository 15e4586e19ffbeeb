// Drive C: as the kinds of FAT disk image a user may point the program at: every FAT type, and
// a whole disk whose first DOS partition is C:. The boot sector guarded is the volume's own
// sector 0, not the disk's partition table.
#include <gtest/gtest.h>

#include "site.h"

namespace e2e {
namespace {

struct DriveCase {
  const char* name;
  FatImageShape shape;
};
void PrintTo(const DriveCase& c, std::ostream* out) { *out << c.name; }

class DriveKind : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DriveKind, InstallsAndVerifiesFromTheVolume) {
  Site site({SystemFileNames::IoSys, 47845, GetParam().shape});
  PipeResult first = RunWithPipes(site.Options(), " ");
  ASSERT_TRUE(first.status.exited) << Describe(first.status);
  std::string data = site.Read("KX-DAT.DAT");
  std::string bootRecord = RecordOf(site.Drive().BootSector());
  EXPECT_TRUE(data.compare(8, bootRecord.size(), bootRecord) == 0) << "not the volume's boot sector";
  EXPECT_TRUE(HoldsRecordsOf(data, site.Objects()));

  site.Drive().ChangeFileByte("MSDOS.SYS", PlainByteAt(site.Drive().Read("MSDOS.SYS"), 3000));
  PipeResult second = RunWithPipes(site.Options(), "");
  ASSERT_TRUE(second.status.exited) << Describe(second.status);
  std::vector<std::string> rows;
  for (size_t start = 0; start < second.output.size();) {
    size_t end = second.output.find('\n', start);
    rows.push_back(second.output.substr(start, end - start));
    start = end == std::string::npos ? second.output.size() : end + 1;
  }
  ASSERT_GE(rows.size(), 14u) << second.output;
  EXPECT_NE(std::string::npos, rows[10].find("Verified successfully!")) << second.output;
  EXPECT_NE(std::string::npos, rows[11].find("Verified successfully!")) << second.output;
  EXPECT_NE(std::string::npos, rows[12].find(kCorruptedHere)) << second.output;
  EXPECT_NE(std::string::npos, rows[13].find("Verified successfully!")) << second.output;
  EXPECT_TRUE(site.Has("KX_FLAG"));
}

INSTANTIATE_TEST_SUITE_P(
    Images, DriveKind,
    ::testing::Values(DriveCase{"Fat12", {12, 1440, false}}, DriveCase{"Fat16", {16, 32768, false}},
                      DriveCase{"Fat32", {32, 65536, false}},
                      DriveCase{"Fat16PartitionOfAWholeDisk", {16, 40960, true}},
                      DriveCase{"Fat32PartitionOfAWholeDisk", {32, 80 * 1024, true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
