// Copies of bytes that another processor reads next (the digest thread's slots): written past
// this processor's caches with streaming stores, so that the copy neither takes each line of
// the destination back from the reader's caches before writing it nor fills its own with them.
#pragma once

#include <string_view>

// Every byte of from to `to`; to may lie anywhere (the bytes before its first 16-byte boundary
// and after its last go by ordinary stores).
void CopyPastCaches(std::string_view from, char* to);

// Every copy made past the caches so far is in memory before any store that follows: the
// fence before what was copied is handed to another processor.
void FenceCopiesPastCaches();
