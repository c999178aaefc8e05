#pragma once
// Where the bytes of a run go. A file of known size is created at its size and written at
// offsets as the ranges bring them (TRangedFile); a file of unknown size grows as its one
// answer brings it (TGrowingFile). The job writes, checks and closes either through this
// interface, and asks it whether a failed run leaves the file for a resume.

#include <cstdint>
#include <string>

class TRunWriter {
public:
    virtual ~TRunWriter() = default;

    // Opens the file of the run for writing (the file of known size must have been created
    // at its size before); false, with ErrorText, when it cannot.
    virtual bool Open() = 0;
    // Writes Count bytes of the file at Offset; false, with ErrorText, when it cannot.
    virtual bool Write(std::int64_t Offset, const void* Buffer, std::uint32_t Count) = 0;
    // Makes every byte written so far reach the disk, so that a state may claim them.
    virtual bool Flush() = 0;
    // Whether the file at its name is still the one written, whole; false, with ErrorText,
    // when another program has cut it short or put another file there.
    virtual bool StillInPlace() = 0;
    // Closes the file at the end of a run in which every byte arrived (Complete) or not.
    // False, with ErrorText, when bytes written cannot be trusted to be on the disk. A file
    // that was never opened, or is closed, has nothing to check or close.
    virtual bool Close(bool Complete) = 0;
    // A run that failed leaves the file for the next one to resume (a state is kept for it);
    // otherwise Discard removes it.
    virtual bool Resumable() const = 0;
    virtual void Discard() = 0;
    // Why the first failed call failed.
    virtual const std::string& ErrorText() const = 0;
};
