#pragma once
// What setupcheck finds in a Setup.ini: how the file is read (encoding, [Config], sections),
// its rows as the installer lists them, and every finding with the line it is about.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/RowValue.h"
#include "app/SetupIni.h"
#include "platform/IniFile.h"

enum class TSeverity { Error, Note };

struct TFinding {
    TSeverity Severity = TSeverity::Error;
    int Line = 0; // 0: the file as a whole
    std::string Text;
};

// One row of a section, as the installer's list shows it.
struct TCheckRow {
    std::string Section;
    int Line = 0;      // the row's key
    int ValueLine = 0; // the line whose value the row takes (the first of a repeated key)
    std::string Name;
    std::string Source;   // the source as the installer reads it
    std::string Switches; // what its installer is started with
    TRowSources Sources;  // the source's addresses (mirrors), and its fault
    bool Remote = false;
    bool WindowsRow = true; // listed for a Windows system (or an unknown one), not the port
    // Filled by the checks.
    // "ok", "missing", "200", "404" ..., or for a request that got no answer a word for why
    // ("no connection", "unknown host", "certificate" ...): never a status no server sent.
    std::string Status = "-";
    bool Failed = false;
    std::int64_t Size = -1;
    std::string Note; // the table's last column
    // The address (without its pin) whose answer the row shows: the first of the row's
    // addresses that answered 200; empty when none did.
    std::string Serving;
    // Further facts, in order: name and value.
    std::vector<std::pair<std::string, std::string>> Facts;
};

struct TCheckSection {
    std::string Name;
    int Line = 0;
    bool Known = false; // a system's name
    std::vector<std::size_t> Rows;
};

struct TIniCheck {
    TIniEncoding Encoding = TIniEncoding::Utf8;
    bool HasConfig = false;
    // The window's words and the requests' User-Agent, as [Config] sets them; empty: the
    // installer's own.
    TSetupConfig Config;
    // Every section the installer may read, file order, [Config] and repeats left out.
    std::vector<TCheckSection> Sections;
    std::vector<TCheckRow> Rows;
    std::vector<TFinding> Findings;

    void Add(TSeverity Severity, int Line, const std::string& Text) {
        Findings.push_back({Severity, Line, Text});
    }
};

// Lints a Setup.ini read as the installer reads it. Systems: the names of the system table
// (KnownOSNames).
TIniCheck ReadSetupIni(const TSetupIni& Setup, const std::vector<std::string>& Systems);

// The section a mistyped name most likely meant, as a hint ("did you mean [Windows 7]?");
// empty when none is close.
std::string SectionHint(const std::string& Name, const std::vector<std::string>& Systems);

// "UTF-8 with BOM", "UTF-16 LE with BOM", "ANSI (GB18030)" ...
std::string EncodingName(TIniEncoding Encoding);
