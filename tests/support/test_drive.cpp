// Temporary directories, made-up DOS files and FAT images for the tests. The tools run
// without a shell (argument lists, no quoting); mtools is told to skip its geometry check,
// which refuses images of sizes no real floppy or disk had.
#include "support/test_drive.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/host_tools.h"

// Makes the test data and the disk images that hold it. Host files are read and written whole, and
// RunTool starts the outside tools, turning any failure into an exception that carries their
// output. FatImage formats an image file, bare or with one partition, and then works on it in two
// ways: files go in and out through mtools by way of a staging file beside the image, while boot
// sector bytes are read and changed directly at volumeOffset_. marks_ remembers the marks given to
// each file, so that a replaced file gets them back.
extern char** environ;

namespace fs = std::filesystem;

namespace {
const char* const kVolumeId = "4B580001";  // fixed, so that equal images have equal boot sectors
}  // namespace

TemporaryDirectory::TemporaryDirectory(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // A destructor must not throw, so both calls below take an error_code and failures are passed
  // over.
  std::error_code ignored;
  // Read-only files are removable once their directory is writable; make sure it is.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadHostBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteHostBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Read-only means no write bit for anyone: 0444 gives true, 0644 and 0464 give false. A file that
// cannot be looked up gives false too.
bool HostFileIsReadOnly(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void MakeHostFileWritable(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// The same size and seed give the same bytes on every run. Adding 1 lets seed 0 start at state 1,
// since xorshift cannot leave a state of zero.
std::string MadeUpBytes(size_t size, uint32_t seed) {
  // xorshift32: fixed across compilers and libraries, unlike the standard distributions.
  uint32_t state = seed * 2654435761u + 1;
  std::string bytes(size, '\0');
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  // Program files open with a jump or an "MZ" header; runs of zero bytes are common in them
  // and give the one-character byte codes their share.
  if (size >= 2) {
    bytes[0] = seed % 2 == 0 ? 'M' : '\xE9';
    bytes[1] = seed % 2 == 0 ? 'Z' : '\x2D';
  }
  // Runs of 16 zeros start at 64, 1061, 2058 and so on. The bound keeps each run inside the
  // string, as replace would otherwise make it longer; a file of 80 bytes gets none.
  for (size_t i = 64; i + 16 < size; i += 997) bytes.replace(i, 16, 16, '\0');
  return bytes;
}

std::vector<DriveFile> MadeUpDosFiles(SystemFileNames names, size_t commandSize) {
  bool ibm = names == SystemFileNames::IbmBio;
  return {
      {ibm ? "IBMBIO.COM" : "IO.SYS", MadeUpBytes(33430, 1), FileMarks::SystemFile},
      {ibm ? "IBMDOS.COM" : "MSDOS.SYS", MadeUpBytes(37394, 2), FileMarks::SystemFile},
      {"COMMAND.COM", MadeUpBytes(commandSize, 3), FileMarks::Ordinary},
  };
}

// The first argument is the tool, looked up on PATH; an empty list throws from at(0). Standard
// input is /dev/null, so a tool that asks a question meets end of file instead of hanging the
// test.
std::string RunTool(const std::vector<std::string>& arguments) {
  RequireHostTool(arguments.at(0));
  std::vector<std::string> words = arguments;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.emplace_back("MTOOLS_SKIP_CHECK=1");
  std::vector<char*> argv, envp;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  pid_t child = 0;
  int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read loop would not see the end of the output.
  close(ends[1]);
  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  // The output is read to its end before waitpid: a tool that writes more than the pipe holds
  // would otherwise block and not exit.
  while (failed == 0 && (got = read(ends[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(got));
  close(ends[0]);
  int status = 0;
  if (failed == 0) waitpid(child, &status, 0);
  if (failed == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
  std::string line;
  for (const auto& a : arguments) line += a + " ";
  throw std::runtime_error("tool failed: " + line + "\n" + output);
}

FatImage::FatImage(const std::string& path, const FatImageShape& shape) : path_(path) {
  std::string bits = std::to_string(shape.fatBits);
  if (!shape.partitioned) {
    RunTool({"mkfs.fat", "-C", "-F", bits, "-i", kVolumeId, path_, std::to_string(shape.sizeKiB)});
    return;
  }
  // One DOS partition from sector 2048 (1 MiB) to the end of the disk.
  volumeOffset_ = 2048 * kSectorBytes;
  // The first 1024 KiB lie before the partition: an image of 32768 KiB leaves a volume of 31744.
  // The subtraction is unsigned, so a partitioned image must be larger than 1024 KiB.
  unsigned volumeKiB = shape.sizeKiB - 1024;
  RunTool({"truncate", "-s", std::to_string(shape.sizeKiB) + "K", path_});
  std::string type = shape.fatBits == 32 ? "c" : shape.fatBits == 12 ? "1" : "6";
  std::string script = path_ + ".sfdisk";
  WriteHostBytes(script, "label: dos\nstart=2048, type=" + type + "\n");
  RequireHostTool("sfdisk");
  // sfdisk takes its script on standard input, which RunTool ties to /dev/null, so a shell
  // redirects it. The paths travel as $0 and $1 and are not parsed as shell text.
  RunTool({"sh", "-c", "sfdisk \"$0\" < \"$1\"", path_, script});
  fs::remove(script);
  RunTool({"mkfs.fat", "-F", bits, "-i", kVolumeId, "-h", "2048", "--offset", "2048", path_,
           std::to_string(volumeKiB)});
}

// mtools takes the start of a volume in bytes after "@@"; the partition at 1 MiB gives
// "@@1048576".
std::string FatImage::ImageArgument() const {
  if (volumeOffset_ == 0) return path_;
  return path_ + "@@" + std::to_string(volumeOffset_);
}

void FatImage::SetMarks(const std::string& name, FileMarks marks) {
  marks_[name] = marks;
  if (marks == FileMarks::SystemFile)
    RunTool({"mattrib", "-i", ImageArgument(), "+h", "+s", "+r", "::" + name});
}

void FatImage::ClearMarks(const std::string& name) {
  RunTool({"mattrib", "-i", ImageArgument(), "-h", "-s", "-r", "::" + name});
}

void FatImage::Add(const DriveFile& file) {
  std::string staging = path_ + ".staging";
  WriteHostBytes(staging, file.bytes);
  RunTool({"mcopy", "-o", "-i", ImageArgument(), staging, "::" + file.name});
  fs::remove(staging);
  SetMarks(file.name, file.marks);
}

void FatImage::Add(const std::vector<DriveFile>& files) {
  for (const auto& file : files) Add(file);
}

void FatImage::Remove(const std::string& name) {
  // mdel asks before it deletes a read-only file, and under RunTool nobody can answer, so the
  // marks go first.
  ClearMarks(name);
  RunTool({"mdel", "-i", ImageArgument(), "::" + name});
  marks_.erase(name);
}

void FatImage::Replace(const std::string& name, const std::string& bytes) {
  auto known = marks_.find(name);
  // A file that was not added through this object has no remembered marks and is taken for a
  // system file.
  FileMarks marks = known == marks_.end() ? FileMarks::SystemFile : known->second;
  ClearMarks(name);
  Add({name, bytes, marks});
}

std::string FatImage::Read(const std::string& name) const {
  std::string staging = path_ + ".read";
  RunTool({"mcopy", "-o", "-n", "-i", ImageArgument(), "::" + name, staging});
  std::string bytes = ReadHostBytes(staging);
  fs::remove(staging);
  return bytes;
}

// Finds the place by content: the 512 bytes from `offset` on must occur exactly once in the whole
// image, so the result counts from the start of the image file, partition included. In a file of
// 37394 bytes the last usable offset is 36882; at 36883 only 511 bytes are left and it throws.
uint64_t FatImage::OffsetOf(const std::string& name, size_t offset) const {
  constexpr size_t kProbe = 512;
  const std::string probe = Read(name).substr(offset, kProbe);
  const std::string image = ReadHostBytes(path_);
  const size_t at = image.find(probe);
  if (probe.size() < kProbe || at == std::string::npos || image.find(probe, at + 1) != std::string::npos)
    throw std::runtime_error("the bytes at " + std::to_string(offset) + " of " + name + " are not found once in the image");
  return at;
}

std::string FatImage::Listing() const { return RunTool({"mdir", "-a", "-i", ImageArgument(), "::"}); }

void FatImage::ChangeBootSectorByte(size_t offset) {
  std::fstream image(path_, std::ios::binary | std::ios::in | std::ios::out);
  auto position = static_cast<std::streamoff>(volumeOffset_ + offset);
  image.seekg(position);
  char byte = 0;
  image.get(byte);
  // Reading moved the position on by one, so it is set back before the write. Inverting the bits
  // changes any value, and a second call restores it.
  image.seekp(position);
  image.put(static_cast<char>(~byte));
  if (!image) throw std::runtime_error("cannot change the boot sector of " + path_);
}

void FatImage::PutBootSectorBytes(size_t offset, const std::string& bytes) {
  if (offset + bytes.size() > kSectorBytes) throw std::out_of_range("beyond the boot sector");
  std::fstream image(path_, std::ios::binary | std::ios::in | std::ios::out);
  image.seekp(static_cast<std::streamoff>(volumeOffset_ + offset));
  image.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!image) throw std::runtime_error("cannot write the boot sector of " + path_);
}

// The file keeps its size and, through Replace, its remembered marks.
void FatImage::ChangeFileByte(const std::string& name, size_t offset) {
  std::string bytes = Read(name);
  if (offset >= bytes.size()) throw std::out_of_range("no byte " + std::to_string(offset) + " in " + name);
  bytes[offset] = static_cast<char>(~bytes[offset]);
  Replace(name, bytes);
}

// The result has kSectorBytes bytes even if the image is shorter; what could not be read stays
// zero.
std::string FatImage::BootSector() const {
  std::ifstream image(path_, std::ios::binary);
  image.seekg(static_cast<std::streamoff>(volumeOffset_));
  std::string sector(kSectorBytes, '\0');
  image.read(sector.data(), static_cast<std::streamsize>(kSectorBytes));
  return sector;
}
