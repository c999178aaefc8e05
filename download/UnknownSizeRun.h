#pragma once
// A run whose file size the probe did not learn (no Content-Length): there is nothing to
// split, map or resume. One request reads the answer to its end into a file that grows, and
// only the answer's own framing tells a whole body from a cut one. A failed run leaves
// nothing behind: without a size no later run could resume from it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SequentialFile.h"

class TUnknownSizeRun {
public:
    explicit TUnknownSizeRun(std::string TempFileName) : FTempFileName(std::move(TempFileName)) {}

    // Creates the temporary file; false (the system's reason left for LastFileErrorText)
    // when it cannot be made.
    bool Create();
    // Appends to the file; false when it cannot take the data.
    bool Write(const void* Buffer, std::size_t Count);
    // The run's one request has ended, with this status and error code.
    void RequestEnded(int Status, std::uint16_t ErrCode);
    bool EndedWell() const { return FEndedWell; }
    // Whether the file at the temporary name is still the one written, in full; true while
    // no file was made.
    bool StillInPlace() const;
    // Closes the file once the run ends; false when its last bytes could not be written.
    bool Close();
    // Removes the file of a run that failed: without a size no later run could resume it.
    void Discard();

private:
    std::string FTempFileName;
    TSequentialFile FFile;
    bool FCreated = false;
    bool FClosed = false;
    bool FEndedWell = false;
};
