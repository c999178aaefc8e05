#pragma once
// The two system calls that start an installer, reachable so that a test can make them fail
// as the system would (an installer that asks for elevation, a consent prompt declined).

#include <windows.h>

#include <shellapi.h>

// ERROR_ELEVATION_REQUIRED, which not every SDK's headers define: CreateProcessW's answer for
// a program whose manifest asks for more rights than the caller has.
constexpr DWORD ErrorElevationRequired = 740;

struct TProcessStartCalls {
    decltype(&CreateProcessW) CreateProcess = nullptr;
    decltype(&ShellExecuteExW) ShellExecuteEx = nullptr;
};

// The system's own calls.
TProcessStartCalls SystemProcessStartCalls();
// The calls RunProcessAndWait uses; tests replace them and put SystemProcessStartCalls back.
TProcessStartCalls& ProcessStartCalls();

// CommandLine without its first argument (the program, quoted or not) and the blanks after it.
std::wstring ParametersOf(const std::wstring& CommandLine);
