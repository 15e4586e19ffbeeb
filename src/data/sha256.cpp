// SHA-256 (FIPS 180-4): 64-byte blocks, big-endian words, the message padded with 80h,
// zeros and its length in bits as a 64-bit big-endian number. The blocks are compressed by
// the processor's SHA extensions where it has them, by portable code otherwise.
#include "data/sha256.h"

#include <algorithm>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Computes SHA-256 digests, and a pair digest that hashes alternate blocks in two lanes and then
// hashes the two results. A Begin function sets up a state owned by the caller, the Add functions
// pass pieces through AddByUnits to the compressor chosen for the path, and an End function pads
// and writes out the digest. Ending feeds the padding into the state itself, so a new message
// needs a new Begin. The one thing shared between digests is the remembered answer about the
// processor.
constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2,
};

constexpr std::array<uint32_t, 8> kInitialHash = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// The count must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined
// for a 32-bit value.
[[gnu::always_inline]] constexpr uint32_t RotateRight(uint32_t value, int count) {
  return (value >> count) | (value << (32 - count));
}

// Each byte is widened to unsigned before its shift, as a plain byte would become a signed int and
// could overflow at 24. Bytes 61 62 63 80 (hex) give 0x61626380.
[[gnu::always_inline]] inline uint32_t BigEndianWord(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

// Plain arrays in the loop: it runs for every 64 bytes of the program file, in debug builds too.
void CompressBlockPortably(uint32_t* hash, const unsigned char* block) {
  const uint32_t* roundConstants = kRoundConstants.data();
  uint32_t schedule[64];
  for (int i = 0; i < 16; ++i) schedule[i] = BigEndianWord(block + 4 * i);
  // Every new word needs four earlier ones, so the order must ascend: word 16 is made from words
  // 0, 1, 9 and 14.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = RotateRight(schedule[i - 15], 7) ^ RotateRight(schedule[i - 15], 18) ^
                        (schedule[i - 15] >> 3);
    const uint32_t s1 = RotateRight(schedule[i - 2], 17) ^ RotateRight(schedule[i - 2], 19) ^
                        (schedule[i - 2] >> 10);
    schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
  }
  // The rounds work on copies because the old hash is still needed for the additions at the end.
  uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
  uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    // Bit by bit, e selects: a 1 takes the bit of f, a 0 the bit of g.
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choice + roundConstants[i] + schedule[i];
    const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    // The letters move from the last to the first, so that each is read before it is overwritten;
    // e must take d + t1 before d receives c.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
  hash[5] += f;
  hash[6] += g;
  hash[7] += h;
}

void CompressBlocksPortably(uint32_t* hash, const unsigned char* blocks, size_t count) {
  for (size_t i = 0; i < count; ++i) CompressBlockPortably(hash, blocks + 64 * i);
}

// Pair n starts at byte 128 * n; its first 64 bytes go to the first hash, the other 64 to the
// second.
void CompressPairsPortably(uint32_t* first, uint32_t* second, const unsigned char* pairs,
                           size_t count) {
  for (size_t i = 0; i < count; ++i) {
    CompressBlockPortably(first, pairs + 128 * i);
    CompressBlockPortably(second, pairs + 128 * i + 64);
  }
}

#if defined(__x86_64__)

