// The file layer: files known by channel numbers 1-255, with the exact DOS semantics the data
// file and the byte loops rely on (end of binary file only on an empty read, Ctrl-Z ends a
// text file, pending characters handed over before FileLength, SetFilePosition and close,
// nothing appended at close). Positions given to SetFilePosition count from 1.
// Bare names are files of the current directory; "C:\..." names are on drive C:.
// Every failure raises its failure code (see failure.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void OpenForInput(std::string_view path, int channel);
void OpenForBinaryRead(std::string_view path, int channel);
void OpenForOutput(std::string_view path, int channel);
// OpenForBinaryRead of a protected object, which is never created: a missing file raises 53.
// A file of the program's own directory (ownFile) opens only as a regular file, never
// through a symbolic link; anything else there raises 53 as well.
void OpenObjectForBinaryRead(std::string_view path, int channel, bool ownFile);
inline constexpr int kLongestRead = 32767;  // a text holds at most this many characters
std::string ReadChars(int channel, int count);
// ReadChars without the copy: a view of the characters in the channel's own buffer, valid
// until the next operation on that channel (or its closing). As it is no text, it may hold up
// to 64 K characters (ReadChars: 32767).
std::string_view ReadCharsInPlace(int channel, int count);
// The next characters of a text channel, to be looked at: nothing is read. The view holds
// what the buffer holds once it has at least `wanted` of them (at most 64 K) or the rest of the
// file; it may hold a Ctrl-Z, and it lasts until the next operation on the channel.
std::string_view PeekChars(int channel, size_t wanted);
// Reads the first count characters of the view PeekChars has just given, which the caller has
// seen to hold no Ctrl-Z: the channel is then where ReadChars(channel, count) leaves it.
void ReadPeekedChars(int channel, size_t count);
bool AtEnd(int channel);
int32_t FileLength(int channel);
void SetFilePosition(int channel, int32_t position);
// Room on the disk for a file being written, this many characters in all, asked of the host
// ahead of the writing (once the file has been emptied). Nothing that can be seen changes: the
// file's length is what has been written, and where the host gives no room every write goes on
// as before, a full disk failing at its very character.
void ReserveFileRoom(int channel, int64_t characters);
void WriteFileText(int channel, std::string_view text);
void WriteFileLine(int channel, std::string_view text);
void CloseFile(int channel);
void CloseAllFiles();
void DeleteFiles(std::string_view pattern);

// Closes every channel without raising and forgets the drive C: chosen from KX_DRIVE_C, so
// that the next run (or an in-process test run) starts afresh.
void ResetFileLayer();
