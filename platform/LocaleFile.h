#pragma once
// Finds a file that may have been localized: a copy inside a folder named after one of the
// user's interface languages, inserted at any level of the path, wins over the file itself.

#include <functional>
#include <string>
#include <vector>

// FileName made absolute against the current directory, then looked up as below with the
// user's interface languages and the real file system.
std::string GetLocaleFile(const std::string& FileName);

// FullName is absolute. From the last delimiter of its folder back to the first, and at each
// for every language L in order, tests the folder with L inserted behind that delimiter; the
// first candidate for which Exists holds is returned, otherwise FullName.
std::string FindLocaleFile(const std::string& FullName, const std::vector<std::string>& Languages,
                           char Delimiter, const std::function<bool(const std::string&)>& Exists);
