#include "platform/ProxySettings.h"

#include <windows.h>
#include <winhttp.h>

#include "platform/win32/WinText.h"

namespace {

using TGetIEProxyConfig = BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);

std::string TakeText(LPWSTR Text) {
    if (!Text) return std::string();
    const std::string Out = Narrow(Text);
    GlobalFree(Text);
    return Out;
}

} // namespace

// The proxy the user set in the Internet settings, read through WinHTTP. The DLL is loaded
// only here, at run time: the program starts on systems where it is missing or older. An
// automatic configuration script is not run; its proxy is not used.
TProxySettings SystemProxySettings() {
    const HMODULE Module = LoadLibraryW(L"winhttp.dll");
    if (!Module) return TProxySettings();
    const auto Get = reinterpret_cast<TGetIEProxyConfig>(reinterpret_cast<void (*)()>(
        GetProcAddress(Module, "WinHttpGetIEProxyConfigForCurrentUser")));
    TProxySettings Settings;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG Config = {};
    if (Get && Get(&Config)) {
        TakeText(Config.lpszAutoConfigUrl);
        const std::string Proxy = TakeText(Config.lpszProxy);
        const std::string Bypass = TakeText(Config.lpszProxyBypass);
        Settings = ProxyFromSystemText(Proxy, Bypass);
    }
    FreeLibrary(Module);
    return Settings;
}
