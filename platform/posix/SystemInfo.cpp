#include "platform/SystemInfo.h"

#include <glib.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/utsname.h>

const std::string& OSName() {
    static const std::string Name = LinuxOSName;
    return Name;
}

std::string SystemVersionText() {
    utsname Name;
    if (uname(&Name) != 0) return "unknown";
    return std::string(Name.sysname) + " " + Name.release + " " + Name.machine;
}

const std::string& DecimalSeparator() {
    // Read from the user's locale without switching the program's own C locale.
    static const std::string Separator = [] {
        std::string Result = ".";
        if (locale_t Locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
            const char* Text = nl_langinfo_l(RADIXCHAR, Locale);
            if (Text && *Text) Result = Text;
            freelocale(Locale);
        }
        return Result;
    }();
    return Separator;
}

const std::vector<std::string>& UILanguages() {
    // GLib lists the user's message languages with their fall-backs, most preferred first
    // ("zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C").
    static const std::vector<std::string> Languages = [] {
        std::string CommaText;
        for (const gchar* const* Name = g_get_language_names(); *Name; ++Name)
            CommaText += LanguageOfLocaleName(*Name) + ",";
        return SplitLanguageList(CommaText);
    }();
    return Languages;
}
