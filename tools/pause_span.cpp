// Loaded into the program (LD_PRELOAD) by bench/run.sh for its timed installations: it notes
// when the program first sleeps and when its last sleep ends, and as the program ends writes
// the seconds between the two to the file that KX_PAUSE_SPAN names. In transcript mode with
// its keys in a file, the program sleeps only in the installation's three-second pause, so an
// installation's time less this span is that of its recording and verification alone, however
// far the pause's clock steps and sleep steps carried it past three seconds. A process that
// never sleeps writes nothing.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Sleep = int (*)(const timespec*, timespec*);

double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double g_firstSleep = 0;
double g_lastWaking = 0;

struct SpanReport {
  ~SpanReport() {
    const char* path = std::getenv("KX_PAUSE_SPAN");
    if (path == nullptr || g_firstSleep == 0) return;
    if (FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%.6f\n", g_lastWaking - g_firstSleep);
      std::fclose(file);
    }
  }
};

SpanReport g_report;

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
  static const auto real = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "nanosleep"));
  const double start = Seconds();
  if (g_firstSleep == 0) g_firstSleep = start;
  const int result = real(request, remaining);
  g_lastWaking = Seconds();
  return result;
}
