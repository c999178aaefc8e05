#pragma once
// The primitives under the download's file writer: a file opened for writing at offsets,
// a writer over the whole file at its size, and what can be asked of it. Paths are UTF-8.
// Nothing here throws; failures come back as 0, nullptr or false, with the system's reason
// left for LastFileErrorText (platform/Files.h).

#include <cstdint>
#include <string>

// The alignment that the file offset of every view must have (64 KiB on Windows, the page
// size elsewhere).
struct TMemoryGranularity {
    std::int64_t Allocation = 0;
};
TMemoryGranularity GetMemoryGranularity();

// Where the view of one write lies: the aligned file offset it starts at, where the data
// begins inside it, and its length.
struct TWriteView {
    std::int64_t Base;
    std::int64_t Delta;
    std::int64_t Length;
};
inline TWriteView WriteViewFor(std::int64_t Offset, std::uint32_t Len, std::int64_t Granularity) {
    // An offset equal to the granularity still maps from 0; the view is then one unit
    // longer, which costs nothing but address space.
    const std::int64_t Base = Offset > Granularity ? (Offset / Granularity) * Granularity : 0;
    const std::int64_t Delta = Offset - Base;
    return TWriteView{Base, Delta, Delta + static_cast<std::int64_t>(Len)};
}

// An open file; 0 stands for none and is never a valid handle.
using TFileHandle = std::intptr_t;

// Opens an existing regular file for reading and writing, never through a link. Others may
// read and write it meanwhile; on Windows nobody can delete, move or shorten it while it is
// open. 0 on failure.
TFileHandle OpenFileForBlocks(const std::string& Path);
// The file's size in bytes; -1 when it cannot be read.
std::int64_t FileHandleSize(TFileHandle File);
void CloseFileHandle(TFileHandle File);
// True when Path (not followed if it is a link) names the very file that File is open on.
bool FileIsAt(TFileHandle File, const std::string& Path);

// A writer over a whole open file at the size the file has when it is made. It never grows
// the file, and no write can reach past that size. An empty file cannot have one.
struct TBlockWriter;
TBlockWriter* OpenBlockWriter(TFileHandle File);
void CloseBlockWriter(TBlockWriter* Writer);

// Writes Len bytes at Offset: on Windows through a short-lived view aligned to Granularity,
// elsewhere with positioned writes. False when the block would end past the file or the
// system refused it.
bool WriteFileBlock(TBlockWriter* Writer, std::int64_t Offset, const void* Buffer,
                    std::uint32_t Len, std::int64_t Granularity);
// Makes every byte written so far reach the disk; false when the system could not.
bool FlushFileBlocks(TBlockWriter* Writer);

// Creates the file new, never through a link (a regular file already at Path is replaced,
// anything else there makes it fail), and gives it Size bytes of real disk space, so that a
// full disk fails here rather than later in a write. The content of those bytes is whatever
// the file system gives. False on any failure; a file that was created stays, empty.
bool CreateFileOfSize(const std::string& Path, std::int64_t Size);
