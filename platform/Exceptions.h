#pragma once
// The few failures that are raised rather than returned: a part count out of range and an
// unusable save folder. Their messages are shown to people, in Chinese.
//
// The message is kept in a shared string rather than in the library's runtime_error: copies
// stay free of failure, and the Windows program does not link the library's second string
// type that runtime_error carries.

#include <exception>
#include <memory>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(const std::string& Message)
        : FMessage(std::make_shared<const std::string>(Message)) {}
    const char* what() const noexcept override { return FMessage->c_str(); }

private:
    std::shared_ptr<const std::string> FMessage;
};

class ERangeError : public Exception {
public:
    explicit ERangeError(const std::string& Message) : Exception(Message) {}
};
