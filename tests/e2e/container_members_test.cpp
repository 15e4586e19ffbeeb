// Files of drive C: that would never answer, or are no files at all: drive C: itself, or a
// member of its container (a VMDK's extent, its parent's extent, a parent or backing image),
// is a FIFO without a writer, a socket, a character device or a link to one. Each run ends
// with the line of a drive that cannot be read, within the test's patience, and leaves no
// lock file or boot sector script behind.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "site.h"
#include "support/transcript.h"

namespace e2e {
namespace {

const char* const kNoBootSector = "Required DOS file not found! Program aborted! See Users Manual!";
constexpr int kMessageRow = 23;

enum class Stand { Fifo, LinkToFifo, Socket, CharacterDevice };

// What stands at `path` from now on, in place of the file that was there.
void PutInPlace(const fs::path& path, Stand stand) {
  fs::remove(path);
  switch (stand) {
    case Stand::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      return;
    case Stand::LinkToFifo: {
      const fs::path fifo = path.parent_path() / "never-written";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      fs::create_symlink(fifo, path);
      return;
    }
    case Stand::Socket: {
      const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string name = path.string();
      ASSERT_LT(name.size(), sizeof address.sun_path);
      std::copy(name.begin(), name.end(), address.sun_path);
      ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      close(listening);  // the socket's file stays
      return;
    }
    case Stand::CharacterDevice:
      fs::create_symlink("/dev/zero", path);
      return;
  }
}

// Makes drive C: in `folder` from the raw image and spoils one of its files; returns the
// path to give as drive C:.
using Arrange = std::function<std::string(const std::string& raw, const fs::path& folder)>;

// A VMDK of a descriptor and one flat extent beside it, "disk-flat.vmdk".
Arrange FlatVmdkExtent(Stand stand) {
  return [stand](const std::string& raw, const fs::path& folder) {
    const std::string disk = (folder / "disk.vmdk").string();
    RunTool({"qemu-img", "convert", "-O", "vmdk", "-o", "subformat=monolithicFlat", raw, disk});
    EXPECT_TRUE(fs::exists(folder / "disk-flat.vmdk"));
    PutInPlace(folder / "disk-flat.vmdk", stand);
    return disk;
  };
}

// A sparse child over a flat VMDK parent, whose extent is spoilt.
Arrange ParentsFlatVmdkExtent(Stand stand) {
  return [stand](const std::string& raw, const fs::path& folder) {
    RunTool({"qemu-img", "convert", "-O", "vmdk", "-o", "subformat=monolithicFlat", raw,
             (folder / "base.vmdk").string()});
    const std::string child = (folder / "child.vmdk").string();
    RunTool({"qemu-img", "create", "-q", "-f", "vmdk", "-b", "base.vmdk", "-F", "vmdk", child});
    EXPECT_TRUE(fs::exists(folder / "base-flat.vmdk"));
    PutInPlace(folder / "base-flat.vmdk", stand);
    return child;
  };
}

// A child over a parent (or backing) image of the format, the parent itself spoilt.
Arrange Parent(const std::string& format, Stand stand) {
  return [format, stand](const std::string& raw, const fs::path& folder) {
    RunTool({"qemu-img", "convert", "-O", format, raw, (folder / "base.disk").string()});
    const std::string child = (folder / "child.disk").string();
    RunTool({"qemu-img", "create", "-q", "-f", format, "-b", "base.disk", "-F", format, child});
    PutInPlace(folder / "base.disk", stand);
    return child;
  };
}

// Drive C: itself.
Arrange Drive(Stand stand) {
  return [stand](const std::string&, const fs::path& folder) {
    PutInPlace(folder / "drive", stand);
    return (folder / "drive").string();
  };
}

struct MemberCase {
  const char* name;
  Arrange arrange;
};
void PrintTo(const MemberCase& c, std::ostream* out) { *out << c.name; }

class SpoiltMember : public ::testing::TestWithParam<MemberCase> {};

TEST_P(SpoiltMember, EndsWithTheLineOfAnUnreadableDrive) {
  Site site;
  site.Install();
  const fs::path folder = site.Root() / "disks";
  fs::create_directory(folder);
  ProgramOptions options = site.Options();
  options.environment = {{"KX_DRIVE_C", GetParam().arrange(site.Drive().Path(), folder)}};

  const PipeResult run = RunWithPipes(options, "");
  ASSERT_TRUE(run.status.exited) << Describe(run.status);
  EXPECT_EQ(TranscriptRow(run.output, kMessageRow), kNoBootSector) << run.output;
  EXPECT_EQ(run.output.find("Verified successfully!"), std::string::npos) << run.output;
  EXPECT_FALSE(site.Has("KX_LOCK"));
  EXPECT_FALSE(site.Has("BOOTSECT.SCR"));
  EXPECT_FALSE(site.Has("KX_FLAG"));
}

INSTANTIATE_TEST_SUITE_P(
    Members, SpoiltMember,
    ::testing::Values(
        MemberCase{"DriveIsAFifo", Drive(Stand::Fifo)},
        MemberCase{"DriveIsALinkToAFifo", Drive(Stand::LinkToFifo)},
        MemberCase{"DriveIsASocket", Drive(Stand::Socket)},
        MemberCase{"DriveIsACharacterDevice", Drive(Stand::CharacterDevice)},
        MemberCase{"VmdkExtentIsAFifo", FlatVmdkExtent(Stand::Fifo)},
        MemberCase{"VmdkExtentIsALinkToAFifo", FlatVmdkExtent(Stand::LinkToFifo)},
        MemberCase{"VmdkExtentIsASocket", FlatVmdkExtent(Stand::Socket)},
        MemberCase{"VmdkExtentIsACharacterDevice", FlatVmdkExtent(Stand::CharacterDevice)},
        MemberCase{"VmdkParentsExtentIsAFifo", ParentsFlatVmdkExtent(Stand::Fifo)},
        MemberCase{"VmdkParentIsAFifo", Parent("vmdk", Stand::Fifo)},
        MemberCase{"VmdkParentIsALinkToAFifo", Parent("vmdk", Stand::LinkToFifo)},
        MemberCase{"QcowBackingFileIsAFifo", Parent("qcow2", Stand::Fifo)},
        MemberCase{"QcowBackingFileIsALinkToAFifo", Parent("qcow2", Stand::LinkToFifo)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
