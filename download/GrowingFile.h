#pragma once
// The writer of a run whose file size the probe did not learn (no Content-Length): there is
// nothing to split, preallocate or resume. One request reads the answer to its end into a
// file that grows, and only the answer's own framing tells a whole body from a cut one. A
// failed run leaves nothing behind: without a size no later run could resume from it.

#include <cstdint>
#include <string>

#include "download/RunWriter.h"
#include "platform/SequentialFile.h"

class TGrowingFile : public TRunWriter {
public:
    explicit TGrowingFile(std::string FileName) : FFileName(std::move(FileName)) {}

    // Creates the file afresh.
    bool Open() override;
    // Appends to the file: Offset must be where the bytes so far end.
    bool Write(std::int64_t Offset, const void* Buffer, std::uint32_t Count) override;
    bool Flush() override;
    // True while no file was made, and once it is closed.
    bool StillInPlace() override;
    bool Close(bool Complete) override;
    bool Resumable() const override { return false; }
    void Discard() override;
    const std::string& ErrorText() const override { return FErrorText; }

private:
    bool Fail(const std::string& Doing);

    std::string FFileName;
    std::string FErrorText;
    TSequentialFile FFile;
    std::int64_t FWritten = 0;
    bool FCreated = false;
    bool FClosed = false;
};
