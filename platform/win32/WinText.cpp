/*
 * Converts between UTF-8 and the UTF-16 wchar_t strings of the W functions by reusing the
 * platform's char16_t conversions on the same buffers, which the size check below makes sound.
 */
#include "platform/win32/WinText.h"

#include "platform/Text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t expected on Windows");

std::wstring Widen(const std::string& Text) {
    const std::u16string Wide = Utf8ToUtf16(Text);
    return std::wstring(reinterpret_cast<const wchar_t*>(Wide.data()), Wide.size());
}

std::string Narrow(const wchar_t* Text) {
    // A null pointer gives an empty string.
    return Text ? Utf16ToUtf8(reinterpret_cast<const char16_t*>(Text)) : std::string();
}

std::string Narrow(const std::wstring& Text) {
    return Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(Text.data()), Text.size()));
}
