// RunCommand: the interpreter named by COMSPEC, a host program started directly (no shell)
// with the arguments "/C" and the command line, or the built-in interpreter when COMSPEC is
// unset or empty. The screen is brought up to date first; the command's exit status is not read.
#include "shell/command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "base/failure.h"
#include "shell/dos_shell.h"

extern char** environ;

namespace {

constexpr size_t kMaxCommandLength = 124;  // what fits in a program's command tail

// The interpreter starts with every signal at its default and none blocked, whatever this
// program ignores or blocks for itself (it ignores SIGXFSZ to see a full disk as a failed write).
int SpawnInterpreter(pid_t& child, std::string& program, char* const arguments[]) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  return error;
}

void RunInterpreter(const char* interpreter, std::string_view text) {
  std::string program(interpreter);
  std::string tail(text);
  std::string switchC = "/C";
  char* arguments[] = {program.data(), switchC.data(), tail.data(), nullptr};
  pid_t child = 0;
  int error = SpawnInterpreter(child, program, arguments);
  if (error == ENOMEM) RaiseFailure(DosError::OutOfMemory, "RunCommand");
  if (error != 0) RaiseFailure(DosError::InvalidFunction, "RunCommand");
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void RunCommand(std::string_view text) {
  if (text.size() > kMaxCommandLength) RaiseFailure(DosError::InvalidFunction, "RunCommand");
  FlushConsole();
  const char* interpreter = std::getenv("COMSPEC");
  if (interpreter != nullptr && *interpreter != '\0') return RunInterpreter(interpreter, text);
  RunBuiltInCommand(text);
}
