// Runs a program on a new 25 x 80 pseudo-terminal, as a terminal window would, and stands for
// the terminal at its other end: the bytes of standard input are typed as keys, and what the
// program shows is read and dropped. Exits with the program's exit code (125 when it could not
// be started, 128 + n when signal n ended it). bench/run.sh times the program to a terminal
// with it, so that the time is the program's and not a terminal emulator's. With --time FILE
// it writes to FILE the seconds from just before the program is started to its end (reaped),
// so that the relay's own start is not in the timing either, as a shell's is not when it
// times a program.
//   pty_relay [--time FILE] PROGRAM [ARGUMENT...]
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

std::string ReadAllInput() {
  std::string keys;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      keys.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return keys;
    }
  }
}

bool TypeKeys(int terminal, const std::string& keys) {
  size_t written = 0;
  while (written < keys.size()) {
    const ssize_t put = write(terminal, keys.data() + written, keys.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    written += static_cast<size_t>(put);
  }
  return true;
}

// Until the program's side is closed: read() then fails with EIO (or gives 0).
void DropOutput(int terminal) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 125;
}

double SecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool WriteSeconds(const char* path, double seconds) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  const bool written = std::fprintf(file, "%.6f\n", seconds) > 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const char* timeFile = nullptr;
  if (argc >= 3 && std::string(argv[1]) == "--time") {
    timeFile = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: pty_relay [--time FILE] PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  const std::string keys = ReadAllInput();
  const double start = SecondsNow();
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("pty_relay: forkpty");
    return 125;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::perror("pty_relay: exec");
    _exit(125);
  }
  if (!TypeKeys(terminal, keys)) std::perror("pty_relay: typing");
  DropOutput(terminal);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const double end = SecondsNow();
  close(terminal);
  if (timeFile != nullptr && !WriteSeconds(timeFile, end - start)) std::perror("pty_relay: time");
  return ExitCodeOf(status);
}
