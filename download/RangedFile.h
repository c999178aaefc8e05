#pragma once
// The writer of a run of known size: the temporary file, created at its full size before the
// run, written at offsets through TFastFileStream. A failed run leaves it for a resume.

#include <memory>
#include <string>

#include "download/FastFileStream.h"
#include "download/RunWriter.h"

class TRangedFile : public TRunWriter {
public:
    explicit TRangedFile(std::string FileName) : FFileName(std::move(FileName)) {}

    bool Open() override;
    bool Write(std::int64_t Offset, const void* Buffer, std::uint32_t Count) override;
    bool Flush() override;
    bool StillInPlace() override;
    // An incomplete file is flushed: the state kept for it may only claim bytes on the disk.
    // The file is let go either way: it is moved into place or checked next.
    bool Close(bool Complete) override;
    bool Resumable() const override { return true; }
    void Discard() override {}
    const std::string& ErrorText() const override { return FErrorText; }

private:
    bool Failed();

    std::string FFileName;
    std::string FErrorText;
    std::unique_ptr<TFastFileStream> FStream; // while the file is open
};
