// The user's proxy as Windows keeps it: the Internet settings' connection blob of the test
// prefix's own user, written here and put back afterwards.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/Proxy.h"

namespace {

// The user's connection settings live here; the fixture saves this value, lets each test overwrite
// it, and restores it.
const wchar_t* const ConnectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t* const SettingsValue = L"DefaultConnectionSettings";

// Appends the length as a DWORD in host byte order, then the characters with no terminator; ""
// adds just four zero bytes.
void AddText(std::vector<BYTE>& Blob, const std::string& Text) {
    const DWORD Length = static_cast<DWORD>(Text.size());
    const BYTE* L = reinterpret_cast<const BYTE*>(&Length);
    Blob.insert(Blob.end(), L, L + sizeof Length);
    Blob.insert(Blob.end(), Text.begin(), Text.end());
}

// The blob's layout: a version, a change counter, flags (2: use a proxy), then the proxy
// and the bypass list, each a length and its characters.
std::vector<BYTE> SettingsBlob(const std::string& Proxy, const std::string& Bypass) {
    const DWORD Head[] = {0x46, 1, 2 | 1};
    std::vector<BYTE> Blob(reinterpret_cast<const BYTE*>(Head),
                           reinterpret_cast<const BYTE*>(Head) + sizeof Head);
    AddText(Blob, Proxy);
    AddText(Blob, Bypass);
    AddText(Blob, ""); // no configuration script
    // For the first test's texts the blob is 12 + (4+38) + (4+22) + 4 + 32 = 116 bytes, ending in
    // 32 zeros.
    Blob.resize(Blob.size() + 32, 0);
    return Blob;
}

class SystemProxyWinTest : public ::testing::Test {
protected:
    // The first query passes no buffer and only learns the size; the second copies the bytes into
    // Saved. If the value is absent, Had stays false and TearDown deletes whatever the test wrote.
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ConnectionsKey, 0, nullptr, 0,
                                  KEY_READ | KEY_WRITE, nullptr, &Key, nullptr),
                  ERROR_SUCCESS);
        DWORD Size = 0;
        Had =
            RegQueryValueExW(Key, SettingsValue, nullptr, nullptr, nullptr, &Size) == ERROR_SUCCESS;
        if (!Had) return;
        Saved.resize(Size);
        RegQueryValueExW(Key, SettingsValue, nullptr, nullptr, Saved.data(), &Size);
    }
    void TearDown() override {
        // Key stays null when SetUp's create failed; then nothing was opened or changed.
        if (!Key) return;
        if (Had)
            RegSetValueExW(Key, SettingsValue, 0, REG_BINARY, Saved.data(),
                           static_cast<DWORD>(Saved.size()));
        else
            RegDeleteValueW(Key, SettingsValue);
        RegCloseKey(Key);
    }
    void Write(const std::vector<BYTE>& Blob) {
        ASSERT_EQ(RegSetValueExW(Key, SettingsValue, 0, REG_BINARY, Blob.data(),
                                 static_cast<DWORD>(Blob.size())),
                  ERROR_SUCCESS);
    }

    HKEY Key = nullptr;
    // Had records whether the value existed before the test; Saved holds its bytes only when it
    // did.
    bool Had = false;
    std::vector<BYTE> Saved;
};

// The proxy text has an entry per scheme, so an https URL gets the https one. The host intranet,
// which has no dot, is expected to go direct through <local>, and a.corp.example through the
// wildcard entry; an empty result means no proxy.
TEST_F(SystemProxyWinTest, TheUsersProxyAndBypassListAreTaken) {
    Write(SettingsBlob("http=10.1.2.3:3128;https=10.1.2.4:3129", "<local>;*.corp.example"));
    const TProxySettings Settings = SystemProxySettings();
    EXPECT_EQ(Settings.Http, "10.1.2.3:3128");
    EXPECT_EQ(Settings.Https, "10.1.2.4:3129");
    EXPECT_EQ(ProxyForUrl(Settings, "https://download.example/x"), "10.1.2.4:3129");
    EXPECT_EQ(ProxyForUrl(Settings, "http://intranet/x"), "");
    EXPECT_EQ(ProxyForUrl(Settings, "http://a.corp.example/x"), "");
}

TEST_F(SystemProxyWinTest, NoProxySetMeansDirect) {
    // A version, counter 2, flags 1 without the proxy bit, zero lengths for proxy, bypass and
    // script, then six zero DWORDs; every URL should then get an empty proxy.
    const DWORD Direct[] = {0x46, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Write(std::vector<BYTE>(reinterpret_cast<const BYTE*>(Direct),
                            reinterpret_cast<const BYTE*>(Direct) + sizeof Direct));
    const TProxySettings Settings = SystemProxySettings();
    EXPECT_EQ(ProxyForUrl(Settings, "http://download.example/x"), "");
    EXPECT_EQ(ProxyForUrl(Settings, "https://download.example/x"), "");
}

} // namespace
