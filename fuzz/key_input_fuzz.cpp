// Fuzz target: bytes as a terminal might send them, in chunks, with the Escape wait running
// out at arbitrary points. Every decoded key must be one character, or the two-character
// text of a key without a character (0, then a scan code); nothing may be lost or crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/key_decoder.h"

static void CheckKey(const std::string& key) {
  if (key.size() == 1) return;
  if (key.size() == 2 && key[0] == '\0') return;
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder decoder;
  size_t i = 0;
  while (i < size) {
    // The first byte of each step says how many bytes follow and whether the wait ends.
    uint8_t control = data[i++];
    size_t chunk = control & 0x0F;
    if (chunk > size - i) chunk = size - i;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + i), chunk));
    i += chunk;
    if (control & 0x80) decoder.EndOfWait();
    while (decoder.HasKey()) CheckKey(decoder.TakeKey());
  }
  decoder.EndOfWait();
  while (decoder.HasKey()) CheckKey(decoder.TakeKey());
  if (decoder.AwaitingRest()) std::abort();  // the end of the wait settles every Escape
  return 0;
}
