#pragma once
// A download address may end with "#sha256=" and 64 hex digits: the digest the file must
// have. The fragment is never sent to a server and is no part of the file's name.

#include <string>
#include <vector>

enum class TSha256Pin {
    None,     // no "#sha256=" fragment: Address is the address as given
    Pinned,   // Hex holds the 64 digits in lower case; Address is the address without them
    Malformed // a "#sha256=" fragment that is not 64 hex digits
};

TSha256Pin SplitSha256Pin(const std::string& Url, std::string& Address, std::string& Hex);

// The pin of a run: from the address (Address is then the address without it) or from
// Expected, the digest given apart (64 hex digits, any case; empty for none); Pin is empty
// when neither pins the file. False, with Why, when a pin is malformed or the two disagree.
bool TakeSha256Pin(const std::string& Url, const std::string& Expected, std::string& Address,
                   std::string& Pin, std::string& Why);

// The pin of a file with several addresses: a pin on any of them (or Expected) pins the file,
// and Addresses are the Urls without their pins. False, with Why, when a pin is malformed or
// two of them differ.
bool TakeSha256Pins(const std::vector<std::string>& Urls, const std::string& Expected,
                    std::vector<std::string>& Addresses, std::string& Pin, std::string& Why);
