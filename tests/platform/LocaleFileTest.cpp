/*
 * Tests FindLocaleFile, which builds candidate paths by inserting each language folder into a
 * file's path and returns the first one its probe accepts, falling back to the given name. It also
 * tests SplitLanguageList, which normalizes a comma list of languages, and LanguageOfLocaleName,
 * which turns locale names into language names. The probe is passed in, so most cases use a
 * recording lambda, and one uses FileExists on a real folder tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/LocaleFile.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"

namespace {

// The probe records each path and always answers false. As a result, every candidate is tried in
// order, and the result must be the unchanged FullName.
std::vector<std::string> TestedPaths(const std::string& FullName,
                                     const std::vector<std::string>& Languages, char Delimiter) {
    std::vector<std::string> Tested;
    const std::string Found =
        FindLocaleFile(FullName, Languages, Delimiter, [&](const std::string& Path) {
            Tested.push_back(Path);
            return false;
        });
    EXPECT_EQ(Found, FullName);
    return Tested;
}

TEST(LocaleFile, TestsEveryLevelFromTheInnermostAndEachLanguageInOrder) {
    // The innermost level comes first: the language folder goes just before the file name, then
    // one directory further out each round. At each level every language is tried in list order.
    EXPECT_EQ(TestedPaths("C:\\Soft\\Pack\\Setup.ini", {"ZH-CN", "EN-US"}, '\\'),
              (std::vector<std::string>{
                  "C:\\Soft\\Pack\\ZH-CN\\Setup.ini", "C:\\Soft\\Pack\\EN-US\\Setup.ini",
                  "C:\\Soft\\ZH-CN\\Pack\\Setup.ini", "C:\\Soft\\EN-US\\Pack\\Setup.ini",
                  "C:\\ZH-CN\\Soft\\Pack\\Setup.ini", "C:\\EN-US\\Soft\\Pack\\Setup.ini"}));
    EXPECT_EQ(TestedPaths("/srv/pack/Setup.ini", {"ZH"}, '/'),
              (std::vector<std::string>{"/srv/pack/ZH/Setup.ini", "/srv/ZH/pack/Setup.ini",
                                        "/ZH/srv/pack/Setup.ini"}));
    // An empty language list gives no candidates and no probe calls.
    EXPECT_TRUE(TestedPaths("C:\\Soft\\Setup.ini", {}, '\\').empty());
}

TEST(LocaleFile, FirstExistingCandidateWins) {
    const std::string Found = FindLocaleFile(
        "C:\\Soft\\Pack\\Setup.ini", {"ZH-CN", "EN-US"}, '\\',
        [](const std::string& Path) { return Path.find("EN-US") != std::string::npos; });
    EXPECT_EQ(Found, "C:\\Soft\\Pack\\EN-US\\Setup.ini");
}

// On the real file system: a folder of that name does not count, a file does.
TEST(LocaleFile, LanguageFolderBelowTheCurrentOneWinsOnDisk) {
    namespace fs = std::filesystem;
    const fs::path Root = fs::temp_directory_path() / "localefile-test";
    fs::remove_all(Root);
    // ZH-CN/Setup.ini is a directory, so FileExists rejects it and the next language, ZH, is used.
    fs::create_directories(Root / "pack" / "ZH-CN" / "Setup.ini"); // a folder
    fs::create_directories(Root / "pack" / "ZH");
    std::ofstream(Root / "pack" / "ZH" / "Setup.ini") << "[Config]\n";
    std::ofstream(Root / "pack" / "Setup.ini") << "[Config]\n";
    // The trailing delimiter lets Pack + "Setup.ini" form a full path on either platform.
    const std::string Pack = IncludeTrailingPathDelimiter(Utf16ToUtf8((Root / "pack").u16string()));
    EXPECT_EQ(FindLocaleFile(Pack + "Setup.ini", {"ZH-CN", "ZH"}, PathDelimiter(), FileExists),
              Pack + "ZH" + PathDelimiter() + "Setup.ini");
    // No EN folder exists, so the result is the original path.
    EXPECT_EQ(FindLocaleFile(Pack + "Setup.ini", {"EN"}, PathDelimiter(), FileExists),
              Pack + "Setup.ini");
    fs::remove_all(Root);
}

TEST(LanguageList, SplitUpperCasedWithoutEmptiesAndRepeats) {
    // Items are trimmed and upper-cased. Empty items are dropped, and repeats are dropped
    // case-insensitively, keeping the first position.
    EXPECT_EQ(SplitLanguageList("zh-CN,,en-US, zh-cn ,zh,EN-us,"),
              (std::vector<std::string>{"ZH-CN", "EN-US", "ZH"}));
    EXPECT_TRUE(SplitLanguageList("").empty());
}

TEST(LanguageList, LocaleNamesBecomeLanguageNames) {
    // Any codeset after '.' and modifier after '@' is dropped, and '_' becomes '-'. The C and
    // POSIX locales give no language.
    const struct {
        const char* Locale;
        const char* Language;
    } Cases[] = {{"zh_CN.UTF-8", "zh-CN"}, {"zh_CN", "zh-CN"}, {"zh.UTF-8", "zh"}, {"zh", "zh"},
                 {"de_DE@euro", "de-DE"},  {"C", ""},          {"POSIX", ""},      {"C.UTF-8", ""}};
    for (const auto& C : Cases)
        EXPECT_EQ(LanguageOfLocaleName(C.Locale), C.Language) << C.Locale;
}

} // namespace
