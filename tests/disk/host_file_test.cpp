// Host descriptors close with their owner; reads at an offset stop only at the file's end.
#include "disk/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>

namespace {

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "kx-host-file-XXXXXX";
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
  EXPECT_EQ(ReadFullyAt(file.Get(), 7, buffer.data(), buffer.size()), 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "789");
  EXPECT_EQ(ReadFullyAt(file.Get(), 10, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(ReadFullyAt(file.Get(), 1000, buffer.data(), buffer.size()), 0);
}

TEST_F(HostFileTest, AnUnreadableDescriptorGivesMinusOne) {
  std::array<unsigned char, 4> buffer{};
  EXPECT_EQ(ReadFullyAt(-1, 0, buffer.data(), buffer.size()), -1);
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
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
