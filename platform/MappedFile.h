#pragma once
// The primitives under the download's file writer: a file opened for mapping, a read-write
// mapping of the whole file, and short-lived views of it. Paths are UTF-8. Nothing here
// throws; failures come back as 0, nullptr or false.

#include <cstdint>
#include <string>

// The memory page size, and the alignment that the file offset of every view must have
// (64 KiB on Windows, the page size elsewhere).
struct TMemoryGranularity {
    std::int64_t PageSize = 0;
    std::int64_t Allocation = 0;
};
TMemoryGranularity GetMemoryGranularity();

// An open file; 0 stands for none and is never a valid handle.
using TFileHandle = std::intptr_t;

// Opens an existing file for reading and writing. Others may read and write it meanwhile;
// on Windows nobody can delete or move it while it is open. 0 on failure.
TFileHandle OpenFileForMapping(const std::string& Path);
// The file's size in bytes; -1 when it cannot be read.
std::int64_t FileHandleSize(TFileHandle File);
void CloseFileHandle(TFileHandle File);

// A read-write mapping of a whole open file at the size the file has when it is made. It
// never grows the file, and no view can reach past that size. An empty file cannot be
// mapped.
struct TFileMapping;
TFileMapping* MapWholeFile(TFileHandle File);
void CloseMapping(TFileMapping* Mapping);

// Maps Length bytes of the file from Offset, which must be a multiple of the allocation
// granularity. nullptr when the view would end past the mapping or cannot be mapped (no
// address space left). Release every view with UnmapFileView and the same length.
void* MapFileView(TFileMapping* Mapping, std::int64_t Offset, std::uint32_t Length);
// The written bytes reach the file through the system's cache; nothing is flushed.
void UnmapFileView(void* View, std::uint32_t Length);

// Creates the file, or truncates an existing one, and gives it Size bytes of real disk
// space, so that a full disk fails here rather than later while a view is written. The
// content of those bytes is whatever the file system gives. False on any failure; a file
// that was created stays, empty.
bool CreateFileOfSize(const std::string& Path, std::int64_t Size);
