#include "download/PartHttp.h"

#include <cstdlib>
#include <string>

#include "platform/Text.h"

void TPartHttp::SetStartOffset(std::int64_t Value) {
    FStartOffset = Value;
    ContentRangeBegin = IntToStr(Value);
}

void TPartHttp::SetEndOffset(std::int64_t Value) {
    FEndOffset = Value;
    ContentRangeEnd = IntToStr(Value);
}

// "bytes 500-999/5000"
std::int64_t TPartHttp::ContentRangeStart() const {
    std::string Value;
    if (!ResponseHeader("Content-Range", Value)) return -1;
    const std::string Unit = "bytes ";
    if (Value.size() <= Unit.size() || !SameTextAscii(Value.substr(0, Unit.size()), Unit))
        return -1;
    const char* Begin = Value.c_str() + Unit.size();
    char* End = nullptr;
    const long long First = std::strtoll(Begin, &End, 10);
    return (End == Begin || *End != '-' || First < 0) ? -1 : First;
}

std::int64_t TPartHttp::ContentRangeTotal() const {
    std::string Value;
    if (!ResponseHeader("Content-Range", Value)) return -1;
    const std::size_t Slash = Value.rfind('/');
    if (Slash == std::string::npos) return -1;
    const char* Begin = Value.c_str() + Slash + 1;
    char* End = nullptr;
    const long long Total = std::strtoll(Begin, &End, 10);
    return (End == Begin || *End != '\0' || Total < 0) ? -1 : Total;
}