// The SHA extensions keep the eight hash words as two vectors, ABEF and CDGH, and take four
// rounds per group: two instructions of two rounds each, fed the message words plus the round
// constants. The message schedule of the next groups is built alongside, four words at a time.
// kLanes independent digests go round by round side by side, lane k taking the block at
// blocks + stride * n + 64 * k: one digest waits on each instruction it issues, two keep the
// processor's SHA unit busy.
template <int kLanes>
[[gnu::target("sha,sse4.1")]] void CompressLanesWithShaExtensions(uint32_t* const* hashes,
                                                                  const unsigned char* blocks,
                                                                  size_t count, size_t stride) {
  // Reverses the bytes within each 32-bit word, since the message is big-endian and the processor
  // little-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i abef[kLanes];
  __m128i cdgh[kLanes];
  for (int lane = 0; lane < kLanes; ++lane) {
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hashes[lane]));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hashes[lane] + 4));
    // Vector names read from the highest word to the lowest. B1h swaps neighbours (dcba to cdab)
    // and 1Bh reverses all four (hgfe to efgh); the align then joins ab with ef, and the blend
    // joins cd with gh.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    abef[lane] = _mm_alignr_epi8(cdab, efgh, 8);
    cdgh[lane] = _mm_blend_epi16(efgh, cdab, 0xF0);
  }
  for (size_t block = 0; block < count; ++block) {
    __m128i abefBefore[kLanes];
    __m128i cdghBefore[kLanes];
    // A ring of the latest sixteen message words, four to a vector; group g uses slot g % 4, so
    // group 4 reuses the slot of group 0.
    __m128i words[kLanes][4];
    for (int lane = 0; lane < kLanes; ++lane) {
      abefBefore[lane] = abef[lane];
      cdghBefore[lane] = cdgh[lane];
    }
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
#pragma GCC unroll 2
      for (int lane = 0; lane < kLanes; ++lane) {
        // With two lanes and stride 128, lane 1 of unit 2 starts at 128 * 2 + 64 = 320.
        const unsigned char* bytes = blocks + stride * block + 64 * lane;
        __m128i& current = words[lane][group % 4];
        if (group < 4) {
          current = _mm_shuffle_epi8(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * group)), byteSwap);
        }
        __m128i message = _mm_add_epi32(
            current,
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
        // Two rounds give the new ABEF, while the old ABEF becomes the new CDGH. The result
        // therefore goes into cdgh, and the second call, with the roles exchanged, puts both names
        // right again.
        cdgh[lane] = _mm_sha256rnds2_epu32(cdgh[lane], abef[lane], message);
        // Finishes the words of the next group, from 4 to 15. At group 3 the align yields words 9
        // to 12, the ones seven places before words 16 to 19; the slot must already have had its
        // msg1 step, done at group 1.
        if (group >= 3 && group <= 14) {
          __m128i& following = words[lane][(group + 1) % 4];
          const __m128i previous = words[lane][(group + 3) % 4];
          following = _mm_add_epi32(following, _mm_alignr_epi8(current, previous, 4));
          following = _mm_sha256msg2_epu32(following, current);
        }
        // The round instruction reads only the two low words, so the upper two are moved down for
        // rounds three and four.
        message = _mm_shuffle_epi32(message, 0x0E);
        abef[lane] = _mm_sha256rnds2_epu32(abef[lane], cdgh[lane], message);
        // Begins the words needed three groups later, so it stops at 12, which serves group 15. It
        // must follow the align above, which reads this same slot before msg1 changes it.
        if (group >= 1 && group <= 12) {
          __m128i& previous = words[lane][(group + 3) % 4];
          previous = _mm_sha256msg1_epu32(previous, current);
        }
      }
    }
    for (int lane = 0; lane < kLanes; ++lane) {
      abef[lane] = _mm_add_epi32(abef[lane], abefBefore[lane]);
      cdgh[lane] = _mm_add_epi32(cdgh[lane], cdghBefore[lane]);
    }
  }
  for (int lane = 0; lane < kLanes; ++lane) {
    // Undoes the rearrangement made on loading: feba and dchg are recombined into dcba and hgfe,
    // the order in which the portable code keeps the hash.
    const __m128i feba = _mm_shuffle_epi32(abef[lane], 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh[lane], 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hashes[lane]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hashes[lane] + 4), _mm_alignr_epi8(dchg, feba, 8));
  }
}

void CompressBlocksWithShaExtensions(uint32_t* hash, const unsigned char* blocks, size_t count) {
  CompressLanesWithShaExtensions<1>(&hash, blocks, count, 64);
}

