// Linux has no ANSI code page; a Setup.ini that is not UTF-8 is taken to be GB18030 (which
// contains GBK and GB2312), the encoding that Chinese Windows writes.

#include "platform/Text.h"

#include <glib.h>

#include <cerrno>

std::string AnsiToUtf8(std::string_view Bytes) {
    GIConv Conv = g_iconv_open("UTF-8", "GB18030");
    if (Conv == reinterpret_cast<GIConv>(-1))
        return Utf16ToUtf8(Utf8ToUtf16(Bytes)); // no converter: keep what is UTF-8
    std::string Out;
    char Buffer[4096];
    gchar* In = const_cast<gchar*>(Bytes.data());
    gsize InLeft = Bytes.size();
    while (InLeft > 0) {
        gchar* OutPtr = Buffer;
        gsize OutLeft = sizeof Buffer;
        const gsize Result = g_iconv(Conv, &In, &InLeft, &OutPtr, &OutLeft);
        Out.append(Buffer, static_cast<std::size_t>(OutPtr - Buffer));
        if (Result == static_cast<gsize>(-1) && errno != E2BIG) {
            Out += "\xEF\xBF\xBD"; // an undecodable byte, or a sequence cut off at the end
            ++In;
            --InLeft;
        }
    }
    g_iconv_close(Conv);
    return Out;
}
