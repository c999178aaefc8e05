#pragma once
// A file written from start to end: for data whose size is not known beforehand, and for
// small files written whole.

#include <cstddef>
#include <cstdint>
#include <string>

class TSequentialFile {
public:
    TSequentialFile() = default;
    ~TSequentialFile();
    TSequentialFile(const TSequentialFile&) = delete;
    TSequentialFile& operator=(const TSequentialFile&) = delete;

    // Creates Path, or empties it when it exists.
    bool Create(const std::string& Path);
    // Appends all of Data; false when the file cannot take it (a full disk).
    bool Write(const void* Data, std::size_t Size);
    // Closes the file; false when its last bytes could not be written.
    bool Close();

private:
    std::intptr_t FHandle = -1;
};
