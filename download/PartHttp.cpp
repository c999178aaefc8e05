#include "download/PartHttp.h"

#include <string>

void TPartHttp::SetStartOffset(std::int64_t Value) {
    FStartOffset = Value;
    ContentRangeBegin = std::to_string(Value);
}

void TPartHttp::SetEndOffset(std::int64_t Value) {
    FEndOffset = Value;
    ContentRangeEnd = std::to_string(Value);
}
