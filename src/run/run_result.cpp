// The result and the report of a run, from the objects' outcomes the operations noted and the
// message the run wrote on row 23.
#include "run/run_result.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/standard_error.h"
#include "data/screen_texts.h"
#include "data/state.h"
#include "dos/drive.h"
#include "ops/object_outcomes.h"
#include "report/version.h"

namespace {

bool IsDifference(const ObjectReport& object) {
  return object.outcome == ObjectOutcome::Changed ||
         object.outcome == ObjectOutcome::LongerThanRecorded ||
         object.outcome == ObjectOutcome::DigestDiffers;
}

bool IsVerified(const ObjectReport& object) { return object.outcome == ObjectOutcome::Verified; }

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SameFile(const struct stat& file, const char* name) {
  struct stat other{};
  return stat(name, &other) == 0 && other.st_dev == file.st_dev && other.st_ino == file.st_ino;
}

// Why the name cannot take the report, or "" when it can: it is missing, or a regular file
// that may be written (some write permission bit, as the file layer has it) and is none of
// the program's own files, which a report must never replace.
std::string RefusalOf(const std::string& path) {
  if (path.back() == '/') return "it names a directory";
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return "";
    return std::strerror(errno);
  }
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
  if (S_ISDIR(info.st_mode)) return "it names a directory";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (SameFile(info, "KX-DAT.DAT") || SameFile(info, "KX-SHW.EXE")) {
    return "it is one of the program's own files";
  }
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "it is read-only";
  return "";
}

bool WriteWhole(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The permissions a new file gets from the process's umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The rename reaches the disk with the directory; a directory that cannot be synced (some
// file systems refuse) leaves the report in place all the same.
void SyncDirectory(const std::string& directory) {
  const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  (void)fsync(descriptor);
  close(descriptor);
}

// Writes the text to a new file beside the path and renames it into place; "" when done, else
// why not. The new file is made with O_EXCL and O_NOFOLLOW, so that nothing already there,
// a link included, is ever written through; what was not renamed is removed.
std::string WriteBeside(const std::string& path, std::string_view text) {
  std::string temporary = DirectoryOf(path) + "/.kx-report.XXXXXX";
  const int descriptor = mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return std::strerror(errno);
  const bool written = fchmod(descriptor, NewFileMode()) == 0 && WriteWhole(descriptor, text) &&
                       fsync(descriptor) == 0;
  const int writeError = errno;
  const bool closed = close(descriptor) == 0;
  if (!written || !closed) {
    unlink(temporary.c_str());
    return std::strerror(written ? errno : writeError);
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    unlink(temporary.c_str());
    return std::strerror(renameError);
  }
  SyncDirectory(DirectoryOf(path));
  return "";
}

// The report's text written beside the path; why not where the build has no JSON.
std::string WriteReportBeside(const std::string& path, const RunReport& report) {
  try {
    return WriteBeside(path, ReportText(report));
  } catch (const ReportFormatError& error) {
    return error.what();
  }
}

}  // namespace

RunResult ResultOfRun(int endingSignal) {
  if (endingSignal != 0) return RunResult::NotChecked;
  const auto& objects = ObjectOutcomes();
  if (std::any_of(objects.begin(), objects.end(), IsDifference)) return RunResult::Changed;
  if (RunMessage() || !std::all_of(objects.begin(), objects.end(), IsVerified)) {
    return RunResult::NotChecked;
  }
  return InstalledThisRun() ? RunResult::Installed : RunResult::Verified;
}

RunReport ReportOfRun(RunResult result, int exitCode) {
  RunReport report;
  report.programVersion = std::string(kProgramVersion);
  report.drive = DriveCName();
  report.result = result;
  report.exitCode = exitCode;
  report.digests = g_noticeDigests.has_value();
  report.message = RunMessage();
  const auto& objects = ObjectOutcomes();
  report.objects.assign(objects.begin(), objects.end());
  return report;
}

bool ResultCodesAsked() {
  const char* value = std::getenv("KX_RESULT_CODES");
  return value != nullptr && std::string_view(value) == "1";
}

void WriteReportIfAsked(const RunReport& report) {
  const char* asked = std::getenv("KX_REPORT");
  if (asked == nullptr || *asked == '\0') return;
  const std::string path = asked;
  std::string refusal = RefusalOf(path);
  if (refusal.empty()) refusal = WriteReportBeside(path, report);
  if (refusal.empty()) return;
  SayOnStandardError("the report could not be written to " + path + ": " + refusal + ".");
}
