#pragma once
// The log that the program writes when it is asked for one (Setup.exe /log FILE): what it
// read, what it did with each row and why a row failed, in UTF-8, one fact a line, each
// line with the seconds since the program started. Without the switch nothing is written.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/IniFile.h"
#include "platform/SequentialFile.h"

// Time taken by one step.
class TLogClock {
public:
    TLogClock() : FStart(std::chrono::steady_clock::now()) {}
    std::int64_t ElapsedMs() const;
    // "4.012 s".
    std::string ElapsedText() const;

private:
    std::chrono::steady_clock::time_point FStart;
};

// Milliseconds as "4.012 s".
std::string SecondsText(std::int64_t Ms);

class TSetupLog {
public:
    // Creates FileName afresh; false when it cannot be written.
    bool Open(const std::string& FileName);
    // One line of these pieces, after the time since the log was opened.
    void Write(std::initializer_list<std::string_view> Pieces);
    void Close() { FFile.Close(); }

private:
    TSequentialFile FFile;
    TLogClock FClock;
};

// How a row is named in the log: its number from 1, its name and its source.
std::string RowLogTitle(int Node, const std::string& Name, const std::string& Source);

// An address as the log shows it: without a user name and password before the host, which
// the log file must not keep (the requests never send them either).
std::string AddressForLog(std::string Url);

// The encoding a Setup.ini was read in, as the log names it.
std::string IniEncodingName(TIniEncoding Encoding);

// The first lines of a log: the program's version and the system it runs on.
void WriteLogHeader(TSetupLog& Log, const std::string& OSName);