void CompressPairsWithShaExtensions(uint32_t* first, uint32_t* second,
                                    const unsigned char* pairs, size_t count) {
  // Pairs lie 128 bytes apart, and each lane takes its own half of every pair.
  uint32_t* const hashes[2] = {first, second};
  CompressLanesWithShaExtensions<2>(hashes, pairs, count, 128);
}

// Asked of the processor itself (CPUID leaf 7: SHA; leaf 1: SSE4.1), which every compiler of
// the program understands; the registers they use are always saved by the system.
bool AskProcessorForShaExtensions() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSE4_1) == 0) return false;
  // This overwrites the registers, so the SSE4.1 bit has to be tested before it. A return of 0
  // means that the processor lacks the leaf.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_SHA) != 0;
}

bool HasShaExtensions() {
  // The processor is asked on the first call only; later calls reuse the answer.
  static const bool kHas = AskProcessorForShaExtensions();
  return kHas;
}

#else

// Keeps the name defined on other processors, so the choice of path compiles unchanged there.
void CompressBlocksWithShaExtensions(uint32_t* hash, const unsigned char* blocks, size_t count) {
  CompressBlocksPortably(hash, blocks, count);
}

void CompressPairsWithShaExtensions(uint32_t* first, uint32_t* second,
                                    const unsigned char* pairs, size_t count) {
  CompressPairsPortably(first, second, pairs, count);
}

bool HasShaExtensions() { return false; }

#endif

// ShaExtensions is taken at its word without asking the processor; callers naming it must consult
// Sha256PathAvailable first.
bool UsesShaExtensions(Sha256Path path) {
  return path == Sha256Path::ShaExtensions || (path == Sha256Path::Best && HasShaExtensions());
}

// Feeds bytes to compress a unit (a block, or a pair of blocks) at a time: whole units are
// compressed where they lie; only a unit's beginning or end that the piece does not hold
// whole waits in the buffer.
template <size_t kUnit, typename Compress>
void AddByUnits(std::array<unsigned char, kUnit>& buffer, size_t& used, std::string_view bytes,
                Compress compress) {
  const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  // Completes a waiting unit first, to keep the bytes in order. With 60 of 64 waiting and 10
  // arriving, 4 are taken, the block is compressed, and 6 remain for the code below.
  if (used > 0) {
    const size_t taken = std::min(left, kUnit - used);
    std::copy_n(next, taken, buffer.begin() + static_cast<std::ptrdiff_t>(used));
    used += taken;
    next += taken;
    left -= taken;
    // The piece is used up here; going on would set used to 0 and lose the waiting bytes.
    if (used < kUnit) return;
    compress(buffer.data(), 1);
    used = 0;
  }
  const size_t wholeUnits = left / kUnit;
  if (wholeUnits > 0) compress(next, wholeUnits);
  next += wholeUnits * kUnit;
  left -= wholeUnits * kUnit;
  // Fewer than kUnit bytes remain and the buffer is empty by now, so they fit at its start.
  std::copy_n(next, left, buffer.begin());
  used = left;
}

}  // namespace

bool Sha256PathAvailable(Sha256Path path) {
  return path != Sha256Path::ShaExtensions || HasShaExtensions();
}

Sha256State Sha256Begin() { return Sha256State{kInitialHash, {}, 0, 0}; }

void Sha256Add(Sha256State& state, std::string_view bytes, Sha256Path path) {
  const auto compress = UsesShaExtensions(path) ? CompressBlocksWithShaExtensions
                                                : CompressBlocksPortably;
  // Counts bytes still waiting in the buffer too, because the padding must state the length of the
  // whole message.
  state.totalBytes += bytes.size();
  AddByUnits(state.block, state.blockUsed, bytes, [&](const unsigned char* blocks, size_t count) {
    compress(state.hash.data(), blocks, count);
  });
}

void Sha256Add(Sha256State& state, std::string_view bytes) {
  Sha256Add(state, bytes, Sha256Path::Best);
}

