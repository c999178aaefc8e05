#pragma once
// The resume state of a download: one "Part_n" section per range of the run, with the range
// and the bytes of it already in the temporary file, and a "Validators" section with the ETag
// and Last-Modified of the file those bytes came from (states without it still resume).
// Written whole into a new file that then replaces the old one, so a state file is always one
// run's complete picture. It also keeps when the state is due during a run: every
// SaveInterval, and when a range has ended, unless the file will be whole before the next
// regular save anyway.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "download/SavedRanges.h"

class TResumeState {
public:
    using TClock = std::chrono::steady_clock;

    // The state file's name (the temporary file's name and the state's suffix).
    void SetFileName(const std::string& FileName) { FFileName = FileName; }
    const std::string& FileName() const { return FFileName; }
    // The name the state is written under before it replaces the old one.
    std::string NewFileName() const;

    // The ranges of the state kept for the temporary file TempFileName of a file of FileSize
    // bytes with those validators; false when there is none, or it belongs to another version
    // of the file or to another temporary file.
    bool Load(const std::string& TempFileName, std::int64_t FileSize, const std::string& ETag,
              const std::string& LastModified, std::vector<TSavedRange>& Ranges) const;
    // Writes the state, which must claim only bytes that are on the disk; false, with the
    // system's reason in ErrorText, when it cannot (no state is left then).
    bool Save(const std::vector<TSavedRange>& Ranges, const std::string& ETag,
              const std::string& LastModified, std::string& ErrorText) const;

    // A run begins with Rcvd bytes already there.
    void RunBegins(TClock::time_point Now, std::int64_t Rcvd);
    // A range has ended, or the ranges have changed: the state is due.
    void Changed() { FDue = true; }
    // Once a tick of TickMs: whether the state is saved now, with Rcvd of FileSize bytes there.
    bool SaveNow(TClock::time_point Now, std::int64_t Rcvd, std::int64_t FileSize,
                 std::int64_t TickMs);
    // The state was saved (or the save was passed over for good).
    void Saved(TClock::time_point Now);

    // A crash loses at most the data of this long (and of the range ended since the last save).
    static constexpr std::chrono::seconds SaveInterval{10};

private:
    std::string FFileName;
    bool FDue = false;             // a range has ended since the last save
    std::int64_t FTickRcvd = 0;    // bytes there at the last tick
    std::int64_t FRecentSpeed = 0; // bytes a second, smoothed over the last ticks
    TClock::time_point FLastSave;
};
