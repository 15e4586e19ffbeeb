// Drive C: inside the disk containers of emulators and virtual machines, made by qemu-img from
// one raw FAT image behind an MBR: each must give exactly what the raw image gives (the same
// data file, a clean verification, a warning in the changed object's row), and no run may
// change a byte of the container. The containers are named without their usual extensions,
// because the program knows them by their signatures alone.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "site.h"

namespace e2e {
namespace {

constexpr unsigned kDiskKiB = 40960;
const FatImageShape kWholeDisk{16, kDiskKiB, true};

// Every file of a folder, by name, with its bytes.
std::map<std::string, std::string> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadHostBytes(entry.path());
  }
  return files;
}

// Makes the container(s) in `folder` from the raw image; returns the path to give as drive C:.
using MakeContainer = std::function<std::string(const std::string& raw, const fs::path& folder)>;

MakeContainer Convert(std::vector<std::string> options) {
  return [options](const std::string& raw, const fs::path& folder) {
    std::string out = (folder / "drive-c.disk").string();
    std::vector<std::string> command{"qemu-img", "convert"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(raw);
    command.push_back(out);
    RunTool(command);
    return out;
  };
}

// A base image holding the disk and an empty child over it: every byte read comes through
// the child from its parent.
MakeContainer WithParent(const std::string& format) {
  return [format](const std::string& raw, const fs::path& folder) {
    std::string base = (folder / "base.disk").string();
    std::string child = (folder / "child.disk").string();
    RunTool({"qemu-img", "convert", "-O", format, raw, base});
    RunTool({"qemu-img", "create", "-q", "-f", format, "-b", "base.disk", "-F", format, child});
    return child;
  };
}

struct ContainerCase {
  const char* name;
  MakeContainer make;
  std::set<std::string> libraries;  // the container libraries its runs load, and no others
};

const std::set<std::string> kVhdi{"libvhdi.so.1"};
const std::set<std::string> kVmdk{"libvmdk.so.1", "libbfio.so.1"};
const std::set<std::string> kQcow{"libqcow.so.1"};

// The container libraries (of the four above) that the dynamic loader reports loading in the
// runs that wrote their reports (LD_DEBUG=files) into `folder`.
std::set<std::string> ContainerLibrariesLoaded(const fs::path& folder) {
  std::set<std::string> loaded;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string report = ReadHostBytes(entry.path());
    for (const char* name : {"libvhdi.so.1", "libvmdk.so.1", "libqcow.so.1", "libbfio.so.1"}) {
      if (report.find(std::string("file=") + name + " ") != std::string::npos) loaded.insert(name);
    }
  }
  return loaded;
}
void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.name; }

class Container : public ::testing::TestWithParam<ContainerCase> {
 protected:
  Container()
      : site_({SystemFileNames::IoSys, 47845, kWholeDisk}),
        disks_(site_.Root() / "disks"),
        loaderReports_(site_.Root() / "loader") {}

  void Convert() {
    fs::remove_all(disks_);
    fs::create_directory(disks_);
    driveC_ = GetParam().make(site_.Drive().Path(), disks_);
  }

  // A run on the container, which must leave every byte of it as it was.
  PipeResult RunOnContainer(const std::string& keys) {
    ProgramOptions options = site_.Options();
    options.environment = {{"KX_DRIVE_C", driveC_}};
    options = ReportingLoads(options);
    std::map<std::string, std::string> before = FolderBytes(disks_);
    PipeResult run = RunWithPipes(options, keys, std::chrono::minutes(2));
    EXPECT_TRUE(run.status.exited) << Describe(run.status);
    EXPECT_TRUE(FolderBytes(disks_) == before) << "the container changed";
    EXPECT_EQ(ContainerLibrariesLoaded(loaderReports_), GetParam().libraries);
    return run;
  }

  // The options with the dynamic loader reporting every library the run loads, in a fresh
  // folder of reports.
  ProgramOptions ReportingLoads(ProgramOptions options) {
    fs::remove_all(loaderReports_);
    fs::create_directory(loaderReports_);
    options.environment.push_back({"LD_DEBUG", "files"});
    options.environment.push_back({"LD_DEBUG_OUTPUT", (loaderReports_ / "run").string()});
    return options;
  }