Sha256Digest Sha256End(Sha256State& state, Sha256Path path) {
  // Taken before the padding is added, since Sha256Add would count the padding as message.
  const uint64_t totalBits = state.totalBytes * 8;
  unsigned char padding[72] = {0x80};
  // Fills up to byte 56 of a block, leaving 8 for the length. With 3 bytes waiting it is 53, and 3
  // + 53 + 8 = 64. With 56 waiting there is no room, so it is 64 and runs into a second block: 72
  // bytes, the most the array must hold.
  const size_t padLength = (state.blockUsed < 56 ? 56 : 120) - state.blockUsed;
  for (int i = 0; i < 8; ++i) {
    padding[padLength + i] = static_cast<unsigned char>(totalBits >> (56 - 8 * i));
  }
  Sha256Add(state, std::string_view(reinterpret_cast<const char*>(padding), padLength + 8), path);
  Sha256Digest digest;
  for (int i = 0; i < 32; ++i) {
    // Byte i comes from word i / 4, highest byte first: byte 5 is word 1 shifted right by 16.
    digest[i] = static_cast<unsigned char>(state.hash[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

Sha256Digest Sha256End(Sha256State& state) { return Sha256End(state, Sha256Path::Best); }

Sha256Digest Sha256Of(std::string_view bytes, Sha256Path path) {
  Sha256State state = Sha256Begin();
  Sha256Add(state, bytes, path);
  return Sha256End(state, path);
}

Sha256Digest Sha256Of(std::string_view bytes) { return Sha256Of(bytes, Sha256Path::Best); }

Sha256PairState Sha256PairBegin() { return Sha256PairState{{Sha256Begin(), Sha256Begin()}, {}, 0}; }

// The lanes' states hold no partial block until Sha256PairEnd.
void Sha256PairAdd(Sha256PairState& state, std::string_view bytes, Sha256Path path) {
  const auto compress = UsesShaExtensions(path) ? CompressPairsWithShaExtensions
                                                : CompressPairsPortably;
  AddByUnits(state.pair, state.pairUsed, bytes, [&](const unsigned char* pairs, size_t count) {
    compress(state.lanes[0].hash.data(), state.lanes[1].hash.data(), pairs, count);
    // Whole pairs bypass Sha256Add, so each lane's length is kept here; Sha256End pads by it.
    for (Sha256State& lane : state.lanes) lane.totalBytes += 64 * count;
  });
}

void Sha256PairAdd(Sha256PairState& state, std::string_view bytes) {
  Sha256PairAdd(state, bytes, Sha256Path::Best);
}

Sha256Digest Sha256PairEnd(Sha256PairState& state, Sha256Path path) {
  const std::string_view rest(reinterpret_cast<const char*>(state.pair.data()), state.pairUsed);
  // From 0 to 127 bytes remain, the first 64 for lane 0 and any others for lane 1. A message of
  // 200 bytes leaves 72, split 64 and 8, for lane totals of 128 and 72.
  Sha256Add(state.lanes[0], rest.substr(0, std::min<size_t>(rest.size(), 64)), path);
  if (rest.size() > 64) Sha256Add(state.lanes[1], rest.substr(64), path);
  Sha256State root = Sha256Begin();
  // The order of the lanes matters: the root hashes 64 bytes, lane 0's digest before lane 1's.
  for (Sha256State& lane : state.lanes) {
    const Sha256Digest digest = Sha256End(lane, path);
    Sha256Add(root, std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()),
              path);
  }
  return Sha256End(root, path);
}

Sha256Digest Sha256PairEnd(Sha256PairState& state) {
  return Sha256PairEnd(state, Sha256Path::Best);
}

Sha256Digest Sha256PairOf(std::string_view bytes, Sha256Path path) {
  Sha256PairState state = Sha256PairBegin();
  Sha256PairAdd(state, bytes, path);
  return Sha256PairEnd(state, path);
}

Sha256Digest Sha256PairOf(std::string_view bytes) { return Sha256PairOf(bytes, Sha256Path::Best); }
