/*
 * Streams whole 16-byte blocks to memory, with ordinary copies at both ends; other processors than
 * x86-64 get a plain copy and an empty fence.
 */
#include "data/copy_past_caches.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

void CopyPastCaches(std::string_view from, char* to) {
#if defined(__x86_64__)
  // The streaming store needs an aligned address: 5 past a boundary, 11 bytes go first; on one,
  // the outer remainder turns 16 into 0.
  const size_t toBoundary = (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16;
  const size_t head = std::min(from.size(), toBoundary);
  std::copy_n(from.data(), head, to);
  size_t at = head;
  for (; at + 16 <= from.size(); at += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from.data() + at)));
  }
  std::copy_n(from.data() + at, from.size() - at, to + at);
#else
  std::copy_n(from.data(), from.size(), to);
#endif
}

void FenceCopiesPastCaches() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}
