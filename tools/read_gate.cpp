// Loaded into the program (LD_PRELOAD) by the tests that act while a run reads an object: it
// holds the program at the first read of one file that takes in a chosen byte, until the test
// lets it go on, so that a key or a signal lands exactly there however busy the machine is.
//   KX_GATE_FILE     the file watched (a drive image, or a file of a directory drive)
//   KX_GATE_OFFSETS  byte offsets in that file, in increasing order, separated by commas
//   KX_GATE_ARRIVED  a FIFO: the line "held OFFSET" is written to it at each hold, and the
//                    line "signal" for each signal handler that ran during a hold
//   KX_GATE_GO_ON    a FIFO: each hold ends when one byte can be read from it (or at its end)
// The file is known by its device and inode, so every name and descriptor of it counts. The
// gate opens its FIFOs at its first hold, on descriptors far above the program's own, closed
// on exec. Without KX_GATE_FILE, or past its last offset, every read goes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kLowestGateDescriptor = 900;

struct Gate {
  bool active = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<off_t> offsets;
  size_t next = 0;  // the offset of the next hold
  int arrived = -1;
  int goOn = -1;
};

std::vector<off_t> ParseOffsets(const char* text) {
  std::vector<off_t> offsets;
  while (*text != '\0') {
    char* end = nullptr;
    const long long offset = std::strtoll(text, &end, 10);
    if (end == text) break;
    offsets.push_back(static_cast<off_t>(offset));
    text = *end == ',' ? end + 1 : end;
  }
  return offsets;
}

Gate MakeGate() {
  Gate gate;
  const char* file = std::getenv("KX_GATE_FILE");
  const char* offsets = std::getenv("KX_GATE_OFFSETS");
  if (file == nullptr || offsets == nullptr) return gate;
  struct stat info {};
  if (stat(file, &info) != 0) return gate;
  gate.device = info.st_dev;
  gate.inode = info.st_ino;
  gate.offsets = ParseOffsets(offsets);
  gate.active = !gate.offsets.empty();
  return gate;
}

Gate& TheGate() {
  static Gate gate = MakeGate();
  return gate;
}

// A FIFO of the test opened on a descriptor far above the program's.
int OpenHigh(const char* variable, int flags) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return -1;
  const int low = open(path, flags | O_CLOEXEC);
  if (low < 0) return -1;
  const int high = fcntl(low, F_DUPFD_CLOEXEC, kLowestGateDescriptor);
  close(low);
  return high;
}

void WriteAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= static_cast<size_t>(written);
  }
}

// Waits for one byte, or the FIFO's end. Signals are blocked from before the "held" line
// until the wait, which lets them in (ppoll, never restarted after a handler ran): so every
// signal sent after the test read that line is taken within the wait, and reported.
void WaitForWord(Gate& gate, const sigset_t& programMask) {
  pollfd word{gate.goOn, POLLIN, 0};
  while (ppoll(&word, 1, nullptr, &programMask) < 0) {
    if (errno != EINTR) return;
    static const char kSignal[] = "signal\n";
    WriteAll(gate.arrived, kSignal, sizeof kSignal - 1);
  }
  char byte = 0;
  if ((word.revents & POLLIN) != 0) (void)!read(gate.goOn, &byte, 1);
}

// Tells the test where the program is, and waits for its word.
void Hold(Gate& gate, off_t offset) {
  if (gate.arrived < 0) gate.arrived = OpenHigh("KX_GATE_ARRIVED", O_WRONLY);
  if (gate.goOn < 0) gate.goOn = OpenHigh("KX_GATE_GO_ON", O_RDONLY);
  if (gate.arrived < 0 || gate.goOn < 0) return;
  sigset_t all;
  sigset_t programMask;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &programMask);
  char line[64];
  const int size = std::snprintf(line, sizeof line, "held %lld\n", static_cast<long long>(offset));
  WriteAll(gate.arrived, line, static_cast<size_t>(size));
  WaitForWord(gate, programMask);
  pthread_sigmask(SIG_SETMASK, &programMask, nullptr);
}

bool IsWatched(const Gate& gate, int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && info.st_dev == gate.device && info.st_ino == gate.inode;
}

bool Waiting(const Gate& gate) { return gate.active && gate.next < gate.offsets.size(); }

// Before a read of `count` bytes at `start` of the watched file: holds once for each offset
// that the read takes in.
void BeforeRead(off_t start, size_t count) {
  Gate& gate = TheGate();
  const off_t end = start + static_cast<off_t>(count);
  while (gate.next < gate.offsets.size() && gate.offsets[gate.next] >= start &&
         gate.offsets[gate.next] < end) {
    Hold(gate, gate.offsets[gate.next++]);
  }
}

// The same for a read at the descriptor's own position; errno is left as the program had it.
void BeforeReadHere(int fd, size_t count) {
  if (!Waiting(TheGate())) return;
  const int savedErrno = errno;
  if (IsWatched(TheGate(), fd)) BeforeRead(lseek(fd, 0, SEEK_CUR), count);
  errno = savedErrno;
}

void BeforeReadAt(int fd, off_t start, size_t count) {
  if (!Waiting(TheGate())) return;
  const int savedErrno = errno;
  if (IsWatched(TheGate(), fd)) BeforeRead(start, count);
  errno = savedErrno;
}

size_t TotalLength(const iovec* vectors, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += vectors[i].iov_len;
  return total;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  BeforeReadHere(fd, count);
  return real(fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  BeforeReadAt(fd, offset, count);
  return real(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  BeforeReadAt(fd, offset, count);
  return real(fd, buffer, count, offset);
}

extern "C" ssize_t readv(int fd, const iovec* vectors, int count) {
  static const auto real = Real<ssize_t (*)(int, const iovec*, int)>("readv");
  BeforeReadHere(fd, TotalLength(vectors, count));
  return real(fd, vectors, count);
}

extern "C" ssize_t preadv(int fd, const iovec* vectors, int count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const iovec*, int, off_t)>("preadv");
  BeforeReadAt(fd, offset, TotalLength(vectors, count));
  return real(fd, vectors, count, offset);
}

extern "C" ssize_t preadv64(int fd, const iovec* vectors, int count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const iovec*, int, off_t)>("preadv64");
  BeforeReadAt(fd, offset, TotalLength(vectors, count));
  return real(fd, vectors, count, offset);
}
