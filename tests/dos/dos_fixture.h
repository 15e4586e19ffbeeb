// A temporary directory made current for the length of a test, with small helpers for host
// files and for expecting a failure code. The file layer is reset before and after each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/failure.h"
#include "dos/channels.h"
#include "dos/drive.h"
#include "dos/drive_for_test.h"

class TempDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFileLayer();
    SetDriveCForTest(nullptr);
    // An 8.3 name ("KX" and six random characters), so that DOS paths can name it.
    std::string pattern = (std::filesystem::temp_directory_path() / "KXXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }

  void TearDown() override {
    ResetFileLayer();
    SetDriveCForTest(nullptr);
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  const std::filesystem::path& Directory() const { return directory_; }

 public:
  static void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  static std::string ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static bool Exists(const std::filesystem::path& path) {
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
  }

  static void MakeReadOnly(const std::filesystem::path& path) { chmod(path.c_str(), 0444); }

  static bool IsReadOnly(const std::filesystem::path& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
  }

 protected:
 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

// The failure code the call raises, or 0 when it returns.
template <typename Call>
int FailureOf(Call call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.code;
  }
  return 0;
}
