// Drive C: as a damaged FAT image: a cluster chain that leaves the volume, or an image cut off
// inside a file. Reading the object fails as a device I/O error (57 on row 23); the image is
// only read, and the data file stays as it was, or, during an installation, is left partial
// and refused by the next run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "faults/fault_run.h"

namespace faults {
namespace {

unsigned Little(const std::string& bytes, size_t at, int count) {
  unsigned value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void PutLittle16(std::string& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// Where a FAT16 volume (a bare one, as FatImage makes it) keeps its tables and its files.
struct Layout {
  size_t sectorBytes, clusterBytes, fatStart, fatBytes, fats, rootStart, dataStart;
  unsigned clusters;
};

Layout LayoutOf(const std::string& image) {
  Layout at{};
  at.sectorBytes = Little(image, 11, 2);
  at.clusterBytes = at.sectorBytes * Little(image, 13, 1);
  at.fatStart = at.sectorBytes * Little(image, 14, 2);
  at.fats = Little(image, 16, 1);
  at.fatBytes = at.sectorBytes * Little(image, 22, 2);
  at.rootStart = at.fatStart + at.fats * at.fatBytes;
  at.dataStart = at.rootStart + 32 * Little(image, 17, 2);
  size_t total = Little(image, 19, 2) != 0 ? Little(image, 19, 2) : Little(image, 32, 4);
  at.clusters = static_cast<unsigned>((total * at.sectorBytes - at.dataStart) / at.clusterBytes);
  return at;
}

unsigned FirstCluster(const std::string& image, const Layout& at, const std::string& name83) {
  for (size_t entry = at.rootStart; entry < at.dataStart; entry += 32) {
    if (image.compare(entry, 11, name83) == 0) return Little(image, entry + 26, 2);
  }
  ADD_FAILURE() << name83 << " is not in the root directory";
  return 2;
}

// The first cluster of COMMAND.COM leads to a cluster the volume does not have.
void ChainOutOfRange(const std::string& path) {
  std::string image = FileBytes(path);
  Layout at = LayoutOf(image);
  unsigned first = FirstCluster(image, at, "COMMAND COM");
  unsigned outside = at.clusters + 12;
  ASSERT_LT(outside, 0xFFF0u);
  for (size_t fat = 0; fat < at.fats; ++fat) {
    PutLittle16(image, at.fatStart + fat * at.fatBytes + 2 * first, outside);
  }
  WriteHostBytes(path, image);
}

// The image ends two clusters into COMMAND.COM, as a copy that stopped short would.
void CutOffInsideTheFile(const std::string& path) {
  std::string image = FileBytes(path);
  Layout at = LayoutOf(image);
  unsigned first = FirstCluster(image, at, "COMMAND COM");
  size_t fileStart = at.dataStart + (first - 2) * at.clusterBytes;  // clusters count from 2
  fs::resize_file(path, fileStart + 2 * at.clusterBytes);
}

enum class Phase { Installation, Verification };

struct DamageCase {
  const char* name;
  std::function<void(const std::string&)> damage;
  Phase phase;
};

void PrintTo(const DamageCase& damage, std::ostream* out) { *out << damage.name; }
std::string PrintCase(const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; }

class DamagedImage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedImage, ReadingTheObjectEndsWithFiftySeven) {
  Scene scene;
  std::vector<DriveFile> files = DosFiles();
  files[2].bytes = MadeUpBytes(200000, 3);  // COMMAND.COM of several clusters
  std::vector<std::string> objects = scene.MakeImage(files);
  bool installing = GetParam().phase == Phase::Installation;
  if (!installing) scene.Record(objects);
  GetParam().damage(scene.Image().Path());
  std::string imageBefore = FileBytes(scene.Image().Path());
  TreeSnapshot before = Snapshot(scene.RunDirectory());

  PipeResult run = RunWithPipes(scene.Options(), installing ? " " : "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(run.status.code, 0);
  EXPECT_EQ(TranscriptRow(run.output, 23), kIoError) << run.output;
  std::string done = installing ? "Encoded data written!" : kVerified;
  EXPECT_NE(TranscriptRow(run.output, 13).find(done), std::string::npos)
      << "the objects before COMMAND.COM are read as usual\n" << run.output;
  EXPECT_EQ(FileBytes(scene.Image().Path()), imageBefore);
  EXPECT_FALSE(fs::exists(scene.RunFile("KX_FLAG")));
  if (!installing) {
    EXPECT_EQ(Snapshot(scene.RunDirectory()).at(kDataFile), before.at(kDataFile));
    return;
  }
  // The installation stopped inside the last record: the next run refuses what it left.
  std::string partial = FileBytes(scene.RunFile(kDataFile));
  EXPECT_EQ(partial.substr(0, 8), "       O");
  PipeResult next = RunWithPipes(scene.Options(), "");
  EXPECT_EQ(TranscriptRow(next.output, 23), kHeaderRefused) << next.output;
  EXPECT_EQ(FileBytes(scene.RunFile(kDataFile)), partial);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedImage,
    ::testing::Values(
        DamageCase{"ChainOutOfRangeWhileVerifying", ChainOutOfRange, Phase::Verification},
        DamageCase{"ChainOutOfRangeWhileInstalling", ChainOutOfRange, Phase::Installation},
        DamageCase{"CutOffWhileVerifying", CutOffInsideTheFile, Phase::Verification},
        DamageCase{"CutOffWhileInstalling", CutOffInsideTheFile, Phase::Installation}),
    PrintCase);

}  // namespace
}  // namespace faults
