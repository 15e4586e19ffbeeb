// Host descriptors close with their owner; reads at an offset stop only at the file's end;
// drive files are opened only when they are regular files or block devices, never waiting.
#include "disk/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

namespace {

// Each test gets its own ten-byte file in which the byte at offset n is the digit n, so expected
// texts follow straight from the offsets.
class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "kx-host-file-XXXXXX";
    // mkstemp writes the chosen name over the X's in place, so path_ is the real file name only
    // from here on.
    int fd = mkstemp(path_.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_;
};

TEST_F(HostFileTest, ReadsWholeCountsAndStopsAtTheEnd) {
  HostDescriptor file(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  std::array<unsigned char, 16> buffer{};
  EXPECT_EQ(ReadFullyAt(file.Get(), 2, buffer.data(), 4), 4);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "2345");
  // Three bytes are left from offset 7 of 10, so a request for 16 returns 3. Starting at the end
  // or far beyond it returns 0, which keeps the end distinct from the -1 of a failure.
  EXPECT_EQ(ReadFullyAt(file.Get(), 7, buffer.data(), buffer.size()), 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "789");
  EXPECT_EQ(ReadFullyAt(file.Get(), 10, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(ReadFullyAt(file.Get(), 1000, buffer.data(), buffer.size()), 0);
}

TEST_F(HostFileTest, AnUnreadableDescriptorGivesMinusOne) {
  std::array<unsigned char, 4> buffer{};
  EXPECT_EQ(ReadFullyAt(-1, 0, buffer.data(), buffer.size()), -1);
  // This descriptor is valid, but the kernel refuses to read through it, so a failing read is
  // covered as well as a bad number.
  HostDescriptor writeOnly(open(path_.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(writeOnly);
  EXPECT_EQ(ReadFullyAt(writeOnly.Get(), 0, buffer.data(), buffer.size()), -1);
}

TEST_F(HostFileTest, TheDescriptorClosesWithItsLastOwner) {
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    HostDescriptor first(fd);
    HostDescriptor second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), fd);
    // F_GETFD serves as a probe: it changes nothing and gives -1 once the number is closed. The
    // probe after the scope must come before anything else is opened, since a new file could take
    // the same number.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace

// What may stand where a drive file is looked for: only a regular file or a block device is
// opened, and nothing makes the opening wait (a FIFO with no writer would, opened blocking).
enum class Kind { RegularFile, LinkToRegularFile, Fifo, LinkToFifo, Socket, CharacterDevice,
                  Directory, Missing };

struct KindCase {
  const char* name;
  Kind kind;
  bool opened;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in KindCase's namespace;
// failures then show the case's name instead of raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class DriveFileKind : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "kx-drive-file-XXXXXX";
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
  }
  void TearDown() override {
    // A case makes only some of these names; unlinking the others fails without effect. The folder
    // goes last because rmdir removes only an empty directory.
    for (const char* name : {"/file", "/it", "/fifo", "/socket"}) unlink((folder_ + name).c_str());
    rmdir((folder_ + "/dir").c_str());
    rmdir(folder_.c_str());
  }

  // Makes the case's kind of file and returns its path.
  std::string Make(Kind kind) {
    const std::string it = folder_ + "/it";
    switch (kind) {
      case Kind::RegularFile: WriteFile(it); return it;
      case Kind::LinkToRegularFile: WriteFile(folder_ + "/file"); Link(folder_ + "/file", it); return it;
      case Kind::Fifo: EXPECT_EQ(mkfifo(it.c_str(), 0600), 0); return it;
      case Kind::LinkToFifo:
        EXPECT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
        Link(folder_ + "/fifo", it);
        return it;
      case Kind::Socket: MakeSocket(it); return it;
      // Making a device node needs privileges, so a link to the existing one stands in. TearDown's
      // unlink removes the link, not its target.
      case Kind::CharacterDevice: Link("/dev/null", it); return it;
      // The directory has its own name because TearDown must remove it with rmdir, not unlink.
      case Kind::Directory: EXPECT_EQ(mkdir((folder_ + "/dir").c_str(), 0700), 0); return folder_ + "/dir";
      case Kind::Missing: return it;
    }
    return it;
  }

 private:
  // ASSERT macros return from the enclosing function without a value, so these helpers are void,
  // while Make, which returns a string, uses EXPECT. A failed helper does not stop Make.
  static void WriteFile(const std::string& path) {
    HostDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    ASSERT_EQ(write(file.Get(), "sector", 6), 6);
  }
  static void Link(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  }
  static void MakeSocket(const std::string& path) {
    // The descriptor closes when the helper returns, but the name made by bind stays in the
    // folder, and that is what the test tries to open.
    HostDescriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that a zero from the cleared address still ends the copied path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(socket.Get(), 1), 0);
  }

  std::string folder_;
};

TEST_P(DriveFileKind, OpensOnlyARegularFileOrABlockDeviceAndNeverWaits) {
  const std::string path = Make(GetParam().kind);
  const HostDescriptor file = OpenDriveFile(path);
  EXPECT_EQ(static_cast<bool>(file), GetParam().opened);
  // Refused kinds are done here; the checks below need an open descriptor.
  if (!file) return;
  // Reads are ordinary blocking reads again, and the name of the open file is that file.
  EXPECT_EQ(fcntl(file.Get(), F_GETFL) & O_NONBLOCK, 0);
  struct stat open {};
  struct stat named {};
  ASSERT_EQ(fstat(file.Get(), &open), 0);
  ASSERT_EQ(stat(NameOfOpenFile(file, path).c_str(), &named), 0);
  EXPECT_EQ(open.st_ino, named.st_ino);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DriveFileKind,
    ::testing::Values(KindCase{"RegularFile", Kind::RegularFile, true},
                      KindCase{"LinkToRegularFile", Kind::LinkToRegularFile, true},
                      KindCase{"Fifo", Kind::Fifo, false},
                      KindCase{"LinkToFifo", Kind::LinkToFifo, false},
                      KindCase{"Socket", Kind::Socket, false},
                      KindCase{"CharacterDevice", Kind::CharacterDevice, false},
                      KindCase{"Directory", Kind::Directory, false},
                      KindCase{"Missing", Kind::Missing, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The name of the open file stays that file's after the path is given to another.
TEST_F(HostFileTest, TheNameOfTheOpenFileOutlivesAChangeOfThePath) {
  const HostDescriptor file = OpenDriveFile(path_);
  ASSERT_TRUE(file);
  const std::string name = NameOfOpenFile(file, path_);
  // Only the directory entry goes: the file lives on while the descriptor is open, so file must
  // outlast the second opening.
  ASSERT_EQ(unlink(path_.c_str()), 0);
  // With a FIFO now at the old path, an opening that followed that path would be refused; success
  // and the original ten digits show that the name leads to the first file.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  const HostDescriptor again = OpenDriveFile(name);
  ASSERT_TRUE(again);
  std::array<unsigned char, 10> bytes{};
  EXPECT_EQ(ReadFullyAt(again.Get(), 0, bytes.data(), bytes.size()), 10);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
}
