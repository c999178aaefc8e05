#pragma once
// A file written from start to end: for data whose size is not known beforehand, and for
// small files written whole. On failure the system's reason is left for LastFileErrorText
// (platform/Files.h).

#include <cstddef>
#include <cstdint>
#include <string>

class TSequentialFile {
public:
    TSequentialFile() = default;
    ~TSequentialFile();
    TSequentialFile(const TSequentialFile&) = delete;
    TSequentialFile& operator=(const TSequentialFile&) = delete;

    // Creates Path new, never through a link: a regular file already there is replaced,
    // anything else (a link, a folder) makes it fail.
    bool Create(const std::string& Path);
    // Appends all of Data; false when the file cannot take it (a full disk).
    bool Write(const void* Data, std::size_t Size);
    // Makes what was written reach the disk.
    bool Flush();
    // True when Path (not followed if it is a link) still names the file being written
    // and the file holds all that was written: nobody replaced or shortened it.
    bool StillAt(const std::string& Path) const;
    // Closes the file; false when its last bytes could not be written.
    bool Close();

private:
    std::intptr_t FHandle = -1;
    std::int64_t FWritten = 0;
};
