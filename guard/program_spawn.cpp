// SpawnProgram: pipes, file actions and attributes for posix_spawn.
#include "program_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "guard_files.h"

// Starts one program with posix_spawn and hands back its pid and the read ends of its two output
// pipes. SpawnProgram makes the pipes and the standard input, builds the environment, then fills a
// Spawner and lets it start the program. The descriptors opened on the way are gathered in one
// Fds, which closes them on return and on a throw alike, except those released with Keep. They are
// opened close-on-exec, so the program gets only the copies placed at 0, 1 and 2.
extern char** environ;

namespace {

// Closes its descriptors on every way out.
struct Fds {
  std::vector<int> fds;
  ~Fds() {
    for (int fd : fds) close(fd);
  }
  int Add(int fd) {
    fds.push_back(fd);
    return fd;
  }
  // Passes the descriptor to the caller, who must close it from now on.
  void Keep(int fd) { std::erase(fds, fd); }
};

// Takes the error as a number because posix_spawn returns its error instead of setting errno.
[[noreturn]] void Throw(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

void Pipe(Fds& fds, int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) Throw(errno, "pipe");
  fds.Add(ends[0]);
  fds.Add(ends[1]);
}

// The caller's environment with the three variables of the run put in.
std::vector<std::string> Environment(const ProgramRun& run) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    // Inherited values are left out, so each of the three names appears once, with this run's
    // value. The "=" in the prefixes spares longer names such as KX_REPORT_X.
    std::string_view text = *entry;
    if (text.starts_with("KX_DRIVE_C=") || text.starts_with("KX_REPORT=") ||
        text.starts_with("KX_RESULT_CODES=")) {
      continue;
    }
    entries.emplace_back(text);
  }
  entries.push_back("KX_DRIVE_C=" + run.drive);
  entries.push_back("KX_REPORT=" + run.reportPath);
  entries.push_back("KX_RESULT_CODES=1");
  return entries;
}

// The keys are written before the program exists. The write end stays in fds and closes when
// SpawnProgram returns, so the program reads the keys and then the end of input.
int StandardInput(Fds& fds, const std::string& keys) {
  if (keys.empty()) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) Throw(errno, "/dev/null");
    return fds.Add(fd);
  }
  int ends[2];
  Pipe(fds, ends);
  // A few keys fit in the pipe at once.
  if (write(ends[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    Throw(errno, "pipe");
  }
  return ends[0];
}

// Owns the two posix_spawn objects, so they are destroyed even when Spawn throws. Standard and
// OwnGroupDefaultSignals must come before Spawn, which uses what they set.
class Spawner {
 public:
  Spawner() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~Spawner() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

  void Standard(int in, int out, int err, int folderFd) {
    posix_spawn_file_actions_adddup2(&actions_, in, 0);
    posix_spawn_file_actions_adddup2(&actions_, out, 1);
    posix_spawn_file_actions_adddup2(&actions_, err, 2);
    posix_spawn_file_actions_addfchdir_np(&actions_, folderFd);
  }

  // Blocked and ignored signals would be inherited through exec, so the mask is emptied and the
  // actions are reset. Group 0 means a new group numbered by the child's pid, which the task loop
  // signals as -pid. Without the flags these attributes would have no effect.
  void OwnGroupDefaultSignals() {
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(&attributes_,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }

  pid_t Spawn(const char* path, std::vector<std::string>& environment) {
    std::vector<char*> envp;
    // The pointers lead into the caller's strings, which must stay unchanged until posix_spawn
    // returns.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid;
    int error = posix_spawn(&pid, path, &actions_, &attributes_, argv, envp.data());
    if (error != 0) Throw(error, path);
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

Started SpawnProgram(const ProgramRun& run) {
  Fds fds;
  int out[2], err[2];
  Pipe(fds, out);
  Pipe(fds, err);
  int in = StandardInput(fds, run.keys);
  std::vector<std::string> environment = Environment(run);
  Spawner spawner;
  spawner.Standard(in, out[1], err[1], run.folderFd);
  spawner.OwnGroupDefaultSignals();
  // Relative to the guard folder, because the change of folder is a file action and runs before
  // exec.
  std::string path = std::string("./") + kProgramFile;
  pid_t pid = spawner.Spawn(path.c_str(), environment);
  // Drain reads until EAGAIN and would hang on a blocking pipe. The program's write ends are not
  // affected.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  // Released only after the last step that can throw; the child's ends still close here, without
  // which the pipes would never reach their end.
  fds.Keep(out[0]);
  fds.Keep(err[0]);
  return Started{pid, out[0], err[0]};
}
