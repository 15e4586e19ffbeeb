// Whole runs driven in-process for the operations' tests: a temporary current directory with
// a copy of the sealed program, drive C: a temporary directory whose logical sector 0 is a
// fixed 512-byte picture, the built-in command interpreter, and the test console with a clock
// that advances on every reading (so the pause after an installation takes no time).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/screen.h"
#include "data/byte_code.h"
#include "data/data_file.h"
#include "platform/channels.h"
#include "platform/drive.h"
#include "run/program.h"

namespace kxtest {

namespace fs = std::filesystem;

using Bytes = std::string;  // file contents, byte for byte

inline Bytes ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const fs::path& path, const Bytes& bytes) {
  if (fs::exists(path)) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool IsReadOnly(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The record of an object: the ByteCode of every byte, then the separator "Z".
inline std::string RecordOf(const Bytes& object) {
  std::string record;
  for (unsigned char byte : object) record += ByteCode(byte);
  return record + "Z";
}

// A data file around the given body (everything behind the seven header positions): the
// hexadecimal text of the total length, left-aligned in seven positions.
inline Bytes DataFileAround(const std::string& body) {
  std::string header = HexText(static_cast<uint32_t>(7 + body.size()));
  header.resize(7, ' ');
  return header + body;
}

// The screen's text and colours, cell by cell, against a picture kept as a text fixture:
// "rows FIRST LAST", then one line of characters per row, then one line of colours per row
// (the foreground on black as a hex digit, '.' where not compared), each closed by '|'.
// Returns a description of every differing cell, empty when the screen matches.
inline std::string CompareWithPicture(const Screen& screen, const std::string& fixtureName) {
  std::ifstream in(fs::path(KX_SOURCE_DIR) / "tests/ops/fixtures" / fixtureName);
  if (!in) return "fixture " + fixtureName + " missing";
  std::string line;
  while (std::getline(in, line) && line.starts_with("#")) {
  }
  int firstRow = 0;
  int lastRow = 0;
  std::istringstream(line.substr(5)) >> firstRow >> lastRow;
  std::vector<std::string> characters;
  std::vector<std::string> colours;
  for (int row = firstRow; row <= lastRow && std::getline(in, line); ++row) {
    characters.push_back(Cp437FromUtf8(line.substr(0, line.rfind('|'))));
  }
  for (int row = firstRow; row <= lastRow && std::getline(in, line); ++row) colours.push_back(line);
  if (static_cast<int>(colours.size()) != lastRow - firstRow + 1) return "fixture truncated";

  std::ostringstream differences;
  for (int row = firstRow; row <= lastRow; ++row) {
    const std::string& wanted = characters[row - firstRow];
    const std::string& colourLine = colours[row - firstRow];
    for (int column = 1; column <= Screen::kColumns; ++column) {
      const auto character = static_cast<uint8_t>(wanted.at(column - 1));
      if (screen.CharacterAt(row, column) != character) {
        differences << "row " << row << " col " << column << ": char "
                    << Cp437ToUtf8(screen.CharacterAt(row, column)) << " wanted "
                    << Cp437ToUtf8(character) << "\n";
      }
      const char colour = colourLine.at(column - 1);
      if (colour == '.') continue;
      const int attribute = std::stoi(std::string(1, colour), nullptr, 16);
      if (screen.AttributeAt(row, column) != attribute) {
        differences << "row " << row << " col " << column << ": attribute "
                    << int(screen.AttributeAt(row, column)) << " wanted " << attribute << "\n";
      }
    }
  }
  return differences.str();
}

// The UTF-8 text of count cells from (row, column).
inline std::string TextAt(int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += Cp437ToUtf8(CurrentScreen().CharacterAt(row, column + i));
  return text;
}

// The whole row as UTF-8 with its trailing blanks removed.
inline std::string RowAt(int row) {
  std::string text = CurrentScreen().TextOfRows(row, row);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

inline int ColourAt(int row, int column) { return CurrentScreen().AttributeAt(row, column); }

// A first run's boot sector picture: bytes of one- and two-character codes, the neighbours
// 01 02 at offset 20, and a last byte of a one-character code.
inline Bytes DefaultBootSector() {
  Bytes sector(512, '\0');
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  sector[0] = '\xEB';
  sector[1] = '\x3C';
  sector[2] = '\x90';
  sector[20] = '\x01';
  sector[21] = '\x02';
  sector[510] = '\x55';
  sector[511] = '\x0A';
  return sector;
}

// A small object: two-character codes, one-character codes, the neighbours 01 02, and a
// last byte "A" of one character.
inline Bytes SampleObject(char tag) {
  using namespace std::string_literals;
  return "\x4D\x5A"s + tag + "\x01\x02\x90\x00\x0F\x10\xFF"s + tag + "\x33\x0A"s;
}

class WholeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kx-ops-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    drive_ = root_ / "drive";
    fs::create_directories(work_);
    fs::create_directories(drive_);
    previousDirectory_ = fs::current_path();
    fs::current_path(work_);
    fs::copy_file(KX_PROGRAM, work_ / "KX-SHW.EXE");
    unsetenv("COMSPEC");
    bootSector_ = DefaultBootSector();
    PutObject("IO.SYS", SampleObject('\x41'));
    PutObject("MSDOS.SYS", SampleObject('\x42'));
    PutObject("COMMAND.COM", SampleObject('\x43'));
  }

  void TearDown() override {
    if (HasFailure()) std::cout << "Screen after the last run:\n" << lastScreen_;
    SetDriveCForTest(nullptr);
    fs::current_path(previousDirectory_);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
  }

  // One whole run with the given keys; returns the exit code.
  int Run(std::string keys, bool keepInputOpen = false) {
    auto clock = std::make_shared<float>(1000.0f);
    UseTestConsole(std::move(keys), keepInputOpen, [clock] { return *clock += 0.25f; });
    ResetFileLayer();
    const Bytes sector = bootSector_;
    SetDriveCForTest(MakeDirectoryDrive(drive_.string(), [sector] {
      SectorImage image{};
      std::copy(sector.begin(), sector.end(), image.begin());
      return image;
    }));
    const int exitCode = RunProgram();
    // Shown with any failure of the test that follows.
    lastScreen_ = CurrentScreen().TextOfRows(1, 24);
    return exitCode;
  }

  // An installation that completes, leaving a valid data file for the runs that follow.
  void Install() {
    ASSERT_EQ(Run(" "), 0);
    ASSERT_TRUE(fs::exists(work_ / "KX-DAT.DAT")) << RowAt(23);
  }

  void PutObject(const std::string& name, const Bytes& bytes) { WriteHostFile(drive_ / name, bytes); }
  Bytes Object(const std::string& name) { return ReadHostFile(drive_ / name); }
  void RemoveObject(const std::string& name) { fs::remove(drive_ / name); }
  bool InWork(const std::string& name) { return fs::exists(work_ / name); }
  Bytes WorkFile(const std::string& name) { return ReadHostFile(work_ / name); }

  fs::path root_;
  fs::path work_;
  fs::path drive_;
  fs::path previousDirectory_;
  Bytes bootSector_;
  std::string lastScreen_;
};

}  // namespace kxtest
