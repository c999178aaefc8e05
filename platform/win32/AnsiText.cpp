/*
 * Converts text in the system's ANSI code page to UTF-8 by way of UTF-16.
 */
#include "platform/Text.h"

#include <windows.h>

#include <climits>

std::string AnsiToUtf8(std::string_view Bytes) {
    // Empty input, input longer than the API's int length, or undecodable input gives an empty
    // string.
    if (Bytes.empty() || Bytes.size() > INT_MAX) return std::string();
    const int Size = static_cast<int>(Bytes.size());
    const int Len = MultiByteToWideChar(CP_ACP, 0, Bytes.data(), Size, nullptr, 0);
    if (Len <= 0) return std::string();
    std::u16string Wide(static_cast<std::size_t>(Len), u'\0');
    MultiByteToWideChar(CP_ACP, 0, Bytes.data(), Size, reinterpret_cast<wchar_t*>(&Wide[0]), Len);
    return Utf16ToUtf8(Wide);
}
