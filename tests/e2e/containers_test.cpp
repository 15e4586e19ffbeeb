// Drive C: inside the disk containers of emulators and virtual machines, made by qemu-img from
// one raw FAT image behind an MBR: each must give exactly what the raw image gives (the same
// data file, a clean verification, a warning in the changed object's row), and no run may
// change a byte of the container. The containers are named without their usual extensions,
// because the program knows them by their signatures alone.
#include <gtest/gtest.h>

#include <functional>
#include <map>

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
};
void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.name; }

class Container : public ::testing::TestWithParam<ContainerCase> {
 protected:
  Container() : site_({SystemFileNames::IoSys, 47845, kWholeDisk}), disks_(site_.Root() / "disks") {}

  void Convert() {
    fs::remove_all(disks_);
    fs::create_directory(disks_);
    driveC_ = GetParam().make(site_.Drive().Path(), disks_);
  }

  // A run on the container, which must leave every byte of it as it was.
  PipeResult RunOnContainer(const std::string& keys) {
    ProgramOptions options = site_.Options();
    options.environment = {{"KX_DRIVE_C", driveC_}};
    std::map<std::string, std::string> before = FolderBytes(disks_);
    PipeResult run = RunWithPipes(options, keys, std::chrono::minutes(2));
    EXPECT_TRUE(run.status.exited) << Describe(run.status);
    EXPECT_TRUE(FolderBytes(disks_) == before) << "the container changed";
    return run;
  }

  // The data file of an installation, taken away so that the next run installs again.
  std::string TakeDataFile() {
    std::string data = site_.Read("KX-DAT.DAT");
    fs::remove(site_.File("KX-DAT.DAT"));
    return data;
  }

  Site site_;
  fs::path disks_;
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
  PipeResult raw = RunWithPipes(site_.Options(), " ");
  ASSERT_TRUE(raw.status.exited) << Describe(raw.status);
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
        ContainerCase{"DynamicVhd", Convert({"-O", "vpc", "-o", "subformat=dynamic"})},
        ContainerCase{"FixedVhd", Convert({"-O", "vpc", "-o", "subformat=fixed"})},
        ContainerCase{"MonolithicSparseVmdk", Convert({"-O", "vmdk"})},
        ContainerCase{"MonolithicFlatVmdk", Convert({"-O", "vmdk", "-o", "subformat=monolithicFlat"})},
        ContainerCase{"SplitSparseVmdk",
                      Convert({"-O", "vmdk", "-o", "subformat=twoGbMaxExtentSparse"})},
        ContainerCase{"StreamOptimizedVmdk",
                      Convert({"-O", "vmdk", "-o", "subformat=streamOptimized"})},
        ContainerCase{"Qcow2Version3", Convert({"-O", "qcow2"})},
        ContainerCase{"Qcow2Version2", Convert({"-O", "qcow2", "-o", "compat=0.10"})},
        ContainerCase{"Qcow2Compressed", Convert({"-c", "-O", "qcow2"})},
        ContainerCase{"Qcow2OverABackingFile", WithParent("qcow2")},
        ContainerCase{"VmdkOverAParent", WithParent("vmdk")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
