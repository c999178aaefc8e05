/*
 * Writes blocks into a file whose size is fixed when it is opened: Open records that size and
 * opens a block writer, and each later write, flush and place check first compares the file's
 * present size with it. Every failure goes through Fail, which keeps only the first error text, so
 * ErrorText names the first failed call while later failures still return false.
 */
#include "download/FastFileStream.h"

#include "platform/Files.h"

TFastFileStream::TFastFileStream() {
    FGranularity = GetMemoryGranularity().Allocation;
}

TFastFileStream::TFastFileStream(std::int64_t Granularity) : TFastFileStream() {
    // The delegated constructor has already read the system's granularity; this value replaces it.
    FGranularity = Granularity;
}

TFastFileStream::~TFastFileStream() {
    // A failed Open can leave the file handle set without a block writer, so each is closed on its
    // own.
    if (FFileMapHandle) CloseBlockWriter(FFileMapHandle);
    if (FFileHandle != 0) CloseFileHandle(FFileHandle);
}

bool TFastFileStream::Open(const std::string& AFileName) {
    FFileName = AFileName;
    const TFileHandle File = OpenFileForBlocks(AFileName);
    if (File == 0) return Fail(LastFileErrorText("open", AFileName));
    FFileHandle = File;
    // The size is taken once, here; CheckWhole compares every later size with it.
    FFileSize = FileHandleSize(File);
    FFileMapHandle = OpenBlockWriter(File);
    if (!FFileMapHandle) return Fail("cannot open " + AFileName + ": it is empty or unreadable");
    return true;
}

// With FFileSize 1000, Offset 990 and Len 20, the test Len > 1000 - 990 refuses the block without
// ever forming Offset + Len.
bool TFastFileStream::WriteBuffer(std::int64_t Offset, const void* Buffer, std::uint32_t Len) {
    if (!FFileMapHandle) return Fail("cannot write " + FFileName + ": it is not open");
    // A negative offset would put the block in front of the file, and a view longer than 32
    // bits cannot be asked for.
    if (Offset < 0 || Len == 0 || Offset > FFileSize || Len > FFileSize - Offset ||
        WriteViewFor(Offset, Len, FGranularity).Length > static_cast<std::int64_t>(UINT32_MAX))
        return Fail("cannot write " + FFileName + ": a block outside the file");
    // A positioned write into a file that another process has cut would silently grow it
    // back with a hole where our data was.
    if (!CheckWhole()) return false;
    if (!WriteFileBlock(FFileMapHandle, Offset, Buffer, Len, FGranularity))
        return Fail(LastFileErrorText("write", FFileName));
    return true;
}

bool TFastFileStream::Flush() {
    if (!FFileMapHandle) return Fail("cannot write " + FFileName + ": it is not open");
    if (!FlushFileBlocks(FFileMapHandle)) return Fail(LastFileErrorText("write", FFileName));
    // The size is checked after the flush, so a cut made before it is still reported.
    return CheckWhole();
}

bool TFastFileStream::StillInPlace() {
    if (!FFileMapHandle || !CheckWhole()) return false;
    // The size matched, so what is left to learn is whether the path still names the open handle's
    // file.
    if (FileIsAt(FFileHandle, FFileName)) return true;
    return Fail(FFileName + " was replaced or removed by another program during the download");
}

bool TFastFileStream::CheckWhole() {
    if (FileHandleSize(FFileHandle) == FFileSize) return true;
    return Fail(FFileName + " was shortened by another program during the download");
}

bool TFastFileStream::Fail(const std::string& Text) {
    // Later failures keep the first text.
    if (FErrorText.empty()) FErrorText = Text;
    return false;
}

bool CreateSizedFile(const std::string& Path, std::int64_t Size) {
    return CreateFileOfSize(Path, Size);
}
