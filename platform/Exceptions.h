#pragma once
// The few failures that are raised rather than returned: a part count out of range and an
// unusable save folder. Their messages are shown to people, in Chinese.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
};

class ERangeError : public Exception {
public:
    explicit ERangeError(const std::string& Message) : Exception(Message) {}
};
