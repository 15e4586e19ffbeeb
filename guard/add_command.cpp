// add: NAME DRIVE pairs, each checked, then all installed at once (at most --jobs at a time);
// a pair that fails is said on standard error and the others go on.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "add_task.h"
#include "collection.h"
#include "commands.h"
#include "fatal.h"
#include "guard_files.h"

namespace {

// The program file that add copies: kProgramFolder from kx-guard's own folder.
std::string ProgramPath() {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw Fatal("cannot find kx-guard's own folder");
  std::string folder(self, static_cast<size_t>(length));
  folder.erase(folder.rfind('/'));
  return AbsolutePath(folder + "/" + kProgramFolder + "/" + kProgramFile);
}

// Why the pair cannot be added, or nothing; DRIVE is made absolute.
std::optional<std::string> PairProblem(const std::string& collection, const std::string& name,
                                       std::string& drive) {
  if (!IsGuardName(name)) {
    return name + ": not a plain directory name (letters, digits and . _ + @ -, not first)";
  }
  struct stat info;
  if (lstat((collection + "/" + name).c_str(), &info) == 0) {
    return name + ": already exists in " + collection;
  }
  if (drive.find_first_of("\t\n") != std::string::npos) {
    return "the drive's path holds a tab or a line end";
  }
  if (drive.empty()) return drive + ": no such drive";
  drive = AbsolutePath(drive);
  if (stat(drive.c_str(), &info) != 0) return drive + ": no such drive";
  return std::nullopt;
}

void Say(bool ok, const std::string& text) {
  std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "kx-guard: ", text.c_str());
}

}  // namespace

int AddCommand(const Options& options) {
  const std::vector<std::string>& args = options.arguments;
  if (args.empty() || args.size() % 2 != 0) throw WrongUse("");
  std::string program = ProgramPath();
  int programFd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (programFd < 0) throw Fatal("the program is not at " + program);
  std::error_code error;
  std::filesystem::create_directories(options.collection, error);
  if (error) throw Fatal("cannot make the collection folder " + options.collection);
  Collection collection(options.collection);
  std::optional<ReportFolder> reports;
  reports.emplace();

  int status = 0;
  std::vector<std::unique_ptr<Task>> tasks;
  for (size_t i = 0; i < args.size(); i += 2) {
    std::string drive = args[i + 1];
    if (std::optional<std::string> problem = PairProblem(options.collection, args[i], drive)) {
      Say(false, *problem);
      status = 2;
      continue;
    }
    tasks.push_back(std::make_unique<AddTask>(collection, args[i], drive, programFd, *reports,
                                              options.timeoutSeconds));
  }
  int interruption = RunTasks(tasks, options.jobs, std::chrono::seconds(kGraceSeconds));
  for (const std::unique_ptr<Task>& task : tasks) {
    const AddTask& add = static_cast<const AddTask&>(*task);
    if (add.Said().empty()) continue;
    Say(add.Succeeded(), add.Said());
    if (!add.Succeeded()) status = 2;
  }
  std::fflush(stdout);
  tasks.clear();  // an unstarted addition has nothing to undo; a started one undone
  reports.reset();
  if (interruption) RaiseAgain(interruption);
  close(programFd);
  return status;
}
