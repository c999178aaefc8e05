/*
 * Writes a new file through a Win32 handle kept as an integer, where -1 means no file is open.
 * Create removes a regular file at the path and makes a new one, Write appends and counts the
 * bytes into FWritten, and StillAt checks that the open handle still matches the path and that its
 * size equals that count. Close ends the file, and the destructor calls it.
 */
#include "platform/SequentialFile.h"

#include <windows.h>

#include "platform/BlockFile.h"
#include "platform/Files.h"
#include "platform/win32/WinText.h"

namespace {

HANDLE FileHandle(std::intptr_t Handle) {
    return reinterpret_cast<HANDLE>(Handle);
}

} // namespace

TSequentialFile::~TSequentialFile() {
    Close();
}

bool TSequentialFile::Create(const std::string& Path) {
    // Closing first keeps a previous handle from leaking, and FWritten restarts at 0 so that
    // StillAt counts only this file's bytes.
    Close();
    FWritten = 0;
    if (!RemoveRegularFile(Path)) return false;
    // CREATE_NEW fails on anything at the name, a link included: nothing is followed.
    const HANDLE H = CreateFileW(Widen(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (H == INVALID_HANDLE_VALUE) return false;
    FHandle = reinterpret_cast<std::intptr_t>(H);
    return true;
}

bool TSequentialFile::Write(const void* Data, std::size_t Size) {
    if (FHandle == -1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const char* P = static_cast<const char*>(Data);
    while (Size > 0) {
        // Slices of 0x40000000 bytes (1 GiB) keep each count within a DWORD: 3 GiB goes out in
        // three calls.
        const DWORD Chunk = Size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(Size);
        DWORD Written = 0;
        if (!WriteFile(FileHandle(FHandle), P, Chunk, &Written, nullptr)) return false;
        // A success that wrote nothing would loop forever, so it is reported as a full disk.
        if (Written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        P += Written;
        FWritten += Written;
        Size -= Written;
    }
    return true;
}

bool TSequentialFile::Flush() {
    return FHandle != -1 && FlushFileBuffers(FileHandle(FHandle)) != 0;
}

bool TSequentialFile::StillAt(const std::string& Path) const {
    return FHandle != -1 && FileIsAt(FHandle, Path) && FileHandleSize(FHandle) == FWritten;
}

bool TSequentialFile::Close() {
    // With nothing open this returns true. The handle becomes -1 even when CloseHandle fails, so a
    // second Close does nothing.
    if (FHandle == -1) return true;
    const bool Ok = CloseHandle(FileHandle(FHandle)) != 0;
    FHandle = -1;
    return Ok;
}