  // The data file of an installation, taken away so that the next run installs again.
  std::string TakeDataFile() {
    std::string data = site_.Read("KX-DAT.DAT");
    fs::remove(site_.File("KX-DAT.DAT"));
    return data;
  }

  Site site_;
  fs::path disks_;
  fs::path loaderReports_;
  std::string driveC_;
};

// The status table's row of a stage (2 the boot sector ... 5 COMMAND.COM), counted from 1.
constexpr size_t RowOf(size_t stage) { return stage + 9; }
constexpr size_t kBootSectorStage = 2;
constexpr size_t kCommandStage = 5;

std::string Row(const std::string& transcript, size_t row) {
  size_t start = 0;
  for (size_t at = 1; at < row && start != std::string::npos; ++at) {
    start = transcript.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return transcript.substr(start, transcript.find('\n', start) - start);
}

TEST_P(Container, GivesWhatTheRawImageGives) {
  PipeResult raw = RunWithPipes(ReportingLoads(site_.Options()), " ");
  ASSERT_TRUE(raw.status.exited) << Describe(raw.status);
  ASSERT_FALSE(fs::is_empty(loaderReports_)) << "the loader wrote no report";
  EXPECT_TRUE(ContainerLibrariesLoaded(loaderReports_).empty()) << "a raw image loaded a library";
  std::string fromRaw = TakeDataFile();
  ASSERT_TRUE(HoldsRecordsOf(fromRaw, site_.Objects())) << raw.output;

  Convert();
  PipeResult installed = RunOnContainer(" ");
  ASSERT_TRUE(site_.Has("KX-DAT.DAT")) << installed.output;
  EXPECT_EQ(site_.Read("KX-DAT.DAT"), fromRaw) << installed.output;

  PipeResult verified = RunOnContainer("");
  for (size_t row = RowOf(kBootSectorStage); row <= RowOf(kCommandStage); ++row) {
    EXPECT_NE(Row(verified.output, row).find("Verified successfully!"), std::string::npos)
        << "row " << row << "\n" << verified.output;
  }
  EXPECT_FALSE(site_.Has("KX_FLAG"));

  std::string command = site_.Drive().Read("COMMAND.COM");
  site_.Drive().ChangeFileByte("COMMAND.COM", PlainByteAt(command, 20000));
  Convert();
  PipeResult warned = RunOnContainer("");
  for (size_t row = RowOf(kBootSectorStage); row < RowOf(kCommandStage); ++row) {
    EXPECT_NE(Row(warned.output, row).find("Verified successfully!"), std::string::npos)
        << "row " << row << "\n" << warned.output;
  }
  EXPECT_NE(Row(warned.output, RowOf(kCommandStage)).find(kCorruptedHere), std::string::npos) << warned.output;
  EXPECT_TRUE(site_.Has("KX_FLAG"));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Container,
    ::testing::Values(
        ContainerCase{"DynamicVhd", Convert({"-O", "vpc", "-o", "subformat=dynamic"}), kVhdi},
        ContainerCase{"FixedVhd", Convert({"-O", "vpc", "-o", "subformat=fixed"}), kVhdi},
        ContainerCase{"MonolithicSparseVmdk", Convert({"-O", "vmdk"}), kVmdk},
        ContainerCase{"MonolithicFlatVmdk",
                      Convert({"-O", "vmdk", "-o", "subformat=monolithicFlat"}), kVmdk},
        ContainerCase{"SplitSparseVmdk",
                      Convert({"-O", "vmdk", "-o", "subformat=twoGbMaxExtentSparse"}), kVmdk},
        ContainerCase{"StreamOptimizedVmdk",
                      Convert({"-O", "vmdk", "-o", "subformat=streamOptimized"}), kVmdk},
        ContainerCase{"Qcow2Version3", Convert({"-O", "qcow2"}), kQcow},
        ContainerCase{"Qcow2Version2", Convert({"-O", "qcow2", "-o", "compat=0.10"}), kQcow},
        ContainerCase{"Qcow2Compressed", Convert({"-c", "-O", "qcow2"}), kQcow},
        ContainerCase{"Qcow2OverABackingFile", WithParent("qcow2"), kQcow},
        ContainerCase{"VmdkOverAParent", WithParent("vmdk"), kVmdk}),
    [](const auto& info) { return std::string(info.param.name); });


// Damage done to a container in its folder; `disk` is the path given as drive C:.
using Damage = std::function<void(const fs::path& folder, const std::string& disk)>;

uint64_t Big(const std::string& bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

uint64_t Little(const std::string& bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

void PutBig(std::string& bytes, size_t at, int count, uint64_t value) {
  for (int i = count - 1; i >= 0; --i, value >>= 8) bytes.at(at + i) = static_cast<char>(value & 0xFF);
}

void PutLittle(std::string& bytes, size_t at, int count, uint64_t value) {
  for (int i = 0; i < count; ++i, value >>= 8) bytes.at(at + i) = static_cast<char>(value & 0xFF);
}

// Where the damage starts on the virtual disk: past the first 2 MiB, which hold the partition
// table, the volume's tables and both system files; COMMAND.COM runs on beyond it.
constexpr uint64_t kIntactBytes = 2 * 1024 * 1024;

// The container stops at 70 % of its length, as a copy broken off would, in the middle of
// a block or cluster.
void CutShort(const fs::path&, const std::string& disk) {
  fs::resize_file(disk, fs::file_size(disk) * 7 / 10 / 512 * 512 + 100);
}

// The same, but at a 64 KiB boundary: a whole number of clusters of qemu-img's qcow2.
void CutShortOnAClusterBoundary(const fs::path&, const std::string& disk) {
  fs::resize_file(disk, fs::file_size(disk) * 7 / 10 / 65536 * 65536);
}

// The block allocation table of a dynamic VHD sends every block past the first into sectors
// far beyond the file's end.
void BreakVhdBlockTable(const fs::path&, const std::string& disk) {
  std::string bytes = ReadHostBytes(disk);
  uint64_t header = Big(bytes, 16, 8);  // the footer copy at 0 points to the dynamic header
  uint64_t table = Big(bytes, header + 16, 8);
  uint64_t entries = Big(bytes, header + 28, 4);
  uint64_t blockBytes = Big(bytes, header + 32, 4);
  for (uint64_t block = kIntactBytes / blockBytes; block < entries; ++block) {
    PutBig(bytes, table + 4 * block, 4, 0x7FFFFF00 + block);
  }
  WriteHostBytes(disk, bytes);
}

// The L2 table of a qcow2 image sends every cluster past the intact part to an offset far
// beyond the file's end.
void BreakQcowClusterTable(const fs::path&, const std::string& disk) {
  std::string bytes = ReadHostBytes(disk);
  uint64_t clusterBytes = uint64_t{1} << Big(bytes, 20, 4);
  uint64_t l1 = Big(bytes, 40, 8);
  uint64_t l2 = Big(bytes, l1, 8) & 0x00FFFFFFFFFFFE00;
  ASSERT_NE(l2, 0u);
  for (uint64_t cluster = kIntactBytes / clusterBytes; cluster < clusterBytes / 8; ++cluster) {
    PutBig(bytes, l2 + 8 * cluster, 8, 0x8000000000000000 | (0xF000000000 + cluster * clusterBytes));
  }
  WriteHostBytes(disk, bytes);
}

// Both grain tables (the primary and the redundant copy) of a sparse VMDK send every grain
// past the intact part to sectors far beyond the file's end.
void BreakVmdkGrainTables(const fs::path&, const std::string& disk) {
  std::string bytes = ReadHostBytes(disk);
  uint64_t grainBytes = Little(bytes, 20, 8) * 512;
  uint64_t perTable = Little(bytes, 44, 4);
  for (size_t directoryField : {48, 56}) {
    uint64_t directory = Little(bytes, directoryField, 8) * 512;
    uint64_t table = Little(bytes, directory, 4) * 512;
    ASSERT_NE(table, 0u);
    for (uint64_t grain = kIntactBytes / grainBytes; grain < perTable; ++grain) {
      PutLittle(bytes, table + 4 * grain, 4, 0x7FFFFF00 + grain);
    }
  }
  WriteHostBytes(disk, bytes);
}

void RemoveParent(const fs::path& folder, const std::string&) { fs::remove(folder / "base.disk"); }

struct DamagedCase {
  const char* name;
  MakeContainer make;
  Damage damage;
  const char* line;  // on row 23
};
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

const char* const kIoError = "Unexpected error ( 57 )! Program aborted! See Users Manual!";
const char* const kNoBootSector = "Required DOS file not found! Program aborted! See Users Manual!";
constexpr size_t kMessageRow = 23;

class DamagedContainer : public ::testing::TestWithParam<DamagedCase> {
 protected:
  // COMMAND.COM of 3 MB reaches well past the intact first 2 MiB of the disk.
  DamagedContainer()
      : site_({SystemFileNames::IoSys, 3 * 1024 * 1024, kWholeDisk}), disks_(site_.Root() / "disks") {}

  PipeResult RunOnContainer(const std::string& keys) {
    ProgramOptions options = site_.Options();
    options.environment = {{"KX_DRIVE_C", driveC_}};
    std::map<std::string, std::string> before = FolderBytes(disks_);
    PipeResult run = RunWithPipes(options, keys, std::chrono::minutes(4));
    EXPECT_TRUE(run.status.exited) << Describe(run.status);
    EXPECT_TRUE(FolderBytes(disks_) == before) << "the container changed";
    return run;
  }

  Site site_;
  fs::path disks_;
  fs::path loaderReports_;
  std::string driveC_;
};

// Nothing read from a damaged container is taken as clean: the run ends with the case's line,
// no row of an object that could not be read says it was verified, the data file recorded
// before stays as it was, and an installation leaves nothing the next run would verify.
TEST_P(DamagedContainer, EndsWithItsLineAndNothingIsCalledClean) {
  site_.Install();
  std::string recorded = site_.Read("KX-DAT.DAT");
  fs::create_directory(disks_);
  driveC_ = GetParam().make(site_.Drive().Path(), disks_);
  GetParam().damage(disks_, driveC_);

  PipeResult verification = RunOnContainer("");
  EXPECT_EQ(Row(verification.output, kMessageRow), GetParam().line) << verification.output;
  EXPECT_EQ(Row(verification.output, RowOf(kCommandStage)).find("Verified successfully!"),
            std::string::npos) << verification.output;
  EXPECT_EQ(site_.Read("KX-DAT.DAT"), recorded);
  EXPECT_FALSE(site_.Has("KX_FLAG"));

  MakeHostFileWritable(site_.File("KX-DAT.DAT"));
  fs::remove(site_.File("KX-DAT.DAT"));
  PipeResult installation = RunOnContainer(" ");
  EXPECT_EQ(Row(installation.output, kMessageRow), GetParam().line) << installation.output;
  if (!site_.Has("KX-DAT.DAT")) return;
  PipeResult next = RunOnContainer("");
  EXPECT_NE(Row(next.output, kMessageRow), "") << next.output;
  EXPECT_EQ(next.output.find("Verified successfully!"), std::string::npos) << next.output;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedContainer,
    ::testing::Values(
        DamagedCase{"DynamicVhdCutShort", Convert({"-O", "vpc"}), CutShort, kNoBootSector},
        DamagedCase{"DynamicVhdBlockTableBroken", Convert({"-O", "vpc"}), BreakVhdBlockTable, kIoError},
        DamagedCase{"VmdkCutShort", Convert({"-O", "vmdk"}), CutShort, kIoError},
        DamagedCase{"VmdkGrainTablesBroken", Convert({"-O", "vmdk"}), BreakVmdkGrainTables, kIoError},
        DamagedCase{"VmdkParentMissing", WithParent("vmdk"), RemoveParent, kNoBootSector},
        // Inside a cluster: its rest reads as zeros, as QEMU reads it (see qcow_disk.cpp).
        DamagedCase{"Qcow2CutShort", Convert({"-O", "qcow2"}), CutShort, kIoError},
        DamagedCase{"Qcow2CutShortOnAClusterBoundary", Convert({"-O", "qcow2"}),
                    CutShortOnAClusterBoundary, kIoError},
        DamagedCase{"Qcow2ClusterTableBroken", Convert({"-O", "qcow2"}), BreakQcowClusterTable, kIoError},
        DamagedCase{"Qcow2BackingFileMissing", WithParent("qcow2"), RemoveParent, kNoBootSector}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
