#include "download/PartHttp.h"

#include <string>
#include <string_view>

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
    const std::size_t Dash = Value.find('-', Unit.size());
    if (Dash == std::string::npos) return -1;
    std::int64_t First = -1;
    return ParseInt(TrimBlanks(Value.substr(Unit.size(), Dash - Unit.size())), First) ? First : -1;
}

std::int64_t TPartHttp::ContentRangeTotal() const {
    std::string Value;
    if (!ResponseHeader("Content-Range", Value)) return -1;
    const std::size_t Slash = Value.rfind('/');
    if (Slash == std::string::npos) return -1;
    std::int64_t Total = -1;
    return ParseInt(std::string_view(Value).substr(Slash + 1), Total) ? Total : -1;
}
