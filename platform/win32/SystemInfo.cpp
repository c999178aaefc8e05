/*
 * Reports the Windows name, version text, decimal separator and preferred UI languages. The name,
 * separator and language list are computed once into namespace-scope constants during static
 * initialisation, and the accessors return references to them. SystemVersionText alone asks the
 * system again on each call. Functions that older Windows versions lack are found with
 * GetProcAddress, so their absence leads to a fallback instead of a failure to start.
 */
#include "platform/SystemInfo.h"

#include <windows.h>

#include "platform/Text.h"
#include "platform/win32/WinText.h"

namespace {

using TGetNativeSystemInfo = void(WINAPI*)(LPSYSTEM_INFO);
using TGetThreadPreferredUILanguages = BOOL(WINAPI*)(DWORD, PULONG, PZZWSTR, PULONG);
using TGetUserDefaultUILanguage = LANGID(WINAPI*)();

// Functions that older Windows versions lack are looked up, so that the program still
// starts there.
template <typename T> T Kernel32Function(const char* Name) {
    // Yields null when kernel32 has no such export, and each caller tests the pointer before
    // calling it.
    return reinterpret_cast<T>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), Name)));
}

std::string QueryOSName() {
    OSVERSIONINFOEXW Version = {};
    Version.dwOSVersionInfoSize = sizeof Version;
    // Given the size of the EX structure, GetVersionExW also fills wProductType. If the call
    // fails, only "Windows" is returned.
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&Version))) return "Windows";
    unsigned Arch = PROCESSOR_ARCHITECTURE_INTEL;
    // GetNativeSystemInfo is tried only on 5.1 and later, and otherwise Arch stays x86. Under
    // WOW64 it reports the machine's architecture, not the 32-bit process's.
    if (Version.dwMajorVersion > 5 || (Version.dwMajorVersion == 5 && Version.dwMinorVersion >= 1))
        if (auto NativeInfo = Kernel32Function<TGetNativeSystemInfo>("GetNativeSystemInfo")) {
            SYSTEM_INFO Info = {};
            NativeInfo(&Info);
            Arch = Info.wProcessorArchitecture;
        }
    return OSNameOf(Version.dwMajorVersion, Version.dwMinorVersion, Version.wProductType, Arch,
                    GetSystemMetrics(SM_SERVERR2));
}

std::string LocaleText(LCID Locale, LCTYPE Type) {
    // The 88 wide characters include the terminator. A value that does not fit makes
    // GetLocaleInfoW return 0, and the text then comes back empty.
    wchar_t Buffer[88] = {};
    return GetLocaleInfoW(Locale, Type, Buffer, 88) > 0 ? Narrow(Buffer) : std::string();
}

// "zh-CN,zh" for one UI language of older Windows versions.
std::string NamesOfLanguage(LANGID Language) {
    const LCID Locale = MAKELCID(Language, SORT_DEFAULT);
    const std::string Lang = LocaleText(Locale, LOCALE_SISO639LANGNAME);
    const std::string Country = LocaleText(Locale, LOCALE_SISO3166CTRYNAME);
    // Without a language name nothing is returned, and without a country only the language name is
    // returned.
    if (Lang.empty()) return std::string();
    return Country.empty() ? Lang : Lang + "-" + Country + "," + Lang;
}

std::string PreferredUILanguages() {
    auto Preferred =
        Kernel32Function<TGetThreadPreferredUILanguages>("GetThreadPreferredUILanguages");
    if (Preferred) {
        const DWORD Flags = MUI_LANGUAGE_NAME | MUI_MERGE_USER_FALLBACK | MUI_MERGE_SYSTEM_FALLBACK;
        ULONG Count = 0, Size = 0;
        // The first call, with a null buffer, asks for the size in wide characters. The second
        // call fills the buffer.
        if (Preferred(Flags, &Count, nullptr, &Size) && Size > 0) {
            std::wstring Buffer(Size, L'\0');
            if (Preferred(Flags, &Count, &Buffer[0], &Size)) {
                std::string CommaText;
                // The buffer holds null-separated names ended by an empty one. Each name gets a
                // trailing comma, as in "en-US,en,".
                for (const wchar_t* Name = Buffer.c_str(); *Name; Name += wcslen(Name) + 1)
                    CommaText += Narrow(Name) + ",";
                return CommaText;
            }
        }
        // When the newer function exists but fails, the older UI-language functions are not tried.
        return std::string();
    }
    auto UserLanguage = Kernel32Function<TGetUserDefaultUILanguage>("GetUserDefaultUILanguage");
    auto SystemLanguage = Kernel32Function<TGetUserDefaultUILanguage>("GetSystemDefaultUILanguage");
    if (!UserLanguage || !SystemLanguage) return std::string();
    std::string CommaText = NamesOfLanguage(UserLanguage());
    // The system language is appended only when it differs from the user's.
    if (SystemLanguage() != UserLanguage()) CommaText += "," + NamesOfLanguage(SystemLanguage());
    return CommaText;
}

// Asked once, at the program's start and before any thread of ours: plain globals need no
// guards that threads would take on every read.
const std::string OSNameText = QueryOSName();
const std::string Separator = [] {
    const std::string Text = LocaleText(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL);
    // An empty answer from the locale falls back to ".".
    return Text.empty() ? std::string(".") : Text;
}();
const std::vector<std::string> Languages = SplitLanguageList(PreferredUILanguages());

} // namespace

const std::string& OSName() {
    return OSNameText;
}

std::string SystemVersionText() {
    OSVERSIONINFOEXW Version = {};
    Version.dwOSVersionInfoSize = sizeof Version;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&Version))) return "unknown";
    std::string Text = IntToStr(Version.dwMajorVersion) + "." + IntToStr(Version.dwMinorVersion) +
                       "." + IntToStr(Version.dwBuildNumber);
    // The service-pack text is appended only when the system gives one.
    if (Version.szCSDVersion[0]) Text += " " + Narrow(Version.szCSDVersion);
    // Any product type other than workstation, domain controllers included, is reported as
    // "server".
    return Text + (Version.wProductType == VER_NT_WORKSTATION ? ", workstation" : ", server");
}

const std::string& DecimalSeparator() {
    return Separator;
}

const std::vector<std::string>& UILanguages() {
    return Languages;
}
