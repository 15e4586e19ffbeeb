// How many processors this test process may run on: the digest thread is started only where
// there are two or more.
#pragma once

#include <sched.h>

namespace kxsupport {

inline int ProcessorsAllowed() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return CPU_COUNT(&allowed);
}

}  // namespace kxsupport
