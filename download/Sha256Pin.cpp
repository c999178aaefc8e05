#include "download/Sha256Pin.h"

#include "platform/Sha256.h"
#include "platform/Text.h"

TSha256Pin SplitSha256Pin(const std::string& Url, std::string& Address, std::string& Hex) {
    const std::string_view Key = "sha256="; // a view: no guarded static to construct
    Address = Url;
    Hex.clear();
    const std::size_t Hash = Url.find('#');
    if (Hash == std::string::npos) return TSha256Pin::None;
    const std::string Fragment = Url.substr(Hash + 1);
    if (!StartsWithText(Fragment, Key)) return TSha256Pin::None;
    const std::string Digits = Fragment.substr(Key.size());
    if (!IsSha256Hex(Digits)) return TSha256Pin::Malformed;
    Address = Url.substr(0, Hash);
    Hex = LowerSha256Hex(Digits);
    return TSha256Pin::Pinned;
}
