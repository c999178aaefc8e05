// Fuzzes the INI reader over arbitrary bytes, so every encoding it recognises (UTF-16 with
// either byte-order mark, UTF-8 with or without one, the ANSI code page) is reached. Every
// section it lists must be found again, every key it lists must be found in it, and no value
// may be longer than the reader promises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

namespace {

void Check(bool Condition) {
    if (!Condition) std::abort();
}

// A value of MaxValueLength UTF-16 units takes at most three UTF-8 bytes a unit.
constexpr std::size_t MaxValueBytes = TIniFile::MaxValueLength * 3;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const TIniFile Ini =
        TIniFile::FromBytes(std::string_view(reinterpret_cast<const char*>(Data), Size));
    for (const std::string& Section : Ini.ReadSections()) {
        Check(Ini.SectionExists(Section));
        for (const std::string& Key : Ini.ReadSection(Section)) {
            // A value is a piece of one line, so a line break marks the default.
            const std::string Value = Ini.ReadString(Section, Key, "\n");
            Check(Value != "\n" && Value.size() <= MaxValueBytes);
        }
    }
    return 0;
}
