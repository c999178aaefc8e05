// Fuzzes the reading of a resume state. The first line is the size of the temporary file,
// the rest the state's text. A state that is taken must describe a file of that size: its
// ranges follow each other from byte 0 to the last byte, and no count exceeds its range.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "download/SavedRanges.h"
#include "platform/IniFile.h"

namespace {

void Check(bool Condition) {
    if (!Condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string Input(reinterpret_cast<const char*>(Data), Size);
    const std::size_t Newline = Input.find('\n');
    if (Newline == std::string::npos) return 0;
    const std::int64_t FileSize = std::strtoll(Input.substr(0, Newline).c_str(), nullptr, 10);
    const TIniFile Ini = TIniFile::FromBytes(std::string_view(Input).substr(Newline + 1));
    std::vector<TSavedRange> Ranges;
    if (!ReadSavedRanges(Ini, FileSize, Ranges)) return 0;
    Check(!Ranges.empty() && Ranges.size() <= MaxStateParts);
    std::int64_t Next = 0;
    for (const TSavedRange& R : Ranges) {
        Check(R.StartOffset == Next && R.EndOffset >= R.StartOffset);
        Check(R.RcvdSize >= 0 && R.RcvdSize - 1 <= R.EndOffset - R.StartOffset);
        Next = R.EndOffset + 1;
    }
    Check(Next == FileSize);
    return 0;
}
