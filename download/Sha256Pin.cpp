/*
 * Separates a "#sha256=" digest from a download address and reconciles it with a digest given
 * apart, for one address or for several. SplitSha256Pin parses one address, TakeSha256Pin checks
 * its pin against Expected, and TakeSha256Pins feeds each address's agreed pin into the next call,
 * so a pin found on any one address binds all the others.
 */
#include "download/Sha256Pin.h"

#include "platform/Sha256.h"
#include "platform/Text.h"

TSha256Pin SplitSha256Pin(const std::string& Url, std::string& Address, std::string& Hex) {
    const std::string_view Key = "sha256="; // a view: no guarded static to construct
    // Address starts as the whole Url, so None and Malformed leave it as given; only Pinned strips
    // the fragment.
    Address = Url;
    Hex.clear();
    const std::size_t Hash = Url.find('#');
    if (Hash == std::string::npos) return TSha256Pin::None;
    const std::string Fragment = Url.substr(Hash + 1);
    if (!StartsWithText(Fragment, Key)) return TSha256Pin::None;
    const std::string Digits = Fragment.substr(Key.size());
    // A fragment that begins with the key but does not hold 64 hex digits is an error, not an
    // unpinned address.
    if (!IsSha256Hex(Digits)) return TSha256Pin::Malformed;
    Address = Url.substr(0, Hash);
    Hex = LowerSha256Hex(Digits);
    return TSha256Pin::Pinned;
}

bool TakeSha256Pin(const std::string& Url, const std::string& Expected, std::string& Address,
                   std::string& Pin, std::string& Why) {
    std::string FromUrl;
    if (SplitSha256Pin(Url, Address, FromUrl) == TSha256Pin::Malformed) {
        Why = "the address's #sha256= fragment is not 64 hex digits";
        return false;
    }
    if (!Expected.empty() && !IsSha256Hex(Expected)) {
        Why = "the expected SHA-256 is not 64 hex digits: " + Expected;
        return false;
    }
    const std::string Given = LowerSha256Hex(Expected);
    // Both sides are lower case here, so a difference in case alone is never a disagreement.
    if (!Given.empty() && !FromUrl.empty() && Given != FromUrl) {
        Why = "two different SHA-256 digests are expected: " + Given + " and " + FromUrl;
        return false;
    }
    Pin = Given.empty() ? FromUrl : Given;
    return true;
}

bool TakeSha256Pins(const std::vector<std::string>& Urls, const std::string& Expected,
                    std::vector<std::string>& Addresses, std::string& Pin, std::string& Why) {
    Addresses.clear();
    Pin.clear();
    std::string Agreed = Expected; // each address's pin must agree with all before it
    for (const std::string& Url : Urls) {
        std::string Address, Its;
        if (!TakeSha256Pin(Url, Agreed, Address, Its, Why)) {
            if (Urls.size() > 1) Why += " (" + Url + ")";
            return false;
        }
        // Its is the agreed pin so far, or the one this address adds: with "a" and "b#sha256=X"
        // and no Expected, Agreed stays empty after a and becomes X after b.
        Agreed = Its;
        Addresses.push_back(Address);
    }
    // With no Urls, Agreed is still Expected as given, so it is lowered here.
    Pin = LowerSha256Hex(Agreed);
    return true;
}
