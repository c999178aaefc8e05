// Fuzzes address handling with a base address and a redirect target (split at the first
// newline). Whatever a server puts into "Location", the request built from it must not
// carry control characters or blanks, and the document name must stay a plain file name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/HttpUrl.h"

namespace {

void Check(bool Condition) {
    if (!Condition) std::abort();
}

bool RawSafe(const std::string& Text) {
    for (char C : Text) {
        const auto B = static_cast<unsigned char>(C);
        if (B <= 0x20 || B >= 0x7F) return false;
    }
    return true;
}

void CheckDocName(const std::string& Name) {
    Check(!Name.empty() && Name != "." && Name != "..");
    Check(Name.size() <= 255 * 4);
    for (char C : Name)
        Check(static_cast<unsigned char>(C) >= 0x20 && C != 0x7F && !std::strchr("/\\:", C));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string Input(reinterpret_cast<const char*>(Data), Size);
    const std::size_t Newline = Input.find('\n');
    const std::string Base = Input.substr(0, Newline);
    const std::string Target = Newline == std::string::npos ? "" : Input.substr(Newline + 1);
    const std::string Resolved = ResolveUrl(Base, Target);
    CheckDocName(DocNameOfUrl(Resolved));
    THttpUrl Url;
    if (ParseHttpUrl(Resolved, Url)) {
        Check(!Url.Path.empty() && Url.Path[0] == '/');
        Check(RawSafe(EncodeRequestPath(Url.Path)));
        Check(RawSafe(HostHeader(Url)) && !LookupHost(Url).empty());
    }
    return 0;
}
