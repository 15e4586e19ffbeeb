// Little-endian fields of on-disk structures, read byte by byte whatever the host's order.
#pragma once

#include <cstdint>

inline uint32_t Le16(const unsigned char* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

inline uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
