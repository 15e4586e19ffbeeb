// The integrity data file KX-DAT.DAT: its writing in the fixed order (seven spaces and "O",
// one record per object, the notice, the length text written last), and its reading rules
// (the length header, the records read against the objects, the skip to a record), and the
// notice (notice.h) that carries the digest of every object recorded.
// All work on the data file channel (channels_used.h) through the file layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "data/notice.h"

inline constexpr std::string_view kDataFileName = "KX-DAT.DAT";

// Writing. Each object's digest is taken over exactly the bytes whose codes are written.
void BeginDataFile(int64_t leastLength = 0);  // OpenForOutput, seven spaces, "O"; room for
                                              // the least length it will have asked ahead
void BeginRecord();                          // each record's start (the object's digest begins)
void WriteRecordCode(unsigned char byte);    // the ByteCode of one object byte
void WriteRecordCodes(std::string_view bytes);  // the codes of bytes one after another, in
                                                // one write: as WriteRecordCode for each
void EndRecord(std::string_view objectName);  // the RecordSeparator "Z"; the object's digest
                                              // binds the name it was read under
void FinishDataFile();                       // digest notice, length text at position 1, close

// Reading (the data file open for input on its channel).
std::optional<NoticeDigests> ReadNoticeDigests();  // the notice's digests, if it carries them;
                                                   // then back at the first character
bool LengthHeaderValid();    // reads up to 10 characters; true when the text before the space
                             // equals the hexadecimal FileLength exactly
void SkipPastHeaderEnd();    // reads up to and including the first "O"
void SkipRecords(int count); // SetFilePosition 1, then reads until count "Z" have been read:
                             // as if a character at a time, a buffer at a time

// The longest data file the reading accepts: its length text must leave a space before the
// "O", so it has at most six hexadecimal digits.
inline constexpr int64_t kLongestDataFile = 0xFFFFFF;
inline constexpr int kRecordedObjects = 4;  // one record for each, in list order
// The length of a data file whose records hold this many code characters in all.
int64_t DataFileLength(int64_t codeCharacters);
