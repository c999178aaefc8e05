/*
 * Swaps the current user's DefaultConnectionSettings value for a TUserProxy's lifetime. The
 * constructor saves whatever value is there and writes SettingsBlob's; the destructor writes the
 * saved bytes back, or deletes the value if there was none.
 */
#include "support/UserProxy.h"

#include <windows.h>

#include <vector>

namespace {

const wchar_t* const ConnectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t* const SettingsValue = L"DefaultConnectionSettings";

void AddText(std::vector<BYTE>& Blob, const std::string& Text) {
    // Each text goes in as a 4-byte length in the machine's byte order, followed by its bytes with
    // no terminator.
    const DWORD Length = static_cast<DWORD>(Text.size());
    const BYTE* L = reinterpret_cast<const BYTE*>(&Length);
    Blob.insert(Blob.end(), L, L + sizeof Length);
    Blob.insert(Blob.end(), Text.begin(), Text.end());
}

// The blob's layout: a version, a change counter, flags (1: direct, 2: use a proxy), then
// the proxy and the bypass list, each a length and its characters, and the address of a
// configuration script (none).
std::vector<BYTE> SettingsBlob(const std::string& Proxy, const std::string& Bypass) {
    // ?: binds looser than |, so the flags are 1 with no proxy and 3 (direct and proxy) with one.
    const DWORD Head[] = {0x46, 1, Proxy.empty() ? 1u : 2u | 1u};
    std::vector<BYTE> Blob(reinterpret_cast<const BYTE*>(Head),
                           reinterpret_cast<const BYTE*>(Head) + sizeof Head);
    AddText(Blob, Proxy);
    AddText(Blob, Bypass);
    AddText(Blob, "");
    // For Proxy "h:1" and no bypass this gives 12 head bytes, then 4+3, 4+0 and 4+0, then these 32
    // zero bytes: 59 in all.
    Blob.resize(Blob.size() + 32, 0);
    return Blob;
}

} // namespace

struct TUserProxy::TSaved {
    HKEY Key = nullptr;
    bool Had = false;
    std::vector<BYTE> Value;
};

TUserProxy::TUserProxy(const std::string& Proxy, const std::string& Bypass)
    : FSaved(std::make_unique<TSaved>()) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ConnectionsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &FSaved->Key, nullptr) != ERROR_SUCCESS) {
        // A key that cannot be opened leaves Key null, and the destructor then restores nothing.
        FSaved->Key = nullptr;
        return;
    }
    DWORD Size = 0;
    // The first call passes a null buffer and asks only for the size; the second call reads the
    // bytes.
    FSaved->Had = RegQueryValueExW(FSaved->Key, SettingsValue, nullptr, nullptr, nullptr, &Size) ==
                  ERROR_SUCCESS;
    if (FSaved->Had) {
        FSaved->Value.resize(Size);
        RegQueryValueExW(FSaved->Key, SettingsValue, nullptr, nullptr, FSaved->Value.data(), &Size);
    }
    const std::vector<BYTE> Blob = SettingsBlob(Proxy, Bypass);
    RegSetValueExW(FSaved->Key, SettingsValue, 0, REG_BINARY, Blob.data(),
                   static_cast<DWORD>(Blob.size()));
}

TUserProxy::~TUserProxy() {
    if (!FSaved->Key) return;
    if (FSaved->Had)
        RegSetValueExW(FSaved->Key, SettingsValue, 0, REG_BINARY, FSaved->Value.data(),
                       static_cast<DWORD>(FSaved->Value.size()));
    else
        RegDeleteValueW(FSaved->Key, SettingsValue);
    RegCloseKey(FSaved->Key);
}
